#pragma once

// What the script-machine fuzzer does with one input: load it as script.dat
// and run every script of its table in both loops, each bounded in
// instructions, against devices that answer from memory. The fuzz target
// calls it, and the scriven tests replay every kept crash input through it.

#include "platform/ByteReader.h"
#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptDeviceAccess.h"

#include <cstddef>
#include <cstdint>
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
};

inline constexpr uint64_t kSteps = 20000;
inline constexpr int kMostScripts = 32;

// The caller installs a clock that does not move (so only the step bound
// ends a looping script) and the devices.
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
        STKMC machine;
        machine.SetTempValue(i);
        machine.FileEmulator({}, {}, key);
        machine.FileEmulator_Direct({}, {}, key);
    }
    STKMC::SetScriptLoader({});
    STKMC::DeleteGlobalData();
    STKMC::SetStepLimitForTesting(0);
}

}  // namespace scriptfuzz
