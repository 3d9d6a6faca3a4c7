#pragma once

#include <array>
#include <cstdint>
#include <ctime>

inline constexpr int kRefDeviceSlots = 10;

// One history alarm record as the store holds it. A record occurs while its
// repair time is earlier than its occurrence time.
struct _HISTORY_ALARM_RECORD {
    uint32_t listId = 0;
    uint16_t number = 0;
    uint32_t alarmId = 0xFFFFFFFFu;
    uint32_t groupId = 0;
    uint32_t sequence = 0;
    std::time_t occurred = 0;
    uint8_t confirmed = 0;
    std::time_t confirmTime = 0;
    uint8_t repaired = 0;
    std::time_t repairTime = 0;
    uint8_t active = 1;
    uint8_t displayByte = 0;
    uint16_t textId = 0xFFFF;
    uint32_t address = 0;  // where the record lies in the archive, 0 when it is not there
    uint16_t occurCount = 0;
    uint16_t refCount = 0;
    std::array<uint32_t, kRefDeviceSlots> refValues{};
    std::array<uint8_t, kRefDeviceSlots> refResults{};
};

// Per-alarm counts since the store was cleared or the alarm's counter reset.
struct _HISTORY_ALARM_STATISTICS {
    uint32_t alarmId = 0;
    uint32_t occurCount = 0;
    std::time_t lastOccurred = 0;
    uint32_t confirmCount = 0;
    std::time_t lastConfirmed = 0;
    uint32_t repairCount = 0;
    std::time_t lastRepaired = 0;
    uint32_t groupId = 0;
    uint8_t displayByte = 0;
    uint16_t textId = 0;
    uint32_t spare = 0;
};

// A record as the recorder found it in the archive.
struct _MEM_ALARM_INFO {
    uint32_t address = 0;
    std::array<uint8_t, 56> record{};
};
