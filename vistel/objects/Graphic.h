#pragma once

#include "include/DeviceInfo.h"
#include "vistel/objects/DeviceSlots.h"
#include "vistel/objects/DrawObjImage.h"

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CActionTrigger;
class CImageManager;
class CObjectAction;
class QPainter;

// The base of every drawable object of a screen: simple objects, value
// displays, graphs, grids, window objects and the screens themselves.
//
// Drawing has two phases. On the refresh thread MakeDrawRegion evaluates the
// object's trigger, polls its devices and adds its rectangle to the redraw
// region when it changed; then the drawing pass asks IsRectInRegion and calls
// Draw under the element lock. Objects draw with a QPainter on the screen's
// image (the draw DC) and never touch a widget.
//
// Touch lookup (FindAction) runs on the user-interface thread under the same
// element lock. The object owns its object image, trigger, action, gesture
// actions, device descriptors, action device and the indexed-value buffer;
// it does not own the element lock or the draw DC. Objects are not copied:
// classes that need a copy (the grids) implement Clone.
class CGraphic {
public:
    // The screen that owns an object is of one of these types.
    static constexpr uint8_t kScreenTypeBase = 1;
    static constexpr uint8_t kScreenTypePopup = 16;
    // A FindAction result with this bit tells the screen to stop asking the
    // objects below.
    static constexpr uint32_t kStopSearch = 0x80000000u;

    CGraphic(QPainter* drawDC, uint32_t depth);
    virtual ~CGraphic();
    CGraphic(const CGraphic&) = delete;
    CGraphic& operator=(const CGraphic&) = delete;

    // A new object of the same class and state, for the classes that copy
    // objects (grids); null in the base.
    virtual CGraphic* Clone() const { return nullptr; }

    virtual uint32_t GetObjType() const { return m_objType; }
    // Refresh: decide whether the object must be redrawn and, when addToRegion
    // is set, add its area to region. Answers the decision.
    virtual bool MakeDrawRegion(QRegion* region, bool addToRegion) = 0;
    virtual void Draw(const QRegion* clip) = 0;
    // Whether the drawing pass draws the object; 1 in the base.
    virtual int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect);
    virtual void DrawDirectly(QPainter*) {}
    virtual void ClosePopupWindow() {}
    virtual void Close() {}
    virtual void Open() {}
    virtual void SetEnable(bool) {}
    // Containers (screens) take the child; the base refuses and the caller keeps it.
    virtual bool Add(CGraphic*) { return false; }
    virtual bool AddBack(CGraphic*) { return false; }
    virtual bool Remove(CGraphic*) { return false; }
    // The base only registers an object under the point with the global
    // object container; it sets no hit flag, adds no action and answers 0.
    virtual uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                std::recursive_mutex** lock, bool** flag);
    // Takes ownership (deleting the previous action) and makes this object
    // the action's owner.
    virtual void SetAction(CObjectAction* action);
    virtual CObjectAction* GetAction() const { return m_pAction; }
    virtual void SetTouchMode(bool) {}
    virtual void SetReadValFromDevice(bool) {}
    // Whether some device of the object is a PLC device.
    virtual bool IsCallInsertDevsToAcqList() const;
    // Registers the indexed device pair (base and offset device) with shared
    // memory, which then writes the indexed value into the object's buffer.
    virtual void InsertDevsToAcqList();
    virtual void RemoveDevsFromAcqList();
    virtual void DoStartScript() {}
    virtual void DoEndScript() {}
    virtual void SetMemoryDC(bool, QPainter*) {}
    virtual void ChangeDrawDC(QPainter* dc);
    virtual void UpdateOffset(int dx, int dy);
    virtual void UpdateOffsetEx(int dx, int dy);
    virtual void SetZoom(double) {}
    virtual void MoveScreen(int, int) {}
    virtual void CopyToDC(QPainter*) {}
    virtual void AssignScrDrawDC(QPainter*) {}
    virtual void SetScreenDrawMode(bool, int) {}
    virtual void SetElementLockObj(std::recursive_mutex* lock) { m_pElementLock = lock; }
    virtual void LockElement();
    virtual void UnlockElement();
    // True for the object's action or one of its gesture actions.
    virtual bool IsValidObjAction(CObjectAction* action) const;
    virtual void DrawScreenBackground() {}
    // Rebind the object to another device (null allowed); with deleteOld the
    // old descriptor is deleted, otherwise it is left to whoever holds it.
    virtual void ReplaceBaseDevice(CDeviceInfo* device, bool deleteOld);
    virtual void ReplaceOffsetDevice(CDeviceInfo* device, bool deleteOld);
    // Screens keep a login action; other objects have none and refuse it
    // (deleting it, as it was handed over).
    virtual void SetAuthAction(CObjectAction* action);
    virtual CObjectAction* GetAuthAction() const { return nullptr; }
    virtual void SetScreenType(uint8_t type) { m_screenType = type; }
    virtual uint8_t GetScreenType() const { return m_screenType; }
    virtual void SetScreenNum(uint16_t number) { m_screenNumber = number; }
    virtual uint16_t GetScreenNum() const { return m_screenNumber; }
    // The object's devices under their slot (0, 1, 2, ...) and its action's
    // under 10 and up; an existing key keeps its entry. Returns how many were
    // inserted; 0 for a null map.
    virtual uint32_t GetDevices(std::map<uint32_t, CDeviceInfo*>* devices);
    virtual void SetPartnerID(uint32_t, uint32_t id) { m_partnerId = id; }
    virtual uint32_t GetPartnerID(uint32_t) const { return m_partnerId; }
    virtual uint32_t GetObjectData(uint32_t, uint32_t, uint8_t*) { return 0; }
    virtual uint32_t SetObjectData(uint32_t, uint32_t, const uint8_t*) { return 0; }
    virtual void SetActive(int counter) { m_activeCounter = uint32_t(counter); }
    // True once per change of the active counter.
    virtual bool IsActiveStateChanged();

    void SetDepth(uint32_t depth) { m_depth = depth; }
    uint32_t GetDepth() const { return m_depth; }
    void SetObjectID(uint16_t id) { m_objectId = id; }
    uint16_t GetObjectID() const { return m_objectId; }
    void SetObjTypeEx(uint8_t category, uint8_t subtype);
    void GetObjTypeEx(uint8_t& category, uint8_t& subtype) const;
    // Sets the position and its origin; derived classes set the size.
    void SetOffset(int x, int y);
    // (x, y, width, height); a null pointer is ignored.
    void GetRect(QRect* rect) const;
    QRect GetRect() const { return QRect(m_x, m_y, m_width, m_height); }

    // Takes ownership. Without a trigger an object is never shown.
    void SetTrigger(CActionTrigger* trigger);
    CActionTrigger* GetTrigger() const { return m_pTrigger.get(); }
    bool IsTriggered() const;
    // Takes ownership of the device whose change to 1 runs the action.
    void SetActionDevice(CDeviceInfo* device);
    CDeviceInfo* GetActionDevice() const { return m_pActionDevice.get(); }
    bool GetUseLogIndirectly() const;

    // Takes ownership either way: a key already present keeps its action and
    // the new one is deleted. Answers whether it was stored.
    bool InsertGestAction(uint32_t key, CObjectAction* action);
    CObjectAction* GetGestAction(uint32_t key) const;

    // Slot 0 (the value device) and slot 1 (the offset device); null and a
    // missing slot are ignored (a device then refused is deleted).
    void SetBaseDevice(CDeviceInfo* device);
    void SetOffsetDevice(CDeviceInfo* device);
    size_t GetDeviceCount() const { return m_devices.Count(); }
    CDeviceInfo* GetDevice(size_t index) const { return m_devices.Get(index); }

    // Blinking on the shared clocks of the system-device manager: objects
    // with the same times blink in step. Without a manager the object stays
    // shown.
    void SetBlinkTime(uint32_t showMs, uint32_t hideMs);
    void SetBlinkMode(bool on);
    bool _GetBlinkMode() const { return m_blinkMode; }
    bool _IsShowStatus();

    void SetScriptID(bool use, uint16_t scriptId);
    // The flow-alarm view is told of every change of the flow-alarm list; a
    // request to redraw everything stays latched until the view takes it.
    void SetFlowAlarmChanged(bool changed, bool redrawAll);
    void SetRentedObject(bool rented) { m_rented = rented; }
    bool ISRentedObject() const { return m_rented; }
    CDrawObjImage* GetDrawObjImage() const { return &m_drawObjImage; }
    QPainter* GetDrawDC() const { return m_pDrawDC; }
    std::recursive_mutex* GetElementLockObj() const { return m_pElementLock; }
    bool IsVisible() const { return m_visible; }
    bool IsChanged() const { return m_changed; }

protected:
    // Derived constructors add their empty device slots.
    void AddDeviceSlots(size_t count) { m_devices.Add(count); }
    // Stores at a slot, deleting what it held; false (and the device deleted)
    // past the slots.
    bool SetDevice(size_t index, CDeviceInfo* device) { return m_devices.Set(index, device); }

    // Refresh step 1: evaluate the trigger; true when visibility changed.
    bool _UpdateVisible();
    // Refresh step 3: add the rectangle, grown by grow pixels on every side.
    void _AddToRegion(QRegion* region, int grow = 0) const;
    // The region test that most simple objects share.
    int _CommonRegionTest(const QRegion* region, bool onlyChanged, bool testRect) const;
    // The same for an object that draws in another rectangle than its own.
    int _CommonRegionTest(const QRegion* region, bool onlyChanged, bool testRect, const QRect& rect) const;
    // The touch test: left and top edges in, right and bottom edges out.
    bool _IsPointIn(QPoint point) const;
    // Registers the object as touched with the global object container.
    void _AddTouched();
    // The touch of a lamp or switch: when visible and the point is inside,
    // sets the hit flag, hands out the object's action and registers the
    // touch. Answers 0.
    uint32_t _TouchOwnAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions);

    // The value of the indexed device: for an internal value device read at
    // once at the offset; otherwise copied from the buffer shared memory
    // writes. Answers the status; the value is copied only with status 1.
    uint8_t _GetIndexedValue(void* destination, int length);

    // A blink phase from a timer of the object's own instead of a shared
    // clock: true when the phase changed.
    bool _IsDrawOnBlinkMode();

    uint32_t m_objType = 0;
    uint8_t m_category = 0;
    uint8_t m_subtype = 0;
    bool m_visible = false;
    bool m_dcChanged = false;
    bool m_changed = false;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_originX = 0;
    int m_originY = 0;
    // Set by the user-interface thread's notices, taken by the drawing thread.
    std::atomic<bool> m_flowAlarmChanged{false};
    std::atomic<bool> m_redrawAllRequest{false};
    uint8_t m_lastActionDeviceValue = 0;
    CImageManager* m_pImageManager = nullptr;
    uint32_t m_blinkShowMs = 0;
    uint32_t m_blinkHideMs = 0;
    uint32_t m_blinkPhaseStart = 0xFFFFFFFFu;
    bool m_blinkMode = false;
    bool m_showStatus = true;
    int m_blinkClock = -1;
    bool m_useScript = false;
    uint16_t m_scriptId = 0;

private:
    void ReleaseBlinkClock();
    void EndUnfinishedAction();

    // Held in the object itself: every object has one, and a screen builds
    // a thousand objects at a time. Drawing through it from a const object
    // is allowed, as it was through the owned pointer it replaces.
    mutable CDrawObjImage m_drawObjImage;
    std::unique_ptr<CActionTrigger> m_pTrigger;
    CDeviceSlots m_devices;
    uint16_t m_objectId = 0;
    uint32_t m_depth;
    QPainter* m_pDrawDC;
    bool m_rented = false;
    uint8_t m_screenType = 0;
    uint16_t m_screenNumber = 0;
    CObjectAction* m_pAction = nullptr;
    std::unique_ptr<CDeviceInfo> m_pActionDevice;
    std::recursive_mutex* m_pElementLock = nullptr;
    // The indexed value, written by shared memory under its own lock while
    // the pair is registered.
    std::unique_ptr<std::recursive_mutex> m_pOffsetLock;
    uint8_t m_offsetStatus = DEV_STATUS_NONE;
    std::unique_ptr<uint8_t[]> m_offsetBuffer;
    int m_offsetBufferSize = 0;
    uint32_t m_activeCounter = 0;
    uint32_t m_lastActiveCounter = 0;
    std::map<uint32_t, CObjectAction*> m_gestActions;
    uint32_t m_partnerId = 0;
};
