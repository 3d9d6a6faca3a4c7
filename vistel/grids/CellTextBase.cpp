/*
 * Keeps a cell's shown string together with the element that prints it. Derived cells hand their
 * string to _ShowText, which asks for a repaint on a change, and _PaintText later prints the
 * stored string through the element. The element may be absent, so the methods that use it test
 * for it first.
 */
#include "vistel/grids/CellTextBase.h"

#include "kernit/resources/TextManager.h"
#include "vistel/texts/TextIndirectElem.h"

void UseTableColor(CTextElement* element, bool use)
{
    if (auto* indirect = dynamic_cast<CTextIndirectElem*>(element))
        indirect->SetUseTableColor(use);
}

COLORREF TableTextColor(uint8_t group, uint16_t textId)
{
    COLORREF color = 0;
    LOGFONTW font;
    if (CTextManager* texts = CTextManager::GetInstance();
        !texts || !texts->GetTextStyle(group, textId, &font, &color))
        color = 0;
    return color;
}

CCellTextBase::CCellTextBase(QPainter* drawDC, uint32_t depth) : CCellObj(drawDC, depth) {}

// The qualified name shows that a destructor runs this class's Close, not an override of a derived
// class.
CCellTextBase::~CCellTextBase() { CCellTextBase::Close(); }

void CCellTextBase::Close()
{
    m_pTextElement.reset();
    m_text.clear();
    CCellObj::Close();
}

void CCellTextBase::SetFontClr(COLORREF color)
{
    CCellObj::SetFontClr(color);
    if (m_pTextElement)
        m_pTextElement->SetFontColor(color);
}

void CCellTextBase::SetTextElem(CTextElement* element) { m_pTextElement.reset(element); }

void CCellTextBase::_SelectedSelf(COLORREF background, COLORREF text)
{
    m_background = background;
    if (!m_pTextElement)
        return;
    if (m_tableText)
        UseTableColor(m_pTextElement.get(), false);
    m_pTextElement->SetFontColor(text);
}

void CCellTextBase::_DeselectedSelf()
{
    m_background = m_defaultBackground;
    if (!m_pTextElement)
        return;
    if (m_tableText)
        UseTableColor(m_pTextElement.get(), true);
    m_pTextElement->SetFontColor(m_defaultTextColor);
}

void CCellTextBase::_PaintText(QPainter& dc, QRect& rect)
{
    if (m_pTextElement)
        m_pTextElement->PrintText(dc, m_text, rect);
}

void CCellTextBase::_ShowText(const QString& text)
{
    // An equal text requests no repaint of its own, so a cell fed the same value in every cycle
    // stays quiet.
    if (text == m_text)
        return;
    m_text = text;
    m_redraw = true;
}
