/*
 * Keeps process-wide touch, action, dialog and active-object state behind one singleton. Objects
 * enter a registry under a key made of three numbers; activating one tells every object of that
 * registry its new state and remembers the key, which GetActiveObjGlobal later resolves. The
 * containers hold plain pointers, so an object or dialog has to be taken out before it is deleted.
 * The mutex is recursive, so code called back under it may use the container again on the same
 * thread.
 */
#include "vistel/objects/GlobalObjectContainer.h"

#include "vistel/actions/UserConfirmDlg.h"
#include "vistel/objects/Graphic.h"

kernit::SingletonSlot<CGlobalObjectContainer> CGlobalObjectContainer::t_pGlobalObjContainer;

CGlobalObjectContainer* CGlobalObjectContainer::Instance()
{
    return t_pGlobalObjContainer.Instance([] { return new CGlobalObjectContainer; });
}

CGlobalObjectContainer* CGlobalObjectContainer::GetInstance() { return t_pGlobalObjContainer.GetInstance(); }

void CGlobalObjectContainer::ResetForTesting() { t_pGlobalObjContainer.ResetForTesting(); }

CGlobalObjectContainer::~CGlobalObjectContainer() { t_pGlobalObjContainer.Forget(this); }

uint64_t CGlobalObjectContainer::MakeKey(uint16_t a, uint16_t b, uint16_t c)
{
    // The fields do not overlap, so different triples give different keys: a=1, b=2, c=3 becomes
    // 0x0000000300010002.
    return (uint64_t(c) << 32) | (uint64_t(a) << 16) | b;
}

void CGlobalObjectContainer::RegisterObjGlobal(uint8_t kind, uint16_t a, uint16_t b, uint16_t c, CGraphic* object)
{
    if (kind >= kRegistryCount)
        return;
    std::lock_guard lock(m_lock);
    m_registries[kind].objects.emplace(MakeKey(a, b, c), object);
}

void CGlobalObjectContainer::ActivateObjGlobal(uint8_t kind, CGraphic* object)
{
    std::lock_guard lock(m_lock);
    // Set before the kind is checked, so a kind outside the registries still marks a selection.
    m_objectSelected = true;
    if (kind >= kRegistryCount)
        return;
    CActiveObject& registry = m_registries[kind];
    // SetActive runs under the lock. An object registered under several keys is switched on for
    // each of them, and the highest key is the one remembered.
    for (auto& [key, registered] : registry.objects) {
        const bool active = registered == object;
        if (registered)
            registered->SetActive(active ? 1 : 0);
        if (active)
            registry.activeKey = key;
    }
}

void CGlobalObjectContainer::Deactivate(CActiveObject& registry)
{
    for (auto& [key, registered] : registry.objects) {
        if (registered)
            registered->SetActive(0);
    }
    registry.activeKey.reset();
}

void CGlobalObjectContainer::DeactivateObjGlobal(uint8_t kind)
{
    std::lock_guard lock(m_lock);
    if (kind == ACTIVE_OBJ_ALL) {
        for (CActiveObject& registry : m_registries)
            Deactivate(registry);
    } else if (kind < kRegistryCount) {
        Deactivate(m_registries[kind]);
    }
}

void CGlobalObjectContainer::DeregisterObjGlobal(uint8_t kind, CGraphic* object)
{
    std::lock_guard lock(m_lock);
    if (kind == ACTIVE_OBJ_ALL) {
        // The object argument plays no part here: the four registries are emptied without
        // SetActive being called.
        for (CActiveObject& registry : m_registries)
            registry = CActiveObject{};
        return;
    }
    if (kind >= kRegistryCount)
        return;
    CActiveObject& registry = m_registries[kind];
    for (auto it = registry.objects.begin(); it != registry.objects.end(); ++it) {
        if (it->second != object)
            continue;
        // Compared before the erase, which makes the iterator invalid. Only the first key that
        // holds the object is removed, so one registered twice needs a second call.
        if (registry.activeKey == it->first)
            registry.activeKey.reset();
        registry.objects.erase(it);
        return;
    }
}

CGraphic* CGlobalObjectContainer::GetActiveObjGlobal(uint8_t kind)
{
    std::lock_guard lock(m_lock);
    if (kind >= kRegistryCount || !m_registries[kind].activeKey)
        return nullptr;
    const CActiveObject& registry = m_registries[kind];
    // The active key is looked up again instead of a pointer being stored, so a key without an
    // entry gives null.
    auto it = registry.objects.find(*registry.activeKey);
    return it != registry.objects.end() ? it->second : nullptr;
}

bool CGlobalObjectContainer::IsObjGlobalSelected()
{
    std::lock_guard lock(m_lock);
    // Read and cleared under one lock, so a single selection is reported to one caller only.
    return std::exchange(m_objectSelected, false);
}

void CGlobalObjectContainer::SetCurrentAction(CObjectAction* action)
{
    std::lock_guard lock(m_lock);
    m_pCurrentAction = action;
}

CObjectAction* CGlobalObjectContainer::GetCurrentAction()
{
    std::lock_guard lock(m_lock);
    return m_pCurrentAction;
}

void CGlobalObjectContainer::AddTouchedObj(CGraphic* object)
{
    std::lock_guard lock(m_lock);
    m_touched.push_back(object);
}

void CGlobalObjectContainer::ClearTouchedObj()
{
    std::lock_guard lock(m_lock);
    m_touched.clear();
}

void CGlobalObjectContainer::GetTouchedObj(std::vector<CGraphic*>& objects)
{
    std::lock_guard lock(m_lock);
    // The caller gets its own copy and can walk it while touches are added or cleared. The objects
    // themselves are not kept alive by it.
    objects = m_touched;
}

bool CGlobalObjectContainer::GetIsTouchInput()
{
    std::lock_guard lock(m_lock);
    return m_touchInput;
}

void CGlobalObjectContainer::SetIsTouchInput(bool on)
{
    std::lock_guard lock(m_lock);
    m_touchInput = on;
}

bool CGlobalObjectContainer::GetIsGestureMode()
{
    std::lock_guard lock(m_lock);
    return m_gestureMode;
}

void CGlobalObjectContainer::SetIsGestureMode(bool on)
{
    std::lock_guard lock(m_lock);
    m_gestureMode = on;
}

bool CGlobalObjectContainer::GetIsSecondTouch()
{
    std::lock_guard lock(m_lock);
    return m_secondTouch;
}

void CGlobalObjectContainer::SetIsSecondTouch(bool on)
{
    std::lock_guard lock(m_lock);
    m_secondTouch = on;
}

void CGlobalObjectContainer::AddUserConfirmDlg(platform::WindowId window, CUserConfirmDlg* dialog)
{
    std::lock_guard lock(m_lock);
    // A dialog already entered for the window is replaced without being cancelled.
    m_confirmDialogs[window] = dialog;
}

void CGlobalObjectContainer::DelUserConfirmDlg(platform::WindowId window)
{
    CUserConfirmDlg* dialog = nullptr;
    {
        std::lock_guard lock(m_lock);
        auto it = m_confirmDialogs.find(window);
        if (it == m_confirmDialogs.end())
            return;
        dialog = it->second;
        m_confirmDialogs.erase(it);
    }
    // Cancelled after the entry is gone and the lock is released: other threads are not held up,
    // and a ForgetUserConfirmDlg call made from within Cancel finds nothing left for this window.
    if (dialog)
        dialog->Cancel();
}

CUserConfirmDlg* CGlobalObjectContainer::GetUserConfirmDlg(platform::WindowId window)
{
    std::lock_guard lock(m_lock);
    auto it = m_confirmDialogs.find(window);
    return it != m_confirmDialogs.end() ? it->second : nullptr;
}

void CGlobalObjectContainer::ForgetUserConfirmDlg(CUserConfirmDlg* dialog)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_confirmDialogs, [&](const auto& entry) { return entry.second == dialog; });
}
