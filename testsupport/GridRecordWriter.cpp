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

uint16_t ExplorerRecord::Flags() const
{
    uint16_t flags = 0;
    if (header)
        flags |= 0x0004;
    if (triggerKind)
        flags |= 0x0020;
    if (innerPen)
        flags |= 0x0040;
    if (outerPen)
        flags |= 0x0080;
    if ((kind == 3 && footer) || (kind == 2 && device))
        flags |= 0x0100;
    if ((kind == 3 && device) || (kind == 2 && deviceB))
        flags |= 0x0200;
    if (reserved)
        flags |= 0x0400;
    return flags;
}

namespace {

void WriteLabel(platform::ByteWriter& out, const ExplorerLabel& label, bool sharedText, bool sharedBackground)
{
    if (label.fromTable) {
        out.WriteU16(label.group);
        out.WriteU16(label.textId);
        if (!sharedText)
            WriteTextPropReference(out, label.props);
    } else {
        out.WriteU8(uint8_t(label.text.size()));
        out.WriteUtf16(label.text);
        if (!sharedText)
            WriteTextPropDirect(out, label.props);
    }
    if (!sharedBackground)
        out.WriteU32(label.background);
}

}  // namespace

QByteArray WriteExplorerRecord(const ExplorerRecord& record)
{
    platform::ByteWriter out;
    const uint8_t mask = record.shared.Mask();
    const bool footer = record.kind == 3 && record.footer;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU16(record.Flags());
    out.WriteU8(record.kind);
    out.WriteU8(mask);
    if (record.reserved)
        out.WriteU16(0);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    WriteGridTable(out, record.table);
    if (record.innerPen)
        WriteGridPen(out, *record.innerPen);
    if (record.outerPen)
        WriteGridPen(out, *record.outerPen);
    GridTextRecord shared = record.shared;
    if (!record.header) {
        shared.headerText.reset();
        shared.headerBackground.reset();
    }
    if (!footer) {
        shared.footerText.reset();
        shared.footerBackground.reset();
    }
    WriteGridTextBlocks(out, shared);
    for (size_t c = 0; c < record.table.columnWidths.size(); ++c) {
        const ExplorerColumn column = c < record.columns.size() ? record.columns[c] : ExplorerColumn{};
        out.WriteU8(column.kind);
        out.WriteU8(uint8_t((column.title.fromTable ? 0x08 : 0) | (column.footer.fromTable ? 0x10 : 0)));
        const bool labelled = record.kind != 3 || c == 0;
        if (record.header && labelled)
            WriteLabel(out, column.title, mask & 0x01, mask & 0x02);
        if (!(mask & 0x04))
            WriteTextPropDirect(out, column.valueText);
        if (column.kind == 4 || column.kind == 5 || column.kind == 7) {
            out.WriteU8(uint8_t((column.dateFormat ? 0x01 : 0) | (column.timeFormat ? 0x02 : 0)));
            if (column.dateFormat)
                out.WriteU8(*column.dateFormat);
            if (column.timeFormat)
                out.WriteU8(*column.timeFormat);
        }
        if (!(mask & 0x08))
            out.WriteU32(column.valueBackground);
        if (footer && c == 0)
            WriteLabel(out, column.footer, mask & 0x10, mask & 0x20);
    }
    out.WriteU8(record.sortKey);
    out.WriteU8(record.sortOrder);
    out.WriteU8(record.filterCount.value_or(uint8_t(record.filters.size())));
    for (const ExplorerFilter& filter : record.filters) {
        out.WriteU8(filter.presence);
        if (filter.presence == 0)
            continue;
        out.WriteU8(filter.key);
        out.WriteU8(filter.type);
        if (filter.type == 1 || filter.type == 3) {
            out.WriteU8(uint8_t(filter.text.size()));
            out.WriteUtf16(filter.text);
        }
    }
    if (record.kind == 3) {
        out.WriteU8(0);
        if (record.device)
            WriteDeviceCode(out, *record.device, false);
    } else if (record.kind == 2) {
        if (record.device)
            WriteDeviceCode(out, *record.device, false);
        if (record.deviceB)
            WriteDeviceCode(out, *record.deviceB, false);
    }
    return out.Take();
}

}  // namespace testsupport
