#pragma once

#include "kernit/system/Singleton.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>

struct _SYSTEM_ALARM_RECORD {
    uint32_t alarmId = 0;
    std::time_t occurred = 0;
    std::time_t repaired = 0;  // earlier than occurred while the alarm occurs
    uint8_t isRepaired = 0;
    uint8_t spare = 0;
    QString message;
};

// The system alarms now occurring with their messages, for the main window's
// system alarm window. Written by the alarm worker; every operation holds the
// store's lock, so the window never walks the list while it changes.
class CSystemAlarmStorage {
public:
    static CSystemAlarmStorage* Instance();
    static CSystemAlarmStorage* GetInstance() { return t_pSystemStorage.GetInstance(); }
    static void ResetForTesting() { t_pSystemStorage.ResetForTesting(); }

    ~CSystemAlarmStorage();
    CSystemAlarmStorage(const CSystemAlarmStorage&) = delete;
    CSystemAlarmStorage& operator=(const CSystemAlarmStorage&) = delete;

    void Init();
    void Close();

    // The number of records after the insertion.
    int Insert(uint32_t alarmId, std::time_t time, const QString& message);
    // Only a repair acts: the alarm's newest record, when it occurs, goes.
    bool Update(uint32_t alarmId, int actionType, std::time_t time);
    uint32_t GetNotRepairedAlarmCount();
    // Appends the messages of the unrepaired alarms, newest first; returns how many.
    int GetAllAlarmMsg(std::list<QString>& messages);
    bool ConfirmAll() { return true; }

private:
    CSystemAlarmStorage() = default;

    static kernit::SingletonSlot<CSystemAlarmStorage> t_pSystemStorage;

    uint32_t m_notRepaired = 0;
    std::list<std::unique_ptr<_SYSTEM_ALARM_RECORD>> m_records;
    std::recursive_mutex m_lock;
};
