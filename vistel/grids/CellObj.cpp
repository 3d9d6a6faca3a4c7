/*
 * Gives the cell classes their shared state of colours, flags and position, and the painting that
 * uses it. A derived SetData calls _BeginValue, usually copies its bytes with _CopyValue, and
 * raises m_redraw when the value differs; _DrawSelf later uses up that flag, fills the background
 * and calls the derived _PaintText. Cells can be chained through alternates, and settings such as
 * default colours, emptiness and fixed area are carried down the chain.
 */
#include "vistel/grids/CellObj.h"

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/grids/GridCases.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

CCellObj::CCellObj(QPainter* drawDC, uint32_t depth) : CGridComponent(drawDC, depth) {}

void CCellObj::Open()
{
    m_opened = true;
    CGridComponent::Open();
}

void CCellObj::UpdateOffset(int dx, int dy)
{
    // The summary position follows the screen's move as the position does.
    if (m_fixedArea) {
        // dx and dy are the whole move, not a step: with m_moveX at 10 and dx at 15 the summary
        // position shifts by 5. The old move is needed, so this comes before the base call.
        m_summaryX += dx - m_moveX;
        m_summaryY += dy - m_moveY;
    }
    CGridComponent::UpdateOffset(dx, dy);
}

void CCellObj::ToggleSummaryMode()
{
    m_summaryMode = !m_summaryMode;
    if (m_pAlternate)
        m_pAlternate->ToggleSummaryMode();
}

void CCellObj::SetEmptyComponent(bool empty)
{
    if (empty != m_empty) {
        m_empty = empty;
        m_redraw = true;
        m_valid = true;
    }
    // Done even when the cell was already empty, so colours or a value set meanwhile do not
    // survive.
    if (empty) {
        RestoreDefaultColors();
        _ClearValue();
    }
    if (m_pAlternate)
        m_pAlternate->SetEmptyComponent(empty);
}

void CCellObj::SetFontClr(COLORREF color)
{
    m_textColor = color;
    CGridComponent::SetFontClr(color);
}

void CCellObj::SetBkClr(COLORREF color)
{
    m_background = color;
    CGridComponent::SetBkClr(color);
}

void CCellObj::SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy)
{
    const bool wasVisible = m_columnVisible;
    CGridComponent::SetVisibleColumns(first, last, dx, dy);
    // A cell in the fixed area does not repaint for column scrolling.
    if (!m_fixedArea && wasVisible != m_columnVisible)
        m_redraw = true;
}

void CCellObj::ApplyCaseColors(uint16_t index, COLORREF background, COLORREF text)
{
    // Only the index is compared: the same case with other colours changes nothing.
    if (index == m_caseIndex)
        return;
    m_redraw = true;
    m_caseChanged = true;
    m_caseIndex = index;
    if (index == CAbstractCase::kNoCase) {
        RestoreDefaultColors();
        return;
    }
    SetBkClr(background);
    SetFontClr(text);
}

// Stores the colour along the whole chain without repainting; RestoreDefaultColors puts it to use.
// Components that are not cells are passed over.
void CCellObj::SetDefaultBkColor(COLORREF color)
{
    for (CGridComponent* component = this; component; component = component->GetAltComponent()) {
        if (auto* cell = dynamic_cast<CCellObj*>(component))
            cell->m_defaultBackground = color;
    }
}

void CCellObj::SetDefaultFontColor(COLORREF color)
{
    for (CGridComponent* component = this; component; component = component->GetAltComponent()) {
        if (auto* cell = dynamic_cast<CCellObj*>(component))
            cell->m_defaultTextColor = color;
    }
}

// Goes through the virtual setters so that derived cells can hand the colours on, as the date cell
// does to its property.
void CCellObj::RestoreDefaultColors()
{
    SetBkClr(m_defaultBackground);
    SetFontClr(m_defaultTextColor);
}

void CCellObj::SetSummaryModePos(uint16_t x, uint16_t y)
{
    m_summaryX = x;
    m_summaryY = y;
}

void CCellObj::SetFixedArea(bool fixed)
{
    for (CGridComponent* component = this; component; component = component->GetAltComponent()) {
        // The qualified call runs the base version alone; the virtual one would walk the rest of
        // the chain again from each cell.
        component->CGridComponent::SetFixedArea(fixed);
        // Leaving the fixed area does not touch visibility, which SetVisibleColumns decides from
        // then on.
        if (auto* cell = dynamic_cast<CCellObj*>(component); cell && fixed)
            cell->m_columnVisible = true;
    }
}

void CCellObj::_BeginValue(bool valid)
{
    // A repaint is due when validity flips or the cell was empty; a mere change of value is for
    // the caller to detect.
    if (valid != m_valid || m_empty) {
        m_redraw = true;
        m_valid = valid;
    }
    m_empty = false;
}

void CCellObj::_CopyValue(void* buffer, uint32_t bufferSize, const void* data, uint32_t size)
{
    // Short data is padded with zeros and long data cut: 2 bytes into a buffer of 8 leave six
    // zeros. Null data gives all zeros.
    std::memset(buffer, 0, bufferSize);
    if (data)
        std::memcpy(buffer, data, std::min(bufferSize, size));
}

QRect CCellObj::_PaintRect() const
{
    if (m_summaryMode && !m_summaryFlag)
        return QRect(m_summaryX, m_summaryY, m_width, m_height);
    return QRect(m_x, m_y, m_width, m_height);
}

void CCellObj::_DrawSelf(const QRegion*)
{
    QPainter* dc = _DrawTarget();
    // Returning here leaves m_redraw set, so the repaint is still due once there is a painter.
    if (!dc)
        return;
    const QRect rect = _PaintRect();
    if (!m_redraw && _IsDrawNeeded())
        m_redraw = true;
    // A hidden column keeps its flag as well and is painted when it becomes visible.
    if (m_redraw && m_columnVisible) {
        m_redraw = false;
        m_drawnBackground = m_background;
        dc->fillRect(rect, ColorFromRef(m_background));
        if (_DrawsText()) {
            QRect inner = _TextRect(rect);
            _PaintText(*dc, inner);
        }
    }
    // The painters serve one draw only and are dropped even when nothing was painted.
    m_pBitmapDC = nullptr;
    m_pUnfixedDC = nullptr;
}

void CCellObj::_PrintSelf()
{
    QPainter* dc = GetDrawDC();
    if (!dc || m_empty || m_summaryFlag)
        return;
    // Printing fills no background and keeps one pixel free on each side: a cell of 100 by 20
    // leaves 98 by 18 for the text.
    QRect inner = _PaintRect().adjusted(1, 1, -1, -1);
    _PaintText(*dc, inner);
}
