/*
 * Turns a message record into the body bytes of a screen object. The flags byte near the front is
 * derived from which optional fields are set, and the order of the writes after it is fixed. The
 * subtype picks the layout: 1 and 2 end in an on text and an off text, while the others end in a
 * default text followed by counted cases. Subtype 3 takes its picture from a plate and the others
 * from a picture id; colours are written only for subtypes 1 and 3, and only when that picture
 * exists.
 */
#include "testsupport/MessageRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kMessageCategory = 5;

// Tests whether an optional holds a value, not the value itself, so a frame colour of 0 still sets
// 0x04.
uint8_t FlagsOf(const MessageRecord& record)
{
    uint8_t flags = record.offset ? 0x01 : 0x00;
    flags |= record.scriptId ? 0x02 : 0x00;
    flags |= record.frameColor ? 0x04 : 0x00;
    flags |= record.triggerKind ? 0x40 : 0x00;
    return flags;
}

void WriteRect(ByteWriter& out, const QRect& rect)
{
    out.WriteU16(uint16_t(rect.x()));
    out.WriteU16(uint16_t(rect.y()));
    out.WriteU16(uint16_t(rect.width()));
    out.WriteU16(uint16_t(rect.height()));
}

void WriteColors(ByteWriter& out, const std::vector<PlateColor>& colors)
{
    for (const PlateColor& color : colors) {
        out.WriteU8(color.category);
        out.WriteU8(color.style);
        out.WriteU32(color.color2);
        out.WriteU32(color.color);
    }
}

bool HasPicture(const MessageRecord& record)
{
    return record.subtype == 3 ? record.plate.imageId != 0xFFFFFFFFu : record.pictureId != 0xFFFFFFFFu;
}

void WritePictureAndText(ByteWriter& out, const MessageRecord& record)
{
    if (record.subtype == 3) {
        WriteWmfPlate(out, record.plate);
    } else {
        if (record.subtype != 1)
            out.WriteU8(record.pictureKind);
        out.WriteU32(record.pictureId);
        // 0xFFFFFFFF means no picture, and the rectangle is then left out along with subtype 1's
        // category count.
        if (record.pictureId != 0xFFFFFFFFu) {
            if (record.subtype == 1)
                out.WriteU8(record.categoryCount);
            WriteRect(out, record.picture);
        }
    }
    WriteRect(out, record.text);
    if (record.frameColor) {
        out.WriteU16(0);
        out.WriteU32(*record.frameColor);
    }
    if (record.subtype != 1 && record.scriptId)
        out.WriteU16(*record.scriptId);
}

// An absent id is written as 0 here, so the text keeps its length; WriteCaseText instead writes
// kind 0 and drops the id's two bytes.
void WriteBitText(ByteWriter& out, const MessageText& text, bool colors)
{
    out.WriteU8(0);
    out.WriteU16(text.textId.value_or(0));
    out.WriteU8(text.alignment);
    if (colors)
        WriteColors(out, text.colors);
    WriteTextPropReference(out, text.props);
}

void WriteCaseText(ByteWriter& out, const MessageText& text)
{
    out.WriteU8(text.textId ? 2 : 0);
    if (text.textId)
        out.WriteU16(*text.textId);
    out.WriteU8(text.alignment);
    WriteTextPropReference(out, text.props);
}

void WriteWordBody(ByteWriter& out, const MessageRecord& record)
{
    // The default text is written without colours even when the cases have them.
    WriteCaseText(out, record.fallback);
    out.WriteU8(uint8_t(record.cases.size()));
    const bool colors = record.subtype == 3 && HasPicture(record);
    for (const MessageCase& messageCase : record.cases) {
        out.WriteU8(0);
        WriteRange(out, messageCase.range);
        if (colors)
            WriteColors(out, messageCase.text.colors);
        WriteCaseText(out, messageCase.text);
    }
}

}  // namespace

QByteArray WriteMessageBody(const MessageRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(FlagsOf(record));
    if (record.subtype == 3 || record.subtype == 4)
        out.WriteU8(record.dataType);
    out.WriteU8(record.alignment);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    WriteDeviceCode(out, record.value, false);
    if (record.offset)
        WriteDeviceCode(out, *record.offset, false);
    WritePictureAndText(out, record);
    if (record.subtype == 1 || record.subtype == 2) {
        const bool colors = record.subtype == 1 && HasPicture(record);
        WriteBitText(out, record.on, colors);
        WriteBitText(out, record.off, colors);
    } else {
        WriteWordBody(out, record);
    }
    QByteArray body = out.Take();
    // The cut comes last, so the bytes before it are those of the full record; a cut at or above
    // the body's size leaves it empty.
    body.chop(qsizetype(record.cut));
    return body;
}

ObjectRecord MessageObject(const MessageRecord& record)
{
    return ObjectRecord(kMessageCategory, record.subtype, WriteMessageBody(record));
}

}  // namespace testsupport
