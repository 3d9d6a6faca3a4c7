/*
 * Keeps the open system alarms in a list, in the order they were inserted. Insert appends, and
 * Update removes the newest record of an alarm id when it is repaired, so m_notRepaired rises and
 * falls with the list. One lock guards both, and GetAllAlarmMsg reads the messages newest first.
 */
#include "alertor/storage/SystemAlarmStorage.h"

#include "alertor/engine/AlarmActType.h"

kernit::SingletonSlot<CSystemAlarmStorage> CSystemAlarmStorage::t_pSystemStorage;

CSystemAlarmStorage* CSystemAlarmStorage::Instance()
{
    return t_pSystemStorage.Instance([] { return new CSystemAlarmStorage; });
}

CSystemAlarmStorage::~CSystemAlarmStorage()
{
    Close();
    t_pSystemStorage.Forget(this);
}

void CSystemAlarmStorage::Init()
{
    std::lock_guard lock(m_lock);
    m_notRepaired = 0;
    m_records.clear();
}

void CSystemAlarmStorage::Close()
{
    std::lock_guard lock(m_lock);
    m_records.clear();
}

int CSystemAlarmStorage::Insert(uint32_t alarmId, std::time_t time, const QString& message)
{
    std::lock_guard lock(m_lock);
    auto record = std::make_unique<_SYSTEM_ALARM_RECORD>();
    record->alarmId = alarmId;
    record->occurred = time;
    // A repair time before the occurrence marks the record as open; Update tests exactly this.
    record->repaired = time - kNotYetSeconds;
    record->message = message;
    m_records.push_back(std::move(record));
    ++m_notRepaired;
    return static_cast<int>(m_records.size());
}

bool CSystemAlarmStorage::Update(uint32_t alarmId, int actionType, std::time_t time)
{
    if (actionType != AAT_REPAIR)
        return false;
    std::lock_guard lock(m_lock);
    // With two open records of one alarm, the later goes first and the earlier waits for another
    // repair.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if ((*it)->alarmId != alarmId)
            continue;
        if ((*it)->repaired >= (*it)->occurred)
            return false;
        (*it)->repaired = time;
        (*it)->isRepaired = 1;
        --m_notRepaired;
        // A reverse iterator's base() lies one element further on, so stepping once first yields
        // this very record.
        m_records.erase(std::next(it).base());
        return true;
    }
    return false;
}

uint32_t CSystemAlarmStorage::GetNotRepairedAlarmCount()
{
    std::lock_guard lock(m_lock);
    return m_notRepaired;
}

int CSystemAlarmStorage::GetAllAlarmMsg(std::list<QString>& messages)
{
    std::lock_guard lock(m_lock);
    uint32_t appended = 0;
    // The messages are added to whatever the caller's list already holds; the result counts only
    // the new ones.
    for (auto it = m_records.rbegin(); it != m_records.rend() && appended < m_notRepaired; ++it) {
        if ((*it)->isRepaired)
            continue;
        messages.push_back((*it)->message);
        ++appended;
    }
    return static_cast<int>(appended);
}
