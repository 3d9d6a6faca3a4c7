#pragma once

#include "platform/Event.h"
#include "vistel/actions/DeviceWrite.h"
#include "vistel/actions/ObjectAction.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// What the four bit switches share: slot 0 the target bit device, slot 1
// the optional offset device.
class CBitAction : public CObjectAction {
public:
    CBitAction();

    // Both take ownership; a non-null offset device turns the offset on.
    void SetTargetDevice(CDeviceInfo* device);
    void SetOffsetDevice(CDeviceInfo* device);

protected:
    DeviceTarget CurrentTarget() const;
};

// Set and reset switches: the press writes the switch's value; with auto
// return a worker writes the other value after the return delay. A press
// while it waits starts the full delay again; destroying the action while
// it waits writes the return value at once.
class CAutoReturnBitAction : public CBitAction {
public:
    ~CAutoReturnBitAction() override;

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    // tenths of a second.
    void SetAutoReturn(uint8_t on, uint16_t tenths);
    bool GetAutoReturn() const { return m_bAutoReturn; }
    uint32_t GetReturnDelay() const { return m_nReturnDelay; }

protected:
    explicit CAutoReturnBitAction(uint8_t value) : m_nValue(value) {}

private:
    // With m_returnLock held.
    void ScheduleReturn();
    void RunReturn(DeviceTarget device, uint8_t value);

    const uint8_t m_nValue;
    bool m_bAutoReturn = false;
    uint32_t m_nReturnDelay = 0xFFFF;
    // The worker's state, under m_returnLock: when the return is due, and
    // whether it must be written at once.
    std::mutex m_returnLock;
    std::unique_ptr<platform::Event> m_restartEvent;
    uint64_t m_returnAt = 0;
    bool m_returnNow = false;
    bool m_running = false;
    std::thread m_worker;
};

class CBitSetAction : public CAutoReturnBitAction {
public:
    CBitSetAction() : CAutoReturnBitAction(1) {}
};

class CBitReSetAction : public CAutoReturnBitAction {
public:
    CBitReSetAction() : CAutoReturnBitAction(0) {}
};

// On while held: the press writes 1 and the release 0.
class CBitMomentaryAction : public CBitAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
};

// Toggles the bit: a 1 becomes 0, any other valid value 1; a value that is
// not valid is left alone.
class CBitAlternateAction : public CBitAction {
public:
    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;

private:
    void Toggle();
};
