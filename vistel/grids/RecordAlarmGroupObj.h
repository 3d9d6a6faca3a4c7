#pragma once

#include "vistel/grids/RecordObj.h"

#include <cstdint>

// One row of the alarm group navigator: a group prefix in use and its level
// (1-4), or the "ALL" row (group 0, level 0).
class CRecordAlarmGroupObj : public CRecordObj {
public:
    // Field kinds.
    static constexpr uint32_t kRowNumber = 1;
    static constexpr uint32_t kDepth = 2;
    static constexpr uint32_t kGroupId = 4;
    static constexpr uint32_t kGroupWordAndDepth = 5;  // 8 bytes: the group's word, the depth
    static constexpr uint32_t kText = 6;  // "-" per level or "ALL", then the group's name when it has one

    CRecordAlarmGroupObj() = default;

    CRecordObj* Clone() const override { return new CRecordAlarmGroupObj(*this); }
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override;
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override;

private:
    CRecordAlarmGroupObj(const CRecordAlarmGroupObj&) = default;

    uint32_t m_groupId = 0;
    uint32_t m_depth = 0;
};
