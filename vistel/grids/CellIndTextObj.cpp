#include "vistel/grids/CellIndTextObj.h"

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
    if (CTextManager* texts = CTextManager::GetInstance(); !texts || !texts->GetTextStyle(group, textId, &font, &color))
        color = 0;
    return color;
}

CCellIndTextObj::CCellIndTextObj(QPainter* drawDC, uint32_t depth) : CCellObj(drawDC, depth) {}

CCellIndTextObj::~CCellIndTextObj() { CCellIndTextObj::Close(); }

bool CCellIndTextObj::MakeDrawRegion(QRegion* region, bool onlyChanged)
{
    if (IsActive() && !m_redraw && m_pTextElement && m_pTextElement->IsRedrawText())
        m_redraw = true;
    return CCellObj::MakeDrawRegion(region, onlyChanged);
}

void CCellIndTextObj::Close()
{
    m_pTextElement.reset();
    CCellObj::Close();
}

void CCellIndTextObj::SetFontClr(COLORREF color)
{
    CCellObj::SetFontClr(color);
    if (m_pTextElement) {
        m_pTextElement->SetFontColor(color);
        UseTableColor(m_pTextElement.get(), color == m_defaultTextColor);
    }
}

void CCellIndTextObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid)
        return;
    uint16_t value[2] = {0, 0};
    _CopyValue(value, sizeof value, data, size);
    SetTextID(value[0], uint8_t(value[1]));
    SetActiveInChain(m_group != 0 || !m_pAlternate);
}

void CCellIndTextObj::SetTextElem(CTextElement* element) { m_pTextElement.reset(element); }

void CCellIndTextObj::SetTextID(uint16_t textId, uint8_t group)
{
    if (textId == m_textId && group == m_group)
        return;
    m_textId = textId;
    m_group = group;
    m_redraw = true;
    m_defaultTextColor = TableTextColor(group, textId);
    if (m_pTextElement)
        m_pTextElement->SetFontColor(m_defaultTextColor);
}

void CCellIndTextObj::_SelectedSelf(COLORREF background, COLORREF text)
{
    m_background = background;
    if (m_pTextElement) {
        UseTableColor(m_pTextElement.get(), false);
        m_pTextElement->SetFontColor(text);
    }
}

void CCellIndTextObj::_DeselectedSelf()
{
    m_background = m_defaultBackground;
    if (m_pTextElement) {
        UseTableColor(m_pTextElement.get(), true);
        m_pTextElement->SetFontColor(m_defaultTextColor);
    }
}

void CCellIndTextObj::_PrintSelf()
{
    if (CTextManager* texts = CTextManager::GetInstance())
        m_language = texts->GetCurLanguageID();
    CCellObj::_PrintSelf();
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
