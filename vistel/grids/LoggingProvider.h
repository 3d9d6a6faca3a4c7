#pragma once

#include "vistel/grids/DataProvider.h"

#include <cstdint>

class CLoggingRecorder;

// Rows of a logging recorder's ring, one entry sample per row: the page walks
// the stored records entry by entry, oldest first (direction 0) or newest
// first (direction 1). The recorder is found by logging number in the
// logging registry and never owned; the grid repeats SetSource on each
// refresh, so a recorder created later is found.
class CLoggingProvider : public CDataProvider {
public:
    // The only sort key: the record's date.
    static constexpr uint16_t kDateKey = 4;
    static constexpr uint32_t kNotRead = 0xFFFFFFFFu;

    explicit CLoggingProvider(uint32_t pageSize);

    bool Open() override;
    void Close() override;
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    bool IsCleared() override;
    // Attaches the recorder of a logging number (1-255); itemSize 0xFFFF
    // takes the size from the logging's type. False when there is no such
    // recorder (the page is then shown empty) or its type is unknown.
    bool SetSource(uint8_t number, uint16_t itemSize) override;
    uint32_t GetEntryCount() override;
    // Whether the ring moved since the last fetch.
    bool IsDataChanged() override;
    bool SetSortOrder(uint16_t key, uint8_t descending) override;
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}

    uint8_t GetLoggingNumber() const { return m_loggingNumber; }
    uint16_t GetItemSize() const { return m_itemSize; }
    CLoggingRecorder* GetRecorder() const { return m_recorder; }

protected:
    // Copies the window that starts at m_windowStart into the page, under the
    // ring lock so that a page is one snapshot of the ring.
    virtual void FetchLogs();
    // Reads the ring's offsets once, then brings them up to date.
    void ReadOffsets();

    uint8_t m_loggingNumber = 255;
    uint16_t m_itemSize = 0;
    CLoggingRecorder* m_recorder = nullptr;
    uint32_t m_frontOffset = kNotRead;
    uint32_t m_rearOffset = kNotRead;
    uint32_t m_windowStart = 0;

private:
    // The source last asked for, which IsDataChanged tries again while no
    // recorder is attached.
    uint8_t m_wantedNumber = 0;
    uint16_t m_wantedItemSize = kSizeFromSource;
};
