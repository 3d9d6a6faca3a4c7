#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the switch records of the screen object data (category 1): the
// common head, the part of each subtype (from the byte after the head), the
// members of a multi switch and the lamp part every switch ends with.

// The fields most subtype parts share; a trigger kind other than 1 comes
// with its record.
struct SwitchCommon {
    uint8_t lampSource = 1;
    uint8_t activatorKind = 1;
    uint16_t activatorTime = 0;
    uint8_t triggerKind = 1;
    uint8_t security = 0;
    QByteArray trigger;
};

QByteArray BitSwitchPart(uint8_t operation, const SwitchCommon& common, const CDeviceInfo& target,
                         const std::optional<CDeviceInfo>& offset = std::nullopt);
// The operand as written: a constant, a device code of 9 bytes, a digit
// parameter or a script id (see WordOperand*).
QByteArray WordSwitchPart(uint8_t operation, const SwitchCommon& common, uint8_t operandSource, uint8_t dataType,
                          const CDeviceInfo& target, const std::optional<CDeviceInfo>& offset,
                          const QByteArray& operand);
QByteArray WordConstant(uint32_t constant);
QByteArray WordSourceDevice(const CDeviceInfo& device);
QByteArray WordScriptId(uint16_t scriptId);
QByteArray ScreenSwitchPart(const SwitchCommon& common, uint8_t kind, uint16_t number,
                            const std::optional<CDeviceInfo>& device = std::nullopt);
QByteArray MultiSwitchPart(const SwitchCommon& common, uint16_t keyCode, const std::vector<QByteArray>& members,
                           std::optional<std::pair<uint16_t, uint16_t>> scripts = std::nullopt);
// Subtypes 5 to 92: the common fields, the parameters as given, the trigger
// record and, for a special switch, the action device.
QByteArray SimpleSwitchPart(const SwitchCommon& common, const QByteArray& parameters,
                            const std::optional<CDeviceInfo>& actionDevice = std::nullopt);

// Multi-switch members, each with its kind byte first.
QByteArray BitMember(uint8_t operation, const CDeviceInfo& target);
QByteArray WordMember(uint8_t operation, uint8_t operandSource, uint8_t dataType, const CDeviceInfo& target,
                      const QByteArray& operand);
QByteArray ScreenMember(uint8_t kind, uint16_t number, const std::optional<CDeviceInfo>& device = std::nullopt);
QByteArray RawMember(uint8_t kind, const QByteArray& bytes);

// The lamp part; its devices are written when given (the head's flags must
// say so), and a trigger kind other than 1 writes the lamp extension word.
struct SwitchLampPart {
    uint8_t type = 1;
    uint8_t flags = 0;
    uint8_t dataType = 0x12;
    uint8_t alignment = 0;
    int16_t x = 10;
    int16_t y = 20;
    uint16_t width = 40;
    uint16_t height = 30;
    uint8_t triggerKind = 1;
    QByteArray trigger;
    std::optional<CDeviceInfo> device;
    std::optional<CDeviceInfo> offset;
    LampBody body;
};

struct SwitchRecord {
    uint8_t subtype = 1;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0;
    // Written (with flags bit 5) when present.
    std::optional<uint16_t> extension;
    QByteArray part;
    SwitchLampPart lamp;
};
QByteArray WriteSwitchRecord(const SwitchRecord& record);
ObjectRecord SwitchObject(const SwitchRecord& record);

}  // namespace testsupport
