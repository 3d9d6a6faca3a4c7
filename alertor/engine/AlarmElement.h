#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"
#include "kernit/conditions/Range.h"

#include <QString>

#include <cstring>

#include <cstdint>
#include <memory>
#include <vector>

// One watched device of an alarm filter. A scan reads the device and, when
// the alarm condition starts or stops holding, queues an occurrence or a
// repair of the element's alarm type for the alarm worker.
class CAlarmElement {
public:
    CAlarmElement(const CDeviceInfo& device, E_AlarmType type, uint32_t listId, uint32_t id,
                  uint16_t number, uint8_t option);
    virtual ~CAlarmElement() = default;
    CAlarmElement(const CAlarmElement&) = delete;
    CAlarmElement& operator=(const CAlarmElement&) = delete;

    // Whether the alarm condition holds for a value read from the device.
    virtual bool _IsVerified(const void* value) = 0;
    // Reads and tests the device; true when an action was queued, or when
    // the device has just become unreadable.
    virtual bool TestAndRun() = 0;

    void SetAlarmMsg(const QString& text);
    void SetAlarmTextInfo(uint32_t groupId, uint8_t displayByte, uint16_t textId);
    void SetTextInfo(uint32_t groupId, uint8_t displayByte, uint16_t textId, uint16_t displayWord);
    void SetSoundInfo(uint32_t soundWord, int16_t soundValue);
    void SetDirectAcq(bool direct) { m_direct = direct ? 1 : 0; }

    // Flips the occurring state and queues the action of the alarm type: 1
    // when one was queued (system, history and flow alarms), else 0.
    uint32_t _Execute();
    // History and flow elements queue a statistics action of their kind.
    void ExecStatisticsAction();

    const CDeviceInfo& GetDevice() const { return m_device; }
    E_AlarmType GetAlarmType() const { return m_type; }
    uint32_t GetID() const { return m_id; }
    uint16_t GetNumber() const { return m_number; }
    uint8_t GetOption() const { return m_option; }
    uint32_t GetGroupID() const { return m_groupId; }
    uint32_t GetListID() const { return m_listId; }
    const QString& GetMessage() const { return m_message; }
    uint8_t GetDisplayByte() const { return m_displayByte; }
    uint16_t GetTextID() const { return m_textId; }
    uint16_t GetDisplayWord() const { return m_displayWord; }
    uint8_t GetActionFlags() const { return m_actionFlags; }
    bool IsOccurring() const { return m_occurring != 0; }

protected:
    // The device's value into destination through the read path in force.
    bool ReadDevice(void* destination, uint16_t length);
    // The shared end of a test: a failed read reports only the change from
    // readable, a condition that changed queues its action.
    bool Conclude(bool readOk, const void* value);

    CDeviceInfo m_device;
    uint8_t m_occurring = 0;
    E_AlarmType m_type;
    uint32_t m_id;
    uint16_t m_number;
    uint8_t m_option;
    uint32_t m_groupId = 0;
    uint32_t m_listId;
    QString m_message;
    uint8_t m_displayByte = 255;
    uint16_t m_textId = 255;
    uint16_t m_displayWord = 0;
    uint8_t m_spare = 0;
    int16_t m_soundValue = 0;
    uint32_t m_soundWord = 0;
    uint8_t m_readValid = 0;
    uint8_t m_direct = 0;
    uint8_t m_actionFlags = 0;
};

// Raises its alarm while the device bit has the alarm level: 1, or 0 when
// option bit 5 is set.
class CBitAlarmElement : public CAlarmElement {
public:
    CBitAlarmElement(const CDeviceInfo& device, E_AlarmType type, uint32_t listId, uint32_t id,
                     uint16_t number, uint8_t option);
    bool _IsVerified(const void* value) override;
    bool TestAndRun() override;
    uint8_t GetAlarmLevel() const { return m_level; }

private:
    uint8_t m_level;
};

class CAbstractRangeAlarmElement : public CAlarmElement {
public:
    using CAlarmElement::CAlarmElement;
    // The element takes the range over.
    virtual void SetRangeObj(CRange* range) = 0;
};

// Raises its alarm while the device word lies in any of its ranges; an
// element without ranges never does. With the BCD flag the word holds
// packed decimal digits, and a digit above 9 counts as a failed read.
template <class T>
class CRangeAlarmElement : public CAbstractRangeAlarmElement {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "range alarms watch 16- or 32-bit words");

public:
    CRangeAlarmElement(const CDeviceInfo& device, E_AlarmType type, uint32_t listId, uint32_t id,
                       uint16_t number, uint8_t option, bool bcd)
        : CAbstractRangeAlarmElement(device, type, listId, id, number, option), m_bcd(bcd)
    {
    }
    bool _IsVerified(const void* value) override
    {
        uint32_t word = 0;
        std::memcpy(&word, value, sizeof(T));
        for (auto& range : m_ranges) {
            if (range->Evaluate(&word))
                return true;
        }
        return false;
    }
    bool TestAndRun() override
    {
        uint32_t word = 0;
        bool ok = ReadDevice(&word, sizeof(T));
        if (ok && m_bcd)
            ok = DecodeBcdWord(word, sizeof(T));
        return Conclude(ok, &word);
    }
    void SetRangeObj(CRange* range) override
    {
        if (range)
            m_ranges.emplace_back(range);
    }
    size_t GetRangeCount() const { return m_ranges.size(); }
    bool IsBcd() const { return m_bcd; }

private:
    std::vector<std::unique_ptr<CRange>> m_ranges;
    bool m_bcd;
};
