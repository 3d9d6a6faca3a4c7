/*
 * Evaluates bit conditions by reading their devices through CActionMemWrap at each check; the
 * triggers keep no earlier result, and single and multiple conditions share one reading rule.
 */
#include "vistel/actions/ActionTrigger.h"

#include "tagpool/access/ActionMemWrap.h"

#include <algorithm>

bool _IsBitAtLevel(const CDeviceInfo& device, uint8_t level)
{
    uint8_t value = 255;
    return CActionMemWrap::GetDevData(device, &value, 1) == DEV_STATUS_VALID && value == level;
}

CBitTrigger::CBitTrigger(uint8_t level, CDeviceInfo* device) : m_level(level), m_device(device) {}

bool CBitTrigger::IsTriggered()
{
    return m_device && _IsBitAtLevel(*m_device, m_level);
}

CMultiBitTrigger::CMultiBitTrigger(uint8_t mode) : m_mode(mode) {}

void CMultiBitTrigger::AddBit(CDeviceInfo* device, uint8_t level)
{
    if (!device)
        return;
    // Duplicates are matched by pointer, so the same descriptor with another level is dropped too;
    // storing it twice would give it two owners.
    const bool present = std::any_of(m_bits.begin(), m_bits.end(),
                                     [&](const auto& bit) { return bit.first.get() == device; });
    if (!present)
        m_bits.emplace_back(std::unique_ptr<CDeviceInfo>(device), level);
}

bool CMultiBitTrigger::IsTriggered()
{
    // Evaluation stops at the first bit that decides the result, so the devices after it are not
    // read.
    const auto holds = [](const auto& bit) { return _IsBitAtLevel(*bit.first, bit.second); };
    if (m_mode == kModeAnd)
        return std::all_of(m_bits.begin(), m_bits.end(), holds);
    return std::any_of(m_bits.begin(), m_bits.end(), holds);
}
