#include "vistel/tests/grids/GridFixture.h"

#include "vistel/actions/ActionTrigger.h"

using namespace gridtest;

namespace {

// A trigger the test switches.
class SwitchTrigger : public CActionTrigger {
public:
    explicit SwitchTrigger(const bool* on) : m_on(on) {}
    bool IsTriggered() override { return *m_on; }

private:
    const bool* m_on;
};

// A grid that runs the shared cycle with the variant the test sets.
class CycleGrid : public TestGrid {
public:
    using TestGrid::TestGrid;
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override
    {
        ++cycles;
        return _RefreshCycle(region, addToRegion, variant);
    }
    RefreshVariant variant;
};

class RefreshCycleTest : public GridTest {
protected:
    std::unique_ptr<TestGrid> MakeGrid(bool multiSelect, uint16_t columns, uint16_t rows) override
    {
        auto made = std::make_unique<CycleGrid>(&painter, multiSelect, columns, rows);
        made->SetTrigger(new SwitchTrigger(&shown));
        return made;
    }
    CycleGrid& Cycle() { return static_cast<CycleGrid&>(*grid); }
    // Builds a grid of 4 rows over the entries and draws it once, so the
    // grid bitmap is built and the cycles ask the rows.
    void BuildShown(size_t entries, bool viewer = false)
    {
        Build({50, 40}, 150, CDataGridObj::kAllFixed, 4, true, entries);
        Cycle().Show(false);
        Cycle().variant.pullUp = viewer;
        Cycle().variant.wholeGrid = viewer;
        Cycle().variant.scrolledRegions = viewer;
        Refresh();
    }
    uint32_t FirstValue() const
    {
        CRecordObj* record = nullptr;
        Row(0)->GetRecord(&record);
        return record && record->IsFilled() ? static_cast<TestRecord*>(record)->Value() : ~0u;
    }
    bool IsSelected(int row) const
    {
        const auto& selection = grid->GetSelectedComp();
        return std::find(selection.begin(), selection.end(), Row(row)) != selection.end();
    }
    QRect DataArea() const { return QRect(kX, kY, 150, 4 * kRowHeight); }

    bool shown = true;
};

TEST_F(RefreshCycleTest, HidingReportsOnceAndShowingAddsTheWholeArea)
{
    BuildShown(10);
    QRegion region;
    EXPECT_FALSE(grid->MakeDrawRegion(&region, true)) << "nothing changed since the first draw";

    shown = false;
    region = QRegion();
    EXPECT_TRUE(grid->MakeDrawRegion(&region, true));
    EXPECT_TRUE(region.contains(DataArea())) << "the screen erases the grid's area";
    region = QRegion();
    EXPECT_FALSE(grid->MakeDrawRegion(&region, true));
    EXPECT_FALSE(grid->MakeDrawRegion(&region, true));
    EXPECT_TRUE(region.isEmpty());

    // Shown again: the area, and every cell of every row, although the
    // caller asked for changed cells only.
    shown = true;
    for (TestCell* cell : Row(3)->cells)
        cell->ClearRedraw();
    region = QRegion();
    EXPECT_TRUE(grid->MakeDrawRegion(&region, true));
    EXPECT_TRUE(region.contains(DataArea()));
    grid->Draw(&region);
    for (int r = 0; r < 4; ++r)
        for (TestCell* cell : Row(r)->cells)
            EXPECT_GT(cell->paints, 1) << "row " << r;
}

TEST_F(RefreshCycleTest, AHiddenGridAsksNothing)
{
    shown = false;
    Build({50, 40}, 150, CDataGridObj::kAllFixed, 4, false, 10);
    Cycle().Show(false);
    QRegion region;
    EXPECT_FALSE(grid->MakeDrawRegion(&region, true));
    EXPECT_EQ(provider->fetches, 0);
    EXPECT_TRUE(region.isEmpty());
}

TEST_F(RefreshCycleTest, TheBitmapIsBuiltBeforeAnyRowIsAsked)
{
    Build({50, 40}, 150, CDataGridObj::kAllFixed, 4, false, 10);
    Cycle().Show(false);
    QRegion region;
    // Shown for the first time: the rows get their records, but until the
    // Draw has built the bitmap no row adds a rectangle.
    EXPECT_TRUE(grid->MakeDrawRegion(&region, true));
    EXPECT_EQ(FirstValue(), 0u);
    EXPECT_TRUE(region.contains(DataArea()));
    EXPECT_FALSE(region.contains(QRect(kX, kY + 4 * kRowHeight, 1, 1)));
    grid->Draw(&region);
    EXPECT_EQ(At(kX + 1, kY + 1), ColorFromRef(kColumnColors[0]).rgb() | 0xFF000000u);
}

TEST_F(RefreshCycleTest, DeletionsAtTheEndPullTheViewerUpOneRecordPerCycle)
{
    struct Case {
        const char* name;
        bool viewer;
        std::vector<uint32_t> firstValues;  // after each cycle; ~0 for an empty first row
    };
    const Case cases[] = {
        {"viewer", true, {~0u, 6u, 6u}},
        {"plain grid", false, {~0u, ~0u, ~0u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildShown(10, c.viewer);
        grid->PageDown();
        grid->PageDown();
        Refresh();
        ASSERT_EQ(grid->GetPageFirst(), 8u);
        // Records 7 to 9 go: the page at 8 starts past the end.
        provider->entries.resize(7);
        grid->ChangeGridState();
        for (uint32_t expected : c.firstValues) {
            Refresh();
            EXPECT_EQ(FirstValue(), expected);
        }
        EXPECT_EQ(grid->GetPageFirst(), c.viewer ? 6u : 8u);
        painter.end();
        grid.reset();
        painter.begin(&screen);
    }
}

TEST_F(RefreshCycleTest, ASelectionMadeThroughTheProviderShowsAtTheNextRefresh)
{
    BuildShown(10);
    provider->SelectRecord(true, 102);
    provider->SelectRecord(true, 103);
    // As a select-all does: the rows are not touched, the grid refreshes.
    grid->ChangeGridState();
    EXPECT_FALSE(IsSelected(2));
    Refresh();
    EXPECT_FALSE(IsSelected(0));
    EXPECT_TRUE(IsSelected(2));
    EXPECT_TRUE(IsSelected(3));
    EXPECT_EQ(grid->GetSelectedComp().size(), 2u);

    // Paged away and back, the selection comes back with the records.
    grid->PageDown();
    Refresh();
    EXPECT_EQ(grid->GetSelectedComp().size(), 0u);
    grid->PageUp();
    Refresh();
    EXPECT_TRUE(IsSelected(2));
}

// An Open changes the list: a new page and new data at once. A touch on a
// row of the new list in the refresh right after holds at the refreshes
// that follow, which fetch nothing more, also where the storage's records
// bring no selection back after a fetch: what the user touched is what the
// next command acts on.
TEST_F(RefreshCycleTest, ATouchOnTheListAChangeJustShowedHoldsAtTheNextRefreshes)
{
    for (const bool marks : {true, false}) {
        SCOPED_TRACE(marks ? "records with the selected mark" : "records without it");
        Build({50, 40}, 150, CDataGridObj::kAllFixed, 4, false, 10);
        Cycle().Show(false);
        provider->marksSelection = marks;
        Refresh();

        provider->entries = {{200, 20}, {201, 21}, {202, 22}};
        grid->PageUp();
        provider->dataChanged = true;
        Refresh();
        ASSERT_EQ(FirstValue(), 20u);
        const int fetches = provider->fetches;

        Touch(RowPoint(1));
        ASSERT_TRUE(IsSelected(1));
        Refresh();
        Refresh();
        EXPECT_TRUE(IsSelected(1)) << "the touch holds";
        EXPECT_EQ(grid->GetSelectedComp().size(), 1u);
        EXPECT_EQ(provider->fetches, fetches)
            << "the change was fetched once, by the refresh that showed it";
        EXPECT_EQ(At(kX + 1, kY + kRowHeight + 1), ColorFromRef(kSelectColor).rgb() | 0xFF000000u)
            << "the row is drawn selected";
        painter.end();
        grid.reset();
        painter.begin(&screen);
    }
}

TEST_F(RefreshCycleTest, ADataListKeepsAStateChangeForTheNextCycle)
{
    BuildShown(10);
    Cycle().variant.providerFirst = true;
    grid->ChangeGridState();
    provider->dataChanged = true;
    const int before = provider->fetches;
    Refresh();
    // The provider answered that its data changed; the raised flag was not
    // asked, so it fetches once more at the next cycle.
    EXPECT_EQ(provider->fetches, before + 1);
    EXPECT_TRUE(grid->IsGridStateChanged());
}

}  // namespace
