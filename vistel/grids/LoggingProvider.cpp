/*
 * Shows a recorder's stored samples as a page of rows and tells when the page needs fetching
 * again. SetSource attaches the recorder; Fetch stores the window start and calls the virtual
 * FetchLogs, which brings the ring offsets up to date before it copies rows. IsDataChanged later
 * compares those same offsets with the ring. Without a recorder Fetch still succeeds but marks
 * nothing as available, and IsDataChanged retries the source last asked for.
 */
#include "vistel/grids/LoggingProvider.h"

#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "include/DeviceInfo.h"
#include "vistel/grids/RecordDiarist.h"

CLoggingProvider::CLoggingProvider(uint32_t pageSize) : CDataProvider(pageSize) {}

bool CLoggingProvider::Open()
{
    m_frontOffset = kNotRead;
    m_rearOffset = kNotRead;
    m_windowStart = 0;
    m_loggingNumber = 255;
    m_recorder = nullptr;
    return true;
}

void CLoggingProvider::Close()
{
    m_recorder = nullptr;
}

bool CLoggingProvider::Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records)
{
    if (m_recorder) {
        m_windowStart = first;
        FetchLogs();
    } else {
        SetAvailable(0);
    }
    if (records)
        *records = &m_records;
    return true;
}

bool CLoggingProvider::IsCleared()
{
    return m_recorder && m_recorder->IsCleared();
}

bool CLoggingProvider::SetSource(uint8_t number, uint16_t itemSize)
{
    m_wantedNumber = number;
    m_wantedItemSize = itemSize;
    bool answer = true;
    // A repeated call for the number already attached skips the lookup and the resets below, so
    // the window and the offsets survive the grid's refreshes.
    if (number != m_loggingNumber) {
        CLoggingInfo* registry = CLoggingInfo::GetInstance();
        m_recorder = registry ? registry->GetLoggingRecorderObj(number) : nullptr;
        if (m_recorder) {
            SetAvailable(1);
            if (itemSize != kSizeFromSource) {
                m_itemSize = itemSize;
            } else {
                switch (m_recorder->GetLoggingType()) {
                case 1: m_itemSize = 1; break;
                case 2: m_itemSize = 2; break;
                case 3: m_itemSize = 4; break;
                default: answer = false; break;
                }
            }
            m_loggingNumber = number;
            m_frontOffset = kNotRead;
            m_rearOffset = kNotRead;
            m_windowStart = 0;
        }
    }
    if (!m_recorder) {
        SetAvailable(0);
        // With 0 stored here, the next request for a number from 1 up goes to the registry again.
        m_loggingNumber = 0;
        return false;
    }
    return answer;
}

uint32_t CLoggingProvider::GetEntryCount()
{
    return m_recorder ? m_recorder->GetEntryCount() : 0;
}

bool CLoggingProvider::IsDataChanged()
{
    if (!m_recorder) {
        // Keep looking for the logging the grid asked for: its recorder may
        // be created after the screen opened.
        SetSource(m_wantedNumber, m_wantedItemSize);
        return false;
    }
    // Copies are passed because the call updates its arguments in place; the members must keep the
    // state of the last fetch for the comparison.
    uint32_t windowStart = m_windowStart;
    uint32_t front = m_frontOffset;
    uint32_t rear = m_rearOffset;
    m_recorder->AdjustElementIndex(m_sortDirection, windowStart, front, rear);
    // Equal offsets include the unread state, where both are kNotRead. With 3 and 3 stored, an
    // adjusted pair of 3 and 4 is a change, while 5 and 5 is not.
    if (m_frontOffset == m_rearOffset)
        return front != rear;
    return front != m_frontOffset || rear != m_rearOffset;
}

bool CLoggingProvider::SetSortOrder(uint16_t key, uint8_t descending)
{
    // Asking for the direction already in use is refused too, so m_sortChanged is raised only when
    // the order really changes.
    if (key != kDateKey || descending == m_sortDirection)
        return false;
    m_sortDirection = descending;
    m_sortChanged = 1;
    return true;
}

void CLoggingProvider::ReadOffsets()
{
    // Testing the front offset is enough, since Open and SetSource reset both together.
    if (m_frontOffset == kNotRead) {
        m_frontOffset = m_recorder->GetFrontOffset();
        m_rearOffset = m_recorder->GetRearOffset();
    }
    m_recorder->AdjustElementIndex(m_sortDirection, m_windowStart, m_frontOffset, m_rearOffset);
}

void CLoggingProvider::FetchLogs()
{
    m_recorder->LockLogRec();
    ReadOffsets();
    const uint32_t entries = m_recorder->GetEntryCount();
    const uint32_t current = m_recorder->GetCurrLogCount();
    const CDeviceInfo device{};
    for (uint32_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        // m_windowStart is read after ReadOffsets, which may have moved it.
        const uint32_t n = m_windowStart + i;
        uint8_t date[6] = {};
        uint32_t value = 0;
        uint8_t status = 0;
        bool valid = false;
        // Testing entries first also protects the divisions below from a zero divisor.
        if (entries == 0 || !m_recorder->GetData(m_sortDirection, n, m_itemSize, device, date, value, status, valid)) {
            record->SetFilled(false);
            continue;
        }
        record->SetFilled(true);
        // With 4 entries and 10 records, n = 9 gives record 2, entry 1 in direction 0, and record
        // 10 - 1 - 2 = 7 in the other.
        const uint16_t log = uint16_t(m_sortDirection == 0 ? n / entries : current - 1 - n / entries);
        const uint16_t number[2] = {log, uint16_t(n % entries)};
        // A row of one sample: a record that was built without a shape
        // still gets a buffer for it.
        if (record->GetItemCount() == 0)
            record->SetItemCount(1);
        if (record->GetItemSize() == 0)
            record->SetItemSize(m_itemSize);
        record->SetField(CRecordDiarist::kLogNumber, number, sizeof number, valid);
        record->SetField(CRecordDiarist::kItems, &value, m_itemSize, valid);
        record->SetField(CRecordDiarist::kDate, date, sizeof date, valid);
    }
    m_recorder->UnlockLogRec();
}
