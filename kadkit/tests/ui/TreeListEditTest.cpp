/*
 * Drives in-place editing through commit, refusal, cancel and forced end. BeginModify opens an
 * editor for a cell and GetControl hands it out. Enter or UpdateModify commits, while Escape or
 * CancelModify gives up. The recorder shows which notifications an ending sends and can refuse a
 * change by answering -1. One fixture sends keys straight to the editor; the other sends input
 * through the active window, so that focus and event routing take part.
 */
#include "kadkit/tests/ui/TreeListFixture.h"

#include "kadkit/ui/TreeListTipCtrl.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Delivers the key synchronously to the given widget whether or not it has focus, so its effects
// can be checked on the next line.
void Key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(to, &press);
}

// One item with a line edit in column 1 and a combo box in column 2. Column 0 is given no editor,
// which is why the Tab walk only moves between 1 and 2.
class TreeListEdit : public TreeListTest {
protected:
    void SetUp() override
    {
        TreeListTest::SetUp();
        list.SetItemHeight(20);
        item = list.InsertItem("pump");
        list.SetItemText(item, "12", 1);
        list.SetItemText(item, "bar", 2);
        list.SetColumnModify(1, TLEDIT_EDIT);
        list.SetColumnModify(2, TLEDIT_COMBO);
        // The bars separate the choices the combo box offers.
        list.SetColumnDefaultText(2, "a|b|c");
        // Only the log is emptied here, so it no longer lines up by index with the recorded
        // columns. Tests that read both clear both first.
        recorder.log.clear();
    }
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& entry : recorder.log)
            codes.push_back(entry.first);
        return codes;
    }
    CTreeListItem* item;
};

TEST_F(TreeListEdit, AComboOffersTheCellTextFirstWhenNoChoiceMatches)
{
    list.SetItemText(item, "d", 2);
    ASSERT_EQ(list.BeginModify(item, 2), 1);
    auto* combo = qobject_cast<QComboBox*>(list.GetControl(item, 2));
    ASSERT_NE(combo, nullptr);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    EXPECT_EQ(offered, QStringList({"d", "a", "b", "c"}));
    EXPECT_EQ(combo->currentText(), "d");
    list.CancelModify();
    // The match ignores case: "B" selects the choice "b". The pointer taken before the cancel is
    // read again, so this relies on the list reusing the same combo box.
    list.SetItemText(item, "B", 2);
    list.BeginModify(item, 2);
    EXPECT_EQ(combo->currentText(), "b");
}

TEST_F(TreeListEdit, EnterWithoutAChangeEndsQuietly)
{
    ASSERT_EQ(list.BeginModify(item, 1), 1);
    QWidget* edit = list.GetControl(item, 1);
    ASSERT_NE(edit, nullptr);
    // Clearing after the editor has opened leaves only the ending's notifications. The unchanged
    // text sends no TLNM_CELL_CHANGED.
    recorder.log.clear();
    recorder.columns.clear();
    Key(edit, Qt::Key_Return);
    EXPECT_EQ(Codes(), (std::vector<int>{TLNM_EDITOR_HIDDEN, TLNM_EDIT_DONE}));
    EXPECT_EQ(recorder.columns.back(), 1);
    EXPECT_EQ(list.GetEditItem(), nullptr);
    EXPECT_EQ(list.GetState(TLSTATE_EDITING), 0u);
}

TEST_F(TreeListEdit, ARefusedItemChangeRestoresEveryColumn)
{
    ASSERT_EQ(list.BeginModify(item, 1), 1);
    qobject_cast<QLineEdit*>(list.GetControl(item, 1))->setText("99");
    // Column 0 is changed behind the open editor. The cell change is accepted, but the refused
    // item change then puts back both "pump" and "12", the texts from when the edit began.
    list.SetItemText(item, "valve", 0);
    recorder.answers[TLNM_ITEM_CHANGED] = -1;
    EXPECT_EQ(list.UpdateModify(), 0);
    EXPECT_EQ(list.GetItemText(item, 0), "pump");
    EXPECT_EQ(list.GetItemText(item, 1), "12");
    EXPECT_EQ(recorder.Count(TLNM_CELL_CHANGED), 1);
    EXPECT_EQ(list.GetEditItem(), nullptr);
}

TEST_F(TreeListEdit, ARefusedCellKeepsTheEntryUntilEscape)
{
    ASSERT_EQ(list.BeginModify(item, 1), 1);
    auto* edit = qobject_cast<QLineEdit*>(list.GetControl(item, 1));
    edit->setText("99");
    // Refusing the cell keeps the editor open with its text, whereas refusing the item, as in the
    // test above, ends the edit.
    recorder.answers[TLNM_CELL_CHANGED] = -1;
    Key(edit, Qt::Key_Return);
    EXPECT_EQ(list.GetEditItem(), item);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "99");
    recorder.log.clear();
    recorder.columns.clear();
    Key(edit, Qt::Key_Escape);
    EXPECT_EQ(list.GetItemText(item, 1), "12");
    ASSERT_FALSE(recorder.log.empty());
    EXPECT_EQ(recorder.log.back().first, TLNM_EDIT_DONE);
    EXPECT_EQ(recorder.columns.back(), 1);
}

TEST_F(TreeListEdit, TabWalksTheEditableColumnsAndStopsAtTheLast)
{
    ASSERT_EQ(list.BeginModify(item, 1), 1);
    Key(list.GetControl(item, 1), Qt::Key_Tab);
    EXPECT_EQ(list.GetEditColumn(), 2);
    QWidget* combo = list.GetControl(item, 2);
    // Column 2 is the last editable one, so Tab stays there with the edit still open; Shift+Tab
    // goes back to column 1.
    Key(combo, Qt::Key_Tab);
    EXPECT_EQ(list.GetEditColumn(), 2);
    EXPECT_EQ(list.GetEditItem(), item);
    Key(combo, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(list.GetEditColumn(), 1);
    // The style is changed while an edit is open, so that edit is cancelled first. Otherwise
    // BeginModify would be asked during a running edit.
    list.SetStyle(TLCS_NO_EDIT);
    list.CancelModify();
    EXPECT_EQ(list.BeginModify(item, 1), 0);
}

TEST_F(TreeListEdit, TipsShowOnlyForCellsNarrowerThanTheirTextAndFive)
{
    CTreeListTipCtrl* tip = list.GetTipCtrl();
    const QString text = "a text too wide";
    const int width = tip->fontMetrics().horizontalAdvance(text);
    // The limit is exact: a cell of the text width plus 5 needs no tip, one pixel less does.
    // Asking again for the same cell still returns 1, and an empty rectangle returns 0.
    EXPECT_EQ(tip->Show(QRect(10, 0, width + 5, 20), text, Qt::AlignLeft), 0);
    EXPECT_EQ(tip->Show(QRect(10, 20, width + 4, 20), text, Qt::AlignLeft), 1);
    EXPECT_EQ(tip->TipRect().width(), width + 6);
    EXPECT_EQ(tip->Show(QRect(10, 20, width + 4, 20), text, Qt::AlignLeft), 1);
    EXPECT_EQ(tip->Show(QRect(), text, Qt::AlignLeft), 0);

    // Thirty ticks are enough to reach full opacity, where it is capped at 255. One tick the other
    // way takes off 10.
    for (int i = 0; i < 30; ++i)
        tip->FadeTick(true);
    EXPECT_EQ(tip->Opacity(), 255);
    tip->FadeTick(false);
    EXPECT_EQ(tip->Opacity(), 245);
}

// The control as the user has it: its window shown and active, the edit
// opened by a double click on the cell, input arriving through the window.
class TreeListEditInWindow : public TreeListEdit {
protected:
    void SetUp() override
    {
        TreeListEdit::SetUp();
        list.SetStyle(TLCS_TREE | TLCS_BUTTONS);
        list.activateWindow();
        // Keys sent through the window go to its focus widget, so the window has to be active
        // before a test types.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    }
    QWindow* Window() { return list.windowHandle(); }
    // Item rectangles are in viewport coordinates, but events for the window need those of the
    // list, which is the top-level widget here.
    QPoint CellCentre(CTreeListItem* at, int column)
    {
        QRect rect;
        list.GetItemRect(at, column, rect, false);
        return list.viewport()->mapTo(&list, rect.center());
    }
    // The click makes the cell current as a user would, and BeginModify then opens the editor. A
    // failed ASSERT leaves only this helper, not the calling test.
    void OpenEdit(CTreeListItem* at, int column)
    {
        QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, CellCentre(at, column));
        ASSERT_EQ(list.BeginModify(at, column), 1);
        ASSERT_TRUE(list.GetControl(at, column)->hasFocus());
    }
};

TEST_F(TreeListEditInWindow, DeletingTheEditedItemEndsTheEditBeforeAnyKey)
{
    CTreeListItem* parent = list.InsertItem("tank");
    CTreeListItem* inside = list.InsertItem("level", parent);
    list.SetItemText(inside, "3", 1);
    list.Expand(parent, TLEX_OPEN);
    // The lambdas capture by reference and the cases build on each other: the first removes the
    // first item for good, the second works on the child of "tank".
    struct Case {
        const char* how;
        std::function<void()> remove;
        CTreeListItem* edited;
        int key;
    } cases[] = {
        {"delete the item, then Escape", [&] { list.DeleteItem(item); }, item, Qt::Key_Escape},
        {"close and reset its parent, then Enter", [&] { list.Expand(parent, TLEX_CLOSE_RESET); }, inside,
         Qt::Key_Return},
    };
    for (const Case& c : cases) {
        OpenEdit(c.edited, 1);
        // Fetched before the removal, because afterwards the item can no longer be used to look it
        // up.
        QWidget* editor = list.GetControl(c.edited, 1);
        recorder.log.clear();
        c.remove();
        EXPECT_EQ(list.GetEditItem(), nullptr) << c.how;
        EXPECT_EQ(list.GetState(TLSTATE_EDITING), 0u) << c.how;
        EXPECT_FALSE(editor->isVisible()) << c.how;
        // With the focus back on the list, the keys below reach the list and not the hidden
        // editor.
        EXPECT_TRUE(list.hasFocus()) << c.how;
        EXPECT_EQ(recorder.Count(TLNM_EDIT_DONE), 1) << c.how;
        // Keys and a focus change afterwards find nothing to write to.
        QTest::keyClick(Window(), static_cast<Qt::Key>(c.key));
        QTest::keyClick(Window(), Qt::Key_Tab);
        EXPECT_EQ(recorder.Count(TLNM_EDIT_DONE), 1) << c.how;
    }
    // Of three items only "tank" remains: the first was deleted, and the closing reset removed
    // "level".
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(TreeListEditInWindow, AScrollUnderTheOpenEditorEndsTheEdit)
{
    std::vector<CTreeListItem*> rows{item};
    for (int i = 1; i < 40; ++i) {
        // Each added row carries its own index in column 1, so a value written to the wrong row
        // shows up. Forty rows of 20 pixels need 800, more than the 300-pixel window, which brings
        // up the scroll bar.
        rows.push_back(list.InsertItem(QStringLiteral("row %1").arg(i)));
        list.SetItemText(rows.back(), QString::number(i), 1);
    }
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    struct Case {
        const char* how;
        std::function<void()> scroll;
    } cases[] = {
        {"a wheel turn over the rows",
         [&] {
             const QPoint at = CellCentre(rows[3], 0);
             // An angle of -120 is one wheel notch towards the user and scrolls down. The event
             // goes to the window, which passes it to the widget under the point.
             QWheelEvent wheel(at, list.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(Window(), &wheel);
         }},
        {"a click on the scroll bar below its handle",
         [&] {
             QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier,
                               bar->mapTo(&list, QPoint(bar->width() / 2, bar->height() - 30)));
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from the top, so the edited row is in view and any top index above 0
        // comes from the case's own scroll.
        list.ScrollTo(0);
        OpenEdit(item, 1);
        auto* edit = qobject_cast<QLineEdit*>(list.GetControl(item, 1));
        // The typed text must be dropped by the scroll, not committed, so the cell is later
        // expected to hold "12" still.
        edit->setText("typed");
        c.scroll();
        EXPECT_GT(list.GetTopIndex(), 0) << c.how;
        EXPECT_EQ(list.GetEditItem(), nullptr) << c.how;
        EXPECT_FALSE(edit->isVisible()) << c.how;
        // Enter afterwards commits nothing anywhere.
        QTest::keyClick(Window(), Qt::Key_Return);
        EXPECT_EQ(list.GetItemText(item, 1), "12") << c.how;
        // The row that scrolled to the top must still hold its own index, which shows that Enter
        // did not write into the row now in the editor's old place.
        EXPECT_EQ(list.GetItemText(list.GetTreeListItem(list.GetTopIndex()), 1),
                  QString::number(list.GetTopIndex()))
            << c.how;
    }
}

}  // namespace
