#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <cstdint>
#include <optional>
#include <QString>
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

// The data list record (subtype 1): a table of device values in block
// mode (one start device) or list mode (a device per value).
struct DataListRecord {
    uint16_t id = 1, depth = 0;
    uint8_t kind = 0x12;
    bool block = true;
    bool byColumn = false;
    bool frame = false;
    std::optional<uint16_t> extension;
    GridTable table;
    std::optional<GridPen> innerPen, outerPen;
    // The header row: its element, background, alignment and one title
    // per column.
    struct Header {
        TextProps text;
        uint32_t background = 0xC0C0C0;
        uint8_t alignment = 0;
        std::vector<QString> titles;
    };
    std::optional<Header> header;
    TextProps valueText;
    uint32_t valueBackground = 0xFFFFFF;
    GridNumber number;
    uint8_t valueAlignment = 0;
    // The count byte as written; block mode still writes one device.
    uint8_t deviceCount = 1;
    std::vector<CDeviceInfo> devices;
    std::optional<CDeviceInfo> extraDevice;
};
std::vector<uint8_t> WriteDataListRecord(const DataListRecord& record);

// The logging viewer record (subtype 2). A column's own text blocks are
// written only where the shared blocks leave them out.
struct LoggingColumn {
    uint8_t kind = 8;
    bool summary = false;
    QString title;
    TextProps titleText;
    uint32_t titleBackground = 0xC0C0C0;
    TextProps dataText;
    uint32_t dataBackground = 0xFFFFFF;
};
struct LoggingViewerRecord {
    uint16_t depth = 0;
    bool header = false;
    bool frame = false;
    GridTable table;
    std::optional<GridPen> innerPen, outerPen;
    // Absent: the no-group flag and its extra head byte.
    std::optional<uint16_t> group = 1;
    uint8_t kind = 0x12;
    bool sorted = false, descending = false;
    GridNumber number;
    uint8_t alignment = 0;
    uint8_t dateFormat = 1, timeFormat = 0x10;
    GridTextRecord shared;
    std::vector<LoggingColumn> columns;
};
std::vector<uint8_t> WriteLoggingViewerRecord(const LoggingViewerRecord& record);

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
