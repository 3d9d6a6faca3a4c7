/*
 * Decides by the clock when a schedule is due and hands its actions to the worker. IsVerified is
 * polled and splits into repeating and one-time kinds; Execute then queues the action list.
 * m_lastFired keeps several polls in one second from firing twice, and m_running is cleared once
 * the schedule has nothing left to wait for.
 */
#include "timekeep/filter/ScheduleFilter.h"

#include "kernit/conditions/CalendarMatch.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "timekeep/exec/ScheduleExec.h"

namespace {

// Before the first firing the schedule counts as fired an hour ago, so a
// schedule loaded within its own second still fires in it.
constexpr std::time_t kNotFiredYet = 3600;

}  // namespace

CScheduleFilter::CScheduleFilter(uint16_t id, E_WatcherType type, uint8_t kind, uint8_t year,
                                 uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                                 uint8_t second, uint8_t actionCount, platform::Event* handle)
    : m_id(id),
      m_type(type),
      m_kind(kind),
      m_year(year),
      m_month(month),
      m_day(day),
      m_hour(hour),
      m_minute(minute),
      m_second(second),
      m_handle(handle),
      m_actions(actionCount, nullptr),
      m_lastFired(platform::CurrentClock().Time() - kNotFiredYet)
{
}

// The worker's queue points at m_actions, so a schedule must not be destroyed while it is queued
// or running.
CScheduleFilter::~CScheduleFilter()
{
    for (CScheduleExec* action : m_actions)
        delete action;
}

// Ownership of the action passes in on every path, even for an index out of range, where it is
// deleted at once. A slot left null ends the list when the worker runs it.
void CScheduleFilter::SetExecObj(uint16_t index, CScheduleExec* action)
{
    if (index >= m_actions.size()) {
        delete action;
        return;
    }
    delete m_actions[index];
    m_actions[index] = action;
}

void CScheduleFilter::Execute()
{
    if (CScheduleExecWorker* worker = CScheduleExecWorker::GetInstance())
        worker->Insert(m_id, &m_actions);
}

bool CScheduleFilter::IsVerified()
{
    const std::time_t now = platform::CurrentClock().Time();
    if (m_kind >= SK_EVERY_MINUTE && m_kind <= SK_EVERY_YEAR)
        return IsRepeatDue(now);
    if (m_kind == SK_ONCE)
        return IsOnceDue(now);
    // A kind that is neither repeating nor one-time can never fire, so it stops running at its
    // first poll.
    m_running = false;
    return false;
}

bool CScheduleFilter::IsRepeatDue(std::time_t now)
{
    // If second 1000 matches and is polled twice, the first poll stores 1000 and returns true, and
    // the second stops here.
    if (now == m_lastFired)
        return false;
    const CalendarFields fields{m_month, m_day, m_hour, m_minute, m_second};
    const bool due = fields.Matches(m_kind, platform::ToLocalTime(now));
    if (due)
        m_lastFired = now;
    return due;
}

bool CScheduleFilter::IsOnceDue(std::time_t now)
{
    const std::time_t target = OnceTarget();
    if (target < 0) {
        // No calendar date: it can never come, and testing it again would
        // only repeat the error.
        ReportNoCalendarDate();
        m_running = false;
        return false;
    }
    // Due only within the target second itself. The schedule keeps running through that second,
    // and the first poll after it clears m_running.
    if (now != m_lastFired && now == target) {
        m_lastFired = now;
        return true;
    }
    if (now > target)
        m_running = false;
    return false;
}

std::time_t CScheduleFilter::OnceTarget() const
{
    // These are plain range checks that do not relate day to month: 31 February passes and is left
    // to FromLocalTime. The result -1 cannot be mistaken for a real target, since years start at
    // 2000.
    if (m_month < 1 || m_month > 12 || m_day < 1 || m_day > 31 || m_hour > 23 || m_minute > 59 ||
        m_second > 59)
        return -1;
    platform::LocalTime t;
    // The record holds the year as an offset from 2000, so 24 means 2024.
    t.year = uint16_t(2000 + m_year);
    t.month = m_month;
    t.day = m_day;
    t.hour = m_hour;
    t.minute = m_minute;
    t.second = m_second;
    return platform::FromLocalTime(t);
}

void CScheduleFilter::ReportNoCalendarDate() const
{
    const QLatin1Char zero('0');
    platform::DebugLog(QStringLiteral("schedule %1: %2-%3-%4 %5:%6:%7 is no calendar date; not run")
                           .arg(m_id)
                           .arg(2000 + m_year)
                           .arg(m_month, 2, 10, zero)
                           .arg(m_day, 2, 10, zero)
                           .arg(m_hour, 2, 10, zero)
                           .arg(m_minute, 2, 10, zero)
                           .arg(m_second, 2, 10, zero));
}
