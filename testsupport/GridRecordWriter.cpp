#include "testsupport/GridRecordWriter.h"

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

}  // namespace testsupport
