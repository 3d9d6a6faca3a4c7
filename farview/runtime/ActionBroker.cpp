/*
 * Turns touches and hardware switch presses into runs of object actions. FindActions or
 * FindHardwareActions gathers the triggered actions in m_pending, Start asks for a password if
 * needed and starts them, and Release or OnMove lets them go. A lone action is moved to
 * m_pHeldAction while several stay in m_pending, so the later steps handle both cases.
 * m_selectFlag is raised when an action starts and lowered when it is let go; started actions are
 * given a pointer to it. m_state holds what the last activator reported and decides whether
 * letting go also ends the action.
 */
#include "farview/runtime/ActionBroker.h"

#include "farview/runtime/KeyboardDlg.h"
#include "farview/runtime/RuntimeModals.h"
#include "farview/runtime/TinyKeyboard.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/security/SecurityManager.h"
#include "platform/DialogResult.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/HWSwitchManager.h"

#include <QRect>
#include <QStringList>

#include <algorithm>

namespace {

CActionBroker::KeypadMaker& InstalledMaker()
{
    static CActionBroker::KeypadMaker maker;
    return maker;
}

bool Contains(const std::vector<CObjectAction*>& list, CObjectAction* action)
{
    return std::find(list.begin(), list.end(), action) != list.end();
}

// The security manager when the level must be asked for: the level is one
// of the project's and above the one held now.
CSecurityManager* ManagerAskingFor(uint16_t level)
{
    CSecurityManager* security = CSecurityManager::GetInstance();
    if (!security || level == 0 || !security->IsValidLevel(level))
        return nullptr;
    return security->GetCurrentSecurityLevel() < level ? security : nullptr;
}

void SetAuthMode(int mode)
{
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->SetAuthMode(mode);
}

}  // namespace


void CActionBroker::SetKeypadMaker(KeypadMaker maker)
{
    InstalledMaker() = std::move(maker);
}

std::unique_ptr<CXGDialogEx> CActionBroker::MakeKeypad(int templateId)
{
    // An installed maker is used for every template, and a null result counts as a refusal with
    // the callers.
    if (InstalledMaker())
        return InstalledMaker()(templateId);
    if (templateId == IDD_TINY_KEYBOARD || templateId == IDD_TINY_KEYBOARD_USERID)
        return std::make_unique<CTinyKeyboard>(templateId);
    return std::make_unique<CKeyboardDlg>(templateId);
}

int CActionBroker::HeldKeypadTemplate(uint32_t displayWidth, uint16_t securityMode)
{
    const bool userIds = securityMode == CSecurityManager::SECURITY_USERID;
    if (displayWidth == kTinyDisplayWidth)
        return userIds ? IDD_TINY_KEYBOARD_USERID : IDD_TINY_KEYBOARD;
    return userIds ? IDD_KEYBOARD_USERID : IDD_KEYBOARD;
}

// Lists ask for a password alone, whatever the security mode, so no user ID template is chosen
// here.
int CActionBroker::ListKeypadTemplate(uint32_t displayWidth)
{
    return displayWidth == kTinyDisplayWidth ? IDD_KEYBOARD_SMALL : IDD_KEYBOARD;
}

CActionBroker::CActionBroker() = default;

CActionBroker::~CActionBroker() = default;

// Forgets the actions without calling them: nothing is aborted, ended or given a status.
void CActionBroker::Clear()
{
    m_hScreenWnd = 0;
    m_pView = nullptr;
    m_pHeldAction = nullptr;
    m_state = kStateIdle;
    m_touchPoint = QPoint(kNoTouch, kNoTouch);
    m_pElementLock = nullptr;
    m_pPressFlag = nullptr;
    m_pSecurityKeyboard = nullptr;
    m_pHeldElementLock = nullptr;
    m_keyboardStopped = false;
    m_pending.clear();
}

void CActionBroker::FindActions(CGraphic* screen, int x, int y, bool* hit)
{
    m_pElementLock = nullptr;
    m_pPressFlag = nullptr;
    std::vector<CObjectAction*> found;
    bool anyHit = false;
    if (screen)
        screen->FindAction(QPoint(x, y), &anyHit, found, &m_pElementLock, &m_pPressFlag);
    // The results are added to m_pending, which is not emptied first; a touched graphic without
    // any action counts as no hit.
    CollectFound(found, &anyHit);
    if (hit)
        *hit = anyHit;
}

void CActionBroker::FindHardwareActions(bool* hit)
{
    m_pElementLock = nullptr;
    m_pPressFlag = nullptr;
    std::vector<CObjectAction*> found;
    if (CHWSwitchManager* switches = CHWSwitchManager::GetInstance())
        switches->GetCurrentAction(&found);
    bool anyHit = !found.empty();
    CollectFound(found, &anyHit);
    if (hit)
        *hit = anyHit;
}

void CActionBroker::CollectFound(const std::vector<CObjectAction*>& found, bool* hit)
{
    for (CObjectAction* action : found) {
        // One action alone runs whatever its activator; among several, those
        // that would open a confirmation dialog are left out.
        const uint16_t type = found.size() == 1 ? kStateIdle : action->GetActivatorType();
        // IsTriggered is still asked for a lone action; being alone only lets it past the
        // confirmation test.
        if (type != kStateConfirm && action->IsTriggered())
            m_pending.push_back(action);
    }
    if (found.empty())
        *hit = false;
}

uint16_t CActionBroker::GetRequiredLevel() const
{
    uint16_t highest = 0;
    for (CObjectAction* action : m_pending)
        highest = std::max(highest, action->GetSecurityLevel());
    // With pending levels 1 and 4 and level 2 held this gives 4; with level 4 held it gives 0, as
    // nothing needs asking.
    return ManagerAskingFor(highest) ? highest : 0;
}

void CActionBroker::PrepareSecurityInput(CObjectAction* authAction)
{
    if (m_pending.empty())
        return;
    CGraphic* object = m_pending.back()->GetOwner();
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    if (object && gateway) {
        QRect rect;
        object->GetRect(&rect);
        int x = 0;
        int y = 0;
        gateway->GetTouchedPosition(x, y);
        // The touch is passed relative to the object's corner: x 130 on an object whose left is
        // 100 gives 30.
        gateway->AdjustPosition(x - rect.left(), y - rect.top(), rect.width(), rect.height(), true);
    }
    if (authAction)
        authAction->DoAction(m_hScreenWnd, m_pView);
}

void CActionBroker::Start(platform::WindowId screenWindow)
{
    CObjectAction* candidate = nullptr;
    // A lone action leaves m_pending for the held route, which is why ReleaseAll below, clearing
    // that list, does not lose it. The press flag is read only for lists.
    if (m_pending.size() == 1) {
        candidate = m_pending.front();
        m_pending.clear();
        m_pPressFlag = nullptr;
    }
    // An action held from an earlier press is let go before the new one starts. While a
    // confirmation waits it stays held, and RunHeldAction then turns a new lone action away.
    if (m_state != kStateConfirm) {
        if (m_pHeldAction) {
            m_pHeldAction->AbortActivator();
            ReleaseAll();
        }
        m_state = kStateIdle;
    }
    // The element lock the screen handed keeps its refresh from polling the
    // objects while their actions start, one alone or several.
    m_pHeldElementLock = m_pElementLock;
    if (m_pHeldElementLock)
        m_pHeldElementLock->lock();
    if (candidate)
        RunHeldAction(screenWindow, candidate);
    else if (!m_pending.empty())
        RunActions(screenWindow, m_pending);
    // Checked again because RunKeypad clears the pointer after a stop; it has released the lock by
    // then, so unlocking here would be once too often.
    if (m_pHeldElementLock)
        m_pHeldElementLock->unlock();
    m_pHeldElementLock = nullptr;
    m_pElementLock = nullptr;
    m_pPressFlag = nullptr;
}

// Works on its own copy of the list, since m_pending can be emptied while a keypad runs.
void CActionBroker::RunActions(platform::WindowId screenWindow, std::vector<CObjectAction*> actions)
{
    uint16_t highest = 0;
    for (CObjectAction* action : actions)
        highest = std::max(highest, action->GetSecurityLevel());

    // Once a password was given, this action and the following ones are single shots, ended right
    // after their start instead of being kept for the release, unless a confirmation waits.
    bool granted = false;
    std::vector<CObjectAction*> kept;
    for (auto it = actions.begin(); it != actions.end(); ++it) {
        // The screen that handed out the press flag lowers it when the
        // remaining actions must not start: they are dropped.
        if (m_pPressFlag && !*m_pPressFlag)
            break;
        CObjectAction* action = *it;
        const bool next = action->IsNextActionAllowed();
        // The check uses the highest level of the list, so one grant covers the actions that
        // follow.
        if (CSecurityManager* security = ManagerAskingFor(highest)) {
            if (!AskLevelForList(screenWindow, security, highest, action->GetSecurityLevel())) {
                kept.clear();
                break;
            }
            granted = true;
        }
        StartOne(screenWindow, action);
        if (granted && m_state != kStateConfirm) {
            EndAfterGrant(action);
            m_state = kStateIdle;
        } else {
            kept.push_back(action);
        }
        // An action that forbids the next ones leaves them pending, unstarted,
        // so that the release still lets them go.
        if (!next) {
            // Of three actions whose second forbids the next, the first two are started and the
            // third is kept unstarted.
            kept.insert(kept.end(), it + 1, actions.end());
            break;
        }
    }
    m_pending = std::move(kept);
    if (m_pending.empty()) {
        // With nothing kept, the lowered flag sends the coming Release down its short way.
        m_selectFlag = 0;
        m_state = kStateIdle;
    }
}

void CActionBroker::RunHeldAction(platform::WindowId screenWindow, CObjectAction* action)
{
    if (m_pHeldAction || !action)
        return;
    // Set before the keypad opens: AskLevelForHeld compares it afterwards to learn whether the
    // action was dropped meanwhile.
    m_pHeldAction = action;
    bool allowed = true;
    bool asked = false;
    const uint16_t level = action->GetSecurityLevel();
    if (CSecurityManager* security = ManagerAskingFor(level)) {
        allowed = AskLevelForHeld(screenWindow, security, level, action);
        if (!allowed)
            m_pHeldAction = nullptr;
        asked = true;
    }
    if (allowed) {
        StartOne(screenWindow, action);
        // A password run is a single shot: the action is let go at once,
        // unless a confirmation dialog now waits for the operator.
        if (asked && m_state != kStateConfirm) {
            action->AbortActivator();
            action->EndAction(m_pView);
            action->SetSelectFlatPointer(nullptr);
            m_selectFlag = 0;
            ReleaseAll();
        }
    }
    if (asked && m_state != kStateConfirm)
        m_state = kStateIdle;
}

bool CActionBroker::AskLevelForList(platform::WindowId screenWindow, CSecurityManager* security,
                                    uint16_t highest, uint16_t ownLevel)
{
    std::unique_ptr<CXGDialogEx> keypad = MakeKeypad(ListKeypadTemplate(DisplayWidth(screenWindow)));
    if (!keypad)
        return false;
    keypad->SetLevelText(QString::asprintf("Level %d:", static_cast<int>(ownLevel)));
    // An emptied m_pending means the press was dropped while the keypad was up, and OK then counts
    // for nothing.
    if (RunKeypad(keypad.get()) != IDOK || m_pending.empty())
        return false;
    return security->SetCurrentSecurityLevel(highest, keypad->GetPassword());
}

bool CActionBroker::AskLevelForHeld(platform::WindowId screenWindow, CSecurityManager* security,
                                    uint16_t level, CObjectAction* action)
{
    const uint16_t mode = security->GetSecurityMode();
    std::unique_ptr<CXGDialogEx> keypad = MakeKeypad(HeldKeypadTemplate(DisplayWidth(screenWindow), mode));
    if (!keypad)
        return false;
    if (mode == CSecurityManager::SECURITY_USERID) {
        QStringList ids;
        security->GetUserIDs(ids);
        keypad->SetUserIDs(ids);
    }
    // While the keypad is up the screen window ignores presses.
    SetAuthMode(1);
    keypad->SetLevelText(QString::asprintf("Level %d", static_cast<int>(level)));
    const int result = RunKeypad(keypad.get());
    bool allowed = false;
    // OK counts only if the same action is still held; a reset during the keypad clears
    // m_pHeldAction.
    if (result == IDOK && m_pHeldAction == action) {
        allowed = mode == CSecurityManager::SECURITY_USERID
                      ? security->SetCurrentSecurityLevel(level, keypad->GetUserID(), keypad->GetPassword())
                      : security->SetCurrentSecurityLevel(level, keypad->GetPassword());
    }
    SetAuthMode(0);
    return allowed;
}

int CActionBroker::RunKeypad(CXGDialogEx* keypad)
{
    m_pSecurityKeyboard = keypad;
    m_keyboardStopped = false;
    // No element lock is held while the keyboard is up: the refresh would
    // wait for it that long, and a stop may close the screen that owns it.
    std::recursive_mutex* held = m_pHeldElementLock;
    // Undoes the single lock taken in Start; it is taken again after the dialog, so that Start's
    // unlock has its match.
    if (held)
        held->unlock();
    const int result = CRuntimeModals::Run([this] { CloseSecurityKeyboard(); }, [keypad] { return keypad->DoModal(); });
    m_pSecurityKeyboard = nullptr;
    if (m_keyboardStopped) {
        // The runtime stopped meanwhile: its screens no longer act, and the
        // actions and the lock may be gone with the screen.
        m_keyboardStopped = false;
        // A null pointer keeps Start from unlocking, and IDCANCEL replaces the IDOK that
        // CloseSecurityKeyboard ended the dialog with.
        m_pHeldElementLock = nullptr;
        return IDCANCEL;
    }
    if (held)
        held->lock();
    return result;
}

void CActionBroker::StartOne(platform::WindowId screenWindow, CObjectAction* action)
{
    // The flag is raised before the activator runs, and its address stays with the action until
    // SetSelectFlatPointer(nullptr).
    m_selectFlag = 1;
    action->SetSelectFlatPointer(&m_selectFlag);
    // kStateConfirm here means a confirmation is waiting, and the callers then hold back from
    // ending the action.
    m_state = action->StartActivator(screenWindow, m_pView);
    // A touch that acts restarts the time-out of the granted level.
    platform::PostMsg(m_hScreenWnd, UM_RESTART_SECURITY_TIMER, 0, 0);
}

void CActionBroker::EndAfterGrant(CObjectAction* action)
{
    action->EndAction(m_pView);
    action->SetSelectFlatPointer(nullptr);
    action->SetStatus(kReleasedStatus);
}

void CActionBroker::RunPending()
{
    // Back to idle, so that leaving the object later also ends these actions. No level is asked
    // for at this point.
    m_state = kStateIdle;
    m_selectFlag = 1;
    if (m_pHeldAction) {
        m_pHeldAction->SetSelectFlatPointer(&m_selectFlag);
        m_pHeldAction->DoAction(m_hScreenWnd, m_pView);
        return;
    }
    for (CObjectAction* action : m_pending) {
        action->SetSelectFlatPointer(&m_selectFlag);
        action->DoAction(m_hScreenWnd, m_pView);
    }
}

void CActionBroker::Release(CGraphic* screen)
{
    // With the flag at 0 no started action waits to be let go. If the authentication mode is on, a
    // keypad may be up for the held action, and lifting the finger that opened it must not drop
    // that action.
    if (m_selectFlag == 0) {
        if (AuthModeOff()) {
            m_pHeldAction = nullptr;
            m_pending.clear();
            m_state = kStateIdle;
        }
        return;
    }
    if (m_pHeldAction) {
        // An action that neither the screen nor the switches know any more is dropped without
        // being called.
        if (!screen || !IsValidAction(screen, m_pHeldAction)) {
            Reset();
            return;
        }
        m_touchPoint = QPoint(kNoTouch, kNoTouch);
        // Only the idle and confirm states end the action; in others aborting the activator is
        // all.
        LetGo(m_pHeldAction, m_state == kStateIdle || m_state == kStateConfirm);
        ReleaseAll();
        return;
    }
    for (CObjectAction* action : m_pending) {
        if (screen && IsValidAction(screen, action)) {
            LetGo(action, m_state == kStateIdle || m_state == kStateConfirm);
            action->SetStatus(kReleasedStatus);
        } else {
            m_touchPoint = QPoint(kNoTouch, kNoTouch);
        }
    }
    m_pending.clear();
    m_state = kStateIdle;
}

void CActionBroker::LetGo(CObjectAction* action, bool endIt)
{
    action->AbortActivator();
    if (!endIt)
        return;
    action->EndAction(m_pView);
    action->SetSelectFlatPointer(nullptr);
    m_selectFlag = 0;
}

void CActionBroker::OnMove(CGraphic* screen, int x, int y, bool* hit)
{
    if (!screen) {
        Reset();
        return;
    }
    std::vector<CObjectAction*> found;
    std::recursive_mutex* lock = nullptr;
    bool* pressFlag = nullptr;
    bool anyHit = false;
    // Lock and flag go to locals, so the ones stored for the press stay untouched.
    screen->FindAction(QPoint(x, y), &anyHit, found, &lock, &pressFlag);
    if (hit)
        *hit = anyHit;
    if (m_selectFlag == 0 && AuthModeOff()) {
        m_pHeldAction = nullptr;
        m_pending.clear();
        m_state = kStateIdle;
    }
    if (m_pHeldAction) {
        if (!IsValidAction(screen, m_pHeldAction)) {
            Reset();
            return;
        }
        ReleaseHeldOnMove(found);
    } else if (!m_pending.empty()) {
        ReleasePendingOnMove(screen, found);
    }
}

// Leaving the object during a confirmation aborts the activator but does not end the action,
// unlike Release.
void CActionBroker::ReleaseHeldOnMove(const std::vector<CObjectAction*>& found)
{
    if (Contains(found, m_pHeldAction))
        return;
    // The pointer left the object: it is released now, and coming back
    // does not press it again (the broker no longer holds it).
    LetGo(m_pHeldAction, m_state == kStateIdle);
    ReleaseAll();
}

void CActionBroker::ReleasePendingOnMove(CGraphic* screen, const std::vector<CObjectAction*>& found)
{
    std::vector<CObjectAction*> stay;
    for (CObjectAction* action : m_pending) {
        if (Contains(found, action)) {
            stay.push_back(action);
            continue;
        }
        // One unknown action drops the whole list, not just this entry, as the others may be gone
        // too.
        if (!IsValidAction(screen, action)) {
            Reset();
            return;
        }
        action->AbortActivator();
        if (m_state == kStateIdle) {
            action->EndAction(m_pView);
            action->SetSelectFlatPointer(nullptr);
        }
        action->SetStatus(kReleasedStatus);
    }
    m_pending = std::move(stay);
    // Actions still under the pointer keep the flag up; the last to leave lowers it.
    if (m_pending.empty())
        m_selectFlag = 0;
}

void CActionBroker::ReleaseAll()
{
    if (m_pHeldAction) {
        m_pHeldAction->SetStatus(kReleasedStatus);
        m_pHeldAction = nullptr;
    }
    m_pending.clear();
    m_state = kStateIdle;
}

void CActionBroker::Reset()
{
    m_pending.clear();
    // Cleared before ReleaseAll, which would otherwise call SetStatus on an action that may be
    // gone.
    m_pHeldAction = nullptr;
    m_touchPoint = QPoint(kNoTouch, kNoTouch);
    ReleaseAll();
}

void CActionBroker::CloseSecurityKeyboard()
{
    if (!m_pSecurityKeyboard)
        return;
    // Set before the dialog ends, as RunKeypad reads it once DoModal has returned.
    m_keyboardStopped = true;
    m_pSecurityKeyboard->EndDialog(IDOK);
}

bool CActionBroker::IsValidAction(CGraphic* screen, CObjectAction* action)
{
    if (screen && screen->IsValidObjAction(action))
        return true;
    // Actions of hardware switches are looked up apart from the screen's, so they can be valid
    // even when there is no screen.
    CHWSwitchManager* switches = CHWSwitchManager::GetInstance();
    return switches && switches->IsValidObjAction(action) != 0;
}

uint32_t CActionBroker::DisplayWidth(platform::WindowId screenWindow)
{
    CScreenList* screens = CScreenList::GetInstance();
    _tagDispDevInfo* display = screens ? screens->GetDisplayByHwnd(screenWindow) : nullptr;
    return display ? display->width : 0;
}

bool CActionBroker::AuthModeOff()
{
    CProjectProperty* property = CProjectProperty::GetInstance();
    return !property || property->GetAuthMode() == 0;
}
