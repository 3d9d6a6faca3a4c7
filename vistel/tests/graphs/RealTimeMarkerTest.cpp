/*
 * Drives the sampling threads of the trend and XY markers, mostly without real waiting. A test
 * writes internal words, moves a fake clock on by a period, and then looks at what Update reports
 * and what Draw leaves in the series. The thread and the test take turns: the clock tells when the
 * thread is asleep until a given time, and the test waits for that before it advances the clock or
 * reads results. One test goes back to the system clock to show that Stop does not wait for a
 * sleeping thread's period to end.
 */
#include "vistel/graphs/DataMarkerRealXY.h"
#include "vistel/graphs/DataMarkerRealXYVar.h"
#include "vistel/graphs/DataMarkerTrend.h"

#include "platform/Clock.h"
#include "vistel/graphs/DataMarkerSegmentTmpl.h"
#include "vistel/graphs/ScatterGraph.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

using namespace graphtest;

namespace {

using Words = CDataMarkerSegment<uint16_t, 0>;
using Longs = CDataMarkerSegment<int32_t, 0>;

// The real-time markers on a fake clock, their devices the panel's
// internal words.
class RealTimeMarkerTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        scoped.emplace(clock);
    }
    void TearDown() override
    {
        scoped.reset();
        GraphTest::TearDown();
    }

    // A trend series over 0 to 100 with room for ten samples.
    template <class Segment = Words>
    static Segment* TrendSeries()
    {
        auto* segment = new Segment(0, false, 10, 1, 1, false, false, false, false);
        segment->SetCoordinatesGenerator(
            new CCoordinatesGenTmpl<typename Segment::ValueType, 0>(COORDGEN_TREND, 1));
        segment->SetYRange(0, 100);
        return segment;
    }
    // A block series over 0 to 100, drawn as a red line against the index.
    template <class Segment = Words>
    static Segment* BlockSeries(uint16_t capacity)
    {
        auto* segment = new Segment(0, false, capacity, 1, 1, false, false, false, true);
        segment->SetCoordinatesGenerator(
            new CCoordinatesGenTmpl<typename Segment::ValueType, 0>(COORDGEN_TREND, 1));
        segment->SetYRange(0, 100);
        auto* line = new CDataMarkerSegDecoLine(0);
        line->SetPen(QPen(QColor(Rgb(kRed)), 1), 0xFFFFFF);
        segment->AddObserver(line);
        return segment;
    }
    template <class Segment>
    static std::vector<typename Segment::ValueType> Values(CAbstractDataMarkerSegment* segment)
    {
        const auto& values = static_cast<Segment*>(segment)->GetValues();
        return {values.begin(), values.end()};
    }
    static uint16_t Read(uint32_t index)
    {
        std::unique_ptr<CDeviceInfo> device(Word(index));
        // Not 0, so that a read that writes nothing cannot pass for a taken trigger.
        uint16_t value = 0xFFFF;
        CInternalMemory::GetInstance()->GetDevData(*device, &value, 2);
        return value;
    }
    // Lets the thread run one poll of the XY markers.
    void Poll()
    {
        const uint64_t now = clock.TickCount64();
        // Advancing before the thread sleeps could let it set its deadline from the later time,
        // and the poll would slip.
        ASSERT_TRUE(clock.WaitForWaiterUntil(now + kXYPollMs));
        clock.Advance(kXYPollMs);
        // Asleep again until the next poll, the thread has finished this one, so its results can
        // be checked.
        ASSERT_TRUE(clock.WaitForWaiterUntil(now + 2 * kXYPollMs));
    }

    platform::FakeClock clock;
    std::optional<platform::ScopedClock> scoped;
    const QRect plot{0, 0, 100, 100};
};

TEST_F(RealTimeMarkerTest, TheTrendSamplesAtThePeriodItsDeviceOrRecordGives)
{
    struct Case {
        const char* what;
        std::optional<uint16_t> device;  // the period device's value; none: unread
        bool withDevice;
        uint16_t recordUnits;
        uint32_t periodMs;
        bool samples;
    };
    // Periods count in units of 100 ms: 25 gives 2500 ms, 0 is raised to one unit, and 7000, which
    // would be 700000 ms, is held at 600000. The record's 10 units would give 1000 ms, so the
    // first rows also show that the device wins over the record.
    const Case cases[] = {
        {"device 0", 0, true, 10, 100, true},
        {"device 7000 (capped at ten minutes)", 7000, true, 10, 600000, true},
        {"device 25", 25, true, 10, 2500, true},
        {"unread device", std::nullopt, true, 10, 1000, false},
        {"record 25", std::nullopt, false, 25, 2500, true},
        {"record 0", std::nullopt, false, 0, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t start = clock.TickCount64();
        CDataMarkerTrend trend;
        auto* series = TrendSeries();
        trend.AddChannel(0, 1, nullptr, nullptr, Word(10), series);
        trend.SetPeriod(c.recordUnits);
        if (c.withDevice) {
            if (c.device)
                Set(20, *c.device);
            trend.SetPeriodDevice(c.device ? Word(20) : UnreadPlcWord());
        }
        Set(10, 5);
        trend.Open();
        trend.Start();

        // The wait ends when the thread sleeps for the full period, which proves the period in use
        // as well as that the thread has started.
        ASSERT_TRUE(clock.WaitForWaiterUntil(start + c.periodMs));
        EXPECT_EQ(trend.Update(), c.samples ? MARKER_STATE_REDRAW : MARKER_STATE_NONE);
        if (c.samples)
            trend.Draw(painter, plot, false);
        // Changed only after the first draw, so that {5, 7} shows one sample from before the
        // period ran out and one from after.
        Set(10, 7);
        clock.Advance(c.periodMs);
        ASSERT_TRUE(clock.WaitForWaiterUntil(start + 2 * c.periodMs));
        if (c.samples) {
            EXPECT_EQ(trend.Update(), MARKER_STATE_REDRAW);
            trend.Draw(painter, plot, false);
            EXPECT_EQ(Values<Words>(series), (std::vector<uint16_t>{5, 7}));
        } else {
            EXPECT_EQ(trend.Update(), MARKER_STATE_NONE);
        }
        // A redraw that no period asked for takes no sample.
        trend.Draw(painter, plot, false);
        EXPECT_EQ(Values<Words>(series).size(), c.samples ? 2u : 0u);
        trend.Stop();
        EXPECT_FALSE(trend.IsSampling());
    }
}

TEST_F(RealTimeMarkerTest, StoppingJoinsTheThreadWithoutWaitingOutItsPeriod)
{
    scoped.reset();  // the system clock: a period of ten minutes really lasts
    CDataMarkerTrend trend;
    trend.AddChannel(0, 1, nullptr, nullptr, Word(10), TrendSeries());
    // 6000 units of 100 ms are the ten minutes.
    Set(20, 6000);
    trend.SetPeriodDevice(Word(20));
    trend.Open();
    trend.Start();
    // Stop runs on another thread so that a Stop that hangs fails the check after ten seconds. The
    // future is declared after trend, so it is destroyed first and waits for Stop before trend
    // goes.
    auto stopped = std::async(std::launch::async, [&] { trend.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(trend.IsSampling());
}

// The trigger word: 1 asks for a block, 2 clears the points drawn before,
// 3 both. Each is written back to 0 when taken.
TEST_F(RealTimeMarkerTest, TheTriggerWordDrawsABlockAndClearsThePicture)
{
    CScatterGraph graph(&painter, 1, true);
    Show(graph);
    graph.SetPosition(0, 0, 100, 100);
    graph.SetPlotRect(0, 0, 100, 100);
    graph.SetFrameBrush(Solid(0xFFFFFF));
    auto* marker = new CDataMarkerRealXY;
    marker->AddChannel(0, 4, Word(30), nullptr, Word(40), BlockSeries(4));
    graph.SetDataMarker(marker);
    graph.Open();
    graph.InsertDevsToAcqList();

    // The range 0 to 100 is drawn over 100 pixels with 0 at the bottom, so 10 falls in the bottom
    // band, 50 in the middle and 90 at the top.
    const QRect top(0, 0, 100, 34);
    const QRect middle(0, 34, 100, 32);
    const QRect bottom(0, 66, 100, 34);
    const QRgb red = Rgb(kRed);
    auto block = [&](uint16_t value, uint16_t trigger) {
        for (uint32_t i = 0; i < 4; ++i)
            Set(40 + i, value);
        Set(30, trigger);
        Poll();
        EXPECT_EQ(Read(30), 0) << "the trigger word is taken";
        Refresh(graph);
    };

    block(10, 1);
    EXPECT_GT(Count(bottom, red), 0);
    block(90, 1);
    EXPECT_GT(Count(top, red), 0);
    EXPECT_GT(Count(bottom, red), 0) << "points drawn before stay";
    // 3 clears first and draws second; the other order would wipe the new block too.
    block(50, 3);
    EXPECT_EQ(Count(top, red), 0);
    EXPECT_EQ(Count(bottom, red), 0);
    EXPECT_GT(Count(middle, red), 0) << "the new block is drawn on the cleared picture";
    EXPECT_EQ(Values<Words>(marker->GetSegment(0)), (std::vector<uint16_t>{50, 50, 50, 50}));

    // A word of 0 asks for nothing.
    Poll();
    EXPECT_EQ(marker->Update(), MARKER_STATE_NONE);
    graph.RemoveDevsFromAcqList();
    EXPECT_FALSE(marker->IsSampling());
}

// Blocks of 32-bit and 16-bit values share one read buffer, which must hold
// the widest of them whatever the channels' order.
TEST_F(RealTimeMarkerTest, VariableBlocksOfMixedWidthsAreReadWholeAndCappedAtTheMaximum)
{
    CDataMarkerRealXYVar marker(4);
    // The 32-bit block needs 4 x 4 = 16 bytes and the 16-bit one 8. The wide channel comes first,
    // so a buffer sized for the last channel added would be too short.
    auto* wide = BlockSeries<Longs>(4);
    auto* narrow = BlockSeries(4);
    marker.AddChannel(0, Word(30), Word(50), nullptr, Word(60, 4), wide);
    marker.AddChannel(1, Word(31), Word(51), Word(52), Word(70), narrow);
    Set(50, 3);
    // A 32-bit value takes two words, so the three lie at 60, 62 and 64; they exceed 65535 and
    // would not survive a 16-bit read.
    for (uint32_t i = 0; i < 3; ++i)
        Set(60 + 2 * i, 70000 + 10000 * i, 4);
    Set(51, 9);  // more than the maximum
    Set(52, 2);  // the narrow block starts two words on
    for (uint16_t i = 0; i < 8; ++i)
        Set(70 + i, i);
    Set(30, 1);
    Set(31, 1);
    marker.Open();
    marker.Start();
    Poll();
    EXPECT_EQ(marker.Update(), MARKER_STATE_NEW);
    marker.Draw(painter, plot, false);
    EXPECT_EQ(Values<Longs>(wide), (std::vector<int32_t>{70000, 80000, 90000}));
    // The count 9 is held at 4 and the offset 2 skips words 70 and 71, which leaves 72 to 75.
    EXPECT_EQ(Values<Words>(narrow), (std::vector<uint16_t>{2, 3, 4, 5}));

    // A count of 0 leaves the channel without a block to draw.
    Set(50, 0);
    Set(30, 1);
    Poll();
    marker.Draw(painter, plot, false);
    EXPECT_EQ(Values<Longs>(wide).size(), 3u) << "nothing new was handed to the series";
    marker.Stop();
}

}  // namespace
