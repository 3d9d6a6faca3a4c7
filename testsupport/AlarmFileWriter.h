#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"
#include "platform/ByteWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// The four alarm engine files ("systemalarm.dat", "flowalarm.dat",
// "historyalarm.dat", "soundalarm.dat"): the 8-byte head and the body, field
// by field as the alarm factories read them. Flags are written as given, and
// each optional field is written when its flag asks for it.

// One condition of a word alarm: reference kind 0 (the value), 10 (a device)
// or 11 (a constant), the range's data kind and its terms.
struct AlarmRangeTerm {
    uint8_t kind = 11;  // 0 the value, 10 a device, 11 a constant
    uint8_t op = 5;     // CMP_LT 1 ... CMP_NE 6
    int32_t constant = 0;
    CDeviceInfo device;
};
struct AlarmRange {
    uint8_t referenceKind = 0;
    uint8_t dataKind = 1;
    int32_t constant = 0;
    CDeviceInfo device;
    std::vector<AlarmRangeTerm> terms;
};
void WriteAlarmRange(platform::ByteWriter& out, const AlarmRange& range);

struct SystemAlarmRecord {
    uint8_t number = 0;
    uint8_t option = 0;
    CDeviceInfo device;
    QString message;
};
struct SystemAlarmFile {
    uint32_t content = 1;
    uint16_t period = 1;  // 100 ms steps
    std::optional<CDeviceInfo> counter;
    std::vector<SystemAlarmRecord> records;
    std::optional<uint16_t> count;  // the head's count, the records' number when unset
    QByteArray Build() const;
};

struct FlowAlarmRecord {
    uint16_t number = 0;
    uint8_t option = 0;
    CDeviceInfo device;
    uint8_t displayByte = 0;
    uint16_t textId = 0;
};
struct FlowAlarmFile {
    uint32_t content = 1;
    uint8_t flags = 0;  // 0x01 counter, 0x04 colour, 0x08 16-bit numbers, 0x10 speed, 0x20
                        // distance, 0x80 position
    uint16_t position = 0;
    uint16_t displayWord = 0;
    CDeviceInfo counter;
    uint16_t period = 1;
    uint32_t color = 0xFFFFFF;
    uint16_t speed = 0;
    uint8_t speedStep = 0;
    uint16_t positionValue = 0;
    uint8_t distance = 0;
    std::vector<FlowAlarmRecord> records;
    QByteArray Build() const;
};

struct HistoryRefDevice {
    uint8_t slot = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    CDeviceInfo device;
};
struct HistoryAlarmRecord {
    uint16_t number = 0;
    uint8_t option =
        0;  // 0x01 extended word, 0x02 details, 0x04 no text id, 0x08 ranges, 0x10 archive ...
    uint16_t extended = 0;  // 0x01 count device, 0x02 referenced devices, 0x04 display options
    CDeviceInfo device;
    std::vector<AlarmRange> ranges;
    uint16_t textId = 0;
    uint8_t messageLength = 0;
    uint16_t detailsWnd = 0;
    CDeviceInfo countDevice;
    QByteArray displayOptions;
    std::vector<HistoryRefDevice> refs;
};
struct HistoryAlarmGroup {
    uint32_t groupId = 0x01000000;
    uint8_t dataKind = 0;
    uint8_t displayByte = 0;
    uint8_t listFlags = 0;  // written only with block flag 0x02
    uint32_t listId = 0;
    CDeviceInfo selected;
    uint8_t valueKind = 0;
    CDeviceInfo valueDevice;
    std::vector<HistoryAlarmRecord> records;
};
struct HistoryAlarmFilterRecord {
    uint16_t period = 1;
    std::vector<HistoryAlarmGroup> groups;
};
struct AlarmGroupName {
    uint32_t id = 0;
    uint16_t number = 0;
    uint8_t optionByte = 0;
    uint16_t optionWord = 0;
    uint16_t nameFlags = 0;  // written only with block flag 0x10
    QString name;
};
struct HistoryAlarmFile {
    uint32_t content = 1;
    uint64_t syncId = 1;
    uint8_t flags = 0;     // B
    uint32_t options = 0;  // O, written with B bit 7
    CDeviceInfo countDevice;
    CDeviceInfo fullDevice;
    CDeviceInfo backupTrigger, backupDone;
    CDeviceInfo initTrigger, initDone;
    uint16_t fileNameOption = 0;
    CDeviceInfo fileNameDevice;
    uint16_t fileNameLength = 0;
    uint16_t valueWord = 0;
    QString key;
    QByteArray report;  // the report block, its length written before it
    std::vector<HistoryAlarmFilterRecord> filters;
    std::vector<AlarmGroupName> groups;
    QByteArray Build() const;
    // The body alone, as the factories see it.
    QByteArray Body() const;
};
// A report block: four margins, and with print flags the print settings.
QByteArray AlarmReportBlock(uint16_t left, uint16_t right, uint16_t top, uint16_t bottom,
                            std::optional<uint8_t> printFlags = std::nullopt,
                            CDeviceInfo trigger = {}, CDeviceInfo done = {},
                            const QString& font = QString());

struct SoundAlarmRecord {
    uint16_t number = 0;
    uint16_t optionWord = 0;
    uint32_t soundWord = 0;
    uint8_t dataKind = 0;
    CDeviceInfo device;
    int16_t soundValue = 0;
    std::vector<AlarmRange> ranges;  // written for word kinds
};
struct SoundAlarmGroup {
    uint32_t firstWord = 0;
    uint32_t secondWord = 0;
    std::vector<SoundAlarmRecord> records;
};
struct SoundAlarmFilterRecord {
    uint16_t period = 1;
    std::vector<SoundAlarmGroup> groups;
};
struct SoundAlarmFile {
    uint32_t content = 1;
    uint8_t flags = 0;
    std::vector<SoundAlarmFilterRecord> filters;
    QByteArray Build() const;
};

}  // namespace testsupport
