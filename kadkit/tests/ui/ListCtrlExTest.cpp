/*
 * Exercises an editable list: opening and ending cell edits, sorting, selection, colours and the
 * text comparers. An editing test opens an editor with DisplayEditor, changes its content and ends
 * the edit by a key or a click, and the cell takes the content only if the edit is accepted. Some
 * input is sent straight to a widget and some goes through the list's window, where Qt itself
 * picks the receiver. Cells without an editor of their own share the fixture's line edit.
 */
#include "kadkit/ui/ListCtrlEx.h"

#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"

#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// The press goes straight to the widget and is handled before this returns, so neither focus nor
// an active window is needed. No release is sent.
void Key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(to, &press);
}

// Skips Qt's search for the widget under the point, so it cannot show whether an open editor would
// really have received the click. ClickInWindow is for that.
void Click(QWidget* on, QPoint at, QEvent::Type type = QEvent::MouseButtonPress)
{
    QMouseEvent event(type, at, on->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &event);
}

// Three columns of three rows, a line edit as every cell's editor.
class List : public ::testing::Test, WithApplication {
protected:
    void SetUp() override
    {
        list.resize(400, 300);
        for (int c = 0; c < 3; ++c)
            list.InsertColumn(c, QStringLiteral("Column %1").arg(c));
        const char* rows[][3] = {{"b", "10", "x"}, {"a", "9", "y"}, {"c", "010", "z"}};
        for (int r = 0; r < 3; ++r) {
            // The data moves with its row and so identifies it after a sort: 100 is "b", 101 is
            // "a" and 102 is "c".
            list.InsertItem(r, rows[r][0], 100 + static_cast<uintptr_t>(r));
            list.SetItemText(r, 1, rows[r][1]);
            list.SetItemText(r, 2, rows[r][2]);
        }
        // With both functions null, the list itself loads the cell's text into the editor and
        // stores it back when the edit is accepted.
        list.SetDefaultEditor({nullptr, nullptr, &edit});
        list.show();
    }

    QStringList ColumnTexts(int column) const
    {
        QStringList texts;
        for (int r = 0; r < list.rowCount(); ++r)
            texts << list.GetItemText(r, column);
        return texts;
    }

    // Members are destroyed in reverse order, so the list goes first, while the editor it was
    // given still exists.
    QLineEdit edit;
    CListCtrlEx list;
};

TEST_F(List, ReadOnlyRowsColumnsAndCellsRefuseEvenTheirOwnEditor)
{
    QLineEdit own;
    // The cell gets its own editor before the row is locked, so the refusal shows that read-only
    // outranks an explicitly set editor.
    list.SetCellEditor(1, 1, {nullptr, nullptr, &own});
    list.SetRowReadOnly(1);
    EXPECT_EQ(list.DisplayEditor(1, 1), 0);
    list.SetColumnReadOnly(2);
    EXPECT_EQ(list.DisplayEditor(0, 2), 0);
    list.SetCellReadOnly(2, 0);
    EXPECT_EQ(list.DisplayEditor(2, 0), 0);
    // A row that does not exist is refused in the same way as a read-only one.
    EXPECT_EQ(list.DisplayEditor(7, 0), 0);
    EXPECT_EQ(list.DisplayEditor(0, 0), 1);
    EXPECT_EQ(list.CurrentEditorWindow(), &edit);
    EXPECT_EQ(edit.text(), "b");
}

TEST_F(List, EnterAcceptsEscapeCancelsAndAClickElsewhereAccepts)
{
    ASSERT_EQ(list.DisplayEditor(0, 0), 1);
    edit.setText("typed");
    Key(&edit, Qt::Key_Escape);
    EXPECT_EQ(list.CurrentEditorWindow(), nullptr);
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(list.GetItemText(0, 0), "b");

    ASSERT_EQ(list.DisplayEditor(0, 0), 1);
    edit.setText("entered");
    Key(&edit, Qt::Key_Return);
    EXPECT_EQ(list.GetItemText(0, 0), "entered");

    ASSERT_EQ(list.DisplayEditor(1, 2), 1);
    edit.setText("clicked away");
    // The press lands in row 2, column 0, away from the edited cell, and commits the edit just as
    // Return does.
    Click(list.viewport(), list.visualItemRect(list.item(2, 0)).center());
    EXPECT_EQ(list.CurrentEditorWindow(), nullptr);
    EXPECT_EQ(list.GetItemText(1, 2), "clicked away");
}

// A click as the user makes it: through the list's window, at a point of a
// widget inside it.
void ClickInWindow(QWidget* top, QWidget* on, QPoint at)
{
    // The event enters at the native window, so Qt chooses the widget under the point and moves
    // the focus as for real input. The window must already exist, which is why callers wait until
    // it is exposed, and mapTo needs the widget to be inside top.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, on->mapTo(top, at));
}

TEST_F(List, AClickInsideTheOpenEditorKeepsItAndAClickOutsideCommits)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_EQ(list.DisplayEditor(1, 1), 1);
    edit.setText("typed");
    ClickInWindow(&list, &edit, QPoint(2, edit.height() / 2));
    EXPECT_EQ(list.CurrentEditorWindow(), &edit);
    EXPECT_TRUE(edit.isVisible());
    // setText leaves the cursor behind the last character, at 5, so a position of 0 can only come
    // from the click near the left edge. The keys typed next therefore land in front of "typed".
    EXPECT_EQ(edit.cursorPosition(), 0) << "the click reached the editor";
    // The keys go to the window and not to the edit, so they arrive only if the click left the
    // focus in the editor.
    for (char c : std::string("more "))
        QTest::keyClick(list.windowHandle(), c);
    EXPECT_EQ(edit.text(), "more typed");

    ClickInWindow(&list, list.viewport(), list.visualItemRect(list.item(2, 0)).center());
    EXPECT_EQ(list.CurrentEditorWindow(), nullptr);
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(list.GetItemText(1, 1), "more typed");
}

TEST_F(List, AComboEditorOpensItsListOnAClickAndItsChoiceIsCommitted)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QComboBox combo;
    combo.addItems({"x", "y", "z"});
    list.SetCellEditor(0, 2, {nullptr, nullptr, &combo});
    ASSERT_EQ(list.DisplayEditor(0, 2), 1);
    ClickInWindow(&list, &combo, combo.rect().center());
    // The popup may appear some time after the click, so the test keeps events running until it is
    // visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo.view()->isVisible(); }, 5000)) << "the list dropped down";
    EXPECT_EQ(list.CurrentEditorWindow(), &combo);

    // A choice in the dropped list closes the list, not the edit.
    QWidget* popup = combo.view()->window();
    // Row 2 is "z". The popup is a window of its own, so the point is mapped into it and the click
    // goes to its handle, not to the list's.
    const QRect third = combo.view()->visualRect(combo.model()->index(2, 0));
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      combo.view()->viewport()->mapTo(popup, third.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo.view()->isVisible(); }, 5000));
    EXPECT_EQ(list.CurrentEditorWindow(), &combo);
    EXPECT_EQ(combo.currentText(), "z");

    // Choosing an entry changed only the combo; the cell gets the text when Return ends the edit.
    QTest::keyClick(list.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(list.CurrentEditorWindow(), nullptr);
    EXPECT_EQ(list.GetItemText(0, 2), "z");
}

TEST_F(List, EndFunctionsDecideAndMayResortTheColumn)
{
    // Setting the sort flags does not sort yet: "a" is still in row 1 when its editor opens.
    list.SetColumnSorting(0, CListCtrlEx::SortAscending, CListCtrlEx::CompareText);
    int flags = 0;
    // The end function has the last word. Escape reaches it as flag 0, yet the text it sets is
    // stored, and with -1 as its result the column is sorted again. "a" becomes "d101", so b,
    // d101, c turns into b, c, d101 and the row with data 101 moves from 1 to 2.
    list.SetColumnEditor(0, {nullptr,
                             [&](QWidget*&, int, int, QString& text, uintptr_t data, CListCtrlEx*, int flag) {
                                 flags = flag;
                                 text = QStringLiteral("d%1").arg(data);
                                 return -1;
                             },
                             &edit});
    ASSERT_EQ(list.DisplayEditor(1, 0), 1);  // row "a", data 101
    Key(&edit, Qt::Key_Escape);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(ColumnTexts(0), QStringList({"b", "c", "d101"}));
    EXPECT_EQ(list.GetItemData(2), 101u);
}

TEST_F(List, TabWalksTheEditableCellsAndEndsAtTheEdges)
{
    list.SetColumnReadOnly(1);
    ASSERT_EQ(list.DisplayEditor(1, 2), 1);
    // Column 2 is the last one, so Tab goes on to the first editable cell of the next row.
    Key(&edit, Qt::Key_Tab);
    EXPECT_EQ(list.EditedRow(), 2);
    EXPECT_EQ(list.EditedColumn(), 0);
    Key(&edit, Qt::Key_Tab);  // column 1 is read-only
    EXPECT_EQ(list.EditedColumn(), 2);
    edit.setText("last");
    // No editable cell follows, so Tab accepts the text and closes the editor instead of going
    // round to the top.
    Key(&edit, Qt::Key_Tab);
    EXPECT_EQ(list.CurrentEditorWindow(), nullptr);
    EXPECT_EQ(list.GetItemText(2, 2), "last");

    ASSERT_EQ(list.DisplayEditor(0, 0), 1);
    // Qt reports Shift+Tab as Key_Backtab. Before the first cell there is nothing to go to, so the
    // edit ends here as well.
    Key(&edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(list.CurrentEditorWindow(), nullptr);
}

TEST_F(List, HeaderClicksToggleTheSortDirection)
{
    list.SetColumnSorting(0, CListCtrlEx::SortToggle, CListCtrlEx::CompareText);
    QHeaderView* header = list.horizontalHeader();
    const QPoint onFirst(header->sectionViewportPosition(0) + 5, header->height() / 2);
    // QHeaderView reports a section as clicked on the release, so a press alone would not sort.
    auto clickHeader = [&] {
        Click(header->viewport(), onFirst);
        Click(header->viewport(), onFirst, QEvent::MouseButtonRelease);
    };
    clickHeader();
    EXPECT_EQ(ColumnTexts(0), QStringList({"a", "b", "c"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader();
    EXPECT_EQ(ColumnTexts(0), QStringList({"c", "b", "a"}));
    // Whole rows move, not just the sorted column: "x" belongs to "b", "y" to "a" and "z" to "c",
    // so the order c, b, a reads z, x, y here.
    EXPECT_EQ(ColumnTexts(2), QStringList({"z", "x", "y"}));
    EXPECT_EQ(list.GetItemData(0), 102u);
    // A column without sort flags is left as it is.
    EXPECT_EQ(list.SortOnColumn(1, true), 0);
}

TEST_F(List, SelectingEveryRowAndNone)
{
    list.SelectItem(0, 1);
    list.SelectItem(2, 1);
    EXPECT_TRUE(list.IsRowSelected(0));
    EXPECT_FALSE(list.IsRowSelected(1));
    // Row -1 stands for all rows; the second argument selects with 1 and deselects with 0.
    list.SelectItem(-1, 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(list.IsRowSelected(r));
    list.SelectItem(-1, 1);
    EXPECT_TRUE(list.IsRowSelected(1));
    EXPECT_EQ(list.FindItem(101), 1);
    // The search begins after the row given and does not go round, so the match in row 1 itself is
    // not found.
    EXPECT_EQ(list.FindItem(101, 1), -1);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.GetColumnCount(), 3);
}

TEST_F(List, ColoursComeFromTheFirstLevelThatSetsAny)
{
    const QColor defaultBackground = list.palette().color(QPalette::Base);
    const QColor defaultText = list.palette().color(QPalette::Text);
    list.SetRowColors(0, Qt::yellow, QColor());
    list.SetColumnColors(1, QColor(), Qt::red);
    list.SetCellColors(2, 2, QColor(), Qt::blue);
    // Levels are not mixed. Row 0 sets only a background, yet it decides the whole cell: the text
    // falls back to the palette's colour, not to the red of column 1. An invalid QColor means that
    // the colour is not set.
    EXPECT_EQ(list.CellColors(0, 1), std::make_pair(QColor(Qt::yellow), defaultText));
    EXPECT_EQ(list.CellColors(1, 1), std::make_pair(defaultBackground, QColor(Qt::red)));
    EXPECT_EQ(list.CellColors(2, 2), std::make_pair(defaultBackground, QColor(Qt::blue)));
    EXPECT_EQ(list.CellColors(1, 0), std::make_pair(defaultBackground, defaultText));
}

TEST(ListComparers, TextsCompareByTheirKind)
{
    struct Case {
        int (*compare)(const QString&, const QString&);
        const char* a;
        const char* b;
        // The exact result, not just its sign. "a" against "B" is 1 by character code (97 and 66)
        // but -1 when case is ignored. "10" and "9" compare as numbers, while "010" is compared as
        // text, where "0" comes before "9". A text that is no number counts as 0 for CompareInt,
        // and texts that are no dates give 1 even when equal.
        int order;
    } cases[] = {
        {CListCtrlEx::CompareInt, "9", "10", -1},
        {CListCtrlEx::CompareInt, "x", "0", 0},
        {CListCtrlEx::CompareDouble, "1.7", "1.2", 1},  // not cut to a whole difference
        {CListCtrlEx::CompareDouble, "2.5", "2.50", 0},
        {CListCtrlEx::CompareStringW, "a", "B", 1},
        {CListCtrlEx::CompareStringNoCase, "a", "B", -1},
        {CListCtrlEx::CompareNumberString, "10", "9", 1},
        {CListCtrlEx::CompareNumberString, "010", "9", -1},  // not the plain form of a number
        {CListCtrlEx::CompareNumberString, "0", "9", -1},
        {CListCtrlEx::CompareNumberStringNoCase, "Item", "item", 0},
        {CListCtrlEx::CompareDate, "not a date", "not a date", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.compare(c.a, c.b), c.order) << c.a << " / " << c.b;

    const QLocale locale;
    // The texts are made in the default locale because the form of a short date depends on it.
    // Where the day comes first, 05/01 sorts after 01/03 as text, so the expected -1 needs real
    // date parsing.
    const QString earlier = locale.toString(QDate(2024, 1, 5), QLocale::ShortFormat);
    const QString later = locale.toString(QDate(2024, 3, 1), QLocale::ShortFormat);
    EXPECT_EQ(CListCtrlEx::CompareDate(earlier, later), -1);
    EXPECT_EQ(CListCtrlEx::CompareDate(later, earlier), 1);
    EXPECT_EQ(CListCtrlEx::CompareDate(later, later), 0);
}

}  // namespace
