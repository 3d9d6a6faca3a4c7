#pragma once

// The layout of the grid records of the screen object data (category 13) and
// the blocks every grid kind shares, read over the record's bounded span.

#include "platform/ByteReader.h"
#include "platform/GdiTypes.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Subtypes.
inline constexpr uint8_t GRID_DATALIST = 1;
inline constexpr uint8_t GRID_LOGVIEWER = 2;
inline constexpr uint8_t GRID_ALARMVIEWER = 3;
inline constexpr uint8_t GRID_ALARMNAVIGATOR = 4;
inline constexpr uint8_t GRID_LOGVIEWER_EXT = 5;
inline constexpr uint8_t GRID_FILEVIEWER = 6;
inline constexpr uint8_t GRID_RECIPEVIEWER = 7;
inline constexpr uint8_t GRID_DATAEDITOR = 8;

// The type codes the grids answer: category 13, the subtype, a variant.
inline constexpr uint32_t GRIDTYPE_DATALIST = 0x0D010000;
inline constexpr uint32_t GRIDTYPE_ALARMVIEWER = 0x0D030000;
inline constexpr uint32_t GRIDTYPE_ALARMREPORT = 0x0D030001;
inline constexpr uint32_t GRIDTYPE_ALARMNAVIGATOR = 0x0D040000;
inline constexpr uint32_t GRIDTYPE_LOGVIEWER = 0x0D050000;
inline constexpr uint32_t GRIDTYPE_EXPLORER = 0x0D060000;
inline constexpr uint32_t GRIDTYPE_DATAEDITOR = 0x0D080001;

// Bits of the text block mask byte.
inline constexpr uint8_t GRIDTEXT_HEADER_TEXT = 0x01;
inline constexpr uint8_t GRIDTEXT_HEADER_BACKGROUND = 0x02;
inline constexpr uint8_t GRIDTEXT_DATA_TEXT = 0x04;
inline constexpr uint8_t GRIDTEXT_DATA_BACKGROUND = 0x08;
inline constexpr uint8_t GRIDTEXT_FOOTER_TEXT = 0x10;
inline constexpr uint8_t GRIDTEXT_FOOTER_BACKGROUND = 0x20;

// The selection colours of the data list and the data editor, and of the
// other kinds.
inline constexpr COLORREF kGridListSelectedBackground = 0x000000FF, kGridListSelectedText = 0x0000FF00;
inline constexpr COLORREF kGridSelectedBackground = 0x00FF0000, kGridSelectedText = 0x00FFFF00;

// The table block: frame, table position and size, rows and column widths.
struct GridTableBlock {
    QRect frame;
    COLORREF frameColor = 0;
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;
    uint8_t rows = 0;
    std::vector<uint16_t> columnWidths;

    // The sum of the column widths, the table width of every kind but the
    // alarm viewer.
    uint16_t ColumnsWidth() const
    {
        uint32_t sum = 0;
        for (uint16_t width : columnWidths)
            sum += width;
        return uint16_t(sum);
    }
};

// The frame, the table's position and size and the row count, with which
// every table block starts.
inline void ReadGridPlacement(platform::ByteReader& in, GridTableBlock& table)
{
    const int16_t fx = in.ReadI16();
    const int16_t fy = in.ReadI16();
    const uint16_t fw = in.ReadU16();
    const uint16_t fh = in.ReadU16();
    table.frame = QRect(fx, fy, fw, fh);
    table.frameColor = in.ReadU32();
    table.x = in.ReadI16();
    table.y = in.ReadI16();
    table.width = in.ReadU16();
    table.height = in.ReadU16();
    table.rows = in.ReadU8();
}

// False when the block runs past the record.
inline bool ReadGridTable(platform::ByteReader& in, GridTableBlock& table)
{
    ReadGridPlacement(in, table);
    const uint8_t columns = in.ReadU8();
    if (!in.NeedItems(columns, 2))
        return false;
    table.columnWidths.resize(columns);
    for (uint16_t& width : table.columnWidths)
        width = in.ReadU16();
    in.Skip(8);  // reserved
    return in.Ok();
}

// The table height shared by n rows, the first (height mod n) one pixel
// higher. A table of no rows at all is not a table: nullopt.
inline std::optional<std::vector<uint16_t>> SplitGridRows(uint16_t height, uint32_t rows)
{
    if (rows == 0)
        return std::nullopt;
    std::vector<uint16_t> heights(rows, uint16_t(height / rows));
    for (uint32_t i = 0; i < height % rows; ++i)
        ++heights[i];
    return heights;
}

struct GridPenBlock {
    uint8_t style = 0;
    uint8_t width = 0;
    COLORREF color = 0;
};

inline GridPenBlock ReadGridPen(platform::ByteReader& in)
{
    GridPenBlock pen;
    pen.style = in.ReadU8();
    pen.width = in.ReadU8();
    pen.color = in.ReadU32();
    return pen;
}

// Display format, integer digits, fraction digits, and the zero byte (0:
// leading zeros on, 0xFF: off).
struct GridNumberFormat {
    uint8_t format = 0;
    uint8_t integerDigits = 0;
    uint8_t fractionDigits = 0;
    uint8_t zeros = 0;
};

inline GridNumberFormat ReadGridNumberFormat(platform::ByteReader& in)
{
    GridNumberFormat number;
    number.format = in.ReadU8();
    number.integerDigits = in.ReadU8();
    number.fractionDigits = in.ReadU8();
    number.zeros = in.ReadU8();
    return number;
}

// The shared text blocks a mask announces. Header blocks count only for a
// grid with a header row and footer blocks only for one with a footer row;
// otherwise their bits take no bytes.
struct GridTextBlocks {
    std::unique_ptr<CTextDirectElem> headerText, dataText, footerText;
    std::optional<COLORREF> headerBackground, dataBackground, footerBackground;
};

inline bool ReadGridTextBlocks(CGraphicFactory& factory, platform::ByteReader& in, std::span<const uint8_t> record,
                               uint8_t mask, bool hasHeader, bool hasFooter, GridTextBlocks& blocks)
{
    auto text = [&](std::unique_ptr<CTextDirectElem>& out) {
        out = std::make_unique<CTextDirectElem>();
        CTextDirectElem* raw = out.get();
        const int length = in.Ok() ? factory._MakeTextPropDirect(&raw, record.subspan(in.Pos()), true) : -1;
        if (length < 0) {
            out.reset();
            return false;
        }
        return in.Skip(size_t(length));
    };
    if (!hasHeader)
        mask &= uint8_t(~(GRIDTEXT_HEADER_TEXT | GRIDTEXT_HEADER_BACKGROUND));
    if (!hasFooter)
        mask &= uint8_t(~(GRIDTEXT_FOOTER_TEXT | GRIDTEXT_FOOTER_BACKGROUND));
    if ((mask & GRIDTEXT_HEADER_TEXT) && !text(blocks.headerText))
        return false;
    if (mask & GRIDTEXT_HEADER_BACKGROUND)
        blocks.headerBackground = in.ReadU32();
    if ((mask & GRIDTEXT_DATA_TEXT) && !text(blocks.dataText))
        return false;
    if (mask & GRIDTEXT_DATA_BACKGROUND)
        blocks.dataBackground = in.ReadU32();
    if ((mask & GRIDTEXT_FOOTER_TEXT) && !text(blocks.footerText))
        return false;
    if (mask & GRIDTEXT_FOOTER_BACKGROUND)
        blocks.footerBackground = in.ReadU32();
    return in.Ok();
}

// A direct text property record at the reader's place; null when it does not
// parse or runs past the record.
inline std::unique_ptr<CTextDirectElem> ReadGridDirectText(CGraphicFactory& factory, platform::ByteReader& in,
                                                           std::span<const uint8_t> record, bool antialiased)
{
    if (!in.Ok())
        return nullptr;
    auto text = std::make_unique<CTextDirectElem>();
    CTextDirectElem* raw = text.get();
    const int length = factory._MakeTextPropDirect(&raw, record.subspan(in.Pos()), antialiased);
    if (length < 0 || !in.Skip(size_t(length)))
        return nullptr;
    return text;
}

// A reference text property record at the reader's place.
inline std::unique_ptr<CTextIndirectElem> ReadGridTableText(CGraphicFactory& factory, platform::ByteReader& in,
                                                            std::span<const uint8_t> record)
{
    if (!in.Ok())
        return nullptr;
    auto text = std::make_unique<CTextIndirectElem>();
    CTextIndirectElem* raw = text.get();
    const int length = factory._MakeTextPropReference(&raw, record.subspan(in.Pos()), 0);
    if (length < 0 || !in.Skip(size_t(length)))
        return nullptr;
    return text;
}

// n UTF-16 code units after their 1-byte count.
inline QString ReadGridTitle(platform::ByteReader& in)
{
    const uint8_t length = in.ReadU8();
    if (!in.NeedItems(length, 2))
        return {};
    QString title(length, Qt::Uninitialized);
    for (uint8_t i = 0; i < length; ++i)
        title[i] = QChar(in.ReadU16());
    return title;
}
