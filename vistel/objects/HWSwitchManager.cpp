/*
 * Turns hardware key presses into button messages for the screen window and hands every screen the
 * shared lamps. m_globalKeys keeps the lasting switches, while m_activeKeys is the lookup table
 * rebuilt for each screen. A new screen's RegisterHWKey calls have to come before its
 * InitializeHWKeyLamps call, which appends the global switches and closes the set. On a key press
 * InsertKeyInput copies the key's switches into m_pending and posts a message; GetCurrentAction
 * later empties that list, and until then further presses are dropped.
 */
#include "vistel/objects/HWSwitchManager.h"

#include "kernit/project/ScreenList.h"
#include "vistel/objects/Graphic.h"

#include <algorithm>
#include <set>

kernit::SingletonSlot<CHWSwitchManager> CHWSwitchManager::t_pHWSwithMan;

namespace {

// A function-local static is built on first use, so a builder can be installed during another
// file's static initialisation, whatever the order.
CHWSwitchManager::ScreenBuilder& Builder()
{
    static CHWSwitchManager::ScreenBuilder builder;
    return builder;
}

}  // namespace

void CHWSwitchManager::SetScreenBuilder(ScreenBuilder builder) { Builder() = std::move(builder); }

bool CHWSwitchManager::HasScreenBuilder() { return bool(Builder()); }

CHWSwitchManager* CHWSwitchManager::Instance(platform::WindowId screenWindow)
{
    return t_pHWSwithMan.Instance([screenWindow] { return new CHWSwitchManager(screenWindow); });
}

CHWSwitchManager* CHWSwitchManager::GetInstance() { return t_pHWSwithMan.GetInstance(); }

void CHWSwitchManager::ResetForTesting() { t_pHWSwithMan.ResetForTesting(); }

CHWSwitchManager::CHWSwitchManager(platform::WindowId screenWindow) : m_screenWindow(screenWindow) {}

CHWSwitchManager::~CHWSwitchManager()
{
    _ClearHWKeys();
    t_pHWSwithMan.Forget(this);
}

void CHWSwitchManager::RegisterHWKey(uint32_t key, CGraphic* switchObject)
{
    if (!switchObject)
        return;
    std::lock_guard lock(m_lock);
    if (!m_initialized) {
        m_globalKeys[key].push_back(switchObject);
        return;
    }
    // A false flag means the active table still belongs to the previous screen. The first switch
    // of a new screen therefore drops that table, and later switches of the same screen add to it.
    if (!m_screenKeysLoaded)
        DropScreenKeys();
    m_screenSwitches.emplace_back(switchObject);
    m_activeKeys[key].push_back(switchObject);
    m_screenKeysLoaded = true;
}

void CHWSwitchManager::RegisterHWLamp(uint32_t id, CGraphic* lamp)
{
    if (!lamp)
        return;
    std::lock_guard lock(m_lock);
    auto it = m_lamps.find(id);
    // Registering the same lamp again under its id must not delete it, hence the pointer
    // comparison.
    if (it != m_lamps.end() && it->second != lamp) {
        // A screen being built registers its lamps while the screen it
        // replaces still shows (and hands over the devices of) the older
        // one: that lamp goes with the last screen that holds it.
        if (IsHeld(it->second))
            m_retiredLamps.push_back(it->second);
        else
            delete it->second;
    }
    lamp->SetRentedObject(true);
    m_lamps[id] = lamp;
}

bool CHWSwitchManager::IsHeld(const CGraphic* lamp) const
{
    return std::any_of(m_lampHolders.begin(), m_lampHolders.end(), [&](const auto& holder) {
        return std::find(holder.second.begin(), holder.second.end(), lamp) != holder.second.end();
    });
}

void CHWSwitchManager::ReleaseScreen(const CGraphic* screen)
{
    std::lock_guard lock(m_lock);
    // The screen's entry goes first, so that IsHeld below counts only the remaining screens. A
    // retired lamp given to screens A and B survives the release of A and is deleted with B.
    if (m_lampHolders.erase(screen) == 0)
        return;
    std::erase_if(m_retiredLamps, [&](CGraphic* lamp) {
        if (IsHeld(lamp))
            return false;
        delete lamp;
        return true;
    });
}

int CHWSwitchManager::InitializeHWKeyLamps(CGraphic* screen)
{
    // m_initialized stays false while the builder runs, because RegisterHWKey uses it to tell
    // global switches from those of a screen. Set earlier, it would send the project's switches
    // into the current screen's set, to be deleted at the next change of screen.
    if (!m_initialized) {
        _ClearHWKeys();
        CScreenList* screens = CScreenList::GetInstance();
        const uint8_t* data = screens ? screens->GetHWSwitchData() : nullptr;
        // The builders register the screen's key switches and lamps here;
        // the screen itself is not kept.
        if (data && Builder())
            delete Builder()(m_screenWindow, kHWScreenId, data);
        m_initialized = true;
    } else {
        RegisterGlobalHWKey();
    }
    if (screen) {
        std::lock_guard lock(m_lock);
        std::vector<CGraphic*>& held = m_lampHolders[screen];
        for (auto& [id, lamp] : m_lamps) {
            // Only lamps the screen accepted are noted as held; a lamp it refused does not keep a
            // replaced object alive.
            if (screen->AddBack(lamp))
                held.push_back(lamp);
        }
    }
    return 1;
}

void CHWSwitchManager::RegisterGlobalHWKey()
{
    std::lock_guard lock(m_lock);
    // When the new screen registered no switch of its own, the old screen's table is still in
    // place and is dropped here. Otherwise the global switches go behind the screen's: with A from
    // the screen and G global on one key, the list becomes A, G.
    if (!m_screenKeysLoaded)
        DropScreenKeys();
    for (const auto& [key, switches] : m_globalKeys) {
        std::vector<CGraphic*>& active = m_activeKeys[key];
        active.insert(active.end(), switches.begin(), switches.end());
    }
    m_screenKeysLoaded = false;
}

void CHWSwitchManager::DropScreenKeys()
{
    m_activeKeys.clear();
    if (m_screenSwitches.empty())
        return;
    // A key still held may point at the switches that go.
    std::erase_if(m_pending, [&](CGraphic* pending) {
        return std::any_of(m_screenSwitches.begin(), m_screenSwitches.end(),
                           [&](const auto& owned) { return owned.get() == pending; });
    });
    m_screenSwitches.clear();
}

void CHWSwitchManager::InsertKeyInput(uint32_t key, uint32_t message)
{
    std::unique_lock lock(m_lock);
    if (message == kKeyDown) {
        // Key repeats and a second key are ignored while one is down or its actions wait to be
        // taken. With key 7 held, a press of 8 does nothing, and neither does its release, as 8 is
        // not m_pressedKey.
        if (m_keyHeld || !m_pending.empty())
            return;
        auto it = m_activeKeys.find(key);
        if (it != m_activeKeys.end())
            m_pending = it->second;
        if (m_pending.empty())
            return;
        m_pressedKey = key;
        m_keyHeld = true;
        lock.unlock();
        platform::PostMsg(m_screenWindow, kButtonDown, 0, 0);
    } else if (message == kKeyUp && m_keyHeld && key == m_pressedKey) {
        // m_pressedKey keeps its value after the release, so IsValidObjAction still recognises the
        // actions of the last key until another one is accepted.
        m_keyHeld = false;
        lock.unlock();
        platform::PostMsg(m_screenWindow, kButtonUp, 0, 0);
    }
}

uint32_t CHWSwitchManager::GetCurrentAction(std::vector<CObjectAction*>* actions)
{
    if (!actions)
        return 0;
    std::lock_guard lock(m_lock);
    for (CGraphic* pending : m_pending)
        actions->push_back(pending->GetAction());
    m_pending.clear();
    // The size includes what the caller's vector already held: two entries before and one pending
    // switch give 3.
    return uint32_t(actions->size());
}

int CHWSwitchManager::IsValidObjAction(CObjectAction* action)
{
    std::lock_guard lock(m_lock);
    auto it = m_activeKeys.find(m_pressedKey);
    if (!action || it == m_activeKeys.end())
        return 0;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](CGraphic* sw) { return sw->GetAction() == action; })
               ? 1
               : 0;
}

std::vector<CGraphic*> CHWSwitchManager::GetActiveKeys(uint32_t key)
{
    std::lock_guard lock(m_lock);
    auto it = m_activeKeys.find(key);
    return it != m_activeKeys.end() ? it->second : std::vector<CGraphic*>{};
}

CGraphic* CHWSwitchManager::GetLamp(uint32_t id) const
{
    auto it = m_lamps.find(id);
    return it != m_lamps.end() ? it->second : nullptr;
}

void CHWSwitchManager::_ClearHWKeys()
{
    std::lock_guard lock(m_lock);
    // The global switches are referenced again from the active keys: each
    // one is deleted once.
    std::set<CGraphic*> global;
    for (auto& [key, switches] : m_globalKeys)
        global.insert(switches.begin(), switches.end());
    for (CGraphic* sw : global)
        delete sw;
    m_globalKeys.clear();
    m_activeKeys.clear();
    m_pending.clear();
    m_screenSwitches.clear();
    for (auto& [id, lamp] : m_lamps)
        delete lamp;
    m_lamps.clear();
    for (CGraphic* lamp : m_retiredLamps)
        delete lamp;
    m_retiredLamps.clear();
    m_lampHolders.clear();
    m_screenKeysLoaded = false;
    m_keyHeld = false;
}
