/*
 * Exercises how the tree-list control behaves as a window: selection, style rules, row height and
 * scrolling. Selection tests compare the control's state with the notices in the fixture's
 * recorder, where an answer of -1 refuses a change. The scrolling tests share a derived fixture
 * with fixed row and view sizes, so their expected positions follow from simple arithmetic.
 */
#include "kadkit/tests/ui/TreeListFixture.h"

#include <QFont>
#include <QImage>

namespace {

using TreeListWindow = TreeListTest;

TEST_F(TreeListWindow, SingleSelectionMovesAndReselectingOnlyShows)
{
    CTreeListItem* a = list.InsertItem("a");
    CTreeListItem* b = list.InsertItem("b");
    list.SelectItem(a, 1, true);
    list.SelectItem(b, 1, true);
    EXPECT_FALSE(a->GetSelected());
    EXPECT_TRUE(b->GetSelected());
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_EQ(list.GetSelectionMark(), 1);
    EXPECT_EQ(list.GetSelectColumn(), 1);
    // Clearing the log here makes the next check mean that selecting the selected item again sends
    // nothing, not even the question before a change.
    recorder.log.clear();
    list.SelectItem(b, 1, true);
    EXPECT_TRUE(recorder.log.empty());

    // A refused change must leave b selected and must not be followed by TLNM_SEL_CHANGED.
    recorder.answers[TLNM_SEL_CHANGING] = -1;
    list.SelectItem(a, 0, true);
    EXPECT_EQ(list.GetSelectedItem(), b);
    EXPECT_EQ(recorder.Count(TLNM_SEL_CHANGED), 0);
}

TEST_F(TreeListWindow, MultipleSelectionTogglesAndPutsNewItemsFirst)
{
    list.SetStyle(TLCS_MULTI_SELECT);
    CTreeListItem* a = list.InsertItem("a");
    CTreeListItem* b = list.InsertItem("b");
    list.SelectItem(a, 0, false);
    list.SelectItem(b, 0, false);
    EXPECT_EQ(list.GetSelectedItem(), b);
    EXPECT_EQ(list.GetNextSelectedItem(b), a);
    recorder.log.clear();
    // In multiple selection, passing false keeps the other items and toggles this one, so a second
    // call on a takes it out. The two notices are the question and then the change, both expected
    // even when an item is deselected.
    list.SelectItem(a, 0, false);
    EXPECT_FALSE(a->GetSelected());
    EXPECT_EQ(list.GetSelectedItem(), b);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    ASSERT_EQ(recorder.log.size(), 2u);
    EXPECT_EQ(recorder.log[1], std::make_pair(TLNM_SEL_CHANGED, a));

    // A null item clears the whole selection, and the closing notice carries null because no
    // single item stands for the change.
    list.SelectItem(nullptr, 0, true);
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(recorder.log.back(), std::make_pair(TLNM_SEL_CHANGED, static_cast<CTreeListItem*>(nullptr)));
}

TEST_F(TreeListWindow, StylesKeepTheirRules)
{
    struct Case {
        uint32_t given;
        uint32_t stored;
    } cases[] = {
        {TLCS_LINES, 0},
        {TLCS_TREE | TLCS_LINES | TLCS_BUTTONS, TLCS_TREE | TLCS_LINES | TLCS_BUTTONS},
        {TLCS_TREE_ROW_LINES | TLCS_WIDE_ROW_LINES, 0},
        {TLCS_ROW_LINES | TLCS_COLUMN_LINES | TLCS_EMPTY_ROW_LINES, TLCS_ROW_LINES | TLCS_COLUMN_LINES},
        {TLCS_ROW_LINES | TLCS_EMPTY_ROW_LINES, TLCS_ROW_LINES | TLCS_EMPTY_ROW_LINES},
        {TLCS_COLUMN_DRAG, 0},
        {TLCS_HEADER | TLCS_COLUMN_DRAG, TLCS_HEADER | TLCS_COLUMN_DRAG},
    };
    for (const Case& c : cases) {
        list.SetStyle(c.given);
        EXPECT_EQ(list.GetStyle(), c.stored) << std::hex << c.given;
    }
}

TEST_F(TreeListWindow, RowHeightsComeFromTheFont)
{
    EXPECT_EQ(CTreeListCtrl::ItemHeightForFont(-13), 18);
    EXPECT_EQ(CTreeListCtrl::ItemHeightForFont(12), 18);
    EXPECT_EQ(CTreeListCtrl::ItemHeightForFont(0), 20);
    QFont font = list.font();
    font.setPixelSize(13);
    list.setFont(font);
    // A height of -1 takes the row height from the current font, so the font has to be set first.
    list.SetItemHeight(-1);
    EXPECT_EQ(list.GetItemHeight(), 18);
    // SetItemHeight returns the previous height, and the odd 21 is stored as 22.
    EXPECT_EQ(list.SetItemHeight(21), 18);
    EXPECT_EQ(list.GetItemHeight(), 22);
}

class TreeListScroll : public TreeListTest {
protected:
    // Ten rows of 20 pixels in an items area of 100.
    void SetUp() override
    {
        TreeListTest::SetUp();
        list.resize(400, 100);
        list.SetItemHeight(20);
        for (int i = 0; i < 10; ++i)
            items.push_back(list.InsertItem(QString::number(i)));
        // The scroll tests count on exactly five full rows. If something else took up part of the
        // view, their numbers would no longer hold, so the setup stops here.
        ASSERT_EQ(list.ItemsArea().height(), 100);
    }
    // Inserted in order at the top level, so items[i] is the item in row i.
    std::vector<CTreeListItem*> items;
};

TEST_F(TreeListScroll, TheBarCoversEveryRowWithAPageOfFive)
{
    const CTreeListCtrl::ScrollInfo v = list.GetScrollInfo(Qt::Vertical);
    EXPECT_EQ(v.minimum, 0);
    // The maximum is the last row, 9, not the highest top row. With a page of 5 the top row stops
    // at 9 - 5 + 1 = 5, which is why the second line scroll below returns false.
    EXPECT_EQ(v.maximum, 9);
    EXPECT_EQ(v.page, 5);
    list.ScrollTo(4);
    EXPECT_TRUE(list.ScrollLines(1));
    EXPECT_EQ(list.GetTopIndex(), 5);
    EXPECT_FALSE(list.ScrollLines(1));
    EXPECT_EQ(list.GetTopIndex(), 5);
    EXPECT_TRUE(list.ScrollPages(-1));
    EXPECT_EQ(list.GetTopIndex(), 0);
}

TEST_F(TreeListScroll, EnsureVisibleMovesByWhatIsNeeded)
{
    // Rows 0 to 4 are in view at first. Row 5 needs only one line, which makes the top row 1 and
    // leaves row 5 at the bottom. Rows above the view become the top row instead.
    list.EnsureVisible(items[5], 0);
    EXPECT_EQ(list.GetTopIndex(), 1);
    list.EnsureVisible(items[0], 0);
    EXPECT_EQ(list.GetTopIndex(), 0);
    list.ScrollTo(5);
    list.EnsureVisible(items[2], 0);
    EXPECT_EQ(list.GetTopIndex(), 2);
    // A cell wider than the view shows its left edge.
    list.SetColumnWidth(2, 1000, 0, 0);
    list.EnsureVisible(items[2], 2);
    EXPECT_EQ(list.GetScrollPosX(), 200);
}

}  // namespace
