#pragma once

#include "include/EngineSections.h"
#include "timekeep/exec/ScheduleExecWorker.h"

#include <cstdint>
#include <ctime>
#include <vector>

namespace platform {
class Event;
}

// Schedule kinds, as the schedule records number them.
enum E_ScheduleKind : uint8_t {
    SK_EVERY_MINUTE = 1,
    SK_EVERY_HOUR = 2,
    SK_EVERY_DAY = 3,
    SK_EVERY_WEEK = 4,
    SK_EVERY_MONTH = 5,
    SK_EVERY_YEAR = 6,
    SK_ONCE = 7,
};

// One schedule: when it is due (on local time, read from the process clock)
// and the actions it hands to the schedule worker then. The host polls it;
// it owns its actions.
class CScheduleFilter {
public:
    // Time fields a kind does not use are 0; for a weekly schedule `day` is
    // the weekday plus one (1 Sunday ... 7 Saturday); `year` counts from 2000.
    CScheduleFilter(uint16_t id, E_WatcherType type, uint8_t kind, uint8_t year, uint8_t month,
                    uint8_t day, uint8_t hour, uint8_t minute, uint8_t second, uint8_t actionCount,
                    platform::Event* handle);
    ~CScheduleFilter();
    CScheduleFilter(const CScheduleFilter&) = delete;
    CScheduleFilter& operator=(const CScheduleFilter&) = delete;

    // True when the schedule is due now; at most once in a given second.
    bool IsVerified();
    // Hands the actions to the worker, when there is one.
    void Execute();

    bool GetRunningOK() const { return m_running; }
    void SetRunningOK(bool running) { m_running = running; }
    E_WatcherType GetType() const { return m_type; }
    platform::Event* GetHandle() const { return m_handle; }
    uint16_t GetScheduleID() const { return m_id; }
    uint8_t GetKind() const { return m_kind; }
    // Takes the action over; an index outside the slots deletes it.
    void SetExecObj(uint16_t index, CScheduleExec* action);
    const CScheduleExecWorker::ActionList& GetExecObjs() const { return m_actions; }

private:
    bool IsRepeatDue(std::time_t now);
    bool IsOnceDue(std::time_t now);
    // The once-schedule's second, or -1 when its date is no calendar date.
    std::time_t OnceTarget() const;
    void ReportNoCalendarDate() const;

    uint16_t m_id;
    E_WatcherType m_type;
    uint8_t m_kind;
    uint8_t m_year;
    uint8_t m_month;
    uint8_t m_day;
    uint8_t m_hour;
    uint8_t m_minute;
    uint8_t m_second;
    platform::Event* m_handle;
    CScheduleExecWorker::ActionList m_actions;
    bool m_running = true;
    std::time_t m_lastFired;
};
