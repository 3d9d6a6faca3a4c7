/*
 * Draws segment decorations and the segment composite through the fixture's painter and checks the
 * pixels, the cursor state and the device words that result. A fake segment holds its samples in
 * plain buffers, and its Draw() calls DrawObservers(), which hands control to the cursor, line or
 * mark objects attached to it. The order is to fill, attach and switch on, then draw: the tests
 * draw after each Toggle(1) or Move() before they read the cursor's index. In the composite tests
 * the same fake records what was forwarded to it.
 */
#include "vistel/graphs/DataMarkerSegment.h"

#include "platform/Clock.h"
#include "testsupport/ScopedTimeZone.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <memory>
#include <vector>

using namespace graphtest;

namespace {

// A segment of 16-bit values whose buffers the test fills directly: one
// point per sample, 10 pixels apart along y = 50.
class FakeSegment : public CAbstractDataMarkerSegment {
public:
    explicit FakeSegment(int32_t capacity = 10) : capacity(capacity)
    {
        SetClassName(QStringLiteral("CDataMarkerSegment"));
        SetCoordinatesGenerator(new CCoordinatesGenTmpl<int16_t, 0>(COORDGEN_TREND, 1));
    }
    // One sample per value; gap marks the positions without data.
    void Fill(const std::vector<int16_t>& samples, const std::vector<size_t>& gapAt = {})
    {
        // The buffers are rebuilt together because GetBuffers() reports one count for points and
        // states. Times are 60 seconds apart, so sample 5 is stamped 1700000300 and sits at x =
        // 60.
        values.assign(samples.begin(), samples.end());
        times.clear();
        errors.assign(samples.size(), 0);
        gaps.assign(samples.size(), 0);
        points.clear();
        states.assign(samples.size(), POINT_STATE_NORMAL);
        for (size_t i = 0; i < samples.size(); ++i) {
            times.push_back(std::time_t(1700000000 + 60 * i));
            points.emplace_back(10 + 10 * int(i), 50);
        }
        for (size_t i : gapAt)
            gaps[i] = 1;
    }

    void SetCapacity(uint16_t n) override { capacity = n; }
    bool UpdateRanges(uint32_t* flags) override
    {
        *flags |= outFlags;
        return changed;
    }
    void SetSamples(const int32_t*, uint16_t, const uint8_t*, uint8_t, uint8_t) override {}
    void SetSample(const void* value, const uint8_t* time, uint8_t, uint8_t) override
    {
        given.push_back(value ? *static_cast<const int32_t*>(value) : -1);
        givenTime.push_back(time != nullptr);
    }
    void MapPoints(const PlotBox&, const void*, const void*, const void*, const void*) override {}
    uint8_t CommitSamples() override { return 1; }
    void Draw(QPainter& dc, const PlotBox& rect) override
    {
        // Logged before the observers run, one entry per call, so the length of the list also
        // counts the draws.
        drawnAsPrimary.push_back(primary);
        DrawObservers(dc, rect);
    }
    void ClearSamples() override {}
    bool MakeBandRegions(const PlotBox&, QRegion*, QRegion*, QRegion*) override { return false; }
    bool IsValid() override { return true; }
    SegmentBuffers GetBuffers() override
    {
        // The buffers are lent, not copied: a later Fill() can move points and states, so the
        // result must not be kept across it.
        return {uint16_t(points.size()), points.data(), states.data(), &times, &errors, &gaps};
    }
    void GetXLimitPositions(const PlotBox&, int32_t*, int32_t*) override {}
    void GetYLimitPositions(const PlotBox&, int32_t*, int32_t*) override {}
    // No test sets newSamples, so a raised flag seen on a composite comes from the composite
    // itself.
    bool GetCursorFlag() override { return newSamples; }
    int32_t GetCapacity() override { return capacity; }
    bool GetSampleBytes(uint32_t index, uint8_t* out, int32_t* size) override
    {
        if (index >= values.size() || gaps[index])
            return false;
        std::memcpy(out, &values[index], 2);
        *size = 2;
        return true;
    }
    bool IsShown() override { return shown; }
    void SetPrimary(bool value) override { primary = value; }
    void GetOriginMark(PlotBox*) override {}

    int32_t capacity;
    std::vector<int16_t> values;
    std::deque<std::time_t> times;
    std::deque<uint8_t> errors;
    std::deque<uint8_t> gaps;
    std::vector<QPoint> points;
    std::vector<uint8_t> states;
    bool newSamples = false;
    bool shown = true;
    bool primary = false;
    bool changed = false;
    uint32_t outFlags = 0;
    std::vector<int32_t> given;
    std::vector<bool> givenTime;
    std::vector<bool> drawnAsPrimary;
};

class SegmentDecorationTest : public GraphTest {
protected:
    static constexpr PlotBox kPlot{0, 0, 100, 100};

    // A segment of ten samples with a cursor decoration, switched on.
    CDataMarkerSegDecoCursor* CursorOn(FakeSegment& segment, bool reverse = false)
    {
        auto* cursor = new CDataMarkerSegDecoCursor(reverse);
        cursor->SetPen(QPen(QColor(Rgb(kRed))), 0xFFFFFF);
        // As an observer the cursor is reached by DrawObservers(); as a child it is also reached
        // by actions sent into the segment's tree, which the shift command test relies on.
        segment.AddObserver(cursor);
        segment.AddChild(cursor);
        cursor->Toggle(1);
        return cursor;
    }
    static QRgb RedRgb() { return Rgb(kRed); }
    // Words of the HW area from the given one on.
    static std::vector<uint32_t> ReadWords(uint32_t first, size_t count, uint16_t size)
    {
        std::vector<uint32_t> words;
        for (size_t i = 0; i < count; ++i) {
            // The address counts 16-bit words, so element i starts i * size / 2 words after the
            // first: from word 100, size 4 gives 100, 102, 104 and size 2 gives 100, 101, 102.
            std::unique_ptr<CDeviceInfo> device(Word(uint32_t(first + i * size / 2), size));
            uint32_t value = 0;
            CInternalMemory::GetInstance()->GetDevData(*device, &value, size);
            words.push_back(value);
        }
        return words;
    }
};

TEST_F(SegmentDecorationTest, ACursorSwitchedOnShowsAtTheMiddleOfTheValidRange)
{
    FakeSegment segment;
    // Valid positions 2 to 8: the gaps at both ends are not part of it.
    segment.Fill({0, 0, 1, 2, 3, 4, 5, 6, 7, 0}, {0, 1, 9});
    CDataMarkerSegDecoCursor* cursor = CursorOn(segment);

    segment.Draw(painter, kPlot);

    // The middle of 2 to 8 is (2 + 8) / 2 = 5.
    EXPECT_EQ(cursor->GetIndex(), 5);
    std::time_t time = 0;
    ASSERT_TRUE(cursor->GetTime(time));
    EXPECT_EQ(time, segment.times[5]);
    // The line runs across the plot at the sample's column.
    const PlotLine& line = cursor->GetLine();
    EXPECT_EQ(line.x0, line.x1);
    EXPECT_EQ(At(line.x0, 50), RedRgb());

    cursor->Toggle(0);
    EXPECT_FALSE(cursor->GetTime(time)) << "a cursor switched off has no time";
}

TEST_F(SegmentDecorationTest, MovesAreClampedToTheValidRange)
{
    struct Case {
        int32_t from;
        int32_t move;
        int32_t expected;
    };
    // Valid range 0 to 7 (positions 8 and 9 are gaps).
    for (const Case& c : {Case{2, -5, 0}, Case{2, 3, 5}, Case{6, 4, 7}}) {
        // A fresh segment per case keeps earlier cursor positions out of it. The moves work out as
        // 2 - 5 = -3, held at 0; 2 + 3 = 5, inside; and 6 + 4 = 10, held at 7.
        FakeSegment segment;
        segment.Fill({1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, {8, 9});
        CDataMarkerSegDecoCursor* cursor = CursorOn(segment);
        segment.Draw(painter, kPlot);
        // Move() is relative, so the distance to the wanted start is worked out from the current
        // index.
        cursor->Move(c.from - cursor->GetIndex());
        segment.Draw(painter, kPlot);
        ASSERT_EQ(cursor->GetIndex(), c.from);

        cursor->Move(c.move);
        segment.Draw(painter, kPlot);
        EXPECT_EQ(cursor->GetIndex(), c.expected) << c.from << " moved by " << c.move;
    }
}

TEST_F(SegmentDecorationTest, ReverseMirrorsTheShiftCommands)
{
    for (bool reverse : {false, true}) {
        FakeSegment segment;
        segment.Fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        CDataMarkerSegDecoCursor* cursor = CursorOn(segment, reverse);
        segment.Draw(painter, kPlot);
        // With ten valid positions the range is 0 to 9, and its middle rounds down from 4.5 to 4.
        // Two steps to newer then give 6, or 2 when reversed.
        ASSERT_EQ(cursor->GetIndex(), 4);

        // Routed through the tree as the graph's switch sends it.
        CDMLogTrendShiftAction newer(CDMLogTrendShiftAction::kNewer, 2);
        segment.AcceptAction(&newer);
        segment.Draw(painter, kPlot);
        EXPECT_EQ(cursor->GetIndex(), reverse ? 2 : 6) << "reverse " << reverse;
    }
}

TEST_F(SegmentDecorationTest, ACursorNeedsTwoValidPositions)
{
    FakeSegment segment;
    // Only position 1 is left with data, one short of what a cursor needs, so it draws nothing
    // even though it is switched on.
    segment.Fill({1, 2, 3}, {0, 2});
    CDataMarkerSegDecoCursor* cursor = CursorOn(segment);
    segment.Draw(painter, kPlot);
    std::time_t time = 0;
    EXPECT_FALSE(cursor->GetTime(time));
    EXPECT_EQ(cursor->GetIndex(), -1);
    EXPECT_EQ(Count(QRect(0, 0, 100, 100), RedRgb()), 0);
}

TEST_F(SegmentDecorationTest, GapsGetNoLinePieceAndNoMark)
{
    FakeSegment segment;
    // Points at x = 10, 20, ..., 60; the one at x = 40 is a gap.
    segment.Fill({1, 2, 3, 4, 5, 6}, {3});
    auto* line = new CDataMarkerSegDecoLine(0);
    line->SetPen(QPen(QColor(Rgb(kRed))), 0xFFFFFF);
    auto* marks = new CDataMarkerSegDecoPoint;
    marks->SetShape(CDataMarkerSegDecoPoint::kRectangle, 1, QPen(QColor(Rgb(kBlue))), std::nullopt);
    segment.AddObserver(line);
    segment.AddObserver(marks);

    segment.Draw(painter, kPlot);

    EXPECT_EQ(At(25, 50), RedRgb()) << "between two samples";
    EXPECT_EQ(At(35, 50), kWhite) << "into the gap";
    EXPECT_EQ(At(45, 50), kWhite) << "out of the gap";
    EXPECT_EQ(At(55, 50), RedRgb());
    // A mark is a 6 x 6 box around its point; none around the gap.
    EXPECT_EQ(At(20, 47), Rgb(kBlue));
    // The rectangle spans x 36 to 44 and y 46 to 54: enough for a mark at (40, 50), and clear of
    // the neighbours' marks at x = 30 and x = 50.
    EXPECT_EQ(Count(QRect(36, 46, 9, 9), Rgb(kBlue)), 0);
}

TEST_F(SegmentDecorationTest, TheLinePicksThePenByTheEndPointState)
{
    FakeSegment segment;
    segment.Fill({1, 2, 3});
    segment.states = {POINT_STATE_NORMAL, POINT_STATE_HIGH, POINT_STATE_LOW};
    auto* line = new CDataMarkerSegDecoLine(0);
    line->SetPen(QPen(QColor(Rgb(kRed))), 0xFFFFFF);
    // The low-limit pen comes first, the high-limit pen second. Red must show on neither piece, as
    // both end at a point with a limit state.
    line->SetLimitPens(QPen(QColor(Rgb(kBlue))), 0xFFFFFF, QPen(QColor(Rgb(kGreen))), 0xFFFFFF);
    segment.AddObserver(line);

    segment.Draw(painter, kPlot);

    EXPECT_EQ(At(15, 50), Rgb(kGreen)) << "towards a point at the high limit";
    EXPECT_EQ(At(25, 50), Rgb(kBlue)) << "towards a point at the low limit";
}

TEST_F(SegmentDecorationTest, TheCursorWritesTimeAndValuesAtTheDevicesElementSize)
{
    testsupport::ScopedTimeZone zone("UTC");
    // Size 4 puts the block in words 100 to 113 with the sentinel at 114; size 2 puts it in words
    // 100 to 106 with the sentinel at 107.
    for (uint16_t size : {uint16_t(4), uint16_t(2)}) {
        // Sentinels just past the seven elements the block should fill.
        Set(100 + 7 * size / 2, 0xBEEF, 2);
        CDataMarkerSegmentComposite composite(10);
        std::vector<FakeSegment*> segments;
        for (int s = 0; s < 3; ++s) {
            auto* segment = new FakeSegment;
            segment->Fill({int16_t(100 * s + 1), int16_t(100 * s + 2), int16_t(100 * s + 3)});
            composite.AddSegment(segment);
        }
        auto* cursor = new CDataMarkerSegDecoCursor(false);
        cursor->SetOutputDevice(Word(100, size));
        // Attached to the composite, the cursor writes one value per segment. At index 1 segment s
        // holds 100 * s + 2, so 2, 102 and 202 follow the four time elements, seven in all.
        composite.AddObserver(cursor);
        composite.AddChild(cursor);
        cursor->Toggle(1);

        composite.Draw(painter, kPlot);

        ASSERT_EQ(cursor->GetIndex(), 1);
        // 1700000060 is 2023-11-14 22:14:20 UTC.
        const std::vector<uint32_t> expected = {
            2023u << 16, (14u << 16) | 11, (14u << 16) | 22, 20, 2, 102, 202};
        // Two-byte elements keep just the low half: 2023 << 16 becomes 0 and (14 << 16) | 11
        // becomes 11, so year, day and minute are lost at that size.
        std::vector<uint32_t> mask(7, size == 4 ? 0xFFFFFFFFu : 0xFFFFu);
        std::vector<uint32_t> written = ReadWords(100, 7, size);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(written[i], expected[i] & mask[i]) << "element " << i << " of size " << size;
        EXPECT_EQ(ReadWords(100 + 7 * size / 2, 1, 2)[0], 0xBEEFu)
            << "nothing written past the block, size " << size;
    }
}

TEST_F(SegmentDecorationTest, TheCompositeForwardsRecordsAndDrawsOnePrimary)
{
    CDataMarkerSegmentComposite composite(10);
    std::vector<FakeSegment*> segments;
    for (int s = 0; s < 3; ++s) {
        segments.push_back(new FakeSegment);
        composite.AddSegment(segments.back());
    }
    composite.AddSegment(nullptr);

    const int32_t record[] = {7, 8, 9};
    const uint8_t stamp[6] = {23, 11, 14, 22, 13, 20};
    composite.SetSamples(record, 3, stamp, 0, 0);
    // A null record still reaches each segment, as a null value without a time, even though its
    // count is 0.
    composite.SetSamples(nullptr, 0, nullptr, 0, 0);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(segments[s]->given, (std::vector<int32_t>{7 + s, -1})) << "segment " << s;
        EXPECT_EQ(segments[s]->givenTime, (std::vector<bool>{true, false}));
    }
    EXPECT_TRUE(composite.GetCursorFlag());

    // With segment 0 hidden, the primary role passes to segment 1, the first one shown. The hidden
    // segment is still drawn once, as its one-entry list shows.
    segments[0]->shown = false;
    composite.Draw(painter, kPlot);
    EXPECT_EQ(segments[0]->drawnAsPrimary, std::vector<bool>{false});
    EXPECT_EQ(segments[1]->drawnAsPrimary, std::vector<bool>{true});
    EXPECT_EQ(segments[2]->drawnAsPrimary, std::vector<bool>{false});
    EXPECT_FALSE(composite.GetCursorFlag()) << "drawing takes the new samples in";

    // The flag bit and the change come from different segments: the composite has to collect flags
    // even from a segment that itself reports no change.
    segments[1]->outFlags = 2;
    segments[2]->changed = true;
    uint32_t flags = 0;
    EXPECT_TRUE(composite.UpdateRanges(&flags));
    EXPECT_EQ(flags, 2u);
}

TEST_F(SegmentDecorationTest, NewestAndOldestTimeSkipGaps)
{
    CDataMarkerSegmentComposite composite(10);
    std::time_t time = 0;
    EXPECT_FALSE(composite.GetNewestTime(time)) << "no segment";
    auto* segment = new FakeSegment;
    segment->Fill({1, 2, 3, 4}, {0, 3});
    composite.AddSegment(segment);

    ASSERT_TRUE(composite.GetNewestTime(time));
    EXPECT_EQ(time, segment->times[2]);
    ASSERT_TRUE(composite.GetOldestTime(time));
    EXPECT_EQ(time, segment->times[1]);

    // The composite still holds this segment, so refilling it is enough to change the answer.
    segment->Fill({1, 2}, {0, 1});
    EXPECT_FALSE(composite.GetOldestTime(time)) << "every position a gap";
}

}  // namespace
