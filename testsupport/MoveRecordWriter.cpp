/*
 * Writes the body of a part record and wraps it as a screen object. The subtype steers two
 * choices: its range picks the movement fields, and whether it is odd or even picks the ending,
 * two bit pictures or a word part. Subtype 5, for instance, writes a position device, the line's
 * limits and end points, and later the on and off pictures. The flags byte goes out early and
 * tells which optional fields follow.
 */
#include "testsupport/MoveRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kMoveCategory = 4;

uint8_t FlagsOf(const MoveRecord& record)
{
    // Only bits 0x04, 0x08 and 0x10 are taken from the caller, so a stray bit cannot announce a
    // field that is not set: flags 0x05 without an offset gives 0x04.
    uint8_t flags = record.flags & 0x1C;
    flags |= record.offset ? 0x01 : 0x00;
    flags |= record.scriptId ? 0x02 : 0x00;
    flags |= record.scrollStep ? 0x20 : 0x00;
    flags |= record.triggerKind ? 0x40 : 0x00;
    flags |= record.options ? 0x80 : 0x00;
    return flags;
}

void WriteMovement(ByteWriter& out, const MoveRecord& record)
{
    const uint8_t subtype = record.subtype;
    // A fixed point needs no position device, so subtypes 1 and 2 return before one is written.
    if (subtype <= 2) {
        out.WriteI16(record.fixedX);
        out.WriteI16(record.fixedY);
        return;
    }
    WriteDeviceCode(out, record.position, false);
    if (subtype <= 4) {
        out.WriteU8(uint8_t(record.route.size()));
        for (const QPoint& point : record.route) {
            out.WriteI16(int16_t(point.x()));
            out.WriteI16(int16_t(point.y()));
        }
    } else if (subtype <= 6) {
        out.WriteU32(record.minimum);
        out.WriteU32(record.maximum);
        out.WriteU16(record.startX);
        out.WriteU16(record.startY);
        out.WriteU16(record.endX);
        out.WriteU16(record.endY);
    } else {
        WriteDeviceCode(out, record.positionY, false);
    }
}

void WriteBitPicture(ByteWriter& out, const BitPartPicture& picture)
{
    out.WriteU8(0);
    out.WriteU8(picture.type);
    // Only the low nibble chooses the form, so type 0x21 still writes a sub screen's kind and
    // number, while 0x22 writes a picture file's kind and id.
    if ((picture.type & 0x0F) == 1) {
        out.WriteU8(picture.screenKind);
        out.WriteU16(picture.screenNumber);
    } else {
        out.WriteU8(picture.kind);
        out.WriteU32(picture.imageId);
    }
}

void WriteWordPart(ByteWriter& out, const MoveRecord& record)
{
    if (record.scrollStep)
        out.WriteU16(*record.scrollStep);
    if (record.scriptId)
        out.WriteU16(*record.scriptId);
    // An indirect part writes one source and kind and stops: no case count and no cases follow,
    // even if record.cases is filled.
    if (record.flags & 0x04) {
        out.WriteU8(record.source);
        out.WriteU8(record.kind);
        return;
    }
    out.WriteU8(uint8_t(record.cases.size()));
    for (const WordPartCase& partCase : record.cases) {
        out.WriteU8(0);
        WriteRange(out, partCase.range);
        out.WriteU8(partCase.source);
        out.WriteU8(partCase.kind);
        if (partCase.source == 1)
            out.WriteU16(partCase.screenNumber);
        else
            out.WriteU32(partCase.imageId);
    }
}

}  // namespace

QByteArray WriteMoveBody(const MoveRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(FlagsOf(record));
    if (record.options)
        out.WriteU64(*record.options);
    out.WriteU8(record.valueType);
    out.WriteU8(record.positionType);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    WriteDeviceCode(out, record.value, false);
    if (record.offset)
        WriteDeviceCode(out, *record.offset, false);
    out.WriteU8(record.anchor);
    WriteMovement(out, record);
    out.WriteI16(record.width);
    out.WriteI16(record.height);
    if (record.subtype % 2 == 1) {
        WriteBitPicture(out, record.on);
        WriteBitPicture(out, record.off);
    } else {
        WriteWordPart(out, record);
    }
    QByteArray body = out.Take();
    body.chop(qsizetype(record.cut));
    return body;
}

ObjectRecord MoveObject(const MoveRecord& record)
{
    return ObjectRecord(kMoveCategory, record.subtype, WriteMoveBody(record));
}

}  // namespace testsupport
