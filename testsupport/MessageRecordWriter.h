#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the message records of the screen object data (category 5):
// bit messages (subtypes 1 and 2) and word messages (3 and 4).

// A text of a message body; a word-message text without id writes kind 0.
struct MessageText {
    std::optional<uint16_t> textId = 1;
    uint8_t alignment = 0;
    TextProps props;
    std::vector<PlateColor> colors;  // per plate state, with a picture or plate
};

struct MessageCase {
    RangeRecord range;
    MessageText text;
};

struct MessageRecord {
    uint8_t subtype = 4;
    uint16_t id = 1;
    uint16_t depth = 1;
    // Bits 0x01, 0x02, 0x04 and 0x40 follow the fields below.
    uint8_t dataType = 0x12;
    uint8_t alignment = 0;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;
    CDeviceInfo value;
    std::optional<CDeviceInfo> offset;
    // Subtypes 1, 2 and 4: the picture (0xFFFFFFFF none); subtype 3: the plate.
    uint8_t pictureKind = 1;
    uint32_t pictureId = 0xFFFFFFFFu;
    uint8_t categoryCount = 1;  // subtype 1
    QRect picture{0, 0, 60, 20};
    PlateRecord plate;
    QRect text{0, 0, 60, 20};
    std::optional<uint32_t> frameColor;
    std::optional<uint16_t> scriptId;
    // Bit messages.
    MessageText on;
    MessageText off;
    // Word messages.
    // The default text names no text id unless given one.
    MessageText fallback = [] {
        MessageText text;
        text.textId.reset();
        return text;
    }();
    std::vector<MessageCase> cases;
    // Cuts the body short by this many bytes.
    size_t cut = 0;
};
QByteArray WriteMessageBody(const MessageRecord& record);
ObjectRecord MessageObject(const MessageRecord& record);

}  // namespace testsupport
