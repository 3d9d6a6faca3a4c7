#pragma once

#include "platform/ByteWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct CDeviceInfo;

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

// The explorer record (subtypes 6 and 7). Flags and the mask are made from
// what is given; Flags() answers the head's flag word.
struct ExplorerLabel {
    bool fromTable = false;
    uint16_t group = 0;
    uint16_t textId = 0;
    QString text;
    // Written when the mask has no shared block for them.
    TextProps props;
    uint32_t background = 0xFFFFFF;
};
struct ExplorerColumn {
    uint8_t kind = 1;
    ExplorerLabel title;
    ExplorerLabel footer;
    TextProps valueText;
    uint32_t valueBackground = 0xFFFFFF;
    // Date kinds 4, 5 and 7 only.
    std::optional<uint8_t> dateFormat, timeFormat;
};
struct ExplorerFilter {
    uint8_t presence = 1;
    uint8_t key = 0;
    uint8_t type = 1;
    QString text;
};
struct ExplorerRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t kind = 3;
    bool header = true;
    bool footer = false;  // kind 3 only
    bool reserved = false;
    std::optional<uint8_t> triggerKind;  // the default trigger when absent
    GridTable table;
    std::optional<GridPen> innerPen, outerPen;
    GridTextRecord shared;
    std::vector<ExplorerColumn> columns;
    uint8_t sortKey = 1;
    uint8_t sortOrder = 0;
    // The count byte of the filter list; the number of filters when absent.
    std::optional<uint8_t> filterCount;
    std::vector<ExplorerFilter> filters;
    // Kind 3: the device record; kind 2: recipe devices A and B.
    const CDeviceInfo* device = nullptr;
    const CDeviceInfo* deviceB = nullptr;
    uint16_t Flags() const;
};
// The body; the columns' count comes from the table's column widths.
QByteArray WriteExplorerRecord(const ExplorerRecord& record);

}  // namespace testsupport
