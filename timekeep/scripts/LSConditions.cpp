/*
 * Decides when each kind of condition fires: while drawing, on a bit's edge, or after a period.
 * Each test gives up early while the condition is fired and otherwise ends in Fire, so one firing
 * is reported once until ReArm.
 */
#include "timekeep/scripts/LSConditions.h"

#include "platform/Clock.h"
#include "timekeep/devices/TimekeepDevices.h"

bool CLSContinuousCondition::IsVerified(bool scanDrawing, uint32_t)
{
    return !IsFired() && scanDrawing && Fire();
}

bool CLSBitCondition::IsVerified(bool, uint32_t)
{
    // The bit is not read while fired, so a change that is undone before the re-arm goes unseen.
    if (IsFired() || !m_trigger)
        return false;
    uint8_t value = 0;
    if (CTimekeepDevices::Current().ReadMonitored(*m_trigger, &value, 1) != DEV_STATUS_VALID)
        return false;
    const uint8_t level = value ? 1 : 0;
    const uint8_t last = m_lastLevel;
    const bool first = !m_hadGoodRead;
    m_lastLevel = level;
    m_hadGoodRead = true;
    bool edge = false;
    switch (m_edge) {
    case LS_EDGE_RISING: edge = last == 0 && level == 1; break;
    case LS_EDGE_FALLING: edge = last == 1 && level == 0; break;
    case LS_EDGE_ANY: edge = !first && last != level; break;
    default: break;
    }
    return edge && Fire();
}

bool CLSTimerCondition::IsVerified(bool, uint32_t tick)
{
    if (IsFired())
        return false;
    if (!m_started) {
        m_started = true;
        m_start = tick;
        return Fire();
    }
    // A signed difference: right across the wrap of the 32-bit tick count, and
    // a tick read before the last re-arm counts as no time gone by.
    const int32_t elapsed = static_cast<int32_t>(tick - m_start);
    // With m_start 0xFFFFFFF0 and tick 0x10 the elapsed time is 32 ms, so a period of 30 fires.
    return elapsed >= 0 && static_cast<uint32_t>(elapsed) >= m_period && Fire();
}

void CLSTimerCondition::ReArm()
{
    // The new start comes before the flag is cleared; the other way round, the verification thread
    // could test against the old start and fire at once.
    m_start = platform::CurrentClock().TickCount();
    CCondition::ReArm();
}
