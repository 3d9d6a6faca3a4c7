/*
 * Draws bar graphs on a test canvas and checks them by counting and probing pixels, and by asking
 * for the computed fraction and the regions to redraw. A test sets device values, gets an opened
 * bar from the fixture and calls Refresh, or calls MakeDrawRegion alone when only the evaluation
 * matters. Polling reads the devices, clamps the value to its limits and picks the fill; painting
 * then uses that result. The geometry is chosen so that one unit of a 0 to 100 range is one pixel
 * row inside the frame.
 */
#include "vistel/graphs/BarGraph.h"

#include "vistel/tests/graphs/GraphFixture.h"

#include <memory>

using namespace graphtest;

namespace {

constexpr uint32_t kValue = 40;
constexpr uint32_t kMin = 41;
constexpr uint32_t kMax = 42;
// The bar: x 20..39, y 10..111 (height 102), in an object at (10, 10, 40, 120).
constexpr int kColumn = 30;
// One past the last bar row: 10 + 102 = 112. The frame takes a row at each end, which leaves 100
// rows, 11 to 110, for the value.
constexpr int kBottom = 112;

class BarGraphTest : public GraphTest {
protected:
    std::unique_ptr<CBarGraph<uint16_t>> Bar(uint16_t minimum, uint16_t maximum, bool bcd = false,
                                             bool fromDevices = false,
                                             uint8_t direction = GRAPH_DIR_UP)
    {
        // The constant limits count only when fromDevices is false; otherwise the test names limit
        // devices after this helper returns.
        auto bar = std::make_unique<CBarGraph<uint16_t>>(&painter, 1, bcd, direction, fromDevices,
                                                         minimum, maximum);
        Show(*bar);
        bar->SetBaseDevice(Word(kValue));
        bar->SetPosition(10, 10, 40, 120);
        // Given in canvas coordinates and not relative to the object, whose own corner is at (10,
        // 10).
        bar->SetBarRect(20, 10, 20, 102);
        bar->SetBackBrush(Solid(kBlue));
        bar->SetBarFill(Solid(kRed));
        // False means that the frame line is drawn; passing true takes the frame away and with it
        // the one-pixel inset.
        bar->SetFramePen(false, PenFromLogPen({PS_SOLID, 1, kGreen}));
        bar->Open();
        return bar;
    }
    // Looks at a single column through the middle of the bar, so the number of red pixels is the
    // filled height in rows.
    int RedRows() const { return Count(QRect(kColumn, 0, 1, 200), Rgb(kRed)); }
};

}  // namespace

TEST_F(BarGraphTest, TheBarGrowsFromItsEdgeInsideTheFrame)
{
    Set(kValue, 25);
    auto bar = Bar(0, 100);
    Refresh(*bar);
    EXPECT_FLOAT_EQ(bar->Value().GetFraction(), 0.25f);
    // From bottom - 1 - 25 up to bottom - 1 (exclusive): 25 rows.
    EXPECT_EQ(At(kColumn, kBottom - 1 - 25), Rgb(kRed));
    EXPECT_EQ(At(kColumn, kBottom - 2), Rgb(kRed));
    EXPECT_EQ(At(kColumn, kBottom - 1 - 26), Rgb(kBlue));
    EXPECT_EQ(At(kColumn, kBottom - 1), Rgb(kGreen)) << "the frame is drawn over the bar";
    EXPECT_EQ(At(kColumn, 10), Rgb(kGreen));
    EXPECT_EQ(RedRows(), 25);

    // Without a frame line the bar has no inset.
    bar->SetFramePen(true, PenFromLogPen({PS_SOLID, 1, kGreen}));
    // Without the inset all 102 rows count, so half is 51 and the fill reaches down to row 111,
    // where the frame was.
    Set(kValue, 50);
    Refresh(*bar);
    EXPECT_EQ(RedRows(), 51);
    EXPECT_EQ(At(kColumn, kBottom - 1), Rgb(kRed));
}

TEST_F(BarGraphTest, TheDirectionPicksTheGrowingEdge)
{
    struct Case {
        uint8_t direction;
        QPoint filled, empty;
    };
    // Bar x 20..39, y 10..111; half full, with a frame.
    for (const Case& c :
         {Case{GRAPH_DIR_RIGHT, {21, 50}, {38, 50}}, Case{GRAPH_DIR_LEFT, {38, 50}, {21, 50}},
          Case{GRAPH_DIR_DOWN, {30, 11}, {30, 110}}, Case{GRAPH_DIR_UP, {30, 110}, {30, 11}}}) {
        // The canvas is shared by all cases, so paint left by the previous direction would spoil
        // the probes. Those probes sit just inside the frame at opposite ends: columns 21 and 38,
        // or rows 11 and 110.
        canvas.fill(kWhite);
        Set(kValue, 50);
        auto bar = Bar(0, 100, false, false, c.direction);
        Refresh(*bar);
        EXPECT_EQ(At(c.filled.x(), c.filled.y()), Rgb(kRed)) << int(c.direction);
        EXPECT_EQ(At(c.empty.x(), c.empty.y()), Rgb(kBlue)) << int(c.direction);
    }
    canvas.fill(kWhite);
    auto none = Bar(0, 100, false, false, 7);
    Refresh(*none);
    EXPECT_EQ(Count(QRect(20, 10, 20, 102), Rgb(kRed)), 0) << "another direction draws no bar";
}

TEST_F(BarGraphTest, LimitsOutsideAndEqualClampTheBar)
{
    // Equal limits fill the bar even for a value below them (0 against 5..5). Otherwise the value
    // is clamped: 5 in 10..100 gives no rows and 200 gives all 100.
    struct Case {
        uint16_t minimum, maximum, value;
        int redRows;
    };
    for (const Case& c :
         {Case{5, 5, 0, 100}, Case{10, 100, 5, 0}, Case{10, 100, 200, 100}, Case{0, 100, 0, 0}}) {
        canvas.fill(kWhite);
        Set(kValue, c.value);
        auto bar = Bar(c.minimum, c.maximum);
        Refresh(*bar);
        EXPECT_EQ(RedRows(), c.redRows) << c.minimum << ".." << c.maximum << " value " << c.value;
        EXPECT_EQ(At(kColumn, kBottom - 1), Rgb(kGreen)) << "framed";
        if (c.redRows == 0)
            EXPECT_EQ(At(kColumn, 50), Rgb(kBlue)) << "the empty bar shows its background";
    }
}

TEST_F(BarGraphTest, TheFirstColourCaseThatHoldsGivesTheFill)
{
    // 90 is above both 50 and 80, so the order in which the cases were added decides: yellow wins
    // although the second case holds too.
    Set(kValue, 90);
    auto bar = Bar(0, 100);
    bar->AddColourCase(Above(50), Solid(kYellow));
    bar->AddColourCase(Above(80), Solid(kGreen));
    Refresh(*bar);
    EXPECT_EQ(bar->GetCurrentFill().color1, kYellow);
    EXPECT_EQ(At(kColumn, kBottom - 5), Rgb(kYellow));

    Set(kValue, 40);
    QRegion region;
    // The fill is picked during the poll, so it is back to the default before anything is painted.
    EXPECT_TRUE(bar->MakeDrawRegion(&region, true));
    EXPECT_EQ(bar->GetCurrentFill().color1, kRed) << "no case holds: the default fill";
}

TEST_F(BarGraphTest, LimitDevicesHoldBcdWhenTheValueDoes)
{
    Set(kValue, 0x0050);  // 50 in BCD
    Set(kMax, 0x0100);    // 100 in BCD
    Set(kMin, 0);
    // The two zero limits are fillers, since the limits come from the devices set below.
    auto fromDevices = Bar(0, 0, true, true);
    fromDevices->SetMinDevice(Word(kMin));
    fromDevices->SetMaxDevice(Word(kMax));
    // A null region is accepted: the value and its range are evaluated and no redraw area is
    // collected.
    fromDevices->MakeDrawRegion(nullptr, false);
    EXPECT_TRUE(fromDevices->Value().IsRangeValid());
    EXPECT_FLOAT_EQ(fromDevices->Value().GetFraction(), 0.5f);

    // Constant limits stay as given: 0x0100 is 256.
    auto constant = Bar(0, 0x0100, true);
    // The value is still decoded from BCD to 50, while the limit keeps its binary meaning.
    constant->MakeDrawRegion(nullptr, false);
    EXPECT_FLOAT_EQ(constant->Value().GetFraction(), 50.0f / 256);

    // A limit that is no BCD number makes the range invalid: no bar.
    Set(kMax, 0x00A0);
    fromDevices->MakeDrawRegion(nullptr, false);
    EXPECT_FALSE(fromDevices->Value().IsRangeValid());
    // The value device still holds a good BCD number, but without a valid range the value counts
    // as invalid too.
    EXPECT_FALSE(fromDevices->Value().IsValueValid());
    Refresh(*fromDevices);
    EXPECT_EQ(Count(QRect(20, 10, 20, 102), Rgb(kRed)), 0);
}

TEST_F(BarGraphTest, AValueChangeRedrawsTheBarAloneAndTheFirstPollTheWholeObject)
{
    Set(kValue, 10);
    auto bar = Bar(0, 100);
    // The object (10, 10, 40, 120) grown by 5 on each side is (5, 5, 50, 130).
    EXPECT_EQ(Refresh(*bar), QRegion(QRect(5, 5, 50, 130))) << "grown by 5 pixels";
    Set(kValue, 20);
    EXPECT_EQ(Refresh(*bar), QRegion(QRect(20, 10, 20, 102)));
    QRegion unchanged;
    // The value is still 20, so the poll reports nothing and leaves the region empty.
    EXPECT_FALSE(bar->MakeDrawRegion(&unchanged, true));
    EXPECT_TRUE(unchanged.isEmpty());
    EXPECT_EQ(bar->IsRectInRegion(&unchanged, true, true), 0);

    // Moving the object moves the bar with it.
    bar->UpdateOffset(5, 7);
    EXPECT_EQ(bar->GetBarRect(), QRect(25, 17, 20, 102));
    EXPECT_EQ(bar->GetRect(), QRect(15, 17, 40, 120));
}

TEST_F(BarGraphTest, NothingIsDrawnBeforeTheDeviceReportsAndTheScaleOnlyWithAValue)
{
    auto bar = Bar(0, 100);
    bar->ReplaceBaseDevice(UnreadPlcWord(), true);
    bar->SetRuler(new CHLineRuler(20, 120, 20, 5, 0x01, 1, 0, 0, 3));
    // The poll cannot read the device, so not even the background or the scale may appear: every
    // canvas pixel has to stay white.
    Refresh(*bar);
    EXPECT_FALSE(bar->Value().IsSeen());
    EXPECT_EQ(Count(canvas.rect(), kWhite), canvas.width() * canvas.height());

    bar->ReplaceBaseDevice(Word(kValue), true);
    Set(kValue, 100);
    Refresh(*bar);
    EXPECT_EQ(RedRows(), 100);
    // Row 120 lies below the bar, which ends at 111, so the black pixel can only come from the
    // scale.
    EXPECT_EQ(At(30, 120), qRgb(0, 0, 0)) << "the scale is drawn after the bar";
}

TEST_F(BarGraphTest, AVectorBackgroundIsRenderedOnceAndCopiedKeyed)
{
    // With a value of 0 the bar shows only its blue background, so the probe at column 30 is not
    // hidden by a red fill.
    Set(kValue, 0);
    auto bar = Bar(0, 100);
    bar->SetBackground(16, kVector);
    Refresh(*bar);
    // The object spans x 10..49; the picture paints its left half.
    EXPECT_EQ(At(12, 60), Rgb(kGreen));
    EXPECT_EQ(At(45, 60), kWhite) << "the rest of the bitmap is keyed out";
    EXPECT_EQ(At(kColumn, 60), Rgb(kBlue)) << "the bar over the picture";
}
