/*
 * Serialises logging record heads into a section body and wraps that body in an engine file. A
 * record is written front to back, and the kind, option and extended bits written early decide
 * which of the later fields are present. The helpers test the same bits, which keeps the bytes in
 * step with what the record announces. The trigger comes first, then the other devices, the
 * address list and, in extended records, the transform.
 */
#include "testsupport/LoggingSectionWriter.h"

#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/EngineFileWriter.h"

namespace testsupport {

namespace {

using Head = LoggingRecordHead;

void WriteDevice(platform::ByteWriter& out, const CDeviceInfo& device)
{
    WriteDeviceCode(out, device, false);
}

void WriteInterval(platform::ByteWriter& out, const Head& head)
{
    out.WriteU16(head.days);
    out.WriteU8(head.hours);
    out.WriteU8(head.minutes);
    out.WriteU8(head.seconds);
}

void WriteTriggerBody(platform::ByteWriter& out, const Head& head)
{
    // Kind 1 carries schedule fields and an interval, kind 2 a device, an edge and an interval,
    // and kind 4 the device and edge without an interval; other kinds add no bytes here.
    if (head.kind == 1) {
        out.WriteU8(head.scheduleKind);
        out.WriteBytes(head.timeFields.data(), head.timeFields.size());
        WriteInterval(out, head);
    } else if (head.kind == 2 || head.kind == 4) {
        WriteDevice(out, head.trigger);
        out.WriteU8(head.edge);
        if (head.kind == 2)
            WriteInterval(out, head);
    }
}

void WriteDevices(platform::ByteWriter& out, const Head& head)
{
    for (const CDeviceInfo& device : head.control)
        WriteDevice(out, device);
    if (head.options & Head::kBackupDevices) {
        WriteDevice(out, head.backupRequest);
        WriteDevice(out, head.backupConfirm);
    }
    if (head.options & Head::kClearCheck)
        WriteDevice(out, head.clearCheck);
    if (head.extended & Head::kFileName) {
        out.WriteU16(head.nameOptions);
        WriteDevice(out, head.nameDevice);
        out.WriteU16(head.nameLength);
    }
    if (head.extended & Head::kKey) {
        for (const char16_t unit : head.key)
            out.WriteU16(unit);
    }
}

}  // namespace

QByteArray LoggingRecordBytes(const Head& head)
{
    platform::ByteWriter out;
    out.WriteU8(head.id);
    out.WriteU8(head.kind);
    out.WriteU8(head.repeat);
    out.WriteU8(head.count);
    out.WriteU8(head.options);
    if (head.HasExtended()) {
        out.WriteU16(head.extended);
        out.WriteU16(head.maxRows);
        out.WriteU16(0);
    }
    out.WriteBytes(head.base, 4);
    out.WriteU32(head.ringStart);
    out.WriteU32(head.ringSize);
    WriteTriggerBody(out, head);
    WriteDevices(out, head);
    for (const uint32_t address : head.addresses)
        out.WriteU32(address);
    if (head.HasExtended()) {
        out.WriteU16(uint16_t(head.transform.size()));
        out.WriteBytes(head.transform.data(), head.transform.size());
    }
    return out.Take();
}

QByteArray LoggingSectionBody(uint64_t syncId, const std::vector<Head>& records)
{
    platform::ByteWriter out;
    out.WriteU64(syncId);
    QByteArray body = out.Take();
    for (const Head& head : records)
        body += LoggingRecordBytes(head);
    return body;
}

QByteArray LoggingEngineFile(uint64_t syncId, const std::vector<Head>& records)
{
    // The section head takes the record count in 16 bits, so the list must stay at or below 65535
    // records for the count to match the body.
    return WriteEngineFile({SECTION_LOGGING, 1, uint16_t(records.size()), LoggingSectionBody(syncId, records)});
}

}  // namespace testsupport
