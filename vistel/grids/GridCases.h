#pragma once

#include "platform/GdiTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRange;

// A condition on a cell's value or a row's alarm state with the colours shown
// while it holds. Cells and rows walk an ordered list of cases; the first that
// matches gives the colours.
class CAbstractCase {
public:
    // The index of no case: the default colours apply.
    static constexpr uint16_t kNoCase = 0xFFFF;

    CAbstractCase() = default;
    virtual ~CAbstractCase() = default;
    CAbstractCase(const CAbstractCase&) = delete;
    CAbstractCase& operator=(const CAbstractCase&) = delete;

    virtual bool Check(const void* value) = 0;

    void GetColors(COLORREF* background, COLORREF* text) const;
    void SetColors(COLORREF background, COLORREF text);

private:
    COLORREF m_background = 0;
    COLORREF m_text = 0;
};

// The first case of the list that matches the value: its index and colours.
// kNoCase, and the colours untouched, when none does.
uint16_t FindMatchingCase(const std::vector<CAbstractCase*>& cases, const void* value, COLORREF* background,
                          COLORREF* text);

// A case on a number: it holds while its condition holds.
class CNumericCase : public CAbstractCase {
public:
    CNumericCase();
    ~CNumericCase() override;

    // Takes ownership, deleting the previous condition.
    void SetRange(CRange* range);
    // False without a condition. value points at 4 bytes.
    bool Check(const void* value) override;

private:
    std::unique_ptr<CRange> m_pRange;
};

// A case on an alarm's state byte (0x08 and 0x10 are the state bits the
// viewer tests): it fails when a tested bit is absent from the state together
// with the bits of the extra mask.
class CAlarmStateCase : public CAbstractCase {
public:
    CAlarmStateCase(uint8_t testedBits, uint8_t extraMask);

    // A null value matches.
    bool Check(const void* value) override;

private:
    uint8_t m_testedBits;
    uint8_t m_extraMask;
};
