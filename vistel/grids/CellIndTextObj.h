#pragma once

#include "vistel/grids/CellTextBase.h"

// A text of the project's text table, named by id and table group, in the
// current language and the text's own colour. A value of group 0 has no
// text: the alternate cell, when there is one, serves instead.
class CCellIndTextObj : public CCellTextBase {
public:
    CCellIndTextObj(QPainter* drawDC, uint32_t depth);

    // A language change repaints the text.
    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    // The table's colour is used exactly while the colour is the default.
    void SetFontClr(COLORREF color) override;
    // A 16-bit text id, then a 16-bit word whose low byte is the group.
    void SetData(const void* data, uint32_t size, bool valid) override;

    // The text shown by header cells: the cell shows it from now on.
    void SetTextID(uint16_t textId, uint8_t group);
    uint16_t GetTextID() const { return m_textId; }
    uint8_t GetGroup() const { return m_group; }

protected:
    void _PrintSelf() override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override;

private:
    void TakeTextID(uint16_t textId, uint8_t group);

    uint16_t m_textId = 0;
    uint8_t m_group = 0;
    uint8_t m_language = 0;
};
