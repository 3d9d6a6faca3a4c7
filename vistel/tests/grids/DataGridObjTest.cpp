#include "vistel/tests/grids/GridFixture.h"

#include "kernit/resources/AbstractNumProp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

using namespace gridtest;
using Grid = CDataGridObj;

namespace {

// Column widths [50, 40, 40, 40, 40] in a grid 150 wide with column 0 fixed:
// 100 pixels show the scrolled columns 1 to 4 (160 pixels), so the last start
// column is 3.
const std::vector<uint16_t> kWidths{50, 40, 40, 40, 40};

TEST_F(GridTest, MoveHorizontallyModes)
{
    struct Case {
        uint32_t start;
        uint8_t mode;
        int count;
        uint32_t expected;
    };
    const Case cases[] = {
        {3, Grid::kFirstScrolledColumn, 0, 1},
        {1, Grid::kLastStartColumn, 0, 3},
        {1, Grid::kPageRight, 0, 3},   // column 3 is the first that no longer fits
        {2, Grid::kPageRight, 0, 3},   // column 4 lies beyond the last start column
        {3, Grid::kPageRight, 0, 3},   // at the last start column nothing moves
        {3, Grid::kPageLeft, 0, 1},
        {2, Grid::kPageLeft, 0, 1},
        {1, Grid::kColumnRight, 0, 2},
        {3, Grid::kColumnRight, 0, 3},  // stops at the last start column
        {2, Grid::kColumnLeft, 0, 1},
        {1, Grid::kColumnLeft, 0, 1},  // stops at the first scrolled column
        {1, Grid::kByCount, 1, 2},
        {1, Grid::kByCount, 5, 3},
        {2, Grid::kByCount, -5, 1},  // past column 0, then back to the first scrolled one
        {3, Grid::kByCount, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " mode " << int(c.mode) << " count " << c.count);
        Build(kWidths, 150, 1);
        ASSERT_EQ(grid->GetLastStartColumn(), 3u);
        grid->MoveHorizontally(Grid::kByCount, int(c.start) - 1);
        ASSERT_EQ(grid->GetStartColumn(), c.start);
        Refresh();
        const bool scrolledBefore = c.start != 1;
        grid->MoveHorizontally(c.mode, c.count);
        EXPECT_EQ(grid->GetStartColumn(), c.expected);
        EXPECT_EQ(grid->IsScrollChanged(), scrolledBefore || c.expected != c.start);
    }
}

TEST_F(GridTest, ScrollingMovesTheScrolledCellsOnly)
{
    Build(kWidths, 150, 1);
    grid->SetBorderPen(QPen(Qt::black), 1);
    EXPECT_EQ(grid->GetLastVisibleColumn(), 3u);
    Refresh();
    const QRgb column0 = RgbFromColorRef(kColumnColors[0]);
    // Column 1 starts the scrolled area at x 10 + 50.
    EXPECT_EQ(At(kX + 55, kY + 5), RgbFromColorRef(kColumnColors[1]));
    EXPECT_EQ(At(kX + 5, kY + 5), column0);

    grid->MoveHorizontally(Grid::kColumnRight, 0);
    EXPECT_EQ(grid->GetScrollOffset(), 40);
    EXPECT_EQ(grid->GetLastVisibleColumn(), 4u);
    // The cells of the columns now shown paint at their scrolled place.
    Row(0)->Invalidate();
    Refresh();
    EXPECT_EQ(At(kX + 55, kY + 5), RgbFromColorRef(kColumnColors[2]));
    EXPECT_EQ(At(kX + 5, kY + 5), column0);
    // The last column is cut by the grid's edge: no line of it stands
    // outside the grid.
    for (int x = kX + 151; x < kX + 200; ++x)
        ASSERT_EQ(At(x, kY + 5), QColor(Qt::white).rgb()) << x;
    // Column 1 is scrolled out: its cells add nothing to the regions.
    EXPECT_FALSE(Row(0)->cells[1]->IsColumnVisible());
    EXPECT_TRUE(Row(0)->cells[4]->IsColumnVisible());
}

TEST_F(GridTest, AllFixedColumnsIgnoreEveryMode)
{
    Build(kWidths, 210, CDataGridObj::kAllFixed);
    for (uint8_t mode = 1; mode <= 7; ++mode) {
        grid->MoveHorizontally(mode, 2);
        EXPECT_EQ(grid->GetStartColumn(), CDataGridObj::kAllFixed) << int(mode);
        EXPECT_FALSE(grid->IsScrollChanged()) << int(mode);
    }
    Refresh();
    EXPECT_EQ(At(kX + 205, kY + 5), RgbFromColorRef(kColumnColors[4]));
}

TEST_F(GridTest, LastStartColumnWhenEverythingOrNothingFits)
{
    struct Case {
        std::vector<uint16_t> widths;
        uint16_t gridWidth;
        uint32_t lastStart;
    };
    for (const Case& c : {Case{{50, 40, 40}, 200, 1}, Case{{50, 40, 120}, 150, 2}}) {
        Build(c.widths, c.gridWidth, 1);
        EXPECT_EQ(grid->GetLastStartColumn(), c.lastStart) << c.gridWidth;
    }
}

TEST_F(GridTest, PagingStaysWithinTheRecords)
{
    Build(kWidths, 150, 1, 4, false, 10);
    Refresh();
    grid->LineDown(2);
    EXPECT_EQ(grid->GetPageFirst(), 2u);
    EXPECT_TRUE(grid->IsGridStateChanged());
    grid->LineUp(3);
    EXPECT_EQ(grid->GetPageFirst(), 0u);
    EXPECT_EQ(grid->GetPageLast(), 3u);

    // Records 8 and 9 fill half the last page: paging on stops there.
    grid->PageDown();
    grid->PageDown();
    Refresh();
    EXPECT_EQ(grid->GetPageFirst(), 8u);
    EXPECT_TRUE(Row(3)->IsEmptyComponent());
    grid->IsGridStateChanged();
    grid->PageDown();
    grid->LineDown(1);
    EXPECT_EQ(grid->GetPageFirst(), 8u);
    EXPECT_FALSE(grid->IsGridStateChanged());
    grid->PageUp();
    EXPECT_EQ(grid->GetPageFirst(), 4u);
    grid->PageUp();
    grid->PageUp();
    EXPECT_EQ(grid->GetPageFirst(), 0u);
}

TEST_F(GridTest, SingleSelectTouchSelectsAndASecondTouchDeselects)
{
    Build(kWidths, 150, 1);
    Refresh();
    Touch(RowPoint(1));
    ASSERT_EQ(grid->GetSelectedComp().size(), 1u);
    EXPECT_EQ(grid->GetSelectedComp()[0], Row(1));
    EXPECT_EQ(provider->GetSelection(), (std::set<uint32_t>{101}));
    Refresh();
    EXPECT_EQ(At(kX + 5, kY + 25), RgbFromColorRef(kSelectColor));

    Touch(RowPoint(2));
    EXPECT_EQ(grid->GetSelectedComp(), (std::vector<CGridComponent*>{Row(2)}));
    EXPECT_EQ(provider->GetSelection(), (std::set<uint32_t>{102}));

    Touch(RowPoint(2));
    EXPECT_TRUE(grid->GetSelectedComp().empty());
    EXPECT_TRUE(provider->GetSelection().empty());
    Refresh();
    EXPECT_EQ(At(kX + 5, kY + 45), RgbFromColorRef(kColumnColors[0]));
}

TEST_F(GridTest, MultiSelectTouchTogglesOneRowAndSurvivesPaging)
{
    Build(kWidths, 150, 1, 4, true);
    Refresh();
    Touch(RowPoint(0));
    Touch(RowPoint(2));
    Touch(RowPoint(0));
    EXPECT_EQ(grid->GetSelectedComp(), (std::vector<CGridComponent*>{Row(2)}));
    EXPECT_EQ(provider->GetSelection(), (std::set<uint32_t>{102}));
    // A line down shows record 102 on row 1: the provider's selection comes
    // back with the fetch.
    grid->LineDown(1);
    EXPECT_TRUE(grid->GetSelectedComp().empty());
    Refresh();
    EXPECT_EQ(grid->GetSelectedComp(), (std::vector<CGridComponent*>{Row(1)}));
}

TEST_F(GridTest, TouchOnAnEmptyRowSelectsNothing)
{
    Build(kWidths, 150, 1, 4, false, 2);
    Refresh();
    Touch(RowPoint(3));
    EXPECT_TRUE(grid->GetSelectedComp().empty());
}

TEST_F(GridTest, SelectNextAndFrontStepAndScroll)
{
    Build(kWidths, 150, 1, 4, false, 10);
    Refresh();
    Touch(RowPoint(2));
    grid->SelectNextComp(false);
    EXPECT_EQ(grid->GetSelectedComp(), (std::vector<CGridComponent*>{Row(3)}));
    // On the last row without scrolling nothing happens.
    grid->IsGridStateChanged();
    grid->SelectNextComp(false);
    EXPECT_EQ(grid->GetSelectedComp(), (std::vector<CGridComponent*>{Row(3)}));
    EXPECT_FALSE(grid->IsReselectPending());
    // With scrolling the page moves one line and the re-select is left for
    // the next fetch.
    grid->SelectNextComp(true);
    EXPECT_EQ(grid->GetPageFirst(), 1u);
    EXPECT_TRUE(grid->IsReselectPending());
    EXPECT_TRUE(grid->IsReselectNext());
    EXPECT_FALSE(grid->IsReselectFront());
    EXPECT_TRUE(grid->IsGridStateChanged());

    Refresh();
    Touch(RowPoint(1));
    grid->SelectFrontComp(false);
    EXPECT_EQ(grid->GetSelectedComp(), (std::vector<CGridComponent*>{Row(0)}));
    grid->SelectFrontComp(true);
    EXPECT_EQ(grid->GetPageFirst(), 0u);
    EXPECT_TRUE(grid->IsReselectFront());
}

TEST_F(GridTest, DataGroupChangeIsReportedOnce)
{
    Build(kWidths, 150, 1);
    grid->SetDefaultDataGroup(3);
    EXPECT_FALSE(grid->IsDataGroupChanged());
    grid->SetDataGroup(3);
    EXPECT_FALSE(grid->IsDataGroupChanged());
    grid->SetDataGroup(4);
    EXPECT_TRUE(grid->IsDataGroupChanged());
    EXPECT_FALSE(grid->IsDataGroupChanged());
    EXPECT_EQ(grid->GetDataGroup(), 4u);
}

TEST_F(GridTest, NumberFormatsAreSharedByKey)
{
    Build(kWidths, 150, 1);
    // An unsigned word with 5 digits, and the same with 3.
    const uint64_t fiveDigits = 0x0512;
    const uint64_t threeDigits = 0x0312;
    CAbstractNumProp* format = grid->GetNumericProperty(fiveDigits);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(grid->GetNumericProperty(fiveDigits), format);
    EXPECT_NE(grid->GetNumericProperty(threeDigits), format);
    QString text;
    const uint16_t value = 42;
    format->ValueToString(&value, 2, true, &text);
    EXPECT_EQ(text.trimmed(), QStringLiteral("42"));
    QString invalid;
    format->ValueToString(&value, 2, false, &invalid);
    EXPECT_EQ(invalid.trimmed(), QStringLiteral("#####"));
}

TEST_F(GridTest, FilteringStartsAtTheFirstPageAndClearsTheSelection)
{
    Build(kWidths, 150, 1);
    Refresh();
    grid->LineDown(2);
    Refresh();
    Touch(RowPoint(0));
    grid->RequestFiltering(5, 9);
    EXPECT_EQ(grid->GetPageFirst(), 0u);
    EXPECT_TRUE(grid->GetSelectedComp().empty());
    EXPECT_TRUE(provider->GetSelection().empty());
}

// ---------------------------------------------------------------- lock

// The screen's refresh thread: one cycle's MakeDrawRegion, then its Draw when
// the test lets it go on.
class RefreshThread {
public:
    explicit RefreshThread(TestGrid* grid)
        : m_thread([this, grid] {
              QRegion region;
              answered = grid->MakeDrawRegion(&region, true);
              Signal(m_madeRegion);
              Wait(m_goDraw);
              if (m_draw)
                  grid->Draw(&region);
              else
                  grid->Close();
          })
    {
    }
    ~RefreshThread() { m_thread.join(); }
    void WaitForRegion() { Wait(m_madeRegion); }
    void Draw() { Signal(m_goDraw); }
    void CloseInstead()
    {
        m_draw = false;
        Signal(m_goDraw);
    }
    bool answered = false;

private:
    void Signal(bool& flag)
    {
        std::lock_guard lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }
    void Wait(bool& flag)
    {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return flag; }));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_madeRegion = false;
    bool m_goDraw = false;
    bool m_draw = true;
    std::thread m_thread;
};

TEST_F(GridTest, ScrollingWaitsForTheDrawOfACycleThatChanged)
{
    Build(kWidths, 150, 1);
    {
        RefreshThread refresh(grid.get());
        refresh.WaitForRegion();
        ASSERT_TRUE(refresh.answered);
        // The drawing pass must reach the grid, whatever the region.
        EXPECT_EQ(grid->IsRectInRegion(nullptr, true, false), 1);
        auto scrolled = std::async(std::launch::async, [&] { grid->MoveHorizontally(Grid::kColumnRight, 0); });
        // It cannot end while the cycle holds the lock: no wait is long
        // enough to prove that, but a short one catches a scroll that does
        // not wait at all.
        EXPECT_EQ(scrolled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        refresh.Draw();
        ASSERT_EQ(scrolled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    EXPECT_EQ(grid->GetStartColumn(), 2u);
    EXPECT_FALSE(grid->IsLockHeld());
}

TEST_F(GridTest, AHoldLeftWithoutDrawIsReleasedByTheNextCycle)
{
    Build(kWidths, 150, 1);
    QRegion region;
    ASSERT_TRUE(grid->MakeDrawRegion(&region, true));
    // The screen stopped drawing before the grid: no Draw. The next cycle
    // lets go of the hold and takes it once.
    ASSERT_TRUE(grid->MakeDrawRegion(&region, true));
    ASSERT_TRUE(grid->IsLockHeld());
    grid->Draw(&region);
    EXPECT_FALSE(grid->IsLockHeld());
    auto scrolled = std::async(std::launch::async, [&] { grid->MoveHorizontally(Grid::kColumnRight, 0); });
    ASSERT_EQ(scrolled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(grid->GetStartColumn(), 2u);

    // A cycle with nothing to draw keeps no hold.
    Refresh();
    EXPECT_FALSE(grid->MakeDrawRegion(&region, true));
    EXPECT_FALSE(grid->IsLockHeld());
}

TEST_F(GridTest, CloseReleasesAHoldLeftWithoutDraw)
{
    Build(kWidths, 150, 1);
    {
        RefreshThread refresh(grid.get());
        refresh.WaitForRegion();
        refresh.CloseInstead();
    }
    EXPECT_FALSE(grid->IsLockHeld());
    auto scrolled = std::async(std::launch::async, [&] { grid->LineUp(1); });
    EXPECT_EQ(scrolled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(GridTest, DrawOnlyRepaintsWhatChanged)
{
    Build(kWidths, 150, 1);
    Refresh();
    const int paints = Row(1)->cells[0]->paints;
    Row(0)->Invalidate();
    Refresh();
    EXPECT_EQ(Row(1)->cells[0]->paints, paints);
    EXPECT_GT(Row(0)->cells[0]->paints, paints);
    // With nothing changed the cycle reports nothing and the drawing pass
    // passes the grid by.
    QRegion region;
    EXPECT_FALSE(grid->MakeDrawRegion(&region, true));
    EXPECT_TRUE(region.isEmpty());
    EXPECT_EQ(grid->IsRectInRegion(&region, true, true), 0);
}

}  // namespace
