/*
 * Checks how a closed shape is filled in proportion to a device value, for several value types,
 * fill directions and shapes. The fixture's helper builds an opened graph, and a test then either
 * refreshes it and counts pixels or polls it with a null region and reads the fraction. The graph
 * draws on a surface of its own that is copied to the canvas with the unpainted part left out, so
 * the object's surroundings stay white unless a picture is set. Value changes redraw the fill area
 * alone, while a change of visibility redraws the grown object.
 */
#include "vistel/graphs/ClosedGraph.h"

#include "vistel/tests/graphs/GraphFixture.h"

#include <cstring>
#include <memory>

using namespace graphtest;

namespace {

constexpr uint32_t kValue = 60;
// The object at (10, 10, 100, 100); the fill area (30, 40, 60, 40) is
// (20, 30, 60, 40) on the graph's surface.
const QRect kObject(10, 10, 100, 100);
// 60 by 40 gives 2400 pixels, and the expected counts are shares of that number.
const QRect kArea(30, 40, 60, 40);

class ClosedGraphTest : public GraphTest {
protected:
    // T decides how the device's bits are compared, and size is the device's width in bytes. The
    // two have to agree, so the 32-bit and float tests pass 4.
    template <class T = uint16_t>
    std::unique_ptr<CClosedGraph<T>> Closed(uint8_t direction, T minimum, T maximum,
                                            CClosedShape* shape = nullptr, uint16_t size = 2)
    {
        auto graph = std::make_unique<CClosedGraph<T>>(&painter, 1, false, direction, false,
                                                       minimum, maximum);
        Show(*graph);
        graph->SetBaseDevice(Word(kValue, size));
        graph->SetPosition(kObject.x(), kObject.y(), kObject.width(), kObject.height());
        graph->SetFillArea(kArea.x(), kArea.y(), kArea.width(), kArea.height());
        // The default rectangle is only 1 by 1, yet it fills the whole fill area: such a shape is
        // stretched to that area when drawn.
        graph->SetShape(shape ? shape : new CRectShape(0, 0, 1, 1));
        graph->SetBackFill(Solid(kBlue));
        graph->SetValueFill(Solid(kRed));
        // True turns the outline off, so no pen pixels disturb the colour counts.
        graph->SetOutlinePen(true, QPen());
        graph->Open();
        return graph;
    }
    // Counts over the whole canvas, so that red spilling out of the fill area would be noticed as
    // well.
    int Red() const { return Count(canvas.rect(), Rgb(kRed)); }
};

}  // namespace

TEST_F(ClosedGraphTest, TheValueFillsItsShareOfTheShape)
{
    const int whole = kArea.width() * kArea.height();
    struct Case {
        uint16_t value;
        int red;
    };
    // A value of 50 fills 1200 of the 2400 pixels, and 150 is clamped to the maximum and fills all
    // of them.
    for (const Case& c : {Case{0, 0}, Case{100, whole}, Case{50, whole / 2}, Case{150, whole}}) {
        canvas.fill(kWhite);
        Set(kValue, c.value);
        auto graph = Closed<uint16_t>(GRAPH_DIR_RIGHT, 0, 100);
        Refresh(*graph);
        EXPECT_EQ(Red(), c.red) << c.value;
        // Red and blue together must make up the whole area, so no pixel of the shape is left
        // unpainted.
        EXPECT_EQ(Count(canvas.rect(), Rgb(kBlue)), whole - c.red)
            << "the rest shows the background";
        EXPECT_EQ(At(15, 15), kWhite) << "the surface around the shape is keyed out";
    }
    canvas.fill(kWhite);
    // 7 lies below both limits, and equal limits still give a full shape and no division by a zero
    // range.
    Set(kValue, 7);
    auto equalLimits = Closed<uint16_t>(GRAPH_DIR_UP, 50, 50);
    Refresh(*equalLimits);
    EXPECT_EQ(Red(), whole) << "maximum = minimum fills the shape";
}

TEST_F(ClosedGraphTest, UnsignedTypesCompareUnsigned)
{
    Set(kValue, 65535);
    auto unsignedGraph = Closed<uint16_t>(GRAPH_DIR_RIGHT, 0, 100);
    // Polling with a null region is enough to compute the fraction; nothing is painted in this
    // test.
    unsignedGraph->MakeDrawRegion(nullptr, false);
    EXPECT_FLOAT_EQ(unsignedGraph->Value().GetFraction(), 1.0f) << "65535 is above the maximum";
    auto signedGraph = Closed<int16_t>(GRAPH_DIR_RIGHT, 0, 100);
    signedGraph->MakeDrawRegion(nullptr, false);
    EXPECT_FLOAT_EQ(signedGraph->Value().GetFraction(), 0.0f) << "-1 is below the minimum";

    Set(kValue, 0xFFFFFFFFu, 4);
    auto wide = Closed<uint32_t>(GRAPH_DIR_RIGHT, 0u, 100u, nullptr, 4);
    wide->MakeDrawRegion(nullptr, false);
    EXPECT_FLOAT_EQ(wide->Value().GetFraction(), 1.0f);
    auto wideSigned = Closed<int32_t>(GRAPH_DIR_RIGHT, -100, 0, nullptr, 4);
    wideSigned->MakeDrawRegion(nullptr, false);
    // (-1 + 100) / (0 + 100) = 0.99, which an unsigned comparison would not give.
    EXPECT_FLOAT_EQ(wideSigned->Value().GetFraction(), 0.99f) << "-1 of -100..0";

    // A float value is read as the bits of a single.
    const float quarter = 2.5f;
    uint32_t bits = 0;
    // Copying the bytes keeps the float's bit pattern; assigning 2.5f to the integer would store
    // 2. The expected share is 2.5 / 10 = 0.25.
    std::memcpy(&bits, &quarter, 4);
    Set(kValue, bits, 4);
    auto single = Closed<float>(GRAPH_DIR_RIGHT, 0.0f, 10.0f, nullptr, 4);
    single->MakeDrawRegion(nullptr, false);
    EXPECT_FLOAT_EQ(single->Value().GetFraction(), 0.25f);
}

TEST_F(ClosedGraphTest, LeftAndUpFillAtLeastOneLineForATinyShare)
{
    // The exact share is far below one line: 60 columns / 10000 = 0.006. Right and down round it
    // to nothing, while left and up still paint two lines at their starting edge: columns 88 and
    // 89, or rows 78 and 79.
    struct Case {
        uint8_t direction;
        int lines;  // lines of the fill area that are filled
        QRect where;
    };
    // A share of 1/10000 of the area.
    for (const Case& c : {Case{GRAPH_DIR_LEFT, 2, QRect(88, 40, 2, 40)},
                          Case{GRAPH_DIR_UP, 2, QRect(30, 78, 60, 2)},
                          Case{GRAPH_DIR_RIGHT, 0, QRect()}, Case{GRAPH_DIR_DOWN, 0, QRect()}}) {
        canvas.fill(kWhite);
        Set(kValue, 1);
        auto graph = Closed<uint16_t>(c.direction, 0, 10000);
        Refresh(*graph);
        const bool vertical = c.direction == GRAPH_DIR_UP || c.direction == GRAPH_DIR_DOWN;
        // Each filled line runs across the other dimension: two columns of 40 pixels make 80, two
        // rows of 60 make 120.
        EXPECT_EQ(Red(), c.lines * (vertical ? kArea.width() : kArea.height())) << int(c.direction);
        if (!c.where.isEmpty())
            EXPECT_EQ(Count(c.where, Rgb(kRed)), c.where.width() * c.where.height())
                << int(c.direction);
    }
}

TEST_F(ClosedGraphTest, ShapesOutlineAndFillInTheFillArea)
{
    // A triangle of its own (object-relative) points; the fill area only
    // bounds the filled share.
    auto* points = new QPoint[3]{{0, 0}, {40, 0}, {0, 40}};
    Set(kValue, 100);
    auto triangle = Closed<uint16_t>(GRAPH_DIR_RIGHT, 0, 100, new CPolygonShape(3, points));
    // The polygon keeps its own points, so the fill area is moved to the object's corner and made
    // 41 by 41 to cover offsets 0 to 40 on both axes.
    triangle->SetFillArea(kObject.x(), kObject.y(), 41, 41);
    triangle->SetOutlinePen(false, PenFromLogPen({PS_SOLID, 1, kGreen}));
    Refresh(*triangle);
    EXPECT_EQ(At(kObject.x() + 5, kObject.y() + 5), Rgb(kRed));
    // Offsets 35 and 35 add up to 70, beyond the slanted edge where x + y = 40.
    EXPECT_EQ(At(kObject.x() + 35, kObject.y() + 35), kWhite) << "outside the triangle";
    EXPECT_EQ(At(kObject.x() + 20, kObject.y()), Rgb(kGreen)) << "the outline";

    canvas.fill(kWhite);
    // With nothing filled, the ellipse shows its blue background, which is easy to tell from the
    // picture around it.
    Set(kValue, 0);
    auto ellipse = Closed<uint16_t>(GRAPH_DIR_UP, 0, 100, new CEllipseShape(0, 0, 1, 1));
    ellipse->SetImage(1, kPicture);
    Refresh(*ellipse);
    EXPECT_EQ(At(kArea.center().x(), kArea.center().y()), Rgb(kBlue))
        << "the ellipse fills the fill area";
    EXPECT_EQ(At(kArea.x() + 1, kArea.y() + 1), kPictureRgb) << "outside the ellipse, the picture";
    // This point is outside the fill area but inside the object, so the picture covers the object
    // and not just the fill area.
    EXPECT_EQ(At(12, 12), kPictureRgb);
}

TEST_F(ClosedGraphTest, BecomingVisibleRedrawsTheRectangleGrownByFive)
{
    Set(kValue, 30);
    auto graph = Closed<uint16_t>(GRAPH_DIR_RIGHT, 0, 100);
    // The raw pointer is kept so that the test can switch the trigger after the graph has received
    // it.
    auto* trigger = new CountingTrigger;
    trigger->holds = false;
    graph->SetTrigger(trigger);
    EXPECT_TRUE(Refresh(*graph).isEmpty());
    EXPECT_EQ(Red(), 0) << "hidden: not drawn";

    trigger->holds = true;
    // Hidden to shown counts as a full redraw: (10, 10, 100, 100) becomes (5, 5, 110, 110).
    EXPECT_EQ(Refresh(*graph), QRegion(kObject.adjusted(-5, -5, 5, 5)));
    EXPECT_GT(Red(), 0);
    Set(kValue, 40);
    EXPECT_EQ(Refresh(*graph), QRegion(kArea)) << "a value change redraws the fill area";

    graph->UpdateOffset(3, 4);
    // The fill area is stored in canvas coordinates, so moving the object has to shift it too.
    EXPECT_EQ(graph->GetFillArea(), kArea.translated(3, 4));
}
