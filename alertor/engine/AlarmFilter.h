#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CAlarmElement;

// One alarm watcher: a thread that wakes at the filter's scan period and
// tests its elements in file order. The host starts it, sets the shared stop
// event to end it and then deletes it.
class CAlarmFilter {
public:
    // The wait between scans of a filter whose period is 0.
    static constexpr uint32_t kShortestWaitMs = 10;

    // periodMs is the section's value times 100, kept whole.
    CAlarmFilter(E_WatcherType type, uint32_t periodMs, platform::Event* stopEvent,
                 E_AlarmType alarmType);
    ~CAlarmFilter();
    CAlarmFilter(const CAlarmFilter&) = delete;
    CAlarmFilter& operator=(const CAlarmFilter&) = delete;

    // The filter takes the element over; a null one is not kept.
    void InsertElement(const CDeviceInfo& device, CAlarmElement* element);
    E_WatcherType GetType() const { return m_type; }
    platform::Event* GetHandle() const { return m_stopEvent; }
    uint32_t GetPeriodicTimer() const { return m_period; }
    E_AlarmType GetAlarmType() const { return m_alarmType; }
    size_t GetElementCount() const { return m_elements.size(); }
    CAlarmElement* GetElement(size_t index) const { return m_elements.at(index).get(); }

    // False makes a running scan stop after the element in hand.
    void SetDoFlag(bool run) { m_run = run; }
    // Starts the watch thread once; a second call does nothing.
    void StartFilter(platform::Event* stopEvent, std::atomic<int32_t>* runningCount);
    bool IsStarted() const { return m_thread.joinable(); }
    void AddCount();
    void ReleaseCount();
    // One scan; always false.
    bool DoVerification();

private:
    void Watch();
    // False when the engines stop while a screen change runs.
    bool WaitForScreenSwitch(platform::Event& switching);

    E_WatcherType m_type;
    uint32_t m_period;
    std::vector<std::unique_ptr<CAlarmElement>> m_elements;
    std::atomic<int32_t>* m_runningCount = nullptr;
    std::atomic<bool> m_run{false};
    E_AlarmType m_alarmType;
    platform::Thread m_thread;
    platform::Event* m_stopEvent;
};
