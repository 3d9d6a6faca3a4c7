#pragma once

#include "vistel/grids/CellObj.h"

#include <memory>

class CTextElement;

// What the cells that print a text of their own share: the character,
// logging-number, row-number and fixed-text cells. The cell owns its text
// element, which prints the text and carries its colour.
class CCellTextBase : public CCellObj {
public:
    CCellTextBase(QPainter* drawDC, uint32_t depth);
    ~CCellTextBase() override;

    void Close() override;
    void SetFontClr(COLORREF color) override;
    // Takes ownership, deleting the previous element; null only deletes.
    void SetTextElem(CTextElement* element);
    CTextElement* GetTextElem() const { return m_pTextElement.get(); }

protected:
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    void _DeselectedSelf() override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override { m_text.clear(); }
    // Takes the text; a change is repainted.
    void _ShowText(const QString& text);

    std::unique_ptr<CTextElement> m_pTextElement;
};
