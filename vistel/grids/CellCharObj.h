#pragma once

#include "vistel/grids/CellTextBase.h"

class CUnicode;

// A character string of a record: byteLength bytes of byte text (plus two),
// read through the project's code page, at most maxChars characters. Words
// stored high byte first are swapped back when swapBytes is set.
class CCellCharObj : public CCellTextBase {
public:
    CCellCharObj(QPainter* drawDC, uint32_t depth, uint8_t maxChars, uint16_t byteLength,
                 bool swapBytes, CUnicode* codePage);

    // Not valid: "#" for each character.
    void SetData(const void* data, uint32_t size, bool valid) override;

    uint8_t GetMaxChars() const { return m_maxChars; }
    uint16_t GetByteLength() const { return m_byteLength; }

protected:
    void _SelectedSelf(COLORREF background, COLORREF text) override;

private:
    uint8_t m_maxChars;
    uint16_t m_byteLength;
    bool m_swapBytes;
    CUnicode* m_pCodePage;
};
