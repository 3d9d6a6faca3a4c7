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
constexpr int kDropReach = 16;
}

CTreeListHeaderCtrl::CTreeListHeaderCtrl(CTreeListCtrl* list) : QWidget(list), m_list(list)
{
    setMouseTracking(true);
}

CTreeListHeaderCtrl::~CTreeListHeaderCtrl() = default;

void CTreeListHeaderCtrl::SetHeaderStyle(uint32_t style)
{
    m_style = style;
    setVisible(style & kShown);
    update();
}

int CTreeListHeaderCtrl::HeaderHeight() const
{
    return (m_style & kShown) ? fontMetrics().height() + 8 : 0;
}

void CTreeListHeaderCtrl::LayoutIn(QRect& rect)
{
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

CTreeListHeaderCtrl::DropPosition CTreeListHeaderCtrl::DropPositionAt(int x, int y) const
{
    const std::vector<int>& order = m_list->DisplayOrder();
    const int at = x + m_list->GetScrollPosX();
    DropPosition best;
    if (order.empty() || y < 0 || y >= std::max(HeaderHeight(), 1) || at < -kDropReach ||
        at > TotalWidth() + kDropReach)
        return best;
    int bestDistance = 0;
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
    int width = x + m_list->GetScrollPosX() + info->m_nTrackWidth - info->m_nTrackX;
    width = std::max(width, info->m_nMin);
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
        // The caption's border (2 pixels left, 3 right) starts no drag.
        if (rect.width() > 0 && at >= rect.left() + 2 && at < rect.right() + 1 - 3)
            return c;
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
    if (event->button() != Qt::LeftButton || m_resizing || m_dragging) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const int divider = DividerAt(point.x(), point.y());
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
    repaint();
}

void CTreeListHeaderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // A tip over the rows goes as soon as the mouse is over the captions.
    m_list->GetTipCtrl()->Hide();
    const QPoint point = event->position().toPoint();
    if (m_resizing) {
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
    rect.translate(offset.x(), (m_style & kFreeDrag) ? offset.y() : 0);
    m_dragWnd->Place(QRect(mapToGlobal(rect.topLeft()), rect.size()));
}

void CTreeListHeaderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int x = -m_list->GetScrollPosX();
    for (int column : m_list->DisplayOrder()) {
        const CTreeListColumnInfo* info = m_list->ColumnInfo(column);
        if (!info || info->m_nWidth <= 0)
            continue;
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = QRect(x, 0, info->m_nWidth, height());
        option.section = column;
        if (m_dragging && column == m_active)
            option.state |= QStyle::State_Sunken;
        if (info->m_dwFormat & TLCOL_SHOW_CAPTION)
            option.text = info->m_strCaption;
        const uint32_t f = info->m_dwFormat;
        option.textAlignment = (f & TLCOL_CAPTION_LEFT)    ? Qt::AlignLeft
                               : (f & TLCOL_CAPTION_RIGHT) ? Qt::AlignRight
                                                           : Qt::AlignHCenter;
        option.textAlignment |= Qt::AlignVCenter;
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        x += info->m_nWidth;
    }
    if (x < width()) {
        QStyleOptionHeader rest;
        rest.initFrom(this);
        rest.rect = QRect(x, 0, width() - x, height());
        rest.position = QStyleOptionHeader::End;
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &rest, &painter, this);
    }
}
