/*
 * Checks the pie and the meter gauge by their computed angles and by single pixels of what they
 * paint. Dial builds either graph on the fixture's painter with the same rectangle and radius; Pie
 * and Meter add the value fill or the needle pen and then open it. A test writes the value to one
 * internal word, lets MakeDrawRegion or Refresh take it up, and then reads angles, fills or
 * pixels. Canvas and word are shared within a test, so one that draws several graphs clears the
 * canvas in between.
 */
#include "vistel/graphs/MeterGaugeGraph.h"
#include "vistel/graphs/PieGraph.h"

#include "vistel/tests/graphs/GraphFixture.h"

#include <memory>

using namespace graphtest;

namespace {

// Index of the internal word the dials read, not a value; the 50 that several tests write into it
// is a separate number.
constexpr uint32_t kValue = 50;
// Dials centred at (100, 100) with radius 50, in the object (50, 50, 100, 100).
constexpr int kCentre = 100;

// The pixel at an angle (degrees counter-clockwise from three o'clock) and a
// distance from the centre.
QPoint Polar(int angle, int distance)
{
    // Canvas rows grow downwards, so 90 degrees goes to a smaller y: Polar(90, 30) is (100, 70).
    return EllipsePoint(kCentre, kCentre, distance, distance, angle);
}

class DialGraphTest : public GraphTest {
protected:
    // Returns the graph unopened and without a value fill or needle pen, so that the caller can
    // add these before Open.
    template <class Graph>
    std::unique_ptr<Graph> Dial(uint8_t direction, int zero, int full, uint16_t minimum = 0,
                                uint16_t maximum = 100, bool bcd = false)
    {
        auto graph = std::make_unique<Graph>(&painter, 1, bcd, direction, false, minimum, maximum);
        Show(*graph);
        graph->SetBaseDevice(Word(kValue));
        graph->SetPosition(50, 50, 100, 100);
        graph->SetGeometry(kCentre, kCentre, 50, 50, zero, full);
        graph->SetBackFill(Solid(kBlue));
        return graph;
    }
    std::unique_ptr<CPieGraph<uint16_t>> Pie(uint8_t direction, int zero, int full)
    {
        auto pie = Dial<CPieGraph<uint16_t>>(direction, zero, full);
        pie->SetValueFill(Solid(kRed));
        pie->Open();
        return pie;
    }
    // The default scale sweeps clockwise from 225 degrees through 90 to 315, which is 270 degrees.
    // A value v of 0..100 therefore stands at 225 - 2.7 * v, and 50 points straight up at 90.
    std::unique_ptr<CMeterGaugeGraph<uint16_t>> Meter(int zero = 225, int full = 315,
                                                      bool bcd = false)
    {
        auto meter = Dial<CMeterGaugeGraph<uint16_t>>(GRAPH_DIR_CW, zero, full, 0, 100, bcd);
        meter->SetNeedlePen(PenFromLogPen({PS_SOLID, 1, kGreen}));
        meter->Open();
        return meter;
    }
    QRgb AtPolar(int angle, int distance) const
    {
        const QPoint p = Polar(angle, distance);
        return At(p.x(), p.y());
    }
};

}  // namespace

TEST_F(DialGraphTest, PieAnglesAndSlicesAsATable)
{
    struct Case {
        uint8_t direction;
        int zero, full;
        uint16_t value;
        // The scale arc is given counter-clockwise whatever the direction, so its end may pass
        // 360.
        int angle, scaleStart, scaleEnd;
        bool slice;
        int sliceStart, sliceEnd;
    };
    // In the clockwise half scale, 50 is half of 180 degrees, so the value stands at 90 - 90 = 0
    // and the slice runs from 0 up to 90. With zero and full both at 90 the sweep is 360: value
    // 100 comes back to angle 90, while its slice ends at 450.
    const Case cases[] = {
        {GRAPH_DIR_CCW, 90, 270, 50, 180, 90, 270, true, 90, 180},
        {GRAPH_DIR_CW, 90, 270, 50, 0, 270, 450, true, 0, 90},
        {GRAPH_DIR_CCW, 90, 270, 0, 90, 90, 270, false, 0, 0},  // value = minimum: no value slice
        {GRAPH_DIR_CCW, 90, 90, 100, 90, 90, 450, true, 90, 450},  // zero = full scale: a full turn
        {GRAPH_DIR_CW, 90, 90, 100, 90, 90, 450, true, 90, 450},
        {GRAPH_DIR_CCW, 90, 270, 150, 270, 90, 270, true, 90, 270},  // above the maximum: full
    };
    for (const Case& c : cases) {
        Set(kValue, c.value);
        auto pie = Pie(c.direction, c.zero, c.full);
        pie->MakeDrawRegion(nullptr, false);
        const std::string label = std::to_string(c.direction) + " " + std::to_string(c.zero) + "-" +
                                  std::to_string(c.full) + " value " + std::to_string(c.value);
        EXPECT_EQ(pie->GetValueAngle(), c.angle) << label;
        int start = 0, end = 0;
        DialScaleArc(c.direction, c.zero, c.full, start, end);
        EXPECT_EQ(start, c.scaleStart) << label;
        EXPECT_EQ(end, c.scaleEnd) << label;
        // The call overwrites start and end with the slice, so the scale arc has to be compared
        // before it. Without a slice the two are not compared.
        ASSERT_EQ(pie->GetValueSlice(start, end), c.slice) << label;
        if (c.slice) {
            EXPECT_EQ(start, c.sliceStart) << label;
            EXPECT_EQ(end, c.sliceEnd) << label;
        }
    }
}

TEST_F(DialGraphTest, ThePieDrawsTheScaleSliceAndTheValueSliceOverIt)
{
    Set(kValue, 50);
    auto ccw = Pie(GRAPH_DIR_CCW, 90, 270);
    Refresh(*ccw);
    EXPECT_EQ(AtPolar(135, 30), Rgb(kRed)) << "value slice 90-180";
    EXPECT_EQ(AtPolar(225, 30), Rgb(kBlue)) << "scale slice 180-270";
    EXPECT_EQ(AtPolar(45, 30), kWhite) << "outside the scale";

    // The first pie left red at 135 degrees, outside the clockwise value slice; without clearing,
    // the white check there would fail.
    canvas.fill(kWhite);
    auto cw = Pie(GRAPH_DIR_CW, 90, 270);
    Refresh(*cw);
    EXPECT_EQ(AtPolar(45, 30), Rgb(kRed)) << "value slice 0-90";
    EXPECT_EQ(AtPolar(315, 30), Rgb(kBlue)) << "scale slice 270-360";
    EXPECT_EQ(AtPolar(135, 30), kWhite);

    canvas.fill(kWhite);
    Set(kValue, 0);
    auto empty = Pie(GRAPH_DIR_CCW, 90, 270);
    Refresh(*empty);
    EXPECT_EQ(Count(canvas.rect(), Rgb(kRed)), 0);
    EXPECT_EQ(AtPolar(135, 30), Rgb(kBlue)) << "the scale is still drawn";
}

TEST_F(DialGraphTest, ThePieTakesTheFillOfTheFirstConditionThatHolds)
{
    Set(kValue, 70);
    auto pie = Pie(GRAPH_DIR_CCW, 0, 180);
    // 70 is not above 80 but is above 60, so the second range's fill replaces the default red. The
    // slice ends at 180 * 70 / 100 = 126 degrees and covers the probe at 45.
    pie->AddRange(Above(80), Solid(kGreen));
    pie->AddRange(Above(60), Solid(kYellow));
    Refresh(*pie);
    EXPECT_EQ(pie->GetCurrentFill().color1, kYellow);
    EXPECT_EQ(AtPolar(45, 30), Rgb(kYellow));

    Set(kValue, 20);
    // MakeDrawRegion alone takes up the new value and chooses the fill again; nothing has to be
    // drawn.
    EXPECT_TRUE(pie->MakeDrawRegion(nullptr, false));
    EXPECT_EQ(pie->GetCurrentFill().color1, kRed) << "no condition holds: the default fill returns";
    EXPECT_EQ(pie->Value().GetMatched(), -1);

    // A transparent scale fill leaves the scale unfilled.
    canvas.fill(kWhite);
    pie->SetBackFill({0xFFFFFF, 2, COLOR_TRANSPARENT});
    EXPECT_TRUE(pie->IsTransparent());
    Refresh(*pie);
    // A refresh after a value change must leave the scale unfilled too. At 21 the slice ends near
    // 38 degrees, so the probe at 150 lies on the bare scale.
    Set(kValue, 21);
    Refresh(*pie);
    EXPECT_EQ(AtPolar(150, 30), kWhite);
    EXPECT_EQ(Count(canvas.rect(), Rgb(kBlue)), 0);
}

TEST_F(DialGraphTest, TheMeterNeedlePointsAtTheValueAngle)
{
    struct Case {
        uint16_t value;
        int angle;
    };
    for (const Case& c : {Case{0, 225}, Case{100, 315}, Case{50, 90}}) {
        Set(kValue, c.value);
        auto meter = Meter();
        meter->MakeDrawRegion(nullptr, false);
        EXPECT_EQ(meter->GetValueAngle(), c.angle) << c.value;
        EXPECT_EQ(meter->GetNeedleTip(), Polar(c.angle, 50)) << c.value;
    }
    canvas.fill(kWhite);
    Set(kValue, 50);
    auto meter = Meter();
    Refresh(*meter);
    EXPECT_EQ(At(kCentre, kCentre - 30), Rgb(kGreen)) << "straight up";
    EXPECT_EQ(At(kCentre, kCentre - 49), Rgb(kGreen));
    // This pixel is off the vertical needle, so its green can only be the hub's. The next probe,
    // at angle 0, lies in the scale arc, which runs from 315 through 360 to 225.
    EXPECT_EQ(At(kCentre + 2, kCentre + 2), Rgb(kGreen)) << "the hub";
    EXPECT_EQ(At(kCentre + 8, kCentre), Rgb(kBlue)) << "beyond the hub, the scale slice";

    // At the zero angle the meter still draws its needle.
    canvas.fill(kWhite);
    Set(kValue, 0);
    // The zero angle is nine o'clock here, so the needle lies to the left of the centre.
    auto atZero = Meter(180, 0);
    Refresh(*atZero);
    EXPECT_EQ(At(kCentre - 30, kCentre), Rgb(kGreen));
}

TEST_F(DialGraphTest, AConditionPenColoursNeedleAndHub)
{
    Set(kValue, 50);
    auto meter = Meter();
    meter->AddRange(Above(40), PenFromLogPen({PS_SOLID, 1, kRed}));
    Refresh(*meter);
    EXPECT_EQ(meter->Value().GetMatched(), 0);
    EXPECT_EQ(At(kCentre, kCentre - 30), Rgb(kRed));
    EXPECT_EQ(At(kCentre, kCentre), Rgb(kRed));
    // Off the needle's column, so this pixel shows the colour of the hub.
    EXPECT_EQ(At(kCentre + 3, kCentre - 2), Rgb(kRed));

    Set(kValue, 30);
    EXPECT_TRUE(meter->MakeDrawRegion(nullptr, false));
    EXPECT_EQ(meter->GetNeedlePen().color(), QColor(Rgb(kGreen)))
        << "no condition holds: the default pen";
}

TEST_F(DialGraphTest, TheMeterDrawsNothingUnreadAndOnlyItsPictureAfterAReadError)
{
    auto meter = Meter();
    meter->SetImage(1, kPicture);
    meter->ReplaceBaseDevice(UnreadPlcWord(), true);
    // Replacing the device does not clear the flag by itself; the refresh that finds the word
    // unread does.
    EXPECT_TRUE(meter->Value().IsSeen()) << "opened";
    Refresh(*meter);
    EXPECT_FALSE(meter->Value().IsSeen());
    EXPECT_EQ(Count(canvas.rect(), kWhite), canvas.width() * canvas.height())
        << "not even the picture";

    // An internal value device at an offset whose device reports nothing:
    // the status counts as an error.
    meter->ReplaceBaseDevice(Word(kValue), true);
    meter->SetOffsetDevice(UnreadPlcWord());
    Set(kValue, 50);
    Refresh(*meter);
    EXPECT_TRUE(meter->Value().IsSeen());
    EXPECT_FALSE(meter->Value().IsValueValid());
    // (60, 60) is about 57 pixels from the centre, inside the object but outside the dial. The
    // next probe is where the needle for 50 would be.
    EXPECT_EQ(At(60, 60), kPictureRgb);
    EXPECT_EQ(At(kCentre, kCentre - 30), kPictureRgb) << "no needle";
    EXPECT_EQ(Count(canvas.rect(), Rgb(kBlue)), 0) << "no scale";
}

TEST_F(DialGraphTest, MovingADialMovesItsCentreAndScale)
{
    Set(kValue, 50);
    auto meter = Meter();
    // The ruler is attached before the move, so that UpdateOffset has to carry it along with the
    // centre.
    meter->SetRuler(new CCircleRuler(kCentre, kCentre, 50, 50, 225, 315, 5, 1, 0, 5, 4));
    meter->UpdateOffset(10, -20);
    EXPECT_EQ(meter->GetCentre(), QPoint(110, 80));
    EXPECT_EQ(meter->GetRect(), QRect(60, 30, 100, 100));
    EXPECT_EQ(meter->GetRuler()->GetTicks()[0].p1(), EllipsePoint(110, 80, 50, 50, 225));
    QRegion region;
    meter->MakeDrawRegion(&region, true);
    EXPECT_EQ(region, QRegion(QRect(55, 25, 110, 110)))
        << "a dial redraws its rectangle grown by 5";
}

TEST_F(DialGraphTest, AVectorPictureIsKeyedOnlyWhenTheLibraryMarksItTransparent)
{
    struct Case {
        uint32_t picture;
        QRgb rightCorner;  // outside the dial, where the picture paints nothing
    };
    // A plain picture's bitmap is primed with its transparent colour: black
    // without one, copied as it is.
    for (const Case& c : {Case{kVector, qRgb(0, 0, 0)}, Case{kKeyedVector, kWhite}}) {
        canvas.fill(kWhite);
        Set(kValue, 50);
        auto meter = Meter();
        meter->SetImage(16, c.picture);
        Refresh(*meter);
        // The picture's green half covers columns 50 to 99. This corner is outside the dial and
        // far from the needle, so the green is not the pen's.
        EXPECT_EQ(At(52, 52), Rgb(kGreen)) << c.picture;
        EXPECT_EQ(At(147, 52), c.rightCorner) << c.picture;
    }
}

TEST_F(DialGraphTest, AMeterWithoutANeedlePenDrawsNoNeedle)
{
    Set(kValue, 50);
    // Calling Dial directly skips the SetNeedlePen call in Meter; the angles are those of Meter's
    // defaults.
    auto meter = Dial<CMeterGaugeGraph<uint16_t>>(GRAPH_DIR_CW, 225, 315);
    meter->Open();
    Refresh(*meter);
    EXPECT_EQ(At(kCentre, kCentre - 30), Rgb(kBlue)) << "the scale slice, no needle";
    EXPECT_EQ(At(kCentre + 3, kCentre - 1), Rgb(kBlue)) << "no hub";
}
