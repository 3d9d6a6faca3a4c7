/*
 * Carries out what a touch on a screen object asks for: another screen, language or station, a
 * key, a cursor move, closing a popup, a login or an input. DoAction handles the press and
 * EndAction the release. Results leave as device writes, as posted messages or as calls on shared
 * objects such as the key input gateway. Where the project has a system device for the screen or
 * the language, the value goes to that device and the direct way is not taken. The input actions
 * lend an adapter to the gateway, so their destructors have to take it back.
 */
#include "vistel/actions/ScreenActions.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/TextManager.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/ByteReader.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"

namespace {

// System devices of the project by their place in its list.
constexpr uint8_t kBaseScreenDevice = 0;
constexpr uint8_t kLanguageDevice = 7;
// Screen-list key groups of base and window screens.
constexpr uint8_t kBaseScreenType = 6;
constexpr uint8_t kWindowScreenType = 3;
constexpr intptr_t kGotoTwoSteps = 16;
// This is kWindowScreenType in the upper 16 bits, so that a screen number can be ORed in: keypad
// screen 12 becomes 0x3000C.
constexpr uint32_t kWindowScreenKind = 0x30000;

// The id holds the screen type above bit 16 and the number below it. Without a screen list no
// screen exists, so a true result also proves that the list is there.
bool ScreenExists(uint32_t id)
{
    CScreenList* screens = CScreenList::GetInstance();
    return screens && screens->GetScreenInfoObj(id) != nullptr;
}

CDeviceInfo* SystemDevice(uint8_t index)
{
    CProjectProperty* property = CProjectProperty::GetInstance();
    return property ? property->GetSystemDev(index) : nullptr;
}

// Writes a 16-bit value; a PLC device is read back at once so that the
// screen follows the panel's answer, not the PC's guess.
bool WriteWordAndReadBack(const CDeviceInfo& device, uint16_t value)
{
    // The result tells only whether the write was accepted. The read-back below does not change
    // it, and its value and status are dropped here.
    if (!CActionMemWrap::SetDevData(device, &value, 2, 1, 0))
        return false;
    if (!device.m_bInternal) {
        uint16_t back = 0;
        uint8_t ok = 0;
        CActionMemWrap::GetDevDataUrgently(device, &back, &ok);
    }
    return true;
}

void WriteHSWord(uint32_t address, uint16_t value)
{
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->SetWordDeviceValue(address, &value, sizeof value);
}

bool IsRefusedByProduct()
{
    return CProductInfo::IsUnavailableActObj(255, 255) != 0;
}

}  // namespace

CGotoScreenAction::CGotoScreenAction(platform::WindowId screenWindow) : m_screenWindow(screenWindow) {}

CGotoScreenAction::~CGotoScreenAction() = default;

void CGotoScreenAction::SetTarget(uint8_t kind, uint32_t number, CDeviceInfo* device)
{
    // The number is the fixed target. With a device it is only a start value, since
    // ReadScreenNumber overwrites it at each successful read. A device set earlier is deleted by
    // the reset.
    m_kind = kind;
    m_screenNumber = number;
    m_device.reset(device);
}

bool CGotoScreenAction::ReadScreenNumber()
{
    // Without a device the number from SetTarget or ChangeParameter stands.
    if (!m_device)
        return m_valid;
    uint16_t value = 0;
    m_valid = CGraphicMemWrap::GetDevData(*m_device, &value, 2) == DEV_STATUS_VALID;
    if (m_valid) {
        m_screenNumber = value;
        // A device cannot ask for the previous screen: 0xFFFF read from it makes the target
        // invalid, and DoAction stops. Only a fixed 0xFFFF reaches the previous-screen branch
        // there.
        m_valid = value != kPreviousScreen;
    }
    return m_valid;
}

void CGotoScreenAction::DoAction(platform::WindowId, QWidget*)
{
    // The number is read first, so GetScreenNumber is current even when no window is set. The
    // messages go to the window given at construction or to a display's own window, not to the one
    // passed in.
    if (!ReadScreenNumber() || m_screenWindow == 0)
        return;
    uint32_t number = m_screenNumber;
    if (number == kPreviousScreen) {
        CProjectProperty* property = CProjectProperty::GetInstance();
        // Only the main display has a previous screen to return to; for other targets 0xFFFF does
        // nothing.
        if (m_kind != GOTO_BASE_SCREEN || !property)
            return;
        number = property->GetPrevBaseScreen(0);
        // The project can answer 0xFFFF too; then there is no screen to go back to.
        if (number == kPreviousScreen)
            return;
    }
    // Kinds 2 and 3 are the global windows, and 17 and above the other displays. Kind 0 and kinds
    // 4 to 16 do nothing.
    if (m_kind == GOTO_BASE_SCREEN)
        GotoBaseScreen(number);
    else if (m_kind == GOTO_GLOBAL_WINDOW1 || m_kind == GOTO_GLOBAL_WINDOW2)
        GotoGlobalScreen(number);
    else if (m_kind >= GOTO_DISPLAY_BASE)
        GotoDisplayScreen(number);
}

void CGotoScreenAction::GotoBaseScreen(uint32_t number)
{
    // With a base screen device the number is only written there, and no message is posted even if
    // the write fails. The change request word is cleared only after a successful write.
    if (const CDeviceInfo* device = SystemDevice(kBaseScreenDevice)) {
        const auto value = static_cast<uint16_t>(number);
        if (CActionMemWrap::SetDevData(*device, &value, 2, 1, 0))
            WriteHSWord(HS_SCREEN_CHANGE_REQUEST, 0);
        return;
    }
    CProjectProperty* property = CProjectProperty::GetInstance();
    // The key of base screen 5 is 0x60005. A missing screen, or the one already shown, ends here,
    // so the count below rises only for a change that is really posted.
    if (!ScreenExists((kBaseScreenType << 16) + number) || (property && property->GetCurBaseScreen(0) == number))
        return;
    // The list needs no null check, because ScreenExists has just found the screen in it.
    CScreenList::GetInstance()->AddGotoBaseCount();
    platform::PostMsg(m_screenWindow, UM_GOTO_SCREEN, number, kGotoTwoSteps);
}

void CGotoScreenAction::GotoGlobalScreen(uint32_t number)
{
    const auto value = static_cast<uint16_t>(number);
    // The target kind serves as the index of the system device: 2 for the first global window and
    // 3 for the second. Renumbering the kinds would therefore write to other devices.
    if (const CDeviceInfo* device = SystemDevice(m_kind)) {
        WriteWordAndReadBack(*device, value);
        return;
    }
    WriteHSWord(m_kind == GOTO_GLOBAL_WINDOW1 ? HS_GLOBAL_WINDOW1_SCREEN : HS_GLOBAL_WINDOW2_SCREEN, value);
}

void CGotoScreenAction::GotoDisplayScreen(uint32_t number)
{
    CScreenList* screens = CScreenList::GetInstance();
    // The low four bits name the display: kind 17 is display 1 and kind 18 is display 2.
    const uint8_t displayId = m_kind & 15;
    _tagDispDevInfo* display = screens ? screens->GetDisplayByID(displayId) : nullptr;
    if (!display)
        return;
    // A display with its own number device gets the number there, without a check that the screen
    // exists; no message follows.
    if (display->screenNumberDev) {
        const auto value = static_cast<uint16_t>(number);
        CActionMemWrap::SetDevData(*display->screenNumberDev, &value, 2, 1, 0);
        return;
    }
    // Bit 4 is set again to form the screen type: screen 7 of display 1 has the key 0x110007.
    if (!ScreenExists((static_cast<uint32_t>(displayId | 0x10) << 16) | number) || display->currentScreen == number)
        return;
    platform::PostMsg(display->window, UM_GOTO_SCREEN, number, kGotoTwoSteps);
}

bool CGotoScreenAction::ChangeParameter(const uint8_t* data, uint32_t length)
{
    // Null data is read as an empty block. The block needs 9 bytes: one for the kind, four for the
    // number and four for the direction.
    platform::ByteReader in(data, data ? length : 0);
    const uint8_t kind = in.ReadU8();
    const uint32_t number = in.ReadU32();
    const uint32_t direction = in.ReadU32();
    CScreenList* screens = CScreenList::GetInstance();
    // All three values are read before this one check, so a short block leaves the target as it
    // was.
    if (!in.Ok() || !screens)
        return false;
    m_kind = kind;
    m_screenNumber = 0;
    // Every kind other than the base screen is searched among the window screens, the displays
    // included.
    const uint8_t type = kind == GOTO_BASE_SCREEN ? kBaseScreenType : kWindowScreenType;
    const auto from = static_cast<uint16_t>(number);
    m_screenNumber = direction == 1 ? screens->GetNextScreenNo(type, 0, from) : screens->GetPrevScreenNo(type, 0, from);
    // Number 0 means that there is no neighbour. The target is then 0 as well, so a caller should
    // not run the action after false.
    return m_screenNumber != 0;
}

void CChangeLangAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    // With a language device the text manager is not called from here; it is set directly only
    // when the project has no such device.
    if (const CDeviceInfo* device = SystemDevice(kLanguageDevice))
        WriteWordAndReadBack(*device, m_language);
    else if (CTextManager* texts = CTextManager::GetInstance())
        texts->SetCurLanguageID(m_language);
    _EndPress();
}

void CChangeLangAction::EndAction(QWidget* view)
{
    _Release(view, Release::Redraw);
}

void CChangeStationAction::SetStation(uint8_t first, uint8_t second)
{
    m_station[0] = first;
    m_station[1] = second;
}

void CChangeStationAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    _EndPress();
}

void CChangeStationAction::EndAction(QWidget* view)
{
    _Release(view, Release::RedrawInTouchMode);
}

// Only the flag value 1 marks a character; DoAction hands on any other value as a plain key.
void CKeyAction::SetKey(uint16_t code, uint8_t isCharacter)
{
    m_key = code;
    m_isCharacter = isCharacter;
}

void CKeyAction::DoAction(platform::WindowId screen, QWidget* view)
{
    _BeginPress(view);
    // Caps Lock (1024) is the keypad's own state; the PC keyboard's is left alone.
    if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance())
        gateway->SetInputKey(screen, m_key, m_isCharacter == 1 ? KEYPAD_PARAM_CHARACTER : 0);
    _EndPress();
}

void CKeyAction::EndAction(QWidget* view)
{
    _Release(view, Release::Redraw);
}

void CCursorAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    // Without an active adapter there is no input to move from, and only the press shows. The
    // adapter type tells the gateway whether the move comes from the system keypad.
    if (CInputBufferAdapter* adapter = gateway ? gateway->GetCurAdapter() : nullptr) {
        const bool isSystem = adapter->GetAdapterType() == INPUT_ADAPTER_VKEYPAD;
        if (m_direction == kNext)
            gateway->NextInputOrder(false, isSystem);
        else if (m_direction == kPrevious)
            gateway->PrevInputOrder(isSystem);
    }
    _EndPress();
}

void CCursorAction::EndAction(QWidget* view)
{
    _Release(view, Release::Redraw);
}

CExitAction::CExitAction(uint32_t mode, uint32_t value, const QString& program)
    : m_mode(mode), m_value(value), m_program(program)
{
}

CExitAction::~CExitAction() = default;

void CExitAction::SetArgumentDevice(CDeviceInfo* device)
{
    m_argumentDevice.reset(device);
}

void CExitAction::DoAction(platform::WindowId screen, QWidget* view)
{
    // EndAction releases only a press that this call has begun. The flag is cleared first, so that
    // a refused mode does not release on the strength of an earlier press.
    m_pressed = false;
    if (m_mode != kClosePopup) {
        IsRefusedByProduct();
        return;
    }
    m_pressed = true;
    _BeginPress(view);
    // Outside a popup the window must not be closed, so the touch then only shows its press.
    if (m_inPopup)
        platform::PostMsg(screen, WM_CLOSE, 0, 0);
    _EndPress();
}

void CExitAction::EndAction(QWidget* view)
{
    if (m_pressed)
        _Release(view, Release::NoRedraw);
}

void CPrintScreenAction::SetPrintChoice(uint8_t choice, uint16_t value)
{
    m_choice = choice;
    m_value = value;
}

void CPrintScreenAction::DoAction(platform::WindowId, QWidget*)
{
    IsRefusedByProduct();
}

void CPrintAlarmAction::DoAction(platform::WindowId, QWidget*)
{
    IsRefusedByProduct();
}

void CPrintLogAction::DoAction(platform::WindowId, QWidget*)
{
    // The action counts as unfinished from the press until EndAction sets the mark again.
    SetFinishedEndAction(false);
}

void CPrintLogAction::EndAction(QWidget*)
{
    SetFinishedEndAction(true);
}

void CTaskWindowAction::DoAction(platform::WindowId screen, QWidget* view)
{
    _BeginPress(view);
    platform::PostMsg(screen, UM_SHOW_STATUS_BAR, 1, 0);
    _EndPress();
}

void CTaskWindowAction::EndAction(QWidget* view)
{
    _Release(view, Release::Redraw);
}

void CFarviewAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    // The press shows even when no notify window has been set.
    if (m_notify != 0)
        platform::PostMsg(m_notify, UM_REMOTE_ACTION, 1, m_parameter);
    _EndPress();
}

void CFarviewAction::EndAction(QWidget* view)
{
    _Release(view, Release::RedrawInTouchMode);
}

CAuthAction::CAuthAction() : m_adapter(std::make_unique<CInputASCIIAdapterForAuth>(kPasswordLength, nullptr))
{
    // The user's own keypad screen is chosen only if the security manager exists and does not ask
    // for the system keypad.
    m_adapter->SetTrigger(new CDefaultTrigger);
    CSecurityManager* security = CSecurityManager::GetInstance();
    if (security && !security->UseSysKeypad()) {
        m_adapter->SetUseKeypad(1);
        m_adapter->SetKeypadScreen(kWindowScreenKind | security->GetUserKeypad());
    }
}

CAuthAction::~CAuthAction()
{
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    // The adapter is deleted right after this body, so an active one must leave the gateway first,
    // or the gateway would keep a dangling pointer. The automatic cursor is locked meanwhile so
    // that it does not move during the change.
    if (gateway && m_adapter->IsActive()) {
        gateway->LockAutoCursor();
        gateway->DetachAdapter();
        gateway->ResetInputOrder();
        gateway->UnlockAutoCursor();
    }
}

void CAuthAction::DoAction(platform::WindowId screen, QWidget*)
{
    // Inside a multi action the running state is not set here; the done state below is set in both
    // cases.
    if (!IsInMultiAction())
        SetStatus(ACTION_STATUS_RUNNING);
    if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance()) {
        // Level, result window and digits are set before attaching, so that the entry is complete
        // when the gateway takes it.
        m_adapter->SetSecurityLevel(GetSecurityLevel());
        m_adapter->SetResultWindow(screen);
        m_adapter->SetDigits(12, 0);
        gateway->LockAutoCursor();
        const bool attached = gateway->AttachAdapter(m_adapter.get(), screen, true);
        gateway->UnlockAutoCursor();
        CProjectProperty* property = CProjectProperty::GetInstance();
        // The login mode starts only if the gateway took the adapter.
        if (attached && property)
            property->SetAuthMode(1);
    }
    SetStatus(ACTION_STATUS_DONE);
}

void CAuthAction::EndAction(QWidget* view)
{
    _Release(view, Release::NoRedraw);
}

CNumericInputAction::CNumericInputAction()
{
    AddDeviceSlots(3);
}

CNumericInputAction::~CNumericInputAction()
{
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    uint32_t key = 0, order = 0;
    uint8_t firstByte = 0, group = 0;
    // The adapter is used here, so it must outlive this action or be set to null before. Its entry
    // in the input order is removed with the same key, group and order that it reports.
    if (gateway && m_adapter && m_adapter->GetGroupOrderInfo(key, firstByte, group, order))
        gateway->RemoveGroupOrderInfo(key, group, order, m_adapter);
}

void CNumericInputAction::DoAction(platform::WindowId screen, QWidget*)
{
    if (!IsInMultiAction())
        SetStatus(ACTION_STATUS_RUNNING);
    // Without an adapter the touch does nothing but pass through its states.
    if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance(); gateway && m_adapter) {
        gateway->LockAutoCursor();
        gateway->AttachAdapter(m_adapter, screen, true);
        gateway->UnlockAutoCursor();
    }
    SetStatus(ACTION_STATUS_DONE);
}

void CNumericInputAction::EndAction(QWidget* view)
{
    _Release(view, Release::NoRedraw);
}
