#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <span>

class CAlarmElement;
class CRange;

// Makes alarm elements from the records of the alarm sections and numbers
// them: system, flow and sound alarms share one counter, history alarms
// count on their own once AssignNewID(1) is set. The host sets the counters
// to 0 and 0x10000 before loading, so ids start at 1 and 0x10001.
//
// The record parsers return the bytes they read, or kMalformed when a record
// runs past its data or holds a kind they do not know.
class CAlarmElementFactory {
public:
    static constexpr int kMalformed = -1;

    static uint32_t GetAlarmID();
    static void SetAlarmID(uint32_t id) { t_AlarmID = id; }
    static uint32_t GetHistoryAlarmID();
    static void SetHistoryAlarmID(uint32_t id) { t_nHistoryAlarmID = id; }
    static void AssignNewID(int flag) { t_bAssignNewID = flag; }

    // Null when the device is not a bit device.
    CAlarmElement* CreateSystemAlarmElement(uint16_t code, uint32_t listId, uint16_t number,
                                            uint8_t option, const CDeviceInfo& device,
                                            E_AlarmType type, uint8_t spare,
                                            const QString& message);
    CAlarmElement* CreateFlowAlarmElement(uint16_t code, uint32_t listId, uint16_t number,
                                          uint8_t option, const CDeviceInfo& device,
                                          E_AlarmType type, uint8_t displayByte, uint16_t textId);
    // The rest of a history element record after its device; files the
    // alarm's extra settings with the alarm settings.
    int CreateHistoryAlarmElement(CAlarmElement** element, uint16_t code, uint32_t groupId,
                                  uint32_t listId, uint8_t dataKind, uint8_t displayByte,
                                  uint16_t number, uint8_t option, uint16_t extendedOption,
                                  const CDeviceInfo& device, E_AlarmType type,
                                  std::span<const uint8_t> data);
    // The rest of a sound element record after its device.
    int CreateSoundAlarmElement(CAlarmElement** element, uint16_t code, uint32_t firstWord,
                                uint32_t secondWord, uint8_t dataKind, uint16_t number,
                                uint16_t optionWord, const CDeviceInfo& device, uint32_t soundWord,
                                int16_t soundValue, std::span<const uint8_t> data);

    // The device size a record's data kind asks for: 1 bit, 2 or 4 bytes.
    static int DeviceSizeOf(uint8_t dataKind);

    CAlarmElement* _CreateBitAlarm(const CDeviceInfo& device, E_AlarmType type, uint32_t listId,
                                   uint32_t id, uint16_t number, uint8_t option);
    // A range element of the data kind with its ranges (read when option bit
    // 3 is set, or always with withRanges): the bytes read, 0 with none.
    int _CreateRangeAlarm(CAlarmElement** element, const CDeviceInfo& device, E_AlarmType type,
                          uint32_t listId, uint32_t id, uint8_t dataKind, uint16_t number,
                          uint8_t option, bool withRanges, std::span<const uint8_t> data);
    int _MakeRange(CRange** range, std::span<const uint8_t> data);
    int _InsertExpressions(CRange* range, std::span<const uint8_t> data, uint8_t dataKind,
                           uint8_t count, int valueSize);

private:
    int ReadExtras(uint32_t id, uint8_t option, uint16_t extendedOption, const CDeviceInfo& device,
                   std::span<const uint8_t> data);

    static std::atomic<uint32_t> t_AlarmID;
    static std::atomic<uint32_t> t_nHistoryAlarmID;
    static std::atomic<int> t_bAssignNewID;
};
