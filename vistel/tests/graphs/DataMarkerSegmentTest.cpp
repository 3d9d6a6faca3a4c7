/*
 * Tests the data series behind trend graphs: its sample buffer, its range and limits, its
 * reference lines and labels, and how they are drawn. Samples are staged and committed,
 * UpdateRanges reads the devices and settles range, limits and visibility, MapPoints turns the
 * values into pixels and states, and Draw paints. Limits and device-driven lines depend on
 * UpdateRanges, so tests call it before they map or draw. A composite passes lines and labels on
 * to several segments of different value types. The last test runs UpdateRanges on one thread
 * while another maps and draws.
 */
#include "vistel/graphs/DataMarkerSegmentTmpl.h"

#include "testsupport/ScopedTimeZone.h"
#include "testsupport/WidgetApp.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace graphtest;

namespace {

using Segment = CDataMarkerSegment<int16_t, 0>;

// The helpers keep each test to one segment of 16-bit values over 0 to 100 on a 100-pixel plot, so
// a value is roughly its height in pixels.
class DataMarkerSegmentTest : public GraphTest {
protected:
    static constexpr PlotBox kPlot{0, 0, 100, 100};

    // A trend segment over 0 to 100, drawn bottom left upwards.
    static std::unique_ptr<Segment> Make(uint16_t capacity = 10, uint16_t drop = 1,
                                         bool bulk = false)
    {
        auto segment =
            std::make_unique<Segment>(0, false, capacity, drop, 1, false, false, false, bulk);
        // MapPoints and Draw need a generator to turn values into positions, so it is set before
        // the segment is handed out.
        segment->SetCoordinatesGenerator(new CCoordinatesGenTmpl<int16_t, 0>(COORDGEN_TREND, 1));
        segment->SetYRange(0, 100);
        return segment;
    }
    // A sample is added in two steps: SetSample stages the value with its time, and CommitSamples
    // moves it into the buffer.
    static void Commit(Segment& segment, int16_t value)
    {
        segment.SetSample(&value, kStamp, 0, 0);
        segment.CommitSamples();
    }
    static std::vector<int16_t> Values(const Segment& segment)
    {
        return {segment.GetValues().begin(), segment.GetValues().end()};
    }
    // Returns the flags and drops the method's own result, which tells whether anything changed.
    static uint32_t Update(Segment& segment)
    {
        uint32_t flags = 0;
        segment.UpdateRanges(&flags);
        return flags;
    }

    // Year within the century, month, day, hour, minute and second.
    static constexpr uint8_t kStamp[6] = {24, 3, 5, 12, 30, 15};
};

TEST_F(DataMarkerSegmentTest, AFullBufferDropsItsOldestSamplesAndNeverOutgrowsItsCapacity)
{
    struct Case {
        uint16_t drop;
        std::vector<int16_t> after;
    };
    // The sixth commit meets a full buffer of five. A drop count of 2 removes 1 and 2 before 6 is
    // added, leaving four values. A drop count of 0 still has to make room, so it removes one and
    // leaves five.
    for (const Case& c : {Case{2, {3, 4, 5, 6}}, Case{0, {2, 3, 4, 5, 6}}}) {
        auto segment = Make(5, c.drop);
        for (int16_t v = 1; v <= 6; ++v)
            Commit(*segment, v);
        EXPECT_EQ(Values(*segment), c.after) << "drop count " << c.drop;
        // The point buffers must follow the shrunken sample buffer, so the mapped count is
        // compared as well.
        segment->MapPoints(kPlot, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(segment->GetBuffers().pointCount, c.after.size());
    }
}

TEST_F(DataMarkerSegmentTest, BulkModeReplacesTheBufferAndKeepsTheFirstCapacityEntries)
{
    // The stamp is converted as local time, so a fixed zone keeps the expected seconds the same on
    // every machine.
    testsupport::ScopedTimeZone zone("UTC");
    auto segment = Make(5, 1, true);
    const int32_t first[] = {1, 2, 3};
    segment->SetSamples(first, 3, kStamp, 0, 0);
    segment->CommitSamples();
    const int32_t second[] = {10, 11, 12, 13, 14, 15, 16, 17};
    // Eight entries meet a capacity of five: the first five are kept, not the newest, and nothing
    // of 1, 2, 3 remains. The 32-bit input is narrowed to the segment's 16-bit type.
    segment->SetSamples(second, 8, kStamp, 0, 0);
    segment->CommitSamples();

    EXPECT_EQ(Values(*segment), (std::vector<int16_t>{10, 11, 12, 13, 14}));
    // 2024-03-05 12:30:15 UTC, one time for all.
    for (std::time_t time : segment->GetTimes())
        EXPECT_EQ(time, 1709641815);
}

TEST_F(DataMarkerSegmentTest, AnEmptyRangeMakesTheSegmentInvalidAndKeepsThePreviousPoints)
{
    auto segment = Make();
    Commit(*segment, 50);
    Commit(*segment, 60);
    segment->MapPoints(kPlot, nullptr, nullptr, nullptr, nullptr);
    // The points are copied out because the buffer pointer leads into storage that a later mapping
    // may rewrite.
    const std::vector<QPoint> before(segment->GetBuffers().points,
                                     segment->GetBuffers().points + 2);

    // Setting the range does not judge it. The segment stays valid until UpdateRanges finds that
    // minimum and maximum are equal.
    segment->SetYRange(40, 40);
    EXPECT_TRUE(segment->IsValid()) << "set by the range itself";
    EXPECT_EQ(Update(*segment) & SEGMENT_FLAG_VALID, 0u);
    EXPECT_FALSE(segment->IsValid());
    Commit(*segment, 70);
    // The buffer now holds three values, but an invalid segment is not mapped again, so the two
    // old points and their count remain.
    segment->MapPoints(kPlot, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<QPoint>(segment->GetBuffers().points, segment->GetBuffers().points + 2),
              before);
    EXPECT_EQ(segment->GetBuffers().pointCount, 2);
}

TEST_F(DataMarkerSegmentTest, CrossedLimitsAreClearedAndEveryPointIsNormal)
{
    auto segment = Make();
    // The low limit comes first, so low is 80 and high is 20. UpdateRanges rejects the pair as a
    // whole and sets both to 0.
    segment->SetYLimits(80, 20);
    for (int16_t v : {10, 50, 90})
        Commit(*segment, v);
    Update(*segment);
    EXPECT_FALSE(segment->YHighOk());
    EXPECT_FALSE(segment->YLowOk());
    EXPECT_EQ(segment->YHighLimit(), 0);
    EXPECT_EQ(segment->YLowLimit(), 0);
    segment->MapPoints(kPlot, nullptr, nullptr, nullptr, nullptr);
    const SegmentBuffers buffers = segment->GetBuffers();
    // With the limits out of use, 90 is no longer high and 10 no longer low.
    EXPECT_EQ(std::vector<uint8_t>(buffers.states, buffers.states + 3),
              std::vector<uint8_t>(3, POINT_STATE_NORMAL));
    QRegion middle, high, low;
    segment->MakeBandRegions(kPlot, &middle, &high, &low);
    EXPECT_TRUE(high.isEmpty());
    EXPECT_TRUE(low.isEmpty());
}

TEST_F(DataMarkerSegmentTest, LimitsGiveStatesAndBands)
{
    struct Case {
        int16_t low;
        int16_t high;
        bool middle;
    };
    // Equal limits are accepted, unlike crossed ones. 10 is still low and 90 still high with both
    // limits at 50, but no room is left for a middle band.
    for (const Case& c : {Case{30, 70, true}, Case{50, 50, false}}) {
        auto segment = Make();
        segment->SetYLimits(c.low, c.high);
        for (int16_t v : {10, 50, 90})
            Commit(*segment, v);
        Update(*segment);
        segment->MapPoints(kPlot, nullptr, nullptr, nullptr, nullptr);
        const SegmentBuffers buffers = segment->GetBuffers();
        EXPECT_EQ(buffers.states[0], POINT_STATE_LOW);
        EXPECT_EQ(buffers.states[2], POINT_STATE_HIGH);
        QRegion middle, high, low;
        segment->MakeBandRegions(kPlot, &middle, &high, &low);
        EXPECT_FALSE(high.isEmpty()) << c.low << "-" << c.high;
        EXPECT_FALSE(low.isEmpty());
        EXPECT_EQ(!middle.isEmpty(), c.middle);
    }
}

TEST_F(DataMarkerSegmentTest, TheShowDeviceHidesAndShowsTheSeriesReportingTheChangeOnce)
{
    auto segment = Make();
    Set(20, 0);
    segment->SetShowDevice(Word(20));
    // A new segment is shown, so a device value of 0 is a change and is reported with the valid
    // flag.
    EXPECT_EQ(Update(*segment), SEGMENT_FLAG_VALID | SEGMENT_FLAG_SHOWN_CHANGED);
    EXPECT_FALSE(segment->IsShown());
    Set(20, 1);
    EXPECT_EQ(Update(*segment), SEGMENT_FLAG_VALID | SEGMENT_FLAG_SHOWN_CHANGED);
    EXPECT_TRUE(segment->IsShown());
    EXPECT_EQ(Update(*segment), SEGMENT_FLAG_VALID) << "no change the second time";
}

TEST_F(DataMarkerSegmentTest, RangeAndLimitsFromDevices)
{
    // The seventh argument makes the range and the limits come from devices.
    auto segment = std::make_unique<Segment>(0, false, 10, 1, 1, false, true, false, false);
    segment->SetCoordinatesGenerator(new CCoordinatesGenTmpl<int16_t, 0>(COORDGEN_TREND, 1));
    segment->SetYRangeDevices(Word(30), Word(31));
    segment->SetYLimitDevices(Word(32), Word(33));
    Set(30, 0);
    Set(31, 200);
    Set(32, 40);
    Set(33, 160);
    // The flags pointer may be null. The result is true on the first read because the values
    // differ from the initial ones, and false on the next, when the devices hold the same values.
    EXPECT_TRUE(segment->UpdateRanges(nullptr));
    EXPECT_TRUE(segment->IsValid());
    EXPECT_EQ(segment->YHighLimit(), 160);
    EXPECT_FALSE(segment->UpdateRanges(nullptr)) << "nothing changed";

    std::unique_ptr<CDeviceInfo> unread(UnreadPlcWord());
    segment->SetYRangeDevices(Word(30), UnreadPlcWord());
    // A failed read counts as a change because the segment turns from valid to invalid.
    EXPECT_TRUE(segment->UpdateRanges(nullptr));
    EXPECT_FALSE(segment->IsValid()) << "a failed range read";
}

TEST_F(DataMarkerSegmentTest, ReferenceLinesAndLabelsAreKeptPerAxis)
{
    auto segment = Make();
    // The first argument picks the axis, and each axis has its own list, so the line added with
    // true must not appear among these two.
    segment->AddRefLine(false, QPen(Qt::red), 30, nullptr);
    segment->AddRefLine(false, QPen(Qt::blue), 40, Word(5));
    segment->AddRefLine(true, QPen(Qt::green), 3, nullptr);
    // The font height follows the basis but stays within bounds: 0 still gives 9 pixels, and 65535
    // gives no more than 20. A negative lfHeight is a character height, as in Windows fonts.
    struct Case {
        uint16_t basis;
        int32_t height;
    };
    for (const Case& c : {Case{0, -9}, Case{300, -10}, Case{65535, -20}})
        segment->AddRefLabel(false, kRed, 1, 1, c.basis, 1);

    const auto& lines = segment->GetRefLines(false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].visible);
    EXPECT_FALSE(lines[1].visible) << "hidden until its device is read";
    // The constant is kept as the line's value while it waits for its device.
    EXPECT_EQ(lines[1].value, 40);
    EXPECT_EQ(segment->GetRefLines(true).size(), 1u);
    const auto& labels = segment->GetRefLabels(false);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].font.lfHeight, -9);
    EXPECT_EQ(labels[1].font.lfHeight, -10);
    EXPECT_EQ(labels[2].font.lfHeight, -20);
    EXPECT_EQ(QString::fromStdU16String(labels[0].font.lfFaceName), "Tahoma");
    EXPECT_TRUE(segment->GetRefLabels(true).empty());
}

TEST_F(DataMarkerSegmentTest, TheCompositeGivesEverySegmentItsOwnLineAndLabel)
{
    CDataMarkerSegmentComposite composite(10);
    // The plain pointers are kept so that each segment can be looked at after the composite has
    // received it.
    auto* whole = new Segment(0, false, 10, 1, 1, false, false, false, false);
    auto* real = new CDataMarkerSegment<float, 1>(1, false, 10, 1, 1, false, false, false, false);
    composite.AddSegment(whole);
    composite.AddSegment(real);
    const float half = 0.5f;
    int32_t bits = 0;
    // Reference values travel as 32-bit integers, so the float's bits are copied unchanged into
    // one.
    std::memcpy(&bits, &half, sizeof bits);

    // Each segment reads the same entry in its own type: the 16-bit one keeps 0x0032, which is 50,
    // from 0x10032.
    composite.AddReferenceLine(false, QPen(Qt::red), 0x10032, Word(5));
    composite.AddReferenceLine(false, QPen(Qt::red), bits, nullptr);
    composite.AddReferenceLabel(false, kRed, 2, 4, 600, 1);

    ASSERT_EQ(whole->GetRefLines(false).size(), 2u);
    ASSERT_EQ(real->GetRefLines(false).size(), 2u);
    EXPECT_EQ(whole->GetRefLines(false)[0].value, 0x32) << "the entry's low 16 bits";
    EXPECT_EQ(real->GetRefLines(false)[1].value, 0.5f) << "the entry's float bits";
    const CDeviceInfo* first = whole->GetRefLines(false)[0].device.get();
    const CDeviceInfo* second = real->GetRefLines(false)[0].device.get();
    // One device was passed in for two segments. Both must have one, at the same address but as
    // separate objects, so that neither depends on the other's lifetime.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second) << "each segment owns its own device";
    EXPECT_EQ(first->m_Device.m_nAddress, second->m_Device.m_nAddress);
    EXPECT_EQ(real->GetRefLabels(false).size(), 1u);
    EXPECT_EQ(whole->GetRefLabels(false)[0].font.lfHeight, -20);
}

TEST_F(DataMarkerSegmentTest, ReferenceLinesAtTheRangeEndsAreNotDrawn)
{
    struct Case {
        int16_t value;
        bool drawn;
    };
    for (const Case& c : {Case{0, false}, Case{100, false}, Case{50, true}}) {
        canvas.fill(kWhite);
        auto segment = Make();
        // The tests that draw lines or labels mark their segment as primary before drawing.
        segment->SetPrimary(true);
        segment->AddRefLine(false, QPen(QColor(Rgb(kBlue))), c.value, nullptr);
        segment->Draw(painter, kPlot);
        // The counted area is 101 pixels wide and high, so a line on the plot's far edge at 100
        // would be seen too.
        EXPECT_EQ(Count(QRect(0, 0, 101, 101), Rgb(kBlue)) > 0, c.drawn) << "at " << c.value;
    }
}

TEST_F(DataMarkerSegmentTest, AReferenceLineFromADeviceIsDrawnOnlyWhileItsDeviceReads)
{
    // Over -100 to 100 a line left at 0 would stand in the middle of the plot.
    auto segment = Make();
    segment->SetYRange(-100, 100);
    segment->SetPrimary(true);
    segment->AddRefLine(false, QPen(QColor(Rgb(kBlue))), 0, UnreadPlcWord());
    segment->AddRefLine(false, QPen(QColor(Rgb(kRed))), 0, Word(40));
    // Each call starts from a white canvas, so one count cannot include lines from an earlier
    // drawing.
    const auto drawn = [&](COLORREF colour) {
        canvas.fill(kWhite);
        segment->Draw(painter, kPlot);
        return Count(QRect(0, 0, 101, 101), Rgb(colour));
    };
    EXPECT_EQ(drawn(kBlue), 0) << "before the first poll";
    EXPECT_EQ(drawn(kRed), 0) << "before the first poll";
    Set(40, 30);
    // This is the first read: device 40 gives 30, which replaces the constant 0 and makes the red
    // line visible. The blue line's read fails, so it stays hidden.
    Update(*segment);
    EXPECT_EQ(drawn(kBlue), 0) << "a device that has not been read";
    EXPECT_GT(drawn(kRed), 0) << "a device read";
    EXPECT_EQ(segment->GetRefLines(false)[1].value, 30);
}

TEST_F(DataMarkerSegmentTest, LimitLinesInvertWhatLiesUnderThem)
{
    auto segment = Make();
    segment->SetPrimary(true);
    segment->SetYLimits(20, 80);
    segment->SetYLimitPens(QPen(QColor(Rgb(kRed))), QPen(QColor(Rgb(kRed))));
    // The limits take effect only once UpdateRanges has accepted them.
    Update(*segment);
    int32_t high = 0;
    int32_t low = 0;
    // The rows are taken from the segment, so the probes hit the lines whatever the rounding.
    segment->GetYLimitPositions(kPlot, &high, &low);
    segment->Draw(painter, kPlot);
    // Not (red or white) on white: black.
    EXPECT_EQ(At(50, high), 0xFF000000u);
    EXPECT_EQ(At(50, low), 0xFF000000u);
}

TEST_F(DataMarkerSegmentTest, ALabelThatWouldLeaveThePlotFlipsToTheOtherSideOfItsLine)
{
    // Placement 1 puts a label below its line and 3 above it; the last field says where it must
    // end up after any flip.
    struct Case {
        int16_t value;
        uint8_t placement;
        bool above;
    };
    // Qt needs an application object before it can measure and draw text.
    testsupport::EnsureWidgetApp();
    // Near the bottom a label placed below flips above; near the top one
    // placed above flips below; in the middle each stays where it is put.
    for (const Case& c :
         {Case{2, 1, true}, Case{98, 3, false}, Case{50, 1, false}, Case{50, 3, true}}) {
        canvas.fill(kWhite);
        auto segment = Make();
        segment->SetPrimary(true);
        segment->AddRefLine(false, QPen(QColor(Rgb(kBlue))), c.value, nullptr);
        segment->AddRefLabel(false, kRed, c.placement, 1, 300, 1);
        segment->Draw(painter, kPlot);
        // The line's position and the label box are results of drawing, so they are read after
        // Draw.
        const int y = segment->GetRefLines(false)[0].position;
        const QRect box = segment->GetLastLabelBox();
        // A box wholly above the line ends at a smaller y. For value 2 the line is near the bottom
        // with no room below, so the label has to move above it.
        EXPECT_EQ(box.bottom() < y, c.above) << c.value << " placed " << int(c.placement);
        EXPECT_GE(box.top(), kPlot.top);
        EXPECT_LE(box.bottom(), kPlot.bottom);
        EXPECT_GT(Count(box, Rgb(kRed)), 0) << "the value is written in the label's colour";
    }
}

// The sampling thread refreshes ranges, limits, reference values and the
// shown flag while the drawing thread maps and draws: the segment's lock
// keeps the two apart (run under ThreadSanitizer to see it).
TEST_F(DataMarkerSegmentTest, SamplingWhileDrawingStaysConsistent)
{
    auto segment = std::make_unique<Segment>(0, false, 20, 1, 1, false, true, false, false);
    segment->SetCoordinatesGenerator(new CCoordinatesGenTmpl<int16_t, 0>(COORDGEN_TREND, 1));
    segment->SetYRangeDevices(Word(30), Word(31));
    segment->SetYLimitDevices(Word(32), Word(33));
    segment->SetYLimitPens(QPen(Qt::red), QPen(Qt::red));
    segment->AddRefLine(false, QPen(Qt::blue), 0, Word(34));
    segment->SetPrimary(true);
    // The devices get their values before the thread starts and stay constant, so the final state
    // is known despite the interleaving.
    Set(30, 0);
    Set(31, 100);
    Set(32, 20);
    Set(33, 80);
    Set(34, 50);

    // The flag is read and written by different threads, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        for (int i = 0; i < 300; ++i) {
            uint32_t flags = 0;
            segment->UpdateRanges(&flags);
        }
        done = true;
    });
    // Drawing goes on until the sampler is done and for at least 50 rounds, so there is work here
    // even if the other thread finishes first.
    for (int i = 0; !done || i < 50; ++i) {
        Commit(*segment, int16_t(i % 100));
        segment->MapPoints(kPlot, nullptr, nullptr, nullptr, nullptr);
        segment->Draw(painter, kPlot);
    }
    // The thread uses the segment, so it must have ended before the segment is checked and
    // destroyed.
    sampler.join();
    EXPECT_TRUE(segment->IsValid());
    EXPECT_EQ(segment->GetRefLines(false)[0].value, 50);
}

}  // namespace
