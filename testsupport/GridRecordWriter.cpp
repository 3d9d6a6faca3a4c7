#include "testsupport/GridRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

size_t WriteGridTable(platform::ByteWriter& out, const GridTable& table)
{
    const size_t start = out.Size();
    out.WriteI16(table.frameX);
    out.WriteI16(table.frameY);
    out.WriteU16(table.frameWidth);
    out.WriteU16(table.frameHeight);
    out.WriteU32(table.frameColor);
    out.WriteI16(table.x);
    out.WriteI16(table.y);
    out.WriteU16(table.width);
    out.WriteU16(table.height);
    out.WriteU8(table.rows);
    out.WriteU8(uint8_t(table.columnWidths.size()));
    for (uint16_t width : table.columnWidths)
        out.WriteU16(width);
    out.WriteU64(0);  // reserved
    return out.Size() - start;
}

size_t WriteGridPen(platform::ByteWriter& out, const GridPen& pen)
{
    out.WriteU8(pen.style);
    out.WriteU8(pen.width);
    out.WriteU32(pen.color);
    return 6;
}

size_t WriteGridNumber(platform::ByteWriter& out, const GridNumber& number)
{
    out.WriteU8(number.format);
    out.WriteU8(number.integerDigits);
    out.WriteU8(number.fractionDigits);
    out.WriteU8(number.zeros);
    return 4;
}

uint8_t GridTextRecord::Mask() const
{
    return uint8_t((headerText ? 0x01 : 0) | (headerBackground ? 0x02 : 0) | (dataText ? 0x04 : 0) |
                   (dataBackground ? 0x08 : 0) | (footerText ? 0x10 : 0) | (footerBackground ? 0x20 : 0));
}

size_t WriteGridTextBlocks(platform::ByteWriter& out, const GridTextRecord& blocks)
{
    const size_t start = out.Size();
    if (blocks.headerText)
        WriteTextPropDirect(out, *blocks.headerText);
    if (blocks.headerBackground)
        out.WriteU32(*blocks.headerBackground);
    if (blocks.dataText)
        WriteTextPropDirect(out, *blocks.dataText);
    if (blocks.dataBackground)
        out.WriteU32(*blocks.dataBackground);
    if (blocks.footerText)
        WriteTextPropDirect(out, *blocks.footerText);
    if (blocks.footerBackground)
        out.WriteU32(*blocks.footerBackground);
    return out.Size() - start;
}

namespace {

void WriteTitle(platform::ByteWriter& out, const QString& title)
{
    out.WriteU8(uint8_t(title.size()));
    for (QChar unit : title)
        out.WriteU16(unit.unicode());
}

}  // namespace

std::vector<uint8_t> WriteDataListRecord(const DataListRecord& record)
{
    platform::ByteWriter out;
    out.WriteU16(record.id);
    out.WriteU16(record.depth);
    out.WriteU8(uint8_t((record.extraDevice ? 0x01 : 0) | (record.block ? 0x08 : 0) | (record.byColumn ? 0x10 : 0) |
                        (record.header ? 0x20 : 0) | (record.innerPen ? 0x40 : 0) | (record.outerPen ? 0x80 : 0)));
    out.WriteU8(record.kind);
    out.WriteU8(uint8_t((record.frame ? 0x10 : 0) | (record.extension ? 0x80 : 0)));
    if (record.extension)
        out.WriteU16(*record.extension);
    // The default trigger takes no bytes.
    WriteGridTable(out, record.table);
    if (record.innerPen)
        WriteGridPen(out, *record.innerPen);
    if (record.outerPen)
        WriteGridPen(out, *record.outerPen);
    if (record.header) {
        WriteTextPropDirect(out, record.header->text);
        out.WriteU32(record.header->background);
        out.WriteU8(record.header->alignment);
        for (const QString& title : record.header->titles)
            WriteTitle(out, title);
    }
    out.WriteU8(0);  // no calculation row
    WriteTextPropDirect(out, record.valueText);
    out.WriteU32(record.valueBackground);
    WriteGridNumber(out, record.number);
    out.WriteU8(record.valueAlignment);
    out.WriteU8(record.deviceCount);
    for (const CDeviceInfo& device : record.devices)
        WriteDeviceCode(out, device, false);
    if (record.extraDevice)
        WriteDeviceCode(out, *record.extraDevice, false);
    out.WriteU8(0);  // no cases
    return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
}

std::vector<uint8_t> WriteLoggingViewerRecord(const LoggingViewerRecord& record)
{
    platform::ByteWriter out;
    out.WriteU16(0);
    out.WriteU16(record.depth);
    out.WriteU8(uint8_t((record.header ? 0x10 : 0) | (record.frame ? 0x20 : 0) | (record.innerPen ? 0x40 : 0) |
                        (record.outerPen ? 0x80 : 0)));
    const uint8_t mask = record.shared.Mask();
    out.WriteU8(mask);
    out.WriteU8(uint8_t((record.group ? 0 : 0x01) | (record.sorted ? 0x04 : 0) | (record.descending ? 0x08 : 0)));
    out.WriteU8(0);
    out.WriteU8(record.kind);
    if (!record.group)
        out.WriteU8(0);
    WriteGridTable(out, record.table);
    if (record.innerPen)
        WriteGridPen(out, *record.innerPen);
    if (record.outerPen)
        WriteGridPen(out, *record.outerPen);
    if (record.group)
        out.WriteU16(*record.group);
    WriteGridNumber(out, record.number);
    out.WriteU8(record.alignment);
    out.WriteU8(record.dateFormat);
    out.WriteU8(record.timeFormat);
    // Header blocks only with a header row.
    GridTextRecord shared = record.shared;
    if (!record.header) {
        shared.headerText.reset();
        shared.headerBackground.reset();
    }
    WriteGridTextBlocks(out, shared);
    for (const LoggingColumn& column : record.columns) {
        out.WriteU8(column.kind);
        out.WriteU8(column.summary ? 0x01 : 0);
        if (record.header) {
            WriteTitle(out, column.title);
            if (!(mask & 0x01))
                WriteTextPropDirect(out, column.titleText);
            if (!(mask & 0x02))
                out.WriteU32(column.titleBackground);
        }
        const bool shown = column.kind == 1 || column.kind == 2 || column.kind == 4 || column.kind == 8 ||
                           column.kind == 16;
        if (shown && !(mask & 0x04))
            WriteTextPropDirect(out, column.dataText);
        if (!(mask & 0x08))
            out.WriteU32(column.dataBackground);
    }
    return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace testsupport
