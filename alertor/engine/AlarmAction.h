#pragma once

#include "alertor/engine/AlarmActType.h"
#include "include/EngineSections.h"

#include <QString>

#include <cstdint>
#include <ctime>

// What an alarm element hands to the alarm worker when it changes between
// normal and alarm: the worker runs Execute, which writes the storage of the
// alarm's type. The time is taken when the element saw the change.
class CAlarmAction {
public:
    CAlarmAction(uint32_t listId, uint32_t id, uint16_t number, E_AlarmType alarmType,
                 E_AlarmActType actionType, uint8_t flags);
    virtual ~CAlarmAction() = default;
    CAlarmAction(const CAlarmAction&) = delete;
    CAlarmAction& operator=(const CAlarmAction&) = delete;

    // Occur, confirm or repair; 0xFFFFFFFF for another action type.
    virtual uint32_t Execute();

    std::time_t GetTime() const { return m_time; }
    E_AlarmType GetAlarmType() const { return m_alarmType; }
    E_AlarmActType GetActionType() const { return m_actionType; }
    uint32_t GetID() const { return m_id; }

    void SetGroupID(uint32_t groupId) { m_groupId = groupId; }
    void SetTextInfo(uint8_t displayByte, uint16_t textId, uint16_t displayWord)
    {
        m_displayByte = displayByte;
        m_textId = textId;
        m_displayWord = displayWord;
    }

protected:
    virtual uint32_t _Insert() = 0;
    virtual uint32_t _Repair() = 0;
    virtual uint32_t _Confirm() = 0;
    virtual void _NotifyMessage(uint32_t, uintptr_t) {}
    virtual bool _UpdateAlarmCntDev() { return true; }

    std::time_t m_time;
    E_AlarmType m_alarmType;
    E_AlarmActType m_actionType;
    uint32_t m_groupId = 0;
    uint32_t m_listId;
    uint32_t m_id;
    uint16_t m_number;
    uint16_t m_displayByte = 0;
    uint16_t m_textId = 0;
    uint16_t m_displayWord = 0;
    uint8_t m_flags;
};

// Occurrences and repairs of system alarms; tells the main window of each.
class CSystemAlarmAction : public CAlarmAction {
public:
    CSystemAlarmAction(uint32_t listId, uint32_t id, uint16_t number, E_AlarmType alarmType,
                       E_AlarmActType actionType, uint8_t flags, QString message);

protected:
    uint32_t _Insert() override;
    uint32_t _Repair() override;
    uint32_t _Confirm() override { return 0; }
    void _NotifyMessage(uint32_t message, uintptr_t wParam) override;

private:
    QString m_message;
};

// Occurrences and repairs of history alarms (confirmations come from the viewers).
class CHistoryAlarmAction : public CAlarmAction {
public:
    using CAlarmAction::CAlarmAction;

protected:
    uint32_t _Insert() override;
    uint32_t _Repair() override;
    uint32_t _Confirm() override;
};

// Occurrences and repairs of flow alarms.
class CFlowAlarmAction : public CAlarmAction {
public:
    using CAlarmAction::CAlarmAction;

protected:
    uint32_t _Insert() override;
    uint32_t _Repair() override;
    uint32_t _Confirm() override { return 0; }
};

// After a scan that changed something: brings the count device of history or
// flow alarms up to date and, for flow alarms, tells the main window whether
// any is occurring.
class CStatisticsAction : public CAlarmAction {
public:
    explicit CStatisticsAction(E_AlarmType kind);
    uint32_t Execute() override;

protected:
    uint32_t _Insert() override { return 0; }
    uint32_t _Repair() override { return 0; }
    uint32_t _Confirm() override { return 0; }

private:
    void UpdateFlow();
    void UpdateHistory();

    E_AlarmType m_kind;
};
