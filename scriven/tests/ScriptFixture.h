#pragma once

#include "platform/Clock.h"
#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ScriptAssembler.h"
#include "testsupport/SeedDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

// A clock that moves 10 ms every time it is read, so a script that never
// stops meets its watchdog after a known number of instructions, and how far
// it went counts the machine's looks at it.
class TickingClock : public platform::FakeClock {
public:
    uint64_t TickCount64() const override
    {
        // Returns the time from before the step, so successive reads give 0, 10, 20. The override
        // is const, which is why the counter is mutable.
        const uint64_t now = m_now;
        m_now += 10;
        return now;
    }
    mutable uint64_t m_now = 0;
};

// Devices kept in memory by key, with what the machine did to them.
class ScriptDevices : public CScriptDeviceAccess {
public:
    // A device of connection 0 at `address`, as a script names it.
    static CDeviceInfo Device(uint32_t address, bool internal = false)
    {
        return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, address, 0, internal);
    }

    // Stores a value that both reads see; `monitored` false keeps it out of
    // the monitored copy (a device no screen or filter registered).
    void Set(uint32_t address, uint32_t value, bool monitored = true)
    {
        m_values[address] = {value, monitored};
    }
    // Throws std::out_of_range when nothing was stored at the address, so ask Has first if the
    // write itself is in doubt.
    uint32_t Get(uint32_t address) const { return m_values.at(address).value; }
    bool Has(uint32_t address) const { return m_values.count(address) != 0; }

    // False: every access says it reached only this process's memory.
    bool MayWait(const CResolvedDevice&) override { return mayWait; }
    bool mayWait = true;

    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        // Counted before the lookup, so misses count too.
        ++monitoredReads;
        const auto found = m_values.find(device.m_Device.m_nAddress);
        // An unmonitored value fails here although ReadDirect still finds it, which lets a test
        // tell the two read paths apart.
        if (found == m_values.end() || !found->second.monitored)
            return false;
        // A stored value has four bytes, so length must not exceed 4.
        std::memcpy(destination, &found->second.value, size_t(length));
        return true;
    }
    bool ReadDirect(const CDeviceInfo& device, void* destination, bool) override
    {
        ++directReads;
        const auto found = m_values.find(device.m_Device.m_nAddress);
        if (found == m_values.end())
            return false;
        std::memcpy(destination, &found->second.value, device.m_Device.m_nSize);
        return true;
    }
    bool Write(const CDeviceInfo& device, const void* source, int length) override
    {
        // Recorded before the failure switch is looked at: a refused write still shows up in the
        // list while the stored value stays as it was.
        writes.push_back({device, length});
        if (failWrites)
            return false;
        // Starts at zero so that a short write clears the rest: two bytes 0x1234 over 0x56789ABC
        // leave 0x00001234 on a little-endian host.
        uint32_t value = 0;
        std::memcpy(&value, source, size_t(length));
        // A written value becomes monitored, even if Set had stored it as unmonitored.
        m_values[device.m_Device.m_nAddress] = {value, true};
        return true;
    }

    // Blocks: one stored value a unit of `unit` bytes.
    bool ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, void* destination,
                   uint16_t unit) override
    {
        blockReads.push_back({device, offset, count, unit});
        auto* out = static_cast<uint8_t*>(destination);
        for (uint16_t k = 0; k < count; ++k) {
            // Each unit has its own address: address 100, offset 3, count 2 and unit 2 read 103
            // into bytes 0-1 and 104 into bytes 2-3. A gap fails the whole read, with the units
            // before it already copied.
            const auto found = m_values.find(device.m_Device.m_nAddress + offset + k);
            if (found == m_values.end())
                return false;
            // A value fills at most four bytes of its unit; in a wider unit the remaining
            // destination bytes are left untouched.
            std::memcpy(out + k * unit, &found->second.value, std::min<size_t>(unit, 4));
        }
        return true;
    }
    bool WriteBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, const void* source,
                    uint16_t unit) override
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        // The bytes are copied, so the record stays valid after the caller's buffer is gone.
        blockWrites.push_back({device, offset, count, {bytes, bytes + size_t(count) * unit}});
        if (failWrites)
            return false;
        for (uint16_t k = 0; k < count; ++k) {
            uint32_t value = 0;
            std::memcpy(&value, bytes + k * unit, std::min<size_t>(unit, 4));
            m_values[device.m_Device.m_nAddress + offset + k] = {value, true};
        }
        return true;
    }
    bool WriteAt(const CDeviceInfo& device, uint16_t offset, const void* source,
                 uint16_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        // Shares the list with WriteBlock, as a block of count 1 holding length bytes.
        blockWrites.push_back({device, offset, 1, {bytes, bytes + length}});
        if (failWrites)
            return false;
        uint32_t value = 0;
        std::memcpy(&value, bytes, std::min<size_t>(length, 4));
        m_values[device.m_Device.m_nAddress + offset] = {value, true};
        return true;
    }
    bool ReadAt(const CDeviceInfo& device, uint16_t offset, void* destination) override
    {
        // Neither counted nor recorded, unlike the other reads.
        const auto found = m_values.find(device.m_Device.m_nAddress + offset);
        if (found == m_values.end())
            return false;
        std::memcpy(destination, &found->second.value, device.m_Device.m_nSize);
        return true;
    }

    struct WriteRecord {
        CDeviceInfo device;
        int length;
    };
    struct BlockRead {
        CDeviceInfo device;
        uint16_t offset;
        uint16_t count;
        uint16_t unit;
    };
    struct BlockWrite {
        CDeviceInfo device;
        uint16_t offset;
        uint16_t count;
        std::vector<uint8_t> bytes;
    };
    std::vector<WriteRecord> writes;
    std::vector<BlockRead> blockReads;
    std::vector<BlockWrite> blockWrites;
    int monitoredReads = 0;
    int directReads = 0;
    bool failWrites = false;

private:
    struct Value {
        uint32_t value;
        bool monitored;
    };
    // Keyed by address alone, so devices that differ only in type, connection or the internal flag
    // share one value.
    std::map<uint32_t, Value> m_values;
};

// A machine over one assembled script.dat, fresh global memory, fake devices
// and a fake clock.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetClock(&clock);
        CScriptDeviceAccess::Install(&devices);
        STKMC::CreateGlobalData();
        // The lambda reads m_file when it is called, so a test can load its script after SetUp. It
        // captures this, so TearDown must remove it before the fixture dies.
        STKMC::SetScriptLoader([this](const QString&, STKMC::ScriptFile& file) {
            if (m_file.isEmpty())
                return false;
            // A view into m_file, not a copy: m_file must not change while these bytes are in use.
            file.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m_file.constData()),
                                                  size_t(m_file.size()));
            platform::ByteReader head(file.bytes);
            // The script count is the 16-bit value at bytes 6 and 7.
            head.Skip(6);
            file.count = head.ReadU16();
            return true;
        });
    }
    void TearDown() override
    {
        STKMC::SetScriptLoader({});
        STKMC::DeleteGlobalData();
        CScriptDeviceAccess::Install(nullptr);
        platform::SetClock(nullptr);
    }

    // Assembles the file that the machines run.
    void Load(const testsupport::ScriptAssembler& code)
    {
        m_file = code.Build();
        // A failed assertion returns from Load only; the test body carries on.
        ASSERT_FALSE(m_file.isEmpty());
        testsupport::DumpSeed("script_machine", reinterpret_cast<const uint8_t*>(m_file.constData()),
                              size_t(m_file.size()));
    }
    // Takes the bytes unchecked, so malformed files can be tried; an empty one makes the loader
    // report failure.
    void LoadBytes(const QByteArray& file) { m_file = file; }

    // Runs key 1 on the test's machine, monitored or direct.
    void Run(bool direct = false, int key = 1)
    {
        if (direct)
            machine.FileEmulator_Direct({}, {}, key);
        else
            machine.FileEmulator({}, {}, key);
    }
    int32_t Temp() const
    {
        int value = 0;
        machine.GetTempValue(value);
        return value;
    }
    static uint8_t Global(int address)
    {
        uint8_t value = 0;
        // The status is dropped, so the caller cannot tell a failed read from a stored byte.
        STKMC::ReadGlobal8(address, value);
        return value;
    }

    // Stands still unless moved; a test that needs TickingClock has to install it after SetUp.
    platform::FakeClock clock;
    ScriptDevices devices;
    // Constructed before SetUp and destroyed after TearDown, so neither happens while the
    // fixture's global data exists.
    STKMC machine;

private:
    QByteArray m_file;
};
