/*
 * Builds extended logging viewers from written records and checks the grid, its rows and cells,
 * and the provider behind them. Build runs a record through the factory's data-grid dispatcher
 * with a base screen as host. The grid is then fetched from the host by the record's depth, so
 * cases that share a host count the depth up. Column and Viewer supply records that the tests
 * alter before building. Where sizes or shown values depend on a logging, the test makes its ring
 * before it builds the viewer.
 */
#include "testsupport/GridRecordWriter.h"
#include "testsupport/WidgetApp.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/grids/CellCharObj.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellLogNumObj.h"
#include "vistel/grids/CellNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/LoggingExtProvider.h"
#include "vistel/grids/RowLoggingExtObj.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/tests/grids/LoggingRingFixture.h"

#include <memory>

using namespace testsupport;

namespace {

class LoggingViewerExtTest : public gridtest::LoggingRingTest {
protected:
    void SetUp() override
    {
        // Cell text is measured with the application's fonts.
        EnsureWidgetApp();
        gridtest::LoggingRingTest::SetUp();
        CGlobalObjectContainer::Instance();
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 640, 480, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);
    }
    void TearDown() override
    {
        // The host goes first, because the grids in it were built while the global container and
        // the logging ring existed and may still refer to them.
        host.reset();
        CGlobalObjectContainer::ResetForTesting();
        gridtest::LoggingRingTest::TearDown();
    }
    // The dispatcher takes only the record's body, without the object list around it, and its
    // answer is passed on; the grid itself ends up as a child of the host.
    bool Build(const LoggingExtRecord& record)
    {
        const QByteArray bytes = WriteLoggingExtBody(record);
        DumpScreenSeed(WriteObjectList({LoggingExtObject(record)}), false);
        bool touch = false;
        return CGraphicFactory()._CreateIndirectDataGridObject(host.get(), Span(bytes), GRID_LOGVIEWER_EXT,
                                                               reinterpret_cast<uintptr_t>(host.get()), 0, touch);
    }
    // Gives null both when nothing sits at that depth and when the child is of another class, so
    // the result has to be checked before use.
    CDataGridLoggingViewer* Grid(uint32_t depth) const
    {
        return dynamic_cast<CDataGridLoggingViewer*>(host->GetChild(depth));
    }
    static CRowLoggingExtObj* Row(CDataGridObj& grid, uint32_t r)
    {
        return dynamic_cast<CRowLoggingExtObj*>(grid.GetCompAt(r));
    }
    static CLoggingExtProvider* Provider(CDataGridObj& grid)
    {
        return dynamic_cast<CLoggingExtProvider*>(grid.GetDataProvider());
    }

    // Members are destroyed in reverse order, so the host goes before the painter it was given,
    // and the painter before the image it draws on.
    QImage image{640, 480, QImage::Format_RGB32};
    QPainter painter{&image};
    std::unique_ptr<CBaseScreen> host;
};

// The kind decides the class of the column's cells: 1 gives a log number, 4 a date, 8 a number and
// 32 characters. A length of 0 leaves the item size to the logging, if there is one.
LoggingExtColumn Column(uint8_t kind, uint16_t width, uint16_t item = 0, uint16_t length = 0)
{
    LoggingExtColumn column;
    column.kind = kind;
    column.width = width;
    column.item = item;
    column.length = length;
    column.title = QStringLiteral("C%1").arg(kind);
    column.number.format = 1;
    return column;
}

// The column widths 40, 100, 60 and 100 add up to the table's 300, so nothing has to scroll unless
// a test narrows the table. With x at 10, the third column starts at 10 + 40 + 100 = 150.
LoggingExtRecord Viewer(uint16_t depth)
{
    LoggingExtRecord record;
    record.depth = depth;
    record.table.x = 10;
    record.table.y = 40;
    record.table.width = 300;
    record.table.rows = 3;
    record.table.height = 100;
    record.columns = {Column(1, 40), Column(4, 100), Column(8, 60, 2), Column(32, 100, 0, 4)};
    return record;
}

TEST_F(LoggingViewerExtTest, RowsShareTheGridHeightAndEachColumnGetsItsCellKind)
{
    struct Case {
        const char* name;
        bool header;
        uint8_t rows;
        uint16_t height;
        std::vector<int> rowTops;
        std::vector<int> rowHeights;
    };
    // The header takes part in the split as one more row. Height 102 over 4 gives 26, 26, 25, 25:
    // the header ends at 40 + 26 = 66, where the first row starts, and the next rows start at 92
    // and 117.
    const Case cases[] = {
        {"a header row of 25", true, 3, 100, {65, 90, 115}, {25, 25, 25}},
        {"the header and the first row one higher", true, 3, 102, {66, 92, 117}, {26, 25, 25}},
        {"no header: the rows from the top", false, 3, 100, {40, 74, 107}, {34, 33, 33}},
        {"a header and no rows", true, 0, 100, {}, {}},
        {"no header and no rows", false, 0, 100, {}, {}},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingExtRecord record = Viewer(depth);
        record.header = c.header;
        record.table.rows = c.rows;
        record.table.height = c.height;
        // Shared header blocks without a header row take no bytes.
        record.headerText = TextProps{};
        record.headerColour = 0x808080;
        EXPECT_TRUE(Build(record));
        CDataGridLoggingViewer* grid = Grid(depth++);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(host->GetViewer(CScreen::LoggingViewer), grid);
        EXPECT_EQ(grid->GetHeaderCells().size(), c.header ? 4u : 0u);
        ASSERT_EQ(grid->GetRowCount(), c.rowTops.size());
        for (size_t r = 0; r < c.rowTops.size(); ++r) {
            const QRect rect = grid->GetCompAt(uint32_t(r))->GetScreenRect();
            EXPECT_EQ(rect.top(), c.rowTops[r]) << "row " << r;
            EXPECT_EQ(rect.height(), c.rowHeights[r]) << "row " << r;
        }
        // The grid refreshes and draws whatever its rows.
        grid->Open();
        QRegion region;
        grid->MakeDrawRegion(&region, true);
        grid->Draw(&region);
        if (c.rowTops.empty())
            continue;
        CRowLoggingExtObj* row = Row(*grid, 0);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->GetCellCount(), 4u);
        EXPECT_NE(dynamic_cast<CCellLogNumObj*>(row->GetCellAt(0)), nullptr);
        EXPECT_NE(dynamic_cast<CCellDateObj*>(row->GetCellAt(1)), nullptr);
        EXPECT_NE(dynamic_cast<CCellNumObj*>(row->GetCellAt(2)), nullptr);
        auto* chars = dynamic_cast<CCellCharObj*>(row->GetCellAt(3));
        ASSERT_NE(chars, nullptr);
        uint32_t kind = 0;
        ASSERT_TRUE(chars->GetDataKind(&kind));
        EXPECT_EQ(kind, 8u) << "character cells read the record's items";
        EXPECT_EQ(row->GetCellAt(2)->GetScreenRect().left(), 150);
        // Each cell's item: the number of item columns before its column.
        EXPECT_EQ(row->GetItemIndexes(), (std::vector<uint16_t>{0, 0, 0, 1}));
    }
}

TEST_F(LoggingViewerExtTest, ItemSizesComeFromTheLoggingWhereTheRecordGivesNone)
{
    MakeRing(3, 6, 3, 4);  // logging type 3: 32-bit samples
    struct Case {
        const char* name;
        uint16_t group;
        bool groupItemSize;
        uint16_t numberLength;  // the number column's stored length
        uint16_t numberSize;    // what its cells and descriptor get
        uint16_t charsSize;     // the character column, stored as 6
    };
    // A stored length of 0 is replaced by the ring's sample size 4, and a stored one is kept,
    // unless groupItemSize is set: then 2 and 6 both become 4. Group 9 has no ring, so nothing is
    // filled in and 0 stays 0.
    const Case cases[] = {
        {"stored length 0 takes the logging's 4", 3, false, 0, 4, 6},
        {"a stored length stays", 3, false, 2, 2, 6},
        {"every item takes the logging's size", 3, true, 2, 4, 4},
        {"no such logging: lengths as stored", 9, false, 0, 0, 6},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingExtRecord record = Viewer(depth);
        record.group = c.group;
        record.itemFields = true;
        record.groupItemSize = c.groupItemSize;
        record.columns = {Column(8, 60, 1, c.numberLength), Column(32, 100, 2, 6)};
        EXPECT_TRUE(Build(record));
        CDataGridLoggingViewer* grid = Grid(depth++);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetDataGroup(), c.group);
        auto* number = dynamic_cast<CCellNumObj*>(Row(*grid, 0)->GetCellAt(0));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->GetByteSize(), c.numberSize);
        auto* chars = dynamic_cast<CCellCharObj*>(Row(*grid, 0)->GetCellAt(1));
        ASSERT_NE(chars, nullptr);
        EXPECT_EQ(chars->GetByteLength(), c.charsSize);
        const std::vector<LogItemInfo>& items = Provider(*grid)->GetItemInfos();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].entry, 1);
        EXPECT_EQ(items[0].length, c.numberSize);
        EXPECT_EQ(items[1].length, c.charsSize);
    }
}

TEST_F(LoggingViewerExtTest, AnExtendedCharacterColumnMakesTheProviderExtendedWithoutItemLists)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> kinds;
        std::optional<bool> option;
        uint8_t mode;
        size_t items;
    };
    // Of the kinds 1, 8, 2, 32 and 16 only 8 and 32 take an item, which gives 2. One column of
    // kind 64 switches the provider to mode 1, and then even the kind-8 column adds no item.
    const Case cases[] = {
        {"numbers and characters take items", {1, 8, 2, 32, 16}, std::nullopt, 0, 2},
        {"a kind-64 column", {1, 8, 64}, true, 1, 0},
        {"the option off", {8}, false, 0, 1},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingExtRecord record = Viewer(depth);
        record.option = c.option;
        record.columns.clear();
        for (uint8_t kind : c.kinds)
            record.columns.push_back(Column(kind, 50));
        EXPECT_TRUE(Build(record));
        CDataGridLoggingViewer* grid = Grid(depth++);
        ASSERT_NE(grid, nullptr);
        CLoggingExtProvider* provider = Provider(*grid);
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->GetMode(), c.mode);
        EXPECT_EQ(provider->GetOption(4), c.option.value_or(false));
        for (uint32_t r = 0; r < 3; ++r) {
            auto* logRecord = dynamic_cast<CRecordDiarist*>(provider->GetRecord(r));
            ASSERT_NE(logRecord, nullptr);
            EXPECT_EQ(logRecord->GetItemInfoCount(), c.items) << "row " << r;
        }
    }
}

TEST_F(LoggingViewerExtTest, ScrolledColumnsAndSummaryWidths)
{
    struct Case {
        const char* name;
        uint16_t tableWidth;
        uint8_t scrolledFrom;  // 0: none
        uint32_t firstUnfixed;
    };
    // At 150 the table is narrower than the 300 its columns need, and the third column, index 2,
    // is the first to scroll. At 300 all columns fit, so no column is held fixed and the result is
    // 0 in spite of the flag.
    const Case cases[] = {
        {"scrolled from the third column", 150, 3, 2},
        {"widths that fill the table scroll from the first", 300, 3, 0},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingExtRecord record = Viewer(depth);
        record.table.width = c.tableWidth;
        // Flag 0x01 puts a column in the summary view, 0x04 marks where scrolling starts, and 0x02
        // takes the title from a text table.
        record.columns[0].flags = 0x01;
        record.columns[2].flags = 0x01;
        record.columns[c.scrolledFrom - 1].flags |= 0x04;
        // A text-table title in place of a text.
        record.columns[1].flags |= 0x02;
        record.columns[1].textGroup = 2;
        record.columns[1].textId = 670;
        EXPECT_TRUE(Build(record));
        CDataGridLoggingViewer* grid = Grid(depth++);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetFirstUnfixedColumn(), c.firstUnfixed);
        EXPECT_NE(dynamic_cast<CCellIndTextObj*>(grid->GetHeaderCells()[1]), nullptr);
        CRowLoggingExtObj* row = Row(*grid, 0);
        // Summary cells line up from the grid's left, each with its width.
        EXPECT_TRUE(row->GetCellAt(0)->IsShownInSummaryMode());
        EXPECT_FALSE(row->GetCellAt(1)->IsShownInSummaryMode());
        EXPECT_TRUE(row->GetCellAt(2)->IsShownInSummaryMode());
    }
}

TEST_F(LoggingViewerExtTest, TheViewerShowsTheChosenItemOfEveryLogRecord)
{
    CLoggingRecorder& ring = MakeRing(1, 6, 3, 4);
    PutLogs(ring, 2);
    LoggingExtRecord record = Viewer(1);
    // The items are asked for out of order, 2 before 0, so handing them out by column position
    // would fail. The values are 100 times the log's number plus the item, so item 2 of the second
    // log is 202.
    record.columns = {Column(1, 40), Column(8, 60, 2), Column(8, 60, 0)};
    ASSERT_TRUE(Build(record));
    CDataGridLoggingViewer* grid = Grid(1);
    ASSERT_NE(grid, nullptr);
    grid->Open();
    QRegion region;
    grid->MakeDrawRegion(&region, true);
    grid->Draw(&region);
    const struct {
        uint32_t row;
        const char* third;
        const char* first;
    } rows[] = {{0, "102", "100"}, {1, "202", "200"}};
    for (const auto& want : rows) {
        SCOPED_TRACE(want.row);
        CRowLoggingExtObj* row = Row(*grid, want.row);
        ASSERT_NE(row, nullptr);
        auto* third = dynamic_cast<CCellNumObj*>(row->GetCellAt(1));
        auto* first = dynamic_cast<CCellNumObj*>(row->GetCellAt(2));
        ASSERT_TRUE(third && first);
        EXPECT_EQ(third->GetNumberText().trimmed(), QLatin1String(want.third));
        EXPECT_EQ(first->GetNumberText().trimmed(), QLatin1String(want.first));
    }
    EXPECT_TRUE(Row(*grid, 2)->IsEmptyComponent()) << "no third log";
}

TEST_F(LoggingViewerExtTest, TruncatedRecordsBuildNothing)
{
    LoggingExtRecord record = Viewer(1);
    // The optional blocks are filled in so that cuts also fall inside them.
    record.headerText = TextProps{};
    record.dataText = TextProps{};
    record.number = GridNumber{};
    const QByteArray whole = WriteLoggingExtBody(record);
    // Runs from the empty body up to one byte short and leaves out the whole record, which is
    // complete. The cuts share one host, so a grid added by a single one of them would show at
    // depth 1 afterwards.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        const QByteArray part = whole.left(cut);
        bool touch = false;
        EXPECT_FALSE(CGraphicFactory()._CreateIndirectDataGridObject(host.get(), Span(part), GRID_LOGVIEWER_EXT,
                                                                     0, 0, touch))
            << "cut at " << cut;
    }
    EXPECT_EQ(host->GetChild(1), nullptr);
}

}  // namespace
