/*
 * Turns schedule records into the bytes of a scheduler file for tests. Each record becomes its id,
 * kind, the time fields of that kind and a counted list of actions. The records are joined without
 * separators, and the result goes to WriteEngineFile together with their number.
 */
#include "testsupport/ScheduleSectionWriter.h"

#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/EngineFileWriter.h"

namespace testsupport {

namespace {

// How many time fields each kind stores, counted from the second backwards.
constexpr uint8_t kFieldCounts[] = {0, 1, 2, 3, 4, 4, 5, 6};

void WriteTime(platform::ByteWriter& out, const ScheduleRecord& record)
{
    const uint8_t fields[] = {record.year, record.month,  record.day,
                              record.hour, record.minute, record.second};
    // A kind beyond the table stores no time fields, just like kind 0, and never reads past the
    // array.
    const uint8_t count = record.kind < std::size(kFieldCounts) ? kFieldCounts[record.kind] : 0;
    // Kind 2 stores two fields, so i runs over 4 and 5 and writes minute and second; kinds 4 and 5
    // both start at the day.
    for (int i = 6 - count; i < 6; ++i)
        out.WriteU8(fields[i]);
}

void WriteAction(platform::ByteWriter& out, const ScheduleAction& action)
{
    out.WriteU8(action.type);
    switch (action.type) {
    case 1:
    case 2: WriteDeviceCode(out, action.device, false); break;
    case 3:
    case 4:
        WriteDeviceCode(out, action.device, false);
        out.WriteU8(action.isSigned ? 1 : 0);
        // Type 3 keeps the low 16 bits, so 0x12345 is written as 0x2345.
        if (action.type == 3)
            out.WriteU16(uint16_t(action.value));
        else
            out.WriteU32(action.value);
        break;
    case 5: out.WriteU16(action.scriptKey); break;
    default: break;
    }
}

}  // namespace

QByteArray ScheduleRecordBytes(const ScheduleRecord& record)
{
    platform::ByteWriter out;
    out.WriteU16(record.id);
    out.WriteU8(record.kind);
    WriteTime(out, record);
    // One byte holds the count, so a record can announce at most 255 actions.
    out.WriteU8(uint8_t(record.actions.size()));
    for (const ScheduleAction& action : record.actions)
        WriteAction(out, action);
    return out.Take();
}

QByteArray ScheduleSectionBody(const std::vector<ScheduleRecord>& records)
{
    QByteArray body;
    for (const ScheduleRecord& record : records)
        body += ScheduleRecordBytes(record);
    return body;
}

QByteArray ScheduleEngineFile(const std::vector<ScheduleRecord>& records)
{
    return WriteEngineFile(
        {SECTION_SCHEDULE, 1, uint16_t(records.size()), ScheduleSectionBody(records)});
}

}  // namespace testsupport
