/*
 * Shows an entry of the text table while storing only its id and group; the text element looks the
 * text up at each paint. A repaint follows from a new id or group, from the text element asking
 * for one, or from a language change seen when printing.
 */
#include "vistel/grids/CellIndTextObj.h"

#include "kernit/resources/TextManager.h"
#include "vistel/texts/TextElement.h"

CCellIndTextObj::CCellIndTextObj(QPainter* drawDC, uint32_t depth) : CCellTextBase(drawDC, depth)
{
    m_tableText = true;
}

bool CCellIndTextObj::MakeDrawRegion(QRegion* region, bool onlyChanged)
{
    if (IsActive() && !m_redraw && m_pTextElement && m_pTextElement->IsRedrawText())
        m_redraw = true;
    return CCellTextBase::MakeDrawRegion(region, onlyChanged);
}

void CCellIndTextObj::SetFontClr(COLORREF color)
{
    CCellTextBase::SetFontClr(color);
    UseTableColor(m_pTextElement.get(), color == m_defaultTextColor);
}

void CCellIndTextObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid)
        return;
    uint16_t value[2] = {0, 0};
    _CopyValue(value, sizeof value, data, size);
    // The words 0x0012 and 0x0103 give text 18 of group 3, the high byte being dropped. Data of
    // two bytes or less leaves group 0.
    TakeTextID(value[0], uint8_t(value[1]));
    // With group 0 the cell steps aside only when an alternate exists to take over.
    SetActiveInChain(m_group != 0 || !m_pAlternate);
}

void CCellIndTextObj::SetTextID(uint16_t textId, uint8_t group)
{
    _BeginValue(true);
    TakeTextID(textId, group);
}

void CCellIndTextObj::TakeTextID(uint16_t textId, uint8_t group)
{
    if (textId == m_textId && group == m_group)
        return;
    m_textId = textId;
    m_group = group;
    m_redraw = true;
    // The default colour follows the text, so that RestoreDefaultColors brings back the colour of
    // this entry and SetFontClr can recognise it as the table's.
    m_defaultTextColor = TableTextColor(group, textId);
    if (m_pTextElement)
        m_pTextElement->SetFontColor(m_defaultTextColor);
}

void CCellIndTextObj::_PrintSelf()
{
    // A language change since the last print repaints the text too.
    if (CTextManager* texts = CTextManager::GetInstance();
        texts && texts->GetCurLanguageID() != m_language) {
        m_language = texts->GetCurLanguageID();
        m_redraw = true;
    }
    CCellTextBase::_PrintSelf();
}

void CCellIndTextObj::_PaintText(QPainter& dc, QRect& rect)
{
    if (m_pTextElement)
        m_pTextElement->PrintText(dc, m_textId, m_group, rect);
}

void CCellIndTextObj::_ClearValue()
{
    m_textId = 0;
    m_group = 0;
}
