#pragma once

#include "kernit/system/Singleton.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class Event;
}

// What the memory figures report, in bytes.
struct MEMORYSTATUS_FIGURES {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
};

// Processor load and memory figures. The load is measured by an idle spinner:
// a thread of the idle scheduling class that runs only when nothing else
// wants a processor, so its share of the elapsed time is the idle share. A
// measuring thread samples it every interval (ms of the platform clock).
class CSystemResource {
public:
    static constexpr uint32_t kInterval = 1000;

    static CSystemResource* Instance();
    static CSystemResource* GetInstance();
    static void ResetForTesting();

    ~CSystemResource();
    CSystemResource(const CSystemResource&) = delete;
    CSystemResource& operator=(const CSystemResource&) = delete;

    bool StartCPUMonitor();
    void StopCPUMonitor();
    bool IsRun() const { return m_running; }
    // The processor load in percent (0 to 100).
    uint32_t GetCPUUsage() const { return m_load; }
    uint32_t GetInterval() const { return m_interval; }
    platform::Event* GetStopEvent() const { return m_stop.get(); }

    // One sample; the measuring thread calls it every interval.
    void Measure();
    // Kernel and user time in 100 ns units; their sum in ms.
    static uint32_t GetThreadTick(uint64_t kernel, uint64_t user);

    static bool GetAvailableMemory(uint64_t& physical, uint64_t& virtualBytes);
    // (total - available) * 100 / total, 0 when the total is unknown.
    static uint16_t GetPhyUsedPercentile();
    static uint16_t GetVirUsedPercentile();

    // Tests learn of each sample through this event (set after Measure).
    void SetMeasuredEventForTesting(platform::Event* event) { m_measured = event; }

private:
    CSystemResource();
    void MeasureLoop();
    void StopLocked();
    // The spinner's processor time in ms; 0 when there is no spinner.
    uint32_t SpinnerBusy();
    static MEMORYSTATUS_FIGURES ReadMemoryStatus();

    static kernit::SingletonSlot<CSystemResource> t_pSystemResource;

    std::mutex m_controlLock;  // start and stop
    std::thread m_spinner;
    std::thread m_measurer;
    std::unique_ptr<platform::Event> m_stop;
    std::atomic<bool> m_running{false};
    uint32_t m_interval = kInterval;
    uint32_t m_lastBusy = 0;
    uint32_t m_lastTick = 0;
    std::atomic<uint32_t> m_load{0};
    std::atomic<platform::Event*> m_measured{nullptr};
};
