/*
 * Serializes character display, input and hook records into object bodies, and wraps each body as
 * an object of the input and output category. The fields carry no tags, so their order and the
 * flag bits are what make a body readable. Bits for optional fields are therefore derived from the
 * same optionals that decide whether the bytes are written. An input body ends with a complete
 * display part, produced by the same function that serves the standalone display.
 */
#include "testsupport/CharRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kIOCategory = 3;
constexpr uint8_t kCodePageMarker = 17;

// Copies the record bytes as given, without checking that they suit the kind. An absent kind
// writes nothing, even if record bytes are set, which matches the 0x40 flag that callers derive
// from the same optional.
void WriteTrigger(ByteWriter& out, const std::optional<uint8_t>& kind, const QByteArray& record)
{
    if (!kind)
        return;
    out.WriteU8(*kind);
    out.WriteBytes(record.constData(), size_t(record.size()));
}

// The vector form ignores kind and imageId, the raster form ignores the plate. Image id 0xFFFFFFFF
// ends the raster form after five bytes; another id is followed by eight more.
void WriteBackground(ByteWriter& out, bool vector, const PlateRecord& plate, uint8_t kind, uint32_t imageId)
{
    if (vector) {
        WriteWmfPlate(out, plate);
        return;
    }
    out.WriteU8(kind);
    out.WriteU32(imageId);
    if (imageId != 0xFFFFFFFFu)
        out.WriteZeros(8);
}

void WriteRect(ByteWriter& out, int16_t x, int16_t y, uint16_t width, uint16_t height)
{
    out.WriteI16(x);
    out.WriteI16(y);
    out.WriteU16(width);
    out.WriteU16(height);
}

}  // namespace

void WriteCharDisplayPart(ByteWriter& out, const CharDisplayRecord& record, bool vector)
{
    // Only bits 3 and 4 are taken from the caller. For example, flags 0xFF with an offset and no
    // trigger kind become 0x19.
    uint8_t flags = record.flags & 0x18;
    flags |= record.offset ? 0x01 : 0x00;
    flags |= record.triggerKind ? 0x40 : 0x00;
    out.WriteU8(flags);
    out.WriteU8(record.codePageMarker);
    if (record.codePageMarker == kCodePageMarker)
        out.WriteU16(record.codePage);
    out.WriteU8(0);
    out.WriteU8(record.length);
    out.WriteU8(record.alignment);
    WriteTrigger(out, record.triggerKind, record.triggerRecord);
    // No flag bit in this part follows the value, unlike the offset, so leaving it out does not
    // show in the flags byte.
    if (record.value)
        WriteDeviceCode(out, *record.value, record.valueWithSize);
    if (record.offset)
        WriteDeviceCode(out, *record.offset, false);
    WriteBackground(out, vector, record.plate, record.imageKind, record.imageId);
    WriteRect(out, record.x, record.y, record.width, record.height);
    WriteTextPropDirect(out, record.text);
}

QByteArray WriteCharDisplayBody(const CharDisplayRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    WriteCharDisplayPart(out, record, record.subtype == 2);
    return out.Take();
}

ObjectRecord CharDisplayObject(const CharDisplayRecord& record)
{
    return ObjectRecord(kIOCategory, record.subtype, WriteCharDisplayBody(record));
}

QByteArray WriteCharInputBody(const CharInputRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    uint8_t flags = record.flags & 0x2C;
    flags |= record.offset ? 0x01 : 0x00;
    flags |= record.completion ? 0x10 : 0x00;
    flags |= record.keypadPosition ? 0x40 : 0x00;
    // Clears bits 1, 4 and 7, which are then set again from the optional fields.
    uint16_t extended = record.extended.value_or(0) & ~0x0092;
    extended |= record.interlock ? 0x0002 : 0;
    extended |= record.autoCursor ? 0x0010 : 0;
    extended |= record.completionResetMs ? 0x0080 : 0;
    // An extended word given as 0 is still written, so a test can produce an empty one. An
    // interlock alone also forces the word, as 0x0002, and sets flag 0x80.
    const bool writeExtended = record.extended || extended != 0;
    flags |= writeExtended ? 0x80 : 0x00;
    out.WriteU8(flags);
    out.WriteU8(record.securityLevel);
    out.WriteU8(record.group);
    out.WriteU8(record.order);
    out.WriteU8(record.keypadKind);
    out.WriteU16(record.keypadScreen);
    out.WriteU8(record.triggerKind);
    if (writeExtended)
        out.WriteU16(extended);
    // The trigger record stands apart from its kind byte because the extended word comes between
    // them, so WriteTrigger does not fit here.
    out.WriteBytes(record.triggerRecord.constData(), size_t(record.triggerRecord.size()));
    if (record.keypadPosition) {
        out.WriteU8(0);
        out.WriteU16(record.keypadPosition->first);
        out.WriteU16(record.keypadPosition->second);
    }
    WriteDeviceCode(out, record.write, false);
    // The order of this list is the file order, and an absent device takes no bytes. Offset and
    // completion are announced in the flags byte, auto cursor and interlock in the extended word.
    for (const auto* device : {&record.offset, &record.completion, &record.autoCursor, &record.interlock}) {
        if (*device)
            WriteDeviceCode(out, **device, false);
    }
    if (record.completionResetMs)
        out.WriteU32(*record.completionResetMs);
    // The input's own bit 2 picks the vector or raster form; the subtype, id and depth inside the
    // embedded display are not used.
    WriteCharDisplayPart(out, record.display, (record.flags & 0x04) != 0);
    return out.Take();
}

ObjectRecord CharInputObject(const CharInputRecord& record)
{
    return ObjectRecord(kIOCategory, 4, WriteCharInputBody(record));
}

QByteArray WriteCharHookBody(const CharHookRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    uint8_t flags = record.sourceKind ? 0x20 : 0x00;
    flags |= record.triggerKind ? 0x40 : 0x00;
    out.WriteU8(flags);
    out.WriteU8(record.codePageMarker);
    if (record.codePageMarker == kCodePageMarker)
        out.WriteU16(0);
    out.WriteU8(0);
    out.WriteU8(record.length);
    out.WriteU8(record.alignment);
    if (record.sourceKind) {
        out.WriteU8(*record.sourceKind);
        out.WriteU16(0);
    }
    // Written whenever a source is set, without looking at sourceKind, so the caller has to set
    // the two to match.
    if (record.source)
        WriteDeviceCode(out, *record.source, false);
    WriteTrigger(out, record.triggerKind, record.triggerRecord);
    WriteBackground(out, record.subtype == 7, record.plate, record.imageKind, record.imageId);
    WriteRect(out, record.x, record.y, record.width, record.height);
    WriteTextPropDirect(out, record.text);
    return out.Take();
}

ObjectRecord CharHookObject(const CharHookRecord& record)
{
    return ObjectRecord(kIOCategory, record.subtype, WriteCharHookBody(record));
}

}  // namespace testsupport
