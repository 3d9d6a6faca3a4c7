#include "vistel/tests/grids/GridFixture.h"

#include <initializer_list>
#include <tuple>

using namespace gridtest;

namespace {

// A cell with an alternate of the same place: the pair a cell forms with the
// cell it switches to when its data say so.
struct Chain {
    TestCell* alternate = new TestCell(0x00FF00, 0, true);
    TestCell cell{0x0000FF, 0, true};
    Chain()
    {
        cell.SetAltComponent(alternate, true);
        cell.SetRect(10, 20, 30, 15);
    }
};

TEST(GridComponentTest, InactiveComponentServesThroughItsAlternate)
{
    Chain chain;
    chain.cell.SetActiveInChain(false);
    EXPECT_FALSE(chain.cell.IsActive());
    EXPECT_TRUE(chain.alternate->IsActive());

    QImage image(100, 100, QImage::Format_RGB32);
    QPainter dc(&image);
    chain.cell.SetDrawDC(&dc, 0, 0);
    chain.cell.Draw(nullptr);
    RecordLog log;
    TestRecord record(&log);
    chain.cell.SetData(&record);
    chain.cell.Selected(1, 2);
    chain.cell.Deselected();
    chain.cell.Print();
    for (const auto& [name, own, alt] : std::initializer_list<std::tuple<const char*, int, int>>{
             {"draws", chain.cell.draws, chain.alternate->draws},
                                         {"data", chain.cell.dataSet, chain.alternate->dataSet},
                                         {"selects", chain.cell.selects, chain.alternate->selects},
                                         {"deselects", chain.cell.deselects, chain.alternate->deselects},
                                         {"prints", chain.cell.prints, chain.alternate->prints}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(own, 0);
        EXPECT_EQ(alt, 1);
    }
    CRecordObj* got = nullptr;
    chain.cell.GetRecord(&got);
    EXPECT_EQ(got, &record);

    // The alternate's redraw flag decides.
    chain.cell.ClearRedraw();
    chain.alternate->Invalidate();
    QRegion region;
    EXPECT_TRUE(chain.cell.MakeDrawRegion(&region, true));
    EXPECT_EQ(region, QRegion(10, 20, 30, 15));

    // Geometry moves both.
    chain.cell.SetRect(50, 60, 20, 10);
    EXPECT_EQ(chain.cell.GetRect(), QRect(50, 60, 20, 10));
    EXPECT_EQ(chain.alternate->GetRect(), QRect(50, 60, 20, 10));

    // The empty mark is the serving component's.
    chain.alternate->SetEmpty(false);
    chain.cell.SetEmpty(true);
    EXPECT_FALSE(chain.cell.IsEmptyComponent());
    chain.cell.SetActiveInChain(true);
    EXPECT_TRUE(chain.cell.IsEmptyComponent());
}

TEST(GridComponentTest, UnchangedComponentAddsNothing)
{
    TestCell cell(0, 2, false);
    QRegion bitmap(0, 0, 5, 5);
    QRegion unfixed(1, 1, 3, 3);
    QRegion screenRegion(7, 7, 2, 2);
    cell.SetRegions(&bitmap, &unfixed);
    cell.SetRect(0, 0, 40, 20);
    cell.ClearRedraw();
    EXPECT_FALSE(cell.MakeDrawRegion(&screenRegion, true));
    EXPECT_EQ(bitmap, QRegion(0, 0, 5, 5));
    EXPECT_EQ(unfixed, QRegion(1, 1, 3, 3));
    EXPECT_EQ(screenRegion, QRegion(7, 7, 2, 2));

    // Asked for everything, it adds itself to all three.
    EXPECT_FALSE(cell.MakeDrawRegion(&screenRegion, false));
    EXPECT_TRUE(unfixed.intersects(QRect(0, 0, 40, 20)));
    EXPECT_TRUE(screenRegion.contains(QRect(0, 0, 40, 20)));

    // Scrolled out of view, it adds nothing even when changed.
    cell.Invalidate();
    cell.SetVisibleColumns(3, 4, 40, 0);
    QRegion empty;
    QRegion bitmapBefore = bitmap;
    EXPECT_FALSE(cell.MakeDrawRegion(&empty, false));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(bitmap, bitmapBefore);
}

TEST(GridComponentTest, ScrolledComponentMapsIntoTheGridBitmap)
{
    // An unfixed cell of column 2 at x 40 of the scrolled area, which starts
    // 50 pixels into a grid whose bitmap lies at (10, 10).
    TestCell cell(0, 2, false);
    cell.SetRect(40, 0, 40, 20);
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter dc(&image);
    cell.SetDrawDCs(&dc, &dc, 10, 10, 60, 10);
    EXPECT_EQ(cell.GetScreenRect(), QRect(100, 10, 40, 20));
    EXPECT_EQ(cell.GetBitmapRect(), QRect(90, 0, 40, 20));
    cell.SetVisibleColumns(2, 4, 40, 0);
    EXPECT_TRUE(cell.IsColumnVisible());
    EXPECT_EQ(cell.GetScreenRect(), QRect(60, 10, 40, 20));

    // A fixed cell placed on the screen draws at its place in the bitmap.
    TestCell fixed(0, 0, true);
    fixed.SetRect(10, 30, 50, 20);
    fixed.SetDrawDCs(&dc, &dc, 10, 10, 60, 10);
    EXPECT_EQ(fixed.GetRect(), QRect(0, 20, 50, 20));
    EXPECT_EQ(fixed.GetScreenRect(), QRect(10, 30, 50, 20));
    // The screen moves: the bitmap origin moves with it.
    fixed.UpdateOffset(5, 0);
    fixed.SetDrawDCs(&dc, &dc, 15, 10, 65, 10);
    EXPECT_EQ(fixed.GetScreenRect(), QRect(15, 30, 50, 20));
}

}  // namespace
