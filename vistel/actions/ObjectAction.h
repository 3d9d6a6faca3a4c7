#pragma once

#include "include/DeviceInfo.h"
#include "platform/Poster.h"
#include "vistel/objects/DeviceSlots.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CActionActivator;
class CActionTrigger;
class CGraphic;
class QWidget;

// Where an action stands: never run, running (a press or release is at
// work), done, or let go by the action broker. The continuity worker reads
// "running" as a run still in progress.
inline constexpr uint16_t ACTION_STATUS_NONE = 0;
inline constexpr uint16_t ACTION_STATUS_DONE = 50;
inline constexpr uint16_t ACTION_STATUS_RUNNING = 60;
inline constexpr uint16_t ACTION_STATUS_RELEASED = 70;

// What Start answers: the action already ran, a worker posts UM_RUN_ACTION
// later, or a confirmation dialog is open.
inline constexpr uint16_t ACTIVATOR_TYPE_IMMEDIATE = 10;
inline constexpr uint16_t ACTIVATOR_TYPE_TIMED = 20;
inline constexpr uint16_t ACTIVATOR_TYPE_CONFIRM = 40;

// Keys under which an action hands out its devices beside its object's own.
inline constexpr uint32_t kActionDeviceKeyBase = 10;

// What happens when a screen object is pressed and released. The action owns
// its trigger (whether it may run at all), its activator (when it runs) and
// its device descriptors; the object that carries it owns the action.
//
// Press and release run on the user-interface thread; only the status is
// read from the activators' workers.
class CObjectAction {
public:
    CObjectAction();
    virtual ~CObjectAction();
    CObjectAction(const CObjectAction&) = delete;
    CObjectAction& operator=(const CObjectAction&) = delete;

    // The work of a press, given the screen window and the view that shows it.
    virtual void DoAction(platform::WindowId screen, QWidget* view) = 0;
    // The work of a release; the base does nothing. A null view draws nothing.
    virtual void EndAction(QWidget* view);
    // Whether further actions of the same touch may start after this one.
    virtual bool IsNextActionAllowed();
    // Inserts each device under kActionDeviceKeyBase + its slot (an existing
    // key keeps its entry); returns how many were inserted, 0 for a null map.
    virtual uint32_t GetActionDevices(std::map<uint32_t, CDeviceInfo*>* devices);
    // Lets the owner change the action's target at run time; the base ignores it.
    virtual bool ChangeParameter(const uint8_t* data, uint32_t length);
    // Stops a waiting activator (the release of the object).
    virtual void AbortActivator();

    void SetOwner(CGraphic* owner) { m_pOwner = owner; }
    CGraphic* GetOwner() const { return m_pOwner; }
    // Both take ownership; the old trigger or activator is deleted.
    void SetTrigger(CActionTrigger* trigger);
    void SetActivator(CActionActivator* activator);
    CActionTrigger* GetTrigger() const { return m_pTrigger.get(); }
    CActionActivator* GetActivator() const { return m_pActivator.get(); }

    // False without a trigger.
    bool IsTriggered() const;
    // 0 without an activator.
    uint16_t GetActivatorType() const;
    uint16_t StartActivator(platform::WindowId screen, QWidget* view);

    void SetStatus(uint16_t status) { m_status.store(status); }
    uint16_t GetStatus() const { return m_status.load(); }
    bool GetFinishedEndAction() const { return m_finishedEnd.load(); }
    void SetTouchMode(bool on) { m_touchMode = on; }
    bool GetTouchMode() const { return m_touchMode; }
    void SetUseOffsetDev(bool on) { m_useOffsetDevice = on; }
    bool GetUseOffsetDev() const { return m_useOffsetDevice; }
    void SetIsInMultiAction(bool on) { m_inMultiAction = on; }
    bool IsInMultiAction() const { return m_inMultiAction; }
    void SetSecurityLevel(uint16_t level) { m_securityLevel = level; }
    uint16_t GetSecurityLevel() const { return m_securityLevel; }
    // A flag of the action broker, kept only for it; null after release.
    void SetSelectFlatPointer(int* flag) { m_pSelectFlag = flag; }
    int* GetSelectFlatPointer() const { return m_pSelectFlag; }
    void SetUseLog(bool on) { m_useLog = on; }
    bool GetUseLog() const { return m_useLog; }

    // The device slots. SetDevice takes ownership (deleting what the slot
    // held) and refuses, deleting the device, an index past the slots.
    size_t GetDeviceCount() const { return m_devices.Count(); }
    CDeviceInfo* GetDevice(size_t index) const { return m_devices.Get(index); }
    bool SetDevice(size_t index, CDeviceInfo* device) { return m_devices.Set(index, device); }

protected:
    // Concrete constructors add their empty slots.
    void AddDeviceSlots(size_t count) { m_devices.Add(count); }

    // Touch feedback: the owner draws its pressed or released look at once.
    void _DrawAtTouch(QWidget* view, bool pressed);

    // The press frame around a concrete action's own work: clear the
    // finished-end flag, then (unless a member of a multi action) status 60
    // and the pressed look in touch mode ...
    void _BeginPress(QWidget* view);
    // ... and status 50 afterwards.
    void _EndPress();

    // The three shapes of a release.
    enum class Release { Redraw, RedrawInTouchMode, NoRedraw };
    void _Release(QWidget* view, Release shape);

    void SetFinishedEndAction(bool finished) { m_finishedEnd.store(finished); }

private:
    CGraphic* m_pOwner = nullptr;
    std::unique_ptr<CActionTrigger> m_pTrigger;
    std::unique_ptr<CActionActivator> m_pActivator;
    std::atomic<uint16_t> m_status{ACTION_STATUS_NONE};
    std::atomic<bool> m_finishedEnd{true};
    bool m_touchMode = true;
    bool m_useOffsetDevice = false;
    CDeviceSlots m_devices;
    uint16_t m_securityLevel = 0;
    bool m_inMultiAction = false;
    int* m_pSelectFlag = nullptr;
    bool m_useLog = false;
};
