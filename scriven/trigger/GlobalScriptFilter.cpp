/*
 * DoVerification picks one of two tests, by time or by edge, runs the script at most once and then
 * passes its start time to KeepRunTime. The choice is fixed in the constructor; the last run time
 * and the last trigger state carry over from poll to poll.
 */
#include "scriven/trigger/GlobalScriptFilter.h"

#include "include/SystemDevices.h"
#include "platform/Clock.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"

CGlobalScriptFilter::CGlobalScriptFilter(uint16_t index, uint16_t scriptKey, CDeviceInfo trigger)
    : m_nIndex(index), m_nScriptKey(scriptKey), m_Trigger(trigger),
      m_pMachine(std::make_unique<STKMC>())
{
    m_bPeriodic = trigger.m_bInternal && trigger.m_Device.m_nAddress == HS_BIT_PULSE_25MS;
    m_pMachine->SetCallerType(0);
}

CGlobalScriptFilter::~CGlobalScriptFilter() = default;

bool CGlobalScriptFilter::DoVerification()
{
    // Taken before the test, so the measured time includes the trigger read as well as the script.
    const uint64_t started = platform::CurrentClock().TickCount64();
    bool result = false;
    if (m_bPeriodic) {
        if (PeriodicDue(platform::CurrentClock().TickCount64()))
            result = _Execute();
    } else if (_IsVerifiedStartCond()) {
        result = _Execute();
    }
    KeepRunTime(started);
    return result;
}

bool CGlobalScriptFilter::PeriodicDue(uint64_t now)
{
    const uint32_t tick = uint32_t(now);
    // The 32-bit subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 it gives 32,
    // not yet due. The field is 64 bits wide, so -1 (no run yet) cannot equal a real tick.
    if (m_nLastRun != -1 && uint32_t(tick - uint32_t(m_nLastRun)) <= 49)
        return false;
    m_nLastRun = tick;
    return true;
}

// The longest time a poll took, in the script's own timing word, while the
// script-timing bit is on.
void CGlobalScriptFilter::KeepRunTime(uint64_t started)
{
    uint8_t timing = 0;
    if (!CSpecialDevManager::sReadHSDevice(HS_BIT_SCRIPT_TIMING, &timing, 1, false) || timing == 0)
        return;
    const uint16_t elapsed = uint16_t(platform::CurrentClock().TickCount64() - started);
    const uint32_t word = HS_SCRIPT_TIME_BASE + m_nIndex;
    uint16_t longest = 0;
    if (!CSpecialDevManager::sReadHSDevice(word, &longest, 2, true))
        return;
    if (elapsed > longest)
        CSpecialDevManager::sWrite2HSDevice(word, &elapsed, 2, true);
}

bool CGlobalScriptFilter::_Execute()
{
    m_pMachine->FileEmulator({}, {}, m_nScriptKey);
    return false;
}

uint8_t CGlobalScriptFilter::ReadTrigger(uint8_t& byte)
{
    return CActionMemWrap::GetGlobalDevData(m_Trigger, &byte, 1);
}

// An edge needs two valid reads in a row: a failed read forgets the state.
bool CGlobalScriptFilter::_IsVerifiedStartCond()
{
    uint8_t byte = 0;
    if (ReadTrigger(byte) != DEV_STATUS_VALID) {
        m_bPrevValid = 0;
        return false;
    }
    const uint8_t bit = byte == 1 ? 1 : 0;
    // A new filter has no valid previous read, so its first read only records the state. Until
    // SetActiveCond chooses a direction, neither comparison matches and no edge runs the script.
    const bool edge = m_bPrevValid && bit != m_nPrevState &&
                      ((m_nActiveCond == kRising && bit == 1) || (m_nActiveCond == kFalling && bit == 0));
    m_nPrevState = bit;
    m_bPrevValid = 1;
    return edge;
}
