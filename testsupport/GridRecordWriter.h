#pragma once

#include "include/DeviceInfo.h"
#include "platform/ByteWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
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

// The history alarm viewer record (subtype 3). The flag bits of the plate,
// the pens, the details part, the lists, the trigger kind and the extension
// word follow the fields given; `flags` and `flagsW` add the others (0x10
// header row, 0x08 rows left unplaced, 0x20 statistics; W 0x0080 frame,
// W 0x0800 descending). A column's own title text, title background, value
// text and value background are written when the mask does not announce
// shared ones; `maskExtra` sets mask bits without writing their blocks.
struct AlarmViewerColumn {
    uint8_t kind = 6;
    uint8_t flags = 0;  // 0x01 summary, 0x10 scrolled; the others follow the fields
    uint8_t alignment = 0;
    std::optional<uint8_t> sortOrder;
    // Enable and value; the value is written when enable is 1.
    std::optional<std::pair<uint8_t, uint8_t>> filter;
    QString title;
    std::optional<std::pair<uint16_t, uint16_t>> tableTitle;  // text group, text id
    TextProps titleText;
    uint32_t titleBackground = 0xC0C0C0;
    TextProps valueText;
    uint32_t valueBackground = 0xFFFFFF;
    uint8_t formatKind = 1;
    uint8_t dateFormat = 0, timeFormat = 0;
    GridNumber number;
    uint8_t valueIndex = 0;
};
struct AlarmFilterEntry {
    uint8_t index = 1;
    uint8_t key = 1;
    uint8_t enable = 1;
    uint8_t value = 0;
};
struct AlarmStateColor {
    uint8_t index = 1;
    uint8_t enable = 1;
    uint8_t tested = 0;
    uint8_t extra = 0;
    uint32_t background = 0;
    uint32_t text = 0;
};
struct AlarmViewerRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0x10;
    uint8_t valueSize = 0x10;
    uint16_t flagsW = 0;
    std::optional<uint16_t> extension;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;  // the trigger record's bytes
    GridTable table;
    std::optional<std::pair<uint16_t, uint16_t>> detailsPosition;
    std::optional<std::pair<CDeviceInfo, CDeviceInfo>> detailsDevices;
    std::optional<GridPen> inner, outer;
    uint32_t dataGroup = 0xFFFFFFFF;
    std::optional<PlateRecord> plate;
    GridTextRecord shared;
    uint8_t maskExtra = 0;
    std::vector<AlarmViewerColumn> columns;
    std::optional<std::vector<AlarmFilterEntry>> filters;
    std::optional<std::vector<AlarmStateColor>> stateColors;
};
QByteArray WriteAlarmViewerBody(const AlarmViewerRecord& record);
ObjectRecord AlarmViewerObject(const AlarmViewerRecord& record);

// The alarm group navigator record (subtype 4); flag bits as above (0x10
// header row), the reserved block's bit with `reserved`. A column's value
// text is a direct record for kind 1 and a text-table reference for kinds 2
// and 4, written when the mask announces no shared one.
struct AlarmNavigatorColumn {
    uint8_t kind = 4;
    QString title;
    TextProps titleText;
    uint32_t titleBackground = 0xC0C0C0;
    TextProps valueText;
    uint32_t valueBackground = 0xFFFFFF;
};
struct AlarmNavigatorRecord {
    uint16_t id = 2;
    uint16_t depth = 2;
    uint8_t flags = 0x10;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;
    GridTable table;
    std::optional<GridPen> inner, outer;
    bool reserved = false;
    std::optional<PlateRecord> plate;
    GridTextRecord shared;
    uint8_t maskExtra = 0;
    std::vector<AlarmNavigatorColumn> columns;
};
QByteArray WriteAlarmNavigatorBody(const AlarmNavigatorRecord& record);
ObjectRecord AlarmNavigatorObject(const AlarmNavigatorRecord& record);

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
// The logging viewer record with whole logging records per row (subtype
// 5). Each column's own blocks are written where the shared ones leave them
// out; the flag bits follow the fields given.
struct LoggingExtColumn {
    uint8_t kind = 8;
    uint8_t flags = 0;  // 0x01 summary, 0x02 text-table title, 0x04 first scrolled column
    uint16_t width = 60;
    uint16_t item = 0;
    uint16_t length = 0;  // written with the record's itemFields
    QString title;
    uint16_t textGroup = 0, textId = 0;
    TextProps titleText;
    uint32_t titleBackground = 0xC0C0C0;
    TextProps dataText;
    uint8_t alignment = 0;
    GridNumber number;  // kind 8
    uint8_t charParameter = 8;  // kinds 32 and 64
    uint16_t codePage = 0;      // kind 64, or kind 32 with itemFields
    uint32_t dataBackground = 0xFFFFFF;
};
struct LoggingExtRecord {
    uint16_t id = 1, depth = 1;
    bool header = true;
    bool frame = false;
    // Absent: the no-group flag and its extra head byte.
    std::optional<uint16_t> group = 1;
    // The provider option's value, when the record gives one.
    std::optional<bool> option;
    uint8_t numberType = 0x12;
    bool itemFields = false, groupItemSize = false, noHeaderBackground = false, swappedChars = false;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;
    GridTable table;  // its column widths come from the columns
    std::optional<GridPen> inner, outer;
    std::optional<PlateRecord> plate;
    uint8_t dateByte1 = 1, dateByte2 = 0x10;
    std::optional<TextProps> headerText, dataText;
    std::optional<uint32_t> headerColour, dataColour;
    std::optional<GridNumber> number;
    std::vector<LoggingExtColumn> columns;
};
QByteArray WriteLoggingExtBody(const LoggingExtRecord& record);
ObjectRecord LoggingExtObject(const LoggingExtRecord& record);

}  // namespace testsupport
