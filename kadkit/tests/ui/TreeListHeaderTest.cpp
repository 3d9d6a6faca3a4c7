/*
 * Checks the column header: drop places, display order, dividers, resizing, caption images and
 * sort marks. Geometry questions are put to the header directly, with boundaries every 100 pixels,
 * while drags and resizes run through press, move and release events. Results are mostly read back
 * from the list, since it holds the order and widths that the header changes. Tests of the painted
 * result wait until the window is exposed and then count or read pixels in a grabbed picture.
 */
#include "kadkit/tests/ui/TreeListFixture.h"

#include "kadkit/ui/TreeListHeaderCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace {

// Sends the event synchronously with a matching global position. A release reports no button as
// held, the other types report the given one.
void Mouse(QWidget* on, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, at, on->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(on, &event);
}

class TreeListHeader : public TreeListTest {
protected:
    void SetUp() override
    {
        TreeListTest::SetUp();
        // Without TLCS_HEADER the header has height 0 and offers no dividers.
        list.SetStyle(TLCS_HEADER | TLCS_COLUMN_DRAG);
        header = list.GetHeaderCtrl();
    }
    CTreeListHeaderCtrl* header;
};

TEST_F(TreeListHeader, DroppedColumnsTakeTheirNewPlace)
{
    using Drop = CTreeListHeaderCtrl::DropPosition;
    // Column 2 is dropped each time from the order 0, 1, 2. After column 0 gives 0, 2, 1 and
    // before it 2, 0, 1; dropped on itself or on a default position, it stays.
    struct Case {
        Drop position;
        std::vector<int> order;
    } cases[] = {
        {{0, true}, {0, 2, 1}},
        {{0, false}, {2, 0, 1}},
        {{2, true}, {0, 1, 2}},
        {{}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const int order[] = {0, 1, 2};
        // The order is put back on each pass, because a drop changes it for the next case.
        list.SetColumnOrderArray(3, order);
        header->DropColumn(2, c.position);
        EXPECT_EQ(list.DisplayOrder(), c.order) << c.position.column << " " << c.position.after;
    }
}

TEST_F(TreeListHeader, DropPlacesAreTheNearestBoundary)
{
    const int y = header->HeaderHeight() / 2;
    // Boundaries lie at 0, 100, 200 and 300. 140 is nearer to 100, so it means after column 0; 160
    // is nearer to 200, so after column 1. Right of the last column 310 is still accepted, 330 is
    // not.
    struct Case {
        int x;
        int column;
        bool after;
    } cases[] = {{-5, 0, false}, {10, 0, false}, {95, 0, true}, {140, 0, true}, {160, 1, true}, {310, 2, true}};
    for (const Case& c : cases) {
        const auto position = header->DropPositionAt(c.x, y);
        EXPECT_EQ(position.column, c.column) << c.x;
        EXPECT_EQ(position.after, c.after) << c.x;
    }
    EXPECT_FALSE(header->DropPositionAt(330, y).Valid());

    // Dragging a caption by the mouse moves it.
    Mouse(header, QEvent::MouseButtonPress, QPoint(250, y));
    // The press at 250 took hold of column 2. The release at 10 is nearest to the left end, so
    // column 2 comes first.
    Mouse(header, QEvent::MouseMove, QPoint(60, y));
    Mouse(header, QEvent::MouseButtonRelease, QPoint(10, y));
    EXPECT_EQ(list.DisplayOrder(), (std::vector<int>{2, 0, 1}));
}

TEST_F(TreeListHeader, DividersAreOfferedNearTheRightEdgeUnlessFixed)
{
    const int y = 3;
    // Column 0 ends at 100: one pixel to either side is within reach, four pixels are not.
    EXPECT_EQ(header->DividerAt(99, y), 0);
    EXPECT_EQ(header->DividerAt(101, y), 0);
    EXPECT_EQ(header->DividerAt(96, y), -1);
    EXPECT_EQ(header->DividerAt(150, y), -1);
    // The second argument sets format flags and the third clears them.
    list.SetColumnFormat(0, TLCOL_FIXED_WIDTH, 0);
    EXPECT_EQ(header->DividerAt(99, y), -1);
    // A zero-width column on the same edge wins on equal distance.
    list.SetColumnFormat(0, 0, TLCOL_FIXED_WIDTH);
    // Columns 0 and 1 now both end at 100. Choosing the later one lets a column of width 0 be
    // pulled open again.
    list.SetColumnWidth(1, 0, 0, 0);
    EXPECT_EQ(header->DividerAt(101, y), 1);

    list.SetStyle(0);
    EXPECT_EQ(header->HeaderHeight(), 0);
    EXPECT_EQ(header->DividerAt(99, y), -1);
}

TEST_F(TreeListHeader, ResizingKeepsTheLimitsAndADoubleClickFits)
{
    list.SetColumnWidth(1, 100, 60, 0);
    const int y = 3;
    Mouse(header, QEvent::MouseButtonPress, QPoint(200, y));
    ASSERT_TRUE(header->IsResizing());
    // Column 1 begins at 100, so 120 asks for a width of 20 and is held at the minimum of 60. At
    // 900 it gets the full 800, since a maximum of 0 sets no limit.
    Mouse(header, QEvent::MouseMove, QPoint(120, y));
    EXPECT_EQ(list.GetColumnWidth(1), 60);
    Mouse(header, QEvent::MouseMove, QPoint(900, y));
    EXPECT_EQ(list.GetColumnWidth(1), 800);
    Mouse(header, QEvent::MouseButtonRelease, QPoint(250, y));
    EXPECT_EQ(list.GetColumnWidth(1), 150);
    EXPECT_FALSE(header->IsResizing());

    // The column now ends at 250, where the double click lands. The list has no items, so the
    // caption alone decides the fitted width, and both limits are cleared.
    list.SetColumnWidth(1, 150, 60, 300);
    Mouse(header, QEvent::MouseButtonDblClick, QPoint(250, y));
    EXPECT_EQ(list.GetColumnWidth(1), list.GetStringWidth("Value") + 4);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMin, 0);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMax, 0);
}

// How many pixels of a colour a picture of the header holds inside a rectangle.
int PixelsOf(const QImage& image, const QRect& area, QRgb colour)
{
    // QRect's right and bottom are inclusive, hence the <= in both loops. Points outside the
    // picture are skipped, so an area may reach past its edge.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.rect().contains(x, y) && image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

TEST_F(TreeListHeader, SortMarksAndCaptionImagesShowInTheirPlaces)
{
    // Column 3 leads the sort (kind A), column 4 follows (kind B).
    list.resize(600, 300);
    // Five columns take 500 of the 600 pixels, so the new captions are in view when the header is
    // grabbed.
    list.InsertColumn("Sorted", 0x104144 | TLCOL_SORT_MARK | TLCOL_SORT_MARK_A, 100);
    list.InsertColumn("Then", 0x104144 | TLCOL_SORT_MARK | TLCOL_SORT_MARK_B, 100);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    const std::vector<QPixmap> images{red};
    header->SetCaptionImageList(&images);
    list.SetColumnFormat(0, TLCOL_SHOW_IMAGE | TLCOL_IMAGE_RIGHT, 0);
    list.SetColumnImage(0, 0);
    list.SetColumnFormat(1, TLCOL_SHOW_IMAGE, 0);  // no image index: nothing
    // The code tells kind and rank together: 1 for the leading column of kind A, 4 for the
    // following one of kind B, -1 for no mark.
    EXPECT_EQ(header->SortMarkOf(3), 1);
    EXPECT_EQ(header->SortMarkOf(4), 4);
    EXPECT_EQ(header->SortMarkOf(0), -1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage shown = header->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The caption image stands at the right end of column 0's content.
    const QRect first = header->ColumnRect(0);
    const CTreeListHeaderCtrl::CaptionParts parts = header->PartsOf(0, first, false);
    EXPECT_EQ(parts.image.right(), first.right() - 4);
    // The image is 16 pixels wide but may be cut to the height of its part, so the expected count
    // follows that height.
    EXPECT_EQ(PixelsOf(shown, parts.image, qRgb(255, 0, 0)), 16 * std::min(16, parts.image.height()));
    EXPECT_EQ(PixelsOf(shown, header->ColumnRect(1), qRgb(255, 0, 0)), 0);
    // The sort marks take the content's last 8 pixels: dark for the first sort
    // column, lighter for the next.
    for (int column : {3, 4}) {
        // Takes off the scroll position to turn the column's rectangle into coordinates of the
        // grabbed picture.
        const QRect caption = header->ColumnRect(column).translated(-list.GetScrollPosX(), 0);
        const QRect mark = header->PartsOf(column, caption, false).sortMark;
        EXPECT_EQ(mark.width(), 8) << column;
        EXPECT_EQ(mark.right(), caption.right() - 4) << column;
        const QRgb markColour = column == 3 ? qRgb(0x30, 0x30, 0x30) : qRgb(0x90, 0x90, 0x90);
        EXPECT_GT(PixelsOf(shown, mark, markColour), 4) << column;
    }
}

TEST_F(TreeListHeader, ATintedControlFillsBesideItsCaptionsFlat)
{
    list.SetStyle(TLCS_HEADER | TLCS_TINTED_BACK);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage shown = header->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int right = header->ColumnRect(2).right();
    // The three columns take 300 of 400 pixels. This makes sure the sampled pixel lies inside the
    // picture, beside the last caption.
    ASSERT_LT(right + 10, shown.width());
    EXPECT_EQ(shown.pixel(right + 10, shown.height() / 2), qRgb(0x80, 0x80, 0x80));
}

TEST_F(TreeListHeader, OnlyAPartOfACaptionStartsAColumnDrag)
{
    // Column 1 shows neither caption nor image: no part, no drag.
    list.SetColumnFormat(1, 0, TLCOL_SHOW_CAPTION);
    // No image index is set for column 2; the format alone gives it an image part, and that is
    // enough to start a drag.
    list.SetColumnFormat(2, TLCOL_SHOW_IMAGE | TLCOL_IMAGE_CENTER, TLCOL_SHOW_CAPTION);
    const int y = header->HeaderHeight() / 2;
    struct Case {
        int x;
        bool drags;
    } cases[] = {
        {50, true},    // column 0's text
        {1, false},    // its border
        {150, false},  // column 1: nothing shown
        {250, true},   // column 2: the centred image takes the content
    };
    for (const Case& c : cases) {
        // A drag begins on the press, before any move. The release at the same place ends it, so
        // the next case starts clean.
        Mouse(header, QEvent::MouseButtonPress, {c.x, y});
        EXPECT_EQ(header->IsDragging(), c.drags) << c.x;
        Mouse(header, QEvent::MouseButtonRelease, {c.x, y});
    }
}

}  // namespace
