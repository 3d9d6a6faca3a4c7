#pragma once

#include "vistel/grids/DataProvider.h"

class CHistoryAlarmStorage;

// Rows of the alarm group navigator: "ALL" (group 0, level 0) and then every
// group prefix in use in the history alarm storage with its level, in
// ascending id order. Nothing, not even "ALL", while no group is in use.
class CAlarmGroupProvider : public CDataProvider {
public:
    explicit CAlarmGroupProvider(uint32_t pageSize);

    bool Open() override;
    void Close() override;
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    // Whether the number of groups in use changed.
    bool IsDataChanged() override;
    bool SetSortOrder(uint16_t, uint8_t) override { return true; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}

private:
    bool Attach();

    uint32_t m_windowStart = 0;
    uint32_t m_groupCount = 0;
    CHistoryAlarmStorage* m_storage = nullptr;
};
