#include "testsupport/CharRecordWriter.h"
#include "testsupport/ClockRecordWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GraphRecordWriter.h"
#include "testsupport/GridRecordWriter.h"
#include "testsupport/WidgetApp.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/factory/GraphRecords.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/graphs/ScatterGraph.h"
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/DigitalClockObject.h"
#include "vistel/tests/factory/FactoryFixture.h"

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

using namespace testsupport;

namespace {

CDeviceInfo HwWord(uint32_t index)
{
    return MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, index), 2, true);
}

ObjectRecord LoggingViewer(uint16_t depth, int16_t x)
{
    LoggingViewerRecord record;
    record.depth = depth;
    record.table.x = x;
    record.table.y = 40;
    record.table.rows = 3;
    record.table.height = 100;
    record.table.columnWidths = {40, 100};
    LoggingColumn number;
    number.kind = 1;
    LoggingColumn value;
    value.kind = 8;
    record.columns = {number, value};
    const std::vector<uint8_t> body = WriteLoggingViewerRecord(record);
    return ObjectRecord(OBJCAT_DATAGRID, GRID_LOGVIEWER,
                        QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size())));
}

ObjectRecord LogTrend(uint16_t depth)
{
    LogTrendRecord record;
    record.depth = depth;
    record.logging = 3;
    record.samples = 4;
    record.x = 20, record.y = 30, record.width = 160, record.height = 120;
    record.plotX = 30, record.plotY = 40, record.plotWidth = 140, record.plotHeight = 100;
    LogTrendSeriesRecord series;
    series.item = 0;
    record.series = {series};
    return LogTrendObject(record);
}

// A device editor of one value cell per line over HW words 10, 11 and 12.
ObjectRecord DeviceEditor(uint16_t depth, uint8_t rows)
{
    DataEditorRecord record;
    record.depth = depth;
    record.kind = CDataGridDataEditor::kDeviceEditor;
    record.table.x = 10;
    record.table.y = 20;
    record.table.height = uint16_t(30 * rows);
    record.table.rows = rows;
    record.table.columnWidths = {80};
    for (uint8_t r = 0; r < rows; ++r) {
        CharInputRecord input;
        input.flags = 0x04;
        input.write = HwWord(90);
        input.display.length = 8;
        record.inputs.push_back(CharInputObject(input));
    }
    record.devices = {HwWord(10), HwWord(11), HwWord(12)};
    return DataEditorObject(record);
}

CommandParameters Sub(uint8_t sub)
{
    CommandParameters block{};
    block[0] = sub;
    return block;
}

// A real screen that the factory builds records onto.
class ScreenBuildTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        // The clock and the grids draw text.
        EnsureWidgetApp();
        DeviceMemoryTest::SetUp();
        CKeyInputGateway::Instance();
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);
    }
    void TearDown() override
    {
        host.reset();
        CKeyInputGateway::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // Builds the records through the screen walk, as a screen file is built.
    void Build(const std::vector<ObjectRecord>& records)
    {
        const QByteArray list = WriteObjectList(records);
        DumpScreenSeed(list, false);
        CGraphicFactory().BuildScreen(host.get(), Span(list), 0x55, reinterpret_cast<uintptr_t>(host.get()));
    }
    void Cycle()
    {
        QRegion region;
        if (host->MakeDrawRegion(&region, true))
            host->Draw(&region);
    }
    void Run(uint8_t command, uint8_t sub)
    {
        CDataViewerAction action(host.get(), command, Sub(sub));
        action.DoAction(0x55, nullptr);
        action.EndAction(nullptr);
    }

    QImage image{320, 240, QImage::Format_RGB32};
    QPainter painter{&image};
    std::unique_ptr<CBaseScreen> host;
};

class ViewerPlacementTest : public ScreenBuildTest {};
class GridHoldTest : public ScreenBuildTest {};

}  // namespace

// Each record below comes second at a depth already taken: the screen keeps
// the first object, and its viewer of that kind must be that object, never
// the refused one (freed, or kept alive by nobody).
TEST_F(ViewerPlacementTest, ASecondLoggingViewerAtATakenDepthLeavesTheShownOneCommanded)
{
    Build({LoggingViewer(5, 10), LoggingViewer(5, 60)});
    auto* shown = dynamic_cast<CDataGridLoggingViewer*>(host->GetChild(5));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetCompAt(0)->GetScreenRect().x(), 10) << "the first record's grid stays";
    EXPECT_EQ(host->GetViewer(CScreen::LoggingViewer), shown);
    host->Open();
    Cycle();
    // Page up, page down and a line down reach the grid on the screen.
    for (uint8_t command : {36, 37, 39})
        Run(command, 0);
    Cycle();
}

TEST_F(ViewerPlacementTest, ALogTrendAtATakenDepthIsNeitherTheScreensGraphNorItsClocksPartner)
{
    ClockRecord partner;
    partner.depth = 9;
    partner.flags = 0x48;
    partner.sourceKind = 6;
    partner.partnerHigh = uint16_t(LOGTREND_OBJECT_KEY >> 16);
    partner.partnerLow = LOGTREND_OBJECT_KEY & 0xFFFF;
    partner.triggerKind = TRIGGER_DEFAULT;
    // The logging viewer takes depth 3 before the first log trend.
    Build({LoggingViewer(3, 10), LogTrend(3), LogTrend(4), ClockObject(partner)});
    auto* graph = dynamic_cast<CScatterGraph*>(host->GetChild(4));
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(dynamic_cast<CDigitalClockObject*>(host->GetChild(9)), nullptr);
    EXPECT_EQ(host->GetViewer(CScreen::LogTrendGraph), graph);
    EXPECT_EQ(host->GetObjectMap()->Find(LOGTREND_OBJECT_KEY), graph);
    host->Open();
    // The clock asks its partner on every refresh.
    Cycle();
    Cycle();
}

TEST_F(ViewerPlacementTest, ASecondDataEditorAtATakenDepthLeavesTheShownOneCommanded)
{
    Build({DeviceEditor(7, 1), DeviceEditor(7, 2)});
    auto* shown = dynamic_cast<CDataGridDataEditor*>(host->GetChild(7));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(host->GetViewer(CScreen::DevDataEditor), shown);
    host->Open();
    Cycle();
    EXPECT_EQ(shown->GetPageSize(), 1u) << "the first record's editor stays";
    ASSERT_EQ(shown->GetPageFirst(), 0u);
    Run(74, 3);  // page down in the device editor
    EXPECT_EQ(shown->GetPageFirst(), 1u) << "the command reached the editor on the screen";
}

// A drawing thread's cycle holds the grid from its MakeDrawRegion to its
// Draw; the screen is disabled in between (a shutdown), so the Draw never
// comes and the thread is gone. Closing the screen on this thread must still
// end the hold and return.
TEST_F(GridHoldTest, CloseAfterACycleThatNeverDrewReturns)
{
    Build({LoggingViewer(5, 10)});
    auto* grid = dynamic_cast<CDataGridLoggingViewer*>(host->GetChild(5));
    ASSERT_NE(grid, nullptr);
    host->Open();
    std::thread drawing([&] {
        QRegion region;
        host->MakeDrawRegion(&region, true);
        host->SetEnable(false);
        host->Draw(&region);
    });
    drawing.join();
    ASSERT_TRUE(grid->IsLockHeld()) << "the cycle left its hold";

    // A watch on the close: the screen cannot be freed while Close waits
    // on it, so a close that never returns ends the test program.
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    std::thread watch([&done] {
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "Close still waits for the hold of a cycle that ended\n");
            std::abort();
        }
    });
    host->Close();
    closed.set_value();
    watch.join();
    EXPECT_FALSE(grid->IsLockHeld());
}
