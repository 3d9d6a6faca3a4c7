/*
 * Builds data lists and logging viewers from byte records and checks cell types, providers and the
 * pixel layout. Both go through one factory call that tells them apart by subtype, and both are
 * found again by the depth in their record. A data list holds its cells directly, while a logging
 * viewer holds rows that in turn hold one cell per column. In either grid the height is divided
 * among the lines, header included, so a table of no rows cannot be laid out and adds nothing to
 * the screen.
 */
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GridRecordWriter.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellLogNumObj.h"
#include "vistel/grids/CellNumTmplObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridDataList.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/grids/LoggingProvider.h"
#include "vistel/grids/RowObj.h"
#include "vistel/tests/factory/FactoryFixture.h"

#include <memory>

using namespace testsupport;

namespace {

class GridBuilderTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        host = std::make_unique<CBaseScreen>(nullptr, 0x10001, 640, 480, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);
    }
    void TearDown() override
    {
        host.reset();
        DeviceMemoryTest::TearDown();
    }
    // Calls the grid builder directly with the bare body; the object list around it serves the
    // seed dump alone. The touch flag is an argument the builder requires, and its value is not
    // looked at here.
    bool Build(uint8_t subtype, const std::vector<uint8_t>& body)
    {
        const QByteArray bytes(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()));
        DumpScreenSeed(WriteObjectList({ObjectRecord{OBJCAT_DATAGRID, subtype, bytes}}), false);
        bool touch = false;
        return CGraphicFactory()._CreateIndirectDataGridObject(host.get(), body, subtype,
                                                               reinterpret_cast<uintptr_t>(host.get()), 0, touch);
    }
    // Null for an empty depth as well as for a child of another class, so a grid of the wrong kind
    // fails the same check as a missing one.
    template <class T>
    T* Child(uint32_t depth) const
    {
        return dynamic_cast<T*>(host->GetChild(depth));
    }

    std::unique_ptr<CBaseScreen> host;
};

// Two columns and three rows make six cells, each row 20 high without a title. The single device
// starts at address 10 and is two bytes wide, also for kinds whose values take four.
DataListRecord List(uint8_t kind, uint16_t depth)
{
    DataListRecord record;
    record.depth = depth;
    record.kind = kind;
    record.table.x = 20;
    record.table.y = 30;
    record.table.rows = 3;
    record.table.height = 60;
    record.table.columnWidths = {50, 60};
    record.devices = {MakeDevice(0, 0, 1, DEV_TYPE_WORD, 10, 2)};
    return record;
}

// Checks the first cell and the first record together, since both must be made for the same value
// type. As a template it gives plain functions, so the case table can name a type pair by pointer.
template <class Cell, class Record>
bool Holds(CDataGridDataList& grid)
{
    auto* provider = dynamic_cast<CDataListProvider*>(grid.GetDataProvider());
    return provider && dynamic_cast<Cell*>(grid.GetCompAt(0)) &&
           dynamic_cast<Record*>(provider->GetRecord(0));
}

TEST_F(GridBuilderTest, TheDataListTakesItsCellsAndRecordsFromTheDataKind)
{
    struct Case {
        uint8_t kind;
        bool (*holds)(CDataGridDataList&);
        uint16_t valueSize;
    };
    // Kinds 0x11 to 0x13 are two bytes wide and 0x21 to 0x24 four. 0x12 and 0x13 expect the same
    // unsigned types, as do 0x22 and 0x23, so these tests cannot tell the members of a pair apart.
    const Case cases[] = {
        {0x11, Holds<CCellNumTmplObj<int16_t>, CRecordDataListObj<int16_t>>, 2},
        {0x12, Holds<CCellNumTmplObj<uint16_t>, CRecordDataListObj<uint16_t>>, 2},
        {0x13, Holds<CCellNumTmplObj<uint16_t>, CRecordDataListObj<uint16_t>>, 2},
        {0x21, Holds<CCellNumTmplObj<int32_t>, CRecordDataListObj<int32_t>>, 4},
        {0x22, Holds<CCellNumTmplObj<uint32_t>, CRecordDataListObj<uint32_t>>, 4},
        {0x23, Holds<CCellNumTmplObj<uint32_t>, CRecordDataListObj<uint32_t>>, 4},
        {0x24, Holds<CCellNumTmplObj<float>, CRecordDataListObj<float>>, 4},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind 0x" << std::hex << int(c.kind));
        DataListRecord record = List(c.kind, depth);
        // Block mode reads its start device even when the count says none.
        record.deviceCount = 0;
        EXPECT_TRUE(Build(GRID_DATALIST, WriteDataListRecord(record)));
        auto* grid = Child<CDataGridDataList>(depth++);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetComponentCount(), 6);
        EXPECT_TRUE(c.holds(*grid));
        auto* provider = dynamic_cast<CDataListProvider*>(grid->GetDataProvider());
        EXPECT_EQ(provider->GetMode(), CDataListProvider::kBlockMode);
        // One value for each of the 2 x 3 cells, although the record names a single device and its
        // count says none.
        EXPECT_EQ(provider->GetTotalCount(), 6u);
        ASSERT_NE(provider->GetDevice(0), nullptr);
        EXPECT_EQ(provider->GetDevice(0)->m_Device.m_nAddress, 10u);
        // The record gives the device two bytes; for the four-byte kinds the builder must widen it
        // to the value size.
        EXPECT_EQ(provider->GetDevice(0)->m_Device.m_nSize, c.valueSize);
        EXPECT_TRUE(grid->IsCallInsertDevsToAcqList()) << "a PLC block takes part in acquisition";
    }
}

TEST_F(GridBuilderTest, DataListRecordsThatCannotBeShown)
{
    // 0x14 lies just past the two-byte kinds, so a check of the upper digit alone would let it
    // through.
    DataListRecord unknown = List(0x14, 1);
    EXPECT_FALSE(Build(GRID_DATALIST, WriteDataListRecord(unknown)));
    EXPECT_EQ(host->GetChild(1), nullptr) << "a data kind no list shows adds no grid";

    DataListRecord zeros = List(0x12, 2);
    zeros.number.zeros = 7;
    EXPECT_FALSE(Build(GRID_DATALIST, WriteDataListRecord(zeros)));
    auto* grid = Child<CDataGridDataList>(2);
    ASSERT_NE(grid, nullptr) << "a bad zero byte keeps the grid";
    // The grid is kept but has no values: the provider answers null even for the first record.
    EXPECT_EQ(grid->GetDataProvider()->GetRecord(0), nullptr);

    DataListRecord noRows = List(0x12, 3);
    noRows.table.rows = 0;
    EXPECT_FALSE(Build(GRID_DATALIST, WriteDataListRecord(noRows)));
    EXPECT_EQ(host->GetChild(3), nullptr);

    const std::vector<uint8_t> whole = WriteDataListRecord(List(0x12, 4));
    // Ends the body near its start, further in and two bytes before its end. No grid is added in
    // any of these cases, so depth 4 can be used again each time.
    for (size_t cut : {size_t(5), size_t(30), whole.size() - 2}) {
        EXPECT_FALSE(Build(GRID_DATALIST, {whole.begin(), whole.begin() + ptrdiff_t(cut)})) << cut;
        EXPECT_EQ(host->GetChild(4), nullptr) << cut;
    }
}

TEST_F(GridBuilderTest, DataListCellsArePlacedRowByRowOrColumnByColumnBelowTheTitles)
{
    for (bool byColumn : {false, true}) {
        SCOPED_TRACE(byColumn ? "column by column" : "row by row");
        const uint16_t depth = byColumn ? 2 : 1;
        DataListRecord record = List(0x12, depth);
        record.byColumn = byColumn;
        // 80 over four lines gives 20 each, so the first data row starts at 30 + 20 = 50.
        record.table.height = 80;  // a title row and three rows of 20
        record.header = DataListRecord::Header{};
        record.header->titles = {QStringLiteral("D10"), QStringLiteral("D13")};
        ASSERT_TRUE(Build(GRID_DATALIST, WriteDataListRecord(record)));
        auto* grid = Child<CDataGridDataList>(depth);
        ASSERT_NE(grid, nullptr);
        // Cell 1 is the second column of the first row, or the second row of
        // the first column.
        EXPECT_EQ(grid->GetCompAt(0)->GetScreenRect(), QRect(20, 50, 50, 20));
        EXPECT_EQ(grid->GetCompAt(1)->GetScreenRect(), byColumn ? QRect(20, 70, 50, 20) : QRect(70, 50, 60, 20));
        // Cell 5 is the last in both orders, hence one expectation: second column at 20 + 50 = 70,
        // third row at 50 + 2 x 20 = 90.
        EXPECT_EQ(grid->GetCompAt(5)->GetScreenRect(), QRect(70, 90, 60, 20));
        uint32_t kind = 0;
        ASSERT_TRUE(grid->GetCompAt(4)->GetDataKind(&kind));
        // Changing the direction moves the cells but not their values: cell 4 shows value 4 either
        // way.
        EXPECT_EQ(kind, 4u) << "cell k shows value k";
    }
}

// Three columns with the kinds 1, 4 and 8, expected to become a number, a date and a value cell.
// Their widths 40, 100 and 60 put the left edges at 10, 50 and 150.
LoggingViewerRecord Viewer(uint16_t depth)
{
    LoggingViewerRecord record;
    record.depth = depth;
    record.table.x = 10;
    record.table.y = 40;
    record.table.rows = 3;
    record.table.height = 100;
    record.table.columnWidths = {40, 100, 60};
    LoggingColumn number;
    number.kind = 1;
    number.title = QStringLiteral("No.");
    LoggingColumn date;
    date.kind = 4;
    date.title = QStringLiteral("Time");
    LoggingColumn value;
    value.kind = 8;
    value.title = QStringLiteral("Value");
    record.columns = {number, date, value};
    return record;
}

TEST_F(GridBuilderTest, TheLoggingViewerSharesItsHeightAndPlacesItsRows)
{
    struct Case {
        const char* name;
        bool header;
        uint16_t height;
        std::vector<int> rowTops;
        std::vector<int> rowHeights;
    };
    // The height is divided by the number of lines and the remainder goes one pixel each to the
    // first lines. 102 over four is 25 with 2 left: header 26, first row 26, then 25 and 25. 100
    // over three is 33 with 1 left: 34, 33, 33, starting at the table's top, 40.
    const Case cases[] = {
        {"a header row of 25", true, 100, {65, 90, 115}, {25, 25, 25}},
        {"the first two lines one higher", true, 102, {66, 92, 117}, {26, 25, 25}},
        {"no header: the rows from the top", false, 100, {40, 74, 107}, {34, 33, 33}},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingViewerRecord record = Viewer(depth);
        record.header = c.header;
        record.table.height = c.height;
        // Shared header blocks announced by the mask: without a header row
        // they take no bytes.
        record.shared.headerText = TextProps{};
        record.shared.headerBackground = 0x808080;
        EXPECT_TRUE(Build(GRID_LOGVIEWER, WriteLoggingViewerRecord(record)));
        auto* grid = Child<CDataGridLoggingViewer>(depth++);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(host->GetViewer(CScreen::LoggingViewer), grid);
        EXPECT_TRUE(grid->IsTriggered()) << "a record without a trigger is always shown";
        ASSERT_EQ(grid->GetRowCount(), 3u);
        for (int r = 0; r < 3; ++r) {
            const QRect rect = grid->GetCompAt(r)->GetScreenRect();
            EXPECT_EQ(rect.top(), c.rowTops[size_t(r)]) << "row " << r;
            EXPECT_EQ(rect.height(), c.rowHeights[size_t(r)]) << "row " << r;
        }
        // The components of this grid are rows, so the cells are reached through the row and not
        // through the grid.
        auto* row = dynamic_cast<CRowObj*>(grid->GetCompAt(0));
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->GetCellCount(), 3u);
        EXPECT_NE(dynamic_cast<CCellLogNumObj*>(row->GetCellAt(0)), nullptr);
        EXPECT_NE(dynamic_cast<CCellDateObj*>(row->GetCellAt(1)), nullptr);
        EXPECT_NE(dynamic_cast<CCellNumTmplObj<uint16_t>*>(row->GetCellAt(2)), nullptr);
        EXPECT_EQ(row->GetCellAt(2)->GetScreenRect().left(), 150);
    }
    // 102 over four lines: the header row is the first of the two higher.
    EXPECT_EQ(Child<CDataGridLoggingViewer>(2)->GetCompAt(0)->GetScreenRect().top(), 40 + 26);
}

TEST_F(GridBuilderTest, LoggingViewerHeadsAndValueKinds)
{
    LoggingViewerRecord noGroup = Viewer(1);
    // Without a group block in the record the viewer must report group 0.
    noGroup.group.reset();
    noGroup.sorted = true;
    noGroup.descending = true;
    EXPECT_TRUE(Build(GRID_LOGVIEWER, WriteLoggingViewerRecord(noGroup)));
    auto* grid = Child<CDataGridLoggingViewer>(1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetDataGroup(), 0u);
    auto* provider = dynamic_cast<CLoggingProvider*>(grid->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    // Sorted and descending together give direction 1 for the date key.
    EXPECT_EQ(provider->GetSortDirection(CLoggingProvider::kDateKey), 1);

    LoggingViewerRecord grouped = Viewer(2);
    grouped.group = 5;
    // The record's kind decides the type of the value column, here a signed 32-bit number; in the
    // layout test above the unchanged kind gives an unsigned 16-bit one.
    grouped.kind = 0x21;
    EXPECT_TRUE(Build(GRID_LOGVIEWER, WriteLoggingViewerRecord(grouped)));
    grid = Child<CDataGridLoggingViewer>(2);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetDataGroup(), 5u);
    auto* row = dynamic_cast<CRowObj*>(grid->GetCompAt(0));
    EXPECT_NE(dynamic_cast<CCellNumTmplObj<int32_t>*>(row->GetCellAt(2)), nullptr);

    LoggingViewerRecord floats = Viewer(3);
    floats.kind = 0x24;
    EXPECT_FALSE(Build(GRID_LOGVIEWER, WriteLoggingViewerRecord(floats))) << "no float logging values";
    grid = Child<CDataGridLoggingViewer>(3);
    ASSERT_NE(grid, nullptr) << "the grid is still added";
    // The number and date cells are made and just the value column is dropped, so a row has two
    // cells where the others have three.
    EXPECT_EQ(dynamic_cast<CRowObj*>(grid->GetCompAt(0))->GetCellCount(), 2u);

    LoggingViewerRecord noRows = Viewer(4);
    // Fails as it does for a data list without rows, and here too before a grid reaches the
    // screen.
    noRows.table.rows = 0;
    EXPECT_FALSE(Build(GRID_LOGVIEWER, WriteLoggingViewerRecord(noRows)));
    EXPECT_EQ(host->GetChild(4), nullptr) << "no line to share the height";
}

}  // namespace
