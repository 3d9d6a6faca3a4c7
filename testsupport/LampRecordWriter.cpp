/*
 * Serialises lamp records of subtypes 1 to 6, field by field in stream order. WriteLampRecord
 * settles the flags byte first, because it decides which later fields exist, then writes head,
 * geometry, trigger and devices and hands the same flags to WriteLampBody. The body picks a layout
 * by subtype and sends each look through WriteLook, so texts and colours are encoded in one place.
 * LampObject wraps the result as a category 2 object.
 */
#include "testsupport/LampRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kTexts = 0x04;
constexpr uint8_t kDirectTexts = 0x08;

bool IsVector(uint8_t subtype)
{
    return subtype == 3 || subtype == 4 || subtype == 6;
}

void WriteText(ByteWriter& out, uint8_t flags, const LampLookRecord& look)
{
    // Bit 3 matters only once bit 2 is set; without bit 2 the look's text is dropped.
    if (!(flags & kTexts))
        return;
    if (flags & kDirectTexts)
        WriteDirectText(out, look.text, 5, look.textProps);
    else
        WriteReferenceText(out, look.textId, 5, look.textProps);
}

void WriteColors(ByteWriter& out, const LampLookRecord& look)
{
    if (look.colors.empty()) {
        // This byte stands where the first colour's category would, so a colour list should not
        // start with category 255.
        out.WriteU8(255);
        return;
    }
    for (const PlateColor& color : look.colors) {
        out.WriteU8(color.category);
        out.WriteU8(color.style);
        out.WriteU32(color.color2);
        out.WriteU32(color.color);
    }
}

// Kind, id and blink of a raster look, or the colours and blink of a vector one.
void WriteLook(ByteWriter& out, uint8_t subtype, uint8_t flags, const LampLookRecord& look, bool withColors)
{
    if (!IsVector(subtype)) {
        out.WriteU8(look.kind);
        out.WriteU32(look.imageId);
    } else if (withColors) {
        WriteColors(out, look);
    }
    // Blink and text close the look in both forms, even when a vector look has no colours.
    out.WriteU8(look.blink);
    WriteText(out, flags, look);
}

void WriteStates(ByteWriter& out, uint8_t subtype, uint8_t flags, const LampBody& body)
{
    // The count is one byte, so more than 255 states would wrap while all of them are still
    // written.
    out.WriteU8(static_cast<uint8_t>(body.states.size()));
    const bool nState = subtype == 5 || subtype == 6;
    for (const LampStateRecord& state : body.states) {
        // Both kinds of state open with a zero byte; an N-state one adds two more and a 32-bit
        // value, seven bytes before its look.
        if (nState) {
            out.WriteZeros(3);
            out.WriteU32(state.value);
        } else {
            out.WriteU8(0);
            WriteRange(out, state.range);
        }
        WriteLook(out, subtype, flags, state.look, true);
    }
}

}  // namespace

size_t WriteLampBody(ByteWriter& out, uint8_t subtype, uint8_t flags, const LampBody& body)
{
    const size_t start = out.Size();
    if (subtype == 1 || subtype == 3) {
        // Matters for subtype 3 only: with the plate image at 0xFFFFFFFF, the category count and
        // both colour lists are left out. Subtype 1 passes it on too, but WriteLook ignores it for
        // raster looks.
        const bool plate = body.plateImage != 0xFFFFFFFFu;
        if (subtype == 3) {
            out.WriteU32(body.plateImage);
            if (plate)
                out.WriteU8(body.categoryCount);
        }
        for (const LampLookRecord* look : {&body.on, &body.off}) {
            out.WriteU8(0);
            WriteLook(out, subtype, flags, *look, plate);
        }
        return out.Size() - start;
    }
    if (IsVector(subtype)) {
        out.WriteU32(body.plateImage);
        out.WriteU8(body.categoryCount);
    }
    // The fallback look comes before the state count and, unlike the states, has no prefix bytes.
    WriteLook(out, subtype, flags, body.fallback, true);
    WriteStates(out, subtype, flags, body);
    return out.Size() - start;
}

QByteArray WriteLampRecord(const LampRecord& record)
{
    ByteWriter out;
    // The mask clears bits 0, 1 and 5, which are then set from the fields, so a caller's values
    // there are lost. For example, flags 0x04 with an offset, no script and trigger kind 2 gives
    // 0x04 | 0x01 | 0x20 = 0x25.
    uint8_t flags = record.flags & 0xDC;
    flags |= record.offset ? 0x01 : 0;
    flags |= record.scriptId ? 0x02 : 0;
    flags |= record.triggerKind != 1 ? 0x20 : 0;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(flags);
    if (flags & 0x20)
        out.WriteU16(1);
    if (record.subtype != 1 && record.subtype != 3)
        out.WriteU8(record.dataType);
    if ((flags & kTexts) && !(flags & kDirectTexts))
        out.WriteU8(record.alignment);
    out.WriteI16(record.x);
    out.WriteI16(record.y);
    out.WriteU16(record.width);
    out.WriteU16(record.height);
    if (flags & 0x20)
        out.WriteU8(record.triggerKind);
    // Copied as given, so the caller must supply bytes that suit triggerKind; an empty array adds
    // nothing.
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    if (record.subtype == 5 || record.subtype == 6) {
        out.WriteU8(record.mode);
        out.WriteU8(static_cast<uint8_t>(record.bits.size()));
        for (const CDeviceInfo& bit : record.bits)
            WriteDeviceCode(out, bit, false);
    } else {
        WriteDeviceCode(out, record.device, false);
        if (record.offset)
            WriteDeviceCode(out, *record.offset, false);
        if (record.scriptId && record.subtype != 1 && record.subtype != 3)
            out.WriteU16(*record.scriptId);
    }
    WriteLampBody(out, record.subtype, flags, record.body);
    return out.Take();
}

ObjectRecord LampObject(const LampRecord& record)
{
    return ObjectRecord(2, record.subtype, WriteLampRecord(record));
}

}  // namespace testsupport
