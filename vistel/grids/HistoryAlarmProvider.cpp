/*
 * Copies pages of stored alarms into the record objects the provider keeps, and passes confirm,
 * repair, delete and counter commands on to the storage. Fetch sets the window start and then
 * fills the rows in one of two ways, chosen by the mode. The on-view commands work on the rows the
 * last Fetch left, the selected ones on the selection. IsDataChanged compares the storage's
 * counters with the last seen ones and consumes the filter and sort flags, so a change is reported
 * once. Work on the storage goes through Attach first, because the storage pointer may still be
 * null.
 */
#include "vistel/grids/HistoryAlarmProvider.h"

#include "alertor/storage/HistoryAlarmStorage.h"
#include "include/UserMessages.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/grids/RecordHistoryAlertor.h"

#include <cstring>

namespace {

using Alertor = CRecordHistoryAlertor;

// A time as the grid's 6-byte local date; a time that cannot be converted
// shows zero date parts and 255 time parts.
void GridDate(std::time_t time, uint8_t date[6])
{
    std::tm tm{};
    if (!localtime_r(&time, &tm) || tm.tm_year + 1900 < 0) {
        const uint8_t rejected[6] = {0, 0, 0, 255, 255, 255};
        std::memcpy(date, rejected, 6);
        return;
    }
    // Only two digits of the year are kept, so 2024 becomes 24; tm_mon counts from 0, hence the
    // added 1.
    date[0] = uint8_t((tm.tm_year + 1900) % 100);
    date[1] = uint8_t(tm.tm_mon + 1);
    date[2] = uint8_t(tm.tm_mday);
    date[3] = uint8_t(tm.tm_hour);
    date[4] = uint8_t(tm.tm_min);
    date[5] = uint8_t(tm.tm_sec);
}

// With shown false the field is still written, as six zero bytes, so a reused record does not keep
// the date of the row it held before.
void SetDate(CRecordObj* record, uint32_t kind, std::time_t time, bool shown)
{
    uint8_t date[6] = {};
    if (shown)
        GridDate(time, date);
    record->SetField(kind, date, sizeof date, 1);
}

void SetU32(CRecordObj* record, uint32_t kind, uint32_t value)
{
    record->SetField(kind, &value, sizeof value, 1);
}

std::time_t Now()
{
    return platform::CurrentClock().Time();
}

}  // namespace

CHistoryAlarmProvider::CHistoryAlarmProvider(uint8_t mode, uint32_t pageSize)
    : CDataProvider(pageSize), m_mode(mode), m_askedCount(pageSize)
{
    ResetFilter();
}

// Looks the storage up again on each call while the pointer is null, so a false answer is not
// final.
bool CHistoryAlarmProvider::Attach()
{
    if (!m_storage)
        m_storage = CHistoryAlarmStorage::GetInstance();
    return m_storage != nullptr;
}

// Succeeds even when the storage is not there yet; later calls retry through Attach.
bool CHistoryAlarmProvider::Open()
{
    m_windowStart = 0;
    m_storage = CHistoryAlarmStorage::GetInstance();
    return true;
}

void CHistoryAlarmProvider::Close()
{
    m_windowStart = 0;
    m_storage = nullptr;
}

// The row list is handed out before the storage is looked for, so the caller gets it even without
// a storage, with the rows as they were. The second argument is ignored: the page length asked for
// is the page size given to the constructor.
bool CHistoryAlarmProvider::Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records)
{
    if (records)
        *records = &m_records;
    if (!Attach())
        return true;
    m_windowStart = first;
    if (m_mode == kStatisticsMode)
        FillStatistics();
    else
        FillList();
    return true;
}

// Pairs entry i with row i; rows past the last entry, or whose entry is null, are marked unfilled
// and keep their old fields.
void CHistoryAlarmProvider::FillStatistics()
{
    std::vector<const _HISTORY_ALARM_STATISTICS*> entries;
    bool more = false;
    m_storage->GetAlarmStatistics(m_dataGroup, int(m_windowStart), int(m_askedCount), entries, m_filterValue, more);
    // The flags tell what lies outside the page: a window at 0 with more entries behind it gives
    // kRecordsAfter alone.
    m_pageFlags = uint8_t((m_windowStart > 0 ? kRecordsBefore : 0) | (more ? kRecordsAfter : 0));
    for (size_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        const _HISTORY_ALARM_STATISTICS* entry = i < entries.size() ? entries[i] : nullptr;
        if (!entry) {
            record->SetFilled(false);
            continue;
        }
        record->SetFilled(true);
        SetU32(record, Alertor::kAlarmId, entry->alarmId);
        SetU32(record, Alertor::kRowNumber, m_windowStart + uint32_t(i));
        // Packs two values into one field, the display byte above the low 16 bits: byte 2 with
        // text id 5 gives 0x20005.
        SetU32(record, Alertor::kMessageText, uint32_t(entry->displayByte) << 16 | entry->textId);
        SetU32(record, Alertor::kGroup, entry->groupId);
        SetDate(record, Alertor::kOccurred, entry->lastOccurred, true);
        // A repair or confirmation counts only when strictly later than the last occurrence:
        // repaired at 100 and occurred again at 200 leaves the date blank.
        SetDate(record, Alertor::kRepaired, entry->lastRepaired, entry->lastRepaired > entry->lastOccurred);
        SetDate(record, Alertor::kConfirmed, entry->lastConfirmed, entry->lastConfirmed > entry->lastOccurred);
    }
}

// Fills the rows with single occurrences, each carrying its storage key as tag so that a later
// command can name it. Keys and entries are parallel lists, and a row needs both.
void CHistoryAlarmProvider::FillList()
{
    std::vector<uint32_t> keys;
    std::vector<_HISTORY_ALARM_RECORD> entries;
    bool more = false;
    m_storage->GetAlarmRecord(m_sortDirection, m_dataGroup, int(m_windowStart), int(m_askedCount), keys, entries,
                              m_filterValue, more);
    m_pageFlags = uint8_t((m_windowStart > 0 ? kRecordsBefore : 0) | (more ? kRecordsAfter : 0));
    const CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    for (size_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        // The storage pads a short page with key 0 and records of no alarm.
        const bool filled = i < entries.size() && i < keys.size() && keys[i] != 0 &&
                            entries[i].alarmId != 0xFFFFFFFFu && entries[i].groupId != 0xFFFFFFFFu;
        if (!filled) {
            _MarkRecord(record, false);
            continue;
        }
        const _HISTORY_ALARM_RECORD& entry = entries[i];
        record->SetFilled(true);
        SetU32(record, Alertor::kTag, keys[i]);
        SetU32(record, Alertor::kAlarmId, entry.alarmId);
        SetU32(record, Alertor::kAlarmValue, entry.number);
        SetU32(record, Alertor::kListKey, entry.listId);
        SetU32(record, Alertor::kRowNumber, m_windowStart + uint32_t(i));
        record->SetField(Alertor::kOccurCount, &entry.occurCount, sizeof entry.occurCount, 1);
        SetU32(record, Alertor::kMessageText, uint32_t(entry.displayByte) << 16 | entry.textId);
        SetU32(record, Alertor::kGroup, entry.groupId);
        // An alarm without project settings is reported, but its row is still filled with what the
        // stored record itself holds; only the device text is not set.
        const _ALARM_EXTRA_INFO* extra = alarms ? alarms->GetAlarmInfo(entry.alarmId) : nullptr;
        if (!extra) {
            ReportUnknownAlarm(entry.alarmId);
        } else if (CSharedMemory* memory = CSharedMemory::GetInstance()) {
            char16_t text[Alertor::kDeviceTextChars] = {};
            // The buffer starts zeroed and its last element is held back, so the length count
            // below finds a terminator even when the text is full.
            memory->GetDeviceString(extra->triggerDevice, text, Alertor::kDeviceTextChars - 1);
            const size_t chars = std::char_traits<char16_t>::length(text);
            // The field size is in bytes without the terminator: 5 characters give 10.
            record->SetField(Alertor::kDeviceText, text, uint32_t(chars * sizeof(char16_t)), 1);
        }
        SetDate(record, Alertor::kOccurred, entry.occurred, true);
        // Unlike in the statistics an equal time counts here, so an alarm repaired in the second
        // it occurred shows its repair date.
        SetDate(record, Alertor::kRepaired, entry.repairTime, entry.repairTime >= entry.occurred);
        SetDate(record, Alertor::kConfirmed, entry.confirmTime, entry.confirmTime >= entry.occurred);
        const AlarmDeviceList* devices = nullptr;
        const std::vector<_DEVDISP_INFO>* shows = nullptr;
        if (entry.refCount > 0 && alarms)
            alarms->GetRefDevices(entry.alarmId, devices, shows);
        if (entry.refCount > 0) {
            record->SetField(Alertor::kRefDisplay, shows, 8, 1);
            record->SetField(Alertor::kRefValues, entry.refValues.data(), sizeof entry.refValues, 1);
            record->SetField(Alertor::kRefStatuses, entry.refResults.data(), sizeof entry.refResults, 1);
        } else {
            // Records are reused from page to page, so an alarm without reference devices must
            // clear what the previous occupant of the row left.
            record->SetField(Alertor::kRefValues, nullptr, 0, 1);
            record->SetField(Alertor::kRefStatuses, nullptr, 0, 1);
            record->SetField(Alertor::kRefDisplay, nullptr, 0, 1);
        }
        _MarkRecord(record, true);
    }
}

void CHistoryAlarmProvider::ReportUnknownAlarm(uint32_t alarmId)
{
    if (m_unknownReported)
        return;
    // Set before reporting, so one provider posts a single message however many unknown alarms its
    // pages hold.
    m_unknownReported = true;
    platform::DebugLog(QStringLiteral("History alarm viewer: alarm %1 of a stored record has no settings in this "
                                      "project; the history alarm log needs a backup and a clear")
                           .arg(alarmId));
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_HISTORY_STORAGE_CORRUPTED, 0, intptr_t(alarmId));
}

uint32_t CHistoryAlarmProvider::GetTotalCount()
{
    return Attach() ? uint32_t(m_storage->GetTotalCnt64()) : 0;
}

// Answering consumes the change: the new totals are stored and the flags cleared, so a second call
// with nothing new in between gives false. Without a storage it returns early and leaves the flags
// pending.
bool CHistoryAlarmProvider::IsDataChanged()
{
    if (!Attach())
        return false;
    const uint64_t now[4] = {m_storage->GetTotalCnt64(), m_storage->GetTotalRepairedCnt64(),
                             m_storage->GetTotalConfirmedCnt64(), m_storage->GetTotalDeletedCnt64()};
    bool changed = false;
    // The loop runs through all four counters even after a difference; stopping early would report
    // the same activity again on the next call.
    for (int i = 0; i < 4; ++i) {
        if (now[i] != m_totals[i]) {
            m_totals[i] = now[i];
            changed = true;
        }
    }
    if (m_filterChanged || m_sortChanged) {
        m_filterChanged = 0;
        m_sortChanged = 0;
        changed = true;
    }
    return changed;
}

bool CHistoryAlarmProvider::SetSortOrder(uint16_t key, uint8_t descending)
{
    if (key == kOccurredKey && descending != m_sortDirection) {
        m_sortDirection = descending;
        m_sortChanged = 1;
    }
    return false;
}

void CHistoryAlarmProvider::ResetSortOrder()
{
    if (m_sortDirection != 0)
        m_sortChanged = 1;
    m_sortDirection = 0;
}

// Tests accumulate over calls. From 0x09, kind 2 with value 1 adds 0x02 and 0x10 and gives 0x1B;
// kind 4 with value 1 then gives 0x3F. Value 0 keeps the test bit but clears the state bit, so
// kind 2 with value 0 turns 0x1B into 0x0B. Kind 1 drops all tests.
void CHistoryAlarmProvider::SetFilter(uint16_t kind, uint8_t value)
{
    m_filterChanged = 1;
    if (kind == 1) {
        m_filterValue = kAllRecords;
        return;
    }
    m_filterValue |= uint8_t(kind);
    uint8_t state = 0;
    switch (kind) {
    case kTestConfirmed: state = kUnconfirmed; break;
    case kTestRepaired: state = kUnrepaired; break;
    case kTestActive: state = kInactive; break;
    default:
        // Not a filter the grids offer: nothing to show anew.
        m_filterValue |= kTestActive;
        m_filterChanged = 0;
        return;
    }
    if (value)
        m_filterValue |= state;
    else
        m_filterValue &= uint8_t(~state);
    m_filterValue |= kTestActive;
}

// Also run by the constructor, so the first IsDataChanged that finds a storage answers true.
void CHistoryAlarmProvider::ResetFilter()
{
    m_filterKind = kAllRecords;
    m_filterValue = kAllRecords;
    m_filterChanged = 1;
}

int CHistoryAlarmProvider::StorageAction(uint16_t action)
{
    // The storage's confirm and repair actions.
    if (action == kConfirm)
        return 1;
    if (action == kRepair)
        return 2;
    return 0;
}

// Stops at the first tag the storage refuses; the tags before it stay updated. An empty list gives
// false, while UpdateSelected answers true for an empty selection.
bool CHistoryAlarmProvider::UpdateRecords(std::vector<uint32_t>& tags, uint16_t action)
{
    const int storageAction = StorageAction(action);
    if (tags.empty() || storageAction == 0 || !Attach())
        return false;
    // Read once, so that all records of one command get the same time.
    const std::time_t now = Now();
    bool result = true;
    for (size_t i = 0; i < tags.size() && result; ++i)
        result = m_storage->Update(tags[i], storageAction, now);
    return result;
}

// Goes on past a failed update and still answers true; false means an unsupported action or no
// storage.
bool CHistoryAlarmProvider::UpdateSelected(uint16_t action)
{
    if (m_selection.empty())
        return true;
    const int storageAction = StorageAction(action);
    if (storageAction == 0 || !Attach())
        return false;
    const std::time_t now = Now();
    for (uint32_t tag : m_selection)
        m_storage->Update(tag, storageAction, now);
    return true;
}

bool CHistoryAlarmProvider::UpdateOnView(uint16_t action)
{
    if (m_records.empty())
        return true;
    const int storageAction = StorageAction(action);
    if (storageAction == 0 || !Attach())
        return false;
    const std::time_t now = Now();
    for (CRecordObj* record : m_records) {
        // Unfilled rows may still carry the tag of an earlier page, so they must be skipped.
        if (record && record->IsFilled())
            m_storage->Update(record->GetTag(), storageAction, now);
    }
    return true;
}

bool CHistoryAlarmProvider::DeleteRecords(std::vector<uint32_t>& tags)
{
    return Attach() && m_storage->Delete(1, m_sortDirection, m_filterValue, tags);
}

bool CHistoryAlarmProvider::DeleteRecord(uint32_t tag)
{
    if (!Attach())
        return false;
    // kAllTags deletes everything the current filter value covers, not one record.
    if (tag == kAllTags)
        return m_storage->DeleteAll(1, m_filterValue);
    return m_storage->Delete(1, m_sortDirection, m_filterValue, tag);
}

bool CHistoryAlarmProvider::DeleteSelected()
{
    if (m_selection.empty())
        return true;
    if (!Attach())
        return false;
    // A failure is remembered but does not stop the loop, so the remaining records are still
    // tried.
    bool all = true;
    for (uint32_t tag : m_selection) {
        if (!m_storage->Delete(1, m_sortDirection, m_filterValue, tag))
            all = false;
    }
    return all;
}

bool CHistoryAlarmProvider::DeleteOnView()
{
    if (!Attach())
        return true;
    for (CRecordObj* record : m_records) {
        if (record && record->IsFilled())
            m_storage->Delete(1, m_sortDirection, m_filterValue, record->GetTag());
    }
    return true;
}

// Gives 0 when there is no storage.
uint32_t CHistoryAlarmProvider::GetRecordCountInGroup(uint32_t group)
{
    int count = 0;
    if (Attach())
        m_storage->GetNumOfRecordsInGroup(group, count);
    return uint32_t(count);
}

void CHistoryAlarmProvider::ResetOccurCounter(bool all)
{
    if (!Attach())
        return;
    // Key 0 asks the storage to reset every counter; otherwise each selected tag is reset in turn.
    if (all) {
        m_storage->ResetOccurCounter(0);
        return;
    }
    for (uint32_t tag : m_selection)
        m_storage->ResetOccurCounter(tag);
}
