/*
 * Checks that the graphic factory turns encoded graph records into the right trend, scatter and
 * log trend graphs. A test fills a plain record struct, a writer encodes it into bytes, and Build
 * hands those bytes to the factory together with the screen in host. The test then finds the graph
 * on that screen by its depth and reads back rectangles, markers, segments, limits and, in a few
 * tests, drawn pixels. The screen is the shared state: it paints with the base fixture's painter,
 * so it is made after the base setup and dropped before the base teardown. Tests that loop over a
 * table of cases put a new screen in host for each case, so a graph from the case before cannot be
 * found by mistake.
 */
#include "platform/Clock.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GraphRecordWriter.h"
#include "testsupport/LargestAllocation.h"
#include "vistel/factory/GraphRecords.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/graphs/DataMarkerLogTrend.h"
#include "vistel/graphs/DataMarkerLogXY.h"
#include "vistel/graphs/DataMarkerRealXY.h"
#include "vistel/graphs/DataMarkerRealXYVar.h"
#include "vistel/graphs/DataMarkerSegmentTmpl.h"
#include "vistel/graphs/DataMarkerTrend.h"
#include "vistel/graphs/ScatterGraph.h"
#include "vistel/grids/LogTrendProvider.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <utility>

using testsupport::LogTrendRecord;
using testsupport::LogTrendSeriesRecord;
using testsupport::ObjectRecord;
using testsupport::ScatterRecord;
using testsupport::ScatterSeriesRecord;
using testsupport::TrendLineRecord;
using testsupport::TrendRecord;
using testsupport::TrendSeriesRecord;
using testsupport::WriteObjectList;

namespace {

// Names a word in the HW area, the same area whose words the tests fill through Set, as in Set(92,
// 70) for HwWord(92). The size stays at 2 except for the log trend's cursor device, which asks for
// 4.
CDeviceInfo HwWord(uint32_t index, uint16_t size = 2)
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, index),
                                   size, true);
}

// One channel reading a single HW word. With the default pen colour the curve comes out red, which
// the plotting test relies on when it counts red pixels.
TrendSeriesRecord Series(uint32_t word, uint32_t color = 0x0000FF)
{
    TrendSeriesRecord series;
    series.source = HwWord(word);
    series.pen.color = color;
    return series;
}

// A trend of the subtype at (20, 30, 160, 120) plotting HW 10 and HW 11
// in (30, 40, 140, 100), without option word.
TrendRecord Trend(uint8_t subtype = GRAPH_TREND_RASTER)
{
    TrendRecord record;
    record.subtype = subtype;
    // Depth 3 is what Graph, MarkerOf and SegmentOf look up by default. A test that changes it has
    // to pass the same depth to them.
    record.depth = 3;
    record.x = 20, record.y = 30, record.width = 160, record.height = 120;
    // The plot is inset by 10 pixels on each side: 20 + 10 = 30 and 160 - 2 x 10 = 140. Since the
    // two rectangles share no number, a builder that swapped or shifted their fields would fail
    // the comparisons.
    record.plotX = 30, record.plotY = 40, record.plotWidth = 140, record.plotHeight = 100;
    // The two series read different words and have different colours, and many tests look at the
    // second one, because it is only right when the first was read to its exact end.
    record.series = {Series(10), Series(11, 0x00FF00)};
    return record;
}

// Fixture that owns the target screen and looks up what the factory put on it. The lookups return
// null for a missing object as well as for one of another class, so a non-null result is also a
// type check.
class TrendBuilderTest : public graphtest::GraphTest {
protected:
    void SetUp() override
    {
        // The base runs first because the screen below is given the address of the fixture's
        // painter.
        GraphTest::SetUp();
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
    }
    void TearDown() override
    {
        // The screen goes while the painter it points to still exists; the base teardown comes
        // after it.
        host.reset();
        GraphTest::TearDown();
    }
    // Returns the factory's own result, which is not the same as whether a graph exists: a record
    // with an unknown value type gives false and still leaves a graph on the screen. The seed
    // argument decides only whether the record also goes to DumpScreenSeed; the loops over cut
    // records pass false.
    bool Build(const ObjectRecord& record, bool seed = true)
    {
        if (seed)
            DumpScreenSeed(WriteObjectList({record}), false);
        // Output argument the call requires; the tests do not look at its value.
        bool flag = false;
        return CGraphicFactory()._CreateIndirectGraphObject(host.get(), Span(record.body),
                                                            record.subtype, flag);
    }
    CScatterGraph* Graph(uint32_t depth = 3) const
    {
        // The cast of a null child is null again, so an empty depth needs no check of its own.
        return dynamic_cast<CScatterGraph*>(host->GetChild(depth));
    }
    // Steps from the graph to its data marker and gives null if either is missing or the marker is
    // of another class. Tests name the class they expect, such as CDataMarkerLogXY, and assert
    // that the result is not null.
    template <class Marker>
    Marker* MarkerOf(uint32_t depth = 3) const
    {
        CScatterGraph* graph = Graph(depth);
        return graph ? dynamic_cast<Marker*>(graph->GetDataMarker()) : nullptr;
    }
    // F has to match the segment's second template argument as well as its value type: the float
    // segments are looked up with 1, the integer ones with the default 0. A wrong pair gives null,
    // not a converted segment. The index goes to GetSegment as it is.
    template <class T, int F = 0>
    CDataMarkerSegment<T, F>* SegmentOf(size_t i, uint32_t depth = 3) const
    {
        auto* trend = MarkerOf<CDataMarkerTrend>(depth);
        return trend ? dynamic_cast<CDataMarkerSegment<T, F>*>(trend->GetSegment(i)) : nullptr;
    }

    // Replaced in the middle of many tests. Pointers taken from the old screen are not used
    // afterwards; they are looked up again.
    std::unique_ptr<CBaseScreen> host;
};

// Covers what the builder fills in by itself: the trigger, a period of 1000 ms and a drop count of
// 0, next to the range, limits and sample count that the record does give.
TEST_F(TrendBuilderTest, ARecordWithoutOptionWordTakesTheDefaults)
{
    TrendRecord record = Trend();
    record.sampleCount = 3;
    // Constants are written maximum first, so 200, 100 means the range 100 to 200. The limits 180
    // and 120 below lie inside it.
    record.range.constants = {{200, 100}};
    record.high = 180;
    record.low = 120;
    ASSERT_TRUE(Build(TrendObject(record)));
    CScatterGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetRect(), QRect(20, 30, 160, 120));
    EXPECT_EQ(graph->GetPlotRect(), QRect(30, 40, 140, 100));
    EXPECT_NE(dynamic_cast<CDefaultTrigger*>(graph->GetTrigger()), nullptr) << "trigger kind 1";
    auto* trend = MarkerOf<CDataMarkerTrend>();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->GetPeriodMs(), 1000u);
    ASSERT_EQ(trend->GetChannelCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto* segment = SegmentOf<uint16_t>(i);
        ASSERT_NE(segment, nullptr);
        // Starting from 0 makes sure that the valid bit seen below was set by this UpdateRanges
        // call. The limits are read after the call.
        uint32_t flags = 0;
        segment->UpdateRanges(&flags);
        EXPECT_TRUE(flags & SEGMENT_FLAG_VALID) << "the common range 100 to 200";
        EXPECT_EQ(segment->YLowLimit(), 120);
        EXPECT_EQ(segment->YHighLimit(), 180);
        // Drop count 0: a full series drops one sample at a time.
        const uint8_t stamp[6] = {24, 1, 1, 0, 0, 0};
        // With a sample count of 3, the values 101, 102 and 103 fill the series and 104 pushes out
        // 101, which leaves 102, 103, 104. A larger drop count would leave fewer than three values
        // here.
        for (int v = 1; v <= 4; ++v) {
            const int32_t value = 100 + v;
            segment->SetSamples(&value, 1, stamp, 0, 0);
            segment->CommitSamples();
        }
        EXPECT_EQ(segment->GetValues(), (std::deque<uint16_t>{102, 103, 104}));
    }
}

// In this table the formats starting with 1 build 16-bit segments and those starting with 2 build
// 32-bit ones. The same second digit may be good in one group and bad in the other: 0x24 gives
// float segments, 0x14 builds nothing.
TEST_F(TrendBuilderTest, FormatsGiveTheirSegmentTypesAndBadOnesBuildNothing)
{
    struct Case {
        uint8_t format;
        bool built;
        // Empty for the formats that build nothing, where the loop moves on before reading it.
        const char* type;
    };
    const Case cases[] = {
        {0x11, true, "i16"}, {0x12, true, "u16"}, {0x13, true, "u16"}, {0x21, true, "i32"},
        {0x22, true, "u32"}, {0x23, true, "u32"}, {0x24, true, "float"}, {0x14, false, ""},
        {0x10, false, ""},   {0x15, false, ""},   {0x32, false, ""},     {0x02, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << int(c.format));
        // Without a new screen, the graph of the format before would still be child 3, and the
        // check for null after a bad format would fail.
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        TrendRecord record = Trend();
        record.format = c.format;
        EXPECT_EQ(Build(TrendObject(record)), c.built);
        if (!c.built) {
            EXPECT_EQ(host->GetChild(3), nullptr);
            continue;
        }
        const std::string type = c.type;
        // Only the alternative whose name and segment class both match can hold, so a u16 format
        // that built an i16 segment fails. Index 1 is the second series, which shows that the
        // format applies beyond the first.
        EXPECT_TRUE((type == "i16" && SegmentOf<int16_t>(1)) ||
                    (type == "u16" && SegmentOf<uint16_t>(1)) ||
                    (type == "i32" && SegmentOf<int32_t>(1)) ||
                    (type == "u32" && SegmentOf<uint32_t>(1)) ||
                    (type == "float" && SegmentOf<float, 1>(1)));
    }
}

// Every field the flags and the option word add, read in record order: the
// plot rectangle, the channels and the reference line after them come out
// right only when each field took its own width.
TEST_F(TrendBuilderTest, OptionalFieldsAreReadInOrderForBothForms)
{
    struct Case {
        const char* what;
        uint8_t subtype;
        // Edits the base record before the reference line is added, so the line stands behind
        // whatever optional fields the case switches on.
        std::function<void(TrendRecord&)> change;
        uint32_t periodMs;
    };
    const Case cases[] = {
        {"subtype 9, no picture: 12 bytes of background", GRAPH_TREND, [](TrendRecord&) {}, 1000},
        {"subtype 16: 13 bytes of background", GRAPH_TREND_RASTER, [](TrendRecord&) {}, 1000},
        {"everything optional", GRAPH_TREND_RASTER,
         [](TrendRecord& r) {
             r.dropCount = 2;
             r.triggerKind = TRIGGER_DEFAULT;
             r.offset = HwWord(90);
             // The expected period for this case stays 1000. This test names HW 91 as the period
             // device but does not write a value to it.
             r.periodDevice = HwWord(91);
             // With this set, the limits come from the two devices, and the 1 in high and low is
             // not itself a limit. LimitsReachTheSeriesOnlyWithALowLimit shows it: there the same
             // ones give 30 and 70, the contents of the devices.
             r.limitDevices = true;
             r.high = 1;
             r.low = 1;
             r.highDevice = HwWord(92);
             r.lowDevice = HwWord(93);
             r.option2 = 7;
             r.frameColor.reset();
         },
         1000},
        {"own ranges as devices", GRAPH_TREND,
         [](TrendRecord& r) {
             // Moves the range into the series, so each of them grows by its own range block. The
             // constants are cleared because the range is meant to come from the devices.
             r.ownRanges = true;
             for (auto& s : r.series) {
                 s.ownRange.constants.reset();
                 s.ownRange.maxDevice = HwWord(94);
                 s.ownRange.minDevice = HwWord(95);
             }
             // The record counts the period in steps of 100 ms: 25 x 100 is the 2500 expected for
             // this case.
             r.period = 25;
         },
         2500},
        {"common range as devices, high limit only", GRAPH_TREND_RASTER,
         [](TrendRecord& r) {
             r.range.constants.reset();
             r.range.maxDevice = HwWord(94);
             r.range.minDevice = HwWord(95);
             // Leaves the low limit out, so the builder has to read a record in which only one of
             // the two optional limits is present.
             r.high = 90;
         },
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        TrendRecord record = Trend(c.subtype);
        c.change(record);
        // The single line has to turn up in both segments, with value 42 and its label shown. A
        // field read one byte too short or too long earlier in the record would change that value
        // or make the build fail.
        TrendLineRecord line;
        line.value = 42;
        line.label = true;
        record.lines = {line};
        ASSERT_TRUE(Build(TrendObject(record)));
        ASSERT_NE(Graph(), nullptr);
        EXPECT_EQ(Graph()->GetRect(), QRect(20, 30, 160, 120));
        EXPECT_EQ(Graph()->GetPlotRect(), QRect(30, 40, 140, 100));
        auto* trend = MarkerOf<CDataMarkerTrend>();
        ASSERT_NE(trend, nullptr);
        EXPECT_EQ(trend->GetPeriodMs(), c.periodMs);
        ASSERT_EQ(trend->GetChannelCount(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            auto* segment = SegmentOf<uint16_t>(i);
            ASSERT_NE(segment, nullptr);
            ASSERT_EQ(segment->GetRefLines(false).size(), 1u);
            EXPECT_EQ(segment->GetRefLines(false)[0].value, 42);
            ASSERT_EQ(segment->GetRefLabels(false).size(), 1u);
            EXPECT_EQ(segment->GetRefLabels(false)[0].show, 1);
        }
    }
}

// A high limit takes effect only together with a low one, while a low limit alone is enough and
// pairs with a high limit of 0.
TEST_F(TrendBuilderTest, LimitsReachTheSeriesOnlyWithALowLimit)
{
    // HW 92 and 93 hold the limits 70 and 30 for the case that gives them as devices.
    Set(92, 70);
    Set(93, 30);
    struct Case {
        const char* what;
        std::function<void(TrendRecord&)> change;
        // When false, low and high are not compared; the segment must report that it has neither
        // limit.
        bool limited;
        int16_t low, high;
    };
    const Case cases[] = {
        {"high limit alone", [](TrendRecord& r) { r.high = 80; }, false, 0, 0},
        {"low limit alone: the high limit is 0", [](TrendRecord& r) { r.low = uint32_t(-20); },
         true, -20, 0},
        {"both as devices",
         [](TrendRecord& r) {
             r.limitDevices = true;
             r.high = 1;
             r.low = 1;
             r.highDevice = HwWord(92);
             r.lowDevice = HwWord(93);
         },
         true, 30, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        TrendRecord record = Trend();
        // Signed 16-bit segments are needed here. The record stores -20 as the unsigned pattern
        // 0xFFFFFFEC, and only a signed segment gives it back as -20.
        record.format = 0x11;
        // Maximum first again: the range is -100 to 100, so the limits -20, 0, 30 and 70 all lie
        // inside it.
        record.range.constants = {{100, uint32_t(-100)}};
        c.change(record);
        ASSERT_TRUE(Build(TrendObject(record)));
        auto* segment = SegmentOf<int16_t>(1);
        ASSERT_NE(segment, nullptr);
        uint32_t flags = 0;
        segment->UpdateRanges(&flags);
        if (!c.limited) {
            EXPECT_FALSE(segment->YHighOk());
            EXPECT_FALSE(segment->YLowOk());
            continue;
        }
        EXPECT_TRUE(segment->YLowOk());
        EXPECT_EQ(segment->YLowLimit(), c.low);
        EXPECT_EQ(segment->YHighLimit(), c.high);
    }
}

// An empty series list is a valid record, not a failed one: Build returns true and the marker
// exists with no channels.
TEST_F(TrendBuilderTest, NoSeriesBuildsAnEmptyGraph)
{
    TrendRecord record = Trend();
    record.series.clear();
    ASSERT_TRUE(Build(TrendObject(record)));
    auto* trend = MarkerOf<CDataMarkerTrend>();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->GetChannelCount(), 0u);
}

TEST_F(TrendBuilderTest, ARecordCutShortBuildsNothing)
{
    TrendRecord record = Trend(GRAPH_TREND);
    // Switches on several optional parts, so that the cuts below also fall inside fields that a
    // plain record would not have.
    record.dropCount = 1;
    record.lines = {TrendLineRecord{}};
    record.option2 = 1;
    record.high = 80;
    record.low = 20;
    const QByteArray body = WriteTrendBody(record);
    // Tries each proper prefix, from no bytes to one byte short of the whole body. The screen is
    // shared by the cuts, so a graph left behind by one of them would show at once in the check of
    // child 3.
    for (qsizetype n = 0; n < body.size(); ++n) {
        const ObjectRecord cut(11, GRAPH_TREND, body.left(n));
        EXPECT_FALSE(Build(cut, false)) << n << " of " << body.size() << " bytes";
        EXPECT_EQ(host->GetChild(3), nullptr);
    }
}

TEST_F(TrendBuilderTest, ABuiltTrendPlotsItsDeviceAndClosingTheScreenJoinsItsThread)
{
    // Installed before the build so that the sampling runs on this clock, and time passes only
    // through Advance. Being locals, the scope ends before the clock it refers to.
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    TrendRecord record = Trend();
    record.series = {Series(10)};
    record.sampleCount = 4;
    // A white fill, so the red pixels counted in the plot can come only from the curve.
    record.fill = {1, 0xFFFFFF, 0xFFFFFF};
    ASSERT_TRUE(Build(TrendObject(record)));
    CScatterGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    // Written before the graph opens, so the first sample already finds 50 in the device.
    Set(10, 50);
    graph->Open();
    graph->InsertDevsToAcqList();
    // Waits until the sampling thread sleeps with its deadline at 1000. Advancing the clock
    // earlier could let the thread start its first period at 1000 instead of 0, and the test would
    // depend on timing.
    ASSERT_TRUE(clock.WaitForWaiterUntil(1000));
    Refresh(*graph);
    clock.Advance(1000);
    // A new deadline of 2000 means that the thread has finished its work for 1000 and gone back to
    // sleep, so the sample is there for the Refresh that follows.
    ASSERT_TRUE(clock.WaitForWaiterUntil(2000));
    Refresh(*graph);
    EXPECT_GT(Count(QRect(30, 40, 140, 100), graphtest::Rgb(graphtest::kRed)), 0);
    auto* trend = MarkerOf<CDataMarkerTrend>();
    ASSERT_TRUE(trend && trend->IsSampling());

    // Close runs on another thread so that a join taking longer than ten seconds is reported as a
    // failed expectation. The future is destroyed before the clock, being declared later, and a
    // future from std::async waits for its task, so the clock outlives Close in either case.
    auto closed = std::async(std::launch::async, [&] { host->Close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Scatter graphs of real XY series: fixed or variable blocks, and the
// segment block's optional parts.
TEST_F(TrendBuilderTest, RealXYScattersBuildTheirMarkerAndSegments)
{
    struct Case {
        const char* what;
        uint8_t subtype;
        // Bit 0x01 means values only; without it a block holds X and Y pairs. Bit 0x40 is the
        // difference between the fixed and the variable blocks in this table.
        uint8_t flags;
        std::function<void(ScatterRecord&)> change;
        // Selects the marker class to expect: CDataMarkerRealXYVar when true, CDataMarkerRealXY
        // otherwise.
        bool variable;
    };
    const Case cases[] = {
        {"direct image, fixed blocks", 22, 0x01, [](ScatterRecord&) {}, false},
        {"plate form without picture, no outline", 21, 0x01,
         [](ScatterRecord& r) { r.outline.reset(); }, false},
        {"variable blocks with offset and limits", 22, 0x41,
         [](ScatterRecord& r) {
             r.series[0].offset = HwWord(33);
             r.series[0].segment.limits = {{80, 20, 0xFF, 0xFF00, 0xFF, 0xFF00}};
             r.series[0].segment.point = {{0x11, 2}};
         },
         true},
        {"X and Y pairs with ranges as devices, lines and option", 22, 0x38,
         [](ScatterRecord& r) {
             r.series[0].segment.xRange.constants.reset();
             r.series[0].segment.xRange.maxDevice = HwWord(34);
             r.series[0].segment.xRange.minDevice = HwWord(35);
             testsupport::ScatterLineRecord line;
             // A line of this kind is found in the list that GetRefLines(true) returns. The log
             // trend's lines use kind 0x04 and are found with false.
             line.kind = 0x02;
             r.lines = {line};
             r.option = 3;
             r.triggerKind = TRIGGER_DEFAULT;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        ScatterRecord record;
        record.subtype = c.subtype;
        record.depth = 3;
        record.flags = c.flags;
        record.x = 20, record.y = 30, record.width = 160, record.height = 120;
        record.plotX = 30, record.plotY = 40, record.plotWidth = 140, record.plotHeight = 100;
        ScatterSeriesRecord series;
        series.command = HwWord(30);
        series.countDevice = HwWord(31);
        series.value = HwWord(40);
        // Both entries are copies made before the case edits the record. The edits reach only the
        // first series, so the second keeps its defaults and shows whether the longer block in
        // front of it was read to the right end.
        record.series = {series, series};
        c.change(record);
        ASSERT_TRUE(Build(ScatterObject(record)));
        CScatterGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->GetRect(), QRect(20, 30, 160, 120));
        EXPECT_EQ(graph->GetPlotRect(), QRect(30, 40, 140, 100));
        if (c.variable) {
            auto* marker = MarkerOf<CDataMarkerRealXYVar>();
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->GetChannelCount(), 2u);
            EXPECT_EQ(marker->GetMaximum(), 4) << "values only: the sample count";
        } else {
            auto* marker = MarkerOf<CDataMarkerRealXY>();
            ASSERT_NE(marker, nullptr);
            ASSERT_EQ(marker->GetChannelCount(), 2u);
            auto* segment = dynamic_cast<CDataMarkerSegment<uint16_t, 0>*>(marker->GetSegment(1));
            ASSERT_NE(segment, nullptr);
            // Four samples need 4 places when only values are stored, and 2 x 4 = 8 when each
            // sample is a pair.
            EXPECT_EQ(segment->GetCapacity(), (c.flags & 0x01) ? 4 : 8)
                << "room for every value of a block of X and Y pairs";
            // Only the case with lines sets this field; for the others there is nothing to
            // compare.
            if (record.lines)
                EXPECT_EQ(segment->GetRefLines(true).size(), 1u);
        }
    }
}

// The builder keeps what it read before the bad series: Build returns false, but the graph stays
// on the screen with the one good channel.
TEST_F(TrendBuilderTest, AScatterSeriesOfAnUnknownTypeEndsTheSeries)
{
    ScatterRecord record;
    record.depth = 3;
    ScatterSeriesRecord series;
    series.command = HwWord(30);
    series.value = HwWord(40);
    record.series = {series, series};
    // Only the second series is spoiled, so the first must still be built.
    record.series[1].valueType = 0x14;
    EXPECT_FALSE(Build(ScatterObject(record)));
    auto* marker = MarkerOf<CDataMarkerRealXY>();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetChannelCount(), 1u);

    const QByteArray body = WriteScatterBody(ScatterRecord{});
    // The failed build above left its graph on the old screen, so the cuts start on a new one.
    host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
    for (qsizetype n = 0; n < body.size(); ++n)
        EXPECT_FALSE(Build(ObjectRecord(11, 22, body.left(n)), false)) << n;
    EXPECT_EQ(host->GetChild(1), nullptr);
}

// A logged XY scatter of one series over logging 4, at (20, 30, 160, 120)
// plotting in (30, 40, 140, 100), with limits 90 and 10 in its segment block.
ScatterRecord LogXY(uint8_t subtype, uint8_t flags, uint16_t sampleCount)
{
    ScatterRecord record;
    record.subtype = subtype;
    record.depth = 3;
    record.flags = flags;
    record.sampleCount = sampleCount;
    record.x = 20, record.y = 30, record.width = 160, record.height = 120;
    record.plotX = 30, record.plotY = 40, record.plotWidth = 140, record.plotHeight = 100;
    ScatterSeriesRecord series;
    // For logged series the id is the number of the logging, which the marker gives back through
    // GetLogging.
    series.id = 4;
    // The first two numbers are the high and the low limit, in that order; the tests read them
    // back as YHighLimit and YLowLimit.
    series.segment.limits = {{90, 10, 0xFF, 0xFF00, 0xFF, 0xFF00}};
    record.series = {series};
    return record;
}

// A curve takes its first K items but no more than L, where L is the sample count, doubled for X
// and Y pairs. With pairs, a sample count of 2 and K = 6, L is 4 and the items 10 to 13 remain out
// of seven listed.
TEST_F(TrendBuilderTest, LoggedXYSeriesKeepTheItemsACurveHasRoomFor)
{
    struct Case {
        const char* what;
        uint8_t flags;
        uint16_t sampleCount;  // L is twice this for X and Y pairs
        uint16_t itemCount;    // K
        // A list has K + 1 entries, one more than can be shown: K = 3 comes with 7, 8, 9, 30, and
        // the 30 is not among the items. Without a list the items are counted up from 0.
        std::optional<std::vector<uint16_t>> listed;
        std::vector<uint16_t> items;
    };
    const Case cases[] = {
        {"values only, K below L", 0x01, 5, 3, {{7, 8, 9, 30}}, {7, 8, 9}},
        {"values only, K above L: the first L + 1 are kept, L shown", 0x01, 2, 4,
         {{7, 8, 9, 10, 11}}, {7, 8}},
        {"X and Y pairs double L", 0x00, 2, 6, {{10, 11, 12, 13, 14, 15, 16}}, {10, 11, 12, 13}},
        {"items not listed: 0 to K", 0x01, 5, 3, std::nullopt, {0, 1, 2}},
        {"items not listed, K above L", 0x01, 2, 9, std::nullopt, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        ScatterRecord record = LogXY(20, c.flags, c.sampleCount);
        record.series[0].pointCount = c.itemCount;
        record.series[0].items = c.listed;
        // A second series behind the first shows where its segment block
        // ended.
        ScatterSeriesRecord second = record.series[0];
        // Id and limits differ from the first series while the items stay the same, so a mix-up of
        // the two channels shows in the logging numbers and the limits.
        second.id = 9;
        second.segment.limits = {{70, 30, 0xFF, 0xFF00, 0xFF, 0xFF00}};
        record.series.push_back(second);
        record.option = 5;
        ASSERT_TRUE(Build(ScatterObject(record)));
        auto* marker = MarkerOf<CDataMarkerLogXY>();
        ASSERT_NE(marker, nullptr);
        ASSERT_EQ(marker->GetChannelCount(), 2u);
        EXPECT_EQ(marker->GetItems(0), c.items);
        EXPECT_EQ(marker->GetItems(1), c.items);
        EXPECT_EQ(marker->GetLogging(0), 4);
        EXPECT_EQ(marker->GetLogging(1), 9);
        EXPECT_EQ(marker->GetProvider(0)->GetPageSize(), CDataMarkerLogXY::kPageSize);
        auto* first = dynamic_cast<CDataMarkerSegment<uint16_t, 0>*>(marker->GetSegment(0));
        auto* next = dynamic_cast<CDataMarkerSegment<uint16_t, 0>*>(marker->GetSegment(1));
        ASSERT_TRUE(first && next);
        // The capacity is L even if fewer items are logged: the first case has room for 5 values
        // and only 3 items.
        EXPECT_EQ(first->GetCapacity(), (c.flags & 0x01) ? c.sampleCount : 2 * c.sampleCount);
        EXPECT_EQ(first->YHighLimit(), 90);
        EXPECT_EQ(next->YHighLimit(), 70);
        EXPECT_EQ(next->YLowLimit(), 30);
    }
}

// The odd subtypes read their picture and rectangle from an image plate,
// the even ones from a direct image reference; 19 and 20 take logged
// series, 21 and 22 real-time ones.
TEST_F(TrendBuilderTest, ScatterSubtypesReadTheirBackgroundFormAndSeriesKind)
{
    // Runs through the four subtypes 19 to 22 with one and the same record, so the differences in
    // the result come from the subtype alone.
    for (uint8_t subtype = GRAPH_SCATTER_FIRST; subtype <= GRAPH_SCATTER_LAST; ++subtype) {
        SCOPED_TRACE(int(subtype));
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        ScatterRecord record = LogXY(subtype, 0x01, 4);
        // Both background forms are filled in with different pictures and rectangles. If the wrong
        // form were read, the graph's rectangle would give it away.
        record.imageId = graphtest::kPicture;
        record.plate.imageId = graphtest::kVector;
        record.plate.x = 5, record.plate.y = 6, record.plate.width = 70, record.plate.height = 110;
        record.plate.colors = {{1, 1, 0, 0xFF}};
        // Needed by the real-time subtypes, which read devices instead of a logging; the logged
        // ones are given them too and must still build.
        record.series[0].command = HwWord(30);
        record.series[0].value = HwWord(40);
        ASSERT_TRUE(Build(ScatterObject(record)));
        CScatterGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        const bool plate = subtype % 2 == 1;
        EXPECT_EQ(graph->GetRect(), plate ? QRect(5, 6, 70, 110) : QRect(20, 30, 160, 120));
        EXPECT_EQ(graph->GetDrawObjImage()->GetWMFPlate() != nullptr, plate);
        // The plot rectangle is the record's own in both forms; the plate moves only the outer
        // rectangle.
        EXPECT_EQ(graph->GetPlotRect(), QRect(30, 40, 140, 100));
        if (subtype <= 20)
            EXPECT_NE(MarkerOf<CDataMarkerLogXY>(), nullptr);
        else
            EXPECT_NE(MarkerOf<CDataMarkerRealXY>(), nullptr);
    }
}

TEST_F(TrendBuilderTest, BadLoggedXYRecords)
{
    // A series of a value type no graph shows ends the series there.
    ScatterRecord record = LogXY(19, 0x01, 4);
    record.series.push_back(record.series[0]);
    // The first series stays good, so the marker exists and ends up with exactly one channel
    // although Build returns false.
    record.series[1].valueType = 0x14;
    EXPECT_FALSE(Build(ScatterObject(record)));
    auto* marker = MarkerOf<CDataMarkerLogXY>();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetChannelCount(), 1u);

    // Cut anywhere, including inside an item list, it builds nothing.
    ScatterRecord listed = LogXY(20, 0x01, 4);
    // Three items take a list of four entries, which puts the item list among the places where the
    // record is cut.
    listed.series[0].pointCount = 3;
    listed.series[0].items = {{1, 2, 3, 4}};
    const QByteArray body = WriteScatterBody(listed);
    host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
    for (qsizetype n = 0; n < body.size(); ++n)
        EXPECT_FALSE(Build(ObjectRecord(11, 20, body.left(n)), false)) << n;
    EXPECT_EQ(host->GetChild(1), nullptr);
    // An item count far beyond the record runs past it.
    listed.series[0].pointCount = 60000;
    // The list still holds only four entries while the count promises 60000, so reading must stop
    // at the end of the record and the build must fail.
    EXPECT_FALSE(Build(ScatterObject(listed), false));
    EXPECT_EQ(host->GetChild(3), nullptr);
}

// A log trend of logging 3 with series on items 0 and 1, a reference line
// at 42 after them, at (20, 30, 160, 120) plotting in (30, 40, 140, 100).
LogTrendRecord LogTrend(uint8_t subtype = GRAPH_LOGTREND_RASTER)
{
    LogTrendRecord record;
    record.subtype = subtype;
    record.depth = 3;
    record.logging = 3;
    // Serves as the sample count and also as the provider's page size, as long as the record names
    // no count device.
    record.samples = 6;
    record.x = 20, record.y = 30, record.width = 160, record.height = 120;
    record.plotX = 30, record.plotY = 40, record.plotWidth = 140, record.plotHeight = 100;
    LogTrendSeriesRecord first, second;
    // The items differ so that each series can be traced back to its own entry in the logging;
    // ItemInfo(1) must name entry 1.
    first.item = 0;
    second.item = 1;
    record.series = {first, second};
    testsupport::ScatterLineRecord line;
    line.kind = 0x04;
    line.value = 42;
    record.lines = {line};
    return record;
}

TEST_F(TrendBuilderTest, LogTrendRecordsReadTheirOptionalFieldsInOrder)
{
    // HW 94 and 95 are the maximum and minimum for the cases whose ranges come from devices. They
    // give 10 to 90, the same range the constants give, so UpdateRanges can report a valid range.
    Set(94, 90);
    Set(95, 10);
    struct Case {
        const char* what;
        uint8_t subtype;
        std::function<void(LogTrendRecord&)> change;
    };
    const Case cases[] = {
        {"no second flags: no range byte in the series", GRAPH_LOGTREND_RASTER,
         [](LogTrendRecord&) {}},
        {"plate form without picture", GRAPH_LOGTREND, [](LogTrendRecord&) {}},
        {"own ranges, devices and constants", GRAPH_LOGTREND_RASTER,
         [](LogTrendRecord& r) {
             // One series has constants and the other devices, so a single record holds both forms
             // of the range block, and the second is found only if the first took its own length.
             r.ownRanges = true;
             r.series[0].ownRange.constants = {{90, 10}};
             r.series[1].ownRange.constants.reset();
             r.series[1].ownRange.maxDevice = HwWord(94);
             r.series[1].ownRange.minDevice = HwWord(95);
         }},
        {"everything optional", GRAPH_LOGTREND_RASTER,
         [](LogTrendRecord& r) {
             r.flags = 0x3001;
             r.triggerKind = TRIGGER_DEFAULT;
             r.range.constants.reset();
             r.range.maxDevice = HwWord(94);
             r.range.minDevice = HwWord(95);
             r.outline.reset();
             r.cursor = testsupport::GraphPen{};
             // The only device here with a size of 4 instead of 2.
             r.cursorDevice = HwWord(96, 4);
             r.upper = 1;
             r.lower = 1;
             r.upperDevice = HwWord(92);
             r.lowerDevice = HwWord(93);
             // A bit device for each series, so the optional show device is read twice, once
             // inside either series record.
             for (auto& s : r.series)
                 s.showDevice = testsupport::MakeDevice(
                     0, 0, 0, DEV_TYPE_BIT, MakeInternalAddress(DEV_AREA_HW, 97), 1, true);
             r.scriptId = 5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        LogTrendRecord record = LogTrend(c.subtype);
        c.change(record);
        ASSERT_TRUE(Build(LogTrendObject(record)));
        CScatterGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->GetRect(), QRect(20, 30, 160, 120));
        EXPECT_EQ(graph->GetPlotRect(), QRect(30, 40, 140, 100));
        auto* trend = MarkerOf<CDataMarkerLogTrend>();
        ASSERT_NE(trend, nullptr);
        EXPECT_EQ(trend->GetSampleCount(), 6);
        EXPECT_EQ(trend->GetProvider()->GetPageSize(), 6u);
        // A log trend keeps its segments in a composite, so they are fetched from there and not
        // through SegmentOf, which looks for a CDataMarkerTrend.
        const auto& segments = trend->GetComposite()->GetSegments();
        ASSERT_EQ(segments.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            auto* segment = dynamic_cast<CDataMarkerSegment<uint16_t, 0>*>(segments[i].get());
            ASSERT_NE(segment, nullptr);
            ASSERT_EQ(segment->GetRefLines(false).size(), 1u);
            EXPECT_EQ(segment->GetRefLines(false)[0].value, 42);
            uint32_t flags = 0;
            segment->UpdateRanges(&flags);
            EXPECT_TRUE(flags & SEGMENT_FLAG_VALID);
        }
        EXPECT_EQ(trend->ItemInfo(1)->entry, 1);
    }
}

// Building a log trend does more than add a child: the graph also becomes the screen's
// LogTrendGraph viewer, is entered in the object map under its key and gets the action for cursor
// commands.
TEST_F(TrendBuilderTest, TheLogTrendIsTheScreensLogTrendGraphWithItsCursorCommand)
{
    // Set before the build, because the graph is entered in the map while it is being built.
    host->SetObjectIdMap(new CObjectContainer);
    LogTrendRecord record = LogTrend();
    // A pen in this field is what asks for the cursor; the last check finds the cursor's
    // decoration in the composite.
    record.cursor = testsupport::GraphPen{};
    ASSERT_TRUE(Build(LogTrendObject(record)));
    CScatterGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(host->GetViewer(CScreen::LogTrendGraph), graph);
    ASSERT_NE(host->GetObjectMap(), nullptr);
    EXPECT_EQ(host->GetObjectMap()->Find(LOGTREND_OBJECT_KEY), graph);
    auto* action = dynamic_cast<CLogTrendAction*>(graph->GetAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetCommand(), CLogTrendAction::kGraphCommand);
    auto* trend = MarkerOf<CDataMarkerLogTrend>();
    ASSERT_NE(trend, nullptr);
    const auto& children = trend->GetComposite()->GetChildren();
    // Searches by class name, so the test does not depend on where the decoration stands among the
    // children.
    EXPECT_TRUE(std::any_of(children.begin(), children.end(), [](auto* node) {
        return node->GetClassName() == kCursorDecorationName;
    }));
}

// Unlike a trend's high limit, an upper limit alone does have an effect here: it draws its one
// line.
TEST_F(TrendBuilderTest, ALogTrendDrawsTheLimitLinesItsRecordGives)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> upper, lower;
        int lines;
    };
    const Case cases[] = {
        {"both limits", 80, 20, 2},
        {"an upper limit alone", 80, std::nullopt, 1},
        {"no limits", std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        // The canvas is shared by the cases, so lines drawn for the case before would be counted
        // again if it were not cleared.
        canvas.fill(graphtest::kWhite);
        LogTrendRecord record = LogTrend();
        // Takes out the reference line that LogTrend adds, which leaves the limit lines as the
        // lines to count.
        record.lines.reset();
        record.upper = c.upper;
        record.lower = c.lower;
        ASSERT_TRUE(Build(LogTrendObject(record)));
        CScatterGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        host->Open();
        QRegion region;
        graph->MakeDrawRegion(&region, true);
        graph->Draw(&region);
        // The rows inside the plot (30, 40, 140, 100) crossed by a line.
        int lines = 0;
        // The rows 42 to 137 and the columns 35 to 164 stay clear of the plot's edges. A row
        // counts as a line when more than 120 of its 130 pixels are black, so text or short marks
        // do not count, and a line two pixels thick would count twice.
        for (int y = 42; y < 138; ++y)
            lines += Count(QRect(35, y, 130, 1), 0xFF000000u) > 120 ? 1 : 0;
        EXPECT_EQ(lines, c.lines);
    }
}

// A count device takes over from the sample count in the record. HW 50 is not written here, so the
// trend starts with 0 samples and a page size of 0 instead of the record's 6.
TEST_F(TrendBuilderTest, ALogTrendWithACountDeviceStartsWithAnEmptyPage)
{
    LogTrendRecord record = LogTrend();
    record.countDevice = HwWord(50);
    record.plotWidth = 140;
    record.orientation = 1;
    ASSERT_TRUE(Build(LogTrendObject(record)));
    auto* trend = MarkerOf<CDataMarkerLogTrend>();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(trend->GetSampleCount(), 0);
    EXPECT_EQ(trend->GetProvider()->GetPageSize(), 0u);
}

TEST_F(TrendBuilderTest, BadLogTrendRecords)
{
    // A value type no graph shows: the graph without series, and false.
    LogTrendRecord record = LogTrend();
    // The value type belongs to the whole log trend and not to one series, so a bad one leaves the
    // graph without any data marker, where a bad scatter series only ends the list.
    record.valueType = 0x14;
    record.lines.reset();
    record.series.clear();
    EXPECT_FALSE(Build(LogTrendObject(record)));
    ASSERT_NE(Graph(), nullptr);
    EXPECT_EQ(Graph()->GetDataMarker(), nullptr);

    // Cut short: nothing.
    host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
    LogTrendRecord full = LogTrend();
    // Optional fields are filled in so that the cuts also fall inside them.
    full.cursor = testsupport::GraphPen{};
    full.upper = 80;
    full.scriptId = 2;
    const QByteArray body = WriteLogTrendBody(full);
    for (qsizetype n = 0; n < body.size(); ++n)
        EXPECT_FALSE(Build(ObjectRecord(11, GRAPH_LOGTREND_RASTER, body.left(n)), false)) << n;
    EXPECT_EQ(host->GetChild(3), nullptr);
    // A cut record must not register a viewer either, since the screen would then refer to a graph
    // it does not have.
    EXPECT_EQ(host->GetViewer(CScreen::LogTrendGraph), nullptr);
}

}  // namespace

// The fixture and HwWord come from the unnamed namespace above, which the rest of this source file
// can use without a qualifier.
TEST_F(TrendBuilderTest, AGraphLargerThanTheScreenAsksForNoMoreThanTheScreensPixels)
{
    // A damaged record may make a scatter graph of 65535 x 65535 (16 GiB at
    // the graph's size): its pictures hold what lies on the screen.
    // (kind, id) of the graph's picture: none, a raster and a vector picture.
    const std::pair<uint8_t, uint32_t> pictures[] = {
        {1, 0xFFFFFFFFu}, {1, graphtest::kPicture}, {16, graphtest::kVector}};
    for (const auto& [kind, id] : pictures) {
        SCOPED_TRACE(id);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        ScatterRecord record;
        record.depth = 3;
        record.imageKind = kind;
        record.imageId = id;
        record.x = 20, record.y = 30, record.width = 65535, record.height = 65535;
        record.plotX = 30, record.plotY = 40, record.plotWidth = 65000, record.plotHeight = 65000;
        // The same colour twice gives a plain red fill, so one pixel is enough to tell that the
        // plot was drawn.
        record.fill = {1, 0x0000FF, 0x0000FF};
        ScatterSeriesRecord series;
        series.command = HwWord(30);
        series.countDevice = HwWord(31);
        series.value = HwWord(40);
        record.series = {series};
        ASSERT_TRUE(Build(ScatterObject(record)));
        CScatterGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        canvas.fill(graphtest::kWhite);
        // Created after the build, so what it measures are the allocations made by Open and
        // Refresh.
        testsupport::LargestAllocation largest;
        host->Open();
        Refresh(*graph);
        // The graph starts at (20, 30) on a screen of 200 x 200, so the part on the screen is 200
        // - 20 = 180 wide and 200 - 30 = 170 high.
        EXPECT_EQ(graph->GetWorkingBitmap().size(), QSize(180, 170));
        // The size is compared only when allocations are being counted in this build. The bound is
        // 160000 bytes, a full screen at 4 bytes a pixel; the 180 x 170 bitmap takes 122400 at
        // that depth.
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(200 * 200 * 4));
        EXPECT_EQ(At(150, 150), graphtest::Rgb(0x0000FF)) << "the plot's fill, on the screen";
        host.reset();
    }
}
