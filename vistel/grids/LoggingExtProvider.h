#pragma once

#include "vistel/grids/LoggingProvider.h"
#include "vistel/grids/RecordDiarist.h"

#include <utility>
#include <vector>

// Rows of a logging recorder's ring, one whole record per row: every entry
// sample of the record in one raw buffer. While the grid holds Lock, a clear
// of the log waits, so the rows shown are never cleared under the viewer.
class CLoggingExtProvider : public CLoggingProvider {
public:
    // The mode belongs to the grid that built the provider.
    CLoggingExtProvider(uint32_t pageSize, uint8_t mode);

    // The recorder's clear lock; nothing without a recorder.
    void Lock() override;
    void Unlock() override;
    uint8_t GetMode() const { return m_mode; }
    // Option bits kept for the grid that built the provider; the provider
    // itself reads none of them.
    void SetOption(uint8_t option, bool on) { m_options = on ? uint8_t(m_options | option) : uint8_t(m_options & ~option); }
    bool GetOption(uint8_t option) const { return (m_options & option) == option; }
    // The item descriptors the page records point at, kept as long as the
    // records; set once, before the records take them.
    void SetItemInfos(std::vector<LogItemInfo> infos) { m_itemInfos = std::move(infos); }
    const std::vector<LogItemInfo>& GetItemInfos() const { return m_itemInfos; }

protected:
    void FetchLogs() override;
    // Whole-record rows from stored record index start + i - leading; rows
    // before `leading` are empty.
    void FetchRecords(uint32_t start, uint32_t leading);

private:
    uint8_t m_mode;
    // The recorder whose clear lock is held, so that an Unlock after a
    // change of source releases the lock it took.
    CLoggingRecorder* m_locked = nullptr;
    int m_lockDepth = 0;
    uint8_t m_options = 0;
    std::vector<LogItemInfo> m_itemInfos;
};
