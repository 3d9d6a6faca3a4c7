#pragma once

#include "vistel/grids/CellObj.h"

#include <memory>

class CTextElement;

// What the cells that print through a text element share: the character,
// logging-number, row-number and fixed-text cells, and the cells of the text
// table (indirect texts, navigator groups). The cell owns its text element,
// which prints the text and carries its colour.
class CCellTextBase : public CCellObj {
public:
    CCellTextBase(QPainter* drawDC, uint32_t depth);
    ~CCellTextBase() override;

    void Close() override;
    void SetFontClr(COLORREF color) override;
    // Takes ownership, deleting the previous element; null only deletes.
    void SetTextElem(CTextElement* element);
    CTextElement* GetTextElem() const { return m_pTextElement.get(); }
    // The text the cell shows.
    const QString& GetShownText() const { return m_text; }

protected:
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    void _DeselectedSelf() override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override { m_text.clear(); }
    // Takes the text; a change is repainted.
    void _ShowText(const QString& text);

    std::unique_ptr<CTextElement> m_pTextElement;
    // The element shows a text of the text table: selected, it leaves the
    // table's colour for the selection's.
    bool m_tableText = false;
};

// Sets the table's use of its text colour on an element of the text table;
// other elements have none.
void UseTableColor(CTextElement* element, bool use);
// The colour of a text of the table; 0 when the text has no style.
COLORREF TableTextColor(uint8_t group, uint16_t textId);
