/*
 * Estimates processor load from a thread that spins at idle priority: the time it gets is time
 * that other work left over. A second thread wakes at each interval, compares the spinner's
 * processor time with the elapsed ticks and stores the load. Stopping clears m_running, wakes the
 * measurer and joins both threads. The memory figures are independent of this and are read from
 * the system on each request.
 */
#include "kernit/system/SystemResource.h"

#include "platform/Clock.h"
#include "platform/Event.h"

#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <algorithm>

kernit::SingletonSlot<CSystemResource> CSystemResource::t_pSystemResource;

CSystemResource* CSystemResource::Instance()
{
    return t_pSystemResource.Instance([] { return new CSystemResource; });
}

CSystemResource* CSystemResource::GetInstance() { return t_pSystemResource.GetInstance(); }

void CSystemResource::ResetForTesting()
{
    t_pSystemResource.ResetForTesting();
}

CSystemResource::CSystemResource() = default;

CSystemResource::~CSystemResource()
{
    StopCPUMonitor();
    t_pSystemResource.Forget(this);
}

bool CSystemResource::StartCPUMonitor()
{
    std::lock_guard lock(m_controlLock);
    if (m_running)
        return true;
    m_running = true;
    try {
        m_spinner = std::thread([this] {
            sched_param param{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
            while (m_running.load(std::memory_order_relaxed)) {
            }
        });
        // Must exist before the measurer starts, because MeasureLoop uses it without a check.
        m_stop = std::make_unique<platform::Event>(true, false);
        m_measurer = std::thread([this] { MeasureLoop(); });
    } catch (const std::system_error&) {
        // The spinner may already be running when the second thread fails to start, so it has to
        // be stopped and joined. The control lock is already held, hence StopLocked.
        StopLocked();
        return false;
    }
    return true;
}

void CSystemResource::MeasureLoop()
{
    while (m_running) {
        m_stop->Wait(m_interval);
        // The wait ends by interval or by a stop; the flag tells them apart, so no measurement
        // follows a stop.
        if (!m_running)
            break;
        Measure();
        if (platform::Event* measured = m_measured.load())
            measured->Set();
    }
}

void CSystemResource::StopCPUMonitor()
{
    std::lock_guard lock(m_controlLock);
    StopLocked();
}

void CSystemResource::StopLocked()
{
    // Cleared before the event is set, or the measurer could wake, still see true and wait again.
    // The event is destroyed only after the join, since the measurer uses it until then.
    m_running = false;
    if (m_measurer.joinable()) {
        if (m_stop)
            m_stop->Set();
        m_measurer.join();
    }
    m_stop.reset();
    // The spinner ends as soon as it sees the flag: a thread cannot be killed here.
    if (m_spinner.joinable())
        m_spinner.join();
}

uint32_t CSystemResource::GetThreadTick(uint64_t kernel, uint64_t user) { return uint32_t((kernel + user) / 10000); }

uint32_t CSystemResource::SpinnerBusy()
{
    // The spinner is read while it runs: its processor-time clock needs no pause.
    if (!m_spinner.joinable())
        return 0;
    clockid_t id;
    timespec used{};
    if (pthread_getcpuclockid(m_spinner.native_handle(), &id) != 0 || clock_gettime(id, &used) != 0)
        return 0;
    // Units of 100 ns, which GetThreadTick divides by 10000 to get milliseconds: 1.5 s gives
    // 15000000 units and then 1500.
    const uint64_t units = (uint64_t(used.tv_sec) * 1000000000ull + uint64_t(used.tv_nsec)) / 100;
    return GetThreadTick(0, units);
}

void CSystemResource::Measure()
{
    const uint32_t now = platform::CurrentClock().TickCount();
    const uint32_t busy = SpinnerBusy();
    int64_t load = 0;
    // The first round has nothing to compare with and gives 0; equal ticks would divide by zero.
    // If the spinner got 300 of 1000 ticks, the load is 100 - 30 = 70. The unsigned differences
    // stay right when a count wraps.
    if (now != m_lastTick && m_lastTick != 0 && m_lastBusy != 0)
        load = 100 - int64_t(busy - m_lastBusy) * 100 / int64_t(uint32_t(now - m_lastTick));
    // Idle time measured on a processor clock against elapsed ticks can exceed them.
    m_load = uint32_t(std::clamp<int64_t>(load, 0, 100));
    m_lastTick = platform::CurrentClock().TickCount();
    m_lastBusy = busy;
}

MEMORYSTATUS_FIGURES CSystemResource::ReadMemoryStatus()
{
    MEMORYSTATUS_FIGURES figures;
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return figures;
    // sysinfo gives its sizes in multiples of mem_unit; 0 is taken as single bytes.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    figures.totalPhysical = uint64_t(info.totalram) * unit;
    figures.availablePhysical = std::min(uint64_t(info.freeram + info.bufferram) * unit, figures.totalPhysical);
    // Virtual memory: what can be committed, the memory and the swap space.
    figures.totalVirtual = figures.totalPhysical + uint64_t(info.totalswap) * unit;
    figures.availableVirtual = figures.availablePhysical + uint64_t(info.freeswap) * unit;
    return figures;
}

bool CSystemResource::GetAvailableMemory(uint64_t& physical, uint64_t& virtualBytes)
{
    const MEMORYSTATUS_FIGURES figures = ReadMemoryStatus();
    physical = figures.availablePhysical;
    virtualBytes = figures.availableVirtual;
    return figures.totalPhysical != 0;
}

namespace {
uint16_t UsedPercent(uint64_t total, uint64_t available)
{
    // 800 in total with 200 available gives 75; fractions are cut off.
    if (total == 0 || available > total)
        return 0;
    return uint16_t((total - available) * 100 / total);
}
}  // namespace

uint16_t CSystemResource::GetPhyUsedPercentile()
{
    const MEMORYSTATUS_FIGURES figures = ReadMemoryStatus();
    return UsedPercent(figures.totalPhysical, figures.availablePhysical);
}

uint16_t CSystemResource::GetVirUsedPercentile()
{
    const MEMORYSTATUS_FIGURES figures = ReadMemoryStatus();
    return UsedPercent(figures.totalVirtual, figures.availableVirtual);
}
