/*
 * Shows records as a grid of rows with optional header, footer and side cells, painted through a
 * grid bitmap and, when columns scroll, a second bitmap for the scrolled part. Setters supply
 * geometry, looks and components first; Open derives from them the column sums, scroll limits and
 * line positions that later calls rely on. A refresh cycle fetches the current page into the rows,
 * gathers the regions to repaint and, if there is something to draw, leaves the grid lock held
 * until Draw has run. Paging, scrolling and selection work under that same lock and leave flags
 * for the next cycle. Printing bypasses the bitmaps and draws page by page straight to the
 * painter.
 */
#include "vistel/grids/DataGridObj.h"

#include "kernit/resources/AbstractNumProp.h"
#include "platform/DebugLog.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/grids/CellObj.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/texts/TextDirectElem.h"

#include <QPainter>

#include <algorithm>
#include <functional>

namespace {

// The grey under the scrolled columns once the last of them is in view, so
// that the part right of the last column shows no stale cells.
constexpr QRgb kPastLastColumn = 0xFF505050;

// The outline of the border polygon as the panel draws a rectangle: its right
// and bottom lines lie inside, on the last column and row of pixels.
QRect OutlineRect(const QPolygon& border)
{
    // A QRect built from two points includes both of them, so it is one pixel wider than the grid.
    // With x = 10 and a width of 100 the points are 10 and 110, the box is 101 wide, and the
    // result is 99 wide: a one-pixel pen then puts the right line on pixel 109, the last one of
    // the grid.
    const QRect box(border.point(0), border.point(2));
    return QRect(box.x(), box.y(), box.width() - 2, box.height() - 2);
}

}  // namespace

CDataGridObj::CDataGridObj(QPainter* drawDC, uint32_t depth, bool multiSelect, bool, uint16_t columnCount,
                           uint16_t rowCount)
    : CGraphic(drawDC, depth)
{
    Init();
    m_multiSelect = multiSelect;
    m_columnCount = columnCount;
    m_rowCount = rowCount;
    // Makes DrawOnce copy the finished bitmap as it is, instead of leaving out the pixels in the
    // key colour.
    m_useHeaderBackground = true;
}

CDataGridObj::CDataGridObj(QPainter* drawDC) : CGraphic(drawDC, 0) { Init(); }

// The qualified name fixes the call to this class's Close; parts of a derived class are already
// gone when this body runs.
CDataGridObj::~CDataGridObj() { CDataGridObj::Close(); }

// Starts with everything due: the state counts as changed, so the first cycle with a provider
// fetches, and both bitmaps are marked for a rebuild. kAllFixed in the two column marks means that
// no column scrolls until SetUnfixedColBegin names the first one that does.
void CDataGridObj::Init()
{
    m_stateChanged = true;
    m_rebuildGrid = true;
    m_rebuildUnfixed = true;
    m_firstUnfixedColumn = kAllFixed;
    m_lastStartColumn = kAllFixed;
    m_bitmapRegion = QRegion();
    m_unfixedRegion = QRegion();
}

// ---------------------------------------------------------------- setters

void CDataGridObj::SetGrid(std::vector<uint16_t> rowHeights, std::vector<uint16_t> columnWidths, int x, int y,
                           uint16_t width, uint16_t height)
{
    m_rowHeights = std::move(rowHeights);
    m_columnWidths = std::move(columnWidths);
    // The base position is kept beside the current one because UpdateOffset adds its shift to the
    // base. From a base of 100, shifts of 5 and then 8 end at 108, not 113.
    m_gridBaseX = m_gridX = x;
    m_gridBaseY = m_gridY = y;
    m_gridWidth = width;
    m_gridHeight = height;
    SetOffset(x, y);
    m_width = width;
    m_height = height;
    // Left edges as running sums: widths 30, 50 and 20 give 0, 30 and 80. A list that is already
    // filled, by an earlier SetGrid or by SetColsWidthInSummMode, is left as it is.
    if (m_summaryOffsets.empty()) {
        int sum = 0;
        for (uint16_t w : m_columnWidths) {
            m_summaryOffsets.push_back(sum);
            sum += w;
        }
    }
}

// The first call wins and later ones return at once. It replaces the offsets that SetGrid derived,
// and a non-empty list set here before SetGrid survives that call too, as SetGrid fills only an
// empty one.
void CDataGridObj::SetColsWidthInSummMode(const std::vector<uint16_t>& widths)
{
    if (m_summaryKept)
        return;
    m_summaryKept = true;
    m_summaryOffsets.assign(widths.begin(), widths.end());
}

// The leftmost scrolled column on view starts out as the first one that can scroll. Call this
// before Open, which derives the fixed width, the scrolled width and the last start column from
// these two values.
void CDataGridObj::SetUnfixedColBegin(uint32_t column)
{
    m_firstUnfixedColumn = column;
    m_startColumn = column;
}

// Keeps a base and a current position, as SetGrid does, so shifts do not add up. The background
// goes into the look, where SetLook leaves it alone; area and font can therefore be set in either
// order.
void CDataGridObj::SetArea(AreaIndex index, int x, int y, uint16_t width, uint16_t height, COLORREF background)
{
    Area& area = m_areas[index];
    area.baseX = area.x = x;
    area.baseY = area.y = y;
    area.width = width;
    area.height = height;
    m_looks[index].background = background;
}

void CDataGridObj::SetHeaderArea(int x, int y, uint16_t w, uint16_t h, COLORREF bg) { SetArea(kHeader, x, y, w, h, bg); }
void CDataGridObj::SetDataArea(int x, int y, uint16_t w, uint16_t h, COLORREF bg) { SetArea(kData, x, y, w, h, bg); }
void CDataGridObj::SetFooterArea(int x, int y, uint16_t w, uint16_t h, COLORREF bg) { SetArea(kFooter, x, y, w, h, bg); }
void CDataGridObj::SetLeftArea(int x, int y, uint16_t w, uint16_t h, COLORREF bg) { SetArea(kLeftArea, x, y, w, h, bg); }
void CDataGridObj::SetRightArea(int x, int y, uint16_t w, uint16_t h, COLORREF bg) { SetArea(kRightArea, x, y, w, h, bg); }

// Without hasFont the drawing code does not ask the font manager, and the painter keeps the font
// it has.
void CDataGridObj::SetLook(AreaIndex index, const LOGFONTW& font, COLORREF text)
{
    m_looks[index].font = font;
    m_looks[index].text = text;
    m_looks[index].hasFont = true;
}

void CDataGridObj::SetHeaderLogFont(const LOGFONTW& font, COLORREF text) { SetLook(kHeader, font, text); }
void CDataGridObj::SetDataAreaLogFont(const LOGFONTW& font, COLORREF text) { SetLook(kData, font, text); }
void CDataGridObj::SetFooterLogFont(const LOGFONTW& font, COLORREF text) { SetLook(kFooter, font, text); }
void CDataGridObj::SetLeftLogFont(const LOGFONTW& font, COLORREF text) { SetLook(kLeftArea, font, text); }
void CDataGridObj::SetRightLogFont(const LOGFONTW& font, COLORREF text) { SetLook(kRightArea, font, text); }

// Once a frame is set it, and not the grid, is the outer rectangle: it gives the bitmap its size
// and origin, unless a plate takes precedence, and it is the area reported when the grid appears
// or vanishes.
void CDataGridObj::SetFrameArea(int x, int y, uint16_t width, uint16_t height, const QBrush& brush)
{
    m_frame.baseX = m_frame.x = x;
    m_frame.baseY = m_frame.y = y;
    m_frame.width = width;
    m_frame.height = height;
    m_frameBrush = brush;
    m_frameSet = true;
}

// A line kind of 0 suppresses the lines on the screen even if a pen is set. Print looks at the pen
// alone.
void CDataGridObj::SetBorderPen(const QPen& pen, uint8_t lineKind)
{
    m_innerPen = pen;
    m_lineKind = lineKind;
}

void CDataGridObj::SetOuterBorderPen(const QPen& pen) { m_outerPen = pen; }

// With no image object to hand the plate to, it is deleted here, so the caller must give up the
// pointer in either case.
void CDataGridObj::SetWMFPlate(CWMFPlate* plate)
{
    if (CDrawObjImage* image = GetDrawObjImage())
        image->SetWMFPlate(plate);
    else
        delete plate;
}

void CDataGridObj::SetSelectedCompClr(COLORREF background, COLORREF text)
{
    m_selectedBackground = background;
    m_selectedText = text;
}

// Records the group and flags a real change; the source is not switched here. Open and
// UpdateOffset pass the group on to the provider, and for them group 0 means that its source is
// left as it is.
void CDataGridObj::SetDataGroup(uint32_t group)
{
    if (group == m_dataGroup)
        return;
    m_dataGroup = group;
    m_dataGroupChanged = true;
}

// The grid owns the provider, and a previous one is deleted by the reset. The lock keeps a fetch
// from running while it is exchanged. The new provider is not opened here; Open and UpdateOffset
// do that.
void CDataGridObj::SetDataProvider(CDataProvider* provider)
{
    std::lock_guard lock(m_gridLock);
    m_pProvider.reset(provider);
}

// The count, not the length of m_rows, sets the size of the page window. A null row gets no place
// in the list but is still counted, so the window may span more records than there are rows.
void CDataGridObj::AddComponent(CGridComponent* row)
{
    if (row)
        m_rows.push_back(row);
    ++m_componentCount;
}

// The grid takes over the list and its entries, and Close deletes both. Keys are not checked for
// duplicates.
void CDataGridObj::SetColumnConstraints(uint32_t key, std::vector<CAbstractCase*>* cases)
{
    if (cases)
        m_constraints.emplace_back(key, cases);
}

// ---------------------------------------------------------------- queries

CGridComponent* CDataGridObj::GetCompAt(int index) const
{
    // An index of -1, or one equal to the number of rows, gives null.
    return index >= 0 && size_t(index) < m_rows.size() ? m_rows[size_t(index)] : nullptr;
}

// Reading clears the flag, so a second call right after the first returns false; the caller that
// gets true has to act on it.
bool CDataGridObj::IsDataGroupChanged()
{
    const bool changed = m_dataGroupChanged;
    m_dataGroupChanged = false;
    return changed;
}

// Consumed by reading, like the group flag. Within a refresh cycle this is what turns a page move
// into exactly one fetch.
bool CDataGridObj::IsGridStateChanged()
{
    const bool changed = m_stateChanged;
    m_stateChanged = false;
    return changed;
}

// For a key added twice the list added first is returned. It stays the property of the grid and is
// valid until Close.
std::vector<CAbstractCase*>* CDataGridObj::GetColumnConstraints(uint32_t key)
{
    for (auto& [listKey, cases] : m_constraints) {
        if (listKey == key)
            return cases;
    }
    return nullptr;
}

// Formatters are cached under the full 64-bit key, though only its low 32 bits shape them: one
// byte each for the type, two parameters and a flag. Key 0x00010203 has type byte 3, which selects
// format 6 and type 2; the parameters are 2 and 1 and the flag is false. The grid keeps ownership
// until Close.
CAbstractNumProp* CDataGridObj::GetNumericProperty(uint64_t key)
{
    if (auto found = m_numberFormats.find(key); found != m_numberFormats.end())
        return found->second;
    const uint8_t b = uint8_t(key);
    uint8_t format = 0;
    uint8_t type = b;
    // The low four bits choose the format; the values 0, 3 and 5 also rewrite the type. For b =
    // 0x25 the mask leaves 0x20, so the type becomes 0x22 with format 4. Values above 5 keep
    // format 0 and the type as given.
    switch (b & 0x0F) {
    case 0: format = 2; type = b | 0x12; break;
    case 1: format = 1; break;
    case 2: format = 2; break;
    case 3: format = 6; type = (b & 0xF2) | 2; break;
    case 4: format = 7; break;
    case 5: format = 4; type = (b & 0xF2) | 2; break;
    default: break;
    }
    CAbstractNumProp* formatter = nullptr;
    // A failure is cached as null too, so the same key is not tried again and callers must be
    // ready for null.
    if (!CAbstractNumProp::CreateNumericProp(type, format, uint8_t(key >> 8), uint8_t(key >> 16),
                                             uint8_t(key >> 24) != 0, &formatter))
        formatter = nullptr;
    m_numberFormats[key] = formatter;
    return formatter;
}

// A column without a listed width counts as 0, so sums that run up to m_columnCount stay inside a
// shorter list.
uint32_t CDataGridObj::_ColumnWidth(uint32_t column) const
{
    return column < m_columnWidths.size() ? m_columnWidths[column] : 0;
}

// ---------------------------------------------------------------- layout

void CDataGridObj::Open()
{
    // The components get the addresses of the two region members. The regions are assigned anew in
    // every visible cycle without a rebuild, but their addresses stay the same for the life of the
    // grid.
    for (auto* list : {&m_header, &m_rows, &m_footer, &m_left, &m_right}) {
        for (CGridComponent* component : *list) {
            if (component)
                component->SetRegions(&m_bitmapRegion, &m_unfixedRegion);
        }
    }
    {
        std::lock_guard lock(m_gridLock);
        // Both ends of the window are inclusive: five components show records 0 to 4.
        m_pageFirst = 0;
        m_pageLast = uint32_t(m_componentCount) - 1;
        if (m_pProvider) {
            // The source is chosen before the provider opens. The flag that comes back decides
            // later whether a cycle of a variant with onlyWithSource touches the provider at all.
            if (m_dataGroup != 0)
                m_sourceFlag = m_pProvider->SetSource(uint8_t(m_dataGroup), CDataProvider::kSizeFromSource);
            m_pProvider->Open();
        }
    }
    // Header and footer count as one line each, whatever the number of their cells. The line
    // builders then place one separator fewer than there are lines.
    m_lineCount = m_rowCount + (m_header.empty() ? 0 : 1) + (m_footer.empty() ? 0 : 1);
    m_fixedColumnCount = m_firstUnfixedColumn == kAllFixed ? m_columnCount
                                                           : std::min<uint32_t>(m_firstUnfixedColumn, m_columnCount);
    // Includes the columns beyond the visible edge, since the data background of the scrolled part
    // is filled to this width.
    m_unfixedColumnsWidth = 0;
    for (uint32_t c = m_startColumn; c < m_columnCount; ++c)
        m_unfixedColumnsWidth += _ColumnWidth(c);
    m_fixedWidth = 0;
    for (uint32_t c = 0; c < m_fixedColumnCount; ++c)
        m_fixedWidth += _ColumnWidth(c);
    // Both widths are unsigned, so fixed columns wider than the grid must give 0 here and not wrap
    // round. 0 means there is no room for a scrolled part.
    m_unfixedAreaWidth = m_gridWidth > m_fixedWidth ? m_gridWidth - m_fixedWidth : 0;
    if (m_unfixedAreaWidth != 0) {
        // The column that reaches the edge still counts as visible, even if it is cut. In an area
        // of 100 with columns of 40 the sums are 40, 80 and 120, so the third is the last visible
        // one.
        uint32_t sum = 0;
        for (uint32_t c = m_startColumn; c < m_columnCount; ++c) {
            sum += _ColumnWidth(c);
            m_lastVisibleColumn = c;
            if (sum >= m_unfixedAreaWidth)
                break;
        }
    }
    // Walks in from the right to find the start from which the remaining columns just fit. With
    // six columns of 40 and an area of 100, columns 5 and 4 make 80 and column 3 would make 120,
    // so scrolling ends at start column 4. The last column is preset, so one wider than the area
    // can still be reached.
    if (HasUnfixedColumns() && m_columnCount > 1) {
        uint32_t sum = 0;
        m_lastStartColumn = m_columnCount - 1;
        for (uint32_t c = m_columnCount - 1; c >= 1; --c) {
            sum += _ColumnWidth(c);
            if (sum > m_unfixedAreaWidth)
                break;
            m_lastStartColumn = c;
        }
    }
    // The order matters: _ResetFocus needs the last visible column found above, and RebuildLines
    // places the scrolled lines at the origin that _ResetMemDCOffset sets.
    _ResetFocus();
    _ResetMemDCOffset();
    RebuildLines();
}

// Derives the separators in screen coordinates from the current position, so it has to run again
// after each move. Only the start points are stored; DrawLines adds the length. The polygon is
// closed, and OutlineRect reads its points 0 and 2.
void CDataGridObj::RebuildLines()
{
    const int x = m_gridX, y = m_gridY, w = m_gridWidth, h = m_gridHeight;
    m_outerBorder = QPolygon({QPoint(x, y), QPoint(x + w, y), QPoint(x + w, y + h), QPoint(x, y + h), QPoint(x, y)});
    m_fixedHorizontalStarts.clear();
    m_fixedVerticalTops.clear();
    if (m_fixedWidth != 0) {
        int sum = 0;
        // Lines stand between neighbours, as the outline covers the outer edges. Heights of 20, 30
        // and 30 in three lines give separators at y + 20 and y + 50.
        for (uint32_t j = 1; j < m_lineCount; ++j) {
            sum += j - 1 < m_rowHeights.size() ? m_rowHeights[j - 1] : 0;
            m_fixedHorizontalStarts.emplace_back(x, y + sum);
        }
        sum = 0;
        for (uint32_t j = 1; j < m_fixedColumnCount; ++j) {
            sum += int(_ColumnWidth(j - 1));
            m_fixedVerticalTops.emplace_back(x + sum, y);
        }
    }
    if (m_unfixedAreaWidth != 0)
        _ResetUnfixedAreaLines();
}

// Sets the screen position of the top left pixel of the grid bitmap. Plate, frame and grid are
// tried in the same order as in _OuterRect, which gives the bitmap its size; if the two disagreed,
// the contents would land shifted. The scrolled part begins where the fixed columns end.
void CDataGridObj::_ResetMemDCOffset()
{
    CWMFPlate* plate = GetDrawObjImage() ? GetDrawObjImage()->GetWMFPlate() : nullptr;
    if (plate) {
        m_bitmapOriginX = plate->GetX();
        m_bitmapOriginY = plate->GetY();
    } else if (m_frameSet) {
        m_bitmapOriginX = m_frame.x;
        m_bitmapOriginY = m_frame.y;
    } else {
        m_bitmapOriginX = m_gridX;
        m_bitmapOriginY = m_gridY;
    }
    m_unfixedOriginX = m_gridX + int(m_fixedWidth);
    m_unfixedOriginY = m_gridY;
}

// Tells the components which columns are on view. m_scrollX is the width of the scrolled columns
// hidden on the left: with column 2 as the first scrolled one and 4 as the start, widths of 50 and
// 60 give 110.
void CDataGridObj::_ResetFocus()
{
    m_scrollX = 0;
    if (HasUnfixedColumns()) {
        for (uint32_t c = m_firstUnfixedColumn; c < m_startColumn && c < m_columnCount; ++c)
            m_scrollX += int(_ColumnWidth(c));
    }
    for (CGridComponent* row : m_rows)
        row->SetVisibleColumns(uint16_t(m_startColumn), uint16_t(m_lastVisibleColumn), uint16_t(m_scrollX), 0);
    // A header or footer cell stands for the single column of its index, so it is told shown or
    // hidden instead of a range. Null entries are skipped but still use up an index, which keeps
    // cells and columns in step.
    for (auto* cells : {&m_header, &m_footer}) {
        for (size_t j = 0; j < cells->size(); ++j) {
            CGridComponent* cell = (*cells)[j];
            if (!cell)
                continue;
            const bool shown = m_startColumn <= j && j <= m_lastVisibleColumn;
            cell->SetVisibleColumns(shown ? 0 : CGridComponent::kHiddenColumns, CGridComponent::kHiddenColumns,
                                    uint16_t(m_scrollX), 0);
        }
    }
}

// The scrolled columns need their own points, since these change with each horizontal move while
// the fixed ones stay. Each shown column gets a line at its left edge.
void CDataGridObj::_ResetUnfixedAreaLines()
{
    m_unfixedHorizontalStarts.clear();
    m_unfixedVerticalTops.clear();
    int sum = 0;
    for (uint32_t j = 1; j < m_lineCount; ++j) {
        sum += j - 1 < m_rowHeights.size() ? m_rowHeights[j - 1] : 0;
        m_unfixedHorizontalStarts.emplace_back(m_unfixedOriginX, m_gridY + sum);
    }
    sum = 0;
    for (uint32_t c = m_startColumn; c <= m_lastVisibleColumn && c < m_columnCount; ++c) {
        m_unfixedVerticalTops.emplace_back(m_unfixedOriginX + sum, m_gridY);
        sum += int(_ColumnWidth(c));
    }
    // The right edge of the last column, unless it is cut off by the grid's
    // edge and the line would stand outside the grid.
    if (m_columnCount != 0 && m_lastVisibleColumn == uint32_t(m_columnCount) - 1 &&
        uint32_t(sum) <= m_unfixedAreaWidth)
        m_unfixedVerticalTops.emplace_back(m_unfixedOriginX + sum, m_gridY);
    // At the last start position the columns may end before the area does: two columns of 40 in an
    // area of 100 show 80. DrawOnce copies just this width, and the horizontal lines stop there
    // too.
    if (m_startColumn == m_lastStartColumn) {
        m_shownUnfixedWidth = 0;
        for (uint32_t c = m_startColumn; c < m_columnCount; ++c)
            m_shownUnfixedWidth += _ColumnWidth(c);
    } else {
        m_shownUnfixedWidth = m_unfixedAreaWidth;
    }
}

// The shift is applied to the base positions and so replaces an earlier one. The bitmap origins
// must be renewed before RebuildLines, which reads them for the scrolled part.
void CDataGridObj::UpdateOffset(int dx, int dy)
{
    CGraphic::UpdateOffset(dx, dy);
    m_gridX = m_gridBaseX + dx;
    m_gridY = m_gridBaseY + dy;
    m_frame.x = m_frame.baseX + dx;
    m_frame.y = m_frame.baseY + dy;
    for (Area& area : m_areas) {
        area.x = area.baseX + dx;
        area.y = area.baseY + dy;
    }
    _ResetMemDCOffset();
    for (auto* list : {&m_header, &m_footer, &m_rows, &m_left, &m_right}) {
        for (CGridComponent* component : *list) {
            if (component)
                component->UpdateOffset(dx, dy);
        }
    }
    RebuildLines();
    std::lock_guard lock(m_gridLock);
    // A move does not keep the vertical position: the window returns to record 0 and the provider
    // is opened again.
    FirstPage();
    if (m_pProvider) {
        if (m_dataGroup != 0)
            m_sourceFlag = m_pProvider->SetSource(uint8_t(m_dataGroup), 1);
        m_pProvider->Open();
    }
}

// ---------------------------------------------------------------- scrolling

void CDataGridObj::MoveHorizontally(uint8_t mode, int count)
{
    // Computes the wanted start column first and applies it at the end only if it differs, so a
    // step against either limit costs no redraw.
    if (m_firstUnfixedColumn == kAllFixed || !HasUnfixedColumns())
        return;
    std::lock_guard lock(m_gridLock);
    const uint32_t first = m_firstUnfixedColumn;
    const uint32_t lastStart = m_lastStartColumn;
    const uint32_t current = m_startColumn;
    const uint32_t width = m_unfixedAreaWidth;
    uint32_t next = current;
    switch (mode) {
    case kFirstScrolledColumn: next = first; break;
    case kLastStartColumn: next = lastStart; break;
    case kPageRight: {
        // The column cut by the right edge becomes the new leftmost one. With columns of 40, an
        // area of 100 and start 2, the sum passes 100 at column 4, so 4 is next. If the rest fits,
        // the preset last start column stands.
        next = lastStart;
        uint32_t sum = 0;
        for (uint32_t c = current; c < m_columnCount; ++c) {
            sum += _ColumnWidth(c);
            if (sum > width) {
                next = c > lastStart ? lastStart : c;
                break;
            }
        }
        break;
    }
    case kPageLeft: {
        // Looks for a start that brings the columns just left of the current one fully into view.
        // With columns of 40, an area of 100 and start 6, the sum with column 6 included passes
        // 100 at column 4; without column 6 it is 80, so 4 is next. If it were still too wide, c +
        // 1 would be taken.
        next = first;
        uint32_t sum = 0;
        for (uint32_t c = current; c > first; --c) {
            sum += _ColumnWidth(c);
            if (sum > width) {
                next = sum - _ColumnWidth(current) > width ? c + 1 : c;
                break;
            }
        }
        break;
    }
    case kColumnRight:
        if (current < lastStart)
            next = current + 1;
        break;
    case kColumnLeft:
        if (current > first)
            next = current - 1;
        break;
    case kByCount: {
        // The sum is formed in 64 signed bits so that a step to the left cannot wrap: from column
        // 3 a count of -5 gives -2, which is raised to 0 and then to the first scrolled column.
        const int64_t moved = int64_t(current) + count;
        next = uint32_t(std::clamp<int64_t>(std::max<int64_t>(moved, 0), first, std::max(first, lastStart)));
        break;
    }
    default: return;
    }
    // The last start column may lie below the first scrolled one when every
    // scrolled column fits; the fixed columns never scroll.
    next = std::clamp(next, first, std::max(first, lastStart));
    if (next == current)
        return;
    // The flag makes the next cycle with scrolled regions mark the whole scrolled strip for
    // repainting.
    m_startColumn = next;
    m_scrollChanged = true;
    // The last visible column depends on the new start and has to be found before _ResetFocus
    // passes both on.
    uint32_t sum = 0;
    for (uint32_t c = next; c < m_columnCount; ++c) {
        sum += _ColumnWidth(c);
        m_lastVisibleColumn = c;
        if (sum >= width)
            break;
    }
    _ResetFocus();
    _ResetUnfixedAreaLines();
}

// ---------------------------------------------------------------- paging

void CDataGridObj::FirstPage()
{
    // Callers hold the grid lock, since both ends of the window must change together.
    m_pageFirst = 0;
    m_pageLast = uint32_t(m_componentCount) - 1;
}

// At record 0 a line step has nothing to do, while a page step with atTopToo still clears the row
// selection and asks for a new fetch. The inner call locks again, so the grid lock must be
// re-entrant.
void CDataGridObj::MoveWindowUp(uint32_t count, bool atTopToo)
{
    std::lock_guard lock(m_gridLock);
    if (m_pageFirst == 0 && !atTopToo)
        return;
    // Never above record 0: a short step up lands on the first page.
    if (m_pageFirst < count) {
        FirstPage();
    } else {
        m_pageFirst -= count;
        m_pageLast -= count;
    }
    // The selection names rows, not records, and the rows are about to show other records. The
    // provider is not told, so its own selection outlasts the page change.
    ClearViewerSelectedList();
    m_stateChanged = true;
}

void CDataGridObj::MoveWindowDown(uint32_t count)
{
    std::lock_guard lock(m_gridLock);
    // An empty last row means the records end on this page.
    if (m_rows.empty() || m_rows.back()->IsEmptyComponent())
        return;
    // There is no upper limit here. A step past the last record is taken back by cycles whose
    // variant has pullUp.
    m_pageFirst += count;
    m_pageLast += count;
    ClearViewerSelectedList();
    m_stateChanged = true;
}

void CDataGridObj::LineUp(unsigned count) { MoveWindowUp(count, false); }
void CDataGridObj::LineDown(unsigned count) { MoveWindowDown(count); }
void CDataGridObj::PageUp() { MoveWindowUp(m_componentCount, true); }
void CDataGridObj::PageDown() { MoveWindowDown(m_componentCount); }

// Filtering and sorting change which record has which number, so the window returns to the top and
// the selection is dropped in the provider as well. No state flag is set here: the new page is
// fetched once the provider reports changed data or something else changes the state.
void CDataGridObj::RestartWith(const std::function<void(CDataProvider&)>& command)
{
    std::lock_guard lock(m_gridLock);
    FirstPage();
    if (m_pProvider)
        command(*m_pProvider);
    ClearSelectedList();
}

void CDataGridObj::RequestFiltering(uint16_t kind, uint8_t value)
{
    RestartWith([&](CDataProvider& provider) { provider.SetFilter(kind, value); });
}

void CDataGridObj::FilterOnInitialMode()
{
    RestartWith([](CDataProvider& provider) { provider.ResetFilter(); });
}

void CDataGridObj::RequestSorting(uint32_t key, uint8_t descending)
{
    // Only the low 16 bits of the key reach the provider.
    RestartWith([&](CDataProvider& provider) { provider.SetSortOrder(uint16_t(key), descending); });
}

void CDataGridObj::SortOnInitialMode()
{
    RestartWith([](CDataProvider& provider) { provider.ResetSortOrder(); });
}

// ---------------------------------------------------------------- selection

bool CDataGridObj::IsOwnComponent(const CGridComponent* component) const
{
    // The cells of the rows know their grid; the rows and side cells are
    // found in the lists.
    if (component->GetOwnerGrid() == this)
        return true;
    for (const auto* list : {&m_rows, &m_header, &m_footer, &m_left, &m_right}) {
        if (std::find(list->begin(), list->end(), component) != list->end())
            return true;
    }
    return false;
}

void CDataGridObj::AddSelectedComp(CGraphic* object)
{
    // Objects that are no grid components, and those of another grid, are ignored without a
    // message.
    auto* component = dynamic_cast<CGridComponent*>(object);
    if (!component || !IsOwnComponent(component))
        return;
    // Whether the row shows a record is the refresh cycle's to change, under
    // this lock: an empty row is not selected.
    std::lock_guard lock(m_gridLock);
    if (component->IsEmptyComponent())
        return;
    AddSelectedLocked(component);
}

// The caller holds the lock and has ruled out empty rows. With multiple selection a touch toggles
// the row and leaves the others alone. Without it, everything is deselected first and the row is
// then selected unless it was the selected one. The provider is told by record tag, which stays
// meaningful when the rows change their records.
void CDataGridObj::AddSelectedLocked(CGridComponent* component)
{
    const auto found = std::find(m_selection.begin(), m_selection.end(), component);
    const bool wasSelected = found != m_selection.end();
    CRecordObj* record = nullptr;
    component->GetRecord(&record);
    if (m_multiSelect) {
        if (wasSelected) {
            component->Deselected();
            component->Invalidate();
            m_selection.erase(found);
            if (record && m_pProvider)
                m_pProvider->SelectRecord(false, record->GetTag());
            return;
        }
    } else {
        // This empties m_selection, so the iterator found above is no longer valid; that is why
        // wasSelected was taken beforehand. The provider is cleared too, as the record selected so
        // far may lie on another page.
        ClearSelectedList();
        // A second touch of the selected row deselects it.
        if (wasSelected)
            return;
    }
    m_selection.push_back(component);
    component->Selected(m_selectedBackground, m_selectedText);
    component->Invalidate();
    if (record && m_pProvider)
        m_pProvider->SelectRecord(true, record->GetTag());
}

void CDataGridObj::ClearSelectedList()
{
    std::lock_guard lock(m_gridLock);
    ClearViewerSelectedList();
    if (m_pProvider)
        m_pProvider->ClearSelection();
}

// Undoes the selection of the rows alone and leaves the provider's in place. Paging and refreshing
// use this one; ClearSelectedList is for dropping the choice itself.
void CDataGridObj::ClearViewerSelectedList()
{
    std::lock_guard lock(m_gridLock);
    for (CGridComponent* component : m_selection) {
        component->Deselected();
        component->Invalidate();
    }
    m_selection.clear();
}

// Works from a single selected row and does nothing with none or several. Inside the page the
// neighbour is selected directly; at the top row the page has to scroll first, and the reselect
// flags carry the request on.
void CDataGridObj::SelectFrontComp(bool scroll)
{
    std::lock_guard lock(m_gridLock);
    if (m_selection.size() != 1)
        return;
    const auto row = std::find(m_rows.begin(), m_rows.end(), m_selection.front());
    if (row == m_rows.end())
        return;
    if (row == m_rows.begin()) {
        if (!scroll)
            return;
        LineUp(1);
        m_reselectAny = true;
        m_reselectFront = true;
        // Needed besides LineUp, which returns without setting it when the page already starts at
        // record 0.
        m_stateChanged = true;
        return;
    }
    CGridComponent* front = *(row - 1);
    // With single selection this moves the selection up. With multiple selection the old row stays
    // selected beside the new one.
    if (!front->IsEmptyComponent())
        AddSelectedLocked(front);
}

void CDataGridObj::SelectNextComp(bool scroll)
{
    std::lock_guard lock(m_gridLock);
    if (m_selection.size() != 1)
        return;
    const auto row = std::find(m_rows.begin(), m_rows.end(), m_selection.front());
    if (row == m_rows.end())
        return;
    // The mirror image of SelectFrontComp: at the bottom row the page moves down one record.
    // LineDown sets no state flag when the last row is empty, so it is set here as well.
    if (row + 1 == m_rows.end()) {
        if (!scroll)
            return;
        LineDown(1);
        m_reselectAny = true;
        m_reselectNext = true;
        m_stateChanged = true;
        return;
    }
    CGridComponent* next = *(row + 1);
    if (!next->IsEmptyComponent())
        AddSelectedLocked(next);
}

// Brings the row selection back after a fetch, going by the mark in the records. The provider is
// not called, since the mark is already there.
void CDataGridObj::_RestoreSelection()
{
    std::lock_guard lock(m_gridLock);
    for (CGridComponent* row : m_rows) {
        CRecordObj* record = nullptr;
        row->GetRecord(&record);
        if (!record || !record->IsFilled() || !record->IsSelectedMark())
            continue;
        // A second entry for the same row would survive a later deselection, which erases just
        // one.
        if (std::find(m_selection.begin(), m_selection.end(), row) != m_selection.end())
            continue;
        row->Selected(m_selectedBackground, m_selectedText);
        row->Invalidate();
        m_selection.push_back(row);
    }
}

// Asks for a new fetch even if the provider reports no change.
void CDataGridObj::ChangeGridState()
{
    std::lock_guard lock(m_gridLock);
    m_stateChanged = true;
    for (CGridComponent* row : m_rows)
        row->Invalidate();
}

void CDataGridObj::SwitchSummaryMode()
{
    std::lock_guard lock(m_gridLock);
    for (CGridComponent* row : m_rows)
        row->ToggleSummaryMode();
}

void CDataGridObj::PopBackComponent()
{
    std::lock_guard lock(m_gridLock);
    if (m_rows.empty())
        return;
    CGridComponent* row = m_rows.back();
    m_rows.pop_back();
    // The row must leave the selection before it is deleted, or a later clear would call into
    // freed memory. Erasing a row that is not selected does nothing.
    m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), row), m_selection.end());
    row->Close();
    delete row;
    if (m_componentCount)
        --m_componentCount;
}

// ---------------------------------------------------------------- lock

void CDataGridObj::_ReleaseLeftoverHold() { m_gridLock.EndHold(); }

// Unlike the lock guards elsewhere, a hold outlives the function that takes it. It begins in
// _RefreshCycle and ends there if nothing is to be drawn, otherwise in Draw; the start of the next
// cycle and Close end one that was left over. EndHold is therefore also called with no hold
// outstanding.
void CDataGridObj::_HoldGridLock() { m_gridLock.Hold(); }

void CDataGridObj::_ReleaseGridLock() { _ReleaseLeftoverHold(); }

// True guarantees a list that is not null. The list may be shorter than the page, so callers check
// its size; they read it under the lock and do not delete it.
bool CDataGridObj::_FetchPage(std::vector<CRecordObj*>** records)
{
    std::lock_guard lock(m_gridLock);
    if (!m_pProvider || !records)
        return false;
    *records = nullptr;
    return m_pProvider->Fetch(m_pageFirst, m_pageLast, records) && *records;
}

// ---------------------------------------------------------------- refresh cycle

QRect CDataGridObj::_VisibilityRect() const
{
    // Without a frame the header is joined to the data area below it: a header 20 high at y = 30
    // and data 80 high give a rectangle 100 high from y = 30.
    if (m_frameSet)
        return m_frame.Rect();
    const Area& data = m_areas[kData];
    if (!m_header.empty()) {
        const Area& header = m_areas[kHeader];
        return QRect(header.x, header.y, data.width, data.height + header.height);
    }
    return data.Rect();
}

// Returns whether a Draw is needed, and in a visible grid true means that the lock stays held for
// it. The steps build on each other: visibility first, then new records for the rows, then the
// regions, which depend on what the rows now show.
bool CDataGridObj::_RefreshCycle(QRegion* region, bool addToRegion, const RefreshVariant& variant)
{
    _ReleaseLeftoverHold();
    bool result = false;
    const bool triggered = IsTriggered();
    const bool activeChanged = variant.activeStateToo && IsActiveStateChanged();
    if (triggered != m_visible || activeChanged) {
        result = true;
        m_redrawRequest = true;
        m_visible = triggered;
        if (region)
            *region += _VisibilityRect();
        // Vanishing is itself a change, as the area must be repainted without the grid. No records
        // are fetched and no hold is taken, because Draw skips a hidden grid.
        if (!m_visible)
            return m_changed = true;
        addToRegion = true;
    }
    if (!m_visible)
        return m_changed = false;

    _PrepareRefresh();

    if (m_pProvider && (!variant.onlyWithSource || m_sourceFlag)) {
        std::lock_guard lock(m_gridLock);
        bool refresh;
        if (variant.providerFirst) {
            // Here a data change leaves the state flag unread, so a flag that was set leads to
            // another fetch in the next cycle.
            refresh = m_pProvider->IsDataChanged() || IsGridStateChanged();
        } else {
            // Both are asked, so the fetch below consumes both: a data change
            // left standing would fetch again at the next cycle and deselect
            // the rows, dropping a touch made on the list this cycle shows
            // (rows whose records carry no selected mark are not selected
            // again).
            const bool stateChanged = IsGridStateChanged();
            const bool dataChanged = m_pProvider->IsDataChanged();
            refresh = stateChanged || dataChanged;
        }
        if (refresh) {
            if (!variant.providerFirst && !variant.keepSelection)
                ClearViewerSelectedList();
            std::vector<CRecordObj*>* records = nullptr;
            bool fetched = _FetchPage(&records);
            // Needed when records disappear or a step went too far. With records up to 10 and a
            // window from 12 to 15, this cycle moves it to 11 to 14 and the next one to 10 to 13,
            // where the first row is filled. The state flag is what makes the next cycle fetch
            // again.
            if (fetched && variant.pullUp && m_pageFirst > 0 && !records->empty() && !records->front()->IsFilled()) {
                // One record per cycle, so the page keeps moving up until
                // its first row is filled again.
                --m_pageFirst;
                if (m_pageLast)
                    --m_pageLast;
                m_stateChanged = true;
                fetched = _FetchPage(&records);
            }
            // A failed fetch empties the rows, except in the providerFirst variant, which keeps
            // what they show. Rows beyond the end of the list are emptied as well.
            if (fetched || !variant.providerFirst) {
                for (size_t i = 0; i < m_rows.size(); ++i)
                    m_rows[i]->SetData(fetched && i < records->size() ? (*records)[i] : nullptr);
            }
            if (fetched && !variant.providerFirst)
                _RestoreSelection();
        }
    }

    // Taken before the regions are gathered, so that the rows cannot change between being asked
    // here and being painted in Draw.
    _HoldGridLock();
    // With a rebuild due the components need not be asked for their regions: DrawOnce starts a new
    // bitmap and marks all of it. The flag stands until DrawOnce has done so.
    if (m_rebuildGrid) {
        result = true;
        _AfterRowsAsked();
    } else {
        bool whole = false;
        if (m_redrawRequest) {
            whole = true;
            const QRect area = variant.wholeGrid ? QRect(m_gridX, m_gridY, m_gridWidth, m_gridHeight)
                                                 : m_areas[kData].Rect();
            // The region for the caller is in screen coordinates, the one for painting in those of
            // the grid bitmap. A grid at 100, 50 inside a frame at 90, 40 starts at 10, 10 in the
            // bitmap.
            m_bitmapRegion = QRegion(area.translated(-m_bitmapOriginX, -m_bitmapOriginY));
            if (region)
                *region += area;
            if (variant.scrolledRegions && HasUnfixedColumns())
                m_unfixedRegion = QRegion(0, 0, int(m_unfixedColumnsWidth), m_areas[kData].height);
            m_redrawRequest = false;
        } else {
            m_bitmapRegion = QRegion();
            if (variant.scrolledRegions) {
                m_unfixedRegion = QRegion();
                // The scrolled strip is marked in three coordinate systems: from 0, 0 in its own
                // bitmap, at its place on the screen for the caller, and shifted by the bitmap
                // origin for the grid bitmap.
                if (m_scrollChanged) {
                    m_scrollChanged = false;
                    result = true;
                    const QRect strip(0, 0, int(m_unfixedAreaWidth), m_gridHeight);
                    m_unfixedRegion = QRegion(strip);
                    const QRect placed = strip.translated(m_unfixedOriginX, m_unfixedOriginY);
                    m_bitmapRegion = QRegion(placed.translated(-m_bitmapOriginX, -m_bitmapOriginY));
                    if (region)
                        *region += placed;
                }
            }
        }
        const bool onlyChanged = addToRegion && !whole;
        auto ask = [&](const std::vector<CGridComponent*>& components) {
            // The call stands to the left of the || on purpose: turned round, the first change
            // would cut off the calls for the remaining components and their regions would be
            // missing.
            for (CGridComponent* component : components)
                result = component->MakeDrawRegion(region, onlyChanged) || result;
        };
        if (variant.headerAndFooter || (variant.scrolledRegions && m_headerIndirect))
            ask(m_header);
        ask(m_rows);
        if (variant.headerAndFooter)
            ask(m_footer);
        _AfterRowsAsked();
    }
    // No Draw has to follow a cycle without changes, so the lock is given back here.
    if (!result)
        _ReleaseGridLock();
    _FinishRefresh(result);
    return m_changed = result;
}

// ---------------------------------------------------------------- drawing

QRect CDataGridObj::_OuterRect() const
{
    // The size of the grid bitmap and its place on the screen. The order of the choices must match
    // _ResetMemDCOffset.
    if (CWMFPlate* plate = GetDrawObjImage() ? GetDrawObjImage()->GetWMFPlate() : nullptr)
        return QRect(plate->GetX(), plate->GetY(), plate->GetWidth(), plate->GetHeight());
    if (m_frameSet)
        return m_frame.Rect();
    return QRect(m_gridX, m_gridY, m_gridWidth, m_gridHeight);
}

int CDataGridObj::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    // A cycle that holds the lock for its Draw must get it, or the lock
    // would stay held.
    if (m_gridLock.IsHeld())
        return 1;
    return _CommonRegionTest(region, onlyChanged, testRect, _OuterRect());
}

void CDataGridObj::SetScreenDrawMode(bool direct, int mode)
{
    // The next visible cycle then marks the whole area and not just the changed components.
    if (!direct && mode == 0)
        m_redrawRequest = true;
}

void CDataGridObj::DrawArea(QPainter& grid, QPainter* unfixed, AreaIndex index,
                            const std::vector<CGridComponent*>& cells, const QRect& unfixedStrip,
                            const QRegion* clip)
{
    const Area& area = m_areas[index];
    const AreaLook& look = m_looks[index];
    const QColor background = ColorFromRef(look.background);
    // In header, data and footer the grid bitmap holds just the fixed columns, as the rest is
    // painted into the scrolled bitmap. Side areas do not scroll and use their own width.
    const int width = index == kData || index == kHeader || index == kFooter ? int(m_fixedWidth) : area.width;
    grid.fillRect(QRect(area.x - m_bitmapOriginX, area.y - m_bitmapOriginY, width, area.height), background);
    if (unfixed && !unfixedStrip.isEmpty())
        unfixed->fillRect(unfixedStrip, background);
    CFontBufferManager* fonts = CFontBufferManager::Instance();
    // Without a font for this area the painter goes on with the one set for the area drawn before
    // it.
    const QFont* font = look.hasFont && fonts ? fonts->GetFontHandle(look.font) : nullptr;
    for (QPainter* painter : {&grid, unfixed}) {
        if (!painter)
            continue;
        if (font)
            painter->setFont(*font);
        painter->setPen(ColorFromRef(look.text));
    }
    for (CGridComponent* cell : cells) {
        if (!cell)
            continue;
        // Both painters and both origins are handed over before each Draw. The origins travel as
        // 16-bit values, so they are expected to be non-negative and below 65536.
        cell->SetDrawDCs(&grid, unfixed, uint16_t(m_bitmapOriginX), uint16_t(m_bitmapOriginY),
                         uint16_t(m_unfixedOriginX), uint16_t(m_unfixedOriginY));
        cell->Draw(clip);
    }
}

void CDataGridObj::Draw(const QRegion* clip)
{
    if (m_visible)
        DrawOnce(clip);
    // The hold of the cycle ends with its Draw, drawn or not.
    _ReleaseLeftoverHold();
}

bool CDataGridObj::LargerThanTheScreen(QSize size)
{
    // A grid's bitmaps hold the whole grid; a grid larger than the picture
    // it is drawn on comes only from a damaged record, and drawing it would
    // ask for more memory than the screen's own picture.
    const QPainter* dc = GetDrawDC();
    const QPaintDevice* screen = dc ? dc->device() : nullptr;
    // Compares pixel counts, not sides, in 64 bits so that the products cannot overflow. On a
    // picture of 800 x 480, which is 384000 pixels, a grid of 1000 x 300 still passes. Without a
    // paint device there is nothing to compare with and the size is accepted.
    if (!screen || int64_t(size.width()) * size.height() <= int64_t(screen->width()) * screen->height())
        return false;
    // Logged once per grid, as this is reached again with each Draw.
    if (!m_sizeRefused) {
        m_sizeRefused = true;
        platform::DebugLog(QStringLiteral("Data grid %1: a bitmap of %2 x %3 is larger than the screen (%4 x %5); "
                                          "the grid is not drawn")
                               .arg(GetObjectID())
                               .arg(size.width())
                               .arg(size.height())
                               .arg(screen->width())
                               .arg(screen->height()));
    }
    return true;
}

// Paints in layers: plate and frame as the base of a new bitmap, then the areas with their cells,
// then the scrolled bitmap on top, and at last the result onto the screen with the lines over it.
// The bitmaps persist between calls, so a later Draw repaints just the marked regions.
void CDataGridObj::DrawOnce(const QRegion* clip)
{
    CWMFPlate* plate = GetDrawObjImage() ? GetDrawObjImage()->GetWMFPlate() : nullptr;
    const QRect target = _OuterRect();
    if (target.isEmpty() || LargerThanTheScreen(target.size()) ||
        (HasUnfixedColumns() && LargerThanTheScreen(QSize(int(m_unfixedAreaWidth), m_gridHeight))))
        return;

    const bool rebuild = m_rebuildGrid || m_gridBitmap.isNull() || m_gridBitmap.size() != target.size();
    if (rebuild) {
        // The format has no alpha channel, so unpainted pixels carry the key colour instead, and
        // the transparent copy at the end leaves them out.
        m_gridBitmap = QImage(target.size(), QImage::Format_RGB32);
        m_gridBitmap.fill(RgbFromColorRef(kKeyColor));
        // A new bitmap holds nothing yet: every component paints into it.
        m_bitmapRegion = QRegion(m_gridBitmap.rect());
    }
    QPainter grid(&m_gridBitmap);
    if (rebuild) {
        if (plate)
            GetDrawObjImage()->DrawImage(&grid, 0, 16, false, 0, 0, target.width(), target.height(), 0);
        if (m_frameSet) {
            const QRect frame = m_frame.Rect().translated(-m_bitmapOriginX, -m_bitmapOriginY);
            if (m_outerPen) {
                // The pen is centred on the rectangle's edge, so the rectangle is drawn inset by
                // half its width. For a frame 100 wide and a pen of 4 the edges run at 2 and 97,
                // and the outermost pixels stay inside the frame.
                const int half = m_outerPen->width() / 2;
                grid.setPen(*m_outerPen);
                grid.setBrush(m_frameBrush);
                grid.drawRect(frame.adjusted(half, half, -half - 1, -half - 1));
            } else {
                grid.fillRect(frame, m_frameBrush);
            }
        }
        m_rebuildGrid = false;
    } else {
        // The clip protects what earlier draws left in the bitmap; fills and cells reach just the
        // parts marked by the cycle.
        grid.setClipRegion(m_bitmapRegion);
        // The scrolled bitmap is copied over this later, but only as wide as the columns shown: 80
        // of 100 pixels covered leave 20 grey ones on the right.
        if (m_startColumn == m_lastStartColumn && HasUnfixedColumns())
            grid.fillRect(QRect(int(m_fixedWidth) + m_gridX - m_bitmapOriginX, m_gridY - m_bitmapOriginY,
                                int(m_unfixedAreaWidth), m_gridHeight),
                          QColor(kPastLastColumn));
    }

    std::optional<QPainter> unfixed;
    if (HasUnfixedColumns() && m_unfixedAreaWidth != 0) {
        const QSize size(int(m_unfixedAreaWidth), m_gridHeight);
        // A new grid bitmap forces a new scrolled bitmap, even if its size still fits. It is then
        // painted without a clip, as nothing in it is worth keeping.
        const bool rebuildUnfixed = m_rebuildUnfixed || rebuild || m_unfixedBitmap.size() != size;
        if (rebuildUnfixed) {
            m_unfixedBitmap = QImage(size, QImage::Format_RGB32);
            m_unfixedBitmap.fill(RgbFromColorRef(kKeyColor));
            m_unfixedRegion = QRegion(QRect(QPoint(0, 0), size));
            m_rebuildUnfixed = false;
        }
        unfixed.emplace(&m_unfixedBitmap);
        if (!rebuildUnfixed)
            unfixed->setClipRegion(m_unfixedRegion);
    }
    QPainter* unfixedDC = unfixed ? &*unfixed : nullptr;

    CFontBufferManager* fonts = CFontBufferManager::Instance();
    // Held until the last area is drawn, since DrawArea works with font pointers obtained from the
    // manager.
    if (fonts)
        fonts->Lock();
    const int headerHeight = m_header.empty() ? 0 : m_areas[kHeader].height;
    if (!m_header.empty())
        DrawArea(grid, unfixedDC, kHeader, m_header, QRect(0, 0, int(m_unfixedAreaWidth), headerHeight), clip);
    // In the scrolled bitmap the data begins below the header. The strip may be wider than the
    // bitmap; the painter cuts it off at the edge.
    DrawArea(grid, unfixedDC, kData, m_rows,
             QRect(0, headerHeight, int(m_unfixedColumnsWidth), m_areas[kData].height), clip);
    if (!m_footer.empty())
        DrawArea(grid, unfixedDC, kFooter, m_footer, QRect(), clip);
    // The side areas do not scroll, so they get no painter for the scrolled bitmap.
    if (!m_left.empty())
        DrawArea(grid, nullptr, kLeftArea, m_left, QRect(), clip);
    if (!m_right.empty())
        DrawArea(grid, nullptr, kRightArea, m_right, QRect(), clip);
    if (fonts)
        fonts->UnLock();

    if (unfixed) {
        // Painting on the scrolled bitmap ends before it is read as a source. The clip of the grid
        // painter is lifted because it covers just this cycle's changes, while the copy must bring
        // in the whole visible strip.
        unfixed->end();
        grid.setClipping(false);
        grid.drawImage(QPoint(m_unfixedOriginX - m_bitmapOriginX, m_unfixedOriginY - m_bitmapOriginY),
                       m_unfixedBitmap, QRect(0, 0, int(m_shownUnfixedWidth), m_gridHeight));
    }
    grid.end();

    if (QPainter* dc = GetDrawDC()) {
        if (plate || m_useHeaderBackground)
            dc->drawImage(target.topLeft(), m_gridBitmap);
        else
            _TransparentBlt(*dc, target, m_gridBitmap, m_gridBitmap.rect(), kKeyColor);
        // The lines go straight to the screen and are not part of the bitmaps, so they are drawn
        // anew after each copy.
        if (m_lineKind != 0 && m_innerPen)
            DrawLines(*dc);
    }
}

void CDataGridObj::DrawLines(QPainter& dc)
{
    dc.save();
    dc.setPen(*m_innerPen);
    dc.setBrush(Qt::NoBrush);
    if (HasUnfixedColumns()) {
        // The lines end with the shown columns and do not run on over the grey to their right.
        for (const QPoint& start : m_unfixedHorizontalStarts)
            dc.drawLine(start, start + QPoint(int(m_shownUnfixedWidth), 0));
        for (const QPoint& top : m_unfixedVerticalTops)
            dc.drawLine(top, top + QPoint(0, m_gridHeight));
    }
    dc.drawRect(OutlineRect(m_outerBorder));
    if (m_fixedColumnCount != 0) {
        for (const QPoint& start : m_fixedHorizontalStarts)
            dc.drawLine(start, start + QPoint(int(m_fixedWidth), 0));
        for (const QPoint& top : m_fixedVerticalTops)
            dc.drawLine(top, top + QPoint(0, m_gridHeight));
    }
    dc.restore();
}

// ---------------------------------------------------------------- touch

uint32_t CDataGridObj::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                  std::recursive_mutex** lock, bool** flag)
{
    // Leaving the grid resets the mark, so coming back counts as a first touch again.
    if (!QRect(m_gridX, m_gridY, m_gridWidth, m_gridHeight).contains(point)) {
        m_touched = false;
        return 0;
    }
    uint32_t result = 0;
    CGlobalObjectContainer* container = CGlobalObjectContainer::Instance();
    // The first touch inside makes this the active grid and takes back a hit reported earlier, so
    // the cells below are asked in spite of it, provided no action has been collected yet.
    if (!m_touched) {
        m_touched = true;
        container->ActivateObjGlobal(ACTIVE_OBJ_GRID, this);
        if (hit)
            *hit = false;
        result = kStopSearch;
    }
    container->AddTouchedObj(this);
    if (!m_visible || !actions.empty() || (hit && *hit))
        return result;
    bool ownHit = false;
    // A local flag stands in when the caller passes none, so the loops can stop at a hit without
    // testing the pointer.
    bool* hitFlag = hit ? hit : &ownHit;
    bool first = true;
    for (CGridComponent* cell : m_header) {
        if (!cell)
            continue;
        result = cell->FindAction(point, hitFlag, actions, lock, flag);
        if (*hitFlag)
            break;
    }
    // Remembered before the other groups are asked: a hit in the header rules out the rows
    // entirely, while footer and side cells still have their first component asked.
    const bool headerHit = *hitFlag;
    for (auto* list : {&m_rows, &m_footer, &m_left, &m_right}) {
        if (list == &m_rows && headerHit)
            continue;
        first = true;
        for (CGridComponent* component : *list) {
            if (!component)
                continue;
            // Once something was hit only the first of a group is still
            // asked, and it finds nothing more.
            if (*hitFlag && !first)
                break;
            first = false;
            result = component->FindAction(point, hitFlag, actions, lock, flag);
            if (*hitFlag && list == &m_rows)
                break;
        }
    }
    return result;
}

// ---------------------------------------------------------------- printing

void CDataGridObj::SetPrintPaging(uint16_t rowHeight, uint16_t pageCount, uint16_t lastPageRows,
                                  uint16_t rowsPerPage, uint16_t counterHeight, uint16_t counterOffset)
{
    m_printRowHeight = rowHeight;
    m_printPageCount = pageCount;
    m_printLastRows = lastPageRows;
    m_printRowsPerPage = rowsPerPage;
    // Page 0 means that none has been made yet. CreateNextPage counts up before it uses the
    // number, so pages run from 1.
    m_printPage = 0;
    m_counterHeight = counterHeight;
    m_counterOffset = counterOffset;
}

// The grid owns the text element; a previous one is deleted.
void CDataGridObj::SetPageCounterText(CTextDirectElem* text) { m_pPageCounter.reset(text); }

void CDataGridObj::Print()
{
    {
        // The page is fetched here and not through a refresh cycle, so the rows show the window
        // that CreateNextPage has set.
        std::lock_guard lock(m_gridLock);
        std::vector<CRecordObj*>* records = nullptr;
        if (_FetchPage(&records)) {
            for (size_t i = 0; i < m_rows.size() && i < records->size(); ++i)
                m_rows[i]->SetData((*records)[i]);
        }
    }
    QPainter* dc = GetDrawDC();
    if (!dc)
        return;
    dc->save();
    CFontBufferManager* fonts = CFontBufferManager::Instance();
    if (fonts && m_looks[kData].hasFont) {
        // The painter keeps a copy of the font, so the manager can be unlocked right after
        // setFont.
        fonts->Lock();
        if (const QFont* font = fonts->GetFontHandle(m_looks[kData].font))
            dc->setFont(*font);
        fonts->UnLock();
    }
    dc->setPen(ColorFromRef(m_looks[kData].text));
    for (auto* list : {&m_header, &m_rows, &m_footer, &m_left, &m_right}) {
        for (CGridComponent* component : *list) {
            if (component)
                component->Print();
        }
    }
    if (m_innerPen) {
        dc->setPen(*m_innerPen);
        dc->setBrush(Qt::NoBrush);
        dc->drawRect(OutlineRect(m_outerBorder));
        if (m_fixedHorizontalStarts.size() > 1)
            dc->drawPolyline(m_fixedHorizontalStarts.data(), int(m_fixedHorizontalStarts.size()));
        if (m_fixedVerticalTops.size() > 1)
            dc->drawPolyline(m_fixedVerticalTops.data(), int(m_fixedVerticalTops.size()));
    }
    dc->restore();
    _DrawPageCounter();
}

bool CDataGridObj::CreateNextPage()
{
    const uint16_t page = uint16_t(m_printPage + 1);
    // Besides the end of the report this catches the wrap from 65535 to 0 in the 16-bit page
    // number.
    if (page == 0 || page > m_printPageCount)
        return false;
    uint32_t rows = 0;
    // With 20 rows per page, 3 pages and 7 rows on the last, the windows are records 0 to 19, 20
    // to 39 and 40 to 46.
    if (page < m_printPageCount) {
        rows = m_printRowsPerPage;
        m_pageFirst = uint32_t(m_printRowsPerPage) * (page - 1);
        m_pageLast = uint32_t(page) * m_printRowsPerPage - 1;
    } else {
        rows = m_printLastRows;
        m_pageFirst = uint32_t(m_printRowsPerPage) * (page - 1);
        m_pageLast = m_pageFirst + rows - 1;
        // One row height more than there are rows, because the first line is left free above them.
        // The outline of a short last page then closes right below its last row.
        m_gridHeight = uint16_t((rows + 1) * m_printRowHeight);
    }
    m_printPage = page;
    const size_t firstNew = m_rows.size();
    while (m_rows.size() < rows) {
        CGridComponent* row = _CreateReportComponent();
        if (!row)
            return false;
        AddComponent(row);
    }
    // Full pages reuse the rows of the page before; a shorter last page deletes the surplus ones
    // from the end.
    while (m_rows.size() > rows)
        PopBackComponent();
    // Just the rows added now need a place. Row 0 stands one row height below the top of the grid,
    // after the free line.
    for (size_t i = firstNew; i < m_rows.size(); ++i)
        m_rows[i]->SetRect(m_gridX, m_gridY + int(m_printRowHeight * (i + 1)), m_gridWidth, m_printRowHeight);
    return true;
}

void CDataGridObj::_DrawPageCounter()
{
    QPainter* dc = GetDrawDC();
    if (!dc || !m_pPageCounter)
        return;
    // On the second of five pages this reads "2 / 5". The text gets the full width of the grid at
    // the given offset from its top.
    const QString text = QString::number(m_printPage) + QStringLiteral(" / ") + QString::number(m_printPageCount);
    QRect rect(QPoint(m_gridX, m_gridY + m_counterOffset),
               QPoint(m_gridX + m_gridWidth, m_gridY + m_counterOffset + m_counterHeight));
    m_pPageCounter->PrintText(*dc, text, rect);
}

// ---------------------------------------------------------------- closing

void CDataGridObj::DeleteComponents(std::vector<CGridComponent*>& components)
{
    // Null entries are skipped, and the emptied list makes a second call harmless.
    for (CGridComponent* component : components) {
        if (!component)
            continue;
        component->Close();
        delete component;
    }
    components.clear();
}

// May run twice, once by an explicit call and again from the destructor, so each step leaves its
// member empty or null.
void CDataGridObj::Close()
{
    // A hold that the last cycle left without its Draw ends here.
    _ReleaseLeftoverHold();
    if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
        container->DeregisterObjGlobal(ACTIVE_OBJ_GRID, this);
    std::lock_guard lock(m_gridLock);
    m_gridBitmap = QImage();
    m_unfixedBitmap = QImage();
    m_rowHeights.clear();
    m_columnWidths.clear();
    m_summaryOffsets.clear();
    // The selection merely borrows rows that m_rows owns, so it is cleared without deleting and
    // before the rows go.
    m_selection.clear();
    DeleteComponents(m_rows);
    DeleteComponents(m_header);
    DeleteComponents(m_footer);
    DeleteComponents(m_left);
    DeleteComponents(m_right);
    for (auto& [key, cases] : m_constraints) {
        for (CAbstractCase* entry : *cases)
            delete entry;
        delete cases;
    }
    m_constraints.clear();
    // Comes after the rows are gone, because SetData gave them pointers to records from the
    // provider's list.
    if (m_pProvider) {
        m_pProvider->Close();
        m_pProvider.reset();
    }
    if (CDrawObjImage* image = GetDrawObjImage())
        image->SetWMFPlate(nullptr);
    m_innerPen.reset();
    m_outerPen.reset();
    m_frameBrush = QBrush();
    m_pPageCounter.reset();
    m_bitmapRegion = QRegion();
    m_unfixedRegion = QRegion();
    // Entries for keys that could not be created are null, which delete accepts.
    for (auto& [key, formatter] : m_numberFormats)
        delete formatter;
    m_numberFormats.clear();
}

// ---------------------------------------------------------------- side cells

void CDataGridObj::SetHeader(const std::vector<CCellObj*>& cells) { m_header.assign(cells.begin(), cells.end()); }

// The four side lists take over pointers, not copies, and Close deletes the cells. Fill them
// before Open, which hands the regions to the components it finds in the lists.
void CDataGridObj::SetFooter(const std::vector<CCellObj*>& cells) { m_footer.assign(cells.begin(), cells.end()); }

void CDataGridObj::SetLeft(const std::vector<CCellObj*>& cells) { m_left.assign(cells.begin(), cells.end()); }

void CDataGridObj::SetRight(const std::vector<CCellObj*>& cells) { m_right.assign(cells.begin(), cells.end()); }
