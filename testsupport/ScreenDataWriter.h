#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// Writers of screen object data: the record list that the screen factory
// walks and the sub-records that the object builders share. Every object
// family adds a writer of its own record body here; the sub-record writers
// append to a ByteWriter and answer how many bytes they wrote.

// One object record. The head's body length is the body's size unless
// `length` says otherwise (a record that lies about its length).
struct ObjectRecord {
    ObjectRecord() = default;
    ObjectRecord(uint8_t c, uint8_t s, QByteArray b = {}, std::optional<uint16_t> l = std::nullopt)
        : category(c), subtype(s), body(std::move(b)), length(l)
    {
    }
    uint8_t category = 0;
    uint8_t subtype = 0;
    QByteArray body;
    std::optional<uint16_t> length;
};

// The count word and the records; `count` overrides the number written.
QByteArray WriteObjectList(const std::vector<ObjectRecord>& records, std::optional<uint16_t> count = std::nullopt);

// The id and depth that most record bodies begin with.
size_t WriteObjectHead(platform::ByteWriter& out, uint16_t id, uint16_t depth);

// Text property record; optional fields are written when present, and the
// flag and style bits that announce them are set from them.
struct TextProps {
    int16_t height = 16;
    uint8_t flags = 0;  // bits 0, 1 and 7; bits 2-6 follow the fields below
    uint8_t blink = 0;
    std::optional<int16_t> width;
    std::optional<uint16_t> margin;
    std::optional<uint16_t> lineSpacing;  // direct records only
    std::optional<uint16_t> charSpacing;  // direct records only
    std::optional<int16_t> escapement;    // the extension word with its bit 0
    uint32_t textColor = 0;
    uint32_t backColor = 0xFFFFFF;
    uint8_t style = 0;  // bits 0-3; the face-name bit follows faceName
    uint8_t charSet = 0;
    std::optional<QString> faceName;
};
size_t WriteTextPropDirect(platform::ByteWriter& out, const TextProps& props);
size_t WriteTextPropReference(platform::ByteWriter& out, const TextProps& props);
size_t WriteDirectText(platform::ByteWriter& out, const QString& text, uint8_t alignment, const TextProps& props);
size_t WriteReferenceText(platform::ByteWriter& out, uint16_t textId, uint8_t alignment, const TextProps& props);

// Image plate record; an id of 0xFFFFFFFF writes the 4-byte "no plate".
struct PlateColor {
    uint8_t category = 0;
    uint8_t style = 1;
    uint32_t color2 = 0;
    uint32_t color = 0;
};
struct PlateRecord {
    uint32_t imageId = 0xFFFFFFFFu;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<PlateColor> colors;
};
size_t WriteWmfPlate(platform::ByteWriter& out, const PlateRecord& plate);

// Condition record: reference kind 0/1, 10 (device) or 11 (constant).
struct RangeTerm {
    uint8_t kind = 11;
    uint8_t op = 5;
    uint32_t constant = 0;
    CDeviceInfo device;
};
struct RangeRecord {
    uint8_t referenceKind = 0;
    uint8_t dataKind = 0;
    uint32_t constant = 0;
    CDeviceInfo device;
    std::vector<RangeTerm> terms;
};
size_t WriteRange(platform::ByteWriter& out, const RangeRecord& range);
// A condition on the object's own value: one comparison (op) with a constant.
RangeRecord ValueCondition(uint8_t dataKind, uint8_t op, uint32_t constant);

// Trigger records (the trigger kind itself stands in the caller's record).
size_t WriteBitTrigger(platform::ByteWriter& out, uint8_t level, const CDeviceInfo& device);
struct TriggerBit {
    uint8_t level = 1;
    CDeviceInfo device;
};
size_t WriteMultiBitTrigger(platform::ByteWriter& out, uint8_t combine, const std::vector<TriggerBit>& bits);
size_t WriteRangeTrigger(platform::ByteWriter& out, uint8_t valueType, const CDeviceInfo& device,
                         const RangeRecord& range);

// Background image record of a graph, mode other than 1 (13 bytes).
size_t WriteBackgroundImage(platform::ByteWriter& out, uint8_t kind, uint32_t imageId, int16_t x, int16_t y,
                            uint16_t width, uint16_t height);

// Straight ruler record: head, optional tick length, and one 20-byte block
// per non-zero division count.
struct ScaleBlock {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 100;
    uint16_t height = 20;
    uint32_t lineColor = 0;
    uint32_t backColor = 0xFFFFFF;
    uint32_t frameColor = 0;
};
struct StraightRuler {
    uint8_t flags = 0;  // bit 3 follows tickLength
    uint8_t kind = 0;
    uint16_t horizontalCount = 0;
    uint16_t verticalCount = 0;
    std::optional<uint16_t> tickLength;
    ScaleBlock horizontal;
    ScaleBlock vertical;
};
size_t WriteStraightRuler(platform::ByteWriter& out, const StraightRuler& ruler);
size_t WriteCircularRuler(platform::ByteWriter& out, uint8_t flags, uint8_t kind, uint8_t divisions,
                          uint32_t color, int16_t length);

// Animation record body (category 7). The flag bits for the frame time (2),
// no devices (3), no second device (4) and the trigger kind (5) follow the
// fields given; `flags` adds further bits.
struct AnimationRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0;
    uint32_t imageId = 0;
    std::optional<uint16_t> frameTime;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;  // the trigger record as written by the trigger writers
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 10;
    uint16_t height = 10;
    std::optional<CDeviceInfo> runBit;
    std::optional<CDeviceInfo> pauseBit;
};
QByteArray WriteAnimationBody(const AnimationRecord& record);

// Memo pad record body (category 15). Flag bits 0-4 and 6 follow the fields
// given; `flags` adds the others (bit 5, save on leave).
struct MemoBackground {
    bool vector = false;
    uint8_t kind = 1;                  // plain form
    uint32_t imageId = 0xFFFFFFFFu;    // vector form: 0xFFFFFFFF is an area alone
    std::optional<PlateRecord> plate;  // vector form: a plate instead of the area
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};
struct MemopadRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint16_t flags = 0;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;
    std::vector<CDeviceInfo> wordDevices;  // none or three
    std::optional<CDeviceInfo> statusDevice;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 100;
    uint16_t height = 80;
    uint8_t penStyle = 0;
    uint8_t penWidth = 3;
    uint32_t penColor = 0x0000FF;
    std::optional<std::pair<uint8_t, uint32_t>> framePen{{1, 0}};  // width and colour; none sets bit 2
    uint8_t fillKind = 1;
    uint32_t fillColor2 = 0;
    uint32_t fillColor = 0xFFFFFF;
    std::optional<MemoBackground> background;
};
QByteArray WriteMemopadBody(const MemopadRecord& record);

}  // namespace testsupport
