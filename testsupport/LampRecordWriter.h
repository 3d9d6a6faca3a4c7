#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the lamp records of the screen object data (category 2) and of
// the lamp bodies that switch records end with.

// One look. Its text is written when the lamp's flags announce texts (bit 2):
// a direct text (flags bit 3) or a text-table text. The vector forms write
// the colour list instead of the kind and id: the byte 255 when `colors` is
// empty, else one 10-byte record per colour.
struct LampLookRecord {
    uint8_t kind = 1;
    uint32_t imageId = 0xFFFFFFFFu;
    uint8_t blink = 0;
    QString text = QStringLiteral("on");
    uint16_t textId = 1;
    TextProps textProps;
    std::vector<PlateColor> colors;
};

// A state of a word lamp (a condition) or of an N-state lamp (a value).
struct LampStateRecord {
    RangeRecord range;
    uint32_t value = 0;
    LampLookRecord look;
};

// The body of subtype 1-6 (bit, word, N-state; 3, 4 and 6 the vector forms).
struct LampBody {
    LampLookRecord on;
    LampLookRecord off;
    uint32_t plateImage = 0xFFFFFFFFu;
    uint8_t categoryCount = 1;
    LampLookRecord fallback;
    std::vector<LampStateRecord> states;
};
size_t WriteLampBody(platform::ByteWriter& out, uint8_t subtype, uint8_t flags, const LampBody& body);

struct LampRecord {
    uint8_t subtype = 1;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0;  // bits 0 and 1 follow offset and scriptId; bit 5 the trigger kind
    uint8_t dataType = 0x12;
    uint8_t alignment = 0;  // written when flags bit 2 is set and bit 3 clear
    int16_t x = 10;
    int16_t y = 20;
    uint16_t width = 40;
    uint16_t height = 30;
    // A trigger kind other than the default writes the extension word.
    uint8_t triggerKind = 1;
    QByteArray trigger;
    CDeviceInfo device;
    std::optional<CDeviceInfo> offset;
    std::optional<uint16_t> scriptId;
    uint8_t mode = 0;
    std::vector<CDeviceInfo> bits;
    LampBody body;
};
QByteArray WriteLampRecord(const LampRecord& record);
ObjectRecord LampObject(const LampRecord& record);

}  // namespace testsupport
