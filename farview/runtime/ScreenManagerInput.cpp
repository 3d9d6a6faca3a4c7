/*
 * Turns mouse events, hardware-button messages and action messages into calls on the action
 * broker. A press searches for actions under the point and then starts them, asks for a login, or
 * clears the touch point; a move or release is passed on to the broker. The broker's confirm state
 * and the project's authentication mode act as gates: while either is active, presses are refused,
 * and OnRunAction or OnCancelAction finishes what the press began. Other handlers here forward
 * keypad and ticket mouse input and restart the security timer.
 */
#include "farview/runtime/ScreenManager.h"

#include "farview/session/Farview.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/ProductInfo.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/ui/UserConfirmDlg.h"
#include "vistel/windows/WindowBroker.h"

#include <QMouseEvent>

namespace {

// The keys of the virtual keypad that finish an input: enter and cancel.
constexpr uintptr_t kKeypadEnter = 768;
constexpr uintptr_t kKeypadCancel = 1280;
constexpr uint32_t kKeyCharacterFlag = 0x80000000u;

// A missing project property counts as mode 0, so input is not blocked when there is no property
// object to ask.
bool AuthModeOff()
{
    const CProjectProperty* property = CProjectProperty::GetInstance();
    return !property || property->GetAuthMode() == 0;
}

}  // namespace

// Adds the scroll offset first and only then converts by the zoom. ReleasePressUnder goes the
// opposite way with the two steps reversed, so a change here needs the same change there. Without
// a buffer only the scroll applies: client (100, 50) with scroll (20, 0) gives (120, 50).
QPoint CScreenManager::ScreenPoint(QPoint client) const
{
    // Press and move map a point alike, so a slide at any zoom follows the
    // object that was pressed.
    QPoint point = client + GetScrollPosition();
    if (const CMemoryDC* buffer = GetMemoryDC())
        buffer->ScalePoint(point, true);
    return point;
}

void CScreenManager::InitBroker()
{
    m_broker.SetScreenWnd(m_windowId);
    m_broker.SetView(this);
}

void CScreenManager::ReleaseBrokerActions()
{
    // The broker requires a place for its answer, but nothing here reads it.
    bool hit = false;
    m_broker.OnMove(nullptr, kNoTouch, kNoTouch, &hit);
}

// ---- Mouse ----

void CScreenManager::mousePressEvent(QMouseEvent* event)
{
    UpdateCursor();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint(), false);
}

void CScreenManager::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
}

void CScreenManager::mouseMoveEvent(QMouseEvent* event)
{
    UpdateCursor();
    // A move event has no button of its own, so the held buttons are tested instead of button().
    OnMouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
}

void CScreenManager::ResetIdleOnPress()
{
    // Every press and release counts as the operator's activity while this
    // program holds the control authority.
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance()) {
        if (HasControlAuthority())
            special->ResetIdleTimeCounter();
    }
}

void CScreenManager::OnLButtonDown(QPoint client, bool hardwareSwitch)
{
    // Runs before the checks below, so a press that is refused for its state still restarts the
    // idle time.
    ResetIdleOnPress();
    if (m_pGlobalObj)
        m_pGlobalObj->ClearTouchedObj();
    const QPoint p = ScreenPoint(client);
    if (!HasControlAuthority())
        return;
    // Refused while a login is open, a confirmation waits for its answer, or the screen is being
    // built.
    if (!AuthModeOff() || m_broker.GetState() == CActionBroker::kStateConfirm || m_building)
        return;
    // Kept for the login path: OnRunAction hands it to the broker again once the level is granted.
    m_pressPoint = client;
    bool hit = false;
    if (m_pCurScreen)
        FindPressedActions(p, hardwareSwitch, hit);
    const CSecurityManager* security = CSecurityManager::GetInstance();
    // Level 0 means no screen login: nothing found asks for one, the system keypad is in use, or
    // there is no security manager. The level is read after the search. With a required level of 3
    // and no system keypad, the login is asked for and Start is not called yet.
    const uint16_t level = security && !security->UseSysKeypad() ? m_broker.GetRequiredLevel() : 0;
    if (level != 0 && m_pCurScreen)
        AskScreenLogin(level);
    if (level != 0) {
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_TOUCH_BUZZER, 0, 0);
    } else if (hit) {
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_TOUCH_BUZZER, 0, 0);
        m_broker.SetView(this);
        m_broker.Start(m_windowId);
        m_broker.SetTouchPoint(p.x(), p.y());
    } else {
        m_broker.SetTouchPoint(kNoTouch, kNoTouch);
    }
}

// Needs a current screen, which the caller checks. For a hardware switch the point reaches the
// gateway but plays no part in the search.
void CScreenManager::FindPressedActions(QPoint p, bool hardwareSwitch, bool& hit)
{
    if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance())
        gateway->SetTouchedPosition(m_windowId, p.x(), p.y());
    // Held across either kind of search and let go before the caller starts what was found.
    m_pCurScreen->LockElement();
    if (hardwareSwitch)
        m_broker.FindHardwareActions(&hit);
    else
        m_broker.FindActions(m_pCurScreen, p.x(), p.y(), &hit);
    m_pCurScreen->UnlockElement();
}

void CScreenManager::AskScreenLogin(uint16_t level)
{
    // The position is saved before the login input begins, and OnRunAction restores it after a
    // granted login.
    if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance())
        gateway->BackupPosition();
    if (CObjectAction* login = m_pCurScreen->GetAuthAction()) {
        // The level is put into the login action before the broker receives that action.
        login->SetSecurityLevel(level);
        m_broker.PrepareSecurityInput(login);
    }
}

void CScreenManager::OnLButtonUp(QPoint)
{
    ResetIdleOnPress();
    // The control authority is not tested here, so a press made with it still ends if it is lost
    // in between. In the confirm state the release is left to OnRunAction or OnCancelAction.
    if (AuthModeOff() && m_broker.GetState() != CActionBroker::kStateConfirm && m_pCurScreen)
        m_broker.Release(m_pCurScreen);
    m_broker.SetTouchPoint(kNoTouch, kNoTouch);
}

void CScreenManager::OnMouseMove(QPoint client, bool leftButtonDown)
{
    const QPoint p = ScreenPoint(client);
    if (m_broker.GetState() != CActionBroker::kStateConfirm && !m_building && leftButtonDown && m_pCurScreen) {
        bool hit = false;
        m_broker.OnMove(m_pCurScreen, p.x(), p.y(), &hit);
    }
    // Signalled for each move, including those the broker is not told about.
    if (m_mouseMoveEvent)
        m_mouseMoveEvent->Set();
}

// Called on each press and move, so the cursor follows a change of the control authority without a
// separate notice.
void CScreenManager::UpdateCursor()
{
    WidgetCall("the cursor");
    if (HasControlAuthority())
        unsetCursor();
    else
        CFarview::SetNoCtrlRightCursor(this);
}

intptr_t CScreenManager::OnHardwareButtonDown(uintptr_t, intptr_t)
{
    // The origin is a filler, as a switch has no position. It still passes through ScreenPoint, so
    // a hit records the scrolled origin as the touch point.
    OnLButtonDown(QPoint(0, 0), true);
    return 0;
}

intptr_t CScreenManager::OnHardwareButtonUp(uintptr_t, intptr_t)
{
    OnLButtonUp(QPoint(0, 0));
    return 0;
}

// ---- Action messages ----

intptr_t CScreenManager::OnRunAction(uintptr_t wParam, intptr_t lParam)
{
    // With wParam 0 a waiting action goes ahead. A nonzero lParam says that a confirmation dialog
    // was shown: it is removed before the action runs, and the press is released afterwards
    // because OnLButtonUp held that release back. Values of wParam other than 0 and 1 do nothing.
    if (wParam == 0) {
        if (lParam && m_pGlobalObj)
            m_pGlobalObj->DelUserConfirmDlg(m_windowId);
        m_broker.RunPending();
        if (lParam) {
            m_broker.Release(m_pCurScreen);
            m_broker.SetTouchPoint(kNoTouch, kNoTouch);
        }
    } else if (wParam == 1) {
        // The login keypad granted the level: run what waited for it.
        if (CProjectProperty* property = CProjectProperty::GetInstance())
            property->SetAuthMode(0);
        if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance())
            gateway->RestorePosition();
        // Plays the whole press again, from start to release, because the operator's own release
        // came while the authentication mode blocked it.
        m_broker.SetView(this);
        m_broker.Start(m_windowId);
        m_broker.SetTouchPoint(m_pressPoint.x(), m_pressPoint.y());
        m_broker.Release(m_pCurScreen);
        m_broker.SetTouchPoint(kNoTouch, kNoTouch);
    }
    return 0;
}

intptr_t CScreenManager::OnCancelAction(uintptr_t wParam, intptr_t lParam)
{
    // With wParam 0 a nonzero lParam is the dialog itself, and this handler deletes it. The
    // pressed actions are then released without running the pending one.
    if (wParam == 0 && lParam) {
        WidgetCall("the confirmation dialog");
        delete reinterpret_cast<CUserConfirmDlg*>(lParam);
    }
    m_broker.Release(m_pCurScreen);
    m_broker.SetTouchPoint(kNoTouch, kNoTouch);
    return 0;
}

intptr_t CScreenManager::OnReleaseActions(uintptr_t, intptr_t)
{
    m_broker.Release(m_pCurScreen);
    ReleaseBrokerActions();
    return 0;
}

intptr_t CScreenManager::OnTicketMouseEvent(uintptr_t wParam, intptr_t lParam)
{
    // The upper 16 bits are x and the lower 16 bits are y, both unsigned: 0x00640032 is the point
    // (100, 50).
    const auto packed = static_cast<uint32_t>(lParam);
    const QPoint point(int(packed >> 16), int(packed & 0xFFFF));
    if (m_pWindowBroker)
        m_pWindowBroker->BroadcastMouseEvent(static_cast<uint32_t>(wParam), point);
    return 0;
}

intptr_t CScreenManager::OnVKeypadDone(uintptr_t, intptr_t lParam)
{
    // The key arrives in lParam. Keys other than the two finishing ones are dropped here.
    const auto key = static_cast<uintptr_t>(lParam);
    if (key != kKeypadEnter && key != kKeypadCancel)
        return 0;
    if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance())
        gateway->SetInputKey(m_windowId, uint16_t(key), kKeyCharacterFlag);
    return 0;
}

intptr_t CScreenManager::OnRestartSecurityTimer(uintptr_t, intptr_t)
{
    // Stopped before the level is looked at, so level 0 leaves no timer running.
    m_securityTimer.stop();
    CSecurityManager* security = CSecurityManager::GetInstance();
    if (!security || security->GetCurrentSecurityLevel() == 0)
        return 0;
    const uint32_t ms = security->GetCurrentSecurityTime();
    // The timer takes an int, so a longer time is capped: 3000000000 ms becomes 2147483647. A time
    // of zero starts no timer and drops the level at once.
    if (ms > 0)
        m_securityTimer.start(int(std::min<uint32_t>(ms, INT32_MAX)));
    else
        security->ResetSecurityLevel();
    return 0;
}
