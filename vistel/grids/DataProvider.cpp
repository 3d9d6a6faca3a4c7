/*
 * Keeps the page of records that a fetch fills and, apart from it, the set of selected tags. The
 * selection holds tags, not records, so it outlives a refill of the page, and _MarkRecord turns it
 * back into marks.
 */
#include "vistel/grids/DataProvider.h"

#include "vistel/grids/RecordObj.h"

CDataProvider::CDataProvider(uint32_t pageSize) : m_records(pageSize, nullptr), m_pageSize(pageSize) {}

CDataProvider::~CDataProvider()
{
    for (CRecordObj* record : m_records)
        delete record;
    m_records.clear();
    m_selection.clear();
}

CRecordObj* CDataProvider::GetRecord(uint32_t index)
{
    return index < m_records.size() ? m_records[index] : nullptr;
}

void CDataProvider::SelectRecord(bool select, uint32_t tag)
{
    if (select)
        m_selection.insert(tag);
    else if (tag == kAllTags)
        m_selection.clear();
    else
        m_selection.erase(tag);
}

// Null deletes the slot's record and leaves the slot empty; the record already there is only
// marked empty.
void CDataProvider::SetRecord(uint32_t index, CRecordObj* record)
{
    if (index >= m_records.size())
        return;
    if (record)
        record->SetFilled(false);
    // The page owns its records: one replaced is not left behind.
    if (m_records[index] != record)
        delete m_records[index];
    m_records[index] = record;
}

void CDataProvider::ResizeRecords(uint32_t n, const CRecordObj* prototype)
{
    if (n == m_pageSize || !prototype)
        return;
    while (m_records.size() > n) {
        delete m_records.back();
        m_records.pop_back();
    }
    // Runs before the growing loop, so clones are not reset: from 10 to 15, the 10 old records are
    // reset and 5 clones added.
    for (CRecordObj* record : m_records) {
        if (record)
            record->ResetData();
    }
    while (m_records.size() < n)
        m_records.push_back(prototype->Clone());
    m_pageSize = n;
}

void CDataProvider::SetAvailable(uint8_t available)
{
    if (available == m_available)
        return;
    m_available = available;
    // Any value but 1 empties the records, even a change from 0 to 2.
    if (available == 1)
        return;
    for (CRecordObj* record : m_records) {
        if (record)
            record->SetFilled(false);
    }
}

void CDataProvider::_MarkRecord(CRecordObj* record, bool filled)
{
    if (!record)
        return;
    record->SetFilled(filled);
    // The tag must be stored in the record before this call; an unfilled record loses its mark
    // even if its tag is selected.
    if (filled && IsSelected(record->GetTag()))
        record->SetSelectedMark();
    else
        record->ClearSelectedMark();
}
