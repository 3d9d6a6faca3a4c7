#include "alertor/engine/AlarmFilter.h"

#include "alertor/engine/AlarmElement.h"
#include "kernit/project/ScreenList.h"

#include <array>

CAlarmFilter::CAlarmFilter(E_WatcherType type, uint32_t periodMs, platform::Event* stopEvent,
                           E_AlarmType alarmType)
    : m_type(type), m_period(periodMs), m_alarmType(alarmType), m_stopEvent(stopEvent)
{
}

CAlarmFilter::~CAlarmFilter()
{
    m_run = false;
    if (m_thread.joinable()) {
        // The host sets the shared stop event before it deletes filters; set
        // again it changes nothing, and a filter deleted early cannot hang.
        if (m_stopEvent)
            m_stopEvent->Set();
        m_thread.join();
    }
    m_elements.clear();
}

void CAlarmFilter::InsertElement(const CDeviceInfo&, CAlarmElement* element)
{
    if (element)
        m_elements.emplace_back(element);
}

void CAlarmFilter::StartFilter(platform::Event* stopEvent, std::atomic<int32_t>* runningCount)
{
    if (m_run || m_thread.joinable())
        return;
    m_stopEvent = stopEvent;
    m_runningCount = runningCount;
    m_run = true;
    // Counted before the thread runs, so a host that waits for the count to
    // fall to 0 never misses a thread that has not started yet.
    AddCount();
    m_thread = platform::Thread([this] { Watch(); });
}

void CAlarmFilter::AddCount()
{
    if (m_runningCount)
        ++*m_runningCount;
}

void CAlarmFilter::ReleaseCount()
{
    if (m_runningCount)
        --*m_runningCount;
}

void CAlarmFilter::Watch()
{
    // A period of 0 would scan without a pause and take a whole core; the
    // devices change no faster than the system-device worker's tick.
    const uint32_t wait = m_period == 0 ? kShortestWaitMs : m_period;
    for (;;) {
        const uint32_t result = m_stopEvent ? m_stopEvent->Wait(wait) : platform::kWaitFailed;
        if (result == platform::kWaitTimeout)
            DoVerification();
        else
            break;
    }
    ReleaseCount();
}

bool CAlarmFilter::WaitForScreenSwitch(platform::Event& switching)
{
    // The stop event too: a stop never leaves a scan waiting on a screen
    // change that will not end.
    if (!m_stopEvent)
        return switching.Wait() == platform::kWaitObject0;
    const std::array<platform::Event*, 2> events{&switching, m_stopEvent};
    return platform::Event::WaitMultiple(events, false, platform::kInfinite) ==
           platform::kWaitObject0;
}

bool CAlarmFilter::DoVerification()
{
    if (m_elements.empty())
        return false;
    CScreenList* screens = CScreenList::GetInstance();
    platform::Event* switching = screens ? screens->GetSwitchScreenEventHandle() : nullptr;
    bool changed = false;
    size_t index = 0;
    for (; index < m_elements.size() && m_run; ++index) {
        if (switching && !WaitForScreenSwitch(*switching))
            break;
        changed = m_elements[index]->TestAndRun() || changed;
    }
    // One statistics action per scan at most, of the last element's kind.
    if (index == m_elements.size() && changed)
        m_elements.back()->ExecStatisticsAction();
    return false;
}
