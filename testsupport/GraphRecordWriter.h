#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// Writer of the bar, pie, closed-shape and meter gauge graph records of the
// screen object data (category 11, subtypes 1-8). The odd subtype of each
// pair writes its background as an image plate (`plate`, or the bare
// rectangle when the plate has no image), the even one as a direct image
// reference. Flag bits 0x01 (offset device), 0x02 (script), 0x04 (constant
// limits), 0x08 (scale), 0x40 (trigger kind) and 0x80 (no outline) follow
// the fields given; `flags` adds any other bits.
struct GraphFillBlock {
    uint8_t style = 1;
    uint32_t color2 = 0;
    uint32_t color1 = 0;
};
struct GraphCase {
    RangeRecord condition;
    GraphFillBlock fill;  // bar, pie, closed
    uint32_t needle = 0;  // meter
};
struct GraphRecord {
    uint8_t subtype = 2;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0;
    uint8_t valueType = 0x12;  // 16-bit unsigned
    uint8_t direction = 32;
    uint8_t shape = 0;  // closed graphs
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    // Constant limits, written as two 4-byte words whatever the value width;
    // without them the two limit devices.
    std::optional<std::pair<uint32_t, uint32_t>> constantLimits{{100, 0}};  // maximum, minimum
    CDeviceInfo maxDevice;
    CDeviceInfo minDevice;
    CDeviceInfo value;
    std::optional<CDeviceInfo> offset;
    // Background block.
    uint8_t imageKind = 1;
    uint32_t imageId = 0xFFFFFFFFu;
    PlateRecord plate;  // odd subtypes with an image
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 100;
    uint16_t height = 100;
    // Bar and closed: the fill area; pie and meter: centre, radius and angles.
    int16_t areaX = 0;
    int16_t areaY = 0;
    uint16_t areaWidth = 100;
    uint16_t areaHeight = 100;
    int16_t centreX = 50;
    int16_t centreY = 50;
    uint16_t radius = 40;
    uint16_t zeroAngle = 225;
    uint16_t fullAngle = 315;
    std::optional<uint32_t> outline = 0;  // none sets flag 0x80
    GraphFillBlock backFill{1, 0xFFFFFF, 0xFFFFFF};
    // Closed graph shape: a box for shapes 1 and 2, points for 3 and 4.
    int16_t shapeX = 0;
    int16_t shapeY = 0;
    int16_t shapeWidth = 100;
    int16_t shapeHeight = 100;
    std::vector<std::pair<int16_t, int16_t>> points;
    std::optional<uint16_t> scriptId;
    std::optional<StraightRuler> straightScale;  // bar and closed
    struct CircularScale {
        uint8_t flags = 0;
        uint8_t kind = 0;
        uint8_t divisions = 4;
        uint32_t color = 0;
        int16_t length = 5;
    };
    std::optional<CircularScale> circularScale;  // pie and meter
    GraphFillBlock valueFill{1, 0x0000FF, 0x0000FF};
    uint32_t needle = 0x0000FF;  // meter
    std::vector<GraphCase> cases;
    std::optional<uint8_t> caseCount;  // overrides the count written
};
QByteArray WriteGraphBody(const GraphRecord& record);
ObjectRecord GraphObject(const GraphRecord& record);

// A range or limit pair of the trend-family records: two 4-byte constants,
// or two devices when the constants are absent.
struct GraphRangeBlock {
    std::optional<std::pair<uint32_t, uint32_t>> constants{{100, 0}};  // maximum, minimum
    CDeviceInfo maxDevice;
    CDeviceInfo minDevice;
};
struct GraphPen {
    uint8_t style = 0;
    uint8_t width = 1;
    uint32_t color = 0x0000FF;
};

// Writer of the real-time trend record (category 11, subtypes 9 and 16).
// Flag bits 0x01 (offset device), 0x02 (second option word), 0x04
// (constant common range), 0x08 (scale), 0x10 (option word), 0x20 and 0x40
// (limits) and 0x80 (no frame) follow the fields given; option word bits
// 0x01 (drop count), 0x02 (limit devices), 0x04 (reference lines), 0x08
// (trigger kind), 0x10 (period device) and 0x20 (own ranges) likewise. The
// option word is written when any of its bits is set or `writeOption`.
struct TrendSeriesRecord {
    CDeviceInfo source;
    GraphRangeBlock ownRange;  // with own ranges
    GraphPen pen;
    uint32_t highColor = 0x00FFFF;
    uint32_t lowColor = 0xFF0000;
};
struct TrendLineRecord {
    std::optional<CDeviceInfo> device;
    uint32_t value = 50;
    bool label = false;
    GraphPen pen;
};
struct TrendRecord {
    uint8_t subtype = 16;
    uint16_t id = 1;
    uint16_t depth = 1;
    bool writeOption = false;
    uint8_t format = 0x12;
    uint8_t direction = 1;
    std::optional<uint8_t> seriesCount;  // overrides the count written
    std::optional<uint16_t> dropCount;
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    bool ownRanges = false;
    GraphRangeBlock range;  // the common range
    std::optional<CDeviceInfo> offset;
    // Background block: subtype 9 an image id (a plate when not 0xFFFFFFFF),
    // subtype 16 a kind and an image id; then the rectangle.
    uint8_t imageKind = 1;
    uint32_t imageId = 0xFFFFFFFFu;
    PlateRecord plate;  // subtype 9 with an image
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 200;
    uint16_t height = 120;
    int16_t plotX = 10;
    int16_t plotY = 10;
    uint16_t plotWidth = 180;
    uint16_t plotHeight = 100;
    std::optional<uint32_t> frameColor = 0;
    GraphFillBlock fill{1, 0xFFFFFF, 0xFFFFFF};
    std::optional<CDeviceInfo> periodDevice;
    uint16_t period = 10;  // 100 ms units
    uint16_t sampleCount = 50;
    // Limits: constants, or devices with limitDevices.
    bool limitDevices = false;
    std::optional<uint32_t> high;
    std::optional<uint32_t> low;
    CDeviceInfo highDevice;
    CDeviceInfo lowDevice;
    std::vector<TrendSeriesRecord> series;
    std::optional<std::vector<TrendLineRecord>> lines;
    std::optional<uint16_t> option2;
    std::optional<StraightRuler> scale;
};
QByteArray WriteTrendBody(const TrendRecord& record);
ObjectRecord TrendObject(const TrendRecord& record);

// Writer of the scatter record (category 11, subtypes 19 to 22): logged XY
// series (19, 20) or real XY series (21, 22). Flag 0x04 (no outline) and
// 0x02 (scale) follow the
// fields given; `flags` gives the others (0x01 values only, 0x38 line mode,
// 0x40 variable blocks). The second flags are written when any is set:
// bit 0 with a trigger kind or an option word, bit 1 with reference lines.
struct ScatterSegmentBlock {
    GraphRangeBlock range;
    GraphRangeBlock xRange;  // written unless flag 0x01
    std::optional<std::pair<uint8_t, uint8_t>> point;  // kind, size
    uint32_t pointColor = 0x0000FF;
    std::optional<GraphPen> line = GraphPen{};
    // upper, lower, upper line, lower line, upper point, lower point
    std::optional<std::array<uint32_t, 6>> limits;
};
struct ScatterSeriesRecord {
    uint16_t id = 0;  // logged XY: the logging number
    // 0x0002, 0x0004, 0x0008, 0x0400, 0x0800, 0x2000, 0x4000 follow the fields
    uint16_t flags = 0;
    uint8_t valueType = 0x12;
    uint16_t pointCount = 4;  // logged XY: the item count K
    // Logged XY: the item numbers written as they are (K + 1 of them in a
    // well-formed record); without them flag 0x2000 says the items are 0 to K.
    std::optional<std::vector<uint16_t>> items;
    // Real XY only.
    CDeviceInfo command;
    CDeviceInfo countDevice;  // variable blocks
    std::optional<CDeviceInfo> offset;
    CDeviceInfo value;
    ScatterSegmentBlock segment;
};
struct ScatterLineRecord {
    uint8_t kind = 0;  // bit 0 device, bit 1 X axis
    uint32_t value = 50;
    CDeviceInfo device;
    GraphPen pen;
};
struct ScatterRecord {
    uint8_t subtype = 22;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0x01;
    uint8_t orientation = 1;
    uint16_t sampleCount = 4;
    std::optional<StraightRuler> scale;
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    uint8_t imageKind = 1;
    uint32_t imageId = 0xFFFFFFFFu;
    PlateRecord plate;  // subtypes 19 and 21 with an image
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 200;
    uint16_t height = 120;
    uint16_t plotX = 10;
    uint16_t plotY = 10;
    uint16_t plotWidth = 180;
    uint16_t plotHeight = 100;
    std::optional<uint32_t> outline = 0;
    GraphFillBlock fill{1, 0xFFFFFF, 0xFFFFFF};
    std::vector<ScatterSeriesRecord> series;
    std::optional<std::vector<ScatterLineRecord>> lines;
    std::optional<uint16_t> option;
};
QByteArray WriteScatterBody(const ScatterRecord& record);

// Writer of the log-trend record (category 11, subtypes 17 and 18). Flags
// 0x0002 (script), 0x0004 (constant common range), 0x0008 (scale), 0x0010
// (count device), 0x0020 and 0x0040 (limits), 0x0080 (no outline), 0x0100
// (series devices), 0x0200 (reference lines), 0x0400 and 0x0800 (cursor and
// its device), 0x4000 (trigger kind) and 0x8000 (second flags, with own
// ranges) follow the fields given; `flags` adds 0x0001, 0x1000 and 0x2000.
struct LogTrendSeriesRecord {
    uint16_t item = 0;
    GraphRangeBlock ownRange;  // with own ranges
    GraphPen pen;
    uint32_t upperColor = 0x0000FF;
    uint32_t lowerColor = 0xFF0000;
    std::optional<CDeviceInfo> showDevice;
};
struct LogTrendRecord {
    uint8_t subtype = 18;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint16_t flags = 0;
    uint8_t valueType = 0x12;
    uint8_t orientation = 1;
    std::optional<uint8_t> seriesCount;  // overrides the count written
    bool ownRanges = false;
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    GraphRangeBlock range;
    uint8_t imageKind = 1;
    uint32_t imageId = 0xFFFFFFFFu;
    PlateRecord plate;  // subtype 17 with an image
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 200;
    uint16_t height = 120;
    int16_t plotX = 10;
    int16_t plotY = 10;
    uint16_t plotWidth = 180;
    uint16_t plotHeight = 100;
    std::optional<uint32_t> outline = 0;
    GraphFillBlock fill{1, 0xFFFFFF, 0xFFFFFF};
    std::optional<GraphPen> cursor;
    std::optional<CDeviceInfo> cursorDevice;
    uint16_t logging = 1;
    uint16_t step = 0;
    std::optional<CDeviceInfo> countDevice;
    uint16_t samples = 10;
    std::optional<uint32_t> upper;  // a value, or with flag 0x2000 upperDevice
    std::optional<uint32_t> lower;
    CDeviceInfo upperDevice;
    CDeviceInfo lowerDevice;
    std::vector<LogTrendSeriesRecord> series;
    std::optional<std::vector<ScatterLineRecord>> lines;  // kind bit 2: a label
    std::optional<uint16_t> scriptId;
    std::optional<StraightRuler> scale;
};
QByteArray WriteLogTrendBody(const LogTrendRecord& record);
ObjectRecord LogTrendObject(const LogTrendRecord& record);
ObjectRecord ScatterObject(const ScatterRecord& record);

}  // namespace testsupport
