#pragma once

#include "vistel/grids/CellObj.h"

#include <memory>

class CTextElement;

// A text of the project's text table, named by id and table group, in the
// current language and the text's own colour. A value of group 0 has no
// text: the alternate cell, when there is one, serves instead.
class CCellIndTextObj : public CCellObj {
public:
    CCellIndTextObj(QPainter* drawDC, uint32_t depth);
    ~CCellIndTextObj() override;

    // A language change repaints the text.
    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    void Close() override;
    // The table's colour is used exactly while the colour is the default.
    void SetFontClr(COLORREF color) override;
    // A 16-bit text id, then a 16-bit word whose low byte is the group.
    void SetData(const void* data, uint32_t size, bool valid) override;

    // Takes ownership, deleting the previous element.
    void SetTextElem(CTextElement* element);
    CTextElement* GetTextElem() const { return m_pTextElement.get(); }
    // The text shown by header cells.
    void SetTextID(uint16_t textId, uint8_t group);
    uint16_t GetTextID() const { return m_textId; }
    uint8_t GetGroup() const { return m_group; }

protected:
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    void _DeselectedSelf() override;
    void _PrintSelf() override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override;

private:
    uint16_t m_textId = 0;
    uint8_t m_group = 0;
    uint8_t m_language = 0;
    std::unique_ptr<CTextElement> m_pTextElement;
};

// Sets the table's use of its text colour on an element of the text table;
// other elements have none.
void UseTableColor(CTextElement* element, bool use);
// The colour of a text of the table; 0 when the text has no style.
COLORREF TableTextColor(uint8_t group, uint16_t textId);
