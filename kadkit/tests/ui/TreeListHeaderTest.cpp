#include "kadkit/tests/ui/TreeListFixture.h"

#include "kadkit/ui/TreeListHeaderCtrl.h"

#include <QMouseEvent>

namespace {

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
        list.SetStyle(TLCS_HEADER | TLCS_COLUMN_DRAG);
        header = list.GetHeaderCtrl();
    }
    CTreeListHeaderCtrl* header;
};

TEST_F(TreeListHeader, DroppedColumnsTakeTheirNewPlace)
{
    using Drop = CTreeListHeaderCtrl::DropPosition;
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
        list.SetColumnOrderArray(3, order);
        header->DropColumn(2, c.position);
        EXPECT_EQ(list.DisplayOrder(), c.order) << c.position.column << " " << c.position.after;
    }
}

TEST_F(TreeListHeader, DropPlacesAreTheNearestBoundary)
{
    const int y = header->HeaderHeight() / 2;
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
    Mouse(header, QEvent::MouseMove, QPoint(60, y));
    Mouse(header, QEvent::MouseButtonRelease, QPoint(10, y));
    EXPECT_EQ(list.DisplayOrder(), (std::vector<int>{2, 0, 1}));
}

TEST_F(TreeListHeader, DividersAreOfferedNearTheRightEdgeUnlessFixed)
{
    const int y = 3;
    EXPECT_EQ(header->DividerAt(99, y), 0);
    EXPECT_EQ(header->DividerAt(101, y), 0);
    EXPECT_EQ(header->DividerAt(96, y), -1);
    EXPECT_EQ(header->DividerAt(150, y), -1);
    list.SetColumnFormat(0, TLCOL_FIXED_WIDTH, 0);
    EXPECT_EQ(header->DividerAt(99, y), -1);
    // A zero-width column on the same edge wins on equal distance.
    list.SetColumnFormat(0, 0, TLCOL_FIXED_WIDTH);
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
    Mouse(header, QEvent::MouseMove, QPoint(120, y));
    EXPECT_EQ(list.GetColumnWidth(1), 60);
    Mouse(header, QEvent::MouseMove, QPoint(900, y));
    EXPECT_EQ(list.GetColumnWidth(1), 800);
    Mouse(header, QEvent::MouseButtonRelease, QPoint(250, y));
    EXPECT_EQ(list.GetColumnWidth(1), 150);
    EXPECT_FALSE(header->IsResizing());

    list.SetColumnWidth(1, 150, 60, 300);
    Mouse(header, QEvent::MouseButtonDblClick, QPoint(250, y));
    EXPECT_EQ(list.GetColumnWidth(1), list.GetStringWidth("Value") + 4);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMin, 0);
    EXPECT_EQ(list.ColumnInfo(1)->m_nMax, 0);
}

}  // namespace
