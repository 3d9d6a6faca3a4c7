/*
 * Holds the history alarms as two parallel lists, keys and records, oldest first, beside
 * statistics per alarm id and a use count per group id. Init fills them from the recorder;
 * afterwards Insert appends, Update marks a record repaired or confirmed, and DeleteAt and DropOne
 * remove one. These changes reach the archive through WriteArchive, which passes on only alarms
 * that use the backup function. A key belongs to its record by position alone, so both lists must
 * change together under the store lock. Readers get copies of records but pointers to statistics.
 */
#include "alertor/storage/HistoryAlarmStorage.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmActType.h"
#include "alertor/storage/HistoryAlarmRecorder.h"
#include "kernit/backup/AlarmRecordLayout.h"
#include "kernit/project/AlarmInfo.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace ar = alarm_region;

kernit::SingletonSlot<CHistoryAlarmStorage> CHistoryAlarmStorage::t_pHistoryStorage;

CHistoryAlarmStorage* CHistoryAlarmStorage::Instance()
{
    // The constructor is private, so the slot gets a lambda written inside a member function,
    // which may call it.
    return t_pHistoryStorage.Instance([] { return new CHistoryAlarmStorage; });
}

CHistoryAlarmStorage::~CHistoryAlarmStorage()
{
    Close();
    // The key lives no longer than the store that was given it.
    m_key.fill(QChar(0));
    m_key.clear();
    t_pHistoryStorage.Forget(this);
}

void CHistoryAlarmStorage::SetBkFileInfo(uint16_t option, std::unique_ptr<CDeviceInfo> device,
                                         uint16_t length)
{
    m_fileNameOption = option;
    m_fileNameDevice = std::move(device);
    m_fileNameLength = length;
}

void CHistoryAlarmStorage::SetBkOption(bool whenFull, bool clearAfter, bool cumulative,
                                       bool evenWhenEmpty, int builderOption, uint16_t valueWord)
{
    m_backupWhenFull = whenFull;
    m_clearAfterBackup = clearAfter;
    m_cumulative = cumulative;
    m_backupWhenEmpty = evenWhenEmpty;
    m_builderOption = builderOption;
    m_valueWord = valueWord;
}

void CHistoryAlarmStorage::SetEncryption(bool on, const QString& key)
{
    m_key.fill(QChar(0));
    m_encrypted = on;
    // A longer key is cut to its first ten characters without any report; switching encryption off
    // drops the key.
    m_key = on ? key.left(10) : QString();
}

void CHistoryAlarmStorage::ResetCounts()
{
    m_totalOccurred = 0;
    m_totalRepaired = 0;
    m_totalConfirmed = 0;
    m_held = 0;
    m_heldRepaired = 0;
    m_heldConfirmed = 0;
    m_groupCount = 0;
    // Keys are incremented before use, so the first is 1. Key 0 stays free as page padding and as
    // "all alarms" in ResetOccurCounter.
    m_nextKey = 0;
}

void CHistoryAlarmStorage::Init()
{
    std::list<_MEM_ALARM_INFO> loaded;
    {
        std::lock_guard lock(m_storeLock);
        m_keys.clear();
        m_records.clear();
        m_statistics.clear();
        m_groups.clear();
        ResetCounts();
        // A new recorder starts with front, rear and count at their defaults, so nothing of an
        // earlier run mixes with what is loaded next.
        m_recorder = std::make_unique<CHistoryAlarmRecorder>();
        m_recorder->Init(false, false, kMaxRecords, &loaded, m_syncId);
        LoadMemBlock(loaded);
    }
    WriteHistoryCount();
}

void CHistoryAlarmStorage::LoadMemBlock(std::list<_MEM_ALARM_INFO>& loaded)
{
    // Newest first: each goes to the front, so the list ends oldest first,
    // and the first one seen of an alarm id is its newest.
    std::map<uint32_t, bool> seen;
    for (const _MEM_ALARM_INFO& info : loaded)
        LoadRecord(info, seen);
}

void CHistoryAlarmStorage::LoadRecord(const _MEM_ALARM_INFO& info, std::map<uint32_t, bool>& seen)
{
    const uint8_t* bytes = info.record.data();
    // Copying the bytes allows a field to lie at any offset without regard to alignment; they are
    // taken in the machine's own byte order.
    auto u16 = [&](unsigned at) {
        uint16_t v;
        std::memcpy(&v, bytes + at, 2);
        return v;
    };
    auto u32 = [&](unsigned at) {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    auto record = std::make_unique<_HISTORY_ALARM_RECORD>();
    const uint8_t state = bytes[ar::kFlagsAt];
    record->groupId = u32(ar::kGroupIdAt);
    record->listId = u32(ar::kListIdAt);
    record->alarmId = u32(ar::kAlarmIdAt);
    // The two halves of the number have offsets of their own and are joined by hand: low 0x34 and
    // high 0x12 give 0x1234.
    record->number =
        static_cast<uint16_t>(bytes[ar::kNumberLowAt] | (bytes[ar::kNumberHighAt] << 8));
    record->displayByte = bytes[ar::kTextGroupAt];
    record->textId = u16(ar::kTextIdAt);
    record->occurCount = u16(ar::kOccurCountAt);
    record->sequence = u32(ar::kNumberAt);
    record->address = info.address;
    record->occurred = CHistoryAlarmRecorder::ReadStamp(bytes + ar::kOccurredAt);
    // A time kNotYetSeconds before the occurrence stands for "not yet"; the state bits below
    // replace it with the stored stamp.
    record->confirmTime = record->repairTime = record->occurred - kNotYetSeconds;
    // The totals are rebuilt from the loaded records only, so after Init they start out equal to
    // the held counts.
    if (state & ar::kChecked) {
        record->confirmed = 1;
        record->confirmTime = CHistoryAlarmRecorder::ReadStamp(bytes + ar::kCheckedAt);
        ++m_totalConfirmed;
        ++m_heldConfirmed;
    }
    if (state & ar::kRestored) {
        record->repaired = 1;
        record->repairTime = CHistoryAlarmRecorder::ReadStamp(bytes + ar::kRestoredAt);
        ++m_totalRepaired;
        ++m_heldRepaired;
    }
    // This bit has the opposite sense of the field: set means active is 0.
    record->active = (state & ar::kUntraceable) ? 0 : 1;
    ++m_held;
    ++m_totalOccurred;
    // Only the newest record of an alarm feeds its statistics, because its occurCount is already
    // the running count. With records counting 5, 4 and 3, newest first, the statistics take 5 and
    // the other two are merely held.
    if (!seen[record->alarmId]) {
        seen[record->alarmId] = true;
        auto statistics = std::make_unique<_HISTORY_ALARM_STATISTICS>();
        statistics->alarmId = record->alarmId;
        statistics->occurCount = record->occurCount;
        statistics->lastOccurred = record->occurred;
        statistics->lastConfirmed = record->confirmTime;
        statistics->lastRepaired = record->repairTime;
        statistics->groupId = record->groupId;
        statistics->displayByte = record->displayByte;
        statistics->textId = record->textId;
        if (CAlarmInfo* alarms = CAlarmInfo::GetInstance())
            CAlarmDevices::WriteValue(alarms->GetAlarmCntDevice(record->alarmId),
                                      record->occurCount, 2);
        AddGroupUse(record->groupId);
        m_statistics[record->alarmId] = std::move(statistics);
    }
    // Keys are unique but do not follow age. Three loaded records get 1 for the newest and 3 for
    // the oldest, so the list reads 3, 2, 1, and the next Insert appends 4.
    m_keys.push_front(++m_nextKey);
    m_records.push_front(std::move(record));
}

void CHistoryAlarmStorage::AddGroupUse(uint32_t groupId)
{
    // Only the step from 0 to 1 use raises the group count, so it is the number of different
    // groups, not of occurrences.
    if (m_groups[groupId]++ == 0)
        ++m_groupCount;
}

void CHistoryAlarmStorage::WriteHistoryCount()
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    CDeviceInfo* device = nullptr;
    if (!alarms)
        return;
    // A missing device is reported as a failed write, whereas without alarm info there is nothing
    // to report to.
    if (!alarms->GetHistoryCntDevInfo(device) || !device) {
        alarms->UpdateHistoryAlarmCntOK(false);
        return;
    }
    alarms->UpdateHistoryAlarmCntOK(CAlarmDevices::WriteValue(device, 0, device->m_Device.m_nSize));
}

void CHistoryAlarmStorage::Clear()
{
    {
        std::lock_guard lock(m_storeLock);
        ResetCounts();
        // Close leaves no recorder behind, yet the region must be cleared all the same, so one is
        // made here if needed.
        if (!m_recorder)
            m_recorder = std::make_unique<CHistoryAlarmRecorder>();
        // No list is passed because nothing is to be loaded from a region that is being reset.
        m_recorder->Init(true, true, kMaxRecords, nullptr, 0);
        m_keys.clear();
        m_records.clear();
        m_statistics.clear();
        m_groups.clear();
    }
    WriteHistoryCount();
}

void CHistoryAlarmStorage::Close()
{
    std::lock_guard lock(m_storeLock);
    m_keys.clear();
    m_records.clear();
    m_statistics.clear();
    m_groups.clear();
    m_recorder.reset();
    // The configured devices go too; SetFullDevInfo and SetBkFileInfo must supply them again
    // before the store is used anew.
    m_fullDevice.reset();
    m_fileNameDevice.reset();
}

_HISTORY_ALARM_STATISTICS& CHistoryAlarmStorage::InsertStatistics(
    uint32_t alarmId, uint32_t groupId, std::time_t time, uint8_t displayByte, uint16_t textId)
{
    auto& slot = m_statistics[alarmId];
    // Group, display byte and text id are taken once, from the first occurrence since the
    // statistics were created; later occurrences change only the count and the last time.
    if (!slot) {
        slot = std::make_unique<_HISTORY_ALARM_STATISTICS>();
        slot->alarmId = alarmId;
        slot->groupId = groupId;
        slot->displayByte = displayByte;
        slot->textId = textId;
        slot->lastConfirmed = slot->lastRepaired = time - kNotYetSeconds;
    }
    ++slot->occurCount;
    slot->lastOccurred = time;
    AddGroupUse(groupId);
    return *slot;
}

void CHistoryAlarmStorage::ReadRefDevices(_HISTORY_ALARM_RECORD& record)
{
    const AlarmDeviceList* devices = nullptr;
    const std::vector<_DEVDISP_INFO>* shows = nullptr;
    if (CAlarmInfo* alarms = CAlarmInfo::GetInstance())
        alarms->GetRefDevices(record.alarmId, devices, shows);
    record.refCount = 0;
    if (!devices)
        return;
    // Devices beyond the record's fixed slots are ignored.
    const size_t used = std::min<size_t>(devices->size(), kRefDeviceSlots);
    // A value keeps the index of its device, and a null device leaves its slot untouched. For a
    // device, a null and a device, slots 0 and 2 are written and refCount is 2, so refCount is not
    // an upper index.
    for (size_t i = 0; i < used; ++i) {
        const CDeviceInfo* device = (*devices)[i].get();
        if (!device)
            continue;
        uint32_t value = 0;
        // The value has four bytes, so a larger device is read only in part; bytes that a shorter
        // one does not fill stay zero.
        const uint16_t size = std::min<uint16_t>(device->m_Device.m_nSize, 4);
        record.refResults[i] = CAlarmDevices::Current().ReadDirect(*device, &value, size);
        record.refValues[i] = value;
        ++record.refCount;
    }
}

// The kind decides what happens when there is no room: only an occurrence needs space for a new
// record, so only it triggers a rewrite and one second attempt. The result of that attempt is not
// passed on.
void CHistoryAlarmStorage::WriteArchive(_HISTORY_ALARM_RECORD& record, int kind)
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if (!m_recorder || !alarms || !alarms->UseBackupFunc(record.alarmId))
        return;
    if (m_recorder->WriteAlarmData(record, kind) == CHistoryAlarmRecorder::kNoRoom &&
        kind == CHistoryAlarmRecorder::kOccurrence) {
        // Insert calls this before it appends the new record, so the rewrite does not include it
        // and the second write adds it just once. The region takes 4679 records of 56 bytes from
        // 0x80920, while the store holds at most 2000, so the rewrite makes room.
        m_recorder->Renew(m_records);
        m_recorder->WriteAlarmData(record, kind);
    }
}

int CHistoryAlarmStorage::Insert(uint32_t listId, uint32_t alarmId, uint16_t number,
                                 uint32_t groupId, std::time_t time, uint8_t displayByte,
                                 uint16_t textId, const QString&)
{
    std::lock_guard lock(m_storeLock);
    // Only the newest record of the alarm matters. If it is still active, unconfirmed and
    // unrepaired, the occurrence is a repeat and nothing is added; if it was confirmed or
    // repaired, a new record follows, whatever older ones look like.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        const _HISTORY_ALARM_RECORD& newest = **it;
        if (newest.alarmId != alarmId)
            continue;
        if (!newest.confirmed && !newest.repaired && newest.active)
            return static_cast<int>(m_held);
        break;
    }
    // The statistics come first because the record stores the running count that includes this
    // occurrence.
    const _HISTORY_ALARM_STATISTICS& statistics =
        InsertStatistics(alarmId, groupId, time, displayByte, textId);
    auto record = std::make_unique<_HISTORY_ALARM_RECORD>();
    record->listId = listId;
    record->number = number;
    record->alarmId = alarmId;
    record->groupId = groupId;
    record->occurred = time;
    record->confirmTime = record->repairTime = time - kNotYetSeconds;
    record->displayByte = displayByte;
    record->textId = textId;
    // Only the low 16 bits go into the record and the count device, so a count of 65537 would
    // appear as 1.
    record->occurCount = static_cast<uint16_t>(statistics.occurCount);
    if (CAlarmInfo* alarms = CAlarmInfo::GetInstance())
        CAlarmDevices::WriteValue(alarms->GetAlarmCntDevice(alarmId), record->occurCount, 2);
    WriteArchive(*record, CHistoryAlarmRecorder::kOccurrence);
    ReadRefDevices(*record);
    m_records.push_back(std::move(record));
    m_keys.push_back(++m_nextKey);
    ++m_totalOccurred;
    ++m_held;
    // The 2000th record calls CheckFull but drops nothing; the 2001st calls it again and then
    // drops one. Checking first lets a backup run before a record is given up, and the loop reads
    // the count afresh afterwards.
    if (m_held >= static_cast<uint32_t>(kMaxRecords))
        CheckFull(alarmId);
    while (m_held > static_cast<uint32_t>(kMaxRecords))
        DropOne();
    return static_cast<int>(m_held);
}

void CHistoryAlarmStorage::CheckFull(uint32_t alarmId)
{
    CAlarmDevices::WriteValue(m_fullDevice.get(), 1, 1);
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    // The alarm that filled the store decides: if it does not use the backup function, only the
    // full device is set. The store lock is held during the backup.
    if (m_backupWhenFull && alarms && alarms->UseBackupFunc(alarmId))
        BackupToFile(true);
}

// Gives up the oldest repaired record, or the oldest of all when none is repaired. With A open, B
// and C repaired, B goes and A stays. The list must not be empty, since its first element is then
// dereferenced.
void CHistoryAlarmStorage::DropOne()
{
    auto record =
        std::find_if(m_records.begin(), m_records.end(), [](const auto& r) { return r->repaired; });
    if (record == m_records.end())
        record = m_records.begin();
    // The key is found by the record's distance from the start, which must be measured before
    // either list is changed.
    auto key = std::next(m_keys.begin(), std::distance(m_records.begin(), record));
    _HISTORY_ALARM_RECORD& dropped = **record;
    --m_held;
    if (dropped.repaired)
        --m_heldRepaired;
    if (dropped.confirmed)
        --m_heldConfirmed;
    // The archive is told before the erase, because dropped refers to the record that the erase
    // destroys.
    WriteArchive(dropped, CHistoryAlarmRecorder::kDeletion);
    m_records.erase(record);
    m_keys.erase(key);
}

bool CHistoryAlarmStorage::Update(uint32_t keyOrId, int actionType, std::time_t time)
{
    std::lock_guard lock(m_storeLock);
    if (actionType == AAT_REPAIR)
        return Repair(keyOrId, time);
    if (actionType == AAT_CONFIRM)
        return Confirm(keyOrId, time);
    return false;
}

bool CHistoryAlarmStorage::Repair(uint32_t alarmId, std::time_t time)
{
    // Searching from the back finds the latest occurrence. If that one is already repaired the
    // call fails, even when an older record of the alarm is still open.
    auto it = std::find_if(m_records.rbegin(), m_records.rend(),
                           [&](const auto& r) { return r->alarmId == alarmId; });
    if (it == m_records.rend() || (*it)->repaired)
        return false;
    _HISTORY_ALARM_RECORD& record = **it;
    record.repaired = 1;
    record.repairTime = time;
    // ResetOccurCounter may have removed the statistics while the record stayed, so they are
    // looked up, not created.
    if (auto found = m_statistics.find(alarmId); found != m_statistics.end()) {
        ++found->second->repairCount;
        found->second->lastRepaired = time;
    }
    // The values read at the occurrence are overwritten with those at the repair.
    ReadRefDevices(record);
    ++m_totalRepaired;
    ++m_heldRepaired;
    WriteArchive(record, CHistoryAlarmRecorder::kRepair);
    return true;
}

// Works by key, not alarm id, since several records of one alarm can await confirmation.
bool CHistoryAlarmStorage::Confirm(uint32_t key, std::time_t time)
{
    auto at = std::find(m_keys.begin(), m_keys.end(), key);
    if (at == m_keys.end())
        return false;
    _HISTORY_ALARM_RECORD& record =
        **std::next(m_records.begin(), std::distance(m_keys.begin(), at));
    // A second confirmation fails and leaves the first time and the counts unchanged.
    if (record.confirmed)
        return false;
    record.confirmed = 1;
    record.confirmTime = time;
    if (auto found = m_statistics.find(record.alarmId); found != m_statistics.end()) {
        ++found->second->confirmCount;
        found->second->lastConfirmed = time;
    }
    ReadRefDevices(record);
    ++m_totalConfirmed;
    ++m_heldConfirmed;
    WriteArchive(record, CHistoryAlarmRecorder::kConfirmation);
    return true;
}

// A low bit switches a test on and its partner, three places higher, inverts it. 0x02 keeps
// confirmed records, 0x12 unconfirmed ones, and 0x16 those both unconfirmed and repaired; 0x10
// alone filters nothing.
bool CHistoryAlarmStorage::Passes(int flags, const _HISTORY_ALARM_RECORD& record)
{
    if ((flags & 0x02) && bool(record.confirmed) == bool(flags & 0x10))
        return false;
    if ((flags & 0x04) && bool(record.repaired) == bool(flags & 0x20))
        return false;
    if ((flags & 0x08) && bool(record.active) == bool(flags & 0x40))
        return false;
    return true;
}

void CHistoryAlarmStorage::GetAlarmRecord(int newestFirst, uint32_t groupMask, int first,
                                          int pageSize, std::vector<uint32_t>& keys,
                                          std::vector<_HISTORY_ALARM_RECORD>& records,
                                          int filterFlags, bool& more)
{
    more = false;
    int copied = 0;
    {
        std::lock_guard lock(m_storeLock);
        int matches = 0;
        auto visit = [&](const _HISTORY_ALARM_RECORD& record, uint32_t key) {
            // Every bit of the mask must be set in the group id, so mask 0 accepts all groups.
            if (!Passes(filterFlags, record) || (record.groupId & groupMask) != groupMask)
                return true;
            if (matches++ < first)
                return true;
            // The walk goes one match past the page to learn whether more follow. With five
            // matches, first 2 and page size 2, the first two are skipped, two are copied and the
            // fifth sets more.
            if (copied == pageSize) {
                more = true;
                return false;
            }
            keys.push_back(key);
            records.push_back(record);
            ++copied;
            return true;
        };
        if (newestFirst) {
            auto key = m_keys.rbegin();
            // Both iterators must advance together, as only equal positions pair a key with its
            // record.
            for (auto it = m_records.rbegin(); it != m_records.rend() && visit(**it, *key);
                 ++it, ++key) {
            }
        } else {
            auto key = m_keys.begin();
            for (auto it = m_records.begin(); it != m_records.end() && visit(**it, *key);
                 ++it, ++key) {
            }
        }
    }
    for (; copied < pageSize; ++copied) {
        keys.push_back(0);
        records.emplace_back();
    }
}

void CHistoryAlarmStorage::GetAlarmStatistics(
    uint32_t groupMask, int first, int pageSize,
    std::vector<const _HISTORY_ALARM_STATISTICS*>& statistics, int, bool& more)
{
    more = false;
    int copied = 0;
    {
        std::lock_guard lock(m_storeLock);
        int matches = 0;
        for (const auto& [id, entry] : m_statistics) {
            // The order of the tests matters: an entry of another group ends the condition early
            // and does not count towards first.
            if ((entry->groupId & groupMask) != groupMask || matches++ < first)
                continue;
            if (copied == pageSize) {
                more = true;
                break;
            }
            // Each entry is a separate heap object, so adding other alarms does not move it.
            statistics.push_back(entry.get());
            ++copied;
        }
    }
    // Every page holds pageSize entries, so a viewer may read them all.
    for (; copied < pageSize; ++copied)
        statistics.push_back(nullptr);
}

void CHistoryAlarmStorage::GetGroupRecord(std::list<uint32_t>& prefixes, std::list<int>& depths)
{
    // A group id holds up to four levels, one byte each from the top; its
    // depth ends at its last non-zero level (0x01020300 is 1.2.3, depth 3).
    // Each prefix is listed once with its depth, however many groups share it.
    std::lock_guard lock(m_storeLock);
    std::set<uint32_t> listed;
    // Removing records does not lower the use counts, so a group stays listed after its last
    // record is gone, until the store is cleared or loaded again.
    for (const auto& [group, uses] : m_groups) {
        int depth = 4;
        // Group id 0 gets depth 1 as well and is listed as prefix 0.
        if ((group & 0x00FFFFFFu) == 0)
            depth = 1;
        else if ((group & 0x0000FFFFu) == 0)
            depth = 2;
        else if ((group & 0x000000FFu) == 0)
            depth = 3;
        for (int i = 0; i < depth; ++i) {
            // For 0x01020300 the mask yields 0x01000000, 0x01020000 and 0x01020300 in turn. Adding
            // at the front puts deeper prefixes before their parents.
            const uint32_t prefix = group & (0xFFFFFFFFu << (8 * (3 - i)));
            if (!listed.insert(prefix).second)
                continue;
            prefixes.push_front(prefix);
            depths.push_front(i + 1);
        }
    }
}

void CHistoryAlarmStorage::GetNumOfRecordsInGroup(uint32_t groupMask, int& count)
{
    std::lock_guard lock(m_storeLock);
    count = static_cast<int>(std::count_if(m_records.begin(), m_records.end(), [&](const auto& r) {
        return r->active && (r->groupId & groupMask) == groupMask;
    }));
}

// Any lock value other than 1 skips locking and is meant for a caller that already holds the store
// lock.
bool CHistoryAlarmStorage::Delete(int lock, int newestFirst, int, uint32_t key)
{
    if (lock == 1) {
        std::lock_guard guard(m_storeLock);
        return DeleteAt(newestFirst, key);
    }
    return DeleteAt(newestFirst, key);
}

bool CHistoryAlarmStorage::DeleteAt(int, uint32_t key)
{
    // Keys are unique, so the end the search starts from changes nothing.
    auto at = std::find(m_keys.begin(), m_keys.end(), key);
    if (at == m_keys.end())
        return false;
    auto record = std::next(m_records.begin(), std::distance(m_keys.begin(), at));
    // An unrepaired record cannot be deleted. Past this test the repaired count can be lowered
    // without asking again.
    if (!(*record)->repaired)
        return false;
    WriteArchive(**record, CHistoryAlarmRecorder::kDeletion);
    ++m_totalDeleted;
    --m_held;
    --m_heldRepaired;
    if ((*record)->confirmed)
        --m_heldConfirmed;
    m_records.erase(record);
    m_keys.erase(at);
    return true;
}

bool CHistoryAlarmStorage::Delete(int lock, int newestFirst, int spare,
                                  const std::vector<uint32_t>& keys)
{
    bool all = true;
    // Delete stands before the && so that one failure does not stop the remaining keys from being
    // tried.
    for (uint32_t key : keys)
        all = Delete(lock, newestFirst, spare, key) && all;
    return all;
}

bool CHistoryAlarmStorage::DeleteAll(int lock, int spare)
{
    std::vector<uint32_t> keys;
    {
        // The keys are copied because each deletion shortens m_keys. The lock is released
        // afterwards, so a record removed in between counts as a failure, as does any unrepaired
        // one.
        std::lock_guard guard(m_storeLock);
        keys.assign(m_keys.begin(), m_keys.end());
    }
    return Delete(lock, 0, spare, keys);
}

void CHistoryAlarmStorage::ResetOccurCounter(uint32_t key)
{
    std::lock_guard lock(m_storeLock);
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if (key == 0) {
        std::vector<CDeviceInfo*> devices;
        if (alarms)
            alarms->GetAlarmCntDevices({}, devices);
        for (CDeviceInfo* device : devices)
            CAlarmDevices::WriteValue(device, 0, 2);
        m_statistics.clear();
        return;
    }
    auto at = std::find(m_keys.begin(), m_keys.end(), key);
    if (at == m_keys.end())
        return;
    // Statistics belong to the alarm, so the key of any of its records resets the count for all of
    // them. The records keep the occurCount they were stored with.
    const uint32_t alarmId =
        (*std::next(m_records.begin(), std::distance(m_keys.begin(), at)))->alarmId;
    if (alarms)
        CAlarmDevices::WriteValue(alarms->GetAlarmCntDevice(alarmId), 0, 2);
    m_statistics.erase(alarmId);
}

uint32_t CHistoryAlarmStorage::GetNVRSizeBytes() const
{
    // The size includes the 32-byte head: an empty region gives 32, two records give 144.
    return m_recorder ? m_recorder->GetRecordsSizeBytes() : 0;
}

bool CHistoryAlarmStorage::GetNVRRecordsBytes(int groupMask, QByteArray& image, uint32_t& length)
{
    std::lock_guard lock(m_storeLock);
    // Set first, so a failed call reports length 0.
    length = 0;
    if (!m_recorder || !m_recorder->GetRecordsBytes(groupMask, 0, image))
        return false;
    length = static_cast<uint32_t>(image.size());
    return true;
}
