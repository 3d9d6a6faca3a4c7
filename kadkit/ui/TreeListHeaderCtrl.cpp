/*
 * Paints the column captions and turns mouse input on them into width and order changes in the
 * owning list, which holds the column data. A press stores a divider or caption column in m_active
 * and sets m_resizing or m_dragging; moves act on that flag, and the release finishes through
 * EndResize or EndDrag. Hit tests add the list's scroll position to the mouse x to get unscrolled
 * coordinates, while painting and drag feedback subtract it again. PartsOf supplies the layout for
 * both drawing and drag hit testing, so the two agree on where a caption's parts lie.
 */
#include "kadkit/ui/TreeListHeaderCtrl.h"

#include "kadkit/ui/TLHDragWnd.h"
#include "kadkit/ui/TreeListCtrl.h"
#include "kadkit/ui/TreeListTipCtrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>

namespace {
// Used twice by DropPositionAt: how far outside the columns a drop still counts, and the least
// reach of a divider, so narrow or zero-width columns remain reachable.
constexpr int kDropReach = 16;
constexpr int kSortMarkWidth = 8;
constexpr int kImageWidth = 16;
const QColor kFlatFill(0x80, 0x80, 0x80);

// Nothing; a dark mark up (kind A) or down (kind B) for the first sort
// column; the same lighter for a later one.
std::vector<QPixmap> SortMarks()
{
    // Pixmaps need a running QGuiApplication, so this must not be called during static
    // initialisation. The index of each picture is the value SortMarkOf returns, so the order here
    // and there must stay in step.
    std::vector<QPixmap> marks;
    for (int image = 0; image < 5; ++image) {
        QPixmap mark(kSortMarkWidth, 16);
        mark.fill(Qt::transparent);
        if (image > 0) {
            QPainter p(&mark);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(image <= 2 ? QColor(0x30, 0x30, 0x30) : QColor(0x90, 0x90, 0x90));
            const bool up = image % 2 == 1;
            p.drawPolygon(up ? QPolygonF({QPointF(0, 10.5), QPointF(8, 10.5), QPointF(4, 5)})
                             : QPolygonF({QPointF(0, 5.5), QPointF(8, 5.5), QPointF(4, 11)}));
        }
        marks.push_back(mark);
    }
    return marks;
}

// Left wins over right and top over bottom when both bits are set. Centring is what remains when
// neither is set, so the explicit centre bits are not tested: the default format 0x104144 gives
// AlignHCenter with AlignVCenter.
Qt::Alignment CaptionAlignment(uint32_t format)
{
    Qt::Alignment align = (format & TLCOL_CAPTION_LEFT)    ? Qt::AlignLeft
                          : (format & TLCOL_CAPTION_RIGHT) ? Qt::AlignRight
                                                           : Qt::AlignHCenter;
    align |= (format & TLCOL_CAPTION_TOP)      ? Qt::AlignTop
             : (format & TLCOL_CAPTION_BOTTOM) ? Qt::AlignBottom
                                               : Qt::AlignVCenter;
    return align;
}

// A box lower than 16 pixels gives a negative offset, so the picture sticks out above and below;
// DrawCaptionContent's clip cuts it off. In a box 23 high the picture starts 3 pixels down.
QRect Centred16(QRect box, int x, int width)
{
    return QRect(x, box.top() + (box.height() - 16) / 2, width, 16);
}
}  // namespace

CTreeListHeaderCtrl::CTreeListHeaderCtrl(CTreeListCtrl* list) : QWidget(list), m_list(list), m_sortMarks(SortMarks())
{
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // change over a divider.
    setMouseTracking(true);
}

// Passing null stops the pictures from being drawn, but PartsOf still reserves their room because
// it looks at the column format alone.
const std::vector<QPixmap>* CTreeListHeaderCtrl::SetCaptionImageList(const std::vector<QPixmap>* images)
{
    const std::vector<QPixmap>* old = m_captionImages;
    m_captionImages = images;
    update();
    return old;
}

// With a sort list of {3, 1}, column 3 with the A bit gives 1, column 1 without it gives 4, and an
// unsorted column that has TLCOL_SORT_MARK gives 0. The last differs from -1: its picture is blank
// but still takes up room.
int CTreeListHeaderCtrl::SortMarkOf(int column) const
{
    const uint32_t format = m_list->GetColumnFormat(column);
    const std::vector<int>& sorted = m_list->SortList();
    if (!(format & TLCOL_SORT_MARK) || sorted.empty())
        return -1;
    const auto at = std::find(sorted.begin(), sorted.end(), column);
    if (at == sorted.end())
        return 0;
    const bool kindA = format & TLCOL_SORT_MARK_A;
    if (at == sorted.begin())
        return kindA ? 1 : 2;
    return kindA ? 3 : 4;
}

// Room is handed out in a fixed order: sort mark at the right, then image, then text in what is
// left. For an unpressed caption 100 wide at x 0, the content spans 2 to 95, the mark 88 to 95, a
// right-hand image 72 to 87 and the text 2 to 71. Parts that are not shown stay null, which the
// callers test for.
CTreeListHeaderCtrl::CaptionParts CTreeListHeaderCtrl::PartsOf(int column, QRect caption, bool pressed) const
{
    CaptionParts parts;
    // A pressed caption moves one pixel right and down as a whole, which makes it look pushed in.
    QRect content = pressed ? caption.translated(1, 1) : caption.adjusted(0, 0, -1, -1);
    content.adjust(2, 0, -3, 0);
    parts.content = content;
    if (content.isEmpty())
        return parts;
    const uint32_t format = m_list->GetColumnFormat(column);
    // A blank mark (0) reserves its room too, so the text does not shift when the column joins or
    // leaves a sort list that stays non-empty.
    if (SortMarkOf(column) >= 0) {
        parts.sortMark = Centred16(content, content.right() + 1 - kSortMarkWidth, kSortMarkWidth);
        content.setRight(content.right() - kSortMarkWidth);
    }
    if ((format & TLCOL_SHOW_IMAGE) && !content.isEmpty()) {
        if (format & TLCOL_IMAGE_CENTER) {
            parts.image = Centred16(content, content.left() + (content.width() - kImageWidth) / 2, kImageWidth);
            // A centred image uses up the whole content, so no text is placed beside it.
            content = QRect();
        } else if (format & TLCOL_IMAGE_RIGHT) {
            parts.image = Centred16(content, content.right() + 1 - kImageWidth, kImageWidth);
            content.setRight(content.right() - kImageWidth);
        } else {
            parts.image = Centred16(content, content.left(), kImageWidth);
            content.setLeft(content.left() + kImageWidth);
        }
    }
    if ((format & TLCOL_SHOW_CAPTION) && !content.isEmpty())
        parts.text = content;
    return parts;
}

void CTreeListHeaderCtrl::DrawCaptionContent(QPainter& painter, int column, QRect caption, bool pressed) const
{
    const CaptionParts parts = PartsOf(column, caption, pressed);
    if (parts.content.isEmpty())
        return;
    // Save and restore confine the clip, font and pen to this caption; paintEvent goes on to draw
    // the next column with the same painter.
    painter.save();
    painter.setClipRect(caption);
    if (const int mark = SortMarkOf(column); mark >= 0 && mark < static_cast<int>(m_sortMarks.size()))
        painter.drawPixmap(parts.sortMark.topLeft(), m_sortMarks[static_cast<size_t>(mark)]);
    const int image = m_list->GetColumnImage(column);
    if (!parts.image.isNull() && image >= 0 && m_captionImages && image < static_cast<int>(m_captionImages->size()))
        painter.drawPixmap(parts.image.topLeft(), (*m_captionImages)[static_cast<size_t>(image)]);
    if (!parts.text.isNull()) {
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(parts.text.adjusted(1, 0, -1, 0), CaptionAlignment(m_list->GetColumnFormat(column)),
                         m_list->GetColumnText(column));
    }
    painter.restore();
}

// Defined here because the unique_ptr members need the complete drag and drop window types to
// delete them, and the header only forward-declares those.
CTreeListHeaderCtrl::~CTreeListHeaderCtrl() = default;

void CTreeListHeaderCtrl::SetHeaderStyle(uint32_t style)
{
    m_style = style;
    setVisible(style & kShown);
    update();
}

// Goes by the style bit rather than the widget's visibility, so layout gets the right height even
// before the parent is shown.
int CTreeListHeaderCtrl::HeaderHeight() const
{
    return (m_style & kShown) ? fontMetrics().height() + 8 : 0;
}

void CTreeListHeaderCtrl::LayoutIn(QRect& rect)
{
    // QRect's bottom is inclusive, hence the -1: a height of 24 from top 0 ends at 23, and a
    // hidden header yields a rectangle of height 0.
    rect.setBottom(rect.top() + HeaderHeight() - 1);
    setGeometry(rect);
}

int CTreeListHeaderCtrl::TotalWidth() const
{
    return m_list->GetWidth();
}

QRect CTreeListHeaderCtrl::ColumnRect(int column) const
{
    int x = 0;
    for (int c : m_list->DisplayOrder()) {
        const int width = m_list->GetColumnWidth(c);
        if (c == column)
            return QRect(x, 0, width, HeaderHeight());
        x += width;
    }
    return {};
}

// The divider reaches from 3 pixels left of a column's right edge to 2 pixels right of it. The
// uneven tie rule serves zero-width columns, which share an edge with the column before them: with
// widths 100 and 0, x 98 picks the first column and x 101 the second, so a collapsed column can be
// pulled open again.
int CTreeListHeaderCtrl::DividerAt(int x, int y) const
{
    const int scroll = m_list->GetScrollPosX();
    const int at = x + scroll;
    if (HeaderHeight() == 0 || y < 0 || y >= HeaderHeight() || at < 0 || at > TotalWidth() + 2)
        return -1;
    int best = -1;
    int bestDistance = 0;
    int right = 0;
    for (int c : m_list->DisplayOrder()) {
        right += m_list->GetColumnWidth(c);
        if (m_list->GetColumnFormat(c, TLCOL_FIXED_WIDTH))
            continue;
        // Left of the edge a column must be strictly nearer; right of it, as near.
        if (at >= right - 3 && at < right && (best < 0 || right - at < bestDistance)) {
            best = c;
            bestDistance = right - at;
        } else if (at >= right && at <= right + 2 && (best < 0 || at - right <= bestDistance)) {
            best = c;
            bestDistance = at - right;
        }
    }
    return best;
}

// Each edge competes for the half columns on both sides, and the nearest wins. With widths 100 and
// 60, x 70 is 30 from the edge at 100 and gives "after the first column"; x 50 is equally far from
// 0 and 100 and stays "before the first column", since the loop needs a strictly smaller distance
// there.
CTreeListHeaderCtrl::DropPosition CTreeListHeaderCtrl::DropPositionAt(int x, int y) const
{
    const std::vector<int>& order = m_list->DisplayOrder();
    const int at = x + m_list->GetScrollPosX();
    DropPosition best;
    if (order.empty() || y < 0 || y >= std::max(HeaderHeight(), 1) || at < -kDropReach ||
        at > TotalWidth() + kDropReach)
        return best;
    int bestDistance = 0;
    // The left end of the strip is no column's right edge, so it is tried separately before the
    // loop.
    const int first = m_list->GetColumnWidth(order.front());
    if (at >= -kDropReach && at < 0) {
        best = {order.front(), false};
        bestDistance = -at;
    } else if (at >= 0 && at <= std::max(first / 2, kDropReach)) {
        best = {order.front(), false};
        bestDistance = at;
    }
    int right = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const int width = m_list->GetColumnWidth(order[i]);
        right += width;
        const int next = i + 1 < order.size() ? m_list->GetColumnWidth(order[i + 1]) / 2 : 0;
        const int before = std::max(width / 2, kDropReach);
        const int beyond = i + 1 < order.size() ? std::max(next, kDropReach) : kDropReach;
        if (at >= right - before && at < right && (!best.Valid() || right - at < bestDistance)) {
            best = {order[i], true};
            bestDistance = right - at;
        } else if (at >= right && at <= right + beyond && (!best.Valid() || at - right <= bestDistance)) {
            best = {order[i], true};
            bestDistance = at - right;
        }
    }
    return best;
}

bool CTreeListHeaderCtrl::DropColumn(int column, DropPosition position)
{
    if (!position.Valid() || position.column == column)
        return false;
    // Works on a copy and takes the column out before looking up the target, because erasing would
    // shift or invalidate the target iterator. Moving column 0 after 2 in 0, 1, 2 goes through 1,
    // 2 to 1, 2, 0.
    std::vector<int> order = m_list->DisplayOrder();
    order.erase(std::remove(order.begin(), order.end(), column), order.end());
    const auto target = std::find(order.begin(), order.end(), position.column);
    if (target == order.end())
        return false;
    const auto at = position.after ? target + 1 : target;
    order.insert(at, column);
    m_list->SetColumnOrderArray(static_cast<int>(order.size()), order.data());
    update();
    return true;
}

int CTreeListHeaderCtrl::ResizedWidth(int column, int x) const
{
    const CTreeListColumnInfo* info = m_list->ColumnInfo(column);
    if (!info)
        return 0;
    // The press stored m_nTrackX with the scroll position included, so scrolling during the drag
    // is accounted for. A column 100 wide, grabbed at 198 and dragged to 228, becomes 130.
    int width = x + m_list->GetScrollPosX() + info->m_nTrackWidth - info->m_nTrackX;
    width = std::max(width, info->m_nMin);
    // A maximum of 0 means no upper limit.
    if (info->m_nMax != 0)
        width = std::min(width, info->m_nMax);
    return width;
}

int CTreeListHeaderCtrl::CaptionAt(int x, int y) const
{
    if (y < 0 || y >= HeaderHeight())
        return -1;
    const int at = x + m_list->GetScrollPosX();
    for (int c : m_list->DisplayOrder()) {
        const QRect rect = ColumnRect(c);
        if (rect.width() <= 0 || at < rect.left() || at > rect.right())
            continue;
        // Only a part of the caption starts a drag: its border and any room
        // the format leaves empty do not.
        const CaptionParts parts = PartsOf(c, rect, false);
        for (const QRect& part : {parts.sortMark, parts.image, parts.text}) {
            if (!part.isNull() && at >= part.left() && at <= part.right())
                return c;
        }
        // Columns do not overlap, so once the one under x has no part there, no later column can
        // match.
        return -1;
    }
    return -1;
}

void CTreeListHeaderCtrl::mousePressEvent(QMouseEvent* event)
{
    m_list->GetTipCtrl()->Hide();
    // An open edit ends first: a refused commit keeps the press from the
    // header, a right press cancels it.
    if (m_list->GetState(TLSTATE_EDITING)) {
        if (event->button() == Qt::RightButton) {
            m_list->CancelModify();
            return;
        }
        if (event->button() == Qt::LeftButton && m_list->FinishModify() == 0)
            return;
    }
    // While a resize or drag is running, a further press must not replace m_active or the stored
    // start values.
    if (event->button() != Qt::LeftButton || m_resizing || m_dragging) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const int divider = DividerAt(point.x(), point.y());
    // Dividers are tried before captions because their reach extends into the next caption.
    // Resizing also does not depend on the drag style bits tested below.
    if (divider >= 0) {
        CTreeListColumnInfo* info = m_list->ColumnInfo(divider);
        m_active = divider;
        m_resizing = true;
        info->m_nTrackWidth = info->m_nWidth;
        info->m_nTrackX = point.x() + m_list->GetScrollPosX();
        return;
    }
    if (!(m_style & (kColumnDrag | kFreeDrag)))
        return;
    m_list->setFocus();
    const int caption = CaptionAt(point.x(), point.y());
    if (caption < 0)
        return;
    m_active = caption;
    m_dragging = true;
    m_dragStart = point;
    // Draws the caption pressed at once, as paintEvent does for m_active while m_dragging is set.
    repaint();
}

void CTreeListHeaderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // A tip over the rows goes as soon as the mouse is over the captions.
    m_list->GetTipCtrl()->Hide();
    const QPoint point = event->position().toPoint();
    if (m_resizing) {
        // The width follows the mouse live; the current limits are passed back so that they stay
        // as they are.
        m_list->SetColumnWidth(m_active, ResizedWidth(m_active, point.x()), m_list->ColumnInfo(m_active)->m_nMin,
                               m_list->ColumnInfo(m_active)->m_nMax);
        return;
    }
    if (m_dragging) {
        ShowFeedback(point);
        return;
    }
    const int divider = DividerAt(point.x(), point.y());
    if (divider < 0)
        unsetCursor();
    else
        setCursor(m_list->GetColumnWidth(divider) > 0 ? Qt::SplitHCursor : Qt::SizeHorCursor);
}

void CTreeListHeaderCtrl::EndResize(int x)
{
    CTreeListColumnInfo* info = m_list->ColumnInfo(m_active);
    if (info) {
        m_list->SetColumnWidth(m_active, ResizedWidth(m_active, x), info->m_nMin, info->m_nMax);
        // Cleared only after ResizedWidth has used them.
        info->m_nTrackWidth = info->m_nTrackX = 0;
    }
    m_resizing = false;
    m_active = -1;
}

void CTreeListHeaderCtrl::EndDrag(QPoint point)
{
    m_dragging = false;
    m_dragWnd.reset();
    m_dropWnd.reset();
    // m_active must still name the dragged column here. A release outside the strip gives an
    // invalid position, which DropColumn turns down, leaving the order alone.
    DropColumn(m_active, DropPositionAt(point.x(), point.y()));
    m_active = -1;
    update();
    m_list->viewport()->update();
}

void CTreeListHeaderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_resizing)
        EndResize(event->position().toPoint().x());
    else if (m_dragging)
        EndDrag(event->position().toPoint());
    else
        QWidget::mouseReleaseEvent(event);
}

// Qt sends this in place of the second press, and the base version would forward it to
// mousePressEvent. The first click's release has already ended its resize, so the divider is
// looked up afresh.
void CTreeListHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int divider = m_resizing || m_dragging ? -1 : DividerAt(point.x(), point.y());
    if (divider < 0)
        return;
    if (event->button() == Qt::LeftButton)
        m_list->SetColumnWidth(divider, -2, 0, 0);
    else if (event->button() == Qt::RightButton)
        m_list->SetColumnWidth(divider, -1, 0, 0);
}

// The drop marker appears from the first move, but the dragged caption's window waits for the
// platform's drag distance. Once created it keeps following, even when the mouse returns close to
// the start.
void CTreeListHeaderCtrl::ShowFeedback(QPoint point)
{
    const DropPosition drop = DropPositionAt(point.x(), point.y());
    if (!m_dropWnd)
        m_dropWnd = std::make_unique<CTLHDropWnd>(HeaderHeight());
    if (drop.Valid()) {
        const QRect rect = ColumnRect(drop.column);
        const int x = (drop.after ? rect.right() + 1 : rect.left()) - m_list->GetScrollPosX();
        m_dropWnd->Place(mapToGlobal(QPoint(x - 6, -11)));
    } else {
        m_dropWnd->hide();
    }
    if (!m_dragWnd && (point - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!m_dragWnd)
        m_dragWnd = std::make_unique<CTLHDragWnd>(m_list, m_active);
    QRect rect = ColumnRect(m_active).translated(-m_list->GetScrollPosX(), 0);
    const QPoint offset = point - m_dragStart;
    // Without kFreeDrag the dragged caption slides along the strip and ignores vertical movement.
    rect.translate(offset.x(), (m_style & kFreeDrag) ? offset.y() : 0);
    m_dragWnd->Place(QRect(mapToGlobal(rect.topLeft()), rect.size()));
}

void CTreeListHeaderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int x = -m_list->GetScrollPosX();
    for (int column : m_list->DisplayOrder()) {
        const CTreeListColumnInfo* info = m_list->ColumnInfo(column);
        // Skipped columns do not advance x, so the captions on either side adjoin.
        if (!info || info->m_nWidth <= 0)
            continue;
        const bool pressed = m_dragging && column == m_active;
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = QRect(x, 0, info->m_nWidth, height());
        option.section = column;
        if (pressed)
            option.state |= QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
        DrawCaptionContent(painter, column, option.rect, pressed);
        x += info->m_nWidth;
    }
    // Fills what the captions leave uncovered at the right.
    if (x < width()) {
        const QRect rest(x, 0, width() - x, height());
        // A tinted control has a flat strip beside its captions.
        if (m_list->GetStyle() & TLCS_TINTED_BACK) {
            painter.fillRect(rest, kFlatFill);
        } else {
            QStyleOptionHeader option;
            option.initFrom(this);
            option.rect = rest;
            option.position = QStyleOptionHeader::End;
            style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
        }
    }
}
