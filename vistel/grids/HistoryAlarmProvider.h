#pragma once

#include "vistel/grids/DataProvider.h"

#include <cstdint>
#include <ctime>

class CHistoryAlarmStorage;

// Rows of the history alarm storage for the history alarm viewer and the
// alarm report: a page of alarm occurrences (list mode) or of per-alarm
// statistics (statistics mode), filtered by the state filter and a group
// mask. It forwards the viewer's commands (confirm, repair, delete, reset the
// occurrence counts) to the storage, which locks itself. The storage is
// found lazily, so a viewer opened before the alarm engine starts works once
// it has.
class CHistoryAlarmProvider : public CDataProvider {
public:
    static constexpr uint8_t kStatisticsMode = 1;
    // The only sort key: the occurrence date.
    static constexpr uint16_t kOccurredKey = 1;
    // The state filter: a test switch bit and the state it asks for.
    static constexpr uint8_t kTestConfirmed = 0x02;
    static constexpr uint8_t kTestRepaired = 0x04;
    static constexpr uint8_t kTestActive = 0x08;
    static constexpr uint8_t kUnconfirmed = 0x10;
    static constexpr uint8_t kUnrepaired = 0x20;
    static constexpr uint8_t kInactive = 0x40;
    // Every record the storage keeps.
    static constexpr uint8_t kAllRecords = kTestActive | 0x01;
    // The viewer's commands.
    static constexpr uint16_t kConfirm = 2;
    static constexpr uint16_t kRepair = 4;

    CHistoryAlarmProvider(uint8_t mode, uint32_t pageSize);

    bool Open() override;
    void Close() override;
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    // The low half of the storage's running occurrence count.
    uint32_t GetTotalCount() override;
    void SetDataGroup(uint32_t group) override { m_dataGroup = group; }
    // Whether the storage's counters, the filter or the order changed.
    bool IsDataChanged() override;
    // Only the occurrence date orders the list; the answer is always false.
    bool SetSortOrder(uint16_t key, uint8_t descending) override;
    void ResetSortOrder() override;
    // Kind 1 shows every record; kinds 2, 4 and 8 test the confirmed,
    // repaired and active flags, value 1 asking for the flag to be clear.
    void SetFilter(uint16_t kind, uint8_t value) override;
    void ResetFilter() override;
    bool UpdateRecords(std::vector<uint32_t>& tags, uint16_t action) override;
    bool UpdateSelected(uint16_t action) override;
    bool UpdateOnView(uint16_t action) override;
    bool DeleteRecords(std::vector<uint32_t>& tags) override;
    bool DeleteRecord(uint32_t tag) override;
    // False when any selected record could not be deleted.
    bool DeleteSelected() override;
    bool DeleteOnView() override;
    virtual uint32_t GetRecordCountInGroup(uint32_t group);
    // all: every alarm's occurrence count; else the selected alarms'.
    void ResetOccurCounter(bool all);

    uint8_t GetMode() const { return m_mode; }
    uint8_t GetFilterValue() const { return m_filterValue; }
    uint32_t GetWindowStart() const { return m_windowStart; }

private:
    bool Attach();
    void FillStatistics();
    void FillList();
    // The storage action of a viewer command, 0 for none.
    static int StorageAction(uint16_t action);
    // Once per provider: a log whose alarms the project does not know is
    // reported to the main window, which tells the user; the refresh thread
    // itself never opens a window.
    void ReportUnknownAlarm(uint32_t alarmId);

    uint32_t m_windowStart = 0;
    uint32_t m_dataGroup = 0;
    uint8_t m_mode;
    uint64_t m_totals[4] = {};
    uint32_t m_askedCount;
    CHistoryAlarmStorage* m_storage = nullptr;
    bool m_unknownReported = false;
};
