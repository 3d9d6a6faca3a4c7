#pragma once

// What the script-machine fuzzer does with one input: load it as script.dat
// and run every script of its table in both loops, each bounded in
// instructions, against devices that answer from memory. The fuzz target
// calls it, and the scriven tests replay every kept crash input through it.

#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptDeviceAccess.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace scriptfuzz {

// Reads give the low bytes of the device's address, and some fail; so do
// some writes.
class MemoryDevices final : public CScriptDeviceAccess {
public:
    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        std::memcpy(destination, &device.m_Device.m_nAddress, size_t(length));
        return (device.m_Device.m_nAddress & 1) == 0;
    }
    bool ReadDirect(const CDeviceInfo& device, void* destination, bool) override
    {
        std::memcpy(destination, &device.m_Device.m_nAddress, device.m_Device.m_nSize);
        return true;
    }
    bool Write(const CDeviceInfo& device, const void*, int) override
    {
        return (device.m_Device.m_nAddress & 2) == 0;
    }
    // Blocks read as the address's low byte repeated; every byte of the
    // buffer is touched, so a buffer shorter than it claims is caught.
    bool ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, void* destination,
                   uint16_t unit) override
    {
        std::memset(destination, int(device.m_Device.m_nAddress & 0xFF), size_t(count) * unit);
        return ((device.m_Device.m_nAddress + offset) & 1) == 0;
    }
    bool WriteBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, const void* source,
                    uint16_t unit) override
    {
        return Touch(source, size_t(count) * unit) &&
               ((device.m_Device.m_nAddress + offset) & 2) == 0;
    }
    bool WriteAt(const CDeviceInfo& device, uint16_t offset, const void* source,
                 uint16_t length) override
    {
        return Touch(source, length) && ((device.m_Device.m_nAddress + offset) & 2) == 0;
    }
    bool ReadAt(const CDeviceInfo& device, uint16_t offset, void* destination) override
    {
        std::memcpy(destination, &device.m_Device.m_nAddress, device.m_Device.m_nSize);
        return (offset & 1) == 0;
    }

private:
    static bool Touch(const void* source, size_t length)
    {
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum = uint8_t(sum + static_cast<const uint8_t*>(source)[i]);
        return sum != 0xFF;
    }
};

inline constexpr uint64_t kSteps = 20000;
inline constexpr int kMostScripts = 32;

// What a run leaves that anyone can see: its errors, the temp value, the
// machine's stack size and the global memory.
struct RunResult {
    int32_t error = 0;
    int32_t lastError = 0;
    int32_t stackSize = 0;
    int temp = 0;
    std::vector<uint8_t> globals;

    bool operator==(const RunResult&) const = default;
};

inline std::vector<uint8_t> Globals()
{
    std::vector<uint8_t> bytes(STKMC::kGlobalDataSize);
    for (int i = 0; i < STKMC::kGlobalDataSize; ++i)
        STKMC::ReadGlobal8(i, bytes[size_t(i)]);
    return bytes;
}

inline void SetGlobals(const std::vector<uint8_t>& bytes)
{
    for (int i = 0; i < STKMC::kGlobalDataSize; ++i)
        STKMC::WriteGlobal8(i, bytes[size_t(i)]);
}

// One script in both loops, as a host runs it, on a fresh machine and a
// fresh clock that moves only when a script sleeps.
inline std::vector<RunResult> RunBothLoops(uint16_t key, int temp)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    std::vector<RunResult> results;
    STKMC machine;
    for (bool direct : {false, true}) {
        machine.SetTempValue(temp);
        if (direct)
            machine.FileEmulator_Direct({}, {}, key);
        else
            machine.FileEmulator({}, {}, key);
        RunResult r{machine.GetErrorCode(), machine.GetLastError(), machine.GetStackSize(), 0,
                    Globals()};
        machine.GetTempValue(r.temp);
        results.push_back(std::move(r));
    }
    return results;
}

// The caller installs the devices. Each script runs on a clock that moves
// only when it sleeps, so only the step bound ends a looping script. It runs
// twice from the same global memory: stepping through decoded instructions
// and fetching every instruction from the code bytes. The two must leave the
// same, or the process stops.
inline void RunScriptFile(const uint8_t* data, size_t size)
{
    STKMC::SetStepLimitForTesting(kSteps);
    STKMC::CreateGlobalData();
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> file(data, data + size);
    platform::ByteReader head(file.data(), file.size());
    head.Skip(6);
    const uint16_t count = head.ReadU16();
    STKMC::SetScriptLoader([&file, count](const QString&, STKMC::ScriptFile& script) {
        script.bytes = file;
        script.count = count;
        return true;
    });

    platform::ByteReader table(file.data(), file.size());
    table.Skip(8);
    for (int i = 0; i < count && i < kMostScripts; ++i) {
        const uint16_t key = table.ReadU16();
        table.Skip(15);
        if (table.Failed())
            break;
        const std::vector<uint8_t> before = Globals();
        STKMC::SetFetchingForTesting(true);
        const std::vector<RunResult> fetched = RunBothLoops(key, i);
        STKMC::SetFetchingForTesting(false);
        SetGlobals(before);
        if (RunBothLoops(key, i) != fetched) {
            std::fprintf(stderr, "script %u: the decoded loop left other results than the "
                                 "fetching loop\n", key);
            std::abort();
        }
    }
    STKMC::SetScriptLoader({});
    STKMC::DeleteGlobalData();
    STKMC::SetStepLimitForTesting(0);
}

}  // namespace scriptfuzz
