/*
 * Puts the alarm engine on fakes: device traffic goes to an in-memory bank, time comes from a fake
 * clock and window messages land in a recording poster. A test sets values in the bank, lets the
 * engine read them through the CAlarmDevices interface, then looks at the kept writes and
 * messages. One mutex guards the bank's maps, as engine threads may use it while the test's thread
 * looks in. The fixture installs the fakes before it starts the device memory singletons and
 * removes them only after the alarm singletons are reset.
 */
#pragma once

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmExec.h"
#include "alertor/storage/FlowAlarmStorage.h"
#include "alertor/storage/HistoryAlarmStorage.h"
#include "alertor/storage/SystemAlarmStorage.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "tagpool/tests/DeviceMemoryStart.h"
#include "testsupport/DeviceCodeWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// Device values kept by address, with every write, system bit and
// registration the alarm engine makes.
class AlarmDeviceBank : public CAlarmDevices {
public:
    struct Written {
        uint32_t address;
        uint32_t value;
        uint16_t length;
    };

    // A bit device (size 1) or word device (size 2 or 4) of connection 0.
    static CDeviceInfo Device(uint32_t address, uint16_t size = 1)
    {
        auto device = testsupport::MakeDevice(0, 0, 1, size == 1 ? DEV_TYPE_BIT : DEV_TYPE_WORD,
                                              address, size);
        device.m_Device.MakeDeviceKey();
        return device;
    }

    // Also makes the address readable again, undoing MakeUnreadable. The value is not kept as a
    // write, so WritesTo shows only what came through Write.
    void Set(uint32_t address, uint32_t value)
    {
        std::lock_guard lock(m_lock);
        m_values[address] = value;
        m_unreadable.erase(address);
    }
    // These bytes are served by ReadUrgently alone; Read knows only the numbers given to Set or
    // Write.
    void SetBytes(uint32_t address, const QByteArray& bytes)
    {
        std::lock_guard lock(m_lock);
        m_bytes[address] = bytes;
    }
    // Lasts until the next Set of the address; a Write changes the value but leaves it unreadable.
    void MakeUnreadable(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        m_unreadable[address] = true;
    }
    uint32_t Value(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        return m_values[address];
    }
    std::vector<Written> WritesTo(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        std::vector<Written> found;
        for (const Written& w : m_writes) {
            if (w.address == address)
                found.push_back(w);
        }
        return found;
    }

    // How often a device was read through Read.
    int ReadsOf(uint32_t address)
    {
        std::lock_guard lock(m_lock);
        return m_reads[address];
    }

    uint8_t Read(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        std::lock_guard lock(m_lock);
        const uint32_t address = device.m_Device.m_nAddress;
        // Counted before the readable check, so ReadsOf includes failed reads. A failed read
        // leaves the destination untouched.
        ++m_reads[address];
        if (m_unreadable.count(address))
            return DEV_STATUS_ERROR;
        const uint32_t value = m_values[address];
        // At most the 4 bytes of the kept number are copied; a longer destination keeps its
        // remaining bytes as they were.
        std::memcpy(destination, &value, std::min<size_t>(length, 4));
        return DEV_STATUS_VALID;
    }
    // Takes no lock of its own: Read locks m_lock, and locking a std::mutex twice on one thread
    // would hang. Such reads count in ReadsOf too.
    uint8_t ReadDirect(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        return Read(device, destination, length) == DEV_STATUS_VALID ? 1 : 0;
    }
    bool ReadUrgently(const CDeviceInfo& device, void* destination) override
    {
        std::lock_guard lock(m_lock);
        const auto found = m_bytes.find(device.m_Device.m_nAddress);
        if (found == m_bytes.end())
            return false;
        std::memcpy(destination, found->second.constData(),
                    std::min<size_t>(size_t(found->second.size()), device.m_Device.m_nSize));
        return true;
    }
    bool Write(const CDeviceInfo& device, const void* source, uint16_t length) override
    {
        // Runs before the lock is taken, so the hook may itself call Set or Value without a
        // deadlock.
        if (onWrite)
            onWrite(device.m_Device.m_nAddress);
        std::lock_guard lock(m_lock);
        // Starts at 0 because a 2-byte write fills only part of it; the rest must not hold
        // leftovers.
        uint32_t value = 0;
        std::memcpy(&value, source, std::min<size_t>(length, 4));
        m_writes.push_back({device.m_Device.m_nAddress, value, length});
        m_values[device.m_Device.m_nAddress] = value;
        return true;
    }
    bool WriteSystemBit(uint32_t address, bool on) override
    {
        std::lock_guard lock(m_lock);
        systemBits[address] = on;
        return true;
    }
    void Register(std::vector<CDeviceInfo>& devices) override
    {
        std::lock_guard lock(m_lock);
        registrations.push_back(devices);
    }

    // Changed under m_lock, which a test cannot take, so read it when no engine thread can still
    // be writing.
    std::map<uint32_t, bool> systemBits;
    std::vector<std::vector<CDeviceInfo>> registrations;
    // Called before each write is kept (outside the bank's lock).
    std::function<void(uint32_t address)> onWrite;

private:
    std::mutex m_lock;
    std::map<uint32_t, uint32_t> m_values;
    std::map<uint32_t, QByteArray> m_bytes;
    std::map<uint32_t, bool> m_unreadable;
    std::map<uint32_t, int> m_reads;
    std::vector<Written> m_writes;
};

// Fresh alarm singletons on a fake clock, a recording poster and the bank
// of devices above; the archive region lives in the hardware library's
// battery-backed memory.
class AlarmTest : public ::testing::Test {
protected:
    static constexpr platform::WindowId kMainWindow = 0x51;

    void SetUp() override
    {
        platform::SetClock(&clock);
        platform::SetPoster(&poster);
        CAlarmDevices::SetCurrent(&devices);
        // A failed start ends SetUp here; gtest then skips the test body but still runs TearDown.
        ASSERT_TRUE(StartDeviceMemorySingletons(64));
        CProductInfo::SetMainWindow(kMainWindow);
    }
    void TearDown() override
    {
        // The worker goes first, since its actions reach the storages and settings that are reset
        // after it.
        CAlarmExec::ResetForTesting();
        CHistoryAlarmStorage::ResetForTesting();
        CFlowAlarmStorage::ResetForTesting();
        CSystemAlarmStorage::ResetForTesting();
        CAlarmInfo::ResetForTesting();
        StopDeviceMemorySingletons();
        CProductInfo::SetMainWindow(0);
        CAlarmDevices::SetCurrent(nullptr);
        platform::SetPoster(nullptr);
        platform::SetClock(nullptr);
    }

    // Bytes of the battery-backed memory.
    QByteArray Memory(uint32_t offset, unsigned count)
    {
        QByteArray bytes(qsizetype(count), '\0');
        CNVRAMManager::GetInstance()->Read(offset, bytes.data(), count);
        return bytes;
    }
    template <class T>
    T MemoryValue(uint32_t offset)
    {
        T value{};
        CNVRAMManager::GetInstance()->Read(offset, &value, sizeof value);
        return value;
    }

    // The fakes belong to the fixture object, so they outlive TearDown, which detaches them.
    platform::FakeClock clock;
    platform::RecordingPoster poster;
    AlarmDeviceBank devices;
};
