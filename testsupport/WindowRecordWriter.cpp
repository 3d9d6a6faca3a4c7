/*
 * Serialises window records into the byte layout of screen object data, for tests that need such
 * data as input. Each body writer emits the object head first, then the kind's fields in a fixed
 * order through a ByteWriter. Each matching Object function wraps that body in an ObjectRecord
 * with the window category and a subtype. The order of the writes is the format, so moving one
 * shifts every field after it.
 */
#include "testsupport/WindowRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kWindowCategory = 14;

void WritePlacement(ByteWriter& out, uint8_t anchor, int16_t x, int16_t y)
{
    out.WriteU8(anchor);
    out.WriteI16(x);
    out.WriteI16(y);
}

}  // namespace

// The flags byte comes ahead of the device codes because it announces whether a second code, the
// offset, follows the bit's.
QByteArray WriteBitWindowBody(const BitWindowRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(record.offset ? 0x01 : 0x00);
    out.WriteU8(record.screenKind);
    WriteDeviceCode(out, record.bit, false);
    if (record.offset)
        WriteDeviceCode(out, *record.offset, false);
    WritePlacement(out, record.anchor, record.x, record.y);
    out.WriteU8(record.onState);
    out.WriteU16(record.screenNumber);
    return out.Take();
}

ObjectRecord BitWindowObject(const BitWindowRecord& record)
{
    return ObjectRecord(kWindowCategory, record.subtype, WriteBitWindowBody(record));
}

QByteArray WriteWordWindowBody(const WordWindowRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    // Each flag mirrors a field of the record, so flags and optional parts cannot disagree: an
    // offset plus indirect without a script gives 0x01 | 0x04 = 0x05.
    uint8_t flags = record.offset ? 0x01 : 0x00;
    flags |= record.scriptId ? 0x02 : 0x00;
    flags |= record.indirect ? 0x04 : 0x00;
    out.WriteU8(flags);
    out.WriteU8(record.valueType);
    out.WriteU8(record.screenKind);
    WriteDeviceCode(out, record.value, false);
    if (record.offset)
        WriteDeviceCode(out, *record.offset, false);
    WritePlacement(out, record.anchor, record.x, record.y);
    if (record.scriptId)
        out.WriteU16(*record.scriptId);
    // The count takes one byte, so a record must hold at most 255 cases.
    out.WriteU8(static_cast<uint8_t>(record.cases.size()));
    for (const WindowCase& windowCase : record.cases) {
        out.WriteU8(0);
        WriteRange(out, windowCase.range);
        out.WriteU16(windowCase.screenNumber);
    }
    return out.Take();
}

ObjectRecord WordWindowObject(const WordWindowRecord& record)
{
    return ObjectRecord(kWindowCategory, record.subtype, WriteWordWindowBody(record));
}

QByteArray WriteFixedWindowBody(const FixedWindowRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(0);
    out.WriteU8(record.screenKind);
    // Here the screen number precedes the placement; in the bit body it comes last.
    out.WriteU16(record.screenNumber);
    WritePlacement(out, record.anchor, record.x, record.y);
    return out.Take();
}

ObjectRecord FixedWindowObject(const FixedWindowRecord& record)
{
    return ObjectRecord(kWindowCategory, 5, WriteFixedWindowBody(record));
}

}  // namespace testsupport
