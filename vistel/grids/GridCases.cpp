/*
 * Decides which colours a cell or row shows by testing its value against an ordered list of cases.
 * FindMatchingCase asks each case's Check in turn and copies out the colours of the first that
 * holds, so the order of the list is the priority.
 */
#include "vistel/grids/GridCases.h"

#include "vistel/conditions/Range.h"

#include <cstring>

void CAbstractCase::GetColors(COLORREF* background, COLORREF* text) const
{
    if (background)
        *background = m_background;
    if (text)
        *text = m_text;
}

void CAbstractCase::SetColors(COLORREF background, COLORREF text)
{
    m_background = background;
    m_text = text;
}

uint16_t FindMatchingCase(const std::vector<CAbstractCase*>& cases, const void* value, COLORREF* background,
                          COLORREF* text)
{
    // The bound keeps a real index from ever equalling kNoCase; null entries are skipped but still
    // count in the index.
    for (size_t i = 0; i < cases.size() && i < CAbstractCase::kNoCase; ++i) {
        if (cases[i] && cases[i]->Check(value)) {
            cases[i]->GetColors(background, text);
            return uint16_t(i);
        }
    }
    return CAbstractCase::kNoCase;
}

CNumericCase::CNumericCase() = default;
CNumericCase::~CNumericCase() = default;

void CNumericCase::SetRange(CRange* range) { m_pRange.reset(range); }

bool CNumericCase::Check(const void* value)
{
    if (!m_pRange || !value)
        return false;
    // Evaluate reads four bytes and may not write them; a copy keeps the
    // caller's value as it is.
    uint8_t copy[4];
    std::memcpy(copy, value, sizeof copy);
    return m_pRange->Evaluate(copy);
}

CAlarmStateCase::CAlarmStateCase(uint8_t testedBits, uint8_t extraMask)
    : m_testedBits(testedBits), m_extraMask(extraMask)
{
}

bool CAlarmStateCase::Check(const void* value)
{
    if (!value)
        return true;
    const uint8_t state = *static_cast<const uint8_t*>(value);
    // Both tested bits must pass, and a bit of the extra mask passes either. With tested bits 0x18
    // and mask 0x01, state 0x08 fails on 0x10, while state 0x01 matches.
    for (uint8_t bit : {uint8_t(0x08), uint8_t(0x10)}) {
        if ((m_testedBits & bit) && !(state & (m_extraMask | bit)))
            return false;
    }
    return true;
}
