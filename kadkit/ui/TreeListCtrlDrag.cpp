// Item drag and drop between tree-list controls of this program. The source
// calls the target under the cursor directly; each asks its own parent.
#include "kadkit/ui/TreeListCtrl.h"

#include "kadkit/ui/TLCDragWnd.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

namespace {
// The timer ids are direct indices into m_timerDue and m_timerPeriod, where a due time of 0 means
// stopped. A further id must also fit the range test in IsTimerRunning and join the loop in
// CheckTimers.
constexpr int kExpandTimer = 1;
constexpr int kScrollTimer = 2;

// The static sits inside the function so that it is constructed on first use, whatever order other
// static objects start in. The reference lets SetControlFinder replace it.
std::function<CTreeListCtrl*(QPoint)>& Finder()
{
    static std::function<CTreeListCtrl*(QPoint)> finder;
    return finder;
}
}  // namespace

// The finder is shared by all controls, not kept per instance. Passing an empty function brings
// back the widget walk in ControlAt.
void CTreeListCtrl::SetControlFinder(std::function<CTreeListCtrl*(QPoint)> finder)
{
    Finder() = std::move(finder);
}

CTreeListCtrl* CTreeListCtrl::ControlAt(QPoint screenPoint)
{
    if (Finder())
        return Finder()(screenPoint);
    // widgetAt gives the innermost widget, which over a list is usually its viewport, so the walk
    // climbs the parents until it meets a list control.
    for (QWidget* at = QApplication::widgetAt(screenPoint); at; at = at->parentWidget()) {
        if (auto* list = dynamic_cast<CTreeListCtrl*>(at))
            return list;
    }
    return nullptr;
}

// ------------------------------------------------------------------ target

int CTreeListCtrl::DragEnter(CTreeListCtrl* source)
{
    if (!(m_style & TLCS_DROP))
        return 0;
    // A negative answer from the parent refuses the drag. The source then gets 0 and does not
    // adopt this control as its target.
    return NotifyDrop(TLNM_DRAG_ENTER, source, nullptr) < 0 ? 0 : 1;
}

// Climbs from the item to the level of the active item and reports whether the item reached there
// is selected. With the active item at level 2 and the given item at level 4, two parents are
// climbed. DragOver uses this to keep a selection from being dropped into itself.
int CTreeListCtrl::IsInSelectsTree(const CTreeListItem* item) const
{
    const CTreeListItem* active = GetSelectedItem();
    if (!active || !item)
        return 0;
    while (item && item->m_nLevel > active->m_nLevel)
        item = item->m_pParent;
    return item && item->GetSelected() ? 1 : 0;
}

// Returns 0 for a refused place, 1 for a place where a drop does nothing, 2 for a drop on an item
// and 3 for a drop on the empty area. The source picks its cursor from this number, and Drop
// decides by it whether to notify.
int CTreeListCtrl::DragOver(CTreeListCtrl* source, QPoint screenPoint, CTreeListItem** itemOut)
{
    CTreeListItem* hover = HitTest(viewport()->mapFromGlobal(screenPoint));
    if (itemOut)
        *itemOut = hover;
    int result = 1;
    const bool drop = m_style & TLCS_DROP;
    const bool empty = m_style & TLCS_DROP_EMPTY;
    if (source != this) {
        if (drop && hover)
            result = NotifyDrop(TLNM_DRAG_OVER, source, hover) < 0 ? 0 : 2;
        else
            result = drop && empty ? 3 : 0;
    } else if (drop && (m_style & TLCS_DROP_SELF)) {
        const CTreeListItem* active = GetSelectedItem();
        if (!hover)
            result = !empty ? 1 : (active && active->m_nLevel == 1 ? 1 : 3);
        else if (IsInSelectsTree(hover))
            result = 1;
        else
            result = NotifyDrop(TLNM_DRAG_OVER, source, hover) < 0 ? 0 : 2;
    }
    const bool tree = m_style & TLCS_TREE;
    if (result == 0) {
        m_dropTarget = nullptr;
        // A refused row is still remembered as hovered, because the timers must be able to scroll
        // past it or open it to reach a row that accepts.
        m_hoverItem = hover;
        m_hoverRow = GetTreeListItem(hover);
        if (tree) {
            // Every call moves both due times on, so the timers measure how long the drag has
            // rested since the last DragOver.
            StartTimer(kScrollTimer, 100);
            StartTimer(kExpandTimer, 500);
        }
    } else if (result == 2) {
        m_dropTarget = m_hoverItem = hover;
        m_hoverRow = GetTreeListItem(hover);
        if (tree) {
            StartTimer(kScrollTimer, 200);
            StartTimer(kExpandTimer, 1000);
        }
    } else {
        // The timers are not stopped here. With m_hoverRow at -1 the expand timer finds no item
        // and opens nothing.
        m_dropTarget = m_hoverItem = nullptr;
        m_hoverRow = -1;
    }
    viewport()->update();
    return result;
}

int CTreeListCtrl::DragLeave(CTreeListCtrl* source)
{
    NotifyDrop(TLNM_DRAG_LEAVE, source, nullptr);
    m_dropTarget = m_hoverItem = nullptr;
    m_hoverRow = -1;
    // Zeroing the due times is enough; the poll timer stops itself at the next CheckTimers.
    m_timerDue[kExpandTimer] = m_timerDue[kScrollTimer] = 0;
    viewport()->update();
    return 1;
}

int CTreeListCtrl::Drop(CTreeListCtrl* source, QPoint screenPoint)
{
    CTreeListItem* item = nullptr;
    // The decision is made afresh for the release point. DragLeave then removes marks and timers
    // before the parent hears of the drop, and the local item survives that reset.
    const int result = DragOver(source, screenPoint, &item);
    DragLeave(source);
    if (result == 2 || result == 3)
        NotifyDrop(TLNM_DROP, source, result == 3 ? nullptr : item);
    return 0;
}

void CTreeListCtrl::SetTargetItem(CTreeListItem* item)
{
    m_dropTarget = item;
    viewport()->update();
}

void CTreeListCtrl::SetHoverItem(CTreeListItem* item)
{
    // Item and row must change together, since OnTimer finds the item by row and compares it with
    // m_hoverItem.
    m_hoverItem = item;
    m_hoverRow = GetTreeListItem(item);
    viewport()->update();
}

// ------------------------------------------------------------------ timers

void CTreeListCtrl::StartTimer(int id, int ms)
{
    // Timed on the program's clock, so a wait can be moved on in tests.
    m_timerDue[id] = platform::CurrentClock().TickCount64() + static_cast<uint64_t>(ms);
    m_timerPeriod[id] = ms;
    // One poll timer, made on first use and owned by the control, serves both ids. CheckTimers
    // compares the due times with the program's clock.
    if (!m_timerPoll) {
        m_timerPoll = new QTimer(this);
        m_timerPoll->setInterval(20);
        QObject::connect(m_timerPoll, &QTimer::timeout, this, [this] { CheckTimers(); });
    }
    m_timerPoll->start();
}

bool CTreeListCtrl::IsTimerRunning(int id) const
{
    return id > 0 && id < 3 && m_timerDue[id] != 0;
}

void CTreeListCtrl::CheckTimers()
{
    const uint64_t now = platform::CurrentClock().TickCount64();
    for (int id : {kExpandTimer, kScrollTimer}) {
        if (m_timerDue[id] == 0 || now < m_timerDue[id])
            continue;
        // The due time is written before OnTimer runs, so that the handler can still stop the
        // scroll timer by setting it to 0. The expand timer fires once.
        m_timerDue[id] = id == kScrollTimer ? now + static_cast<uint64_t>(m_timerPeriod[id]) : 0;
        OnTimer(id);
    }
    if (m_timerPoll && !IsTimerRunning(kExpandTimer) && !IsTimerRunning(kScrollTimer))
        m_timerPoll->stop();
}

void CTreeListCtrl::OnTimer(int id)
{
    // The item is looked up again by its row. If the rows changed during the wait, it differs from
    // m_hoverItem and nothing is opened.
    CTreeListItem* under = m_hoverRow >= 0 ? GetTreeListItem(m_hoverRow) : nullptr;
    if (id == kExpandTimer) {
        m_timerDue[kExpandTimer] = 0;
        const bool canExpand = under && (!(under->GetState() & TLITEM_OPENED_ONCE) || under->m_pChild);
        if (under && under == m_hoverItem && !under->IsOpen() && canExpand)
            Expand(under, TLEX_OPEN);
        return;
    }
    const int p = m_vpos;
    const int n = GetCountPerPage();
    const int r = GetTreeListItem(under);
    // With p = 10 and n = 8, row 10 scrolls up, rows from 17 on scroll down, and rows 11 to 16
    // stop the timer. Row 0 does not scroll. A scroll also cancels a waiting expansion.
    if (r > 0 && r == p) {
        m_timerDue[kExpandTimer] = 0;
        ScrollLines(-1);
        SetHoverItem(GetTreeListItem(m_hoverRow));
    } else if (r > 0 && r >= p + n - 1) {
        m_timerDue[kExpandTimer] = 0;
        ScrollLines(1);
        SetHoverItem(GetTreeListItem(m_hoverRow));
    } else {
        m_timerDue[kScrollTimer] = 0;
    }
}

// ------------------------------------------------------------------ source

QImage CTreeListCtrl::DragRowsImage()
{
    // The rows around the press point, drawn so that the point is the
    // image's centre; what stays white becomes clear when it is faded.
    constexpr int kSize = CTLCDragWnd::kSize;
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFFu);
    if (m_itemHeight <= 0)
        return image;
    QPainter painter(&image);
    painter.setFont(font());
    painter.translate(kSize / 2 - m_dragStart.x(), kSize / 2 - m_dragStart.y());
    // The first row whose top is inside the image, never before row 0.
    const int above = kSize / 2 - m_dragStart.y() + RowRect(0).top();
    // Rounds so that the first row's top is not above the image. With 18-pixel rows, above = 40
    // gives -2 and a top at 4, while above = -40 gives 3 and a top at 14.
    const int offset = above >= 0 ? -(above / m_itemHeight) : (-above + m_itemHeight - 1) / m_itemHeight;
    const int first = std::max(0, m_vpos + offset);
    const int last = first + kSize / m_itemHeight + 2;
    const int rows = GetVisibleCount();
    // While this flag is set, DrawItemBkgnd paints nothing and DrawItemText leaves out unrelated
    // rows, so the selection fill is painted in the loop. It must be reset before normal painting.
    m_drawingDragImage = true;
    CTreeListItem* item = GetTreeListItem(first);
    int row = first;
    for (; row <= last && item; ++row, item = GetNextVisibleItem(item)) {
        const QRect rect = RowRect(row - m_vpos);
        if (item->GetSelected())
            painter.fillRect(rect, IsFocused() ? m_secondSelFill : m_inactiveSelFill);
        DrawItem(painter, item, rect);
    }
    for (row = std::max(row, rows); row <= last; ++row)
        DrawGrid(painter, RowRect(row - m_vpos));
    m_drawingDragImage = false;
    return image;
}

int CTreeListCtrl::BeginDraging(QPoint point)
{
    if (!(m_style & TLCS_DRAG) || NotifyDrop(TLNM_BEGIN_DRAG, this, nullptr) < 0)
        return 0;
    m_state |= TLSTATE_DRAGGING;
    // The press point serves twice later: DoDraging measures the start distance from it, and
    // DragRowsImage centres its picture on it.
    m_dragStart = point;
    return 1;
}

int CTreeListCtrl::DoDraging(QPoint point)
{
    // The existence of m_dragWnd marks a drag that has passed the start distance, so later moves
    // skip the test and reuse both windows.
    if (!m_dragWnd) {
        if ((point - m_dragStart).manhattanLength() < QApplication::startDragDistance())
            return 0;
        const QImage rows = DragRowsImage();
        QImage row(std::max(1, m_itemsRect.width()), std::max(1, m_itemHeight), QImage::Format_RGB32);
        row.fill(m_tintedBack);
        if (CTreeListItem* active = GetSelectedItem()) {
            QPainter rowPainter(&row);
            rowPainter.setFont(font());
            DrawItem(rowPainter, active, QRect(-m_hpos, 0, GetWidth(), m_itemHeight));
        }
        m_dragWnd = std::make_unique<CTLCDragWnd>(this, rows, row);
        m_dropWnd = std::make_unique<CTLCDropWnd>();
    }
    const QPoint screen = viewport()->mapToGlobal(point);
    m_dragWnd->Place(screen);
    CTreeListCtrl* target = ControlAt(screen);
    // The old target must be left before another is entered, or its marks and timers would stay
    // active.
    if (target && m_dragTarget && m_dragTarget != target) {
        m_dragTarget->DragLeave(this);
        m_dragTarget = nullptr;
    }
    if (!target) {
        if (m_dragTarget)
            m_dragTarget->DragLeave(this);
        m_dragTarget = nullptr;
        viewport()->setCursor(Qt::ForbiddenCursor);
        m_dropWnd->hide();
        return 0;
    }
    // A control that refused leaves m_dragTarget null and is therefore asked again on the next
    // move.
    if (!m_dragTarget && target->DragEnter(this))
        m_dragTarget = target;
    if (!m_dragTarget) {
        viewport()->setCursor(Qt::ForbiddenCursor);
        m_dropWnd->hide();
        return 0;
    }
    CTreeListItem* over = nullptr;
    const int result = m_dragTarget->DragOver(this, screen, &over);
    if (result == 0 || result == 1) {
        viewport()->setCursor(result == 0 ? Qt::ForbiddenCursor : Qt::ArrowCursor);
        m_dropWnd->hide();
    } else if (result == 2 || result == 3) {
        viewport()->setCursor(Qt::DragMoveCursor);
        QRect row;
        // A drop on the empty area points below the last row.
        CTreeListItem* at = over ? over : m_dragTarget->GetTreeListItem(m_dragTarget->GetVisibleCount() - 1);
        if (at && m_dragTarget->GetItemRect(at, row)) {
            // Over an item the marker points at the row's middle. For the empty area it goes half
            // a row below the last one: a row with top 100 and height 18 has its bottom at 117 and
            // gives 126.
            const QPoint left = m_dragTarget->viewport()->mapToGlobal(
                QPoint(0, over ? row.center().y() : row.bottom() + row.height() / 2));
            m_dropWnd->Place(left);
        }
    }
    return result;
}

int CTreeListCtrl::EndDraging(QPoint point)
{
    // The drag windows go first, so that neither can be the widget found at the release point.
    m_dragWnd.reset();
    m_dropWnd.reset();
    const QPoint screen = viewport()->mapToGlobal(point);
    if (CTreeListCtrl* target = ControlAt(screen))
        target->Drop(this, screen);
    // The dragging state is cleared after Drop, so it is still set while the target's parent
    // handles the drop.
    m_state &= ~TLSTATE_DRAGGING;
    m_dragTarget = nullptr;
    viewport()->unsetCursor();
    return 1;
}

int CTreeListCtrl::EndDraging()
{
    m_dragWnd.reset();
    m_dropWnd.reset();
    // Ends the drag without a drop; the target is told to leave so that it clears its marks and
    // timers.
    if (m_dragTarget)
        m_dragTarget->DragLeave(this);
    m_dragTarget = nullptr;
    m_state &= ~TLSTATE_DRAGGING;
    viewport()->unsetCursor();
    return 1;
}
