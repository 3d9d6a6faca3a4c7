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

}  // namespace testsupport
