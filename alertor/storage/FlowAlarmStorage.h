#pragma once

#include "kernit/system/Singleton.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

struct _FLOW_ALARM_RECORD {
    uint32_t alarmId = 0;
    std::time_t occurred = 0;
    std::time_t repaired = 0;  // earlier than occurred while the alarm occurs
    uint8_t displayByte = 0;
    uint16_t textId = 0;
    uint16_t displayWord = 0;
};

// The flow alarms now occurring, which the main window scrolls as a marquee,
// with the marquee's settings from the flow alarm section. Written by the
// alarm worker alone; the flow alarm view reads it under Lock.
class CFlowAlarmStorage {
public:
    static CFlowAlarmStorage* Instance();
    static CFlowAlarmStorage* GetInstance() { return t_pFlowStorage.GetInstance(); }
    static void ResetForTesting() { t_pFlowStorage.ResetForTesting(); }

    ~CFlowAlarmStorage();
    CFlowAlarmStorage(const CFlowAlarmStorage&) = delete;
    CFlowAlarmStorage& operator=(const CFlowAlarmStorage&) = delete;

    // Empties the store and writes 0 to the flow count device, if any.
    void Init();
    void Close();

    // The number of records after the insertion.
    int Insert(uint32_t alarmId, std::time_t time, uint8_t displayByte, uint16_t textId,
               uint16_t displayWord);
    // Only a repair acts: the alarm's newest record, when it occurs, goes.
    bool Update(uint32_t alarmId, int actionType, std::time_t time);

    void Lock() { m_lock.lock(); }
    void Unlock()
    {
        m_lock.unlock();
        if (m_unlockHook)
            m_unlockHook();
    }
    // Tests: runs after every Unlock, on the thread that unlocked; empty
    // removes it.
    void SetUnlockHookForTesting(std::function<void()> hook) { m_unlockHook = std::move(hook); }
    long GetOccurredCount() const { return m_occurring.load(); }
    // Newest first, no more entries than the vector holds: low 32 bits
    // displayByte << 16 | textId, high 32 bits the display word.
    void GetOccrurredAlarmList(std::vector<uint64_t>& entries);

    void SetBKColor(uint32_t color) { m_bkColor = color; }
    uint32_t GetBKColor() const { return m_bkColor; }
    void SetDrawSpeed(uint32_t value, uint32_t step)
    {
        m_speed = value;
        m_speedStep = step;
    }
    void GetDrawSpeed(uint32_t& value, uint32_t& step) const
    {
        value = m_speed;
        step = m_speedStep;
    }
    void SetAlarmPosition(uint8_t kind, uint32_t value)
    {
        m_positionKind = kind;
        m_positionValue = value;
    }
    void GetAlarmPosition(uint8_t& kind, uint32_t& value) const
    {
        kind = m_positionKind;
        value = m_positionValue;
    }
    void SetMessageDistance(uint8_t distance) { m_distance = distance; }
    uint8_t GetMessageDistance() const { return m_distance; }

private:
    CFlowAlarmStorage() = default;

    static kernit::SingletonSlot<CFlowAlarmStorage> t_pFlowStorage;

    std::list<std::unique_ptr<_FLOW_ALARM_RECORD>> m_records;
    std::recursive_mutex m_lock;
    std::atomic<long> m_occurring{0};
    uint32_t m_bkColor = 0xFFFFFF;
    uint32_t m_speed = 0;
    uint32_t m_speedStep = 0;
    uint8_t m_positionKind = 0;
    uint32_t m_positionValue = 0;
    uint8_t m_distance = 0;
    std::function<void()> m_unlockHook;
};
