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

size_t WriteGridCases(platform::ByteWriter& out, const std::vector<GridCase>& cases)
{
    const size_t start = out.Size();
    out.WriteU8(uint8_t(cases.size()));
    for (const GridCase& entry : cases) {
        out.WriteU8(0);  // reserved
        WriteRange(out, entry.range);
        out.WriteU32(entry.background);
        out.WriteU32(entry.text);
    }
    return out.Size() - start;
}

QByteArray WriteDataEditorBody(const DataEditorRecord& record)
{
    uint16_t flags = record.flags;
    flags |= uint16_t((record.plate ? 0x0004 : 0) | (record.innerPen ? 0x0040 : 0) | (record.outerPen ? 0x0080 : 0) |
                      (record.extraDevice ? 0x0200 : 0) | (record.triggerKind ? 0x0400 : 0));
    platform::ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(record.kind);
    out.WriteU16(flags);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    out.WriteBytes(record.triggerRecord.constData(), size_t(record.triggerRecord.size()));
    WriteGridTable(out, record.table);
    if (record.innerPen)
        WriteGridPen(out, *record.innerPen);
    if (record.outerPen)
        WriteGridPen(out, *record.outerPen);
    if (record.plate)
        WriteWmfPlate(out, *record.plate);
    WriteTextPropDirect(out, record.numberText);
    out.WriteU8(record.numberAlignment);
    out.WriteU32(record.numberBackground);
    WriteTextPropDirect(out, record.valueText);
    out.WriteU8(record.valueAlignment);
    out.WriteU32(record.valueBackground);
    for (const ObjectRecord& input : record.inputs) {
        out.WriteU8(input.category);
        out.WriteU8(input.subtype);
        out.WriteU16(input.length.value_or(uint16_t(input.body.size())));
        out.WriteBytes(input.body.constData(), size_t(input.body.size()));
    }
    if (record.kind == 2) {
        out.WriteU8(record.deviceKind);
        out.WriteU16(uint16_t(record.devices.size()));
        for (const CDeviceInfo& device : record.devices)
            WriteDeviceCode(out, device, false);
    }
    if (record.extraDevice)
        WriteDeviceCode(out, *record.extraDevice, false);
    WriteGridCases(out, record.cases);
    return out.Data();
}

ObjectRecord DataEditorObject(const DataEditorRecord& record)
{
    return ObjectRecord(13, 8, WriteDataEditorBody(record));
}

}  // namespace testsupport
