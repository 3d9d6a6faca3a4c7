#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>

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

}  // namespace testsupport
