/*
 * Builds the byte images of table-like screen objects, one writer per record kind, by appending
 * fields to a ByteWriter in a fixed order. The optional blocks have no tags, so flag and mask
 * bytes near the head tell which of them follow, and the bits are derived from the optionals set
 * in the record. After the head come the trigger, the table geometry and the pens, then shared
 * text and colour blocks, then the columns. A block announced as shared in the mask is left out of
 * the columns, so mask, shared blocks and column loops must change together. The Object functions
 * wrap a finished body with its category and subtype.
 */
#include "testsupport/GridRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

// The frame, the table's position and size and the row count.
static void WriteGridPlacement(platform::ByteWriter& out, const GridTable& table)
{
    // These fields take 21 bytes: 8 for the frame rectangle, 4 for its colour, 8 for the table
    // rectangle and 1 for the row count. The column count is left to the callers, because
    // WriteLoggingExtBody follows the placement with a richer column list than the bare widths of
    // WriteGridTable.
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
}

// Appends placement, column count, widths and eight zero bytes, and returns the number of bytes
// added. Three columns give 21 + 1 + 6 + 8 = 36. The count is a single byte, so a table must keep
// to 255 columns for the count to match the widths written.
size_t WriteGridTable(platform::ByteWriter& out, const GridTable& table)
{
    const size_t start = out.Size();
    WriteGridPlacement(out, table);
    out.WriteU8(uint8_t(table.columnWidths.size()));
    for (uint16_t width : table.columnWidths)
        out.WriteU16(width);
    out.WriteU64(0);  // reserved
    return out.Size() - start;
}

// The return value is the fixed size of the fields, 1 + 1 + 4 bytes, and has to be updated by hand
// if a field is added. Presence is not recorded here; callers announce a pen in their own flags.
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

// Gives one bit per block present, in the order WriteGridTextBlocks writes them. A record with
// headerText and dataBackground gives 0x01 | 0x08 = 0x09. The column writers test the same bits to
// decide which blocks a column must carry itself.
uint8_t GridTextRecord::Mask() const
{
    return uint8_t((headerText ? 0x01 : 0) | (headerBackground ? 0x02 : 0) | (dataText ? 0x04 : 0) |
                   (dataBackground ? 0x08 : 0) | (footerText ? 0x10 : 0) | (footerBackground ? 0x20 : 0));
}

// Writes the blocks that are set from the lowest mask bit to the highest, text properties before
// the background of the same row type. Nothing in the output separates them, so the order must
// stay in step with Mask(). Returns the bytes added, 0 when no block is set.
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

// The length prefix counts UTF-16 code units, so a character outside the basic plane counts as
// two. "Temp" takes 1 + 4 * 2 = 9 bytes, and an empty title is the single byte 0. The prefix is
// one byte, which limits a title to 255 units.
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
    // Bits for the parts that follow later in the record. 0x10 is different: byColumn changes no
    // other byte written here.
    out.WriteU8(uint8_t((record.extraDevice ? 0x01 : 0) | (record.block ? 0x08 : 0) | (record.byColumn ? 0x10 : 0) |
                        (record.header ? 0x20 : 0) | (record.innerPen ? 0x40 : 0) | (record.outerPen ? 0x80 : 0)));
    out.WriteU8(record.kind);
    // The frame bit stands alone, since the frame fields are part of the table placement and are
    // written either way. The extension bit announces the word right after this byte.
    out.WriteU8(uint8_t((record.frame ? 0x10 : 0) | (record.extension ? 0x80 : 0)));
    if (record.extension)
        out.WriteU16(*record.extension);
    // The default trigger takes no bytes.
    WriteGridTable(out, record.table);
    if (record.innerPen)
        WriteGridPen(out, *record.innerPen);
    if (record.outerPen)
        WriteGridPen(out, *record.outerPen);
    // The header block holds one text style, background and alignment for the whole row, then the
    // titles. The number of titles is not written, so a reader can only take it from elsewhere,
    // such as the column count in the table block.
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
    // The count comes from the record and not from the size of devices, so the two can be made to
    // differ. All entries of devices are written whatever the count says.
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
    // Taken from the record before the header blocks are dropped below, so the mask still shows
    // header bits when there is no header row. The column loop uses this same value.
    const uint8_t mask = record.shared.Mask();
    out.WriteU8(mask);
    // Bit 0x01 means that no logging group is given. In that case an extra zero byte follows the
    // kind; otherwise the group number is written as a word after the pens.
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
    // The reset works on a local copy, so the record is untouched and the mask already written
    // keeps its header bits.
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
            // A column carries its own title style or background when the mask has no shared one.
            // The title text itself has no shared form and is written for each column under a
            // header row.
            if (!(mask & 0x01))
                WriteTextPropDirect(out, column.titleText);
            if (!(mask & 0x02))
                out.WriteU32(column.titleBackground);
        }
        // Columns of other kinds get no text properties even when the mask lacks the shared data
        // text. Their background below is still written, as it depends on the mask alone.
        const bool shown = column.kind == 1 || column.kind == 2 || column.kind == 4 || column.kind == 8 ||
                           column.kind == 16;
        if (shown && !(mask & 0x04))
            WriteTextPropDirect(out, column.dataText);
        if (!(mask & 0x08))
            out.WriteU32(column.dataBackground);
    }
    return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
}

// Derives the flag word from the parts that are set. Bits 0x0100 and 0x0200 change meaning with
// the kind: a lone device gives 0x0200 for kind 3, where 0x0100 stands for the footer, but 0x0100
// for kind 2, where 0x0200 stands for deviceB. Other kinds set neither bit. The tests must agree
// with the tail of WriteExplorerRecord, which writes the devices.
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

// A label is either two 16-bit table numbers with text properties in reference form, or a counted
// inline text with properties in direct form. No marker is written here: the caller puts the
// choice in the column's flag byte. The two shared arguments leave out the properties or the
// background when a shared block replaces them.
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
    // Footers exist for kind 3 alone. For another kind a footer set in the record writes no label,
    // and the shared footer blocks are dropped below, though their mask bits stay.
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
        // The table widths decide how many columns are written. With three widths and one entry in
        // columns, the second and third are default columns; entries beyond the widths are
        // ignored. This keeps the column blocks equal in number to the count in the table block.
        const ExplorerColumn column = c < record.columns.size() ? record.columns[c] : ExplorerColumn{};
        out.WriteU8(column.kind);
        out.WriteU8(uint8_t((column.title.fromTable ? 0x08 : 0) | (column.footer.fromTable ? 0x10 : 0)));
        // In kind 3 the first column alone carries a title label, while the other kinds label each
        // column. The flag byte above is written in either case, even when no label follows.
        const bool labelled = record.kind != 3 || c == 0;
        if (record.header && labelled)
            WriteLabel(out, column.title, mask & 0x01, mask & 0x02);
        if (!(mask & 0x04))
            WriteTextPropDirect(out, column.valueText);
        // These kinds add a byte telling which formats follow, 0x01 for date and 0x02 for time.
        // With neither set it is a lone zero byte; with both it is 3, followed by the date format
        // and then the time format.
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
    // filterCount replaces the written count without changing the filters that follow, so a record
    // can declare a number that differs from its content.
    out.WriteU8(record.filterCount.value_or(uint8_t(record.filters.size())));
    for (const ExplorerFilter& filter : record.filters) {
        out.WriteU8(filter.presence);
        // An absent filter is just its presence byte. It still takes a place in the list and is
        // included in the default count.
        if (filter.presence == 0)
            continue;
        out.WriteU8(filter.key);
        out.WriteU8(filter.type);
        if (filter.type == 1 || filter.type == 3) {
            out.WriteU8(uint8_t(filter.text.size()));
            out.WriteUtf16(filter.text);
        }
    }
    // The tail depends on the kind. Kind 3 has a zero byte before its optional device, kind 2 has
    // up to two devices and no such byte, and other kinds end after the filters. Flags() announces
    // the devices under the same conditions.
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

namespace {

constexpr uint8_t kGridCategory = 13;

void WritePens(platform::ByteWriter& out, const std::optional<GridPen>& inner, const std::optional<GridPen>& outer)
{
    if (inner)
        WriteGridPen(out, *inner);
    if (outer)
        WriteGridPen(out, *outer);
}

// Gives the bits that the alarm viewer and the alarm navigator share in their first flag byte. An
// inner pen with a plate gives 0x40 | 0x04 = 0x44. Callers clear these bits in the record's own
// flags first, so that the optionals alone decide them.
uint8_t PenAndPlateFlags(const std::optional<GridPen>& inner, const std::optional<GridPen>& outer, bool plate)
{
    return uint8_t((inner ? 0x40 : 0) | (outer ? 0x80 : 0) | (plate ? 0x04 : 0));
}

// The shared blocks a grid with or without a header row carries.
void WriteShared(platform::ByteWriter& out, GridTextRecord shared, bool header)
{
    // The blocks arrive by value, so dropping the header pair leaves the caller's record as it
    // was. The mask is written by the caller beforehand and does not reflect the drop.
    if (!header) {
        shared.headerText.reset();
        shared.headerBackground.reset();
    }
    WriteGridTextBlocks(out, shared);
}

void WriteViewerColumn(platform::ByteWriter& out, const AlarmViewerColumn& column, uint8_t mask, bool header)
{
    // Bits 0x02, 0x04 and 0x08 are cleared and rebuilt from the optionals, and the rest pass
    // through. Flags of 0x0F with only a sort order set become 0x01 | 0x02 = 0x03.
    const uint8_t flags = uint8_t((column.flags & ~0x0E) | (column.sortOrder ? 0x02 : 0) |
                                  (column.filter ? 0x04 : 0) | (column.tableTitle ? 0x08 : 0));
    out.WriteU8(column.kind);
    out.WriteU8(flags);
    out.WriteU8(column.alignment);
    if (column.sortOrder)
        out.WriteU8(*column.sortOrder);
    if (column.filter) {
        // The second byte of the filter exists only when the first is 1, so the block takes one or
        // two bytes.
        out.WriteU8(column.filter->first);
        if (column.filter->first == 1)
            out.WriteU8(column.filter->second);
    }
    if (header) {
        // The form of the title decides the form of its text properties: a table title of two
        // words goes with the reference form, an inline title with the direct form. Bit 0x08 of
        // the flags tells which one was written.
        if (column.tableTitle) {
            out.WriteU16(column.tableTitle->first);
            out.WriteU16(column.tableTitle->second);
            if (!(mask & 0x01))
                WriteTextPropReference(out, column.titleText);
        } else {
            WriteTitle(out, column.title);
            if (!(mask & 0x01))
                WriteTextPropDirect(out, column.titleText);
        }
        if (!(mask & 0x02))
            out.WriteU32(column.titleBackground);
    }
    if (!(mask & 0x04))
        WriteTextPropDirect(out, column.valueText);
    if (!(mask & 0x08))
        out.WriteU32(column.valueBackground);
    out.WriteU8(column.formatKind);
    // Only the low four bits select the extra bytes, while the full value is written above; 0x12
    // is handled like 2. Value 5 also depends on the column kind: 64 adds a number format, 9 adds
    // an index and a zero word, and other kinds add nothing.
    switch (column.formatKind & 0x0F) {
    case 2: out.WriteU8(column.dateFormat); break;
    case 3: out.WriteU8(column.timeFormat); break;
    case 4:
        out.WriteU8(column.dateFormat);
        out.WriteU8(column.timeFormat);
        break;
    case 5:
        if (column.kind == 64) {
            WriteGridNumber(out, column.number);
        } else if (column.kind == 9) {
            out.WriteU8(column.valueIndex);
            out.WriteU16(0);
        }
        break;
    default: break;
    }
}

}  // namespace

QByteArray WriteAlarmViewerBody(const AlarmViewerRecord& record)
{
    platform::ByteWriter out;
    const bool header = (record.flags & 0x10) != 0;
    // maskExtra can claim shared blocks that the record does not have. The columns obey the
    // combined mask, so an extra 0x04 removes their value text properties even when no shared data
    // text is written.
    const uint8_t mask = uint8_t(record.shared.Mask() | record.maskExtra);
    const bool details = record.detailsPosition || record.detailsDevices;
    // The six bits in 0xE700 follow the optionals and the others come from the record. A details
    // position sets 0x0100, while details devices set both 0x0100 and 0x2000, giving 0x2100.
    const uint16_t flagsW =
        uint16_t((record.flagsW & ~0xE700) | (details ? 0x0100 : 0) | (record.filters ? 0x0200 : 0) |
                 (record.stateColors ? 0x0400 : 0) | (record.detailsDevices ? 0x2000 : 0) |
                 (record.triggerKind ? 0x4000 : 0) | (record.extension ? 0x8000 : 0));
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(uint8_t((record.flags & ~0xC4) | PenAndPlateFlags(record.inner, record.outer, bool(record.plate))));
    out.WriteU8(record.valueSize);
    out.WriteU8(mask);
    out.WriteU8(0);
    out.WriteU16(flagsW);
    if (record.extension)
        out.WriteU16(*record.extension);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    // The trigger goes out as the raw bytes supplied, with no length in front. An empty array adds
    // nothing.
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    WriteGridTable(out, record.table);
    // Devices take precedence when both forms are set, in line with bit 0x2000 in flagsW. The
    // position is then not written.
    if (record.detailsDevices) {
        WriteDeviceCode(out, record.detailsDevices->first, false);
        WriteDeviceCode(out, record.detailsDevices->second, false);
    } else if (record.detailsPosition) {
        out.WriteU16(record.detailsPosition->first);
        out.WriteU16(record.detailsPosition->second);
    }
    WritePens(out, record.inner, record.outer);
    out.WriteU32(record.dataGroup);
    if (record.plate)
        WriteWmfPlate(out, *record.plate);
    WriteShared(out, record.shared, header);
    for (const AlarmViewerColumn& column : record.columns)
        WriteViewerColumn(out, column, mask, header);
    // A list that is present but empty still sets its flag and writes a zero count, which differs
    // from an absent list that takes no bytes. An entry is four bytes when enable is 1 and three
    // otherwise.
    if (record.filters) {
        out.WriteU8(uint8_t(record.filters->size()));
        for (const AlarmFilterEntry& entry : *record.filters) {
            out.WriteU8(entry.index);
            out.WriteU8(entry.key);
            out.WriteU8(entry.enable);
            if (entry.enable == 1)
                out.WriteU8(entry.value);
        }
    }
    if (record.stateColors) {
        out.WriteU8(uint8_t(record.stateColors->size()));
        for (const AlarmStateColor& entry : *record.stateColors) {
            out.WriteU8(entry.index);
            out.WriteU8(entry.enable);
            // An entry with enable equal to 1 takes 12 bytes, two leading ones and ten here. Any
            // other value ends the entry after two bytes.
            if (entry.enable == 1) {
                out.WriteU8(entry.tested);
                out.WriteU8(entry.extra);
                out.WriteU32(entry.background);
                out.WriteU32(entry.text);
            }
        }
    }
    return out.Take();
}

ObjectRecord AlarmViewerObject(const AlarmViewerRecord& record)
{
    return ObjectRecord(kGridCategory, 3, WriteAlarmViewerBody(record));
}

QByteArray WriteAlarmNavigatorBody(const AlarmNavigatorRecord& record)
{
    platform::ByteWriter out;
    const bool header = (record.flags & 0x10) != 0;
    const uint8_t mask = uint8_t(record.shared.Mask() | record.maskExtra);
    WriteObjectHead(out, record.id, record.depth);
    // Bits 0x04, 0x08, 0x20, 0x40 and 0x80 are rebuilt from the record's parts. The header bit
    // 0x10 is outside the cleared set, so it passes through and matches the header value used for
    // the columns.
    out.WriteU8(uint8_t((record.flags & ~0xEC) | PenAndPlateFlags(record.inner, record.outer, bool(record.plate)) |
                        (record.reserved ? 0x08 : 0) | (record.triggerKind ? 0x20 : 0)));
    out.WriteU8(mask);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    WriteGridTable(out, record.table);
    WritePens(out, record.inner, record.outer);
    if (record.reserved) {
        out.WriteU64(0);
        out.WriteU64(0);
    }
    if (record.plate)
        WriteWmfPlate(out, *record.plate);
    WriteShared(out, record.shared, header);
    for (const AlarmNavigatorColumn& column : record.columns) {
        out.WriteU8(column.kind);
        if (header) {
            WriteTitle(out, column.title);
            if (!(mask & 0x01))
                WriteTextPropDirect(out, column.titleText);
            if (!(mask & 0x02))
                out.WriteU32(column.titleBackground);
        }
        if (!(mask & 0x04)) {
            // Kind 1 uses the direct form and kinds 2 and 4 the reference form. Other kinds have
            // no value text properties, though their background below still follows the mask.
            if (column.kind == 1)
                WriteTextPropDirect(out, column.valueText);
            else if (column.kind == 2 || column.kind == 4)
                WriteTextPropReference(out, column.valueText);
        }
        if (!(mask & 0x08))
            out.WriteU32(column.valueBackground);
    }
    return out.Take();
}

ObjectRecord AlarmNavigatorObject(const AlarmNavigatorRecord& record)
{
    return ObjectRecord(kGridCategory, 4, WriteAlarmNavigatorBody(record));
}

// Writes a counted list of range conditions with their two colours and returns the bytes added. An
// empty list is the single count byte, so callers can invoke it without a presence flag.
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
    // Derived bits are added to the record's flags without clearing any first, unlike in the alarm
    // writers. A bit already set by the caller therefore stays set even when its block is absent
    // from the output.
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
    // The inputs are whole object records nested in the body, each with category, subtype and
    // length ahead of its bytes. No count precedes them. An explicit length replaces the written
    // value only; the full body still follows it.
    for (const ObjectRecord& input : record.inputs) {
        out.WriteU8(input.category);
        out.WriteU8(input.subtype);
        out.WriteU16(input.length.value_or(uint16_t(input.body.size())));
        out.WriteBytes(input.body.constData(), size_t(input.body.size()));
    }
    // The device list belongs to kind 2 alone and has a 16-bit count, unlike the one-byte counts
    // of most lists here. The extra device after it is independent of the kind and announced by
    // flag 0x0200.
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

QByteArray WriteLoggingExtBody(const LoggingExtRecord& record)
{
    platform::ByteWriter out;
    const bool header = record.header;
    // The shared header blocks take bytes only with a header row.
    const bool sharedHeaderText = header && record.headerText, sharedHeaderColour = header && record.headerColour;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(uint8_t((record.plate ? 0x04 : 0) | (header ? 0x10 : 0) | (record.frame ? 0x20 : 0) |
                        (record.inner ? 0x40 : 0) | (record.outer ? 0x80 : 0)));
    // The header bits are set from the record even without a header row, while the blocks
    // themselves are written only when sharedHeaderText or sharedHeaderColour holds.
    out.WriteU8(uint8_t((record.headerText ? 0x01 : 0) | (record.headerColour ? 0x02 : 0) |
                        (record.dataText ? 0x04 : 0) | (record.dataColour ? 0x08 : 0) | (record.number ? 0x10 : 0)));
    // The option has three states: unset gives 0, false gives 0x04 and true gives 0x04 | 0x08 =
    // 0x0C. Without a group 0x01 is added, so true then gives 0x0D.
    out.WriteU8(uint8_t((record.group ? 0 : 0x01) | (record.option ? 0x04 : 0) |
                        (record.option.value_or(false) ? 0x08 : 0)));
    out.WriteU8(0);
    out.WriteU8(record.numberType);
    if (!record.group)
        out.WriteU8(0);
    out.WriteU16(uint16_t((record.triggerKind ? 0x01 : 0) | (record.noHeaderBackground ? 0x02 : 0) |
                          (record.itemFields ? 0x04 : 0) | (record.groupItemSize ? 0x08 : 0) |
                          (record.swappedChars ? 0x10 : 0)));
    out.WriteU16(0);
    if (record.triggerKind)
        out.WriteU8(*record.triggerKind);
    out.WriteBytes(record.trigger.constData(), size_t(record.trigger.size()));
    WriteGridPlacement(out, record.table);
    out.WriteU8(uint8_t(record.columns.size()));
    // Columns are written in two passes. This one gives the layout, 5 bytes per column or 7 with
    // item fields; the titles, styles and formats follow in the second loop after the shared
    // blocks. Both passes must run over the same columns in the same order.
    for (const LoggingExtColumn& column : record.columns) {
        out.WriteU8(column.kind);
        out.WriteU16(column.width);
        out.WriteU16(column.item);
        if (record.itemFields)
            out.WriteU16(column.length);
    }
    out.WriteU64(0);
    WritePens(out, record.inner, record.outer);
    if (record.plate)
        WriteWmfPlate(out, *record.plate);
    if (record.group)
        out.WriteU16(*record.group);
    out.WriteU8(record.dateByte1);
    out.WriteU8(record.dateByte2);
    // The zero byte after the shared style takes the place that the alignment byte has when a
    // column writes its own style. The shared data text below follows the same pattern.
    if (sharedHeaderText) {
        WriteTextPropDirect(out, *record.headerText);
        out.WriteU8(0);
    }
    if (sharedHeaderColour)
        out.WriteU32(*record.headerColour);
    if (record.dataText) {
        WriteTextPropDirect(out, *record.dataText);
        out.WriteU8(0);
    }
    if (record.dataColour)
        out.WriteU32(*record.dataColour);
    if (record.number) {
        WriteGridNumber(out, *record.number);
        out.WriteU8(0);
    }
    for (const LoggingExtColumn& column : record.columns) {
        out.WriteU8(column.kind);
        out.WriteU8(column.flags);
        if (header) {
            // Bit 0x02 of the column flags, taken as given, selects a table title of two words
            // with reference properties over an inline title with direct ones. Changing the bit
            // changes the layout that follows.
            if (column.flags & 0x02) {
                out.WriteU16(column.textGroup);
                out.WriteU16(column.textId);
                if (!record.headerText) {
                    WriteTextPropReference(out, column.titleText);
                    out.WriteU8(column.alignment);
                }
            } else {
                WriteTitle(out, column.title);
                if (!record.headerText) {
                    WriteTextPropDirect(out, column.titleText);
                    out.WriteU8(column.alignment);
                }
            }
            if (!record.headerColour)
                out.WriteU32(column.titleBackground);
        }
        if (!record.dataText) {
            WriteTextPropDirect(out, column.dataText);
            out.WriteU8(column.alignment);
        }
        // For kinds 8, 32 and 64 the format block is five bytes in three different layouts, and a
        // shared number format replaces it. Item fields add one more word to kinds 8 and 32
        // whether or not the format is shared. The code page of kind 32 sits in that word, whereas
        // kind 64 has it inside the five bytes and gets no extra word.
        switch (column.kind) {
        case 8:
            if (!record.number) {
                WriteGridNumber(out, column.number);
                out.WriteU8(0);
            }
            if (record.itemFields)
                out.WriteU16(0);
            break;
        case 32:
            if (!record.number) {
                out.WriteU32(0);
                out.WriteU8(column.charParameter);
            }
            if (record.itemFields)
                out.WriteU16(column.codePage);
            break;
        case 64:
            if (!record.number) {
                out.WriteU8(0);
                out.WriteU16(column.codePage);
                out.WriteU16(column.charParameter);
            }
            break;
        default: break;
        }
        if (!record.dataColour)
            out.WriteU32(column.dataBackground);
    }
    return out.Take();
}

ObjectRecord LoggingExtObject(const LoggingExtRecord& record)
{
    return ObjectRecord(kGridCategory, 5, WriteLoggingExtBody(record));
}

}  // namespace testsupport
