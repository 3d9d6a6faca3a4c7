#include "vistel/grids/CellTextBase.h"

#include "vistel/texts/TextElement.h"

CCellTextBase::CCellTextBase(QPainter* drawDC, uint32_t depth) : CCellObj(drawDC, depth) {}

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
    if (m_pTextElement)
        m_pTextElement->SetFontColor(text);
}

void CCellTextBase::_DeselectedSelf()
{
    m_background = m_defaultBackground;
    if (m_pTextElement)
        m_pTextElement->SetFontColor(m_defaultTextColor);
}

void CCellTextBase::_PaintText(QPainter& dc, QRect& rect)
{
    if (m_pTextElement)
        m_pTextElement->PrintText(dc, m_text, rect);
}

void CCellTextBase::_ShowText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_redraw = true;
}
