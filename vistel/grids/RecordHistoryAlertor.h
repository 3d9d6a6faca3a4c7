#pragma once

#include "vistel/grids/RecordObj.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct _DEVDISP_INFO;

// One row of the history alarm viewer: one alarm occurrence (list mode) or
// one alarm's statistics. Dates are the grid's 6-byte dates (year % 100,
// month, day, hour, minute, second; all zero = no date).
class CRecordHistoryAlertor : public CRecordObj {
public:
    // Field kinds.
    static constexpr uint32_t kOccurred = 1;
    static constexpr uint32_t kMessageText = 2;  // (text group << 16) | text number
    static constexpr uint32_t kTag = 3;
    static constexpr uint32_t kGroup = 4;  // set with a group id, read as the group's word
    static constexpr uint32_t kAlarmValue = 5;
    static constexpr uint32_t kDeviceText = 6;
    static constexpr uint32_t kListKey = 7;
    static constexpr uint32_t kRepaired = 8;
    static constexpr uint32_t kGroupName = 10;
    static constexpr uint32_t kGroupNameUsed = 11;
    static constexpr uint32_t kConfirmed = 16;
    static constexpr uint32_t kAlarmId = 32;
    static constexpr uint32_t kOccurCount = 64;
    static constexpr uint32_t kRowNumber = 128;
    static constexpr uint32_t kRefValues = 240;  // GetFieldEx 240 + n: reference device n
    static constexpr uint32_t kRefStatuses = 266;
    static constexpr uint32_t kRefDisplay = 267;
    static constexpr unsigned kRefSlots = 10;
    static constexpr unsigned kGroupNameChars = 201;
    static constexpr unsigned kDeviceTextChars = 260;

    CRecordHistoryAlertor();
    ~CRecordHistoryAlertor() override;

    CRecordObj* Clone() const override;
    bool GetFieldEx(uint32_t kind, void* out, bool* valid, uint32_t size) override;
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override;
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override;

private:
    CRecordHistoryAlertor(const CRecordHistoryAlertor& other);

    uint32_t m_listKey = 0;
    uint32_t m_alarmId = 0;
    uint32_t m_alarmValue = 0;
    uint8_t m_occurred[6] = {};
    uint32_t m_messageText = 0;
    uint32_t m_groupWord = 0;
    uint8_t m_repaired[6] = {};
    uint8_t m_confirmed[6] = {};
    uint16_t m_occurCount = 0;
    std::unique_ptr<char16_t[]> m_groupName;
    uint8_t m_groupNameUsed = 0;
    std::array<uint8_t, kRefSlots> m_refStatuses{};
    std::array<uint32_t, kRefSlots> m_refValues{};
    char16_t m_deviceText[kDeviceTextChars] = {};
    const std::vector<_DEVDISP_INFO>* m_refDisplay = nullptr;
};
