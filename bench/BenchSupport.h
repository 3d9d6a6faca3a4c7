#pragma once

#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/SharedMemory.h"

#include <chrono>
#include <cstdio>
#include <functional>

// What the runtime benchmarks share: the device-memory singletons, a timer
// and the row each one prints for bench/compare.sh.
namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds that `work` takes.
inline double Seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fresh device memory over a store of storeKiB KiB, its keep area in the
// hardware library's battery-backed memory (libBoardkit.so beside the
// program); the internal areas are local as long as no collector mirrors a
// panel.
class DeviceMemory {
public:
    explicit DeviceMemory(uint32_t storeKiB)
    {
        CEngineEnvSettings::ResetForTesting();
        CEngineEnvSettings::m_spec.ID = 1;
        CEngineEnvSettings::m_spec.ShMemSize = storeKiB;
        CNimArchiveManager::ResetForTesting();
        CNimArchiveManager::SetPathCodeSource([](int) { return uint8_t(0x20); });
        m_ok = CNVRAMManager::Instance()->Init();
        if (m_ok)
            CSharedMemory::Instance()->Init();
    }
    ~DeviceMemory()
    {
        CSharedMemory::ResetForTesting();
        CDeviceAcq::ResetForTesting();
        CNimArchiveManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        CEngineEnvSettings::ResetForTesting();
    }
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;

    // False when the battery-backed memory could not be opened.
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// One row of the comparison table: tab-separated after "row", so that
// bench/compare.sh can collect the rows of every benchmark.
inline void PrintRow(const char* name, const char* ours, const char* baseline, double ratio, double target)
{
    std::printf("row\t%s\t%s\t%s\t%.2f\t>= %.2f\t%s\n", name, ours, baseline, ratio, target,
                ratio >= target ? "met" : "NOT met");
    std::fflush(stdout);
}

}  // namespace bench
