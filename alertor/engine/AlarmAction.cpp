/*
 * Carries out queued alarm changes on the storage of their type and brings the count devices up to
 * date. Execute picks the insert, confirm or repair step, and the subclass performs it on its own
 * store with the time caught at construction, so a wait in the queue does not shift the recorded
 * time. A missing store gives 0. The statistics action replaces Execute altogether and reads
 * totals from the stores, so it has to run after the actions whose changes it is to count.
 */
#include "alertor/engine/AlarmAction.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/storage/FlowAlarmStorage.h"
#include "alertor/storage/HistoryAlarmStorage.h"
#include "alertor/storage/SystemAlarmStorage.h"
#include "include/UserMessages.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"

#include <exception>

CAlarmAction::CAlarmAction(uint32_t listId, uint32_t id, uint16_t number, E_AlarmType alarmType,
                           E_AlarmActType actionType, uint8_t flags)
    : m_time(platform::CurrentClock().Time()),
      m_alarmType(alarmType),
      m_actionType(actionType),
      m_listId(listId),
      m_id(id),
      m_number(number),
      m_flags(flags)
{
}

uint32_t CAlarmAction::Execute()
{
    switch (m_actionType) {
    case AAT_OCCUR: return _Insert();
    case AAT_CONFIRM: return _Confirm();
    case AAT_REPAIR: return _Repair();
    }
    // Reached only with an action type outside the three cases, since each of them returns.
    return 0xFFFFFFFFu;
}

CSystemAlarmAction::CSystemAlarmAction(uint32_t listId, uint32_t id, uint16_t number,
                                       E_AlarmType alarmType, E_AlarmActType actionType,
                                       uint8_t flags, QString message)
    : CAlarmAction(listId, id, number, alarmType, actionType, flags), m_message(std::move(message))
{
}

uint32_t CSystemAlarmAction::_Insert()
{
    CSystemAlarmStorage* store = CSystemAlarmStorage::GetInstance();
    if (!store)
        return 0;
    try {
        const int count = store->Insert(m_id, m_time, m_message);
        // Posted after Insert has returned, so an insert that throws sends no message.
        _NotifyMessage(UM_SYSTEM_ALARM_OCCURRED, m_id);
        return static_cast<uint32_t>(count);
    } catch (const std::exception& e) {
        // Ending the exception here matters because the worker loop calls Execute without a
        // handler of its own.
        platform::DebugLog(QStringLiteral("system alarm %1 not stored: %2")
                               .arg(m_id)
                               .arg(QString::fromUtf8(e.what())));
        return 0;
    }
}

uint32_t CSystemAlarmAction::_Repair()
{
    CSystemAlarmStorage* store = CSystemAlarmStorage::GetInstance();
    if (!store)
        return 0;
    try {
        const bool done = store->Update(m_id, AAT_REPAIR, m_time);
        // Posted whether or not Update reported success; the difference shows only in the return
        // value.
        _NotifyMessage(UM_SYSTEM_ALARM_REPAIRED, m_id);
        return done ? 1 : 0;
    } catch (const std::exception& e) {
        platform::DebugLog(QStringLiteral("system alarm %1 not repaired: %2")
                               .arg(m_id)
                               .arg(QString::fromUtf8(e.what())));
        return 0;
    }
}

void CSystemAlarmAction::_NotifyMessage(uint32_t message, uintptr_t wParam)
{
    platform::PostMsg(CProductInfo::GetMainWindow(), message, wParam, 0);
}

uint32_t CHistoryAlarmAction::_Insert()
{
    CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance();
    if (!store)
        return 0;
    // SetTextInfo takes the display byte as 8 bits, so narrowing the 16-bit member back loses
    // nothing.
    const int held = store->Insert(m_listId, m_id, m_number, m_groupId, m_time,
                                   static_cast<uint8_t>(m_displayByte), m_textId, QString());
    // Flag 0x01 comes from option bit 6 of a bit element. Range elements leave their flags at 0,
    // so their occurrences never reach the system store.
    if ((m_flags & 0x01) && CSystemAlarmStorage::GetInstance())
        CSystemAlarmStorage::GetInstance()->ConfirmAll();
    return static_cast<uint32_t>(held);
}

uint32_t CHistoryAlarmAction::_Repair()
{
    CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance();
    if (!store)
        return 0;
    const bool done = store->Update(m_id, AAT_REPAIR, m_time);
    // Flag 0x04, from option bit 7, does at repair what 0x01 does at occurrence, whatever Update
    // returned.
    if ((m_flags & 0x04) && CSystemAlarmStorage::GetInstance())
        CSystemAlarmStorage::GetInstance()->ConfirmAll();
    return done ? 1 : 0;
}

uint32_t CHistoryAlarmAction::_Confirm()
{
    CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance();
    // The && binds tighter than the ?:, so a missing store and a failed update both give 0.
    return store && store->Update(m_id, AAT_CONFIRM, m_time) ? 1 : 0;
}

uint32_t CFlowAlarmAction::_Insert()
{
    CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance();
    if (!store)
        return 0;
    try {
        return static_cast<uint32_t>(store->Insert(
            m_id, m_time, static_cast<uint8_t>(m_displayByte), m_textId, m_displayWord));
    } catch (const std::exception& e) {
        platform::DebugLog(QStringLiteral("flow alarm %1 not stored: %2")
                               .arg(m_id)
                               .arg(QString::fromUtf8(e.what())));
        return 0;
    }
}

uint32_t CFlowAlarmAction::_Repair()
{
    CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance();
    if (!store)
        return 0;
    try {
        return store->Update(m_id, AAT_REPAIR, m_time) ? 1 : 0;
    } catch (const std::exception& e) {
        platform::DebugLog(QStringLiteral("flow alarm %1 not repaired: %2")
                               .arg(m_id)
                               .arg(QString::fromUtf8(e.what())));
        return 0;
    }
}

// No single alarm is meant, so list, id and number are 0. The base needs an action type, but the
// overriding Execute looks at the kind alone.
CStatisticsAction::CStatisticsAction(E_AlarmType kind)
    : CAlarmAction(0, 0, 0, kind, AAT_OCCUR, 0), m_kind(kind)
{
}

uint32_t CStatisticsAction::Execute()
{
    if (m_kind == AT_FLOW)
        UpdateFlow();
    else if (m_kind == AT_HISTORY)
        UpdateHistory();
    return 0;
}

void CStatisticsAction::UpdateFlow()
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    // Without a flagged storage change neither the device nor the main window is touched.
    if (!alarms || !alarms->GetChangedFlowAlarmStorage())
        return;
    CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance();
    const long count = store ? store->GetOccurredCount() : 0;
    CDeviceInfo* device = nullptr;
    // The count is written in the size of the device itself, and the outcome of the write is kept
    // in CAlarmInfo.
    if (alarms->GetFlowCntDevInfo(device) && device)
        alarms->UpdateFlowAlarmCntOK(CAlarmDevices::WriteValue(device, static_cast<uint32_t>(count),
                                                               device->m_Device.m_nSize));
    // This does not depend on a count device: the window is told even when none is configured.
    platform::PostMsg(CProductInfo::GetMainWindow(),
                      count > 0 ? UM_FLOW_ALARM_CHANGED : UM_FLOW_ALARM_RESET, 0, 0);
    // Cleared last, once count and message are out; later flow statistics return early until the
    // flag is set again.
    alarms->ChangedFlowAlarmStorage(false);
}

void CStatisticsAction::UpdateHistory()
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if (!alarms)
        return;
    CDeviceInfo* device = nullptr;
    // With no count device there is nothing to write, so the count is marked as not OK and the
    // store is not asked.
    if (!alarms->GetHistoryCntDevInfo(device) || !device) {
        alarms->UpdateHistoryAlarmCntOK(false);
        return;
    }
    CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance();
    // Open alarms are occurrences less repairs: 12 occurred and 9 repaired write 3. Without a
    // store the device gets 0.
    const uint32_t open = store ? store->GetTotalOccurredCnt() - store->GetTotalRepairedCnt() : 0;
    alarms->UpdateHistoryAlarmCntOK(
        CAlarmDevices::WriteValue(device, open, device->m_Device.m_nSize));
}
