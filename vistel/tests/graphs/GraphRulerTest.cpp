/*
 * Checks where the straight and circular scales place their ticks, how they paint, and what the
 * factory reads from ruler records. The geometry tests need no painter, because a ruler has its
 * ticks ready once it is constructed; the drawing tests paint into a small image and probe pixels.
 * The parser tests write a record with the test support writers, parse it, and compare the
 * resulting ruler by the same tick queries.
 */
#include "vistel/graphs/GraphRuler.h"

#include "platform/ByteWriter.h"
#include "testsupport/ScreenDataWriter.h"
#include "vistel/factory/GraphicFactory.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using platform::ByteWriter;

constexpr QRgb kWhite = 0xFFFFFFFF;

// Keeps the ticks in index order, so a comparison checks the direction of counting as well as the
// positions.
std::vector<int> Ys(const CGraphRuler& ruler)
{
    std::vector<int> ys;
    for (const QLine& tick : ruler.GetTicks())
        ys.push_back(tick.y1());
    return ys;
}

std::vector<int> Xs(const CGraphRuler& ruler)
{
    std::vector<int> xs;
    for (const QLine& tick : ruler.GetTicks())
        xs.push_back(tick.x1());
    return xs;
}

// The span does not own the bytes, so the writer has to outlive it.
std::span<const uint8_t> Bytes(const ByteWriter& out) { return out.Bytes(); }

}  // namespace

TEST(GraphRulerTest, StraightTicksSpreadOverTheLengthFromTheCountingEdge)
{
    // Height 101 and 11 ticks: one tick every 10 pixels, end to end.
    const CVLineRuler fromBottom(10, 20, 30, 101, 0x00, 0, 0, 0, 11);
    const CVLineRuler fromTop(10, 20, 30, 101, 0x10, 0, 0, 0, 11);
    std::vector<int> bottomUp, topDown;
    for (int i = 0; i <= 10; ++i) {
        // The last row is 20 + 101 - 1 = 120; the step is 100 pixels over 10 intervals.
        bottomUp.push_back(20 + 100 - 10 * i);
        topDown.push_back(20 + 10 * i);
    }
    EXPECT_EQ(Ys(fromBottom), bottomUp);
    EXPECT_EQ(Ys(fromTop), topDown);

    const CHLineRuler fromLeft(5, 0, 51, 10, 0x01, 0, 0, 0, 6);
    const CHLineRuler fromRight(5, 0, 51, 10, 0x00, 0, 0, 0, 6);
    EXPECT_EQ(Xs(fromLeft), (std::vector<int>{5, 15, 25, 35, 45, 55}));
    EXPECT_EQ(Xs(fromRight), (std::vector<int>{55, 45, 35, 25, 15, 5}));

    // With one tick there is no interval to divide the length by.
    const CHLineRuler single(5, 0, 51, 10, 0x01, 0, 0, 0, 1);
    EXPECT_EQ(Xs(single), std::vector<int>{5}) << "one tick sits at the start";
    // The mask turns -20 into 65516, the way a 16-bit field holds it, and the ruler has to read it
    // as negative again. The right edge, -20 + 9 = -11, is off the screen too, so both ticks land
    // on 0.
    const CHLineRuler offScreen(-20 & 0xFFFF, 0, 10, 10, 0x01, 0, 0, 0, 2);
    EXPECT_EQ(Xs(offScreen), (std::vector<int>{0, 0}))
        << "an edge left of the screen is taken as 0";
}

TEST(GraphRulerTest, SubDivisionDrawsEveryTickOffThePeriodAtHalfLength)
{
    // Ticks start at the left edge (side 1) and run to the right edge, minor
    // ones to the middle.
    const CVLineRuler ruler(10, 0, 40, 101, 0x10, 1, 1, 5, 11);
    ASSERT_EQ(ruler.GetTicks().size(), 11u);
    for (int i = 0; i < 11; ++i) {
        const QLine tick = ruler.GetTicks()[size_t(i)];
        EXPECT_EQ(tick.x1(), 10) << i;
        // The right edge is 10 + 40 - 1 = 49 and the middle 10 + 40 / 2 = 30. With period 5, ticks
        // 0, 5 and 10 are the long ones.
        EXPECT_EQ(tick.x2(), i % 5 == 0 ? 49 : 30) << i;
    }
    // Side 0 starts at the bottom edge of a horizontal scale.
    const CHLineRuler horizontal(0, 10, 101, 20, 0x01, 0, 1, 5, 11);
    // The bottom row is 10 + 20 - 1 = 29; the long tick reaches the top at 10 and the minor one
    // stops at 20.
    EXPECT_EQ(horizontal.GetTicks()[0], QLine(0, 29, 0, 10));
    EXPECT_EQ(horizontal.GetTicks()[1], QLine(10, 29, 10, 20));

    // Sub-division is on with a period of 0, which must not be used as a divisor.
    const CVLineRuler noPeriod(0, 0, 10, 10, 0x10, 1, 1, 0, 3);
    EXPECT_FALSE(noPeriod.IsMinorTick(0));
    EXPECT_TRUE(noPeriod.IsMinorTick(1)) << "a period of 0 divides nothing but tick 0";
}

TEST(GraphRulerTest, CircularTicksSpreadOverTheArc)
{
    // A full circle does not repeat its first tick.
    const CCircleRuler full(100, 100, 50, 50, 0, 0, 5, 1, 0, 5, 12);
    std::set<int> angles;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(full.TickAngle(i), (360 - 30 * i) % 360) << i;
        angles.insert(full.TickAngle(i));
    }
    EXPECT_EQ(angles.size(), 12u);

    // Direction 0 runs up from the start angle, over the arc's ends.
    const CCircleRuler half(100, 100, 50, 50, 0, 180, 5, 0, 0, 5, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(half.TickAngle(i), 30 * i) << i;
    // Direction 1 runs down from the start: 225 to 315 clockwise.
    const CCircleRuler meter(100, 100, 50, 50, 225, 315, 5, 1, 0, 5, 4);
    EXPECT_EQ(meter.TickAngle(0), 225);
    EXPECT_EQ(meter.TickAngle(3), 315);

    // Tick 0 at three o'clock runs outward by its length; a negative length
    // points inward, a minor tick is half as long.
    EXPECT_EQ(half.GetTicks()[0], QLine(150, 100, 155, 100));
    const CCircleRuler inward(100, 100, 50, 50, 0, 180, -10, 0, 1, 5, 7);
    EXPECT_EQ(inward.GetTicks()[0], QLine(150, 100, 140, 100));
    // Tick 1 is minor, so it covers 5 of the 10 pixels and ends on radius 45, at 180 / 6 = 30
    // degrees.
    EXPECT_EQ(inward.GetTicks()[1].p2(), EllipsePoint(100, 100, 45, 45, 30));
    EXPECT_EQ(half.GetTicks()[3].p1(), QPoint(100, 50)) << "90 degrees is straight up";

    CCircleRuler moved(100, 100, 50, 50, 0, 180, 5, 0, 0, 5, 7);
    moved.UpdateOffset(-10, 20);
    EXPECT_EQ(moved.GetTicks()[0], QLine(140, 120, 145, 120));
    moved.UpdateOffset(0, 0);
    EXPECT_EQ(moved.GetTicks()[0], QLine(150, 100, 155, 100))
        << "offsets are from where it was made";
}

TEST(GraphRulerTest, AFilledScaleKeepsItsLookWhenMoved)
{
    CVLineRuler ruler(10, 10, 20, 41, 0x00, 1, 1, 2, 5);
    const FillRecord fill{0x00FFFF, 1, 0x00FFFF};
    ruler.SetFill(false, &fill);
    ruler.SetFramePen(false, PenFromLogPen({PS_SOLID, 1, 0x0000FF}));
    ruler.SetScalePen(PenFromLogPen({PS_SOLID, 1, 0}));

    QImage first(100, 100, QImage::Format_RGB32);
    first.fill(kWhite);
    {
        // The painter ends with this block, before the image is read.
        QPainter dc(&first);
        ruler.Draw(&dc);
    }
    // The ruler covers columns 10 to 29 and rows 10 to 50, with a tick every 10 rows. Row 35 lies
    // between two ticks, so it shows only frame, fill and spine.
    EXPECT_EQ(first.pixel(29, 35), RgbFromColorRef(0x0000FF)) << "frame";
    EXPECT_EQ(first.pixel(15, 35), RgbFromColorRef(0x00FFFF)) << "fill";
    EXPECT_EQ(first.pixel(15, 50), qRgb(0, 0, 0)) << "the bottom tick (tick 0) runs across";
    // A two-point line leaves out its last point, as the panel draws it.
    EXPECT_EQ(first.pixel(19, 40), qRgb(0, 0, 0)) << "a minor tick runs to the middle";
    EXPECT_EQ(first.pixel(20, 40), RgbFromColorRef(0x00FFFF)) << "and no further";
    // The frame runs along this column too, so black here means that the spine is painted over it.
    EXPECT_EQ(first.pixel(10, 35), qRgb(0, 0, 0)) << "the spine on the left edge";

    ruler.UpdateOffset(30, 40);
    QImage second(100, 100, QImage::Format_RGB32);
    second.fill(kWhite);
    {
        QPainter dc(&second);
        ruler.Draw(&dc);
    }
    // No fill or pen is set again after the move, so an equal copy shows that the ruler kept them.
    // The next check makes sure nothing is painted at the old place.
    EXPECT_EQ(second.copy(40, 50, 20, 41), first.copy(10, 10, 20, 41));
    EXPECT_EQ(second.pixel(15, 35), kWhite);
}

TEST(GraphRulerTest, AnUnfilledScaleDrawsFrameTicksAndSpine)
{
    CHLineRuler ruler(10, 10, 41, 10, 0x01, 1, 0, 0, 3);
    const FillRecord fill{0x00FFFF, 1, 0x00FFFF};
    // True as the first argument means no fill, and likewise no frame below, even though a fill
    // and a pen are passed.
    ruler.SetFill(true, &fill);
    ruler.SetFramePen(true, PenFromLogPen({PS_SOLID, 1, 0x0000FF}));
    ruler.SetScalePen(PenFromLogPen({PS_SOLID, 1, 0xFF0000}));
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(kWhite);
    {
        QPainter dc(&image);
        ruler.Draw(&dc);
    }
    const QRgb blue = RgbFromColorRef(0xFF0000);
    // Three ticks over 41 columns stand at 10, 30 and 50. Sub-division is off, so the middle one
    // runs the full height and crosses row 15.
    EXPECT_EQ(image.pixel(30, 15), blue) << "the middle tick";
    EXPECT_EQ(image.pixel(20, 10), blue) << "the spine along the top edge";
    EXPECT_EQ(image.pixel(20, 15), kWhite) << "no fill";
    EXPECT_EQ(image.pixel(20, 19), kWhite) << "no frame line";
}

TEST(GraphRulerTest, TheRulerParsersMakeTheScalesOfTheirRecords)
{
    CGraphicFactory factory;
    testsupport::StraightRuler record;
    record.flags = 0x20 | 0x04;  // horizontal ticks from the top, no frame line
    record.kind = 0x01;
    record.horizontalCount = 3;
    record.verticalCount = 11;
    record.tickLength = 5;  // sub-division period 5
    record.horizontal = {10, 20, 41, 10, 0, 0xFFFFFF, 0};
    record.vertical = {0, 0, 8, 101, 0, 0xFFFFFF, 0};
    ByteWriter out;
    const size_t length = testsupport::WriteStraightRuler(out, record);
    CGraphRuler* vertical = nullptr;
    CGraphRuler* horizontal = nullptr;
    int position = 0;
    ASSERT_TRUE(factory._MakeStraightRuler(&vertical, &horizontal, Bytes(out), position));
    // The caller owns the rulers made. They are taken over before the next assertions, which could
    // leave the test early.
    std::unique_ptr<CGraphRuler> ownedV(vertical), ownedH(horizontal);
    // The position moves on by exactly the length of the block, so a following record can be read
    // from there.
    EXPECT_EQ(position, int(length));
    ASSERT_NE(horizontal, nullptr);
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(Xs(*horizontal), (std::vector<int>{10, 30, 50}));
    EXPECT_EQ(horizontal->GetTicks()[0].y1(), 20) << "flag bit 5: from the top edge";
    EXPECT_EQ(Ys(*vertical).front(), 100) << "kind 0x01 counts the vertical scale from the bottom";
    EXPECT_EQ(vertical->GetTicks()[0].x1(), 7) << "flag bit 4 clear: from the right edge";
    EXPECT_TRUE(vertical->IsMinorTick(1));
    EXPECT_FALSE(vertical->IsMinorTick(5));

    // Only the scales announced are made; a short block makes none.
    record.horizontalCount = 0;
    ByteWriter one;
    testsupport::WriteStraightRuler(one, record);
    // The first pair stays owned above. Clearing the pointers lets the null checks show what this
    // call made.
    vertical = horizontal = nullptr;
    position = 0;
    ASSERT_TRUE(factory._MakeStraightRuler(&vertical, &horizontal, Bytes(one), position));
    std::unique_ptr<CGraphRuler> onlyV(vertical);
    EXPECT_EQ(horizontal, nullptr);
    EXPECT_NE(vertical, nullptr);
    vertical = nullptr;
    position = 0;
    // One byte is missing from the end, so the parser has to fail without making a ruler or moving
    // the position.
    EXPECT_FALSE(factory._MakeStraightRuler(&vertical, &horizontal,
                                            Bytes(one).first(one.Size() - 1), position));
    EXPECT_EQ(vertical, nullptr);
    EXPECT_EQ(position, 0);

    // The circular block: kind 4 runs counter-clockwise (up from the start).
    for (const auto& [kind, second] : {std::pair{uint8_t(4), 30}, std::pair{uint8_t(3), 330}}) {
        ByteWriter circle;
        testsupport::WriteCircularRuler(circle, 0x08, kind, 12, 0xFF, 6);
        CGraphRuler* made = nullptr;
        position = 0;
        ASSERT_TRUE(
            factory._MakeCircularRuler(&made, 100, 100, 50, 40, 0, 0, Bytes(circle), position));
        std::unique_ptr<CGraphRuler> owned(made);
        EXPECT_EQ(position, 9);
        auto* ruler = dynamic_cast<CCircleRuler*>(made);
        ASSERT_NE(ruler, nullptr);
        EXPECT_EQ(ruler->GetCount(), 12);
        EXPECT_EQ(ruler->TickAngle(1), second) << int(kind);
        EXPECT_TRUE(ruler->IsMinorTick(1)) << "sub-division with period 5";
        EXPECT_FALSE(ruler->IsMinorTick(5));
        // Tick 0 starts on the horizontal radius, 100 + 50 = 150, and runs outward by the record's
        // length of 6.
        EXPECT_EQ(ruler->GetTicks()[0], QLine(150, 100, 156, 100));
    }
    ByteWriter shortCircle;
    testsupport::WriteCircularRuler(shortCircle, 0, 0, 12, 0xFF, 6);
    CGraphRuler* none = nullptr;
    position = 0;
    // The complete block is 9 bytes, as the position above shows; 8 are too few.
    EXPECT_FALSE(factory._MakeCircularRuler(&none, 0, 0, 5, 5, 0, 90, Bytes(shortCircle).first(8),
                                            position));
    EXPECT_EQ(none, nullptr);
}
