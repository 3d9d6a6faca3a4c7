#pragma once

#include "tagpool/tests/DeviceMemoryStart.h"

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

// Fresh device memory for the life of the object; the internal areas are
// local as long as no collector mirrors a panel.
class DeviceMemory {
public:
    explicit DeviceMemory(uint32_t storeKiB) : m_ok(StartDeviceMemorySingletons(storeKiB)) {}
    ~DeviceMemory() { StopDeviceMemorySingletons(); }
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;

    // False when the battery-backed memory could not be opened.
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// One row of the comparison table: tab-separated after "row", so that
// bench/compare.sh can collect the rows of every benchmark.
inline void PrintRow(const char* name, const char* ours, const char* baseline, double ratio,
                     double target)
{
    std::printf("row\t%s\t%s\t%s\t%.2f\t>= %.2f\t%s\n", name, ours, baseline, ratio, target,
                ratio >= target ? "met" : "NOT met");
    std::fflush(stdout);
}

}  // namespace bench
