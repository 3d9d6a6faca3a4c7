#pragma once

#include "kernit/system/Singleton.h"
#include "platform/Poster.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class CGraphic;
class CObjectAction;
class CUserConfirmDlg;

// The registries of active objects: 1 data grids, 2 scatter graphs; 255
// stands for all four where a call accepts it.
enum _tagACTIVE_OBJ : uint8_t {
    ACTIVE_OBJ_0 = 0,
    ACTIVE_OBJ_GRID = 1,
    ACTIVE_OBJ_SCATTER = 2,
    ACTIVE_OBJ_3 = 3,
    ACTIVE_OBJ_ALL = 255,
};

// One registry: objects by key and the key of the active one.
struct CActiveObject {
    std::map<uint64_t, CGraphic*> objects;
    std::optional<uint64_t> activeKey;
};

// State that outlives a single screen: the objects hit by the current touch,
// the action being run, the touch flags, the open confirmation dialogs per
// screen window and the registries of active objects. Nothing here is owned.
//
// The refresh thread runs the actions of action devices while the
// user-interface thread handles touches, so every member is used under one
// lock.
class CGlobalObjectContainer {
public:
    static constexpr int kRegistryCount = 4;

    static CGlobalObjectContainer* Instance();
    static CGlobalObjectContainer* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    ~CGlobalObjectContainer();
    CGlobalObjectContainer(const CGlobalObjectContainer&) = delete;
    CGlobalObjectContainer& operator=(const CGlobalObjectContainer&) = delete;

    // An existing key keeps its object; a kind above 3 is ignored.
    void RegisterObjGlobal(uint8_t kind, uint16_t a, uint16_t b, uint16_t c, CGraphic* object);
    // The given object becomes active (SetActive 1, the others 0) and the
    // object-selected flag is set, even with nothing registered.
    void ActivateObjGlobal(uint8_t kind, CGraphic* object);
    void DeactivateObjGlobal(uint8_t kind);
    void DeregisterObjGlobal(uint8_t kind, CGraphic* object);
    CGraphic* GetActiveObjGlobal(uint8_t kind);
    // The flag, which is cleared.
    bool IsObjGlobalSelected();

    void SetCurrentAction(CObjectAction* action);
    CObjectAction* GetCurrentAction();

    void AddTouchedObj(CGraphic* object);
    void ClearTouchedObj();
    // Copies the list into objects.
    void GetTouchedObj(std::vector<CGraphic*>& objects);

    bool GetIsTouchInput();
    void SetIsTouchInput(bool on);
    bool GetIsGestureMode();
    void SetIsGestureMode(bool on);
    bool GetIsSecondTouch();
    void SetIsSecondTouch(bool on);

    void AddUserConfirmDlg(platform::WindowId window, CUserConfirmDlg* dialog);
    // Cancels and forgets the dialog of the window, if it has one.
    void DelUserConfirmDlg(platform::WindowId window);
    CUserConfirmDlg* GetUserConfirmDlg(platform::WindowId window);
    // Forgets a dialog that goes away, wherever it is registered.
    void ForgetUserConfirmDlg(CUserConfirmDlg* dialog);

private:
    CGlobalObjectContainer() = default;

    static uint64_t MakeKey(uint16_t a, uint16_t b, uint16_t c);
    void Deactivate(CActiveObject& registry);

    static kernit::SingletonSlot<CGlobalObjectContainer> t_pGlobalObjContainer;

    std::recursive_mutex m_lock;
    std::array<CActiveObject, kRegistryCount> m_registries;
    bool m_objectSelected = false;
    CObjectAction* m_pCurrentAction = nullptr;
    std::vector<CGraphic*> m_touched;
    bool m_touchInput = false;
    bool m_gestureMode = false;
    bool m_secondTouch = false;
    std::map<platform::WindowId, CUserConfirmDlg*> m_confirmDialogs;
};
