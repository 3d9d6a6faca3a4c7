#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <memory>

// Trigger types of a screen's script binding.
inline constexpr uint8_t SCRIPT_TRIGGER_ALWAYS = 1;
inline constexpr uint8_t SCRIPT_TRIGGER_TIMER = 5;

// One script bound to a screen: which script runs, in which order among the
// screen's bindings, and what starts it (always, a bit condition on the
// trigger device, or a timer).
class CScrScriptInfo {
public:
    // Takes ownership of the trigger device (may be null).
    CScrScriptInfo(uint8_t execOrder, uint8_t triggerType, CDeviceInfo* trigger, uint32_t timerValue,
                   uint16_t scriptId)
        : m_execOrder(execOrder), m_triggerType(triggerType), m_trigger(trigger), m_timerValue(timerValue),
          m_scriptId(scriptId)
    {
    }

    uint8_t GetExecOrder() const { return m_execOrder; }
    uint8_t GetTriggerType() const { return m_triggerType; }
    CDeviceInfo* GetTriggerDevInfo() const { return m_trigger.get(); }
    uint32_t GetTimerValue() const { return m_timerValue; }
    uint16_t GetExecScriptID() const { return m_scriptId; }

    // Types that carry a 32-bit timer value in the screen file, and those that
    // carry a trigger device.
    static bool HasTimerValue(uint8_t type) { return type == SCRIPT_TRIGGER_ALWAYS || type == SCRIPT_TRIGGER_TIMER; }
    static bool HasTriggerDevice(uint8_t type) { return type >= 2 && type <= 4; }

private:
    uint8_t m_execOrder;
    uint8_t m_triggerType;
    std::unique_ptr<CDeviceInfo> m_trigger;
    uint32_t m_timerValue;
    uint16_t m_scriptId;
};
