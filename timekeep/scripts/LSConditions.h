#pragma once

#include "include/DeviceInfo.h"
#include "timekeep/scripts/Condition.h"

#include <cstdint>

// Fires whenever the screen is being drawn: its script runs again as soon as
// the previous run ended and the next verification pass sees it.
class CLSContinuousCondition : public CCondition {
public:
    bool IsVerified(bool scanDrawing, uint32_t tick) override;
};

// Edges of a bit condition.
enum E_LSBitEdge : uint8_t {
    LS_EDGE_RISING = 0,
    LS_EDGE_FALLING = 1,
    LS_EDGE_ANY = 2,
};

// Fires on an edge of a trigger bit read from the monitored copy. The level
// it compares with starts at 0, so a rising edge fires at the first test of a
// bit that is already 1, while the any-change kind waits for a change after
// its first good read. A failed read changes nothing; other edges never fire.
class CLSBitCondition : public CCondition {
public:
    // The trigger device stays its owner's (the screen's script record).
    CLSBitCondition(uint8_t edge, const CDeviceInfo* trigger) : m_edge(edge), m_trigger(trigger) {}
    bool IsVerified(bool scanDrawing, uint32_t tick) override;

private:
    uint8_t m_edge;
    const CDeviceInfo* m_trigger;
    uint8_t m_lastLevel = 0;
    bool m_hadGoodRead = false;
};

// Fires at its first test, then once the period has passed since its last
// start; re-arming starts the period again, so it runs from the end of the
// script.
class CLSTimerCondition : public CCondition {
public:
    explicit CLSTimerCondition(uint32_t periodMs) : m_period(periodMs) {}
    bool IsVerified(bool scanDrawing, uint32_t tick) override;
    void ReArm() override;

private:
    uint32_t m_period;
    bool m_started = false;
    uint32_t m_start = 0;
};
