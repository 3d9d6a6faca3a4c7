/*
 * Paints a tree entry as a prefix made from its level, followed by a text from the text table.
 * SetData unpacks the eight value bytes and rebuilds the prefix and default colour only when
 * something differs from what is held; painting hands prefix, id and group to the text element.
 */
#include "vistel/grids/CellNaviGrTextObj.h"

#include "kernit/resources/TextManager.h"
#include "vistel/texts/TextElement.h"

#include <algorithm>
#include <cstring>

CCellNaviGrTextObj::CCellNaviGrTextObj(QPainter* drawDC, uint32_t depth)
    : CCellTextBase(drawDC, depth)
{
    m_tableText = true;
}

bool CCellNaviGrTextObj::MakeDrawRegion(QRegion* region, bool onlyChanged)
{
    if (!IsActive() && m_pAlternate)
        return m_pAlternate->MakeDrawRegion(region, onlyChanged);
    if (!m_redraw && m_pTextElement && m_pTextElement->IsRedrawText())
        m_redraw = true;
    if (onlyChanged && m_redraw)
        return CCellTextBase::MakeDrawRegion(region, onlyChanged);
    return m_redraw;
}

void CCellNaviGrTextObj::Close()
{
    m_prefix.clear();
    CCellTextBase::Close();
}

void CCellNaviGrTextObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid)
        return;
    uint8_t value[8] = {};
    _CopyValue(value, sizeof value, data, size);
    uint16_t textId = 0;
    uint32_t level = 0;
    // On a little-endian machine the bytes 05 00 02 00 03 00 00 00 give text 5, group 2 and level
    // 3, shown with the prefix "---".
    std::memcpy(&textId, value, 2);
    const uint8_t group = value[2];
    std::memcpy(&level, value + 4, 4);
    // m_hasValue is needed after _ClearValue: the cleared fields equal those of an all-zero value,
    // and without the flag its "ALL" would not be built.
    if (!m_hasValue || level != m_level || group != m_group || textId != m_textId) {
        m_hasValue = true;
        m_level = level;
        // The level is limited before the cast, so level 40 gives 16 dashes and a huge level
        // cannot turn into a negative count.
        m_prefix = level > 0 ? QString(int(std::min(level, kMaxPrefix)), QLatin1Char('-'))
                             : QStringLiteral("ALL");
        m_redraw = true;
        m_defaultTextColor = TableTextColor(group, textId);
        if (m_pTextElement)
            m_pTextElement->SetFontColor(m_defaultTextColor);
    }
    m_textId = textId;
    m_group = group;
    // Level 0 stays active even with group 0, since "ALL" needs no table text.
    if (level > 0 && group == 0)
        SetActiveInChain(false);
}

void CCellNaviGrTextObj::_DrawSelf(const QRegion* clip)
{
    if (CTextManager* texts = CTextManager::GetInstance()) {
        const uint8_t language = texts->GetCurLanguageID();
        // Must come before the base draws, as the base is what acts on m_redraw.
        if (language != m_language) {
            m_language = language;
            m_redraw = true;
        }
    }
    CCellTextBase::_DrawSelf(clip);
}

void CCellNaviGrTextObj::_PaintText(QPainter& dc, QRect& rect)
{
    if (m_pTextElement)
        m_pTextElement->PrintText(dc, m_prefix, m_textId, m_group, rect);
}

void CCellNaviGrTextObj::_ClearValue()
{
    m_level = 0;
    m_prefix.clear();
    m_textId = 0;
    m_group = 0;
    m_hasValue = false;
}
