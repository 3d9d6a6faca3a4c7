#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <memory>

// One global script of the project: it runs whenever its trigger device's
// condition holds, on any screen. An active condition of 0 keeps the script
// listed but never started.
class CGlobalScriptInfo {
public:
    // Takes ownership of the trigger device (may be null).
    CGlobalScriptInfo(uint16_t id, uint8_t activeCondition, CDeviceInfo* trigger, uint16_t scriptKey)
        : m_id(id), m_activeCondition(activeCondition), m_trigger(trigger), m_scriptKey(scriptKey)
    {
    }

    // Copies the four fields out; the device by value (left as it is when
    // there is none).
    void GetGlobalScriptInfo(uint16_t& id, uint8_t& activeCondition, CDeviceInfo& trigger, uint16_t& scriptKey) const
    {
        id = m_id;
        activeCondition = m_activeCondition;
        if (m_trigger)
            trigger = *m_trigger;
        scriptKey = m_scriptKey;
    }

private:
    uint16_t m_id;
    uint8_t m_activeCondition;
    std::unique_ptr<CDeviceInfo> m_trigger;
    uint16_t m_scriptKey;
};
