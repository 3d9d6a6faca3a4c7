/*
 * Exercises the tree-list control as a data structure: counts, sibling links, checks, columns, row
 * lookups and the selection list. The tests run on the fixture's list, and its recorder logs each
 * notice as a pair of code and item and supplies the control's answers, where -1 refuses a change.
 * Tests that count or compare notices clear the log after their setup, so that notices from
 * inserting and selecting do not mix in. Many calls have one form that takes an item and another
 * that takes a row, and the row form depends on which parents are open.
 */
#include "kadkit/tests/ui/TreeListFixture.h"

namespace {

using TreeListModel = TreeListTest;

TEST_F(TreeListModel, ANewControlHasNothing)
{
    // A local control is used because the fixture's list already has columns. Missing indexes read
    // as -1 and missing items as null, so neither can be mistaken for row 0.
    CTreeListCtrl fresh;
    EXPECT_EQ(fresh.GetCount(), 0);
    EXPECT_EQ(fresh.GetVisibleCount(), 0);
    EXPECT_EQ(fresh.GetRootItem(), nullptr);
    EXPECT_EQ(fresh.GetSelectedItem(), nullptr);
    EXPECT_EQ(fresh.GetSelectionMark(), -1);
    EXPECT_EQ(fresh.GetSelectedCount(), 0);
    EXPECT_EQ(fresh.GetSelectColumn(), -1);
    EXPECT_EQ(fresh.GetTreeListItem(0), nullptr);
}

TEST_F(TreeListModel, CollapsedParentsHoldItemsButNoRows)
{
    CTreeListItem* a = list.InsertItem("A");
    CTreeListItem* b = list.InsertItem("B", a);
    CTreeListItem* c = list.InsertItem("C", b);
    list.InsertItem("D", b);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetVisibleCount(), 1);
    // Both counters include the item itself: A, B, C and D make 4, while a closed item counts 1
    // visible row, its own.
    EXPECT_EQ(a->m_nChildren, 4);
    EXPECT_EQ(a->m_nVisibleChildren, 1);

    // Opening B under the closed A adds no row above A.
    EXPECT_EQ(list.Expand(b, TLEX_OPEN), 0);
    EXPECT_EQ(list.GetVisibleCount(), 1);
    // B kept its open state while it was hidden, so opening A alone brings up B, C and D together
    // and the count goes from 1 to 4. A second open changes nothing and returns 1.
    EXPECT_EQ(list.Expand(a, TLEX_OPEN), 0);
    EXPECT_EQ(list.GetVisibleCount(), 4);
    EXPECT_EQ(list.Expand(a, TLEX_OPEN), 1);
    EXPECT_EQ(list.GetTreeListItem(2), c);
    EXPECT_EQ(list.GetTreeListItem(c), 2);
    EXPECT_EQ(list.GetPrevVisibleItem(c), b);
    EXPECT_EQ(list.GetParentItem(a), nullptr);

    // The refusal is seen in the row count, not in the result: Expand returns 0 here just as it
    // does for a change that went through.
    recorder.answers[TLNM_OPENING] = -1;
    EXPECT_EQ(list.Expand(a, TLEX_CLOSE), 0);
    EXPECT_EQ(list.GetVisibleCount(), 4);
}

TEST_F(TreeListModel, CloseResetDeletesTheChildrenWithTwoNoticesEach)
{
    CTreeListItem* parent = list.InsertItem("Parent");
    std::vector<CTreeListItem*> children;
    for (const char* name : {"one", "two", "three"})
        children.push_back(list.InsertItem(name, parent));
    list.Expand(parent, TLEX_OPEN);
    // The middle child is selected so that the reset has to remove an item that the selection and
    // the focus still point to. Both must be empty afterwards, or they would hold a deleted item.
    list.SelectItem(children[1], 0, true);
    ASSERT_EQ(list.GetVisibleCount(), 4);
    recorder.log.clear();

    EXPECT_EQ(list.Expand(parent, TLEX_CLOSE_RESET), 0);
    EXPECT_EQ(list.GetVisibleCount(), 1);
    EXPECT_EQ(parent->m_nVisibleChildren, 1);
    EXPECT_EQ(parent->m_nChildren, 1);
    // Three children with two notices each give 6. Only the sum is checked here, not the order.
    EXPECT_EQ(recorder.Count(TLNM_SEL_CHANGING) + recorder.Count(TLNM_ITEM_DELETED), 6);
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(list.GetFocusItem(), nullptr);
    // Expanded once and childless: nothing left to open.
    EXPECT_EQ(list.Expand(parent, TLEX_OPEN), 1);
}

TEST_F(TreeListModel, DeletingASubtreeNotifiesChildrenBeforeParents)
{
    CTreeListItem* x = list.InsertItem("x");
    CTreeListItem* y = list.InsertItem("y", x);
    CTreeListItem* z = list.InsertItem("z", y);
    recorder.log.clear();
    EXPECT_EQ(list.DeleteItem(x), 1);
    // The items are gone by now. Their pointers serve only as values to compare with the log and
    // must not be dereferenced.
    const std::vector<std::pair<int, CTreeListItem*>> expected{
        {TLNM_SEL_CHANGING, z}, {TLNM_ITEM_DELETED, z}, {TLNM_SEL_CHANGING, y},
        {TLNM_ITEM_DELETED, y}, {TLNM_SEL_CHANGING, x}, {TLNM_ITEM_DELETED, x}};
    EXPECT_EQ(recorder.log, expected);
    EXPECT_EQ(list.GetCount(), 0);
    // The row form returns 0 for a row that does not exist, against 1 for a deletion that took
    // place.
    EXPECT_EQ(list.DeleteItem(5), 0);
}

TEST_F(TreeListModel, InsertPlacesAndExchangesKeepTheLinks)
{
    CTreeListItem* b = list.InsertItem("b");
    // The inserts arrive out of order on purpose: b, then c sorted behind it, then a in front,
    // then bb directly after b, which gives a, b, bb, c.
    CTreeListItem* c = list.InsertItem("c", TLINS_ROOT, TLINS_SORT);
    CTreeListItem* a = list.InsertItem("a", TLINS_ROOT, TLINS_FIRST);
    CTreeListItem* bb = list.InsertItem("bb", TLINS_ROOT, b);
    // Walks the forward links from the root item, so a link broken by an exchange shows up as a
    // missing or misplaced name.
    auto names = [&] {
        QStringList out;
        for (CTreeListItem* i = list.GetRootItem(); i; i = list.GetNextSiblingItem(i))
            out << list.GetItemText(i);
        return out;
    };
    EXPECT_EQ(names(), QStringList({"a", "b", "bb", "c"}));
    // The three exchanges cover different link updates: neighbours at the front, which also
    // changes the root item, then neighbours at the end passed in reverse order, then the first
    // and last items with others between them.
    list.ExchangeItem(a, b);
    EXPECT_EQ(names(), QStringList({"b", "a", "bb", "c"}));
    EXPECT_EQ(list.GetRootItem(), b);
    list.ExchangeItem(c, bb);
    EXPECT_EQ(names(), QStringList({"b", "a", "c", "bb"}));
    list.ExchangeItem(b, bb);
    EXPECT_EQ(names(), QStringList({"bb", "a", "c", "b"}));
    // A null predecessor means the front, where bb already is, so this move leaves the order
    // alone. Moving a behind b then turns bb, a, c, b into bb, c, b, a.
    list.MoveAfterItem(bb, nullptr);
    list.MoveAfterItem(a, b);
    EXPECT_EQ(names(), QStringList({"bb", "c", "b", "a"}));
    EXPECT_EQ(list.GetPrevSiblingItem(list.GetRootItem()), nullptr);
    // After the top-level item of row 1.
    EXPECT_EQ(list.InsertItem(1, "row"), 2);
    // A row past the end appends: five items fill rows 0 to 4, so the new one gets row 5.
    EXPECT_EQ(list.InsertItem(99, "end"), 5);
}

TEST_F(TreeListModel, ChecksFollowTheirParentsAndBoxedChildren)
{
    CTreeListItem* parent = list.InsertItem("parent");
    list.SetCheck(parent, true);
    // A new child takes over the check of a fully checked parent. Under a partly checked one,
    // state 2, it starts unchecked, as the insert further down shows.
    CTreeListItem* first = list.InsertItem("first", parent);
    EXPECT_EQ(list.GetCheck(first), 1);
    CTreeListItem* second = list.InsertItem("second", parent);
    CTreeListItem* boxless = list.InsertItem("boxless", parent);
    boxless->ShowCheckBox(false);

    list.SetCheck(second, false);
    EXPECT_EQ(list.GetCheck(parent), 2);
    EXPECT_EQ(list.GetCheck(list.InsertItem("under partly", parent)), 0);
    list.SetCheck(parent, true);
    EXPECT_EQ(list.GetCheck(second), 1);
    list.SetCheck(boxless, false);  // not counted: it shows no box
    EXPECT_EQ(list.GetCheck(parent), 1);

    first->ShowCheckBox(false);
    second->ShowCheckBox(false);
    // The loop also reaches the item inserted without a variable. With no boxed child left, the
    // parent has no state to derive, so both state bits are clear and GetCheck reads 0.
    for (CTreeListItem* i = list.GetChildItem(parent); i; i = list.GetNextSiblingItem(i))
        i->ShowCheckBox(false);
    list.SetCheck(first, true);
    EXPECT_EQ(list.GetCheck(parent), 0);
    EXPECT_EQ(parent->GetState(TLITEM_CHECKED | TLITEM_UNCHECKED), 0u);

    // The mouse toggle asks first, and keeps to the item with its style.
    recorder.answers[TLNM_LOCK_CHANGING] = -1;
    EXPECT_FALSE(list.SetItemLock(parent));
    // With TLCS_CHECK_ALONE the toggle stays on the parent. The boxless child was last set to
    // unchecked, so its 0 shows that the check was not carried down.
    list.SetStyle(TLCS_CHECK_ALONE);
    EXPECT_TRUE(list.SetItemCheck(parent));
    EXPECT_EQ(list.GetCheck(parent), 1);
    EXPECT_EQ(list.GetCheck(boxless), 0);
}

TEST_F(TreeListModel, ColumnWidthsKeepTheirLimits)
{
    // The arguments after the column are width, minimum and maximum. A maximum of 40 below the
    // minimum of 60 is raised to 60, and the width of 50 is then held at 60.
    list.SetColumnWidth(1, 50, 60, 40);
    EXPECT_EQ(list.GetColumnWidth(1), 60);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMin, 60);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMax, 60);
    // A negative minimum becomes 0, and a maximum of 0 sets no upper limit, so 500 is kept.
    list.SetColumnWidth(1, 500, -3, 0);
    EXPECT_EQ(list.GetColumnWidth(1), 500);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMin, 0);

    CTreeListItem* item = list.InsertItem("a rather long name for a cell");
    // Negative widths ask for a fit: -1 measures the item text and adds 2, -2 measures the
    // column's title and adds 4.
    list.SetColumnWidth(0, -1, 0, 0);
    EXPECT_EQ(list.GetColumnWidth(0), list.GetStringWidth(list.GetItemText(item)) + 2);
    list.SetColumnWidth(2, -2, 0, 0);
    EXPECT_EQ(list.GetColumnWidth(2), list.GetStringWidth("Unit") + 4);
    EXPECT_EQ(list.SetColumnWidth(9, 10, 0, 0), 0);
}

TEST_F(TreeListModel, DeletingAColumnTakesItsTextsAndOrderEntry)
{
    CTreeListItem* item = list.InsertItem("name");
    list.SetItemText(item, "12.5", 1);
    list.SetItemText(item, "bar", 2);
    const int order[] = {2, 0, 1};
    ASSERT_EQ(list.SetColumnOrderArray(3, order), 1);
    EXPECT_EQ(list.DeleteColumn(0), 1);
    // The order array holds column indexes by display position. Deleting column 0 takes its entry
    // out of 2, 0, 1, and the higher indexes drop by one, so 2, 1 becomes 1, 0. The cell texts
    // move down in the same way.
    EXPECT_EQ(list.DisplayOrder(), (std::vector<int>{1, 0}));
    EXPECT_EQ(list.GetItemText(item, 0), "12.5");
    EXPECT_EQ(list.GetItemText(item, 1), "bar");
    EXPECT_TRUE(list.GetItemText(item, 2).isNull());
    EXPECT_EQ(list.DeleteColumn(5), 0);

    // Only as many entries as the caller has room for.
    int out[2] = {-7, -7};
    list.InsertColumn("Extra");
    EXPECT_EQ(list.GetColumnOrderArray(out, 1), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -7);
}

TEST_F(TreeListModel, RowFormsReachTheItemShownInTheRow)
{
    CTreeListItem* a = list.InsertItem("A");
    CTreeListItem* inside = list.InsertItem("A1", a);
    CTreeListItem* b = list.InsertItem("B");
    // Row 1 is B while A is closed, A1 once it is open.
    list.SetItemText(1, 2, "unit");
    list.SetItemData(1, 77);
    // The third argument names the bits to clear, so the item does not end up both checked and
    // unchecked.
    list.SetItemState(1, TLITEM_CHECKED, TLITEM_UNCHECKED);
    list.SetItemImage(1, 4, 5, 6, 7);
    EXPECT_EQ(list.GetItemText(b, 2), "unit");
    EXPECT_EQ(b->GetData(), 77u);
    EXPECT_EQ(list.GetItemState(1, TLITEM_CHECKED | TLITEM_UNCHECKED | TLITEM_IMAGE), TLITEM_CHECKED | TLITEM_IMAGE);
    int images[4] = {};
    list.GetItemImage(1, images[0], images[1], images[2], images[3]);
    EXPECT_EQ(std::vector<int>(images, images + 4), (std::vector<int>{4, 5, 6, 7}));
    list.GetItemImage(inside, images[0], images[1], images[2], images[3]);
    EXPECT_EQ(std::vector<int>(images, images + 4), (std::vector<int>{0, 1, 2, 3}));

    list.Expand(a, TLEX_OPEN);
    EXPECT_EQ(list.GetItemText(1, 0), "A1");
    // B moved from row 1 to row 2 when A opened, and its data went with the item, not with the
    // row.
    EXPECT_EQ(list.GetItemData(2), 77u);

    // A row without an item reads as nothing and changes nothing.
    list.SetItemText(9, 0, "lost");
    list.SetItemData(9, 5);
    EXPECT_EQ(list.GetItemText(9, 0), QString());
    EXPECT_EQ(list.GetItemData(9), 0u);
    EXPECT_EQ(list.GetItemState(-1), 0u);
    // The outputs are written even when the row has no item: images[0] held 0 from the call before
    // and now reads -1.
    list.GetItemImage(9, images[0], images[1], images[2], images[3]);
    EXPECT_EQ(images[0], -1);
}

TEST_F(TreeListModel, TheSelectionIsWalkedByPositionAndTheViewIsTheItemsArea)
{
    TLPOSITION none = list.GetFirstSelectedItemPosition();
    EXPECT_EQ(none, nullptr);

    list.SetStyle(TLCS_MULTI_SELECT | TLCS_HEADER);
    CTreeListItem* a = list.InsertItem("A");
    CTreeListItem* b = list.InsertItem("B");
    list.InsertItem("C");
    list.SelectItem(a, 0, false);
    list.SelectItem(b, 0, false);  // B is put first: it is the active item
    std::vector<CTreeListItem*> walked;
    // GetNextSelectedItem returns the item at the position and moves the position on, which is
    // null after the last item and ends the loop.
    for (TLPOSITION at = list.GetFirstSelectedItemPosition(); at;) {
        if (CTreeListItem* item = list.GetNextSelectedItem(at))
            walked.push_back(item);
    }
    EXPECT_EQ(walked, (std::vector<CTreeListItem*>{b, a}));

    QRect view;
    EXPECT_EQ(list.GetViewRect(view), 0);
    EXPECT_EQ(view, list.ItemsArea());
    QPoint origin;
    EXPECT_EQ(list.GetOrigin(origin), 1);
    EXPECT_EQ(origin, list.ItemsArea().topLeft());

    const std::vector<QPixmap>* own = list.GetImageList();
    ASSERT_NE(own, nullptr);
    const std::vector<QPixmap> mine(2, QPixmap(16, 16));
    EXPECT_EQ(list.SetImageList(&mine), own);
    EXPECT_EQ(list.GetImageList(), &mine);
    // The control keeps the pointer it was given, not a copy. Its own list is put back because the
    // local vector is destroyed before the fixture's control.
    EXPECT_EQ(list.SetImageList(own), &mine);
}

}  // namespace
