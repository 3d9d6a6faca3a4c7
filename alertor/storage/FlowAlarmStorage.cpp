/*
 * Keeps the occurring flow alarms in a list behind one shared instance. Insert appends at the
 * back, so the list runs from oldest to newest and the searches walk it in reverse. Insert and
 * Update adjust m_occurring under m_lock and report each change to CAlarmInfo when it exists. Init
 * empties the list and sends a zero to the count device.
 */
#include "alertor/storage/FlowAlarmStorage.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmActType.h"
#include "kernit/project/AlarmInfo.h"

kernit::SingletonSlot<CFlowAlarmStorage> CFlowAlarmStorage::t_pFlowStorage;

CFlowAlarmStorage* CFlowAlarmStorage::Instance()
{
    return t_pFlowStorage.Instance([] { return new CFlowAlarmStorage; });
}

CFlowAlarmStorage::~CFlowAlarmStorage()
{
    Close();
    t_pFlowStorage.Forget(this);
}

void CFlowAlarmStorage::Init()
{
    {
        std::lock_guard lock(m_lock);
        m_records.clear();
        m_occurring = 0;
    }
    // The lock is already released here, so the device write does not hold up a thread that wants
    // the list.
    CAlarmInfo* info = CAlarmInfo::GetInstance();
    CDeviceInfo* device = nullptr;
    if (info && info->GetFlowCntDevInfo(device) && device)
        info->UpdateFlowAlarmCntOK(CAlarmDevices::WriteValue(device, 0, device->m_Device.m_nSize));
}

void CFlowAlarmStorage::Close()
{
    std::lock_guard lock(m_lock);
    m_records.clear();
}

int CFlowAlarmStorage::Insert(uint32_t alarmId, std::time_t time, uint8_t displayByte,
                              uint16_t textId, uint16_t displayWord)
{
    std::lock_guard lock(m_lock);
    auto record = std::make_unique<_FLOW_ALARM_RECORD>();
    record->alarmId = alarmId;
    record->occurred = time;
    // Sets repaired before occurred, the mark by which Update and GetOccrurredAlarmList recognise
    // an occurring record.
    record->repaired = time - kNotYetSeconds;
    record->displayByte = displayByte;
    record->textId = textId;
    record->displayWord = displayWord;
    m_records.push_back(std::move(record));
    ++m_occurring;
    if (CAlarmInfo* info = CAlarmInfo::GetInstance())
        info->ChangedFlowAlarmStorage(true);
    return static_cast<int>(m_records.size());
}

bool CFlowAlarmStorage::Update(uint32_t alarmId, int actionType, std::time_t time)
{
    if (actionType != AAT_REPAIR)
        return false;
    std::lock_guard lock(m_lock);
    // The first match from the back decides; older records with the same id stay.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        _FLOW_ALARM_RECORD& record = **it;
        if (record.alarmId != alarmId)
            continue;
        if (record.repaired >= record.occurred)
            return false;
        // A reverse iterator's base is the element after it: in A, B, C with it at B, it.base() is
        // C and std::next(it).base() is B. The erase ends the life of record, so it must not be
        // used afterwards.
        m_records.erase(std::next(it).base());
        --m_occurring;
        if (CAlarmInfo* info = CAlarmInfo::GetInstance())
            info->ChangedFlowAlarmStorage(true);
        (void)time;
        return true;
    }
    return false;
}

void CFlowAlarmStorage::GetOccrurredAlarmList(std::vector<uint64_t>& entries)
{
    std::lock_guard lock(m_lock);
    size_t i = 0;
    for (auto it = m_records.rbegin(); it != m_records.rend() && i < entries.size(); ++it) {
        const _FLOW_ALARM_RECORD& record = **it;
        if (record.repaired >= record.occurred)
            continue;
        // Display byte 2, text 0x0105 and display word 7 give 0x0000000700020105.
        const uint32_t low = (uint32_t(record.displayByte) << 16) | record.textId;
        entries[i++] = (uint64_t(record.displayWord) << 32) | low;
    }
}
