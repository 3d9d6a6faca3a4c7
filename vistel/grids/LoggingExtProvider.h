#pragma once

#include "vistel/grids/LoggingProvider.h"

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
};
