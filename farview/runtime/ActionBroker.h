#pragma once

#include "platform/Poster.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CGraphic;
class CObjectAction;
class CSecurityManager;
class CXGDialogEx;
class QWidget;

// Turns a press on a screen window into the object actions under the point:
// finds them, asks for a password on a keyboard when the operator's security
// level is too low, starts their activators, follows the pointer while the
// button is held (sliding off a switch releases it) and releases them when
// the button goes up. Each screen window embeds one broker and uses it on
// its own (user-interface) thread only.
//
// The broker does not own the actions: the screen's objects (or the
// hardware-switch manager) do. Before touching a remembered action again it
// asks its owner whether the action is still there.
class CActionBroker {
public:
    // State: the activator type of the last start (10 idle, 20 a delay or
    // repeat worker runs, 40 a confirmation dialog is open).
    static constexpr uint16_t kStateIdle = 10;
    static constexpr uint16_t kStateTimed = 20;
    static constexpr uint16_t kStateConfirm = 40;
    // The touch point when nothing is pressed.
    static constexpr int kNoTouch = 5000;
    // Status written to an action the broker lets go.
    static constexpr uint16_t kReleasedStatus = 70;

    // The security keyboards, by template number.
    enum : int {
        IDD_KEYBOARD_SMALL = 197,      // full keyboard, small (320-pixel displays)
        IDD_KEYBOARD = 198,            // full keyboard, password only
        IDD_TINY_KEYBOARD = 201,       // small keyboard, password only
        IDD_KEYBOARD_USERID = 208,     // full keyboard with the user-id list
        IDD_TINY_KEYBOARD_USERID = 209 // small keyboard with the user-id list
    };
    // The display width on which the small keyboards are used.
    static constexpr uint32_t kTinyDisplayWidth = 320;

    // Makes the keyboard of a template number (the broker runs it modally,
    // reads it and deletes it). The default makes the program's keyboards;
    // tests install their own. An empty maker restores the default.
    using KeypadMaker = std::function<std::unique_ptr<CXGDialogEx>(int templateId)>;
    static void SetKeypadMaker(KeypadMaker maker);
    static std::unique_ptr<CXGDialogEx> MakeKeypad(int templateId);
    // The keyboard a held action asks with: by the display width and the
    // project's security mode.
    static int HeldKeypadTemplate(uint32_t displayWidth, uint16_t securityMode);
    // The keyboard the several-actions path asks with: by the display width.
    static int ListKeypadTemplate(uint32_t displayWidth);

    CActionBroker();
    virtual ~CActionBroker();
    CActionBroker(const CActionBroker&) = delete;
    CActionBroker& operator=(const CActionBroker&) = delete;

    // Forgets everything: window, view, actions, locks; state 10, no touch.
    void Clear();
    // The owning window (target of UM_RESTART_SECURITY_TIMER) and its widget,
    // which the actions draw their pressed look through.
    void SetScreenWnd(platform::WindowId window) { m_hScreenWnd = window; }
    void SetView(QWidget* view) { m_pView = view; }
    QPoint GetTouchPoint() const { return m_touchPoint; }
    void SetTouchPoint(int x, int y) { m_touchPoint = QPoint(x, y); }
    uint16_t GetState() const { return m_state; }

    // A press at (x, y) in screen coordinates: collects the screen's actions
    // under the point into the pending list (several actions drop those that
    // would open a confirmation dialog; only triggered ones are kept). hit
    // says whether any action lay under the point. Call under the screen's
    // element lock.
    void FindActions(CGraphic* screen, int x, int y, bool* hit);
    // A press of a hardware key: the same, with the actions of the held key
    // from the hardware-switch manager. A touch never takes this path, so a
    // touch at (0, 0) reaches the screen.
    void FindHardwareActions(bool* hit);
    // The highest security level of the pending actions when it is a level
    // of the project and above the current one; else 0.
    uint16_t GetRequiredLevel() const;
    // Places the keypad beside the last pending action's object and runs the
    // screen's login action (for projects that ask with their own keypad).
    void PrepareSecurityInput(CObjectAction* authAction);
    // Starts what FindActions collected: one action alone as the held
    // action, several through RunActions.
    void Start(platform::WindowId screenWindow);
    void RunActions(platform::WindowId screenWindow, std::vector<CObjectAction*> actions);
    void RunHeldAction(platform::WindowId screenWindow, CObjectAction* action);
    // UM_RUN_ACTION: runs the held action, else each pending one.
    void RunPending();
    // Button up or cancel: lets every collected action go.
    void Release(CGraphic* screen);
    // The pointer moved to (x, y) while pressed: actions it left are
    // released; sliding back onto them does not press them again. Without
    // a screen everything is reset.
    void OnMove(CGraphic* screen, int x, int y, bool* hit);
    // Lets the held action go (status 70) and forgets the pending ones.
    void ReleaseAll();
    // Forgets every action and the touch point.
    void Reset();
    // Ends an open password keyboard with OK (the runtime stop); what it
    // was asked for is then not granted.
    void CloseSecurityKeyboard();

    CObjectAction* GetHeldAction() const { return m_pHeldAction; }
    const std::vector<CObjectAction*>& GetPendingActions() const { return m_pending; }
    int GetSelectFlag() const { return m_selectFlag; }
    CXGDialogEx* GetSecurityKeyboard() const { return m_pSecurityKeyboard; }

private:
    // Whether the screen or the hardware-switch manager still owns the action.
    static bool IsValidAction(CGraphic* screen, CObjectAction* action);
    // The width of the display a window shows; 0 when it is not listed.
    static uint32_t DisplayWidth(platform::WindowId screenWindow);
    static bool AuthModeOff();
    // Keeps the triggered actions of a lookup as pending.
    void CollectFound(const std::vector<CObjectAction*>& found, bool* hit);
    // Ask for the level on a keyboard; true when it was granted.
    bool AskLevelForList(platform::WindowId screenWindow, CSecurityManager* security, uint16_t highest,
                         uint16_t ownLevel);
    bool AskLevelForHeld(platform::WindowId screenWindow, CSecurityManager* security, uint16_t level,
                         CObjectAction* action);
    // Runs the keyboard modally while the broker holds it; IDCANCEL when the
    // runtime's stop ended it.
    int RunKeypad(CXGDialogEx* keypad);
    // Starts an action's activator with the select flag raised.
    void StartOne(platform::WindowId screenWindow, CObjectAction* action);
    // Ends an action that a granted password ran once.
    void EndAfterGrant(CObjectAction* action);
    // Stops an action's activator and, when endIt, ends it and lowers the flag.
    void LetGo(CObjectAction* action, bool endIt);
    void ReleaseHeldOnMove(const std::vector<CObjectAction*>& found);
    void ReleasePendingOnMove(CGraphic* screen, const std::vector<CObjectAction*>& found);

    CObjectAction* m_pHeldAction = nullptr;
    std::vector<CObjectAction*> m_pending;
    CXGDialogEx* m_pSecurityKeyboard = nullptr;
    QPoint m_touchPoint{kNoTouch, kNoTouch};
    uint16_t m_state = kStateIdle;
    platform::WindowId m_hScreenWnd = 0;
    QWidget* m_pView = nullptr;
    int m_selectFlag = 0;
    std::recursive_mutex* m_pElementLock = nullptr;
    // The element lock Start holds while the actions start.
    std::recursive_mutex* m_pHeldElementLock = nullptr;
    bool* m_pPressFlag = nullptr;
    // The runtime's stop ended the keyboard.
    bool m_keyboardStopped = false;
};
