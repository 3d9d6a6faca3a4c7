#pragma once

#include "platform/ByteWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the blocks that every grid record of the screen object data
// (category 13) shares.

// The table block: frame, table, rows, column widths and 8 reserved bytes.
struct GridTable {
    int16_t frameX = 0, frameY = 0;
    uint16_t frameWidth = 0, frameHeight = 0;
    uint32_t frameColor = 0;
    int16_t x = 10, y = 10;
    uint16_t width = 200, height = 100;
    uint8_t rows = 4;
    std::vector<uint16_t> columnWidths{100, 100};
};
size_t WriteGridTable(platform::ByteWriter& out, const GridTable& table);

struct GridPen {
    uint8_t style = 0;
    uint8_t width = 1;
    uint32_t color = 0;
};
size_t WriteGridPen(platform::ByteWriter& out, const GridPen& pen);

struct GridNumber {
    uint8_t format = 0;
    uint8_t integerDigits = 5;
    uint8_t fractionDigits = 0;
    uint8_t zeros = 0xFF;
};
size_t WriteGridNumber(platform::ByteWriter& out, const GridNumber& number);

// The shared text blocks, each written when given, in the record's order;
// Mask() answers the mask byte that announces them.
struct GridTextRecord {
    std::optional<TextProps> headerText;
    std::optional<uint32_t> headerBackground;
    std::optional<TextProps> dataText;
    std::optional<uint32_t> dataBackground;
    std::optional<TextProps> footerText;
    std::optional<uint32_t> footerBackground;
    uint8_t Mask() const;
};
size_t WriteGridTextBlocks(platform::ByteWriter& out, const GridTextRecord& blocks);

// One case of a case list block: its condition and colours.
struct GridCase {
    RangeRecord range;
    uint32_t background = 0;
    uint32_t text = 0;
};
size_t WriteGridCases(platform::ByteWriter& out, const std::vector<GridCase>& cases);

// The data editor (subtype 8). The flags the optional parts announce (plate
// 0x0004, pens 0x0040 and 0x0080, extra device 0x0200, trigger kind 0x0400)
// are set from them; the others (frame 0x0002, column by column 0x0010,
// number cells 0x0020) are the caller's.
struct DataEditorRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t kind = 1;  // 1 recipe items, 2 devices
    uint16_t flags = 0;
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;
    GridTable table;
    std::optional<GridPen> innerPen, outerPen;
    std::optional<PlateRecord> plate;
    TextProps numberText;
    uint8_t numberAlignment = 0x05;
    uint32_t numberBackground = 0xE0E0E0;
    TextProps valueText;
    uint8_t valueAlignment = 0x05;
    uint32_t valueBackground = 0xFFFFFF;
    // Whole category-3 records, one per cell that is not a number cell.
    std::vector<ObjectRecord> inputs;
    uint8_t deviceKind = 0x11;  // kind 2 only
    std::vector<CDeviceInfo> devices;
    std::optional<CDeviceInfo> extraDevice;
    std::vector<GridCase> cases;
};
QByteArray WriteDataEditorBody(const DataEditorRecord& record);
ObjectRecord DataEditorObject(const DataEditorRecord& record);

}  // namespace testsupport
