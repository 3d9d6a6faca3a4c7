/*
 * Replays the byte form of a logging's transform format on a document target. Apply reads the
 * parts in stream order: default column, head, value columns, calculations, headings, meta table.
 * The helpers share one ByteReader, so each has to consume exactly its own bytes or the next part
 * starts in the wrong place. A part that is cut short ends the walk with false, but the calls
 * already made on the target are not taken back. The first half of the code adapts the document
 * builder to the target interface and checks the length before the builder reads through a raw
 * pointer.
 */
#include "diarist/exec/LoggingTransformFormat.h"

#include "kernit/backup/DocBuilderLogBK.h"
#include "platform/AnsiCodePage.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <string>

using TF = CLoggingTransformFormat;

// ---- the builder as a target ---------------------------------------------------------

bool CDocBuilderLogBKTarget::AddTranformOpt(unsigned index, const ColumnOptions& o, uint16_t valueIndex,
                                            uint16_t width, uint16_t extra)
{
    // The builder reports an accepted column with 0; the target interface turns that into true.
    return m_builder.AddTranformOpt(index, o.bytes[0], o.bytes[1], o.bytes[2], o.bytes[3], o.bytes[4], o.bytes[5],
                                    valueIndex, width, extra) == 0;
}

void CDocBuilderLogBKTarget::SetDateTimeOpt(uint8_t dateFormat, uint8_t timeFormat, bool flag)
{
    m_builder.SetDateTimeOpt(dateFormat, timeFormat, flag);
}

void CDocBuilderLogBKTarget::SetDateTimeOpt2(uint8_t dateFormat, uint8_t timeFormat, bool flag)
{
    m_builder.SetDateTimeOpt2(dateFormat, timeFormat, flag);
}

void CDocBuilderLogBKTarget::ShowDataInfo(bool number, bool state, bool dateTime)
{
    m_builder.ShowDataInfo(number, state, dateTime);
}

// The builder reads a body of a fixed size per column without knowing how
// many bytes are left: it is only called when they are there.
size_t CDocBuilderLogBKTarget::AddCaculation(uint8_t kind, uint16_t columns, std::span<const uint8_t> rest)
{
    // Three columns need 15 bytes. With 14 left the answer is 15, one more than there is, which
    // Take() turns into a failure without the builder having been called.
    const size_t need = kCalculationBytes * columns;
    if (rest.size() < need)
        return rest.size() + 1;
    return m_builder.AddCaculation(kind, columns, rest.data());
}

size_t CDocBuilderLogBKTarget::AddHeadIndex(uint16_t columns, std::span<const uint8_t> rest)
{
    // The same guard as for calculations, with 3 bytes per column: four columns need 12.
    const size_t need = kHeadIndexBytes * columns;
    if (rest.size() < need)
        return rest.size() + 1;
    return m_builder.AddHeadIndex(columns, rest.data());
}

void CDocBuilderLogBKTarget::AddHeadString(const QString& heading)
{
    m_builder.AddHeadString(heading);
}

void CDocBuilderLogBKTarget::SetMetaTable(uint8_t rows, uint8_t columns)
{
    m_builder.SetMetaTable(rows, columns);
}

void CDocBuilderLogBKTarget::AddMetaInfo(const CDeviceInfo* device, uint16_t dataType, uint16_t length,
                                         const QString& text)
{
    // A named local keeps the characters alive while the builder reads c_str(); a temporary made
    // in an earlier statement would be gone by then.
    const std::wstring wide = text.toStdWString();
    // ApplyMetaCell passes a device on its own stack, so the builder gets a heap copy that
    // outlives that call. Exactly one of device and text is non-null.
    m_builder.AddMetaInfo(device ? new CDeviceInfo(*device) : nullptr, dataType, length, device ? nullptr : wide.c_str());
}

// ---- the format ------------------------------------------------------------------

namespace {

// Fields in stream order. The first six bytes are present in every head; date2 and time2 and then
// extra follow when their flags are set, up to ten bytes, and stay 0 otherwise.
struct Head {
    uint16_t flags = 0;
    uint8_t date = 0;
    uint8_t time = 0;
    uint8_t calculations = 0;
    uint8_t columns = 0;
    uint8_t date2 = 0;
    uint8_t time2 = 0;
    uint16_t extra = 0;
};

// Returns false in every case so that callers can log and fail in one expression, also behind an
// || as in ApplyHeadings.
bool Fail(const char* what)
{
    platform::DebugLog(QStringLiteral("logging transform format: %1").arg(QLatin1String(what)));
    return false;
}

// Does not check the reads itself; Apply tests the reader before it uses any field.
Head ReadHead(platform::ByteReader& in)
{
    Head h;
    h.flags = in.ReadU16();
    h.date = in.ReadU8();
    h.time = in.ReadU8();
    h.calculations = in.ReadU8();
    h.columns = in.ReadU8();
    if (h.flags & TF::kSecondDateTime) {
        h.date2 = in.ReadU8();
        h.time2 = in.ReadU8();
    }
    if (h.flags & TF::kExtraValue)
        h.extra = in.ReadU16();
    return h;
}

// The information columns (number, state, date and time, second date and
// time) come before the value columns that carry entries.
unsigned InformationColumns(uint16_t flags)
{
    // With the state hidden and a second date and time shown: 3 - 1 + 1 = 3 information columns.
    unsigned shown = 3;
    for (const uint16_t hide : {TF::kHideNumber, TF::kHideState, TF::kHideDateTime})
        shown -= (flags & hide) ? 1 : 0;
    return shown + ((flags & TF::kSecondDateTime) ? 1 : 0);
}

bool ApplyColumns(CLoggingDocumentTarget& target, platform::ByteReader& in, const Head& h, unsigned valueWidth,
                  unsigned elementCount)
{
    const unsigned information = InformationColumns(h.flags);
    // Five columns with three for information leave two entries. The comparison keeps a smaller
    // column count from wrapping round to a huge unsigned number.
    const unsigned entries = h.columns > information ? h.columns - information : 0;
    // Declared outside the loop on purpose of carrying over: an extra value read by one
    // whole-record column also applies to the entries after it, until another one replaces it.
    uint16_t extra = h.extra;
    for (unsigned i = 0; i < entries; ++i) {
        uint16_t valueIndex = uint16_t(i);
        uint16_t width = uint16_t(valueWidth);
        // Unplaced entries show value i at the default width. Placed ones carry four bytes in
        // front of their options: one skipped, the value index and a 16-bit width.
        if (h.flags & TF::kEntriesPlaced) {
            in.Skip(1);
            valueIndex = in.ReadU8();
            width = in.ReadU16();
        }
        CLoggingDocumentTarget::ColumnOptions options;
        in.ReadBytes(options.bytes, 5);
        // The sixth option byte is not in the entry; it comes from the head and is the same for
        // every entry.
        options.bytes[5] = (h.flags & TF::kColumnFlag) ? 1 : 0;
        // This type has two more bytes in the stream, and its width replaces a placed one: a value
        // width of 2 with 10 elements gives 20.
        if (options.bytes[0] == TF::kWholeRecordType) {
            extra = in.ReadU16();
            width = uint16_t(valueWidth * elementCount);
        }
        // One check covers all reads of the entry and comes before the target sees any of them.
        if (!in.Ok())
            return Fail("a value column is cut short");
        // The first entry takes the default column's place: a document has a
        // value column per entry, under the entry's heading.
        if (!target.AddTranformOpt(i, options, valueIndex, width, extra))
            return Fail("a value column was refused");
    }
    return true;
}

// The bytes left, without moving the reader.
std::span<const uint8_t> Tail(const platform::ByteReader& in)
{
    // Taking bytes moves a reader, so they are taken from a copy and the caller's position stays
    // put.
    platform::ByteReader peek = in;
    return peek.Take(peek.Remaining());
}

// Moves past what a target took; false when it wanted more than is left.
bool Take(platform::ByteReader& in, size_t taken)
{
    // The size is compared first, so a "too short" answer from the target fails without a skip.
    return taken <= in.Remaining() && in.Skip(taken);
}

bool ApplyCalculations(CLoggingDocumentTarget& target, platform::ByteReader& in, const Head& h)
{
    // The target alone knows how long a body is; its answer moves the reader to the next kind
    // byte. The || order keeps the target from being called when the kind itself was missing.
    for (unsigned c = 0; c < h.calculations; ++c) {
        const uint8_t kind = in.ReadU8();
        if (!in.Ok() || !Take(in, target.AddCaculation(kind, h.columns, Tail(in))))
            return Fail("a calculation is cut short");
    }
    return true;
}

// A counted text: at most kMaxText units are kept, the rest is skipped.
QString ReadCountedUtf16(platform::ByteReader& in)
{
    // A count of 250 keeps 200 units and skips the other 50, that is 100 bytes, so the next text
    // is read from its true start.
    const uint16_t count = in.ReadU16();
    const QString text = in.ReadUtf16(std::min<unsigned>(count, TF::kMaxText));
    if (count > TF::kMaxText)
        in.Skip(size_t(count - TF::kMaxText) * 2);
    return text;
}

bool ApplyHeadings(CLoggingDocumentTarget& target, platform::ByteReader& in, const Head& h)
{
    // Text-id headings are handed over as one block for all columns; otherwise each column,
    // information columns included, has its own counted text.
    if (h.flags & TF::kHeadingsByTextId) {
        return Take(in, target.AddHeadIndex(h.columns, Tail(in))) || Fail("the headings are cut short");
    }
    for (unsigned c = 0; c < h.columns; ++c) {
        const QString heading = ReadCountedUtf16(in);
        if (!in.Ok())
            return Fail("a heading is cut short");
        target.AddHeadString(heading);
    }
    return true;
}

bool ApplyMetaCell(CLoggingDocumentTarget& target, platform::ByteReader& in)
{
    // Both kinds of cell start with this flag and a length; bit 0 tells a device from a text.
    const uint8_t flag = in.ReadU8();
    const uint16_t length = std::min<uint16_t>(in.ReadU16(), TF::kMaxText);
    if (flag & 1) {
        const uint16_t dataType = in.ReadU16();
        CDeviceInfo device;
        const std::span<const uint8_t> code = in.Take(8);
        // The reader is tested before the code is decoded, so a short span is not passed on; a
        // decoder result of 0 means no device.
        if (!in.Ok() || DecodeDeviceCode(code.data(), code.size(), device, length) == 0)
            return Fail("a meta-table device is cut short");
        device.m_Device.MakeDeviceKey();
        target.AddMetaInfo(&device, dataType, length, QString());
        return true;
    }
    const std::span<const uint8_t> bytes = in.Take(length);
    if (!in.Ok())
        return Fail("a meta-table text is cut short");
    // The text field has a fixed length and may hold a terminator early: "ABC" followed by a NUL
    // in eight bytes becomes "ABC", while the length handed on stays 8.
    QString text = platform::AnsiToWide(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const qsizetype end = text.indexOf(QChar(0)); end >= 0)
        text.truncate(end);
    target.AddMetaInfo(nullptr, 0, length, text);
    return true;
}

bool ApplyMetaTable(CLoggingDocumentTarget& target, platform::ByteReader& in)
{
    in.Skip(1);
    const uint8_t rows = in.ReadU8();
    const uint8_t columns = in.ReadU8();
    if (!in.Ok())
        return Fail("the meta table is cut short");
    // The size goes first, then the cells in stream order. AddMetaInfo carries no position, so the
    // order of the calls is what places a cell: 3 rows of 4 columns take 12 calls.
    target.SetMetaTable(rows, columns);
    for (unsigned cell = 0; cell < unsigned(rows) * columns; ++cell) {
        if (!ApplyMetaCell(target, in))
            return false;
    }
    return true;
}

}  // namespace

bool CLoggingTransformFormat::Apply(CLoggingDocumentTarget& target, const uint8_t* format, size_t length,
                                    unsigned valueWidth, unsigned elementCount)
{
    // No format is a valid case: success, with no call on the target.
    if (!format || length == 0)
        return true;
    platform::ByteReader in(format, length);
    CLoggingDocumentTarget::ColumnOptions first;
    if (!in.ReadBytes(first.bytes, 5))
        return Fail("the default column is cut short");
    if (!target.AddTranformOpt(0, first, 0, uint16_t(valueWidth), 0))
        return Fail("the default column was refused");
    // Five bytes are a complete format with just the default column. Anything longer must hold a
    // whole head, so the shortest such format has 11 bytes.
    if (length <= 5)
        return true;
    const Head h = ReadHead(in);
    if (!in.Ok())
        return Fail("the head is cut short");
    target.SetDateTimeOpt(h.date, h.time, (h.flags & kDateFlag) != 0);
    if (h.flags & kSecondDateTime)
        target.SetDateTimeOpt2(h.date2, h.time2, (h.flags & kSecondDateFlag) != 0);
    // The format stores what to hide, the target asks what to show, hence the negations.
    target.ShowDataInfo(!(h.flags & kHideNumber), !(h.flags & kHideState), !(h.flags & kHideDateTime));
    if ((h.flags & kColumnEntries) && !ApplyColumns(target, in, h, valueWidth, elementCount))
        return false;
    // Calculations and headings are read whether or not there are column entries; their counts in
    // the head may be zero.
    if (!ApplyCalculations(target, in, h) || !ApplyHeadings(target, in, h))
        return false;
    // Bytes left behind the last part are not treated as an error.
    return !(h.flags & kMetaTable) || ApplyMetaTable(target, in);
}
