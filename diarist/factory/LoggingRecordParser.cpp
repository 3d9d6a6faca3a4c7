/*
 * Decodes one variable-length logging record into a LoggingRecordHead, in the order the bytes lie.
 * The option and extended bits read first decide which later blocks are present, and the helpers
 * all advance the same reader, so no read can be moved or dropped without shifting what follows. A
 * short record is not caught field by field: ParseLoggingRecord tests the reader once at the end,
 * and on failure head may be partly filled.
 */
#include "diarist/factory/LoggingRecordParser.h"

#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

namespace {

using Head = LoggingRecordHead;

// An 8-byte device code with the given data size.
CDeviceInfo ReadDevice(platform::ByteReader& in, uint16_t size)
{
    // The code's bytes are taken even when they do not decode; the device is then returned without
    // its key and the record goes on.
    CDeviceInfo device;
    const std::span<const uint8_t> code = in.Take(Head::kDeviceCodeBytes);
    if (in.Ok() && DecodeDeviceCode(code.data(), code.size(), device, size) != 0)
        device.m_Device.MakeDeviceKey();
    return device;
}

void ReadInterval(platform::ByteReader& in, Head& head)
{
    head.days = in.ReadU16();
    head.hours = in.ReadU8();
    head.minutes = in.ReadU8();
    head.seconds = in.ReadU8();
}

void ReadTriggerBody(platform::ByteReader& in, Head& head)
{
    switch (head.kind) {
    case 1:
        head.scheduleKind = in.ReadU8();
        // The schedule kind alone gives the length: kind 4 (day, hour, minute) takes 3 bytes,
        // kinds 0, 1 and 8 upwards take none.
        head.timeFields.resize(Head::TimeFieldCount(head.scheduleKind));
        in.ReadBytes(head.timeFields.data(), head.timeFields.size());
        ReadInterval(in, head);
        break;
    case 2:
        head.trigger = ReadDevice(in, 1);
        head.edge = in.ReadU8();
        ReadInterval(in, head);
        break;
    case 4:
        head.trigger = ReadDevice(in, 1);
        head.edge = in.ReadU8();
        break;
    // An unknown kind takes no body bytes, so the control devices are read straight after the ring
    // size.
    default: break;
    }
}

void ReadDevices(platform::ByteReader& in, Head& head)
{
    for (CDeviceInfo& device : head.control)
        device = ReadDevice(in, 1);
    if (head.options & Head::kBackupDevices) {
        head.backupRequest = ReadDevice(in, 1);
        head.backupConfirm = ReadDevice(in, 1);
    }
    if (head.options & Head::kClearCheck)
        head.clearCheck = ReadDevice(in, 1);
    if (head.extended & Head::kFileName) {
        head.nameOptions = in.ReadU16();
        // The name length lies behind the device code but is needed to decode it, so the code's
        // bytes are set aside and decoded through a second reader. A length of 7 gives a data size
        // of 8, and 8 stays 8.
        const std::span<const uint8_t> code = in.Take(Head::kDeviceCodeBytes);
        head.nameLength = in.ReadU16();
        // The name device reads the whole name, rounded up to whole words.
        platform::ByteReader device(code.data(), code.size());
        head.nameDevice = ReadDevice(device, uint16_t(head.nameLength + (head.nameLength & 1)));
    }
    if (head.extended & Head::kKey) {
        for (char16_t& unit : head.key)
            unit = in.ReadU16();
    }
}

}  // namespace

bool ParseLoggingRecord(const uint8_t* record, size_t available, LoggingRecordHead& head, size_t& consumed)
{
    consumed = 0;
    platform::ByteReader in(record, available);
    head.id = in.ReadU8();
    head.kind = in.ReadU8();
    head.repeat = in.ReadU8();
    head.count = in.ReadU8();
    head.options = in.ReadU8();
    if (head.HasExtended()) {
        head.extended = in.ReadU16();
        head.maxRows = in.ReadU16();
        in.Skip(2);
    }
    in.ReadBytes(head.base, 4);
    head.ringStart = in.ReadU32();
    head.ringSize = in.ReadU32();
    ReadTriggerBody(in, head);
    ReadDevices(in, head);
    if (in.NeedItems(head.count, 4)) {
        head.addresses.resize(head.count);
        for (uint32_t& address : head.addresses)
            address = in.ReadU32();
    }
    if (head.HasExtended()) {
        const uint16_t length = in.ReadU16();
        const std::span<const uint8_t> format = in.Take(length);
        head.transform.assign(format.begin(), format.end());
    }
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("logging section: record of logging %1 runs past the section's end")
                               .arg(head.id));
        return false;
    }
    // A kind 4 record with options 0 and one element takes 5 + 12 + 9 + 32 + 4 = 62 bytes.
    consumed = in.Pos();
    return true;
}
