/*
 * Turns device readings into alarm actions when the alarm condition changes. A subclass's
 * TestAndRun reads through ReadDevice and hands the outcome to Conclude, which compares the tested
 * condition with the stored occurring state; _Execute then flips that state and queues the action
 * for the alarm type. A steady value queues nothing, and an element starts as not occurring, so
 * its first action is an occurrence. The state has no lock, so scans of one element must not
 * overlap.
 */
#include "alertor/engine/AlarmElement.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmAction.h"
#include "alertor/engine/AlarmExec.h"

CAlarmElement::CAlarmElement(const CDeviceInfo& device, E_AlarmType type, uint32_t listId,
                             uint32_t id, uint16_t number, uint8_t option)
    : m_device(device), m_type(type), m_id(id), m_number(number), m_option(option), m_listId(listId)
{
}

void CAlarmElement::SetAlarmMsg(const QString& text)
{
    m_message = text;
    m_displayByte = 255;
    m_textId = 0;
    m_displayWord = 0;
}

void CAlarmElement::SetAlarmTextInfo(uint32_t groupId, uint8_t displayByte, uint16_t textId)
{
    SetTextInfo(groupId, displayByte, textId, 0);
}

void CAlarmElement::SetTextInfo(uint32_t groupId, uint8_t displayByte, uint16_t textId,
                                uint16_t displayWord)
{
    m_groupId = groupId;
    m_displayByte = displayByte;
    m_textId = textId;
    m_displayWord = displayWord;
}

void CAlarmElement::SetSoundInfo(uint32_t soundWord, int16_t soundValue)
{
    m_soundWord = soundWord;
    m_soundValue = soundValue;
}

bool CAlarmElement::ReadDevice(void* destination, uint16_t length)
{
    CAlarmDevices& devices = CAlarmDevices::Current();
    // ReadUrgently takes no length: it reads the device's whole size, which the destination must
    // be able to hold.
    if (m_direct)
        return devices.ReadUrgently(m_device, destination);
    return devices.Read(m_device, destination, length) == DEV_STATUS_VALID;
}

bool CAlarmElement::Conclude(bool readOk, const void* value)
{
    if (!readOk) {
        // A failed read leaves the occurring state alone, so it neither raises nor repairs an
        // alarm. The first failure after a good read returns true; repeated failures, or one
        // before any good read, return false.
        const bool wasReadable = m_readValid != 0;
        m_readValid = 0;
        return wasReadable;
    }
    bool queued = false;
    if (_IsVerified(value) != (m_occurring != 0))
        queued = _Execute() != 0;
    m_readValid = 1;
    return queued;
}

uint32_t CAlarmElement::_Execute()
{
    // Chosen before the flip below: state 0 gives an occurrence and becomes 1, state 1 gives a
    // repair and becomes 0.
    const E_AlarmActType act = m_occurring ? AAT_REPAIR : AAT_OCCUR;
    m_occurring = m_occurring ? 0 : 1;
    CAlarmAction* action = nullptr;
    switch (m_type) {
    case AT_SYSTEM:
        action =
            new CSystemAlarmAction(m_listId, m_id, m_number, m_type, act, m_actionFlags, m_message);
        break;
    case AT_HISTORY:
        action = new CHistoryAlarmAction(m_listId, m_id, m_number, m_type, act, m_actionFlags);
        action->SetGroupID(m_groupId);
        action->SetTextInfo(m_displayByte, m_textId, 0);
        break;
    case AT_FLOW:
        action = new CFlowAlarmAction(m_listId, m_id, m_number, m_type, act, m_actionFlags);
        action->SetTextInfo(m_displayByte, m_textId, m_displayWord);
        break;
    // The state has already flipped, so a sound element still tracks its alarm although nothing is
    // queued.
    default: return 0;
    }
    CAlarmExec* worker = CAlarmExec::GetInstance();
    if (!worker) {
        // Ownership passes to the queue only if there is a worker.
        delete action;
        return 0;
    }
    worker->Insert(action);
    return 1;
}

void CAlarmElement::ExecStatisticsAction()
{
    if (m_type != AT_HISTORY && m_type != AT_FLOW)
        return;
    if (CAlarmExec* worker = CAlarmExec::GetInstance())
        worker->Insert(new CStatisticsAction(m_type));
}

CBitAlarmElement::CBitAlarmElement(const CDeviceInfo& device, E_AlarmType type, uint32_t listId,
                                   uint32_t id, uint16_t number, uint8_t option)
    : CAlarmElement(device, type, listId, id, number, option), m_level((option & 0x20) ? 0 : 1)
{
    // Option bit 6 becomes 0x01 and bit 7 becomes 0x04, the flags CHistoryAlarmAction tests;
    // option 0xC0 gives 0x05.
    m_actionFlags =
        static_cast<uint8_t>(((option & 0x40) ? 0x01 : 0) | ((option & 0x80) ? 0x04 : 0));
}

bool CBitAlarmElement::_IsVerified(const void* value)
{
    // An exact match: a byte of 2 meets neither level.
    return *static_cast<const uint8_t*>(value) == m_level;
}

bool CBitAlarmElement::TestAndRun()
{
    uint8_t value = 0;
    const bool ok = ReadDevice(&value, 1);
    return Conclude(ok, &value);
}
