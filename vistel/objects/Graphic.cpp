/*
 * Holds what screen objects share: position, visibility, blinking, the object's action and gesture
 * actions, and its devices. Device slot 0 is the value and slot 1 the offset that indexes it;
 * InsertDevsToAcqList registers the pair with shared memory, _GetIndexedValue reads the result,
 * and RemoveDevsFromAcqList has to withdraw it before the buffer or the devices go. Actions, the
 * trigger and the action device are owned and deleted here, while the draw DC and the element lock
 * are borrowed. Touch handling appends the object's action to the caller's list and records the
 * object in the global container.
 */
#include "vistel/objects/Graphic.h"

#include "platform/Clock.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <algorithm>
#include <cstring>

CGraphic::CGraphic(QPainter* drawDC, uint32_t depth)
    : m_depth(depth), m_pDrawDC(drawDC)
{
}

CGraphic::~CGraphic()
{
    ReleaseBlinkClock();
    m_pTrigger.reset();
    // A held switch is released before its object goes, so nothing it
    // pressed stays pressed.
    if (m_pAction) {
        EndUnfinishedAction();
        delete m_pAction;
        m_pAction = nullptr;
    }
    // Shared memory writes into the indexed-value buffer until the pair is
    // withdrawn: never leave it a freed buffer.
    RemoveDevsFromAcqList();
    // Cleared after the withdrawal above, which still needs the devices of slots 0 and 1 to name
    // the pair.
    m_devices.Clear();
    for (auto& [key, action] : m_gestActions)
        delete action;
    m_gestActions.clear();
    m_pDrawDC = nullptr;
    m_pElementLock = nullptr;
    m_pActionDevice.reset();
}

void CGraphic::EndUnfinishedAction()
{
    // The caller must have checked m_pAction. An action that has already finished is left alone,
    // so its end does not run twice.
    if (m_pAction->GetFinishedEndAction())
        return;
    m_pAction->AbortActivator();
    m_pAction->EndAction(nullptr);
}

int CGraphic::IsRectInRegion(const QRegion*, bool, bool) { return 1; }

uint32_t CGraphic::FindAction(QPoint point, bool*, std::vector<CObjectAction*>&, std::recursive_mutex**, bool**)
{
    // The base version offers no action; it only records the touch.
    if (_IsPointIn(point))
        _AddTouched();
    return 0;
}

void CGraphic::SetAction(CObjectAction* action)
{
    // The object owns its action. Setting the same one again must return early, or the delete
    // below would free the action that is to be kept.
    if (m_pAction == action)
        return;
    delete m_pAction;
    m_pAction = action;
    if (m_pAction)
        m_pAction->SetOwner(this);
}

bool CGraphic::IsCallInsertDevsToAcqList() const
{
    return m_devices.AnyExternal();
}

void CGraphic::InsertDevsToAcqList()
{
    CDeviceInfo* value = GetDevice(0);
    CDeviceInfo* offset = GetDevice(1);
    CSharedMemory* shared = CSharedMemory::GetInstance();
    // Registered once; a second call would leave the first buffer behind in
    // shared memory's list.
    if (!value || !offset || !shared || m_pOffsetLock)
        return;
    // At least one byte, so the buffer exists even for a device of size 0. The status starts as
    // DEV_STATUS_NONE, and readers get no data until it becomes valid.
    m_offsetBufferSize = std::max<int>(1, value->m_Device.m_nSize);
    m_offsetBuffer = std::make_unique<uint8_t[]>(size_t(m_offsetBufferSize));
    m_offsetStatus = DEV_STATUS_NONE;
    m_pOffsetLock = std::make_unique<std::recursive_mutex>();
    shared->InsertScreenOffsetDevice(value, offset, m_offsetBuffer.get(), &m_offsetStatus, m_pOffsetLock.get());
}

void CGraphic::RemoveDevsFromAcqList()
{
    // The lock doubles as the mark that the pair is registered, which makes a second call harmless
    // and lets InsertDevsToAcqList register again later.
    if (!m_pOffsetLock)
        return;
    CSharedMemory* shared = CSharedMemory::GetInstance();
    if (shared && GetDevice(0) && GetDevice(1))
        shared->RemoveScreenOffsetDevice(GetDevice(0), GetDevice(1), m_offsetBuffer.get(), &m_offsetStatus);
    m_pOffsetLock.reset();
    m_offsetBuffer.reset();
    m_offsetBufferSize = 0;
    m_offsetStatus = DEV_STATUS_NONE;
}

uint8_t CGraphic::_GetIndexedValue(void* destination, int length)
{
    CDeviceInfo* value = GetDevice(0);
    CDeviceInfo* offset = GetDevice(1);
    if (!value || !offset || !destination || length <= 0)
        return DEV_STATUS_NONE;
    // An internal value is read at once: the 2-byte offset first, then the value at that
    // displacement. An external one comes from the buffer that shared memory fills.
    if (value->m_bInternal) {
        uint16_t displacement = 0;
        if (CGraphicMemWrap::GetDevData(*offset, &displacement, 2) != DEV_STATUS_VALID)
            return DEV_STATUS_NONE;
        // The wrapper reads the device's whole size; the caller may want less.
        std::vector<uint8_t> read(std::max<size_t>(value->m_Device.m_nSize, size_t(length)));
        uint8_t ok = 0;
        if (!CGraphicMemWrap::GetDevDataUrgently(*value, displacement, read.data(), &ok) || !ok)
            return DEV_STATUS_ERROR;
        std::memcpy(destination, read.data(), size_t(length));
        return DEV_STATUS_VALID;
    }
    if (!m_pOffsetLock)
        return DEV_STATUS_NONE;
    std::lock_guard lock(*m_pOffsetLock);
    // If more is asked for than the buffer holds, the rest of the destination is left untouched.
    // With a status other than valid nothing is copied, so the caller must check the result.
    if (m_offsetStatus == DEV_STATUS_VALID)
        std::memcpy(destination, m_offsetBuffer.get(), size_t(std::min(length, m_offsetBufferSize)));
    return m_offsetStatus;
}

void CGraphic::ChangeDrawDC(QPainter* dc)
{
    m_pDrawDC = dc;
    m_dcChanged = true;
}

void CGraphic::UpdateOffset(int dx, int dy)
{
    // Measured from the origin, so calls do not add up: with origin 100, a dx of 10 and then of 5
    // leaves x at 105. UpdateOffsetEx moves the origin too, and the same calls end at 115.
    m_x = m_originX + dx;
    m_y = m_originY + dy;
}

void CGraphic::UpdateOffsetEx(int dx, int dy)
{
    m_x += dx;
    m_y += dy;
    m_originX += dx;
    m_originY += dy;
}

void CGraphic::LockElement()
{
    if (m_pElementLock)
        m_pElementLock->lock();
}

void CGraphic::UnlockElement()
{
    if (m_pElementLock)
        m_pElementLock->unlock();
}

bool CGraphic::IsValidObjAction(CObjectAction* action) const
{
    if (!action)
        return false;
    if (action == m_pAction)
        return true;
    // Compares addresses without touching the action, so a pointer whose action may be gone can be
    // tested.
    return std::any_of(m_gestActions.begin(), m_gestActions.end(),
                       [&](const auto& entry) { return entry.second == action; });
}

void CGraphic::ReplaceBaseDevice(CDeviceInfo* device, bool deleteOld) { m_devices.Set(0, device, !deleteOld); }

void CGraphic::ReplaceOffsetDevice(CDeviceInfo* device, bool deleteOld) { m_devices.Set(1, device, !deleteOld); }

// The action is taken over but not kept: the caller must not use it after this call.
void CGraphic::SetAuthAction(CObjectAction* action) { delete action; }

uint32_t CGraphic::GetDevices(std::map<uint32_t, CDeviceInfo*>* devices)
{
    if (!devices)
        return 0;
    uint32_t count = m_devices.InsertInto(*devices, 0);
    if (m_pAction)
        count += m_pAction->GetActionDevices(devices);
    return count;
}

bool CGraphic::IsActiveStateChanged()
{
    // Several changes between two calls are reported as one, because just the last counter seen is
    // kept.
    if (m_activeCounter == m_lastActiveCounter)
        return false;
    m_lastActiveCounter = m_activeCounter;
    return true;
}

void CGraphic::SetObjTypeEx(uint8_t category, uint8_t subtype)
{
    m_category = category;
    m_subtype = subtype;
}

void CGraphic::GetObjTypeEx(uint8_t& category, uint8_t& subtype) const
{
    category = m_category;
    subtype = m_subtype;
}

void CGraphic::SetOffset(int x, int y)
{
    m_x = m_originX = x;
    m_y = m_originY = y;
}

void CGraphic::GetRect(QRect* rect) const
{
    if (rect)
        *rect = GetRect();
}

void CGraphic::SetTrigger(CActionTrigger* trigger) { m_pTrigger.reset(trigger); }

// Without a trigger this is false, so _UpdateVisible then hides the object.
bool CGraphic::IsTriggered() const { return m_pTrigger && m_pTrigger->IsTriggered(); }

void CGraphic::SetActionDevice(CDeviceInfo* device) { m_pActionDevice.reset(device); }

bool CGraphic::GetUseLogIndirectly() const { return m_pAction && m_pAction->GetUseLog(); }

bool CGraphic::InsertGestAction(uint32_t key, CObjectAction* action)
{
    if (!action)
        return false;
    if (m_gestActions.count(key)) {
        // Handed over and refused: nobody else holds it now.
        delete action;
        return false;
    }
    // From here on the object owns the action and deletes it in the destructor.
    action->SetOwner(this);
    m_gestActions.emplace(key, action);
    return true;
}

CObjectAction* CGraphic::GetGestAction(uint32_t key) const
{
    auto it = m_gestActions.find(key);
    return it != m_gestActions.end() ? it->second : nullptr;
}

void CGraphic::SetBaseDevice(CDeviceInfo* device)
{
    if (device)
        SetDevice(0, device);
}

void CGraphic::SetOffsetDevice(CDeviceInfo* device)
{
    if (device)
        SetDevice(1, device);
}

void CGraphic::SetBlinkTime(uint32_t showMs, uint32_t hideMs)
{
    // A second call gives back the clock of the first, so the manager's
    // count of users stays true.
    ReleaseBlinkClock();
    m_blinkShowMs = showMs;
    m_blinkHideMs = hideMs;
    if (CSpecialDevManager* manager = CSpecialDevManager::GetInstance())
        m_blinkClock = manager->AddUserClock(showMs, hideMs);
}

void CGraphic::ReleaseBlinkClock()
{
    CSpecialDevManager* manager = CSpecialDevManager::GetInstance();
    if (m_blinkClock >= 0 && manager)
        manager->DelUserClock(m_blinkClock);
    m_blinkClock = -1;
}

void CGraphic::SetBlinkMode(bool on)
{
    m_blinkMode = on;
    m_blinkPhaseStart = platform::CurrentClock().TickCount();
}

bool CGraphic::_IsShowStatus()
{
    CSpecialDevManager* manager = CSpecialDevManager::GetInstance();
    // With a user clock the manager decides the phase, so objects on the same clock blink
    // together. Without one the last state stays.
    if (m_blinkClock >= 0 && manager)
        m_showStatus = manager->GetUserClock(m_blinkClock);
    return m_showStatus;
}

bool CGraphic::_IsDrawOnBlinkMode()
{
    const uint32_t now = platform::CurrentClock().TickCount();
    const uint32_t phase = m_showStatus ? m_blinkShowMs : m_blinkHideMs;
    // The object's own timing, used without the manager's clock: with 500 ms shown and 300 hidden,
    // a shown object flips once more than 500 ms have passed. The unsigned difference survives a
    // wrap of the tick count.
    if (now - m_blinkPhaseStart <= phase)
        return false;
    m_showStatus = !m_showStatus;
    // The new phase counts from now, not from when the old one was due, so late calls lengthen the
    // cycle instead of causing quick catch-up flips.
    m_blinkPhaseStart = now;
    return true;
}

void CGraphic::SetScriptID(bool use, uint16_t scriptId)
{
    m_useScript = use;
    m_scriptId = scriptId;
}

void CGraphic::SetFlowAlarmChanged(bool changed, bool redrawAll)
{
    m_flowAlarmChanged = changed;
    // Only set here, not cleared by a later call without redrawAll: the request stays until the
    // drawing side takes it.
    if (redrawAll)
        m_redrawAllRequest = true;
}

bool CGraphic::_UpdateVisible()
{
    const bool visible = IsTriggered();
    if (visible == m_visible)
        return false;
    m_visible = visible;
    return true;
}

void CGraphic::_AddToRegion(QRegion* region, int grow) const
{
    if (region)
        *region += GetRect().adjusted(-grow, -grow, grow, grow);
}

int CGraphic::_CommonRegionTest(const QRegion* region, bool onlyChanged, bool testRect) const
{
    return _CommonRegionTest(region, onlyChanged, testRect, GetRect());
}

int CGraphic::_CommonRegionTest(const QRegion* region, bool onlyChanged, bool testRect, const QRect& rect) const
{
    if (!m_visible || (onlyChanged && !m_changed))
        return 0;
    // A changed object is drawn wherever the region lies; the rectangle counts only for unchanged
    // ones, and a null region then means the whole area.
    if (m_changed)
        return 1;
    if (!testRect)
        return 0;
    return !region || region->intersects(rect) ? 1 : 0;
}

bool CGraphic::_IsPointIn(QPoint point) const
{
    // The right and bottom edges are outside: with x 10 and width 100, columns 10 to 109 hit, so
    // neighbours that touch do not both react.
    return point.x() >= m_x && point.x() < m_x + m_width && point.y() >= m_y && point.y() < m_y + m_height;
}

uint32_t CGraphic::_TouchOwnAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions)
{
    if (!m_visible || !_IsPointIn(point))
        return 0;
    if (hit)
        *hit = true;
    // An object without an action still reports the hit and is recorded as touched. The list gets
    // a borrowed pointer that is valid as long as this object keeps the action.
    if (m_pAction)
        actions.push_back(m_pAction);
    _AddTouched();
    return 0;
}

void CGraphic::_AddTouched()
{
    if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
        container->AddTouchedObj(this);
}
