/*
 * Builds a screen that shows two words as four graphs each: a bar, a pie, a closed shape and a
 * meter. Graph fills in what the kinds share and the geometry of each, and AddGraphRow then adds
 * the scales and the shape outline before putting each record in the list. The PLC word's row uses
 * the image plate form and the internal word's row the direct image form. Ids come from the shared
 * ObjectList, so the order of the calls decides the depth of the graphs.
 */
#include "kernit/conditions/DataKind.h"
#include "testsupport/GraphRecordWriter.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

namespace sampleproject {

namespace {

// Graph kinds by subtype pair: the odd subtype carries its picture as an
// image plate, the even one as a direct image reference.
constexpr uint8_t kBar = 1;
constexpr uint8_t kPie = 3;
constexpr uint8_t kClosed = 5;
constexpr uint8_t kMeter = 7;
// Directions and shapes go into fields of their own and reuse the numbers of the kinds: 3 is both
// kPie and kClockwise. The constants are not interchangeable.
constexpr uint8_t kUp = 32;
constexpr uint8_t kRight = 1;
constexpr uint8_t kClockwise = 3;
constexpr uint8_t kEllipse = 2;
constexpr uint8_t kPolygon = 4;

constexpr uint32_t kGraphBack = 0x00F0F0F0;
constexpr uint32_t kValueFill = 0x00C08040;
constexpr uint32_t kHighFill = 0x004040E0;
constexpr uint32_t kOutline = 0x00404040;

// Columns are 196 apart, the graph width of 180 plus a gap of 16, and the last one ends at x 784.
// A change of kColumnWidth needs new positions here.
constexpr int kColumnX[] = {16, 212, 408, 604};
constexpr int kColumnWidth = 180;
// Two rows of a label and its graphs, one above the middle of the screen
// and one below it, ending above the navigation switches.
constexpr int kRowHeight = 180;
// The first label starts at y 8, so its graphs run from 40 to 220.
constexpr int kFirstLabelY = 8;
constexpr int kLabelToGraphs = 32;
constexpr int kSecondLabelY = kMiddleBottom;

// A graph of the kind (odd subtype) in its column of the row, on the device,
// from 0 to kGraphMaximum; above kGraphHigh it turns red.
testsupport::GraphRecord Graph(ObjectList& list, uint8_t kind, bool plateForm, int column, int top,
                               const CDeviceInfo& device)
{
    testsupport::GraphRecord record;
    // The direct form is always the next number: a bar is 1 as a plate and 2 as a direct image.
    // This holds only while kind is the odd subtype of its pair.
    record.subtype = plateForm ? kind : uint8_t(kind + 1);
    record.id = list.NextId();
    record.depth = record.id;
    record.valueType = kUnsigned16;
    // The maximum comes first, then the minimum.
    record.constantLimits = {{kGraphMaximum, 0}};
    record.value = device;
    const int left = kColumnX[column];
    record.x = int16_t(left);
    record.y = int16_t(top);
    record.width = kColumnWidth;
    record.height = kRowHeight;
    record.outline = kOutline;
    record.backFill = {1, kGraphBack, kGraphBack};
    record.valueFill = {1, kValueFill, kValueFill};
    // The comparison is strict, so a value equal to kGraphHigh keeps the normal fill.
    record.cases = {{testsupport::ValueCondition(DATAKIND_U16, CMP_GT, kGraphHigh),
                     {1, kHighFill, kHighFill},
                     kHighFill}};
    if (kind == kBar || kind == kClosed) {
        record.direction = kind == kBar ? kUp : kRight;
        // The bar fills 70 to 130 of the 180 wide column. The space to its left is for the scale
        // that AddGraphRow adds.
        record.areaX = int16_t(left + 70);
        record.areaY = int16_t(top + 10);
        record.areaWidth = 60;
        record.areaHeight = kRowHeight - 20;
        if (kind == kClosed) {
            // Replaces the bar's narrow area with a wide one of 160 by 100, centred in the graph's
            // square.
            record.areaX = int16_t(left + 10);
            record.areaY = int16_t(top + 40);
            record.areaWidth = kColumnWidth - 20;
            record.areaHeight = kRowHeight - 80;
        }
    } else {
        record.direction = kClockwise;
        // The centre lies 90 from each side of the square, so a radius of 75 leaves a margin of
        // 15.
        record.centreX = int16_t(left + kColumnWidth / 2);
        record.centreY = int16_t(top + kRowHeight / 2);
        record.radius = 75;
        record.zeroAngle = 225;
        record.fullAngle = 315;
        record.needle = kValueFill;
    }
    return record;
}

void AddGraphRow(ObjectList& list, const CDeviceInfo& device, uint16_t labelText, int labelY,
                 bool plateForm)
{
    // The label names the device; it shows on any value of the panel's word.
    AddLabel(list, InternalWord(), labelText, QRect(kColumnX[0], labelY, 300, 28));
    const int top = labelY + kLabelToGraphs;

    testsupport::GraphRecord bar = Graph(list, kBar, plateForm, 0, top, device);
    testsupport::StraightRuler scale;
    scale.verticalCount = 4;
    // The scale covers x 46 to 76, and the bar starts at 86. Its top and height repeat the bar's
    // area in Graph; if only one of them changes, the marks no longer line up with the fill.
    scale.vertical = {uint16_t(kColumnX[0] + 30),
                      uint16_t(top + 10),
                      30,
                      kRowHeight - 20,
                      kOutline,
                      kGraphBack,
                      kOutline};
    bar.straightScale = scale;
    list.Add(testsupport::GraphObject(bar));

    testsupport::GraphRecord pie = Graph(list, kPie, plateForm, 1, top, device);
    pie.circularScale = testsupport::GraphRecord::CircularScale{0, 0, 4, kOutline, 8};
    list.Add(testsupport::GraphObject(pie));

    testsupport::GraphRecord closed = Graph(list, kClosed, plateForm, 2, top, device);
    if (plateForm) {
        closed.shape = kEllipse;
        closed.shapeX = closed.areaX, closed.shapeY = closed.areaY;
        closed.shapeWidth = int16_t(closed.areaWidth),
        closed.shapeHeight = int16_t(closed.areaHeight);
    } else {
        // A house: the points are where they lie on the screen.
        const int16_t x = closed.areaX, y = closed.areaY;
        const int16_t w = int16_t(closed.areaWidth), h = int16_t(closed.areaHeight);
        closed.shape = kPolygon;
        // Runs clockwise from the left eave over the ridge. With an area of 160 by 100, the eaves
        // lie 33 below the ridge (100 / 3 in whole numbers) and the ridge is 80 in from the left.
        closed.points = {{x, int16_t(y + h / 3)},
                         {int16_t(x + w / 2), y},
                         {int16_t(x + w), int16_t(y + h / 3)},
                         {int16_t(x + w), int16_t(y + h)},
                         {x, int16_t(y + h)}};
    }
    list.Add(testsupport::GraphObject(closed));

    testsupport::GraphRecord meter = Graph(list, kMeter, plateForm, 3, top, device);
    meter.circularScale = testsupport::GraphRecord::CircularScale{0, 0, 8, kOutline, 8};
    list.Add(testsupport::GraphObject(meter));
}

}  // namespace

// Together the two rows cover subtypes 1 to 8: the odd ones in the first row, the even ones in the
// second.
std::vector<testsupport::ObjectRecord> GraphsScreenObjects()
{
    ObjectList list;
    AddGraphRow(list, PlcWord(), kTextGraphsPlc, kFirstLabelY, true);
    AddGraphRow(list, InternalWord(), kTextGraphsInternal, kSecondLabelY, false);
    AddNavigation(list, kGraphsScreen);
    return list.Take();
}

testsupport::ScreenMonitor GraphsScreenMonitor()
{
    testsupport::ScreenMonitor monitor;
    monitor.type = kBaseScreenType;
    monitor.number = kGraphsScreen;
    // The internal word is needed for its own row and also for the labels of both rows.
    monitor.devices = {PlcWord(), InternalWord()};
    return monitor;
}

}  // namespace sampleproject
