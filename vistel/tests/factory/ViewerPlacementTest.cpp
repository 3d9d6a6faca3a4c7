#include "testsupport/CharRecordWriter.h"
#include "testsupport/ClockRecordWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GraphRecordWriter.h"
#include "testsupport/GridRecordWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "testsupport/WidgetApp.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/factory/GraphRecords.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/graphs/ScatterGraph.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/input/InputBufferAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/objects/DigitalClockObject.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/values/NumOutObject.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Flags of the input records: a member of its input-order group.
constexpr uint16_t kCharInputGroupMember = 0x0008;
constexpr uint16_t kNumInputGroupMember = 0x0008;
constexpr uint8_t kInputOrderGroup = 2;

// A device editor of one value cell per line over HW words 10, 11 and 12;
// in order, its cells are members of an input-order group.
ObjectRecord DeviceEditor(uint16_t depth, uint8_t rows, bool inOrder = false)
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
        if (inOrder) {
            input.group = kInputOrderGroup;
            input.extended = kCharInputGroupMember;
        }
        record.inputs.push_back(CharInputObject(input));
    }
    record.devices = {HwWord(10), HwWord(11), HwWord(12)};
    return DataEditorObject(record);
}

// Character and numeric inputs at (200, y), 80 x 20, members of the input
// order group at the given place in it.
ObjectRecord OrderedCharInput(uint16_t depth, uint8_t order, int16_t y)
{
    CharInputRecord input;
    input.depth = depth;
    input.flags = 0x04;
    input.group = kInputOrderGroup;
    input.order = order;
    input.extended = kCharInputGroupMember;
    input.write = HwWord(20 + depth);
    input.display.length = 8;
    input.display.x = 200;
    input.display.y = y;
    return CharInputObject(input);
}

ObjectRecord OrderedNumInput(uint16_t depth, uint8_t order, int16_t y)
{
    NumInputRecord input;
    input.group = kInputOrderGroup;
    input.orderNumber = order;
    input.word = kNumInputGroupMember;
    input.write = HwWord(20 + depth);
    input.display.x = 200;
    input.display.y = y;
    input.display.width = 80;
    return NumInputObject(1, depth, input);
}

CInputBufferAdapter* AdapterOf(CGraphic* object)
{
    if (auto* text = dynamic_cast<CCharOutObject*>(object))
        return text->GetInputAdapter();
    if (auto* number = dynamic_cast<CAbstractNumOutObject*>(object))
        return number->GetInputAdapter();
    return nullptr;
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

class ViewerPlacementTest : public ScreenBuildTest {
protected:
    // A press at the point as the screen window hands it on: the gateway is
    // told where, and the action the screen finds there runs. The first
    // press on a grid selects the grid, the next reaches its cell.
    bool Touch(QPoint point)
    {
        CKeyInputGateway::GetInstance()->SetTouchedPosition(0x55, point.x(), point.y());
        for (int press = 0; press < 2; ++press) {
            std::vector<CObjectAction*> actions;
            bool hit = false;
            std::recursive_mutex* lock = nullptr;
            bool* flag = nullptr;
            host->FindAction(point, &hit, actions, &lock, &flag);
            if (!actions.empty()) {
                actions.front()->DoAction(0x55, nullptr);
                return true;
            }
        }
        return false;
    }
    // A fresh screen, gateway and touch record for the next case.
    void Renew()
    {
        host.reset();
        CKeyInputGateway::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CGlobalObjectContainer::Instance();
        CKeyInputGateway::Instance();
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);
    }
};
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

// The refused record's inputs share the input-order places of the shown
// object's inputs (the places come from the depth, and in an editor from the
// cell), and the refused object is deleted at once: that must not take the
// shown object's inputs out of the order. Enter on the first goes on to the
// second.
TEST_F(ViewerPlacementTest, ARecordAtATakenDepthLeavesTheShownObjectsInputOrder)
{
    using Pair = std::array<CGraphic*, 2>;
    struct Case {
        const char* name;
        std::vector<ObjectRecord> records;
        // The shown objects whose inputs come one after the other.
        std::function<Pair(CBaseScreen&)> shown;
        QPoint first;
        uint16_t key;
        uint32_t param;
    };
    const auto cellsOf = [](CBaseScreen& screen) {
        auto* editor = dynamic_cast<CDataGridDataEditor*>(screen.GetChild(7));
        if (!editor || editor->GetValueCells().size() != 2)
            return Pair{};
        return Pair{editor->GetValueCells()[0]->GetHostedObject(),
                    editor->GetValueCells()[1]->GetHostedObject()};
    };
    const auto depthsThreeAndFour = [](CBaseScreen& screen) {
        return Pair{screen.GetChild(3), screen.GetChild(4)};
    };
    const Case cases[] = {
        {"a second data editor",
         {DeviceEditor(7, 2, true), DeviceEditor(7, 3, true)},
         cellsOf,
         {15, 25},
         'A',
         KEYPAD_PARAM_CHARACTER},
        {"a second character input",
         {OrderedCharInput(3, 1, 100), OrderedCharInput(4, 2, 140), OrderedCharInput(3, 1, 180)},
         depthsThreeAndFour,
         {205, 105},
         'A',
         KEYPAD_PARAM_CHARACTER},
        {"a second numeric input",
         {OrderedNumInput(3, 1, 100), OrderedNumInput(4, 2, 140), OrderedNumInput(3, 1, 180)},
         depthsThreeAndFour,
         {205, 105},
         33 + 4,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Build(c.records);
        const Pair shown = c.shown(*host);
        CInputBufferAdapter* first = AdapterOf(shown[0]);
        CInputBufferAdapter* second = AdapterOf(shown[1]);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(shown[0]->GetRect().topLeft(), c.first - QPoint(5, 5))
            << "the first record's object stays";
        host->Open();
        // A grid is laid out in its first cycle and refreshes its cells in the next.
        Cycle();
        Cycle();
        CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
        EXPECT_TRUE(gateway->IsFirstOrderAdapterInGroup(first))
            << "the shown input heads its group";

        ASSERT_TRUE(Touch(c.first));
        ASSERT_EQ(gateway->GetCurAdapter(), first);
        gateway->SetInputKey(0, c.key, c.param);
        gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0);
        EXPECT_EQ(gateway->GetCurAdapter(), second)
            << "Enter moves on to the next input in the order";
        // A refused input that took a place of its own gave it up when deleted.
        gateway->SetInputKey(0, c.key, c.param);
        gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0);
        EXPECT_EQ(gateway->GetCurAdapter(), first) << "and from the last back to the first";
        gateway->ResetInputOrder();
        gateway->DetachAdapter();
    }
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
