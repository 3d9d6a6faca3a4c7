/*
 * Builds the byte records of screen objects for tests, from text properties, plates, conditions,
 * triggers and rulers up to whole animation and memo pad bodies. Bits that announce optional
 * fields are worked out from those fields before the bytes are written, so that flags and content
 * agree. The two body writers take a trigger that is already encoded and return bytes that can
 * serve as the body of an ObjectRecord, which WriteObjectList then puts behind a category, subtype
 * and length.
 */
#include "testsupport/ScreenDataWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

// The flag byte with the presence bits of the fields given.
uint8_t PropFlags(const TextProps& props, bool direct)
{
    // The mask drops the caller's bits 2 to 6, so they cannot announce a field that is not
    // written.
    uint8_t flags = props.flags & 0x83;
    flags |= props.width ? 0x04 : 0;
    flags |= props.margin ? 0x08 : 0;
    // Reference records have no spacing fields. Their bits stay clear even when the props carry
    // spacings, since WriteTextPropReference writes no bytes for them.
    if (direct) {
        flags |= props.lineSpacing ? 0x10 : 0;
        flags |= props.charSpacing ? 0x20 : 0;
    }
    flags |= props.escapement ? 0x40 : 0;
    return flags;
}

// Height, flags, extension word, blink kind, width and margin.
void WritePropHead(ByteWriter& out, const TextProps& props, uint8_t flags)
{
    out.WriteI16(props.height);
    out.WriteU8(flags);
    // Only the announcing word stands here; the escapement value itself comes later, after any
    // spacings and before the colours.
    if (props.escapement)
        out.WriteU16(1);
    out.WriteU8(props.blink);
    if (props.width)
        out.WriteI16(*props.width);
    if (props.margin)
        out.WriteU16(*props.margin);
}

// The face bit differs by record form: style 3 with a face name becomes 0x83 in a direct record
// and 0x43 in a reference record.
void WriteColorsAndStyle(ByteWriter& out, const TextProps& props, uint8_t faceBit)
{
    out.WriteU32(props.textColor);
    out.WriteU32(props.backColor);
    out.WriteU8(static_cast<uint8_t>((props.style & 0x0F) | (props.faceName ? faceBit : 0)));
}

}  // namespace

QByteArray WriteObjectList(const std::vector<ObjectRecord>& records, std::optional<uint16_t> count)
{
    ByteWriter out;
    out.WriteU16(count.value_or(static_cast<uint16_t>(records.size())));
    for (const ObjectRecord& record : records) {
        out.WriteU8(record.category);
        out.WriteU8(record.subtype);
        // A given length changes the head only; the body is still written whole.
        out.WriteU16(record.length.value_or(static_cast<uint16_t>(record.body.size())));
        out.WriteBytes(record.body.constData(), static_cast<size_t>(record.body.size()));
    }
    return out.Take();
}

size_t WriteObjectHead(ByteWriter& out, uint16_t id, uint16_t depth)
{
    out.WriteU16(id);
    out.WriteU16(depth);
    return 4;
}

size_t WriteTextPropDirect(ByteWriter& out, const TextProps& props)
{
    const size_t start = out.Size();
    WritePropHead(out, props, PropFlags(props, true));
    if (props.lineSpacing)
        out.WriteU16(*props.lineSpacing);
    if (props.charSpacing)
        out.WriteU16(*props.charSpacing);
    if (props.escapement)
        out.WriteI16(*props.escapement);
    WriteColorsAndStyle(out, props, 0x80);
    if (props.faceName) {
        out.WriteU8(props.charSet);
        // Counts UTF-16 code units, not bytes.
        out.WriteU16(static_cast<uint16_t>(props.faceName->size()));
        out.WriteUtf16(*props.faceName);
    }
    return out.Size() - start;
}

size_t WriteTextPropReference(ByteWriter& out, const TextProps& props)
{
    const size_t start = out.Size();
    WritePropHead(out, props, PropFlags(props, false));
    if (props.escapement)
        out.WriteI16(*props.escapement);
    WriteColorsAndStyle(out, props, 0x40);
    if (props.faceName) {
        // A reference record has a fixed 0 where a direct one has the character set, so
        // props.charSet has no effect here.
        out.WriteU8(0);
        out.WriteU16(static_cast<uint16_t>(props.faceName->size()));
        out.WriteUtf16(*props.faceName);
    }
    return out.Size() - start;
}

size_t WriteDirectText(ByteWriter& out, const QString& text, uint8_t alignment, const TextProps& props)
{
    const size_t start = out.Size();
    // One byte holds the length, so the text may have at most 255 UTF-16 code units.
    out.WriteU8(static_cast<uint8_t>(text.size()));
    out.WriteUtf16(text);
    out.WriteU8(alignment);
    WriteTextPropDirect(out, props);
    return out.Size() - start;
}

size_t WriteReferenceText(ByteWriter& out, uint16_t textId, uint8_t alignment, const TextProps& props)
{
    const size_t start = out.Size();
    out.WriteU16(textId);
    out.WriteU8(alignment);
    WriteTextPropReference(out, props);
    return out.Size() - start;
}

size_t WriteWmfPlate(ByteWriter& out, const PlateRecord& plate)
{
    const size_t start = out.Size();
    out.WriteU32(plate.imageId);
    // The id alone is the whole record in this case; position, size and colours are ignored.
    if (plate.imageId == 0xFFFFFFFFu)
        return 4;
    out.WriteU8(static_cast<uint8_t>(plate.colors.size()));
    out.WriteI16(plate.x);
    out.WriteI16(plate.y);
    out.WriteU16(plate.width);
    out.WriteU16(plate.height);
    // Each colour takes 1 + 1 + 4 + 4 bytes, with color2 ahead of color. A plate with two colours
    // is 13 + 20 = 33 bytes long.
    for (const PlateColor& color : plate.colors) {
        out.WriteU8(color.category);
        out.WriteU8(color.style);
        out.WriteU32(color.color2);
        out.WriteU32(color.color);
    }
    return out.Size() - start;
}

// The reference kind stays 0, so WriteRange adds nothing after its 4-byte head except the single
// term. That term is 1 + 1 + 4 bytes, which makes 10 in all.
RangeRecord ValueCondition(uint8_t dataKind, uint8_t op, uint32_t constant)
{
    RangeRecord range;
    range.dataKind = dataKind;
    RangeTerm term;
    term.kind = 11;
    term.op = op;
    term.constant = constant;
    range.terms = {term};
    return range;
}

size_t WriteRange(ByteWriter& out, const RangeRecord& range)
{
    const size_t start = out.Size();
    out.WriteU8(range.referenceKind);
    out.WriteU8(range.dataKind);
    out.WriteU8(0);
    out.WriteU8(static_cast<uint8_t>(range.terms.size()));
    // Only kinds 10 and 11 have an operand; with another kind the terms follow the head directly.
    // The terms below obey the same rule.
    if (range.referenceKind == 10)
        WriteDeviceCode(out, range.device, false);
    else if (range.referenceKind == 11)
        out.WriteU32(range.constant);
    for (const RangeTerm& term : range.terms) {
        out.WriteU8(term.kind);
        out.WriteU8(term.op);
        if (term.kind == 10)
            WriteDeviceCode(out, term.device, false);
        else if (term.kind == 11)
            out.WriteU32(term.constant);
    }
    return out.Size() - start;
}

size_t WriteBitTrigger(ByteWriter& out, uint8_t level, const CDeviceInfo& device)
{
    out.WriteU8(level);
    WriteDeviceCode(out, device, false);
    // Counts the level byte and 8 bytes of device code. WriteMultiBitTrigger and WriteRangeTrigger
    // rely on the same sum, so all three must change together if the device code's length does.
    return 9;
}

size_t WriteMultiBitTrigger(ByteWriter& out, uint8_t combine, const std::vector<TriggerBit>& bits)
{
    out.WriteU8(static_cast<uint8_t>(bits.size()));
    out.WriteU8(combine);
    for (const TriggerBit& bit : bits)
        WriteBitTrigger(out, bit.level, bit.device);
    // Two bits give 2 + 18 = 20 bytes.
    return 2 + 9 * bits.size();
}

size_t WriteRangeTrigger(ByteWriter& out, uint8_t valueType, const CDeviceInfo& device, const RangeRecord& range)
{
    out.WriteU8(valueType);
    WriteDeviceCode(out, device, false);
    // The condition is written while this sum is evaluated, after the value type and the device.
    return 9 + WriteRange(out, range);
}

size_t WriteBackgroundImage(ByteWriter& out, uint8_t kind, uint32_t imageId, int16_t x, int16_t y, uint16_t width,
                            uint16_t height)
{
    out.WriteU8(kind);
    out.WriteU32(imageId);
    out.WriteI16(x);
    out.WriteI16(y);
    out.WriteU16(width);
    out.WriteU16(height);
    // The fixed sum 1 + 4 + 4 x 2 must be kept in step with the fields above.
    return 13;
}

size_t WriteStraightRuler(ByteWriter& out, const StraightRuler& ruler)
{
    const size_t start = out.Size();
    // The caller's bit 3 is cleared first, so that only tickLength can announce the extra word.
    out.WriteU8(static_cast<uint8_t>((ruler.flags & ~0x08) | (ruler.tickLength ? 0x08 : 0)));
    out.WriteU8(ruler.kind);
    out.WriteU16(ruler.horizontalCount);
    out.WriteU16(ruler.verticalCount);
    if (ruler.tickLength)
        out.WriteU16(*ruler.tickLength);
    // Both counts are written above even when they are 0, but a block follows only for a non-zero
    // one, horizontal first. With a tick length and both blocks the record has 6 + 2 + 40 = 48
    // bytes.
    for (const auto& [count, block] : {std::pair{ruler.horizontalCount, ruler.horizontal},
                                       std::pair{ruler.verticalCount, ruler.vertical}}) {
        if (count == 0)
            continue;
        out.WriteU16(block.x);
        out.WriteU16(block.y);
        out.WriteU16(block.width);
        out.WriteU16(block.height);
        out.WriteU32(block.lineColor);
        out.WriteU32(block.backColor);
        out.WriteU32(block.frameColor);
    }
    return out.Size() - start;
}

size_t WriteCircularRuler(ByteWriter& out, uint8_t flags, uint8_t kind, uint8_t divisions, uint32_t color,
                          int16_t length)
{
    out.WriteU8(flags);
    out.WriteU8(kind);
    out.WriteU8(divisions);
    out.WriteU32(color);
    out.WriteI16(length);
    // The sum of the widths above: 1 + 1 + 1 + 4 + 2.
    return 9;
}

QByteArray WriteAnimationBody(const AnimationRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    uint8_t flags = record.flags;
    flags |= record.frameTime ? 0x04 : 0;
    // Without a run bit, 0x08 is set; with a run bit alone, 0x10; with both devices, neither. A
    // pause bit without a run bit counts as no devices and is not written below.
    flags |= record.runBit ? 0 : 0x08;
    flags |= record.runBit && !record.pauseBit ? 0x10 : 0;
    flags |= record.triggerKind ? 0x20 : 0;
    out.WriteU8(flags);
    out.WriteU32(record.imageId);
    // The frame time word is present in every record; when no time is given it is 0 and bit 2
    // stays as the caller set it.
    out.WriteU16(record.frameTime.value_or(0));
    out.WriteU16(0);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    // These bytes do not depend on triggerKind, so the trigger must be left empty when no kind is
    // given.
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    out.WriteI16(record.x);
    out.WriteI16(record.y);
    out.WriteU16(record.width);
    out.WriteU16(record.height);
    if (record.runBit)
        WriteDeviceCode(out, *record.runBit, false);
    if (record.runBit && record.pauseBit)
        WriteDeviceCode(out, *record.pauseBit, false);
    return out.Take();
}

namespace {

// Writes one of three forms. The plain form is kind, image id and area; a vector plate brings its
// own position and size, so the function returns before the area; a vector form without a plate is
// the id 0xFFFFFFFF and the area.
void WriteMemoBackground(ByteWriter& out, const MemoBackground& background)
{
    if (!background.vector) {
        out.WriteU8(background.kind);
        out.WriteU32(background.imageId);
    } else if (background.plate) {
        WriteWmfPlate(out, *background.plate);
        return;
    } else {
        out.WriteU32(0xFFFFFFFFu);
    }
    out.WriteI16(background.x);
    out.WriteI16(background.y);
    out.WriteU16(background.width);
    out.WriteU16(background.height);
}

}  // namespace

QByteArray WriteMemopadBody(const MemopadRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    // A default record yields 0, because the frame pen is present by default and its bit marks
    // absence. The fields below must be written under the same conditions as these bits.
    uint16_t flags = record.flags;
    flags |= record.background ? 0x01 : 0;
    flags |= record.background && record.background->vector ? 0x02 : 0;
    flags |= record.framePen ? 0 : 0x04;
    flags |= record.wordDevices.empty() ? 0 : 0x08;
    flags |= record.statusDevice ? 0x10 : 0;
    flags |= record.triggerKind ? 0x40 : 0;
    out.WriteU16(flags);
    out.WriteU32(0);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    // Bit 3 tells only that word devices are present, not how many, so the list must be empty or
    // complete.
    for (const CDeviceInfo& device : record.wordDevices)
        WriteDeviceCode(out, device, false);
    if (record.statusDevice)
        WriteDeviceCode(out, *record.statusDevice, false);
    out.WriteI16(record.x);
    out.WriteI16(record.y);
    out.WriteU16(record.width);
    out.WriteU16(record.height);
    out.WriteU8(record.penStyle);
    out.WriteU8(record.penWidth);
    out.WriteU32(record.penColor);
    if (record.framePen) {
        out.WriteU8(record.framePen->first);
        out.WriteU32(record.framePen->second);
    }
    out.WriteU8(record.fillKind);
    out.WriteU32(record.fillColor2);
    out.WriteU32(record.fillColor);
    if (record.background)
        WriteMemoBackground(out, *record.background);
    return out.Take();
}

}  // namespace testsupport
