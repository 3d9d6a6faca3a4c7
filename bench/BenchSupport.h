#pragma once

#include "tagpool/tests/DeviceMemoryStart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>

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

// The middle value (the mean of the two middle ones for an even count).
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The ratios of the runs of a benchmark, one per pair of runs (ours and the
// baseline one after the other, so that both meet the same load): the row
// shows their median, their range and in how many runs the target holds.
// The median is the ratio of one run, the middle one (the upper of the two
// middle ones for an even count), so that a row can show that run's own
// figures beside it: the medians of each side taken apart come from
// different runs, and their ratio is not the row's.
struct Ratios {
    std::vector<double> values;

    void Add(double ratio) { values.push_back(ratio); }
    // The index (in the order of Add) of the run at the median.
    size_t MiddleRun() const
    {
        if (values.empty())
            return 0;
        std::vector<size_t> order(values.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
        return order[order.size() / 2];
    }
    double Middle() const { return values.empty() ? 0 : values[MiddleRun()]; }
    double Low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double High() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    int Meeting(double target) const
    {
        return int(std::count_if(values.begin(), values.end(), [&](double r) { return r >= target; }));
    }
};

// One row of the comparison table: tab-separated after "row", so that
// bench/compare.sh can collect the rows of every benchmark. The result says
// whether the median ratio meets the target and in how many runs it held.
inline void PrintRow(const char* name, const std::string& ours, const std::string& baseline,
                     const Ratios& ratios, double target)
{
    std::printf("row\t%s\t%s\t%s\t%.2f\t%.2f-%.2f\t>= %.2f\t%s (%d of %zu runs)\n", name,
                ours.c_str(), baseline.c_str(), ratios.Middle(), ratios.Low(), ratios.High(),
                target, ratios.Middle() >= target ? "met" : "NOT met", ratios.Meeting(target),
                ratios.values.size());
    std::fflush(stdout);
}

// What a benchmark's baseline is, after "baseline" for bench/compare.sh,
// which prints the definitions below its table.
inline void PrintBaseline(const char* name, const char* definition)
{
    std::printf("baseline\t%s: %s\n", name, definition);
    std::fflush(stdout);
}

// Keeps this thread, and every thread it starts from now on, on the
// processor it runs on; -1 when the system refuses. A process already held to
// one processor stays there.
inline int StayOnThisProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    const int here = sched_getcpu();
    if (here < 0)
        return -1;
    if (CPU_COUNT(&allowed) == 1)
        return here;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? here : -1;
}

}  // namespace bench
