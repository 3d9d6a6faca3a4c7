/*
 * Builds switch records from the inside out. A test first makes the subtype's part, for a multi
 * switch from members made beforehand, and stores it in a SwitchRecord. WriteSwitchRecord then
 * sets the head before it and the lamp part after it. Parts and members travel as finished bytes
 * that are copied unchanged, so nothing checks that a part fits the record's subtype.
 */
#include "testsupport/SwitchRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

// Writes the trigger kind but not the trigger's own record. Most parts put fields of their own
// between the two, so WriteTrigger is a separate step.
void WriteCommon(ByteWriter& out, const SwitchCommon& common)
{
    out.WriteU8(common.lampSource);
    out.WriteU8(common.activatorKind);
    out.WriteU16(common.activatorTime);
    out.WriteU8(common.triggerKind);
    out.WriteU8(common.security);
}

void WriteTrigger(ByteWriter& out, const SwitchCommon& common)
{
    out.WriteBytes(common.trigger.constData(), size_t(common.trigger.size()));
}

QByteArray Code(const CDeviceInfo& device, bool withSize)
{
    ByteWriter out;
    WriteDeviceCode(out, device, withSize);
    return out.Take();
}

}  // namespace

// The offset device has no marker of its own in this part; it simply follows the target when
// given.
QByteArray BitSwitchPart(uint8_t operation, const SwitchCommon& common, const CDeviceInfo& target,
                         const std::optional<CDeviceInfo>& offset)
{
    ByteWriter out;
    out.WriteU8(operation);
    WriteCommon(out, common);
    WriteTrigger(out, common);
    WriteDeviceCode(out, target, false);
    if (offset)
        WriteDeviceCode(out, *offset, false);
    return out.Take();
}

// Source and data type stand before the trigger record, while the operand they describe comes
// last. The target's code carries its size, the offset's does not.
QByteArray WordSwitchPart(uint8_t operation, const SwitchCommon& common, uint8_t operandSource, uint8_t dataType,
                          const CDeviceInfo& target, const std::optional<CDeviceInfo>& offset,
                          const QByteArray& operand)
{
    ByteWriter out;
    out.WriteU8(operation);
    WriteCommon(out, common);
    out.WriteU8(operandSource);
    out.WriteU8(dataType);
    WriteTrigger(out, common);
    WriteDeviceCode(out, target, true);
    if (offset)
        WriteDeviceCode(out, *offset, false);
    out.WriteBytes(operand.constData(), size_t(operand.size()));
    return out.Take();
}

QByteArray WordConstant(uint32_t constant)
{
    ByteWriter out;
    out.WriteU32(constant);
    return out.Take();
}

// The size is written with the code, as for the target of a word switch.
QByteArray WordSourceDevice(const CDeviceInfo& device)
{
    return Code(device, true);
}

QByteArray WordScriptId(uint16_t scriptId)
{
    ByteWriter out;
    out.WriteU16(scriptId);
    return out.Take();
}

// Unlike the bit and word parts, this one has no operation byte before the common fields.
QByteArray ScreenSwitchPart(const SwitchCommon& common, uint8_t kind, uint16_t number,
                            const std::optional<CDeviceInfo>& device)
{
    ByteWriter out;
    WriteCommon(out, common);
    out.WriteU8(kind);
    out.WriteU16(number);
    WriteTrigger(out, common);
    if (device)
        WriteDeviceCode(out, *device, false);
    return out.Take();
}

// The member count precedes the trigger, but the members come at the very end, behind the two
// script ids if those are given. The count is one byte, so it holds the right number up to 255
// members.
QByteArray MultiSwitchPart(const SwitchCommon& common, uint16_t keyCode, const std::vector<QByteArray>& members,
                           std::optional<std::pair<uint16_t, uint16_t>> scripts)
{
    ByteWriter out;
    WriteCommon(out, common);
    out.WriteU8(static_cast<uint8_t>(members.size()));
    out.WriteU16(keyCode);
    WriteTrigger(out, common);
    if (scripts) {
        out.WriteU16(scripts->first);
        out.WriteU16(scripts->second);
    }
    for (const QByteArray& member : members)
        out.WriteBytes(member.constData(), size_t(member.size()));
    return out.Take();
}

// The parameters go between the common fields and the trigger record, so the caller must supply
// them already in file order.
QByteArray SimpleSwitchPart(const SwitchCommon& common, const QByteArray& parameters,
                            const std::optional<CDeviceInfo>& actionDevice)
{
    ByteWriter out;
    WriteCommon(out, common);
    out.WriteBytes(parameters.constData(), size_t(parameters.size()));
    WriteTrigger(out, common);
    if (actionDevice)
        WriteDeviceCode(out, *actionDevice, false);
    return out.Take();
}

QByteArray BitMember(uint8_t operation, const CDeviceInfo& target)
{
    ByteWriter out;
    out.WriteU8(1);
    out.WriteU8(operation);
    WriteDeviceCode(out, target, false);
    return out.Take();
}

// The operand's bytes must suit operandSource; WordConstant, WordSourceDevice and WordScriptId
// make three of the forms.
QByteArray WordMember(uint8_t operation, uint8_t operandSource, uint8_t dataType, const CDeviceInfo& target,
                      const QByteArray& operand)
{
    ByteWriter out;
    out.WriteU8(2);
    out.WriteU8(operation);
    out.WriteU8(operandSource);
    out.WriteU8(dataType);
    WriteDeviceCode(out, target, true);
    out.WriteBytes(operand.constData(), size_t(operand.size()));
    return out.Take();
}

QByteArray ScreenMember(uint8_t kind, uint16_t number, const std::optional<CDeviceInfo>& device)
{
    ByteWriter out;
    out.WriteU8(3);
    // Bit 7 tells that a device follows: kind 2 with a device is written as 0x82.
    out.WriteU8(static_cast<uint8_t>(kind | (device ? 0x80 : 0)));
    out.WriteU16(number);
    if (device)
        WriteDeviceCode(out, *device, false);
    return out.Take();
}

// Takes any kind and any bytes, so a test can form members the other functions would not produce.
QByteArray RawMember(uint8_t kind, const QByteArray& bytes)
{
    return QByteArray(1, char(kind)) + bytes;
}

QByteArray WriteSwitchRecord(const SwitchRecord& record)
{
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    // Bit 5 follows the extension alone, whatever the caller put there: flags 0x21 without an
    // extension are written as 0x01. Flag and word thus cannot disagree.
    out.WriteU8(static_cast<uint8_t>((record.flags & 0xDF) | (record.extension ? 0x20 : 0)));
    if (record.extension)
        out.WriteU16(*record.extension);
    out.WriteBytes(record.part.constData(), size_t(record.part.size()));
    const SwitchLampPart& lamp = record.lamp;
    // The same rule for the lamp, where a trigger kind other than 1 sets the bit. Later steps must
    // use this value, not lamp.flags.
    const uint8_t flags = static_cast<uint8_t>((lamp.flags & 0xDF) | (lamp.triggerKind != 1 ? 0x20 : 0));
    out.WriteU8(0);
    out.WriteU8(lamp.type);
    out.WriteU8(flags);
    if (flags & 0x20)
        out.WriteU16(1);
    out.WriteU8(lamp.dataType);
    // The alignment byte exists only with bit 2 set and bit 3 clear: 0x04 writes it, 0x0C does
    // not.
    if ((flags & 0x04) && !(flags & 0x08))
        out.WriteU8(lamp.alignment);
    out.WriteI16(lamp.x);
    out.WriteI16(lamp.y);
    out.WriteU16(lamp.width);
    out.WriteU16(lamp.height);
    if (flags & 0x20)
        out.WriteU8(lamp.triggerKind);
    // Written whatever the trigger kind, so it should stay empty for kind 1.
    out.WriteBytes(lamp.trigger.constData(), size_t(lamp.trigger.size()));
    if (lamp.device)
        WriteDeviceCode(out, *lamp.device, false);
    if (lamp.offset)
        WriteDeviceCode(out, *lamp.offset, false);
    // The body gets the adjusted flags, the same ones a reader finds in the record.
    WriteLampBody(out, lamp.type, flags, lamp.body);
    return out.Take();
}

ObjectRecord SwitchObject(const SwitchRecord& record)
{
    return ObjectRecord(1, record.subtype, WriteSwitchRecord(record));
}

}  // namespace testsupport
