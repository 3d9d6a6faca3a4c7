#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>
#include <QPoint>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the part records of the screen object data (category 4): a
// part shown by a bit or a word value, at a fixed point, at route points, on
// a line or at X and Y device values.

// A picture of a bit part: a sub screen (kind and number) or a picture file.
struct BitPartPicture {
    uint8_t type = 0x02;  // low nibble 1 = sub screen; high nibble the options
    uint8_t screenKind = 2;
    uint16_t screenNumber = 1;
    uint8_t kind = 4;
    uint32_t imageId = 1;
};

// A case of a word part: its condition and a sub screen or a picture file.
struct WordPartCase {
    RangeRecord range;
    uint8_t source = 2;  // 1 = sub screen
    uint8_t kind = 4;
    uint16_t screenNumber = 1;
    uint32_t imageId = 1;
};

struct MoveRecord {
    uint8_t subtype = 2;
    uint16_t id = 1;
    uint16_t depth = 1;
    // Bits 0x01, 0x02, 0x20, 0x40 and 0x80 follow the fields below; the
    // others (0x04 indirect, 0x08 stretch, 0x10 USB storage) are given here.
    uint8_t flags = 0;
    std::optional<uint64_t> options;
    uint8_t valueType = 0x12;
    uint8_t positionType = 0x12;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;
    CDeviceInfo value;
    std::optional<CDeviceInfo> offset;
    uint8_t anchor = 0x11;
    // Movement fields: fixed point (1, 2), route (3, 4), line (5, 6), XY (7, 8).
    int16_t fixedX = 0;
    int16_t fixedY = 0;
    CDeviceInfo position;
    CDeviceInfo positionY;
    std::vector<QPoint> route;
    uint32_t minimum = 0;
    uint32_t maximum = 100;
    uint16_t startX = 0, startY = 0, endX = 100, endY = 0;
    // Part body.
    int16_t width = 20;
    int16_t height = 10;
    BitPartPicture on;
    BitPartPicture off;
    std::optional<uint16_t> scrollStep;
    std::optional<uint16_t> scriptId;
    uint8_t source = 2;  // indirect display: 1 = sub screens
    uint8_t kind = 4;
    std::vector<WordPartCase> cases;
    // Cuts the body short by this many bytes.
    size_t cut = 0;
};
QByteArray WriteMoveBody(const MoveRecord& record);
ObjectRecord MoveObject(const MoveRecord& record);

}  // namespace testsupport
