/*
 * Checks hit tests, cell rectangles and painted pixels against a fixed geometry of 20-pixel rows
 * and 100-pixel columns. The parent starts closed, so the second top-level item sits in row 1
 * until a test opens the parent. Hit tests ask the control about single points, while paint tests
 * draw into an image and read pixels back, so changing the row height or the insertion order
 * shifts the expected results.
 */
#include "kadkit/tests/ui/TreeListFixture.h"

#include <QImage>
#include <QPainter>

namespace {

class TreeListDraw : public TreeListTest {
protected:
    void SetUp() override
    {
        TreeListTest::SetUp();
        list.SetItemHeight(20);
        parent = list.InsertItem("parent");
        child = list.InsertItem("child", parent);
        other = list.InsertItem("other");
    }

    // Draws straight into an image the size of the items area, so image and viewport coordinates
    // agree. The image starts uninitialised, so the pixels read back must have been painted by
    // DrawCtrl.
    QImage Paint()
    {
        QImage image(list.ItemsArea().size(), QImage::Format_RGB32);
        QPainter painter(&image);
        list.DrawCtrl(painter, image.rect());
        return image;
    }

    // The centre of the connector column of a top-level item's row.
    QPoint ButtonCentre(int row) const { return {2 + 8 - 1, row * 20 + 10 - 1}; }

    CTreeListItem* parent;
    CTreeListItem* child;
    CTreeListItem* other;
};

TEST_F(TreeListDraw, TheButtonIsHitWithLinesAlone)
{
    list.SetStyle(TLCS_TREE | TLCS_LINES);
    uint32_t flags = 0;
    int column = -1;
    EXPECT_EQ(list.HitTest(ButtonCentre(0), &flags, &column), parent);
    EXPECT_EQ(flags, TLHIT_BUTTON);
    EXPECT_EQ(column, 0);
    // An item without children that was never opened can still be opened.
    EXPECT_EQ(list.HitTest(ButtonCentre(1), &flags), other);
    EXPECT_EQ(flags, TLHIT_BUTTON);
    // Opening an item that has no children settles that there is nothing to open, and the same
    // point then counts as plain row.
    list.Expand(other, TLEX_OPEN);
    list.HitTest(ButtonCentre(1), &flags);
    EXPECT_EQ(flags, TLHIT_ROW);
}

TEST_F(TreeListDraw, PointsOutsideTheCellsHitNothing)
{
    list.SetStyle(TLCS_TREE);
    // With column 1 at width 0, column 2 begins at x = 100, so x = 150 falls into column 2.
    list.SetColumnWidth(1, 0, 0, 0);
    uint32_t flags = 0;
    int column = -1;
    QRect rect;
    EXPECT_EQ(list.HitTest(QPoint(150, 5), &flags, &column, &rect), parent);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(flags, TLHIT_TEXT);
    EXPECT_EQ(rect, QRect(100, 0, 100, 20));
    // The columns now end at x = 200 and the two rows at y = 40, so both (250, 5) and (50, 45)
    // miss.
    EXPECT_EQ(list.HitTest(QPoint(250, 5), &flags), nullptr);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(list.HitTest(QPoint(50, 45), &flags), nullptr);
    EXPECT_EQ(list.HitTest(QPoint(30, 5), &flags, nullptr, &rect), parent);
    EXPECT_EQ(flags, TLHIT_TEXT);
    EXPECT_EQ(rect.left(), 2);
}

TEST_F(TreeListDraw, LockBoxesMoveTheLabelEvenWhereHidden)
{
    list.SetStyle(TLCS_TREE);
    QRect plain;
    ASSERT_TRUE(list.GetItemRect(parent, 0, plain, true));
    parent->ShowLockBox(false);
    list.SetStyle(TLCS_TREE | TLCS_LOCK_BOXES);
    QRect locked;
    ASSERT_TRUE(list.GetItemRect(parent, 0, locked, true));
    EXPECT_EQ(locked.left(), plain.left() + 2);
    // After the 2-pixel margin come 16 pixels of connector, 16 of check box, then the lock box.
    // Row 0 has its lock box hidden, so the lock is probed in row 1.
    list.SetStyle(TLCS_TREE | TLCS_CHECK_BOXES | TLCS_LOCK_BOXES | TLCS_LINES);
    uint32_t flags = 0;
    list.HitTest(QPoint(2 + 16 + 3, 10), &flags);
    EXPECT_EQ(flags, TLHIT_CHECK);
    list.HitTest(QPoint(2 + 16 + 16 + 3, 25), &flags);
    EXPECT_EQ(flags, TLHIT_LOCK);
}

TEST_F(TreeListDraw, AnUnopenedParentShowsAGreyPlusAndAnOpenedOneABlackOne)
{
    list.SetStyle(TLCS_TREE | TLCS_BUTTONS);
    // Two pixels above the centre lies the upright arm of a plus, which a minus lacks.
    const QPoint armAbove = ButtonCentre(0) + QPoint(0, -2);
    EXPECT_EQ(QColor(Paint().pixel(armAbove)), QColor(0x80, 0x80, 0x80));
    list.Expand(parent, TLEX_OPEN);
    EXPECT_EQ(QColor(Paint().pixel(armAbove)), QColor(Qt::white));  // a minus
    list.Expand(parent, TLEX_CLOSE);
    EXPECT_EQ(QColor(Paint().pixel(armAbove)), QColor(Qt::black));
    list.DeleteItem(child);
    EXPECT_NE(QColor(Paint().pixel(ButtonCentre(0))), QColor(Qt::black));
}

TEST_F(TreeListDraw, AControlWithoutItemsPaintsOnlyItsBackground)
{
    list.DeleteAllItems();
    list.SetStyle(TLCS_ROW_LINES | TLCS_EMPTY_ROW_LINES);
    const QImage image = Paint();
    // The step of 7 reaches y = 119, the last pixel line of a 20-pixel row, where a grid line
    // would show.
    for (int y = 0; y < image.height(); y += 7)
        EXPECT_EQ(QColor(image.pixel(50, y)), list.GetBkColor(0)) << y;
}

}  // namespace
