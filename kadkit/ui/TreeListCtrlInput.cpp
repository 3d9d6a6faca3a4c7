// Mouse and keyboard input of the tree-list control, and the hover tip.
#include "kadkit/ui/TreeListCtrl.h"

#include "kadkit/ui/TreeListHeaderCtrl.h"
#include "kadkit/ui/TreeListTipCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
// Hits on these small boxes act by themselves: they do not select the row, they turn the pointer
// into a hand, and a double click on them counts as two presses.
constexpr uint32_t kBoxes = TLHIT_BUTTON | TLHIT_CHECK | TLHIT_LOCK;

// An item without TLITEM_OPENED_ONCE counts as expandable even with no children, so a listener can
// still supply them at TLNM_OPENING. With that bit set, a child is required.
bool CanExpand(const CTreeListItem* item)
{
    return !(item->GetState() & TLITEM_OPENED_ONCE) || item->m_pChild;
}
}  // namespace

void CTreeListCtrl::ToggleOpen(CTreeListItem* item, int column)
{
    if (Notify(TLNM_OPENING, item, column) == -1)
        return;
    setUpdatesEnabled(false);
    // StatCollapse runs before the item closes and StatExpand after it opens, so both see the item
    // while it is open.
    if (item->IsOpen()) {
        StatCollapse(item);
        item->Collapse();
    } else {
        item->Expand();
        StatExpand(item);
    }
    setUpdatesEnabled(true);
    Layout();
    viewport()->update();
    Notify(TLNM_OPENED, item, column);
}

void CTreeListCtrl::OnLButtonDown(QPoint point, bool control)
{
    setFocus();
    uint32_t flags = 0;
    int column = 0;
    CTreeListItem* item = HitTest(point, &flags, &column);
    if (!item) {
        FinishModify();
        SelectItem(nullptr, 0, true);
    } else {
        if ((m_style & TLCS_TREE) && (flags & TLHIT_BUTTON)) {
            if (!item->IsOpen())
                Expand(item, TLEX_OPEN);
            else if (CanExpand(item))
                ToggleOpen(item, column);
        }
        if (flags & TLHIT_CHECK)
            SetItemCheck(item);
        if (flags & TLHIT_LOCK)
            SetItemLock(item);
        // A press on another column of the edited item moves the edit there; BeginModify commits
        // the old cell first.
        if ((flags & TLHIT_TEXT) && (m_state & TLSTATE_EDITING)) {
            if (item == m_editItem)
                BeginModify(item, column);
            else
                FinishModify();
        }
        if ((flags & (TLHIT_ROW | TLHIT_IMAGE | TLHIT_TEXT)) && !(flags & kBoxes)) {
            // A row already selected is just made the active one, which keeps the rest of a
            // multiple selection together for the drag that may start below.
            if (item->GetSelected())
                ActiveItem(item, column);
            else
                SelectItem(item, column, !control);
            if (BeginDraging(point))
                m_state |= TLSTATE_CAPTURED;
        }
    }
    Layout();
    viewport()->update();
}

void CTreeListCtrl::OnLButtonDblClk(QPoint point)
{
    uint32_t flags = 0;
    int column = 0;
    CTreeListItem* item = HitTest(point, &flags, &column);
    if (!item)
        return;
    if ((m_style & TLCS_TREE) && (flags & (TLHIT_IMAGE | TLHIT_TEXT)) && CanExpand(item))
        ToggleOpen(item, column);
    Layout();
    viewport()->update();
}

void CTreeListCtrl::OnRButtonDown(QPoint point, bool control)
{
    setFocus();
    uint32_t flags = 0;
    int column = 0;
    CTreeListItem* item = HitTest(point, &flags, &column);
    if (item && !(flags & TLHIT_BUTTON)) {
        SelectItem(item, column, !control);
    } else if (!item) {
        CancelModify();
        SelectItem(nullptr, 0, true);
    }
    Layout();
    viewport()->update();
}

// While an edit is open a press elsewhere first commits it (left) or
// cancels it (right); a refused commit keeps the press from going on.
bool CTreeListCtrl::EditEatsPress(QPoint point, bool right)
{
    if (!(m_state & TLSTATE_EDITING))
        return false;
    CTreeListItem* item = HitTest(point);
    if (right) {
        if (item != m_editItem)
            CancelModify();
        // While an edit is open a right press never reaches OnRButtonDown, even after the cancel.
        return true;
    }
    // A press on the edited item itself goes through without a commit. Otherwise, with an edit
    // known to be open, 0 from FinishModify means the listener refused, and the press is dropped
    // so that the selection does not move away from the reopened editor.
    return item != m_editItem && FinishModify() == 0;
}

void CTreeListCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->button() == Qt::LeftButton) {
        if (!EditEatsPress(point, false))
            OnLButtonDown(point, control);
    } else if (event->button() == Qt::RightButton) {
        if (m_state & TLSTATE_DRAGGING)
            return;
        if (!EditEatsPress(point, true))
            OnRButtonDown(point, control);
    }
}

void CTreeListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    uint32_t flags = 0;
    HitTest(point, &flags);
    // On a button or a box a double click is a second press.
    if (event->button() == Qt::LeftButton && (flags & kBoxes)) {
        mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(point);
}

void CTreeListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (m_state & TLSTATE_DRAGGING)) {
        m_state &= ~TLSTATE_CAPTURED;
        EndDraging(event->position().toPoint());
        viewport()->update();
    }
}

void CTreeListCtrl::ShowTipAt(QPoint point)
{
    uint32_t flags = 0;
    int column = 0;
    QRect rect;
    CTreeListItem* item = HitTest(point, &flags, &column, &rect);
    const bool buttons = QApplication::mouseButtons() != Qt::NoButton;
    // The tip needs an item under the pointer, the focus flag and no pressed button; when one of
    // these is missing it is hidden.
    if (!item || !(m_state & TLSTATE_FOCUSED) || buttons) {
        m_tip->Hide();
        return;
    }
    const uint32_t format = GetColumnFormat(column);
    const Qt::Alignment align = (format & TLCOL_TEXT_RIGHT)    ? Qt::AlignRight
                                : (format & TLCOL_TEXT_CENTER) ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
    m_tip->setFont(font());
    m_tip->Show(rect, item->GetText(column), align);
}

void CTreeListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_state & TLSTATE_DRAGGING) {
        DoDraging(point);
        return;
    }
    ShowTipAt(point);
    uint32_t flags = 0;
    HitTest(point, &flags);
    if (flags & kBoxes)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void CTreeListCtrl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_tip->Hide();
    m_state |= TLSTATE_FOCUSED;
    viewport()->update();
}

void CTreeListCtrl::OnCancelMode()
{
    // EndDraging gets no point here, unlike in mouseReleaseEvent, where the release position is
    // passed.
    if (m_state & TLSTATE_DRAGGING)
        EndDraging();
    if (m_state & TLSTATE_CAPTURED) {
        m_state &= ~TLSTATE_CAPTURED;
        viewport()->update();
    }
}

void CTreeListCtrl::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_tip->Hide();
    QWidget* next = QApplication::focusWidget();
    // Focus that goes to an in-place editor, a child of this control, is not a loss: the edit must
    // stay open and TLSTATE_FOCUSED stay set. A null focus widget does count as a loss here.
    if (next == this || (next && isAncestorOf(next)))
        return;
    OnCancelMode();
    CancelModify();
    m_state &= ~TLSTATE_FOCUSED;
    viewport()->update();
}

bool CTreeListCtrl::event(QEvent* event)
{
    // Keys and commands are swallowed while items are dragged.
    if ((m_state & TLSTATE_DRAGGING) &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
         event->type() == QEvent::ShortcutOverride))
        return true;
    return QAbstractScrollArea::event(event);
}

void CTreeListCtrl::keyPressEvent(QKeyEvent* event)
{
    const int handled = (m_state & TLSTATE_EDITING) ? PreTranslateKeyDownMessage2(event->key(), event->modifiers())
                                                    : PreTranslateKeyDownMessage(event->key(), event->modifiers());
    if (!handled)
        QAbstractScrollArea::keyPressEvent(event);
}

// ------------------------------------------------------------------- keys

void CTreeListCtrl::SelectNavigated(CTreeListItem* item)
{
    // A null target leaves the selection as it is; passed on to SelectItem it would clear it.
    if (item)
        SelectItem(item, m_selectColumn, true);
}

// Steps through the display order and stops at both ends: with order 2, 0, 1 and column 0
// selected, right gives 1 and left gives 2. A selected column that is not displayed is replaced by
// the first one. The caller must have ruled out an empty m_order, because front() needs an
// element.
int CTreeListCtrl::ColumnKey(bool right)
{
    const auto at = std::find(m_order.begin(), m_order.end(), m_selectColumn);
    if (at == m_order.end())
        m_selectColumn = m_order.front();
    else if (right && at + 1 != m_order.end())
        m_selectColumn = *(at + 1);
    else if (!right && at != m_order.begin())
        m_selectColumn = *(at - 1);
    SelectNavigated(m_focusItem ? m_focusItem : GetTreeListItem(0));
    viewport()->update();
    return 1;
}

// Works in two steps: the first press selects the row at the edge of the page, and a press with
// that row already in focus turns the page. A focused row scrolled beyond that edge is just
// brought back into view.
int CTreeListCtrl::PageKey(bool down)
{
    // n becomes the offset of the last fully visible row: a 200 pixel area with rows of 20 gives
    // 10, then 9.
    int n = m_itemHeight > 0 ? m_itemsRect.height() / m_itemHeight : 0;
    n -= n > 0 ? 1 : 0;
    const int rows = GetVisibleCount();
    const int p = m_vpos;
    const int focusRow = GetTreeListItem(m_focusItem);
    if (!down) {
        if (m_focusItem && focusRow < p) {
            EnsureVisible(m_focusItem, m_selectColumn);
            return 1;
        }
        CTreeListItem* top = GetTreeListItem(p);
        if (!top)
            return 1;
        if (top != m_focusItem) {
            SelectNavigated(top);
        } else {
            // With p 30 and n 9 the new top row is 20, so rows 20 to 29 replace 30 to 39.
            const int row = std::max(p - n - 1, 0);
            ScrollTo(row);
            SelectNavigated(GetTreeListItem(row));
        }
        return 1;
    }
    const int r = std::min(p + n, rows - 1);
    if (m_focusItem && focusRow > r) {
        EnsureVisible(m_focusItem, m_selectColumn);
        return 1;
    }
    CTreeListItem* bottom = GetTreeListItem(r);
    if (!bottom)
        return 1;
    if (bottom != m_focusItem) {
        SelectNavigated(bottom);
    } else {
        // With 100 rows, p 30 and n 9, it scrolls to 40 and selects row 49. With 45 rows the test
        // 40 < 35 fails; row 44 is selected and EnsureVisible, reached through SelectItem, moves
        // the top to 35.
        if (p + n + 1 < rows - n - 1)
            ScrollTo(p + n + 1);
        SelectNavigated(GetTreeListItem(std::min(r + n + 1, rows - 1)));
    }
    return 1;
}

int CTreeListCtrl::PreTranslateKeyDownMessage(int key, Qt::KeyboardModifiers modifiers)
{
    if (m_order.empty())
        return 1;
    const bool tree = m_style & TLCS_TREE;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool keypad = modifiers & Qt::KeypadModifier;
    // The comma drops Expand's result, so the key counts as handled whether or not anything
    // opened.
    if (tree && key == Qt::Key_Space)
        return Expand(m_focusItem, TLEX_TOGGLE), 1;
    if (tree && keypad && key == Qt::Key_Plus)
        return Expand(m_focusItem, TLEX_OPEN), 1;
    if (tree && keypad && key == Qt::Key_Minus)
        return Expand(m_focusItem, TLEX_CLOSE), 1;
    if (tree && shift && key == Qt::Key_Left)
        return Expand(m_focusItem, TLEX_CLOSE), 1;
    if (tree && shift && key == Qt::Key_Right)
        return Expand(m_focusItem, TLEX_OPEN), 1;
    // The Shift forms are tested above so that they open and close items in a tree; without the
    // tree style Shift is ignored and the arrows change the column.
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        return ColumnKey(key == Qt::Key_Right);
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End &&
        key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        return 0;
    // The vertical keys keep the selected column, so one that is not displayed has to be replaced
    // by 0 first.
    if (std::find(m_order.begin(), m_order.end(), m_selectColumn) == m_order.end())
        m_selectColumn = 0;
    switch (key) {
    case Qt::Key_Up:
        SelectNavigated(m_focusItem ? GetPrevVisibleItem(m_focusItem) : GetTreeListItem(0));
        return 1;
    case Qt::Key_Down:
        SelectNavigated(m_focusItem ? GetNextVisibleItem(m_focusItem) : GetTreeListItem(0));
        return 1;
    case Qt::Key_Home:
        SelectNavigated(GetTreeListItem(0));
        return 1;
    case Qt::Key_End:
        SelectNavigated(GetTreeListItem(GetVisibleCount() - 1));
        return 1;
    default:
        return PageKey(key == Qt::Key_PageDown);
    }
}
