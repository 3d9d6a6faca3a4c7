/*
 * Fills a page with whole log records instead of single samples. Fetch in the base class reaches
 * this code through the FetchLogs override, which hands over to FetchRecords, and that holds the
 * recorder's record lock for the whole pass. The clear lock is separate: Lock and Unlock count
 * nested calls, and the caller must pair them.
 */
#include "vistel/grids/LoggingExtProvider.h"

#include "diarist/recorder/LoggingRecorder.h"
#include "include/DeviceInfo.h"
#include "vistel/grids/RecordDiarist.h"

#include <algorithm>
#include <cstring>
#include <vector>

CLoggingExtProvider::CLoggingExtProvider(uint32_t pageSize, uint8_t mode) : CLoggingProvider(pageSize), m_mode(mode)
{}

void CLoggingExtProvider::Lock()
{
    // While a hold is open, further calls go to the recorder already locked, even if SetSource has
    // attached another one since.
    CLoggingRecorder* recorder = m_lockDepth > 0 ? m_locked : m_recorder;
    if (!recorder)
        return;
    recorder->LockLogClear();
    m_locked = recorder;
    ++m_lockDepth;
}

void CLoggingExtProvider::Unlock()
{
    if (m_lockDepth == 0)
        return;
    m_locked->UnlockLogClear();
    if (--m_lockDepth == 0)
        m_locked = nullptr;
}

void CLoggingExtProvider::FetchLogs()
{
    FetchRecords(m_windowStart, 0);
}

void CLoggingExtProvider::FetchRecords(uint32_t start, uint32_t leading)
{
    m_recorder->LockLogRec();
    ReadOffsets();
    const bool bits = m_recorder->GetLoggingType() == 1;
    const uint32_t entries = m_recorder->GetEntryCount();
    const uint32_t current = m_recorder->GetCurrLogCount();
    // With 3 entries and an item size of 2 the length is 6; if the recorder's own width is 4, the
    // buffer below still gets 12 bytes.
    const uint32_t length = bits ? 8 : entries * m_itemSize;
    // The recorder writes a record at its own width, which an item size
    // given to SetSource may undercut.
    std::vector<uint8_t> work(std::max(length, bits ? 8u : entries * m_recorder->GetValueWidth()));
    const CDeviceInfo device{};
    for (uint32_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        record->ResetData();
        if (i < leading) {
            record->SetFilled(false);
            continue;
        }
        // With start 5 and leading 2, rows 0 and 1 stay empty and row 2 shows index 5.
        const uint32_t index = start + (i - leading);
        uint8_t date[6] = {};
        uint8_t status = 0;
        bool valid = false;
        // One buffer serves all rows, so it is zeroed to keep one record's bytes out of the next
        // row.
        std::fill(work.begin(), work.end(), 0);
        if (entries == 0 ||
            !m_recorder->GetDataSet(m_sortDirection, index, m_itemSize, device, date, work.data(), status, valid)) {
            record->SetFilled(false);
            continue;
        }
        record->SetFilled(true);
        uint8_t number[6] = {};
        // Numbers count from 1: index 0 gives 1 in direction 0, and 10 in the other direction when
        // 10 records are stored.
        const uint32_t log = m_sortDirection == 0 ? index + 1 : current - index;
        const uint16_t entry = uint16_t(index % entries);
        std::memcpy(number, &log, 4);
        std::memcpy(number + 4, &entry, 2);
        record->SetField(CRecordDiarist::kLogNumber, number, sizeof number, valid);
        record->SetField(CRecordDiarist::kDate, date, sizeof date, valid);
        record->SetItemSize(m_itemSize);
        record->SetItemCount(entries);
        record->SetField(CRecordDiarist::kItems, work.data(), length, valid);
    }
    m_recorder->UnlockLogRec();
}
