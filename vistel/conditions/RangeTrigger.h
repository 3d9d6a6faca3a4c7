#pragma once

#include "include/DeviceInfo.h"
#include "tagpool/access/ActionMemWrap.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/BcdConvert.h"
#include "vistel/conditions/Range.h"

#include <cstdint>
#include <memory>
#include <type_traits>

// A condition on one device as an action trigger: the device is read as T
// (2 bytes for the 16-bit types, else 4), BCD-decoded when asked, and handed
// to the condition as the object's value. The panel's 32-bit unsigned type
// is uint32_t here.
template <class T>
class CRangeTrigger : public CActionTrigger {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "range triggers read 2 or 4 bytes");

public:
    // Takes ownership of the device.
    CRangeTrigger(CDeviceInfo* device, bool bcd) : m_pDevice(device), m_bBcd(bcd) {}

    // Takes ownership of the condition, replacing the one held.
    void SetCase(CRange* range) { m_pRange.reset(range); }
    using CActionTrigger::SetCase;

    bool IsTriggered() override
    {
        if (!m_pDevice || !m_pRange)
            return false;
        uint32_t word = 0;
        if (CActionMemWrap::GetDevData(*m_pDevice, &word, sizeof(T)) != DEV_STATUS_VALID)
            return false;
        if (m_bBcd && !DecodeBcdWord(word, sizeof(T)))
            return false;
        return m_pRange->Evaluate(&word);
    }

private:
    std::unique_ptr<CDeviceInfo> m_pDevice;
    std::unique_ptr<CRange> m_pRange;
    bool m_bBcd;
};
