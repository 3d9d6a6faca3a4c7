#pragma once

#include "kernit/system/Singleton.h"
#include "platform/Poster.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CGraphic;
class CObjectAction;

// The switches bound to hardware key codes and the lamps that show on every
// screen. The project's hardware-switch screen gives the global keys and the
// lamps; each screen may bind switches of its own to keys, which come before
// the global ones while it is shown. A key press becomes a button press on
// the screen window, whose action broker then takes the held key's actions.
//
// The manager owns the global switches, the switches of the current screen
// and the lamps. A lamp is marked rented, so the screens it is shown on
// neither close nor delete it; a lamp replaced by a newer one under its id
// lives on until the screens that show it are gone. The key path and the broker meet under one
// lock.
class CHWSwitchManager {
public:
    // Window messages of the key path.
    static constexpr uint32_t kKeyDown = 0x100;
    static constexpr uint32_t kKeyUp = 0x101;
    static constexpr uint32_t kButtonDown = 0x201;
    static constexpr uint32_t kButtonUp = 0x202;
    // The screen id under which the hardware-switch screen is built.
    static constexpr uint32_t kHWScreenId = 0x4FFFF;

    // Builds the hardware-switch screen from its data for the screen window;
    // its builders register the keys and lamps here. Installed by the screen
    // factory; without it there are no global keys or lamps.
    using ScreenBuilder = std::function<CGraphic*(platform::WindowId window, uint32_t screenId,
                                                  const uint8_t* data)>;
    static void SetScreenBuilder(ScreenBuilder builder);
    static bool HasScreenBuilder();

    static CHWSwitchManager* Instance(platform::WindowId screenWindow);
    static CHWSwitchManager* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    ~CHWSwitchManager();
    CHWSwitchManager(const CHWSwitchManager&) = delete;
    CHWSwitchManager& operator=(const CHWSwitchManager&) = delete;

    // Takes ownership of the switch: a global key while the hardware-switch
    // screen is built, else a key of the screen being built.
    void RegisterHWKey(uint32_t key, CGraphic* switchObject);
    // Takes ownership of the lamp. An older one under the id is deleted, or,
    // while a screen still shows it, kept until that screen goes.
    void RegisterHWLamp(uint32_t id, CGraphic* lamp);
    // A screen that goes no longer holds the lamps it was given; a replaced
    // lamp that no screen holds any more is deleted. Screens call it as
    // they are destroyed.
    void ReleaseScreen(const CGraphic* screen);
    // The first call builds the hardware-switch screen; later calls put the
    // global keys behind the new screen's own. A screen given gets every
    // lamp. Always 1.
    int InitializeHWKeyLamps(CGraphic* screen);
    void RegisterGlobalHWKey();

    // A hardware key event (kKeyDown or kKeyUp).
    void InsertKeyInput(uint32_t key, uint32_t message);
    // Appends the actions of the pressed key's switches and takes them;
    // answers the vector's size, 0 for a null vector.
    uint32_t GetCurrentAction(std::vector<CObjectAction*>* actions);
    // 1 when a switch of the pressed key carries the action, else 0.
    int IsValidObjAction(CObjectAction* action);

    bool IsInitialized() const { return m_initialized; }
    bool IsKeyHeld() const { return m_keyHeld; }
    // The switches a key now reaches, the screen's first.
    std::vector<CGraphic*> GetActiveKeys(uint32_t key);
    size_t GetLampCount() const { return m_lamps.size(); }
    // Replaced lamps that a screen still shows.
    size_t GetRetiredLampCount() const { return m_retiredLamps.size(); }
    CGraphic* GetLamp(uint32_t id) const;

private:
    using KeyMap = std::map<uint32_t, std::vector<CGraphic*>>;

    explicit CHWSwitchManager(platform::WindowId screenWindow);

    void _ClearHWKeys();
    // Whether a screen was given the lamp and has not gone yet.
    bool IsHeld(const CGraphic* lamp) const;
    // Empties the active keys and deletes the switches of the screen they
    // belonged to.
    void DropScreenKeys();

    static kernit::SingletonSlot<CHWSwitchManager> t_pHWSwithMan;

    KeyMap m_globalKeys;
    KeyMap m_activeKeys;
    std::vector<std::unique_ptr<CGraphic>> m_screenSwitches;
    std::map<uint32_t, CGraphic*> m_lamps;
    // The lamps each live screen was given, and replaced lamps that one of
    // them still holds (owned).
    std::map<const CGraphic*, std::vector<CGraphic*>> m_lampHolders;
    std::vector<CGraphic*> m_retiredLamps;
    std::vector<CGraphic*> m_pending;
    std::recursive_mutex m_lock;
    bool m_screenKeysLoaded = false;
    bool m_initialized = false;
    platform::WindowId m_screenWindow;
    uint32_t m_pressedKey = 0;
    bool m_keyHeld = false;
};
