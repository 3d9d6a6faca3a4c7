#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace testsupport {

// Writers of the character records of the input and output objects
// (category 3): the display (subtypes 2 and 6), the input (subtype 4) and
// the input-hooking display (subtypes 7 and 8). Flag bits that announce an
// optional field follow the field given; `flags` and `extended` hold the
// others.

struct CharDisplayRecord {
    uint8_t subtype = 2;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0;  // bit 3 swap, bit 4 hidden
    uint8_t codePageMarker = 0;
    uint16_t codePage = 0;
    uint8_t length = 4;
    uint8_t alignment = 0x11;
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    // Absent in the display part of an input that shows its input device.
    std::optional<CDeviceInfo> value;
    bool valueWithSize = false;  // the 9-byte code of a 255-byte string
    std::optional<CDeviceInfo> offset;
    PlateRecord plate;  // the vector forms
    uint8_t imageKind = 1;
    uint32_t imageId = 0xFFFFFFFFu;  // the raster forms
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 80;
    uint16_t height = 20;
    TextProps text;
};
// The body from the object flags on, as an input record embeds it.
void WriteCharDisplayPart(platform::ByteWriter& out, const CharDisplayRecord& record, bool vector);
QByteArray WriteCharDisplayBody(const CharDisplayRecord& record);
ObjectRecord CharDisplayObject(const CharDisplayRecord& record);

struct CharInputRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0;  // bit 2 vector display, bit 3 display's own device, bit 5 swap
    uint8_t securityLevel = 0;
    uint8_t group = 0;
    uint8_t order = 0;
    uint8_t keypadKind = 4;
    uint16_t keypadScreen = 0;
    uint8_t triggerKind = 1;
    QByteArray triggerRecord;
    std::optional<uint16_t> extended;  // bits 1, 4 and 7 follow the fields below
    std::optional<std::pair<uint16_t, uint16_t>> keypadPosition;
    CDeviceInfo write;
    std::optional<CDeviceInfo> offset;
    std::optional<CDeviceInfo> completion;
    std::optional<CDeviceInfo> autoCursor;
    std::optional<CDeviceInfo> interlock;
    std::optional<uint32_t> completionResetMs;
    CharDisplayRecord display;
};
QByteArray WriteCharInputBody(const CharInputRecord& record);
ObjectRecord CharInputObject(const CharInputRecord& record);

struct CharHookRecord {
    uint8_t subtype = 7;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t codePageMarker = 0;
    uint8_t length = 8;
    uint8_t alignment = 0x11;
    std::optional<uint8_t> sourceKind;
    std::optional<CDeviceInfo> source;  // written for source kind 3
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    PlateRecord plate;
    uint8_t imageKind = 1;
    uint32_t imageId = 0xFFFFFFFFu;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 80;
    uint16_t height = 20;
    TextProps text;
};
QByteArray WriteCharHookBody(const CharHookRecord& record);
ObjectRecord CharHookObject(const CharHookRecord& record);

}  // namespace testsupport
