/*
 * Writes alarm viewer and navigator records as bytes, has the graphic factory build grids from
 * them on a base screen, and checks the grids. Viewer() and Navigator() give sound records, which
 * the tests change in the part they are about. Build() walks an object list the way a screen is
 * loaded, while Answer() hands one body to the builder to get its true or false. Both replace the
 * fixture's screen, so a grid pointer from one call must not be used after the next.
 */
#include "include/UserMessages.h"
#include "kernit/project/AlarmInfo.h"
#include "testsupport/GridRecordWriter.h"
#include "vistel/actions/MultiAction.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellNaviGrTextObj.h"
#include "vistel/grids/CellNumObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridHistoryAlarmNavi.h"
#include "vistel/grids/DataGridHistoryAlarmViewer.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/RecordAlarmGroupObj.h"
#include "vistel/grids/RecordHistoryAlertor.h"
#include "vistel/grids/RowObj.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/tests/windows/WndObjFixture.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint8_t kWindowKind = 3;

// An alarm with a details screen as a row of the viewer shows it.
class DetailsAlarm : public CRecordObj {
public:
    // Marked as filled here because SetField() does nothing in this class and so could never fill
    // it.
    explicit DetailsAlarm(uint32_t alarmId) : m_alarmId(alarmId) { SetFilled(true); }
    CRecordObj* Clone() const override { return new DetailsAlarm(m_alarmId); }
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override
    {
        // Every field but the alarm id reads as 0. At most 4 bytes are written: a smaller buffer
        // gets the first bytes of the value, and a larger one keeps its remaining bytes as they
        // were.
        const uint32_t value = kind == CRecordHistoryAlertor::kAlarmId ? m_alarmId : 0;
        std::memcpy(out, &value, std::min<uint32_t>(size, 4));
        return 1;
    }
    void SetField(uint32_t, const void*, uint32_t, uint8_t) override {}
    void ResetData() override {}

private:
    uint32_t m_alarmId;
};

// A viewer of two rows under a header row, in a 100-pixel table at (10, 10)
// of three columns: the occurrence time, the message and the row number.
AlarmViewerRecord Viewer()
{
    AlarmViewerRecord record;
    record.table.x = 10;
    record.table.y = 10;
    record.table.width = 300;
    record.table.height = 100;
    record.table.rows = 2;
    // 120 + 130 + 50 = 300, exactly the table's width. The scrolling test relies on this fit and
    // widens the table to 320 to break it.
    record.table.columnWidths = {120, 130, 50};
    record.dataGroup = 7;
    AlarmViewerColumn time;
    time.kind = 1;
    time.flags = 0x01;
    time.title = QStringLiteral("Time");
    time.formatKind = 4;
    time.dateFormat = 2;
    time.timeFormat = 0x10;
    time.valueBackground = 0x112233;
    AlarmViewerColumn message;
    message.kind = 2;
    message.tableTitle = std::make_pair(uint16_t(5), uint16_t(501));
    message.valueText.textColor = 0x0000FF;
    AlarmViewerColumn number;
    number.kind = 128;
    number.title = QStringLiteral("No.");
    record.columns = {time, message, number};
    return record;
}

AlarmNavigatorRecord Navigator()
{
    AlarmNavigatorRecord record;
    // Right of the viewer, which ends at 10 + 300 = 310, so the two grids do not overlap when a
    // test shows both.
    record.table.x = 320;
    record.table.y = 10;
    // No width is set: the grid takes it from its columns, 30 + 100 = 130. The height gives the
    // header and the two rows 30 pixels each.
    record.table.height = 90;
    record.table.rows = 2;
    record.table.columnWidths = {30, 100};
    AlarmNavigatorColumn number;
    number.kind = 1;
    number.title = QStringLiteral("No.");
    AlarmNavigatorColumn group;
    group.kind = 4;
    group.title = QStringLiteral("Group");
    record.columns = {number, group};
    return record;
}

// Alarm viewer and navigator records walked onto a base screen shown in the
// screen window of the fixture.
class ScreenWalkAlarmGridTest : public WndObjTest {
protected:
    void SetUp() override
    {
        WndObjTest::SetUp();
        CFontBufferManager::Instance()->Init();
        // Called for its effect, not its result: the alarm info has to exist before a test fetches
        // it with GetInstance().
        CAlarmInfo::Instance();
    }
    void TearDown() override
    {
        // The screen goes first, while the alarm info, the fonts and the base fixture its grids
        // were built with are still there.
        screen.reset();
        CAlarmInfo::ResetForTesting();
        CFontBufferManager::ResetForTesting();
        poster.Clear();
        WndObjTest::TearDown();
    }

    // Walks the records onto a new screen and answers the last object added.
    CGraphic* Build(const std::vector<ObjectRecord>& records)
    {
        // Kept in a variable because the factory reads the bytes through a Span; they have to stay
        // alive until the walk is over.
        const QByteArray list = WriteObjectList(records);
        DumpScreenSeed(list, false);
        screen = std::make_unique<CBaseScreen>(nullptr, 0x60006, 800, 600, nullptr);
        CGraphicFactory factory;
        factory.BuildScreen(screen.get(), Span(list), kScreenWindow, reinterpret_cast<uintptr_t>(screen.get()));
        // Kept for the tests: an object the factory could not build is counted here, even when
        // another one was added after it.
        unbuilt = factory.GetUnbuiltCount();
        return screen->GetLastAddedObject();
    }
    CDataGridHistoryAlarmViewer* BuildViewer(const AlarmViewerRecord& record)
    {
        // Null both when nothing was added and when the last object is of another class, so one
        // ASSERT_NE covers both.
        return dynamic_cast<CDataGridHistoryAlarmViewer*>(Build({AlarmViewerObject(record)}));
    }
    // The builder's own answer for a body.
    bool Answer(uint8_t subtype, const QByteArray& body)
    {
        // A new screen for every call, so GetLastAddedObject() afterwards speaks of this body and
        // not of an earlier one.
        screen = std::make_unique<CBaseScreen>(nullptr, 0x60006, 800, 600, nullptr);
        CGraphicFactory factory;
        bool touch = false;
        return factory._CreateIndirectDataGridObject(screen.get(), Span(body), subtype,
                                                     reinterpret_cast<uintptr_t>(screen.get()), 0, touch);
    }
    static CCellObj* Cell(CDataGridObj& grid, int row, uint16_t column)
    {
        // Rows count from 0 without the header, whose title cells are not reached this way. A
        // missing row gives null instead of a crash.
        auto* line = dynamic_cast<CRowObj*>(grid.GetCompAt(row));
        return line ? line->GetCellAt(column) : nullptr;
    }

    std::unique_ptr<CBaseScreen> screen;
    uint32_t unbuilt = 0;
};

TEST_F(ScreenWalkAlarmGridTest, AViewerRecordBuildsItsRowsCellsAndProviderAndRegisters)
{
    CDataGridHistoryAlarmViewer* viewer = BuildViewer(Viewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(screen->GetHistoryAlarmViewer(), viewer);
    EXPECT_EQ(viewer->GetObjType(), 0x0D030000u);
    EXPECT_EQ(viewer->GetDataGroup(), 7u) << "the builder's group number, resolved at the first refresh";
    ASSERT_EQ(viewer->GetRowCount(), 2u);
    auto* provider = dynamic_cast<CHistoryAlarmProvider*>(viewer->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->GetMode(), 0);

    // 100 pixels over the header and two rows: 34, 33, 33; the title cells
    // and the rows' cells lie in their columns.
    const struct {
        int row;
        uint16_t column;
        QRect rect;
    } places[] = {
        {0, 0, QRect(10, 44, 120, 33)},
        {0, 1, QRect(130, 44, 130, 33)},
        {1, 2, QRect(260, 77, 50, 33)},
    };
    // Down the table, the header starts at 10, row 0 at 10 + 34 = 44 and row 1 at 44 + 33 = 77.
    // Across it, the columns start at 10, 10 + 120 = 130 and 130 + 130 = 260.
    for (const auto& place : places) {
        CCellObj* cell = Cell(*viewer, place.row, place.column);
        ASSERT_NE(cell, nullptr) << place.row << "," << place.column;
        EXPECT_EQ(cell->GetRect(), place.rect) << place.row << "," << place.column;
    }
    EXPECT_EQ(viewer->GetCompAt(1)->GetRect(), QRect(10, 77, 300, 33));

    // Each column kind makes its cell, with its field and look.
    auto* time = dynamic_cast<CCellDateObj*>(Cell(*viewer, 1, 0));
    ASSERT_NE(time, nullptr);
    uint32_t kind = 0;
    EXPECT_TRUE(time->GetDataKind(&kind));
    EXPECT_EQ(kind, CRecordHistoryAlertor::kOccurred);
    ASSERT_NE(time->GetDateProperty(), nullptr);
    // The column's date format 2 and time format 0x10 arrive in the cell as one value, 0x12.
    EXPECT_EQ(time->GetDateProperty()->GetFormat(), 0x12);
    EXPECT_EQ(time->GetDateProperty()->GetSecondWord(), 0x11);
    EXPECT_EQ(time->GetDefaultBkColor(), 0x112233u);
    EXPECT_TRUE(time->IsShownInSummaryMode());
    auto* message = dynamic_cast<CCellIndTextObj*>(Cell(*viewer, 0, 1));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetDefaultFontColor(), 0x0000FFu);
    EXPECT_NE(dynamic_cast<CCellRowNumObj*>(Cell(*viewer, 0, 2)), nullptr);
    // The same column one row down. The rows show different alarms, so a text element shared
    // between them would make one row's text appear in the other.
    auto* otherMessage = dynamic_cast<CCellIndTextObj*>(Cell(*viewer, 1, 1));
    ASSERT_NE(otherMessage, nullptr);
    EXPECT_NE(message->GetTextElem(), otherMessage->GetTextElem()) << "every cell its own copy";
}

TEST_F(ScreenWalkAlarmGridTest, ViewerRecordPartsTakeExactlyTheirBytes)
{
    struct Case {
        const char* name;
        AlarmViewerRecord record;
    };
    std::vector<Case> cases;
    {
        AlarmViewerRecord record = Viewer();
        // The widths and the columns are cleared together, so that the table and the column list
        // agree on there being none.
        record.table.columnWidths.clear();
        record.columns.clear();
        cases.push_back({"no columns: the reserved bytes still follow", record});
    }
    {
        AlarmViewerRecord record = Viewer();
        // Taking the header row away while its mask bits stay set: a builder that went by the bits
        // alone would read texts that are not there, and everything after them would be shifted.
        record.flags = 0;
        record.maskExtra = GRIDTEXT_HEADER_TEXT | GRIDTEXT_HEADER_BACKGROUND;
        cases.push_back({"header bits without a header row take no bytes", record});
    }
    {
        AlarmViewerRecord record = Viewer();
        // Many optional parts in one record: if the builder took the wrong length for one of them,
        // the parts behind it would be read from the wrong place and the data group would not come
        // out as 7.
        record.detailsPosition = std::make_pair(uint16_t(30), uint16_t(40));
        record.inner = GridPen{};
        record.outer = GridPen{0, 3, 0x00FF00};
        record.plate = PlateRecord{};
        record.extension = 0x0001;
        record.triggerKind = TRIGGER_DEFAULT;
        record.shared = {.headerText = TextProps{}, .headerBackground = 0x444444, .dataText = TextProps{},
                         .dataBackground = 0x555555};
        cases.push_back({"every optional part and the shared texts", record});
    }
    {
        AlarmViewerRecord record = Viewer();
        record.columns[0].sortOrder = 1;
        record.columns[0].filter = std::make_pair(uint8_t(1), uint8_t(3));
        record.columns[1].filter = std::make_pair(uint8_t(0), uint8_t(0));
        // The third number switches an entry on: {2, 2, 1, 9} sets the value 9 for filter 2, while
        // {1, 4, 0, 0} sets nothing and leaves the time column's filter as it is.
        record.filters = std::vector<AlarmFilterEntry>{{1, 4, 0, 0}, {2, 2, 1, 9}};
        record.stateColors = std::vector<AlarmStateColor>{{1, 0}, {2, 1, 0x01, 0x02, 0x0000FF, 0xFFFFFF}};
        cases.push_back({"sorting, filters with enable 0 and state colours", record});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second viewer after the first shows the walk kept its place, and
        // the data group after the columns and lists shows the builder did.
        CDataGridHistoryAlarmViewer* viewer = BuildViewer(c.record);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->GetDataGroup(), 7u);
        EXPECT_EQ(unbuilt, 0u);
        EXPECT_TRUE(Answer(GRID_ALARMVIEWER, WriteAlarmViewerBody(c.record)));
    }
    // The last case's lists reached the provider and the grid.
    CDataGridHistoryAlarmViewer* viewer = BuildViewer(cases.back().record);
    auto* provider = dynamic_cast<CHistoryAlarmProvider*>(viewer->GetDataProvider());
    // The expected value comes from a second provider given the same filters, 3 for filter 1 from
    // the time column and 9 for filter 2 from the list. The test therefore does not depend on how
    // the provider packs them.
    CHistoryAlarmProvider expected(0, 2);
    expected.SetFilter(1, 3);
    expected.SetFilter(2, 9);
    EXPECT_EQ(provider->GetFilterValue(), expected.GetFilterValue()) << "the column's filter, then the list's";
    const std::vector<CAbstractCase*>* states = viewer->GetColumnConstraints(0);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->size(), 1u) << "the entry with enable 0 sets nothing";
}

TEST_F(ScreenWalkAlarmGridTest, AViewerRecordItDoesNotUnderstandStillAddsTheGrid)
{
    struct Case {
        const char* name;
        AlarmViewerRecord record;
    };
    std::vector<Case> cases;
    {
        AlarmViewerRecord record = Viewer();
        record.columns[2].kind = 3;
        cases.push_back({"a column kind without cells", record});
    }
    {
        AlarmViewerRecord record = Viewer();
        // In the test before, this column's filter had enable 0 and was accepted; here it is
        // switched on, and that makes the builder refuse.
        record.columns[1].filter = std::make_pair(uint8_t(1), uint8_t(4));
        cases.push_back({"a filter on a message column", record});
    }
    {
        AlarmViewerRecord record = Viewer();
        // The list starts with entry 2, where the accepted list in the test before starts with 1.
        record.filters = std::vector<AlarmFilterEntry>{{2, 1, 0, 0}};
        cases.push_back({"a filter entry out of place", record});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // False does not mean that nothing was added: here the grid is on the screen all the same.
        // The next test has the other kind of false, which leaves the screen empty.
        EXPECT_FALSE(Answer(GRID_ALARMVIEWER, WriteAlarmViewerBody(c.record)));
        EXPECT_NE(dynamic_cast<CDataGridHistoryAlarmViewer*>(screen->GetLastAddedObject()), nullptr);
    }
}

TEST_F(ScreenWalkAlarmGridTest, ATableWithoutRowsOrACutRecordAddsNoGrid)
{
    AlarmViewerRecord viewer = Viewer();
    AlarmNavigatorRecord navigator = Navigator();
    viewer.flags = navigator.flags = 0;
    // With the header flag and the row count both 0 there is no line left to share out the height.
    viewer.table.rows = navigator.table.rows = 0;
    for (const ObjectRecord& record : {AlarmViewerObject(viewer), AlarmNavigatorObject(navigator)}) {
        SCOPED_TRACE(int(record.subtype));
        EXPECT_FALSE(Answer(record.subtype, record.body));
        EXPECT_EQ(screen->GetLastAddedObject(), nullptr);
        EXPECT_EQ(screen->GetHistoryAlarmViewer(), nullptr);
        EXPECT_EQ(screen->GetViewer(CScreen::HistoryAlarmNavigator), nullptr);
    }
    // A header row alone is a table.
    viewer.flags = 0x10;
    EXPECT_NE(BuildViewer(viewer), nullptr);

    AlarmViewerRecord full = Viewer();
    // Device addresses and a state colour lengthen the record, so that the cuts below also fall
    // inside these parts.
    full.detailsDevices = std::make_pair(HwDevice(DEV_TYPE_WORD, 10, 2), HwDevice(DEV_TYPE_WORD, 11, 2));
    full.stateColors = std::vector<AlarmStateColor>{{1, 1, 0x01, 0, 0, 0}};
    for (const ObjectRecord& record : {AlarmViewerObject(full), AlarmNavigatorObject(Navigator())}) {
        // Every length short of the whole, starting with an empty body. The full length is left
        // out because that record is complete and does build.
        for (qsizetype size = 0; size < record.body.size(); ++size) {
            ASSERT_FALSE(Answer(record.subtype, record.body.left(size)))
                << "subtype " << int(record.subtype) << " cut at " << size;
            // A cut near the end has most of the grid's data in front of it and still adds
            // nothing, so the builder must not put the grid on the screen before it has read the
            // whole record.
            EXPECT_EQ(screen->GetLastAddedObject(), nullptr) << size;
        }
    }
}

TEST_F(ScreenWalkAlarmGridTest, ScrolledColumnsStartAtTheirFlagOrAtZeroWhenTheyFillTheTable)
{
    const struct {
        uint16_t tableWidth;
        uint32_t start;
    } cases[] = {{320, 1}, {300, 0}};
    for (const auto& c : cases) {
        AlarmViewerRecord record = Viewer();
        record.table.width = c.tableWidth;
        // 0x10 marks the message column as the first one that scrolls. The mark counts at a width
        // of 320; at 300, where the columns fill the table exactly, scrolling starts at column 0
        // instead.
        record.columns[1].flags |= 0x10;
        CDataGridHistoryAlarmViewer* viewer = BuildViewer(record);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->GetFirstUnfixedColumn(), c.start) << c.tableWidth;
        // Scrolled cells lie in the scrolled area, whose origin is the first
        // scrolled title cell.
        CCellObj* cell = Cell(*viewer, 0, 1);
        EXPECT_FALSE(cell->IsFixedArea());
        // Positions count from the scrolled area. If it starts at column 0, the message column
        // lies 120 in, behind the time column; if it starts at the message column itself, it lies
        // at 0. Row 0 is 34 down, below the title cell.
        EXPECT_EQ(cell->GetRect(), QRect(c.start == 0 ? 120 : 0, 34, 130, 33));
    }
}

TEST_F(ScreenWalkAlarmGridTest, DetailsOpenAtTheRecordsOffsetOrTheDefault)
{
    AddScreen(kWindowKind, 5, 100, 80);
    // Ties alarm 1 to screen 5, added above; the row's record then has to carry the same alarm id
    // for the details to be found.
    CAlarmInfo::GetInstance()->AddAlarmExtraInfo(1, 5, false, CDeviceInfo(), nullptr, 0, {}, {}, {});
    DetailsAlarm alarm(1);
    const struct {
        std::optional<std::pair<uint16_t, uint16_t>> details;
        QPoint at;
    } cases[] = {{std::nullopt, QPoint(100, 50)}, {std::make_pair(uint16_t(30), uint16_t(40)), QPoint(30, 40)}};
    for (const auto& c : cases) {
        AlarmViewerRecord record = Viewer();
        record.detailsPosition = c.details;
        CDataGridHistoryAlarmViewer* viewer = BuildViewer(record);
        ASSERT_NE(viewer, nullptr);
        viewer->GetCompAt(0)->SetData(&alarm);
        // The details are opened for the selected row, so it needs its record and the selection
        // before OpenAlarmDetails() is called.
        viewer->AddSelectedComp(viewer->GetCompAt(0));
        viewer->OpenAlarmDetails(kScreenWindow);
        CWindowTicket* ticket = viewer->GetDetailsTicket();
        ASSERT_NE(ticket, nullptr);
        // The viewer stands at (10, 10), so the default offset opens the window at (110, 60) and
        // the record's own offset at (40, 50).
        EXPECT_EQ(ticket->GetPosition(), QPoint(10, 10) + c.at) << "from the viewer's place";
        // The screen window opens it; then the user closes the window, and
        // the screen window of the walk is told.
        ticket->SetWndDlg(new FakeWindow(0x901));
        broker->AddTicket(ticket, 0);
        // Drops what opening the window may have posted, so that the single message counted below
        // comes from HideWindow().
        poster.Clear();
        ticket->HideWindow();
        ASSERT_EQ(poster.Messages().size(), 1u);
        EXPECT_EQ(poster.Messages()[0].window, kScreenWindow);
        EXPECT_EQ(poster.Messages()[0].message, UM_CLOSE_ALARM_DETAILS);
        // The broker has to give the ticket up before it is deleted, or it would keep a pointer to
        // freed memory.
        ASSERT_TRUE(broker->RemoveAlarmDetailsTicket(ticket));
        ticket->Close();
        delete ticket;
        poster.Clear();
    }
}

TEST_F(ScreenWalkAlarmGridTest, ANavigatorRowShowsItsGroupInTheViewerAndBecomesTheSelectedRow)
{
    // The navigator comes last in the list, because Build() answers the last object added; the
    // viewer is fetched from the screen instead.
    CGraphic* last = Build({AlarmViewerObject(Viewer()), AlarmNavigatorObject(Navigator())});
    auto* navigator = dynamic_cast<CDataGridHistoryAlarmNavi*>(last);
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(screen->GetViewer(CScreen::HistoryAlarmNavigator), navigator);
    auto* viewer = dynamic_cast<CDataGridHistoryAlarmViewer*>(screen->GetHistoryAlarmViewer());
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(navigator->GetRowCount(), 2u);
    // Three lines of 30 pixels from y = 10: the header at 10, row 0 at 40 and row 1 at 70. The
    // width is 30 + 100.
    EXPECT_EQ(navigator->GetCompAt(1)->GetRect(), QRect(320, 70, 130, 30)) << "the sum of the column widths";
    EXPECT_NE(dynamic_cast<CCellRowNumObj*>(Cell(*navigator, 0, 0)), nullptr);
    auto* group = dynamic_cast<CCellNaviGrTextObj*>(Cell(*navigator, 1, 1));
    ASSERT_NE(group, nullptr);
    // The group column starts behind the number column, at 320 + 30 = 350.
    EXPECT_EQ(group->GetRect(), QRect(350, 70, 100, 30));
    EXPECT_EQ(group->GetTextElem()->GetAlignment(), 2);

    // The row shows group 0x02000000; its touch runs the group switch, then
    // the selection.
    CRecordAlarmGroupObj record;
    const uint32_t groupId = 0x02000000;
    record.SetField(CRecordAlarmGroupObj::kGroupId, &groupId, sizeof groupId, 1);
    record.SetFilled(true);
    CGridComponent* row = navigator->GetCompAt(1);
    row->SetData(&record);
    auto* action = dynamic_cast<CMultiAction*>(row->GetAction());
    ASSERT_NE(action, nullptr);
    EXPECT_NE(dynamic_cast<CSwitchAlarmGroupAction*>(action->GetSubAction(0)), nullptr);
    EXPECT_NE(dynamic_cast<CSelectAction*>(action->GetSubAction(1)), nullptr);
    // Called to use up the change left from building the viewer, so that the true expected further
    // down can come from the touch alone.
    viewer->IsDataGroupChanged();
    action->DoAction(kScreenWindow, nullptr);
    action->EndAction(nullptr);
    // The viewer was built with group 7; the touch has replaced it with the group of the row's
    // record.
    EXPECT_EQ(viewer->GetDataGroup(), groupId);
    EXPECT_TRUE(viewer->IsDataGroupChanged());
    EXPECT_EQ(navigator->GetSelectedComp(), std::vector<CGridComponent*>{row});
    // The record is a local of this test, but the grid lives until TearDown(), so the row has to
    // let go of it here.
    row->SetData(static_cast<CRecordObj*>(nullptr));
}

TEST_F(ScreenWalkAlarmGridTest, ANavigatorRowShowsTheWholeGroupNameAndTheLevelOfAGroupWithoutText)
{
    CGraphic* last = Build({AlarmViewerObject(Viewer()), AlarmNavigatorObject(Navigator())});
    auto* navigator = dynamic_cast<CDataGridHistoryAlarmNavi*>(last);
    ASSERT_NE(navigator, nullptr);
    // One group gets a text and the other does not, so the second case below has to make do with
    // its depth.
    CAlarmInfo::GetInstance()->SetGroupInfo(1, 0x02000000, 0, 0, QStringLiteral("Plant bits of the east line"));
    struct Case {
        uint32_t groupId;
        uint32_t depth;
        const char* shown;
    };
    // One dash for each level of depth, then the group's text: depth 1 gives one dash and the
    // name. Without a text the dashes stand alone, two of them at depth 2.
    const Case cases[] = {
        {0x02000000, 1, "-Plant bits of the east line"},
        {0x03010000, 2, "--"},  // in the history, not in the project's group texts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        CRecordAlarmGroupObj record;
        record.SetField(CRecordAlarmGroupObj::kGroupId, &c.groupId, sizeof c.groupId, 1);
        record.SetField(CRecordAlarmGroupObj::kDepth, &c.depth, sizeof c.depth, 1);
        record.SetFilled(true);
        CGridComponent* row = navigator->GetCompAt(1);
        row->SetData(&record);
        auto* group = dynamic_cast<CCellNaviGrTextObj*>(Cell(*navigator, 1, 1));
        ASSERT_NE(group, nullptr);
        // The cell has two faces: its own text for ALL, and an alternative component for a group.
        // Being inactive means the alternative is shown, so the name is read from there.
        EXPECT_FALSE(group->IsActive()) << "the name cell shows the group, not the ALL text";
        auto* name = dynamic_cast<CCellTextObj*>(group->GetAltComponent());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->GetShownText(), QString::fromLatin1(c.shown));
        // Each case has a record of its own that ends with this turn of the loop, so the row drops
        // it before the next one is set.
        row->SetData(static_cast<CRecordObj*>(nullptr));
    }
}

}  // namespace
