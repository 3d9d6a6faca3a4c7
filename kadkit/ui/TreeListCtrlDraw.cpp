// Painting of the tree-list items area and hit testing. Both walk the same
// row geometry: 16-pixel indentation per level, a connector column for
// lines and buttons, then check box (16), lock box (8) and image (16).
#include "kadkit/ui/TreeListCtrl.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kIndent = 16;

// Where the parts of column 0 lie in a row.
struct Parts {
    // A part that is not shown keeps a null rectangle, which painting and hit testing check before
    // using it.
    QRect connector;
    QRect check;
    QRect lock;
    QRect image;
    // Not limited to the cell: in a narrow column it can lie beyond the right edge, so users must
    // expect an empty label area.
    int labelLeft = 0;
};

// Right wins over centre and top over bottom when both flags are set. Without flags the text is
// left-aligned and vertically centred.
Qt::Alignment TextAlignment(uint32_t format)
{
    Qt::Alignment align = (format & TLCOL_TEXT_RIGHT)    ? Qt::AlignRight
                          : (format & TLCOL_TEXT_CENTER) ? Qt::AlignHCenter
                                                         : Qt::AlignLeft;
    if (format & TLCOL_TEXT_TOP)
        align |= Qt::AlignTop;
    else if (format & TLCOL_TEXT_BOTTOM)
        align |= Qt::AlignBottom;
    else
        align |= Qt::AlignVCenter;
    return align;
}

// An even size has no middle pixel, so the one before the middle is taken: a box of 16 by 18 at
// the origin gives (7, 8). Tree lines and buttons share this point and so meet.
QPoint BoxCentre(const QRect& box)
{
    return {box.left() + box.width() / 2 - 1, box.top() + box.height() / 2 - 1};
}

QRect ButtonSquare(const QRect& box)
{
    // Four pixels on either side of the centre make 9 by 9. For a centre of (7, 8) the square
    // covers x 3 to 11 and y 4 to 12. HitTestMain uses the same square, so the clickable area
    // matches the drawn one.
    const QPoint c = BoxCentre(box);
    return QRect(c.x() - 4, c.y() - 4, 9, 9);
}
}  // namespace

// Nested in the control so that it may read the private style. Painting, hit testing and the label
// rectangles all take their positions from here, so a change of layout reaches them together.
struct CTreeListCtrl::RowGeometry {
    static Parts Of(const CTreeListCtrl& list, const CTreeListItem* item, const QRect& cell, bool tree)
    {
        Parts parts;
        const uint32_t style = list.m_style;
        int x = cell.left() + 2;
        if (tree) {
            // Level 1 is not indented. At level 2 in a cell starting at 0, with lines, check boxes
            // and images on and shown, the connector starts at 18, the check box at 34 and the
            // image at 50; the label follows at 68.
            x += (item->m_nLevel - 1) * kIndent;
            if (style & (TLCS_LINES | TLCS_BUTTONS)) {
                parts.connector = QRect(x, cell.top(), kIndent, cell.height());
                x += kIndent;
            }
        }
        const int boxTop = cell.top() + (cell.height() - 16) / 2;
        // Both the style and the item must allow a box. One that is left out takes no room, and
        // the parts after it move left.
        if ((style & TLCS_CHECK_BOXES) && item->IsShowCheckBox()) {
            parts.check = QRect(x, boxTop, 16, 16);
            x += 16;
        }
        if ((style & TLCS_LOCK_BOXES) && item->IsShowLockBox()) {
            parts.lock = QRect(x, boxTop, 8, 16);
            x += 8;
        }
        if ((style & TLCS_ITEM_IMAGES) && item->IsShowTreeImage()) {
            parts.image = QRect(x, boxTop, 16, 16);
            x += 16;
        }
        // The gap depends on the style, not on what this item shows, and check boxes alone do not
        // add it.
        if (style & (TLCS_LOCK_BOXES | TLCS_ITEM_IMAGES))
            x += 2;
        parts.labelLeft = x;
        return parts;
    }
};

// Takes the cell of column 0 in rect and moves its left edge to the label. On a false result, when
// less than 2 pixels remain, rect has already been changed.
bool CTreeListCtrl::GetItemRectTree(const CTreeListItem* item, QRect& rect) const
{
    rect.setLeft(RowGeometry::Of(*this, item, rect, true).labelLeft);
    return rect.width() >= 2;
}

bool CTreeListCtrl::GetItemRectMain(const CTreeListItem* item, QRect& rect) const
{
    rect.setLeft(RowGeometry::Of(*this, item, rect, false).labelLeft);
    return rect.width() >= 2;
}

// Counts the whole rows that fit and adds one so that a partly visible row is included. With
// m_vpos 5, height 100 and 18-pixel rows the result is 11. It can lie beyond the last item, so
// loops must also stop on a null item.
int CTreeListCtrl::LastPageRow() const
{
    return m_vpos + (m_itemHeight > 0 ? m_itemsRect.height() / m_itemHeight : 0) + 1;
}

// ------------------------------------------------------------------ painting

void CTreeListCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    DrawCtrl(painter, event->rect());
}

void CTreeListCtrl::DrawCtrl(QPainter& painter, const QRect& clip)
{
    if (clip.isEmpty())
        return;
    DrawBkgnd(painter, clip);
    DrawItems(painter);
}

void CTreeListCtrl::DrawBkgnd(QPainter& painter, const QRect& clip)
{
    const bool enabled = isEnabled();
    if (m_style & TLCS_BITMAP_BACK) {
        const QPixmap& tile = enabled ? m_backBitmap : m_disabledBackBitmap;
        painter.save();
        painter.setClipRect(clip);
        // The tiles follow horizontal scrolling but not vertical. With m_hpos 70 and a tile 32
        // wide the first is drawn at -6, so no gap opens at the left edge.
        const int start = -(m_hpos % tile.width());
        for (int y = 0; y < m_itemsRect.bottom() + 1; y += tile.height()) {
            for (int x = start; x < m_itemsRect.right() + 1; x += tile.width())
                painter.drawPixmap(x, y, tile);
        }
        painter.restore();
        return;
    }
    const bool tinted = m_style & TLCS_TINTED_BACK;
    painter.fillRect(clip, enabled ? (tinted ? m_tintedBack : m_back)
                                   : (tinted ? m_disabledTintedBack : m_disabledBack));
}

// Stripes go by the row's number in the list, not its place on the page, so a row keeps its colour
// while the list scrolls.
QColor CTreeListCtrl::RowColour(int row) const
{
    const bool alternate = m_style & TLCS_ALTERNATE_ROWS;
    if (!isEnabled())
        return alternate ? (row % 2 ? m_disabledOddRow : m_disabledEvenRow) : m_disabledBack;
    return alternate ? (row % 2 ? m_oddRow : m_evenRow) : m_back;
}

void CTreeListCtrl::DrawItems(QPainter& painter)
{
    // A list without items stops here, so it shows the plain background without grid lines for
    // empty rows.
    if (GetCount() == 0 || m_itemHeight <= 0)
        return;
    painter.save();
    painter.setFont(font());
    const int rows = GetVisibleCount();
    const int last = LastPageRow();
    const int right = m_itemsRect.right() + 1;
    CTreeListItem* item = GetTreeListItem(m_vpos);
    int drawn = 0;
    for (int row = m_vpos; row <= last && item; ++row, item = GetNextVisibleItem(item), ++drawn) {
        const QRect rect = RowRect(row - m_vpos);
        // Filling the row would hide the tiles that DrawBkgnd has already painted.
        if (!(m_style & TLCS_BITMAP_BACK))
            painter.fillRect(rect, RowColour(row));
        DrawItem(painter, item, rect);
        // Continues the row's bottom line from the last column to the edge of the items area.
        if ((m_style & TLCS_WIDE_ROW_LINES) && rect.right() + 1 < right) {
            painter.setPen(m_gridLine);
            painter.drawLine(rect.right() + 1, rect.bottom(), right, rect.bottom());
        }
    }
    const uint32_t empty = TLCS_EMPTY_ROW_LINES | TLCS_EMPTY_COLUMN_LINES;
    // Closes the list below its last painted row. The line lies on that row's bottom pixel and
    // spans column 0 too, whose own line depends on TLCS_TREE_ROW_LINES.
    if (drawn > 0 && (m_style & TLCS_ROW_LINES) && !(m_style & empty)) {
        const QRect next = RowRect(drawn);
        painter.setPen(m_gridLine);
        painter.drawLine(next.left(), next.top() - 1, next.right() - 1, next.top() - 1);
    }
    // Starts at the page top if the list is scrolled past its last item, so no row above the page
    // is painted.
    for (int row = std::max(rows, m_vpos); row <= last; ++row) {
        const QRect rect = RowRect(row - m_vpos);
        if (!(m_style & TLCS_BITMAP_BACK))
            painter.fillRect(rect, RowColour(row));
        DrawGrid(painter, rect);
        if ((m_style & TLCS_EMPTY_ROW_LINES) && (m_style & TLCS_WIDE_ROW_LINES) && rect.right() + 1 < right) {
            painter.setPen(m_gridLine);
            painter.drawLine(rect.right() + 1, rect.bottom(), right, rect.bottom());
        }
    }
    painter.restore();
}

// Visits the columns in display order but passes the column's own number, so column 0 need not be
// leftmost. Columns without width are skipped, and a false result from the visitor ends the walk.
void CTreeListCtrl::ForEachCell(const QRect& row, const std::function<bool(int, const QRect&)>& visit) const
{
    int x = row.left();
    for (int column : m_order) {
        const int width = GetColumnWidth(column);
        if (width <= 0)
            continue;
        const QRect cell(x, row.top(), width, row.height());
        x += width;
        if (!visit(column, cell))
            return;
    }
}

void CTreeListCtrl::DrawItem(QPainter& painter, CTreeListItem* item, const QRect& row)
{
    // The row background must come first, since the cells paint over it; the focus frame comes
    // last so that no cell covers it.
    DrawItemBkgnd(painter, item, row);
    ForEachCell(row, [&](int column, const QRect& cell) {
        if (column == 0 && (m_style & TLCS_TREE))
            DrawItemTree(painter, item, cell, column);
        else if (column == 0)
            DrawItemMain(painter, item, cell, column);
        else
            DrawItemList(painter, item, cell, column);
        return true;
    });
    if (item == m_focusItem) {
        // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height,
        // hence the first reduction. The second keeps the frame off the grid lines.
        QRect focus = row.adjusted(0, 0, -1, -1);
        focus.adjust(0, 0, (m_style & TLCS_COLUMN_LINES) ? -1 : 0, (m_style & TLCS_ROW_LINES) ? -1 : 0);
        painter.setPen(QPen(m_text, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(focus);
    }
}

void CTreeListCtrl::DrawItemBkgnd(QPainter& painter, CTreeListItem* item, const QRect& row)
{
    if (m_drawingDragImage)
        return;
    QRect fill = row.adjusted(0, 0, (m_style & TLCS_COLUMN_LINES) ? -1 : 0, (m_style & TLCS_ROW_LINES) ? -1 : 0);
    QColor colour;
    // The drop mark outranks the selection. With focus, the active item gets the main colour and
    // other selected items the second one; in single selection the main colour applies throughout.
    // A colour left invalid means nothing to fill.
    if (item == m_dropTarget) {
        colour = m_dropFill;
    } else if (item->GetSelected() && (m_style & TLCS_FULL_ROW_SEL)) {
        if (IsFocused())
            colour = (item == GetSelectedItem() || !(m_style & TLCS_MULTI_SELECT)) ? m_selFill : m_secondSelFill;
        else if (m_style & TLCS_KEEP_SEL_UNFOCUSED)
            colour = m_inactiveSelFill;
    }
    if (!colour.isValid())
        return;
    painter.save();
    // The cut-outs are computed from the row's left edge, which is right only while column 0 is
    // displayed first. A drop target that is not selected is filled without them.
    if (item->GetSelected() && (m_style & TLCS_FULL_ROW_SEL) && !m_order.empty() && m_order.front() == 0) {
        // The boxes and the image keep their own background.
        QRect cell(row.left(), row.top(), GetColumnWidth(0), row.height());
        const Parts parts = RowGeometry::Of(*this, item, cell, m_style & TLCS_TREE);
        QRegion region(fill);
        for (const QRect& box : {parts.check, parts.lock, parts.image}) {
            if (!box.isNull())
                region -= QRect(box.left(), row.top(), box.width(), row.height());
        }
        painter.setClipRegion(region);
    }
    painter.fillRect(fill, colour);
    painter.restore();
}

void CTreeListCtrl::DrawItemText(QPainter& painter, CTreeListItem* item, const QRect& textRect, const QRect& fill,
                                 int column)
{
    QColor text = m_text;
    // Stays invalid when no cell fill is wanted. A drop target needs none, because DrawItemBkgnd
    // has already filled its row.
    QColor back;
    if (item == m_dropTarget) {
        text = m_highlightText;
    } else if (item->GetSelected() && IsFocused()) {
        // Selected items other than the active one are settled first, so the marked column shows
        // on the active item, or on a selected item in single selection.
        if ((m_style & TLCS_MULTI_SELECT) && item != GetSelectedItem()) {
            text = m_secondSelText;
            back = m_secondSelFill;
        } else if (column == m_selectColumn && (m_style & TLCS_MARK_SEL_COLUMN)) {
            text = m_highlightText;
            back = m_dropFill;
        } else {
            text = m_selText;
            back = m_selFill;
        }
    } else if (item->GetSelected() && (m_style & TLCS_KEEP_SEL_UNFOCUSED)) {
        text = m_inactiveSelText;
        // With full-row selection DrawItemBkgnd has already painted this colour across the row.
        if (!(m_style & TLCS_FULL_ROW_SEL))
            back = m_inactiveSelFill;
    }
    if (m_drawingDragImage && !item->GetSelected()) {
        // Of the rows that are not dragged, only the dragged items'
        // descendants show their texts, in the plain text colour.
        back = QColor();
        text = m_text;
        bool dragged = false;
        for (const CTreeListItem* up = item->m_pParent; up && !dragged; up = up->m_pParent)
            dragged = up->GetSelected();
        if (!dragged)
            return;
    }
    // The fill comes before the test for an empty text area, so a column too narrow for text still
    // shows the selection.
    if (back.isValid())
        painter.fillRect(fill, back);
    if (textRect.isEmpty())
        return;
    const uint32_t format = GetColumnFormat(column);
    const Qt::Alignment align = TextAlignment(format);
    QString shown = item->GetText(column);
    // Left-aligned text is shortened with an ellipsis; text with other alignments is passed on in
    // full.
    if (align & Qt::AlignLeft)
        shown = painter.fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width());
    painter.setPen(text);
    painter.drawText(textRect, static_cast<int>(align) | Qt::TextSingleLine, shown);
}

void CTreeListCtrl::DrawCellLines(QPainter& painter, const QRect& cell, bool rowLine, bool treeCell)
{
    painter.setPen(m_gridLine);
    // In column 0 the line ends one pixel early, leaving out the pixel where the column line runs.
    if (rowLine)
        painter.drawLine(cell.left(), cell.bottom(), cell.right() - (treeCell ? 1 : 0), cell.bottom());
    // Runs one pixel into the row above, so that the column lines of neighbouring rows join.
    if (m_style & TLCS_COLUMN_LINES)
        painter.drawLine(cell.right(), cell.bottom(), cell.right(), cell.top() - 1);
}

void CTreeListCtrl::DrawBoxes(QPainter& painter, CTreeListItem* item, const QRect& cell, int, bool tree)
{
    const Parts parts = RowGeometry::Of(*this, item, cell, tree);
    const QRect inner = cell.adjusted(2, 0, -3, 0);
    // The drop target and the hovered item get slightly transparent boxes, so the colour beneath
    // shows through. The drag image keeps them opaque.
    const bool blended = !m_drawingDragImage && (item == m_dropTarget || item == m_hoverItem);
    painter.save();
    // Cuts the boxes off at the edge of a narrow column. The restore below lifts this clip before
    // the label is drawn.
    painter.setClipRect(inner);
    painter.setOpacity(blended ? 0.75 : 1.0);
    if (!parts.check.isNull())
        painter.drawPixmap(parts.check.topLeft(), m_checkImages[static_cast<size_t>(item->GetCheck())]);
    if (!parts.lock.isNull())
        painter.drawPixmap(parts.lock.topLeft(), m_lockImages[static_cast<size_t>(item->GetLock())]);
    if (!parts.image.isNull() && m_imageList) {
        const bool active = item == GetSelectedItem();
        // Image 0 is the normal one, 1 the open one, 2 the active one and 3 the active open one.
        // An item counts as open here only in tree mode and with a child.
        int which = active ? 2 : 0;
        if (tree && item->IsOpen() && item->m_pChild)
            which = active ? 3 : 1;
        const int index = item->Image(which);
        // An index outside the image list draws nothing, but the room for the image stays reserved
        // and the label does not move.
        if (index >= 0 && index < static_cast<int>(m_imageList->size()))
            painter.drawPixmap(parts.image.topLeft(), (*m_imageList)[static_cast<size_t>(index)]);
    }
    painter.restore();
    // For a cell from 0 to 99 and a label at 68, the text covers 70 to 95 and the fill 68 to 99.
    // The fill leaves the bottom pixel row to the grid line.
    const QRect textRect(parts.labelLeft + 2, cell.top(), cell.right() - 3 - (parts.labelLeft + 2), cell.height());
    const QRect fill(parts.labelLeft, cell.top(), cell.right() + 1 - parts.labelLeft, cell.height() - 1);
    DrawItemText(painter, item, textRect, fill, 0);
}

void CTreeListCtrl::DrawItemTree(QPainter& painter, CTreeListItem* item, const QRect& cell, int)
{
    int x = cell.left() + 2;
    // Vertical lines of the ancestors that have siblings below.
    std::vector<const CTreeListItem*> ancestors(static_cast<size_t>(std::max(item->m_nLevel, 1)));
    // Files each item of the parent chain under its level minus one, including the item itself.
    // The climb ends at level 0, which has no slot.
    for (const CTreeListItem* at = item; at && at->m_nLevel > 0; at = at->m_pParent)
        ancestors[static_cast<size_t>(at->m_nLevel - 1)] = at;
    // x moves on at every level, with or without a line, so that the item's own connector lands at
    // the place RowGeometry gives it.
    for (int level = 1; level < item->m_nLevel; ++level, x += kIndent) {
        const CTreeListItem* ancestor = ancestors[static_cast<size_t>(level - 1)];
        if (ancestor && ancestor->m_pNext && (level != 1 || (m_style & TLCS_ROOT_LINES)))
            DrawItemTreeLine(painter, cell, QRect(x, cell.top(), kIndent, cell.height()), 1 | 8);
    }
    if (m_style & (TLCS_LINES | TLCS_BUTTONS)) {
        const QRect box(x, cell.top(), kIndent, cell.height());
        // The bits stand for arms from the centre: 1 up, 2 left, 4 right, 8 down. A last child at
        // level 3 gets 1 | 4, a first root item with a sibling below gets 4 | 8 when root lines
        // are on, and without them a level 1 item keeps just the right arm.
        int mask = 4;
        if (item->m_nLevel > 1 || ((m_style & TLCS_ROOT_LINES) && item->m_pPrev))
            mask = item->m_pNext ? (1 | 4 | 8) : (1 | 4);
        else if (m_style & TLCS_ROOT_LINES)
            mask = item->m_pNext ? (4 | 8) : 4;
        DrawItemTreeLine(painter, cell, box, mask);
        if ((m_style & TLCS_BUTTONS) && item->m_pChild) {
            // A child that exists but was not opened before gets a plus in the line colour; after
            // that the sign is black, minus when open and plus when closed.
            if (!(item->GetState() & TLITEM_OPENED_ONCE))
                DrawItemTreeButton(painter, cell, box, 4);
            else
                DrawItemTreeButton(painter, cell, box, item->IsOpen() ? 2 : 1);
        }
    }
    DrawBoxes(painter, item, cell, x, true);
    DrawCellLines(painter, cell, m_style & TLCS_TREE_ROW_LINES, true);
}

void CTreeListCtrl::DrawItemMain(QPainter& painter, CTreeListItem* item, const QRect& cell, int)
{
    // The margins take 5 pixels, so a column of 5 or less draws neither content nor grid lines
    // here.
    if (cell.adjusted(2, 0, -3, 0).isEmpty())
        return;
    DrawBoxes(painter, item, cell, cell.left() + 2, false);
    DrawCellLines(painter, cell, m_style & TLCS_TREE_ROW_LINES, true);
}

void CTreeListCtrl::DrawItemList(QPainter& painter, CTreeListItem* item, const QRect& cell, int column)
{
    const QRect textRect = cell.adjusted(2, 0, -3, 0);
    // The fill leaves out the bottom pixel row, where the row line runs.
    DrawItemText(painter, item, textRect, cell.adjusted(0, 0, 0, -1), column);
    DrawCellLines(painter, cell, m_style & TLCS_ROW_LINES, false);
}

void CTreeListCtrl::DrawItemTreeLine(QPainter& painter, const QRect& clip, const QRect& box, int mask)
{
    if (!(m_style & TLCS_LINES) || clip.isEmpty() || box.isEmpty())
        return;
    const QRect area = clip & box;
    const QPoint c = BoxCentre(box);
    painter.setPen(m_treeLine);
    auto dot = [&](int x, int y) {
        // Tests each dot against both cell and box, so lines end at the column edge without
        // changing the painter's clip.
        if (area.contains(x, y))
            painter.drawPoint(x, y);
    };
    // Dots step outward from the centre by two. With 18-pixel rows the first centre is at y 8 and
    // its lower arm ends at 16; the next row's upper arm runs from 26 to 18, so the spacing
    // continues across rows.
    for (int y = c.y(); (mask & 1) && y >= box.top(); y -= 2)
        dot(c.x(), y);
    for (int y = c.y(); (mask & 8) && y <= box.bottom(); y += 2)
        dot(c.x(), y);
    for (int x = c.x(); (mask & 2) && x >= box.left(); x -= 2)
        dot(x, c.y());
    for (int x = c.x(); (mask & 4) && x <= box.right(); x += 2)
        dot(x, c.y());
}

void CTreeListCtrl::DrawItemTreeButton(QPainter& painter, const QRect& clip, const QRect& box, int mask)
{
    const QRect square = ButtonSquare(box);
    painter.save();
    painter.setClipRect(clip);
    painter.fillRect(square, isEnabled() ? QColor(Qt::white) : QColor(0xD0, 0xD0, 0xD0));
    painter.setPen(m_treeLine);
    // The frame is drawn one pixel smaller because of the pen, and so stays within the 9 by 9
    // square.
    painter.drawRect(square.adjusted(0, 0, -1, -1));
    const QPoint c = BoxCentre(box);
    painter.setPen((mask & 4) ? m_treeLine : QColor(Qt::black));
    painter.drawLine(c.x() - 2, c.y(), c.x() + 2, c.y());
    // The vertical stroke turns the minus into a plus, for masks 4 and 1.
    if (mask & (4 | 1))
        painter.drawLine(c.x(), c.y() - 2, c.x(), c.y() + 2);
    painter.restore();
}

void CTreeListCtrl::DrawGrid(QPainter& painter, const QRect& row)
{
    painter.setPen(m_gridLine);
    ForEachCell(row, [&](int column, const QRect& cell) {
        if (column != 0 && (m_style & TLCS_EMPTY_ROW_LINES))
            painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        // Column 0 needs TLCS_TREE_ROW_LINES as well, as it does in rows with items, so the grid
        // looks alike above and below the last item.
        if (column == 0 && (m_style & TLCS_EMPTY_ROW_LINES) && (m_style & TLCS_TREE_ROW_LINES))
            painter.drawLine(cell.left(), cell.bottom(), cell.right() - 1, cell.bottom());
        if (m_style & TLCS_EMPTY_COLUMN_LINES)
            painter.drawLine(cell.right(), cell.bottom(), cell.right(), cell.top() - 1);
        return true;
    });
}

// --------------------------------------------------------------- hit testing

uint32_t CTreeListCtrl::HitTestMain(const CTreeListItem* item, const QRect& cell, QPoint point, QRect& label) const
{
    const bool tree = m_style & TLCS_TREE;
    const Parts parts = RowGeometry::Of(*this, item, cell, tree);
    uint32_t hit = 0;
    // The button answers even without TLCS_BUTTONS while the item can still open.
    const bool canExpand = !(item->GetState() & TLITEM_OPENED_ONCE) || item->m_pChild;
    // The connector also exists with TLCS_LINES alone, and then the button square still answers.
    if (tree && !parts.connector.isNull() && canExpand && ButtonSquare(parts.connector).contains(point))
        hit |= TLHIT_BUTTON;
    // A box is hit over the full height of the cell, not just its 16 pixels, so a tall row has no
    // dead strip above or below it.
    auto spans = [&](const QRect& box) {
        return !box.isNull() && QRect(box.left(), cell.top(), box.width(), cell.height()).contains(point);
    };
    hit |= spans(parts.check) ? TLHIT_CHECK : 0;
    hit |= spans(parts.lock) ? TLHIT_LOCK : 0;
    hit |= spans(parts.image) ? TLHIT_IMAGE : 0;
    const QRect text(parts.labelLeft, cell.top(), cell.right() + 1 - parts.labelLeft, cell.height());
    // The label area runs to the cell's right edge, whatever the length of the text. The label
    // rectangle is set here alone and otherwise stays as passed in.
    if (!text.isEmpty() && text.contains(point)) {
        hit |= TLHIT_TEXT;
        label = text;
    }
    return hit;
}

CTreeListItem* CTreeListCtrl::HitTest(QPoint point, uint32_t* flags, int* column, QRect* rect) const
{
    uint32_t hit = 0;
    int hitColumn = 0;
    QRect hitRect;
    CTreeListItem* found = nullptr;
    CTreeListItem* item = GetTreeListItem(m_vpos);
    // Walks the page from its top row just as DrawItems does, so a point finds the item painted
    // there.
    for (int row = m_vpos; item && row <= LastPageRow(); ++row, item = GetNextVisibleItem(item)) {
        const QRect rowRect = RowRect(row - m_vpos);
        if (!rowRect.contains(point))
            continue;
        ForEachCell(rowRect, [&](int c, const QRect& cell) {
            // True sends ForEachCell on to the next column; false ends it once the cell is found.
            if (!cell.contains(point))
                return true;
            found = item;
            hitColumn = c;
            if (c != 0) {
                hit = TLHIT_TEXT;
                hitRect = cell;
                return false;
            }
            hit = HitTestMain(item, cell, point, hitRect);
            return false;
        });
        break;
    }
    // A point in column 0 beside all parts, such as on the indentation, still finds the item but
    // is reported as TLHIT_ROW.
    if (found && hit == 0)
        hit = TLHIT_ROW;
    // The out parameters are optional. Without a found item they are reset to zero or an empty
    // rectangle, so callers do not read old values.
    if (flags)
        *flags = found ? hit : 0;
    if (column)
        *column = found ? hitColumn : 0;
    if (rect)
        *rect = found ? hitRect : QRect();
    return found;
}
