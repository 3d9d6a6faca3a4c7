/*
 * Checks what mouse and keyboard input does to the control and how two controls act as source and
 * target of a drag. Most events go straight to a widget; those that depend on window activation go
 * through the window. Drag tests either call DragOver and Drop on the target or move the mouse
 * over the source, which then looks up its target through the installed finder. Tests of the drag
 * picture check its fading and which rows show their texts.
 */
#include "kadkit/tests/ui/TreeListFixture.h"

#include "kadkit/ui/TLCDragWnd.h"
#include "platform/Clock.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

namespace {

void Mouse(QWidget* on, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, on->mapToGlobal(at), Qt::LeftButton, held, modifiers);
    QCoreApplication::sendEvent(on, &event);
}

void Key(QWidget* to, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &press);
}

class TreeListInput : public TreeListTest {
protected:
    void SetUp() override
    {
        TreeListTest::SetUp();
        list.SetItemHeight(20);
        list.SetStyle(TLCS_TREE | TLCS_BUTTONS | TLCS_CHECK_BOXES);
        parent = list.InsertItem("parent");
        child = list.InsertItem("child", parent);
        other = list.InsertItem("other");
    }
    // Row centres of the parts of top-level rows.
    static QPoint Button(int row) { return {2 + 7, row * 20 + 9}; }
    // The margin of 2, a connector column of 16 and half a check box of 16 give x = 26.
    static QPoint Check(int row) { return {2 + 16 + 8, row * 20 + 10}; }
    static QPoint Text(int row) { return {60, row * 20 + 10}; }

    CTreeListItem* parent;
    CTreeListItem* child;
    CTreeListItem* other;
};

TEST_F(TreeListInput, ACheckBoxClickTogglesWithoutSelecting)
{
    // Another item is selected beforehand, so a selection made by the check box click would be
    // noticed.
    list.SelectItem(other, 0, true);
    Mouse(list.viewport(), QEvent::MouseButtonPress, Check(0));
    EXPECT_EQ(list.GetCheck(parent), 1);
    // Checking the parent carries over to its child.
    EXPECT_EQ(list.GetCheck(child), 1);
    EXPECT_EQ(list.GetSelectedItem(), other);
    Mouse(list.viewport(), QEvent::MouseButtonPress, Text(0));
    EXPECT_EQ(list.GetSelectedItem(), parent);
}

TEST_F(TreeListInput, ADoubleClickOnAButtonTogglesTwice)
{
    QWidget* v = list.viewport();
    recorder.log.clear();
    Mouse(v, QEvent::MouseButtonPress, Button(0));
    Mouse(v, QEvent::MouseButtonRelease, Button(0));
    // Qt reports the second press of a quick pair as a double click, so the button has to treat it
    // as a press. The first opens and the second closes, and both send TLNM_OPENING and
    // TLNM_OPENED.
    Mouse(v, QEvent::MouseButtonDblClick, Button(0));
    Mouse(v, QEvent::MouseButtonRelease, Button(0));
    EXPECT_FALSE(parent->IsOpen());
    EXPECT_EQ(recorder.Count(TLNM_OPENING), 2);
    EXPECT_EQ(recorder.Count(TLNM_OPENED), 2);
    EXPECT_EQ(list.GetVisibleCount(), 2);

    // On the text, a double click opens once.
    Mouse(v, QEvent::MouseButtonDblClick, Text(0));
    EXPECT_TRUE(parent->IsOpen());
}

TEST_F(TreeListInput, PageDownWithFewerRowsThanAPageTakesTheLast)
{
    list.SelectItem(parent, 0, true);
    // Only two rows are visible, so a page down is cut to the last one.
    Key(&list, Qt::Key_PageDown);
    EXPECT_EQ(list.GetSelectedItem(), other);
    Key(&list, Qt::Key_Home);
    EXPECT_EQ(list.GetSelectedItem(), parent);
    // Space opens the parent, which puts the child in the next row for the Down key.
    Key(&list, Qt::Key_Space);
    EXPECT_TRUE(parent->IsOpen());
    Key(&list, Qt::Key_Down);
    EXPECT_EQ(list.GetSelectedItem(), child);
    Key(&list, Qt::Key_End);
    EXPECT_EQ(list.GetSelectedItem(), other);
    // Left in column 0 stays there, and Right then moves to column 1.
    Key(&list, Qt::Key_Left);
    EXPECT_EQ(list.GetSelectColumn(), 0);
    Key(&list, Qt::Key_Right);
    EXPECT_EQ(list.GetSelectColumn(), 1);
}

TEST_F(TreeListInput, KeysAreSwallowedWhileItemsAreDragged)
{
    list.SetStyle(TLCS_TREE | TLCS_DRAG);
    Mouse(list.viewport(), QEvent::MouseButtonPress, Text(0));
    // With TLCS_DRAG the press alone starts the drag; no move is needed.
    ASSERT_TRUE(list.GetState(TLSTATE_DRAGGING));
    Key(&list, Qt::Key_Down);
    // Even Escape is swallowed and does not end the drag; only the release below does.
    Key(&list, Qt::Key_Escape);
    EXPECT_EQ(list.GetSelectedItem(), parent);
    EXPECT_TRUE(list.GetState(TLSTATE_DRAGGING));
    Mouse(list.viewport(), QEvent::MouseButtonRelease, Text(0));
    EXPECT_FALSE(list.GetState(TLSTATE_DRAGGING));
    EXPECT_EQ(recorder.Count(TLNM_BEGIN_DRAG), 1);
}

TEST_F(TreeListInput, ADragWhoseReleaseIsLostEndsWhenTheWindowLosesTheMouse)
{
    list.SetStyle(TLCS_TREE | TLCS_DRAG);
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    // Events sent to the window use the list's coordinates, not the viewport's.
    const QPoint onParent = list.viewport()->mapTo(&list, Text(0));
    QTest::mousePress(list.windowHandle(), Qt::LeftButton, Qt::NoModifier, onParent);
    ASSERT_TRUE(list.GetState(TLSTATE_DRAGGING));

    // The release goes to another window: this one is no longer active.
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // Losing activation clears both states in one step and counts as giving up: no drop is
    // reported.
    EXPECT_EQ(list.GetState(TLSTATE_DRAGGING | TLSTATE_CAPTURED), 0u);
    EXPECT_EQ(recorder.Count(TLNM_DROP), 0);

    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    // A release that arrives after the drag has ended must do no harm. Down then moves from the
    // parent, selected by the press, to the next visible row, because the parent is closed.
    QTest::mouseRelease(list.windowHandle(), Qt::LeftButton, Qt::NoModifier, onParent);
    QTest::keyClick(list.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(list.GetSelectedItem(), other) << "keys reach the control again";
}

// Two controls side by side; the drag finds its target through the finder.
class TreeListDrag : public TreeListInput {
protected:
    void SetUp() override
    {
        TreeListInput::SetUp();
        target.SetListener(&targetLog);
        target.Create(false, QRect(0, 0, 300, 200), nullptr, 8);
        target.InsertColumn("Name", 0x104144, 200);
        target.SetItemHeight(20);
        target.SetStyle(TLCS_TREE | TLCS_DROP | TLCS_DROP_EMPTY);
        folder = target.InsertItem("folder");
        target.InsertItem("inside", folder);
        target.show();
        // The finder ignores the point and returns whatever the test put into the member, so a
        // test decides which control lies under the mouse.
        CTreeListCtrl::SetControlFinder([this](QPoint) { return over; });
    }
    // The finder is shared by all controls and captures this fixture, so it has to be removed
    // before the fixture goes away.
    void TearDown() override { CTreeListCtrl::SetControlFinder(nullptr); }
    QPoint OnTarget(QPoint at) const { return target.viewport()->mapToGlobal(at); }

    TreeListRecorder targetLog;
    CTreeListCtrl target;
    CTreeListItem* folder;
    // Null means that no control lies under the mouse.
    CTreeListCtrl* over = nullptr;
};

TEST_F(TreeListDrag, TheSelectionOverItsOwnDescendantIsNeutral)
{
    list.SetStyle(TLCS_TREE | TLCS_DROP | TLCS_DROP_SELF);
    list.Expand(parent, TLEX_OPEN);
    list.SelectItem(parent, 0, true);
    CTreeListItem* hit = nullptr;
    // DragOver answers 2 for a possible drop, 1 for neutral and 0 for refused. Row 1 is the child
    // of the selected parent, so it is neutral though still reported as hit; row 2 is outside the
    // branch and accepted.
    EXPECT_EQ(list.DragOver(&list, list.viewport()->mapToGlobal(Text(1)), &hit), 1);
    EXPECT_EQ(hit, child);
    EXPECT_EQ(list.DragOver(&list, list.viewport()->mapToGlobal(Text(2)), &hit), 2);
    EXPECT_EQ(list.GetDropTargetItem(), other);
}

TEST_F(TreeListDrag, ADropBelowTheLastRowOfAnotherControlCarriesNoItem)
{
    // The closed folder fills only the first 20 pixels, so y = 150 lies below the last row.
    target.Drop(&list, OnTarget(QPoint(50, 150)));
    ASSERT_FALSE(targetLog.log.empty());
    EXPECT_EQ(targetLog.log.back(), std::make_pair(TLNM_DROP, static_cast<CTreeListItem*>(nullptr)));
    // The drop also sends a leave, and since TLNM_DROP is the last entry, the leave comes before
    // it.
    EXPECT_EQ(targetLog.Count(TLNM_DRAG_LEAVE), 1);
    // Without TLCS_DROP_EMPTY the same empty place is refused.
    target.SetStyle(TLCS_TREE | TLCS_DROP);
    EXPECT_EQ(target.DragOver(&list, OnTarget(QPoint(50, 150))), 0);
}

TEST_F(TreeListDrag, RestingOnAClosedParentOpensItAfterASecond)
{
    platform::FakeClock clock;
    // The fake clock must be in place before DragOver starts the timer. CheckTimers is then called
    // by hand, so the test does not wait.
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(target.DragOver(&list, OnTarget(QPoint(50, 10))), 2);
    // At 999 milliseconds the folder is still closed; the next one completes the second and opens
    // it.
    clock.Advance(999);
    target.CheckTimers();
    EXPECT_FALSE(folder->IsOpen());
    clock.Advance(1);
    target.CheckTimers();
    EXPECT_TRUE(folder->IsOpen());
    EXPECT_FALSE(target.IsTimerRunning(1));

    // Over a refused item the wait is half as long.
    target.Expand(folder, TLEX_CLOSE);
    // A listener's -1 turns the answer into 0, but the resting time still runs, now with 500
    // milliseconds.
    targetLog.answers[TLNM_DRAG_OVER] = -1;
    EXPECT_EQ(target.DragOver(&list, OnTarget(QPoint(50, 10))), 0);
    clock.Advance(500);
    target.CheckTimers();
    EXPECT_TRUE(folder->IsOpen());
}

TEST_F(TreeListDrag, LeavingEveryControlTellsTheLastTarget)
{
    list.SetStyle(TLCS_TREE | TLCS_DRAG);
    Mouse(list.viewport(), QEvent::MouseButtonPress, Text(0));
    over = &target;
    // The move makes the source ask the finder, which names the target, and the target is told
    // once that a drag has entered.
    Mouse(list.viewport(), QEvent::MouseMove, Text(0) + QPoint(40, 40));
    EXPECT_EQ(list.CurrentDropTarget(), &target);
    EXPECT_EQ(targetLog.Count(TLNM_DRAG_ENTER), 1);
    // With nothing under the mouse the next move sends the leave and forgets the target, so the
    // later release has nowhere to drop.
    over = nullptr;
    Mouse(list.viewport(), QEvent::MouseMove, Text(0) + QPoint(80, 80));
    EXPECT_EQ(list.CurrentDropTarget(), nullptr);
    EXPECT_EQ(targetLog.Count(TLNM_DRAG_LEAVE), 1);
    Mouse(list.viewport(), QEvent::MouseButtonRelease, Text(0) + QPoint(80, 80));
    EXPECT_EQ(targetLog.Count(TLNM_DROP), 0);
}

TEST(TreeListDragImage, AlphaFallsWithTheDistanceFromTheCentre)
{
    // Alpha is 160 minus the distance and never below 0: 100 pixels away leaves 60, and from 160
    // on nothing is left.
    const std::pair<int, int> cases[] = {{0, 160}, {1, 159}, {100, 60}, {160, 0}, {300, 0}};
    for (const auto& [distance, alpha] : cases)
        EXPECT_EQ(CTLCDragWnd::Alpha(distance), alpha) << distance;
    QImage rows(CTLCDragWnd::kSize, CTLCDragWnd::kSize, QImage::Format_ARGB32);
    rows.fill(0xFFFFFFFFu);
    // One red pixel at the centre and one 100 below it. The colour is scaled with the alpha, so
    // 255 becomes 160 and 60. The corner is about 226 away and vanishes.
    rows.setPixel(160, 160, qRgb(255, 0, 0));
    rows.setPixel(160, 260, qRgb(255, 0, 0));
    const QImage faded = CTLCDragWnd::Fade(rows);
    EXPECT_EQ(qAlpha(faded.pixel(0, 0)), 0);
    EXPECT_EQ(faded.pixel(160, 160), qRgba(160, 0, 0, 160));
    EXPECT_EQ(faded.pixel(160, 260), qRgba(60, 0, 0, 60));
}

TEST_F(TreeListInput, TheDragPictureShowsTheDraggedBranchAndEmptyRowsWithTheirGrid)
{
    list.SetStyle(TLCS_TREE | TLCS_DRAG | TLCS_ROW_LINES | TLCS_TREE_ROW_LINES | TLCS_COLUMN_LINES |
                  TLCS_EMPTY_ROW_LINES | TLCS_EMPTY_COLUMN_LINES);
    list.Expand(parent, TLEX_OPEN);
    // Both rows get the same text in column 1, so a difference in the picture can only come from
    // belonging to the dragged branch.
    list.SetItemText(child, "value", 1);
    list.SetItemText(other, "value", 1);
    // Pressed on the parent's text: the parent is dragged, the press point
    // is the picture's centre.
    Mouse(list.viewport(), QEvent::MouseButtonPress, Text(0));
    ASSERT_TRUE(list.GetState(TLSTATE_DRAGGING));
    const QImage picture = list.DragRowsImage();
    ASSERT_EQ(picture.size(), QSize(320, 320));
    // The press point is (60, 10), so the rows begin at (100, 150) in the picture.
    const QPoint origin = QPoint(160, 160) - Text(0);  // where the rows' (0, 0) lies
    auto inks = [&](int row, int column) {
        // Pixels other than white and the grid's colour inside a cell's text area.
        const QRect cell = QRect(column * 100 + 20, row * 20 + 3, 70, 14).translated(origin);
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // Alpha is forced to full so that only the colours are compared.
                const QRgb p = picture.pixel(x, y) | 0xFF000000u;
                count += p != 0xFFFFFFFFu && p != qRgb(0xD0, 0xD0, 0xD0) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(inks(1, 1), 0) << "a dragged item's descendant shows its texts";
    EXPECT_EQ(inks(2, 1), 0) << "an item outside the dragged branch shows none";
    // Below the last row the empty rows keep their grid lines.
    const QPoint belowLast = origin + QPoint(150, 5 * 20 - 1);
    ASSERT_TRUE(picture.rect().contains(belowLast));
    EXPECT_EQ(picture.pixel(belowLast) | 0xFF000000u, qRgb(0xD0, 0xD0, 0xD0));
    // Ends the drag, so the control is not destroyed in the middle of one.
    Mouse(list.viewport(), QEvent::MouseButtonRelease, Text(0));
}

}  // namespace
