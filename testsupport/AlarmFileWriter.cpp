/*
 * Builds the bytes of four kinds of alarm file from plain structs, so that tests can feed chosen
 * contents to the code that reads them. Each Build writes its body front to back into a ByteWriter
 * and hands it to WriteEngineFile with a section, a content number and a count. Nothing in the
 * body marks where a field starts, so the order of writes is the format, and flags decide which
 * optional fields are present. Flags and field values are not checked against each other. Nested
 * parts go through shared helpers for devices, ranges, history groups and history records.
 */
#include "testsupport/AlarmFileWriter.h"

#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/EngineFileWriter.h"

namespace testsupport {

namespace {

// Every device in these files passes through here, so all are encoded with the same last argument.
void Device(platform::ByteWriter& out, const CDeviceInfo& device)
{
    WriteDeviceCode(out, device, false);
}

}  // namespace

// Writes four fixed bytes, an optional reference operand, then the terms. With reference kind 0
// and one term of kind 11, that is 4 bytes, then kind, operator and a 4-byte constant: 10 bytes.
void WriteAlarmRange(platform::ByteWriter& out, const AlarmRange& range)
{
    out.WriteU8(range.referenceKind);
    out.WriteU8(range.dataKind);
    out.WriteU8(0);
    // The count is one byte, so 255 terms is the most it can state; 256 would be stated as 0 while
    // all the terms still follow.
    out.WriteU8(static_cast<uint8_t>(range.terms.size()));
    // Kinds other than 10 and 11 add no operand, and the terms below follow the same scheme.
    if (range.referenceKind == 10)
        Device(out, range.device);
    else if (range.referenceKind == 11)
        out.WriteI32(range.constant);
    for (const AlarmRangeTerm& term : range.terms) {
        out.WriteU8(term.kind);
        out.WriteU8(term.op);
        if (term.kind == 10)
            Device(out, term.device);
        else if (term.kind == 11)
            out.WriteI32(term.constant);
    }
}

QByteArray SystemAlarmFile::Build() const
{
    platform::ByteWriter out;
    // The flag comes from whether a counter is set, so it cannot disagree with the device written
    // after the eight fixed bytes.
    out.WriteU8(counter ? 0x01 : 0);
    out.WriteU8(0);
    out.WriteU16(period);
    out.WriteZeros(4);
    if (counter)
        Device(out, *counter);
    for (const SystemAlarmRecord& record : records) {
        out.WriteU8(record.number);
        out.WriteU8(record.option);
        Device(out, record.device);
        // The length counts UTF-16 units, not bytes: a message of five Latin letters is stated as
        // 5.
        out.WriteU8(static_cast<uint8_t>(record.message.size()));
        out.WriteUtf16(record.message);
    }
    // An explicit count replaces the number of records in the head, which lets a test state a
    // count that differs from the records in the body.
    return WriteEngineFile({SECTION_SYSTEM_ALARM, content,
                            count.value_or(static_cast<uint16_t>(records.size())), out.Take()});
}

QByteArray FlowAlarmFile::Build() const
{
    platform::ByteWriter out;
    out.WriteU8(flags);
    // The optional fields do not follow the order of their bits: 0x80 comes first, ahead of 0x01,
    // 0x04, 0x10 and 0x20.
    if (flags & 0x80)
        out.WriteU16(position);
    out.WriteU16(displayWord);
    if (flags & 0x01)
        Device(out, counter);
    out.WriteU16(period);
    if (flags & 0x04)
        out.WriteU32(color);
    if (flags & 0x10) {
        out.WriteU16(speed);
        out.WriteU8(speedStep);
    }
    // The value belongs to the position written near the start but sits after the speed fields. It
    // needs both the flag and 3 in the low three bits, so position 0x0B has one and 0x0C has none.
    if ((flags & 0x80) && (position & 0x07) == 3)
        out.WriteU16(positionValue);
    if (flags & 0x20)
        out.WriteU8(distance);
    for (const FlowAlarmRecord& record : records) {
        // This flag sets the width of the number for every record in the file. Without it only the
        // low byte is kept, so 300 would be written as 44.
        if (flags & 0x08)
            out.WriteU16(record.number);
        else
            out.WriteU8(static_cast<uint8_t>(record.number));
        out.WriteU8(record.option);
        Device(out, record.device);
        out.WriteU8(record.displayByte);
        out.WriteU16(record.textId);
    }
    return WriteEngineFile(
        {SECTION_FLOW_ALARM, content, static_cast<uint16_t>(records.size()), out.Take()});
}

QByteArray AlarmReportBlock(uint16_t left, uint16_t right, uint16_t top, uint16_t bottom,
                            std::optional<uint8_t> printFlags, CDeviceInfo trigger,
                            CDeviceInfo done, const QString& font)
{
    platform::ByteWriter out;
    out.WriteU16(left);
    out.WriteU16(right);
    out.WriteU16(top);
    out.WriteU16(bottom);
    // Without print flags the block is just the four margins, 8 bytes. Print flags of 0 still add
    // two bytes, making 10.
    if (printFlags) {
        out.WriteU8(*printFlags);
        out.WriteU8(0);
        if (*printFlags & 0x01) {
            Device(out, trigger);
            Device(out, done);
        }
        if (*printFlags & 0x02) {
            // This length is in bytes, two per UTF-16 unit, so a five-letter font name is stated
            // as 10. The other text lengths in these files count units.
            out.WriteU16(static_cast<uint16_t>(font.size() * 2));
            out.WriteUtf16(font);
        }
    }
    return out.Take();
}

namespace {

void WriteHistoryRecord(platform::ByteWriter& out, const HistoryAlarmGroup& group,
                        const HistoryAlarmRecord& record)
{
    out.WriteU16(record.number);
    out.WriteU8(record.option);
    if (record.option & 0x01)
        out.WriteU16(record.extended);
    Device(out, record.device);
    // Ranges need both a nonzero data kind in the group and bit 0x08 in the record; if either is
    // absent, not even their count is written.
    if (group.dataKind != 0 && (record.option & 0x08)) {
        out.WriteU8(static_cast<uint8_t>(record.ranges.size()));
        for (const AlarmRange& range : record.ranges)
            WriteAlarmRange(out, range);
    }
    // The two forms differ in size: a one-byte message length, or a two-byte text id. No message
    // text is written here in either case.
    if (record.option & 0x04)
        out.WriteU8(record.messageLength);
    else
        out.WriteU16(record.textId);
    if (record.option & 0x02)
        out.WriteU16(record.detailsWnd);
    // The extended bits are tested on the field itself, so a record that sets them also needs
    // option bit 0x01 for the word to be in the file. Bit 0x04 is written ahead of 0x02.
    if (record.extended & 0x01)
        Device(out, record.countDevice);
    if (record.extended & 0x04) {
        out.WriteU16(static_cast<uint16_t>(record.displayOptions.size()));
        out.WriteBytes(record.displayOptions.constData(), size_t(record.displayOptions.size()));
    }
    if (record.extended & 0x02) {
        out.WriteU8(static_cast<uint8_t>(record.refs.size()));
        for (const HistoryRefDevice& ref : record.refs) {
            out.WriteU8(ref.slot);
            out.WriteU32(ref.word1);
            out.WriteU32(ref.word2);
            Device(out, ref.device);
        }
    }
}

void WriteHistoryGroup(platform::ByteWriter& out, uint8_t flags, const HistoryAlarmGroup& group)
{
    out.WriteU32(group.groupId);
    out.WriteU8(group.dataKind);
    out.WriteU8(0);
    out.WriteU16(static_cast<uint16_t>(group.records.size()));
    out.WriteU8(group.displayByte);
    // These are the flags of the whole file, so either every group carries the list part or none
    // does. The group's own list flags then choose the devices inside it.
    if (flags & 0x02) {
        out.WriteU8(group.listFlags);
        out.WriteU32(group.listId);
        out.WriteZeros(4);
        if (group.listFlags & 0x01)
            Device(out, group.selected);
        if (group.listFlags & 0x02) {
            out.WriteU8(group.valueKind);
            Device(out, group.valueDevice);
        }
    }
    for (const HistoryAlarmRecord& record : group.records)
        WriteHistoryRecord(out, group, record);
}

}  // namespace

// Gives the body without the head. Two sets of bits steer it: flags, which is always written, and
// options, which is written only with flag 0x80 but tested regardless. A caller that sets options
// therefore sets 0x80 as well.
QByteArray HistoryAlarmFile::Body() const
{
    platform::ByteWriter out;
    out.WriteU64(syncId);
    out.WriteU8(flags);
    if (flags & 0x80)
        out.WriteU32(options);
    if (flags & 0x01)
        Device(out, countDevice);
    // Fields chosen by options are interleaved with those chosen by flags, so the tests cannot be
    // grouped by variable without changing the layout.
    if (options & 0x02)
        Device(out, fullDevice);
    if (flags & 0x04) {
        Device(out, backupTrigger);
        Device(out, backupDone);
    }
    if (flags & 0x20) {
        Device(out, initTrigger);
        Device(out, initDone);
    }
    if (flags & 0x40) {
        out.WriteU16(fileNameOption);
        Device(out, fileNameDevice);
        out.WriteU16(fileNameLength);
    }
    if (options & 0x10)
        out.WriteU16(valueWord);
    if (options & 0x01)
        out.WriteUtf16Field(key, 10);
    // The length is written even for an empty report, as 0, and the filters follow directly.
    out.WriteU16(static_cast<uint16_t>(report.size()));
    out.WriteBytes(report.constData(), size_t(report.size()));
    for (const HistoryAlarmFilterRecord& filter : filters) {
        out.WriteU8(0);
        out.WriteU16(filter.period);
        out.WriteU8(static_cast<uint8_t>(filter.groups.size()));
        for (const HistoryAlarmGroup& group : filter.groups)
            WriteHistoryGroup(out, flags, group);
    }
    // The name table closes the body and its count is written even when there are no names.
    out.WriteU8(static_cast<uint8_t>(groups.size()));
    for (const AlarmGroupName& group : groups) {
        out.WriteU32(group.id);
        out.WriteU16(group.number);
        out.WriteU8(group.optionByte);
        out.WriteU16(group.optionWord);
        // Two conditions guard a name: the file flag adds the name flags to every entry, and bit
        // 0x01 of those adds the text.
        if (flags & 0x10) {
            out.WriteU16(group.nameFlags);
            if (group.nameFlags & 0x01) {
                out.WriteU16(static_cast<uint16_t>(group.name.size()));
                out.WriteUtf16(group.name);
            }
        }
    }
    return out.Take();
}

QByteArray HistoryAlarmFile::Build() const
{
    // The head counts filters, not the groups or records nested in them.
    return WriteEngineFile(
        {SECTION_HISTORY_ALARM, content, static_cast<uint16_t>(filters.size()), Body()});
}

QByteArray SoundAlarmFile::Build() const
{
    platform::ByteWriter out;
    out.WriteZeros(8);
    // The field is one byte but is written as two, so the upper byte is 0.
    out.WriteU16(flags);
    for (const SoundAlarmFilterRecord& filter : filters) {
        out.WriteU8(0);
        out.WriteU16(filter.period);
        out.WriteU8(static_cast<uint8_t>(filter.groups.size()));
        for (const SoundAlarmGroup& group : filter.groups) {
            out.WriteU32(group.firstWord);
            out.WriteU32(group.secondWord);
            out.WriteU16(static_cast<uint16_t>(group.records.size()));
            // Together with the two words and the record count, this padding makes each group's
            // head 16 bytes.
            out.WriteZeros(6);
            for (const SoundAlarmRecord& record : group.records) {
                out.WriteU16(record.number);
                out.WriteU16(record.optionWord);
                out.WriteZeros(4);
                out.WriteU32(record.soundWord);
                out.WriteU8(record.dataKind);
                Device(out, record.device);
                out.WriteI16(record.soundValue);
                // The data kind of the record itself decides here, with no option bit involved as
                // there is for history records. A nonzero kind with no ranges still writes a count
                // of 0.
                if (record.dataKind != 0) {
                    out.WriteU8(static_cast<uint8_t>(record.ranges.size()));
                    for (const AlarmRange& range : record.ranges)
                        WriteAlarmRange(out, range);
                }
            }
        }
    }
    return WriteEngineFile(
        {SECTION_SOUND_ALARM, content, static_cast<uint16_t>(filters.size()), out.Take()});
}

}  // namespace testsupport
