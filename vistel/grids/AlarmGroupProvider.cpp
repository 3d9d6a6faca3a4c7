/*
 * Fills a page of records with alarm groups taken from the history alarm storage. Fetch builds a
 * list of groups sorted by id, skips to the requested start and writes one group into each record
 * present, marking the leftover records as unfilled. IsDataChanged watches the number of groups
 * separately from Fetch.
 */
#include "vistel/grids/AlarmGroupProvider.h"

#include "alertor/storage/HistoryAlarmStorage.h"
#include "vistel/grids/RecordAlarmGroupObj.h"

#include <list>
#include <map>

CAlarmGroupProvider::CAlarmGroupProvider(uint32_t pageSize) : CDataProvider(pageSize) {}

bool CAlarmGroupProvider::Attach()
{
    if (!m_storage)
        m_storage = CHistoryAlarmStorage::GetInstance();
    return m_storage != nullptr;
}

bool CAlarmGroupProvider::Open()
{
    m_windowStart = 0;
    // This may still be null; Attach asks again on each Fetch and IsDataChanged.
    m_storage = CHistoryAlarmStorage::GetInstance();
    return true;
}

void CAlarmGroupProvider::Close()
{
    m_windowStart = 0;
    m_storage = nullptr;
}

bool CAlarmGroupProvider::Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records)
{
    if (records)
        *records = &m_records;
    if (!Attach())
        return true;
    m_windowStart = first;
    std::list<uint32_t> ids;
    std::list<int> depths;
    m_storage->GetGroupRecord(ids, depths);
    std::map<uint32_t, uint32_t> groups;
    if (!ids.empty()) {
        // Group 0 goes in first, and emplace keeps an existing entry: ids 5, 2, 5 with depths 1,
        // 3, 2 give 0:0, 2:3, 5:1. A start of 1 then puts group 2 in the first record.
        groups.emplace(0, 0);
        auto depth = depths.begin();
        for (auto id = ids.begin(); id != ids.end() && depth != depths.end(); ++id, ++depth)
            groups.emplace(*id, uint32_t(*depth));
    }
    auto entry = groups.begin();
    for (uint32_t skipped = 0; skipped < first && entry != groups.end(); ++skipped)
        ++entry;
    for (uint32_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        if (entry == groups.end()) {
            _MarkRecord(record, false);
            continue;
        }
        // The row number is the position within the page and does not include first.
        record->SetField(CRecordAlarmGroupObj::kRowNumber, &i, sizeof i, 1);
        record->SetField(CRecordAlarmGroupObj::kGroupId, &entry->first, sizeof entry->first, 1);
        record->SetField(CRecordAlarmGroupObj::kDepth, &entry->second, sizeof entry->second, 1);
        record->SetTag(entry->first);
        _MarkRecord(record, true);
        ++entry;
    }
    return true;
}

bool CAlarmGroupProvider::IsDataChanged()
{
    if (!Attach())
        return false;
    const uint32_t count = m_storage->GetGroupCnt();
    if (count == m_groupCount)
        return false;
    // Remembering the count reports each change of it once.
    m_groupCount = count;
    return true;
}
