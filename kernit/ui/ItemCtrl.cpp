#include "kernit/ui/ItemCtrl.h"

#include "kernit/ui/DialogControls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The height of the dropped-down list a combo box was given, kept on the
// combo itself: Qt sizes the list by rows, which would round it.
constexpr const char* kDroppedListHeight = "droppedListHeight";

// One row of a combo box's list: its first item's, or a line of its font
// while it has none.
int ListRowHeight(const QComboBox& combo)
{
    const int row = combo.count() > 0 ? combo.view()->sizeHintForRow(0) : 0;
    return row > 0 ? row : combo.fontMetrics().height();
}

int DroppedListHeight(const QComboBox& combo)
{
    const QVariant kept = combo.property(kDroppedListHeight);
    return kept.isValid() ? kept.toInt() : combo.maxVisibleItems() * ListRowHeight(combo);
}

// One axis of a rectangle: its near (left or top) and far (right or bottom,
// exclusive) edges.
struct Span {
    int nearEdge = 0;
    int farEdge = 0;
    bool operator==(const Span&) const = default;
};

Span Horizontal(const QRect& r) { return {r.left(), r.left() + r.width()}; }
Span Vertical(const QRect& r) { return {r.top(), r.top() + r.height()}; }
QRect FromSpans(Span x, Span y) { return QRect(x.nearEdge, y.nearEdge, x.farEdge - x.nearEdge, y.farEdge - y.nearEdge); }

bool IsProportional(int rule) { return rule == 4 || rule == 5; }

struct Axis {
    int nearRule;
    int farRule;
    bool nearMoved;
    bool farMoved;
    Span stored;
    Span current;
    int newExtent;
    int lastExtent;
    int initExtent;
    double ratio;
    double extentRatio;
};

// The rule that lays out an axis: the near side's when that edge moved and
// has a rule, else the far side's when that edge moved.
int ChooseRule(const Axis& a)
{
    if (a.nearMoved && a.nearRule != 0)
        return a.nearRule;
    if (a.farMoved)
        return a.farRule;
    return 0;
}

Span Apply(int rule, const Axis& a)
{
    Span s = a.stored;
    switch (rule) {
    case 1:
        s.farEdge += a.newExtent - a.lastExtent;
        break;
    case 2:
        s.nearEdge += a.newExtent - a.lastExtent;
        s.farEdge += a.newExtent - a.lastExtent;
        break;
    case 3: {
        const int extent = s.farEdge - s.nearEdge;
        s.nearEdge = static_cast<int>(a.newExtent * a.ratio - extent * 0.5);
        s.farEdge = s.nearEdge + extent;
        break;
    }
    case 4:
        // A client area that had no extent at first gives nothing to scale by.
        if (a.initExtent != 0) {
            s.nearEdge = static_cast<int>(static_cast<double>(s.nearEdge) * a.newExtent / a.initExtent);
            s.farEdge = static_cast<int>(static_cast<double>(s.farEdge) * a.newExtent / a.initExtent);
        }
        break;
    case 5: {
        const double growth = a.newExtent - a.initExtent;
        s.nearEdge = static_cast<int>(s.nearEdge + growth * a.ratio);
        s.farEdge = static_cast<int>(s.farEdge + growth * (a.ratio + a.extentRatio));
        break;
    }
    default:
        if (IsProportional(a.nearRule) || IsProportional(a.farRule))
            s = a.current;
        break;
    }
    return s;
}

// The stored rectangle follows the layout for the rules that build on it;
// beside a proportional rule it keeps the initial layout, which those rules
// scale from.
bool StoresResult(int rule, const Axis& a)
{
    return !IsProportional(rule) && !IsProportional(a.nearRule) && !IsProportional(a.farRule);
}

}  // namespace

int CItemCtrl::GetRule(unsigned side) const
{
    return static_cast<int>((m_dwRules >> (4 * (side & 3))) & 0xF);
}

bool CItemCtrl::Place(const QRect& current, unsigned movedEdges, const QRect& newClient, const QRect& lastClient,
                      const QRect& initClient, QRect* target)
{
    const Axis x{GetRule(0), GetRule(1), (movedEdges & MOVED_LEFT) != 0, (movedEdges & MOVED_RIGHT) != 0,
                 Horizontal(m_rcCtrl), Horizontal(current), newClient.width(), lastClient.width(),
                 initClient.width(), m_dRatioX, m_dRatioCx};
    const Axis y{GetRule(2), GetRule(3), (movedEdges & MOVED_TOP) != 0, (movedEdges & MOVED_BOTTOM) != 0,
                 Vertical(m_rcCtrl), Vertical(current), newClient.height(), lastClient.height(),
                 initClient.height(), m_dRatioY, m_dRatioCy};
    const int xRule = ChooseRule(x);
    const int yRule = ChooseRule(y);
    const Span xs = Apply(xRule, x);
    const Span ys = Apply(yRule, y);
    const QRect placed = FromSpans(xs, ys);
    if (target)
        *target = placed;
    m_rcCtrl = FromSpans(StoresResult(xRule, x) ? xs : x.stored, StoresResult(yRule, y) ? ys : y.stored);
    return placed != current;
}

QRect LayoutRect(const QWidget* control)
{
    QRect r = control->geometry();
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        r.setHeight(r.height() + DroppedListHeight(*combo));
    return r;
}

void SetLayoutRect(QWidget* control, const QRect& rect)
{
    auto* combo = qobject_cast<QComboBox*>(control);
    if (!combo) {
        control->setGeometry(rect);
        return;
    }
    const int field = combo->height();
    const int list = std::max(0, rect.height() - field);
    combo->setGeometry(rect.x(), rect.y(), rect.width(), field);
    combo->setProperty(kDroppedListHeight, list);
    const int row = ListRowHeight(*combo);
    combo->setMaxVisibleItems(std::max(1, list / row));
    // Styles that drop the list as a menu over the field ignore the row
    // count: the list's frame is held to the height instead.
    if (QWidget* frame = combo->view()->parentWidget())
        frame->setMaximumHeight(std::max(list, row));
}

QRect ClosedPart(const QWidget* control, const QRect& layout)
{
    if (!qobject_cast<const QComboBox*>(control))
        return layout;
    return QRect(layout.topLeft(), QSize(layout.width(), std::min(layout.height(), control->height())));
}

DeferredMoves& CItemCtrl::OnSize(DeferredMoves& batch, unsigned movedEdges, const QRect& newClient,
                                 const QRect& lastClient, const QRect& initClient, QWidget* dialog)
{
    QWidget* control = GetDlgItem(dialog, m_nID);
    if (!control)
        return batch;
    const QRect current = LayoutRect(control);
    QRect target;
    if (Place(current, movedEdges, newClient, lastClient, initClient, &target))
        batch.push_back({control, current, target, (m_dwRules & ITEMCTRL_REPAINT) != 0});
    return batch;
}

void EndDeferredMoves(const DeferredMoves& moves, QWidget* dialog)
{
    if (moves.empty())
        return;
    const bool updates = dialog && dialog->updatesEnabled();
    if (updates)
        dialog->setUpdatesEnabled(false);
    for (const DeferredMove& move : moves) {
        if (!move.control)
            continue;
        SetLayoutRect(move.control, move.to);
        if (move.repaint) {
            move.control->update();
            if (dialog)
                dialog->update(ClosedPart(move.control, move.from));
        }
    }
    if (updates)
        dialog->setUpdatesEnabled(true);
}
