/*
 * Writes numeric display and numeric input records, either as a bare record or as a screen object
 * with its head in front. Optional fields set bits near the start of the record, and the fields
 * follow in a fixed order that differs from the order of the bits. An input record ends with a
 * complete display record, so WriteNumInputRecord calls WriteNumDisplayRecord after its own
 * fields. The raster setting chooses between a picture file and a plate, and with it whether
 * ranges carry plate colours.
 */
#include "testsupport/NumericRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

using platform::ByteWriter;

namespace testsupport {

namespace {

constexpr uint8_t kIOCategory = 3;

void WriteColors(ByteWriter& out, const std::vector<PlateColor>& colors)
{
    for (const PlateColor& color : colors) {
        out.WriteU8(color.category);
        out.WriteU8(color.style);
        out.WriteU32(color.color2);
        out.WriteU32(color.color);
    }
}

// Bits are only added here: a bit the caller sets in r.flags stays set even when its field is
// absent, so a record can announce a field that is not written.
uint8_t DisplayFlags(const NumDisplayRecord& r)
{
    uint8_t flags = r.flags;
    flags |= r.offset ? 0x01 : 0;
    flags |= r.script ? 0x02 : 0;
    flags |= r.scaling ? 0x08 : 0;
    flags |= r.displayMask ? 0x20 : 0;
    flags |= r.triggerKind ? 0x40 : 0;
    flags |= r.flagsWord ? 0x80 : 0;
    return flags;
}

void WritePicture(ByteWriter& out, const NumDisplayRecord& r)
{
    if (!r.raster) {
        WriteWmfPlate(out, r.plate);
        return;
    }
    out.WriteU8(r.imageKind);
    out.WriteI32(r.imageId);
    // An id of -1 means no picture, and the record goes on without a picture position or size.
    if (r.imageId == -1)
        return;
    out.WriteI16(r.imageX);
    out.WriteI16(r.imageY);
    out.WriteU16(r.imageWidth);
    out.WriteU16(r.imageHeight);
}

// Absent limits write nothing; their presence is told by bit 0x08 in a display record's flags and
// by 0x0001 in an input record's word.
void WriteLimits(ByteWriter& out, const std::optional<std::array<uint32_t, 4>>& limits)
{
    if (limits) {
        for (uint32_t limit : *limits)
            out.WriteU32(limit);
    }
}

}  // namespace

QByteArray WriteNumDisplayRecord(const NumDisplayRecord& r)
{
    ByteWriter out;
    out.WriteU8(DisplayFlags(r));
    out.WriteU8(r.format);
    out.WriteU8(r.reserved);
    out.WriteU8(r.totalDigits);
    out.WriteU8(r.alignment);
    out.WriteU8(r.dataKind);
    out.WriteU8(r.decimals);
    out.WriteU8(r.zeroSuppression);
    if (r.flagsWord)
        out.WriteU16(*r.flagsWord);
    if (r.triggerKind)
        out.WriteU8(*r.triggerKind);
    out.WriteBytes(r.trigger.constData(), size_t(r.trigger.size()));
    if (r.value)
        WriteDeviceCode(out, *r.value, false);
    if (r.offset)
        WriteDeviceCode(out, *r.offset, false);
    WritePicture(out, r);
    out.WriteI16(r.x);
    out.WriteI16(r.y);
    out.WriteU16(r.width);
    out.WriteU16(r.height);
    if (r.script)
        out.WriteU16(*r.script);
    WriteLimits(out, r.scaling);
    if (r.displayMask) {
        out.WriteU8(0);
        out.WriteU8(r.displayMask->first);
        out.WriteU8(uint8_t(r.displayMask->second.size()));
        out.WriteUtf16(r.displayMask->second);
    }
    WriteTextPropDirect(out, r.text);
    out.WriteU8(uint8_t(r.ranges.size()));
    for (const NumRange& range : r.ranges) {
        out.WriteU8(0);
        WriteRange(out, range.range);
        if (!r.raster)
            WriteColors(out, range.colors);
        WriteTextPropDirect(out, range.text);
    }
    return out.Take();
}

QByteArray WriteNumInputRecord(const NumInputRecord& r)
{
    ByteWriter out;
    uint8_t flags = r.flags;
    flags |= r.offset ? 0x01 : 0;
    flags |= r.script ? 0x02 : 0;
    flags |= r.completion ? 0x10 : 0;
    flags |= r.keypadPosition ? 0x40 : 0;
    uint16_t word = r.word.value_or(0);
    word |= r.scaling ? 0x0001 : 0;
    word |= r.interlock ? 0x0002 : 0;
    word |= r.autoCursor ? 0x0010 : 0;
    word |= r.resetTime ? 0x0080 : 0;
    // The word is written when the caller gives one, even 0, or when a field sets a bit in it.
    // Scaling and an auto cursor alone give 0x0011, which also sets 0x80 in the flags, so this
    // must be settled before the flags go out.
    const bool hasWord = r.word || word != 0;
    flags |= hasWord ? 0x80 : 0;
    out.WriteU8(flags);
    out.WriteU8(r.security);
    out.WriteU8(r.group);
    out.WriteU8(r.orderNumber);
    out.WriteU8(r.keypadKind);
    out.WriteU16(r.keypadNumber);
    out.WriteU8(r.triggerKind);
    out.WriteU8(r.dataKind);
    if (hasWord)
        out.WriteU16(word);
    out.WriteBytes(r.trigger.constData(), size_t(r.trigger.size()));
    if (r.keypadPosition) {
        out.WriteU8(0);
        out.WriteI16(r.keypadPosition->first);
        out.WriteI16(r.keypadPosition->second);
    }
    WriteDeviceCode(out, r.write, false);
    // The devices go out in this order, not in the order of their bits: the interlock has 0x0002
    // and the auto cursor 0x0010, yet the cursor comes first.
    for (const auto* device : {&r.offset, &r.completion, &r.autoCursor, &r.interlock}) {
        if (*device)
            WriteDeviceCode(out, **device, false);
    }
    if (r.resetTime)
        out.WriteU32(*r.resetTime);
    out.WriteU32(r.maximum);
    out.WriteU32(r.minimum);
    if (r.script)
        out.WriteU16(*r.script);
    WriteLimits(out, r.scaling);
    out.WriteU8(uint8_t(r.cases.size()));
    for (const RangeRecord& range : r.cases)
        WriteRange(out, range);
    // The form of the display part is the one the input's flags announce.
    NumDisplayRecord form = r.display;
    // Bit 0x04 clear means raster, whatever r.display.raster says; the change is made to a copy.
    form.raster = (r.flags & 0x04) == 0;
    const QByteArray display = WriteNumDisplayRecord(form);
    out.WriteBytes(display.constData(), size_t(display.size()));
    return out.Take();
}

ObjectRecord NumDisplayObject(uint16_t id, uint16_t depth, const NumDisplayRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, id, depth);
    const QByteArray body = WriteNumDisplayRecord(record);
    out.WriteBytes(body.constData(), size_t(body.size()));
    // The subtype has to match the form WritePicture chose: 5 for raster, 1 for a plate.
    return ObjectRecord(kIOCategory, record.raster ? 5 : 1, out.Take());
}

ObjectRecord NumInputObject(uint16_t id, uint16_t depth, const NumInputRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, id, depth);
    const QByteArray body = WriteNumInputRecord(record);
    out.WriteBytes(body.constData(), size_t(body.size()));
    return ObjectRecord(kIOCategory, 3, out.Take());
}

}  // namespace testsupport
