/*
 * Encodes graph records, feeds them to the graphic factory and checks the graphs that come out:
 * their kind, rectangle, value fraction, fills, rulers, shapes and drawn pixels. A test starts
 * from Record, changes the fields it is about and passes the encoded object to Build, which calls
 * the graph builder directly, or to BuildScreen, which walks a whole object list. A built graph
 * becomes a child of the screen at the record's depth, so graphs that live together need different
 * depths. Device words have to be set before Polled, since the fraction and the chosen fill come
 * from that poll. A false result does not by itself mean that no graph was added, so the failure
 * tests check the children too.
 */
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GraphRecordWriter.h"
#include "testsupport/LargestAllocation.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/conditions/Range.h"
#include "vistel/factory/GraphRecords.h"
#include "vistel/graphs/BarGraph.h"
#include "vistel/graphs/ClosedGraph.h"
#include "vistel/graphs/MeterGaugeGraph.h"
#include "vistel/graphs/PieGraph.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <bit>
#include <memory>

using testsupport::GraphCase;
using testsupport::GraphObject;
using testsupport::GraphRecord;
using testsupport::ObjectRecord;
using testsupport::RangeRecord;
using testsupport::WriteObjectList;

namespace {

// Words of the HW area that the tests use as devices. Only the test with limit devices reads the
// maximum and minimum from words 61 and 62; elsewhere the limits are constants in the record.
constexpr uint32_t kValueWord = 60;
constexpr uint32_t kMaxWord = 61;
constexpr uint32_t kMinWord = 62;

// The size is in bytes: 2 for one word, 4 for a value that also takes up the next word.
CDeviceInfo HwWord(uint32_t index, uint16_t size = 2)
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, index),
                                   size, true);
}

// The comparison is strict and on unsigned 16-bit values: with a limit of 50, a value of 60 meets
// it and 50 does not.
RangeRecord Above(uint32_t limit)
{
    return testsupport::ValueCondition(DATAKIND_U16, CMP_GT, limit);
}

// A record of the subtype with a value device on HW word 60 and constant
// limits 0 to 100, in an object at (10, 20, 60, 100).
GraphRecord Record(uint8_t subtype, uint16_t depth)
{
    // The id follows from the depth, so a graph fetched by depth can be matched with its record:
    // depth 3 gives id 103.
    GraphRecord record;
    record.subtype = subtype;
    record.id = uint16_t(100 + depth);
    record.depth = depth;
    // Dials turn, so pies and meters get a circular direction, while bars and closed graphs grow
    // along a straight line.
    record.direction = (subtype == GRAPH_PIE || subtype == GRAPH_PIE_RASTER ||
                        subtype == GRAPH_METER || subtype == GRAPH_METER_RASTER)
                           ? GRAPH_DIR_CW
                           : GRAPH_DIR_UP;
    // Only the closed graph needs a shape, and a value outside 1 to 4 would make its build fail.
    // The other kinds leave it at 0.
    record.shape = (subtype == GRAPH_CLOSED || subtype == GRAPH_CLOSED_RASTER) ? SHAPE_RECT : 0;
    record.value = HwWord(kValueWord);
    record.x = 10, record.y = 20, record.width = 60, record.height = 100;
    // The value area lies inside the object: x 20 to 40 within 10 to 70, y 30 to 110 within 20 to
    // 120. The dial's centre (40, 70) is the object's middle, and the radius of 25 stays below
    // half the width, 30.
    record.areaX = 20, record.areaY = 30, record.areaWidth = 20, record.areaHeight = 80;
    record.centreX = 40, record.centreY = 70, record.radius = 25;
    return record;
}

// A fraction that the graph's value poll gave, whatever its kind and type.
template <template <class> class Graph>
std::optional<float> FractionAs(CGraphic* graph)
{
    // The graph classes are templates on the value type, so Value() can only be reached through
    // the exact instantiation. At most one cast succeeds, and a null graph fails them all and ends
    // at nullopt.
    if (auto* g = dynamic_cast<Graph<int16_t>*>(graph))
        return g->Value().GetFraction();
    if (auto* g = dynamic_cast<Graph<uint16_t>*>(graph))
        return g->Value().GetFraction();
    if (auto* g = dynamic_cast<Graph<int32_t>*>(graph))
        return g->Value().GetFraction();
    if (auto* g = dynamic_cast<Graph<uint32_t>*>(graph))
        return g->Value().GetFraction();
    if (auto* g = dynamic_cast<Graph<float>*>(graph))
        return g->Value().GetFraction();
    return std::nullopt;
}

// All four kinds are tried before the loop starts, and at most one gives a result. The loop tests
// whether a fraction is present, not its number, so a fraction of 0 is returned like any other.
std::optional<float> Fraction(CGraphic* graph)
{
    for (auto fraction : {FractionAs<CBarGraph>(graph), FractionAs<CPieGraph>(graph),
                          FractionAs<CClosedGraph>(graph), FractionAs<CMeterGaugeGraph>(graph)})
        if (fraction)
            return fraction;
    return std::nullopt;
}

// Gives each test an empty 200 by 200 screen to build into, on top of the painter, canvas and
// device memory of the graph fixture.
class GraphBuilderTest : public graphtest::GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        // The screen takes the address of the base fixture's painter, so the base set-up runs
        // first; TearDown goes the other way round and drops the screen before the base cleans up.
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
    }
    void TearDown() override
    {
        host.reset();
        GraphTest::TearDown();
    }
    // Calls the builder without the screen walk, so only the record's body and subtype count and
    // the object category is not looked at. The result is the builder's own: it can be false
    // although a graph was added, as with an unknown shape or a broken condition.
    bool Build(const ObjectRecord& record, bool* transparent = nullptr)
    {
        // The seed is the record wrapped in an object list, because the fuzz target runs the walk.
        // It is written before the build, so records that fail become seeds as well.
        DumpScreenSeed(WriteObjectList({record}), false);
        bool flag = false;
        const bool built = CGraphicFactory()._CreateIndirectGraphObject(
            host.get(), Span(record.body), record.subtype, flag);
        if (transparent)
            *transparent = flag;
        return built;
    }
    // The graph at the depth after one poll of its value.
    CGraphic* Polled(uint32_t depth)
    {
        // Gives null when nothing was built at that depth, so callers check the pointer. The draw
        // region is thrown away: MakeDrawRegion is called for the poll that comes with it, and the
        // graph is opened first.
        CGraphic* graph = host->GetChild(depth);
        if (graph) {
            graph->Open();
            QRegion region;
            graph->MakeDrawRegion(&region, true);
        }
        return graph;
    }

    // Polls the graph at the depth and draws it `draws` times on a white
    // canvas, asking for no block larger than the canvas's pixels meanwhile.
    void DrawWithinTheScreensPixels(uint32_t depth, int draws)
    {
        canvas.fill(graphtest::kWhite);
        // Starts counting before the graph is opened and polled, so a large block asked for at
        // that stage is caught as well as one asked for while drawing.
        testsupport::LargestAllocation largest;
        CGraphic* graph = Polled(depth);
        // A fatal assertion only leaves this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(graph, nullptr);
        for (int n = 0; n < draws; ++n)
            graph->Draw(nullptr);
        // Four bytes for each pixel: a canvas of 200 by 200 would allow a largest block of 160,000
        // bytes. The limit is checked only in builds where allocations are counted.
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(canvas.width() * canvas.height() * 4));
    }

    // The shape of the closed graph at the depth, null without one.
    const CClosedShape* ShapeAt(uint32_t depth) const
    {
        // Matches only the unsigned 16-bit closed graph, which is what Record's default value type
        // builds. Another kind or value type gives null, just like a missing child or a graph
        // without a shape.
        auto* closed = dynamic_cast<CClosedGraph<uint16_t>*>(host->GetChild(depth));
        return closed ? closed->GetShape() : nullptr;
    }

    // Holds the graphs built so far. A test may replace it with a new screen to free the depths
    // again.
    std::unique_ptr<CBaseScreen> host;
};

}  // namespace

TEST_F(GraphBuilderTest, TheScreenWalkBuildsEveryKindOfBothForms)
{
    // With limits 0 to 100, a value of 25 has to give the fraction 0.25 in all eight graphs.
    Set(kValueWord, 25);
    std::vector<ObjectRecord> records;
    // The subtype doubles as the depth, so the second loop can fetch each graph by its subtype.
    for (uint8_t subtype = GRAPH_BAR; subtype <= GRAPH_METER_RASTER; ++subtype)
        records.push_back(GraphObject(Record(subtype, subtype)));
    const QByteArray list = WriteObjectList(records);
    DumpScreenSeed(list, false);
    CGraphicFactory factory;
    factory.BuildScreen(host.get(), Span(list), 0, 0);
    EXPECT_EQ(factory.GetUnbuiltCount(), 0u);
    ASSERT_EQ(host->GetChildCount(), 8u);
    for (uint8_t subtype = GRAPH_BAR; subtype <= GRAPH_METER_RASTER; ++subtype) {
        SCOPED_TRACE(subtype);
        CGraphic* graph = Polled(subtype);
        ASSERT_NE(graph, nullptr);
        // Subtypes come in pairs, the plate form and then the raster form of one kind: 1 and 2
        // give kind 1, a bar, and 7 and 8 give kind 4, a meter. Each graph is tested against all
        // four base classes, so it must match its own kind and none of the others.
        const int kind = (subtype + 1) / 2;
        EXPECT_EQ(dynamic_cast<CAbstractBarGraph*>(graph) != nullptr, kind == 1);
        EXPECT_EQ(dynamic_cast<CAbstractPieGraph*>(graph) != nullptr, kind == 2);
        EXPECT_EQ(dynamic_cast<CAbstractClosedGraph*>(graph) != nullptr, kind == 3);
        EXPECT_EQ(dynamic_cast<CAbstractMeterGaugeGraph*>(graph) != nullptr, kind == 4);
        EXPECT_EQ(graph->GetObjectID(), 100 + subtype);
        EXPECT_EQ(graph->GetRect(), QRect(10, 20, 60, 100));
        // A missing fraction becomes -1, which can't equal the expected number, so a graph without
        // a value fails here instead of passing unseen.
        EXPECT_FLOAT_EQ(Fraction(graph).value_or(-1), 0.25f);
        uint8_t category = 0, recorded = 0;
        graph->GetObjTypeEx(category, recorded);
        EXPECT_EQ(category, OBJCAT_GRAPH);
        EXPECT_EQ(recorded, subtype);
    }
}

TEST_F(GraphBuilderTest, ConstantLimitsAreTwoFourByteWordsForEveryValueType)
{
    struct Case {
        uint8_t valueType;
        uint32_t maximum;
        uint32_t minimum;
        uint32_t value;
        float fraction;
    };
    // The fraction is (value - minimum) / (maximum - minimum). In the first row the low halves
    // 0x0064 and 0xFF9C are 100 and -100, so 50 gives 150 / 200 = 0.75. In the BCD row 0x150 reads
    // as 150, and (150 - 100) / 100 = 0.5. The unsigned long row has a maximum that would be
    // negative if it were read as signed.
    const Case cases[] = {
        // 16-bit types keep the low half of each word.
        {0x11, 0x00010064, 0xFFFFFF9C, 50, 0.75f},  // short, -100 to 100
        {0x12, 0xABCD00C8, 0x00000064, 150, 0.5f},  // unsigned short, 100 to 200
        {0x13, 200, 100, 0x150, 0.5f},              // BCD value, plain limits
        {0x21, 1000, uint32_t(-1000), 500, 0.75f},  // int
        {0x22, 0x80000000u, 0, 0x40000000u, 0.5f},  // unsigned long
        {0x24, std::bit_cast<uint32_t>(10.0f), 0, std::bit_cast<uint32_t>(2.5f), 0.25f},  // float
    };
    uint16_t depth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.valueType));
        ++depth;
        // The high digit of the value type is 2 for the four-byte types and 1 for the two-byte
        // ones.
        const bool wide = (c.valueType >> 4) == 2;
        // Two words for each case, so that a four-byte value doesn't run into the next one: depth
        // 1 uses words 62 and 63, depth 2 starts at 64.
        const uint32_t word = kValueWord + 2 * depth;
        Set(word, c.value, wide ? 4 : 2);
        GraphRecord record = Record(GRAPH_BAR_RASTER, depth);
        record.valueType = c.valueType;
        // The maximum comes first and the minimum second.
        record.constantLimits = {{c.maximum, c.minimum}};
        record.value = HwWord(word, wide ? 4 : 2);
        ASSERT_TRUE(Build(GraphObject(record)));
        EXPECT_FLOAT_EQ(Fraction(Polled(depth)).value_or(-1), c.fraction);
    }
}

TEST_F(GraphBuilderTest, LimitDevicesAndAnOffsetDeviceAreReadInTurn)
{
    Set(kMaxWord, 400);
    Set(kMinWord, 200);
    Set(kValueWord, 300);
    Set(kValueWord + 10, 7);
    GraphRecord record = Record(GRAPH_PIE_RASTER, 1);
    // Without constant limits the record names devices for them instead.
    record.constantLimits.reset();
    record.maxDevice = HwWord(kMaxWord);
    record.minDevice = HwWord(kMinWord);
    record.offset = HwWord(kValueWord + 10);
    ASSERT_TRUE(Build(GraphObject(record)));
    CGraphic* graph = host->GetChild(1);
    ASSERT_NE(graph, nullptr);
    // The graph's device list has a fixed order: the value at 0, the offset at 1, the maximum at 2
    // and the minimum at 3. The graph is not polled here; the test checks which devices it will
    // read, not the fraction.
    ASSERT_EQ(graph->GetDeviceCount(), 4u);
    EXPECT_EQ(graph->GetDevice(2)->m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, kMaxWord));
    EXPECT_EQ(graph->GetDevice(3)->m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, kMinWord));
    EXPECT_EQ(graph->GetDevice(1)->m_Device.m_nAddress,
              MakeInternalAddress(DEV_AREA_HW, kValueWord + 10));
    EXPECT_EQ(graph->GetDevice(1)->m_Device.m_nSize, 2);
}

TEST_F(GraphBuilderTest, ThePlateFormTakesItsRectangleAndPictureFromThePlate)
{
    // Three bars that differ only in where their background comes from: a raster form with a
    // picture, a plate form with a plate, and a plate form whose plate is left at its defaults.
    GraphRecord direct = Record(GRAPH_BAR_RASTER, 2);
    direct.imageKind = 1;
    direct.imageId = graphtest::kPicture;
    GraphRecord plated = direct;
    plated.subtype = GRAPH_BAR;
    plated.depth = 1;
    plated.plate.imageId = graphtest::kVector;
    plated.plate.x = 5, plated.plate.y = 6, plated.plate.width = 70, plated.plate.height = 110;
    plated.plate.colors = {{1, 1, 0, 0xFF}};
    GraphRecord bare = direct;
    bare.subtype = GRAPH_BAR;
    bare.depth = 3;
    Set(kValueWord, 40);
    ASSERT_TRUE(Build(GraphObject(plated)));
    ASSERT_TRUE(Build(GraphObject(direct)));
    ASSERT_TRUE(Build(GraphObject(bare)));

    auto* fromPlate = dynamic_cast<CBarGraph<uint16_t>*>(Polled(1));
    auto* fromImage = dynamic_cast<CBarGraph<uint16_t>*>(Polled(2));
    auto* noPlate = dynamic_cast<CBarGraph<uint16_t>*>(Polled(3));
    ASSERT_TRUE(fromPlate && fromImage && noPlate);
    // The plate's rectangle replaces the object's. Without a plate, the plate form falls back to
    // the object's rectangle, as the third bar shows.
    EXPECT_EQ(fromPlate->GetRect(), QRect(5, 6, 70, 110));
    EXPECT_NE(fromPlate->GetDrawObjImage()->GetWMFPlate(), nullptr);
    EXPECT_EQ(fromImage->GetRect(), QRect(10, 20, 60, 100));
    EXPECT_EQ(fromImage->GetDrawObjImage()->GetWMFPlate(), nullptr);
    EXPECT_EQ(noPlate->GetRect(), QRect(10, 20, 60, 100));
    EXPECT_EQ(noPlate->GetDrawObjImage()->GetWMFPlate(), nullptr);
    // Apart from the background, the same bar.
    for (auto* bar : {fromPlate, fromImage, noPlate}) {
        // The value area is taken from the record as it stands and does not move or grow with the
        // plate. The fraction is 40 of 0 to 100.
        EXPECT_EQ(bar->GetBarRect(), QRect(20, 30, 20, 80));
        EXPECT_FLOAT_EQ(bar->Value().GetFraction(), 0.4f);
        EXPECT_EQ(bar->GetCurrentFill().color1, 0x0000FFu);
    }
}

TEST_F(GraphBuilderTest, ABarWithNeitherPictureNorBackgroundSetsTheScreensFlag)
{
    struct Case {
        const char* what;
        uint8_t subtype;
        uint32_t imageId;
        // The block holds the style, then the second colour, then the first colour. The solid rows
        // therefore carry the transparent colour in the third place, and the row of style 2 in the
        // second.
        testsupport::GraphFillBlock back;
        bool flag;
    };
    const Case cases[] = {
        {"transparent solid", GRAPH_BAR_RASTER, 0xFFFFFFFFu, {1, 0, COLOR_TRANSPARENT}, true},
        {"style 0 read as solid", GRAPH_BAR_RASTER, 0xFFFFFFFFu, {0, 0, COLOR_TRANSPARENT}, true},
        {"transparent second colour", GRAPH_BAR, 0xFFFFFFFFu, {2, COLOR_TRANSPARENT, 0}, true},
        {"with a picture", GRAPH_BAR_RASTER, graphtest::kPicture, {1, 0, COLOR_TRANSPARENT}, false},
        {"with a fill", GRAPH_BAR_RASTER, 0xFFFFFFFFu, {1, 0, 0xFF0000}, false},
        {"a pie", GRAPH_PIE_RASTER, 0xFFFFFFFFu, {1, 0, COLOR_TRANSPARENT}, false},
        {"a closed shape", GRAPH_CLOSED_RASTER, 0xFFFFFFFFu, {1, 0, COLOR_TRANSPARENT}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphRecord record = Record(c.subtype, 1);
        record.imageId = c.imageId;
        record.backFill = c.back;
        const QByteArray list = WriteObjectList({GraphObject(record)});
        DumpScreenSeed(list, false);
        // A new screen for each case, since every record uses depth 1 and the child count has to
        // be exactly 1. The graph is built whether or not the flag is set.
        CBaseScreen screen(&painter, 0x10002, 200, 200, nullptr);
        EXPECT_EQ(CGraphicFactory().BuildScreen(&screen, Span(list), 0, 0), c.flag);
        EXPECT_EQ(screen.GetChildCount(), 1u);
    }
}

TEST_F(GraphBuilderTest, FillStyleZeroIsSolidForPieAndMeter)
{
    for (uint8_t subtype : {GRAPH_PIE_RASTER, GRAPH_METER_RASTER}) {
        SCOPED_TRACE(subtype);
        GraphRecord record = Record(subtype, subtype);
        record.backFill = {0, 0, COLOR_TRANSPARENT};
        ASSERT_TRUE(Build(GraphObject(record)));
        // The pie's dial keeps its current look as a fill record and the meter's as a pen, so they
        // are different template instances. One cast fails for each subtype, and the checks below
        // use the one that succeeded.
        auto* dial = dynamic_cast<CDialGraph<uint16_t, CAbstractPieGraph, FillRecord>*>(
            host->GetChild(subtype));
        auto* meter = dynamic_cast<CDialGraph<uint16_t, CAbstractMeterGaugeGraph, QPen>*>(
            host->GetChild(subtype));
        ASSERT_TRUE(dial || meter);
        EXPECT_TRUE(dial ? dial->IsTransparent() : meter->IsTransparent());
    }
}

TEST_F(GraphBuilderTest, TheClosedGraphKeepsBackgroundStyleZeroWhereTheBarFillsSolid)
{
    // Style 0 in the closed graph is no fill at all; the bar reads it as solid.
    Set(kValueWord, 0);
    // With a value of 0 the value's own fill doesn't cover the sampled points, so they show the
    // background or the lack of one. Both graphs get the same red background block, and the bar
    // has no outline.
    GraphRecord bar = Record(GRAPH_BAR_RASTER, 1);
    bar.backFill = {0, 0, graphtest::kRed};
    bar.outline.reset();
    GraphRecord closed = Record(GRAPH_CLOSED_RASTER, 2);
    // Moves the closed graph 90 pixels to the right so that both can be drawn on one canvas
    // without overlapping.
    closed.x = 100, closed.areaX = 110;
    closed.shapeX = 110, closed.shapeY = 30, closed.shapeWidth = 20, closed.shapeHeight = 80;
    closed.backFill = {0, 0, graphtest::kRed};
    ASSERT_TRUE(Build(GraphObject(bar)));
    ASSERT_TRUE(Build(GraphObject(closed)));
    for (uint32_t depth : {1u, 2u}) {
        CGraphic* graph = Polled(depth);
        ASSERT_NE(graph, nullptr);
        graph->Draw(nullptr);
    }
    // (30, 70) is the middle of the bar's area, x 20 to 40 and y 30 to 110. For the closed graph,
    // (110, 70) lies on the left edge of its rectangle and (120, 70) in its middle.
    EXPECT_EQ(At(30, 70), graphtest::Rgb(graphtest::kRed));
    EXPECT_EQ(At(110, 70), qRgb(0, 0, 0)) << "the closed graph draws its outline";
    EXPECT_EQ(At(120, 70), graphtest::kWhite) << "but no background inside it";
}

TEST_F(GraphBuilderTest, ClosedShapesAreStoredRelativeToTheObject)
{
    GraphRecord triangle = Record(GRAPH_CLOSED_RASTER, 1);
    triangle.shape = SHAPE_TRIANGLE;
    // Points are recorded in screen coordinates, and the builder takes off the object's corner
    // (10, 20): (70, 20) becomes (60, 0) and (40, 119) becomes (30, 99).
    triangle.points = {{10, 20}, {70, 20}, {40, 119}};
    GraphRecord polygon = Record(GRAPH_CLOSED, 2);
    polygon.shape = SHAPE_POLYGON;
    // The last point lies left of the object. It is neither clamped nor refused: (-5, 60) is
    // stored as (-15, 40).
    polygon.points = {{10, 20}, {70, 20}, {70, 119}, {10, 119}, {-5, 60}};
    GraphRecord ellipse = Record(GRAPH_CLOSED_RASTER, 3);
    ellipse.shape = SHAPE_ELLIPSE;
    // Unlike the polygon's points, the ellipse's box is stored with the record's own numbers; the
    // object's corner is not taken off.
    ellipse.shapeX = 11, ellipse.shapeY = 12, ellipse.shapeWidth = 13, ellipse.shapeHeight = 14;
    ASSERT_TRUE(Build(GraphObject(triangle)));
    ASSERT_TRUE(Build(GraphObject(polygon)));
    ASSERT_TRUE(Build(GraphObject(ellipse)));

    auto* three = dynamic_cast<const CPolygonShape*>(ShapeAt(1));
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->GetCount(), 3u);
    EXPECT_EQ(three->GetPoints()[0], QPoint(0, 0)) << "the object's corner is the shape's origin";
    EXPECT_EQ(three->GetPoints()[1], QPoint(60, 0));
    EXPECT_EQ(three->GetPoints()[2], QPoint(30, 99));
    auto* five = dynamic_cast<const CPolygonShape*>(ShapeAt(2));
    ASSERT_NE(five, nullptr);
    ASSERT_EQ(five->GetCount(), 5u);
    EXPECT_EQ(five->GetPoints()[4], QPoint(-15, 40));
    auto* box = dynamic_cast<const CEllipseShape*>(ShapeAt(3));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(QRect(box->GetX(), box->GetY(), box->GetWidth(), box->GetHeight()),
              QRect(11, 12, 13, 14));

    // A shape byte outside 1-4 fails the record but the graph is still shown.
    GraphRecord unknown = Record(GRAPH_CLOSED_RASTER, 4);
    unknown.shape = 7;
    testsupport::DebugLines log;
    EXPECT_FALSE(Build(GraphObject(unknown)));
    auto* shapeless = dynamic_cast<CClosedGraph<uint16_t>*>(host->GetChild(4));
    ASSERT_NE(shapeless, nullptr);
    EXPECT_EQ(shapeless->GetShape(), nullptr);
}

TEST_F(GraphBuilderTest, ConditionsPickTheFillOrTheNeedleAndABadOneEndsTheList)
{
    Set(kValueWord, 60);
    GraphRecord pie = Record(GRAPH_PIE, 1);
    // The value 60 fails the first condition, above 80, and meets the second, above 50, so the pie
    // takes 0xFF0000.
    pie.cases = {GraphCase{Above(80), {1, 0, 0x00FF00}, 0},
                 GraphCase{Above(50), {1, 0, 0xFF0000}, 0}};
    GraphRecord meter = Record(GRAPH_METER, 2);
    meter.needle = 0x0000FF;
    // 60 is above 50, so the condition's needle colour replaces the default 0x0000FF. The colours
    // in the fill block differ from both, so using one of them by mistake would show.
    meter.cases = {GraphCase{Above(50), {1, 0x123456, 0x654321}, 0x00FF00}};
    ASSERT_TRUE(Build(GraphObject(pie)));
    ASSERT_TRUE(Build(GraphObject(meter)));
    auto* pieGraph = dynamic_cast<CPieGraph<uint16_t>*>(Polled(1));
    auto* meterGraph = dynamic_cast<CMeterGaugeGraph<uint16_t>*>(Polled(2));
    ASSERT_TRUE(pieGraph && meterGraph);
    EXPECT_EQ(pieGraph->GetCurrentFill().color1, 0xFF0000u);
    // The meter's fill block before the needle colour is not used.
    EXPECT_EQ(meterGraph->GetNeedlePen().color(), graphtest::Rgb(0x00FF00));

    // The second condition has an unknown reference kind: the first stays.
    GraphRecord bar = Record(GRAPH_BAR_RASTER, 3);
    RangeRecord broken = Above(10);
    broken.referenceKind = 9;
    bar.cases = {GraphCase{Above(50), {1, 0, 0x00FF00}, 0}, GraphCase{broken, {1, 0, 0xFF0000}, 0}};
    testsupport::DebugLines log;
    // The build reports failure, yet the bar stays on the screen with the first condition, which
    // 60 meets.
    EXPECT_FALSE(Build(GraphObject(bar)));
    auto* barGraph = dynamic_cast<CBarGraph<uint16_t>*>(Polled(3));
    ASSERT_NE(barGraph, nullptr);
    EXPECT_EQ(barGraph->GetCurrentFill().color1, 0x00FF00u);
}

TEST_F(GraphBuilderTest, TheScaleFollowsTheDirectionOfTheBar)
{
    struct Case {
        uint8_t direction;
        bool horizontal;
        bool vertical;
    };
    // The scale record describes both a horizontal and a vertical ruler, and the direction decides
    // which one is made: left and right give the horizontal one, up and down the vertical one. A
    // circular direction on a bar gives neither, but the build still succeeds.
    const Case cases[] = {{GRAPH_DIR_RIGHT, true, false},
                          {GRAPH_DIR_LEFT, true, false},
                          {GRAPH_DIR_DOWN, false, true},
                          {GRAPH_DIR_UP, false, true},
                          {GRAPH_DIR_CW, false, false}};
    uint16_t depth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        GraphRecord record = Record(GRAPH_BAR_RASTER, ++depth);
        record.direction = c.direction;
        testsupport::StraightRuler scale;
        scale.horizontalCount = 4;
        scale.verticalCount = 5;
        record.straightScale = scale;
        record.scriptId = 9;
        ASSERT_TRUE(Build(GraphObject(record)));
        auto* bar = dynamic_cast<CBarGraph<uint16_t>*>(host->GetChild(depth));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(dynamic_cast<CHLineRuler*>(bar->GetRuler()) != nullptr, c.horizontal);
        EXPECT_EQ(dynamic_cast<CVLineRuler*>(bar->GetRuler()) != nullptr, c.vertical);
        EXPECT_EQ(bar->GetBarRect(), QRect(20, 30, 20, 80))
            << "the script id and scale were stepped over";
    }
    // A pie takes its scale from the circular block and gets a circle ruler.
    GraphRecord pie = Record(GRAPH_PIE_RASTER, ++depth);
    pie.circularScale = GraphRecord::CircularScale{};
    ASSERT_TRUE(Build(GraphObject(pie)));
    auto* dial = dynamic_cast<CPieGraph<uint16_t>*>(host->GetChild(depth));
    ASSERT_NE(dial, nullptr);
    EXPECT_NE(dynamic_cast<CCircleRuler*>(dial->GetRuler()), nullptr);
}

TEST_F(GraphBuilderTest, SubtypesAndValueTypesNoGraphTakesBuildNothing)
{
    testsupport::DebugLines log;
    // The trend family (9, 16 and 17 to 22) has builders of its own.
    for (uint8_t subtype : {0, 10, 11, 12, 13, 14, 15, 23, 0x80, 0xFF}) {
        SCOPED_TRACE(subtype);
        // The body is that of a valid bar, so the subtype is the only thing the builder can
        // refuse.
        GraphRecord record = Record(GRAPH_BAR_RASTER, 1);
        EXPECT_FALSE(
            Build(ObjectRecord(OBJCAT_GRAPH, subtype, testsupport::WriteGraphBody(record))));
    }
    // Both digits of the type have to fit together: 0x14 has the float's low digit but the
    // two-byte high digit, and 0x02 has no size digit at all. One subtype of each graph kind is
    // tried with every value.
    for (uint8_t valueType : {0x14, 0x10, 0x15, 0x02, 0x32, 0x00}) {
        SCOPED_TRACE(valueType);
        for (uint8_t subtype : {GRAPH_BAR_RASTER, GRAPH_PIE, GRAPH_CLOSED_RASTER, GRAPH_METER}) {
            GraphRecord record = Record(subtype, 1);
            record.valueType = valueType;
            record.constantLimits.reset();
            EXPECT_FALSE(Build(GraphObject(record)));
        }
    }
    // Checked once at the end, which covers all the attempts above, since nothing removes children
    // from the screen in between.
    EXPECT_EQ(host->GetChildCount(), 0u);
}

TEST_F(GraphBuilderTest, ARecordCutShortBuildsNothing)
{
    // Between them the records hold the optional parts of a body: trigger, plate with colours,
    // both sorts of scale, script id, offset, limit devices and polygon points. None has
    // conditions, because a body that ends inside its conditions still leaves a graph behind.
    std::vector<GraphRecord> records;
    GraphRecord bar = Record(GRAPH_BAR, 1);
    bar.triggerKind = TRIGGER_DEFAULT;
    bar.plate.imageId = graphtest::kVector;
    bar.plate.width = 60, bar.plate.height = 100;
    bar.plate.colors = {{1, 1, 0, 0xFF}};
    testsupport::StraightRuler scale;
    scale.verticalCount = 3;
    bar.straightScale = scale;
    bar.scriptId = 4;
    bar.offset = HwWord(kValueWord + 1);
    records.push_back(bar);
    GraphRecord pie = Record(GRAPH_PIE_RASTER, 1);
    pie.circularScale = GraphRecord::CircularScale{};
    pie.constantLimits.reset();
    pie.outline.reset();
    records.push_back(pie);
    GraphRecord closed = Record(GRAPH_CLOSED_RASTER, 1);
    closed.shape = SHAPE_POLYGON;
    closed.points = {{10, 20}, {70, 20}, {40, 119}};
    records.push_back(closed);
    records.push_back(Record(GRAPH_METER, 1));
    testsupport::DebugLines log;
    for (const GraphRecord& record : records) {
        SCOPED_TRACE(record.subtype);
        const QByteArray body = testsupport::WriteGraphBody(record);
        // The cuts run from an empty body to one byte short of the full one.
        for (qsizetype cut = 0; cut < body.size(); ++cut) {
            SCOPED_TRACE(cut);
            // A copy of exactly the cut length, so that ASan sees any read past it.
            const std::vector<uint8_t> bytes(body.begin(), body.begin() + cut);
            bool flag = false;
            EXPECT_FALSE(CGraphicFactory()._CreateIndirectGraphObject(host.get(), bytes,
                                                                      record.subtype, flag));
            EXPECT_EQ(host->GetChildCount(), 0u);
        }
        DumpScreenSeed(WriteObjectList({GraphObject(record)}), false);
        // The uncut record has to build, which shows that the failures above came from the cut and
        // not from the record itself.
        ASSERT_TRUE(Build(GraphObject(record)));
        // The graph just built sits at depth 1, and the next record expects a screen with no
        // children, so the screen is replaced.
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 200, 200, nullptr);
    }

    // A condition count beyond the conditions ends the list at the first
    // missing one: the graph keeps those before it.
    GraphRecord counted = Record(GRAPH_BAR_RASTER, 1);
    // One condition is written but three are announced, so reading the second one fails. The
    // result is false, and the bar is still there.
    counted.cases = {GraphCase{Above(10), {1, 0, 0x00FF00}, 0}};
    counted.caseCount = 3;
    EXPECT_FALSE(Build(GraphObject(counted)));
    EXPECT_EQ(host->GetChildCount(), 1u);
}

TEST_F(GraphBuilderTest, AClosedGraphAndItsScaleLargerThanTheScreenAskForNoMoreThanTheScreensPixels)
{
    // A damaged record may give a graph and its scale any size up to 32767
    // x 32767 (4 GiB of picture): their pictures hold what lies on the screen.
    const struct {
        const char* what;
        uint8_t direction;
    } table[] = {
        {"growing up, with a vertical scale", GRAPH_DIR_UP},
        {"growing right, with a horizontal scale", GRAPH_DIR_RIGHT},
    };
    uint16_t depth = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        Set(kValueWord, 50);
        GraphRecord record = Record(GRAPH_CLOSED_RASTER, ++depth);
        record.direction = row.direction;
        // The object, its value area and its shape all reach far beyond the 200 by 200 screen
        // while their corners stay on it, so some part has to be drawn.
        record.width = 32767, record.height = 32767;
        record.areaWidth = 32000, record.areaHeight = 32000;
        record.shapeX = 20, record.shapeY = 30, record.shapeWidth = 32000, record.shapeHeight = 32000;
        testsupport::StraightRuler scale;
        scale.horizontalCount = 4;
        scale.verticalCount = 5;
        scale.horizontal = {0, 150, 32767, 30000, 0, 0xFFFFFF, 0};
        scale.vertical = {150, 0, 30000, 32767, 0, 0xFFFFFF, 0};
        record.straightScale = scale;
        ASSERT_TRUE(Build(GraphObject(record)));
        ASSERT_NO_FATAL_FAILURE(DrawWithinTheScreensPixels(depth, 1));
        // The helper clears the canvas and draws only the graph at this depth, so a pixel that
        // isn't white comes from this row's graph.
        EXPECT_LT(Count(QRect(0, 0, 200, 200), graphtest::kWhite), 200 * 200) << "the graph is drawn";
    }
}

TEST_F(GraphBuilderTest, BarAndDialPicturesLargerThanTheScreenAskForNoMoreThanTheScreensPixels)
{
    // A vector picture drawn at a damaged record's size (up to 65535 x
    // 65535) renders only the part on the screen: the same part as before.
    const struct {
        const char* what;
        uint8_t subtype;
        uint8_t imageKind;
        uint32_t imageId;
        QRgb shown;  // the picture's colour at the screen's middle
    } table[] = {
        {"a bar with a vector picture", GRAPH_BAR_RASTER, 16, graphtest::kVector, graphtest::Rgb(graphtest::kGreen)},
        {"a dial with a vector picture", GRAPH_PIE_RASTER, 16, graphtest::kVector, graphtest::Rgb(graphtest::kGreen)},
    };
    uint16_t depth = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        Set(kValueWord, 50);
        GraphRecord record = Record(row.subtype, ++depth);
        record.imageKind = row.imageKind;
        record.imageId = row.imageId;
        // The object keeps its corner at (10, 20) and runs off the screen to the right and below.
        // The value area and the dial's radius keep their small sizes, so most of the visible part
        // shows the picture.
        record.width = 65535, record.height = 65535;
        ASSERT_TRUE(Build(GraphObject(record)));
        // The second draw copies the rendered picture again.
        ASSERT_NO_FATAL_FAILURE(DrawWithinTheScreensPixels(depth, 2));
        // (150, 150) is inside the enlarged object but clear of the value area and of the dial,
        // which ends at x 65 and y 95, so the picture's colour is seen. (5, 5) lies outside the
        // object's corner and must stay white.
        EXPECT_EQ(canvas.pixel(150, 150), row.shown);
        EXPECT_EQ(canvas.pixel(5, 5), graphtest::kWhite) << "nothing left of and above the graph";
    }
}
