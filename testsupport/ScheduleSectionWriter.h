#pragma once

#include "include/DeviceInfo.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace testsupport {

// One action of a schedule record. Types 1 and 2 set and reset a bit, 3 and 4
// write a 16-bit and a 32-bit value, 5 runs a script; any other type is
// written as its type byte alone.
struct ScheduleAction {
    uint8_t type = 1;
    CDeviceInfo device{};
    bool isSigned = false;
    uint32_t value = 0;
    uint16_t scriptKey = 0;
};

// One schedule record. The time fields a kind stores are written in the
// record's order (year, month, day, hour, minute, second, the unused leading
// ones left out); for kind 4 `day` is the weekday as stored, 0 = Sunday.
struct ScheduleRecord {
    uint16_t id = 1;
    uint8_t kind = 1;
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    std::vector<ScheduleAction> actions;
};

QByteArray ScheduleRecordBytes(const ScheduleRecord& record);
// The records back to back: the body of the schedule section.
QByteArray ScheduleSectionBody(const std::vector<ScheduleRecord>& records);
// A whole scheduler.dat: the head (code 0xFF0B, content word 1, the record
// count) and the body.
QByteArray ScheduleEngineFile(const std::vector<ScheduleRecord>& records);

}  // namespace testsupport
