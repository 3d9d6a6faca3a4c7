// The runtime view's notices: the system alarm window, the communication
// error bar, the status lamp, the buzzers and backlight, and the requests it
// passes on to screen window 0.

#include "farview/runtime/PanelhostDlg.h"

#include "alertor/storage/SystemAlarmStorage.h"
#include "farview/runtime/CommStatusDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/runtime/SysAlarmDlg.h"
#include "devrun/collector/DataCollector.h"
#include "include/PathType.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/HWWrap.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/special/SpecialDevManager.h"

#include <algorithm>
#include <cstring>

namespace {

// The panel's status lamp: 1 normal, 2 alarm or communication fault.
constexpr ETC_PERIP kStatusLamp = 109;
constexpr uint32_t kLampNormal = 1;
constexpr uint32_t kLampFault = 2;
constexpr ETC_PERIP kBacklight = 10;
constexpr uint32_t kBacklightBit = 0x2003B65;
// The pause of a backlight blink asked for by the backlight bit.
constexpr uint32_t kBacklightBlinkMs = 5000;
// The buzzer sounds this long at a touch, and at every tick of the error
// buzzer timer while errors are shown.
constexpr uint32_t kBuzzMs = 50;
constexpr int kConnections = 16;
// A line of the error bar holds at most this many characters.
constexpr int kMaxLineLength = 259;
// Display records whose screen windows run the flow-alarm band.
constexpr uint32_t kDisplayShowsFlowAlarm = 0x2;
// Where the repair notice puts a new system alarm window: this much above
// the display's middle.
constexpr int kRepairPlaceOffset = 200;

// Puts one error into one of four shapes, chosen by whether it has text, whether the connection
// number is negative and whether the error number is -1, which reads as a time-out. For example,
// index 2 of 3 on connection 4 with error 0x15 and no text gives "[2/3] PLC[4]:[Error:0x0015] ".
// The error's text is appended and never passed through the format string, so a percent sign in it
// stays as it is.
QString ErrorLine(int index, int count, const CErrorData& error)
{
    const int c = error.GetCommID();
    const int e = error.GetErrorNumber();
    // Only the low 16 bits are printed, so the code fills exactly four hex digits: -2 becomes
    // FFFE, not FFFFFFFE.
    const unsigned code = unsigned(e) & 0xFFFF;
    const QString text = error.GetErrorString();
    QString line;
    if (text.isEmpty())
        line = e == -1 ? QString::asprintf("[%d/%d] PLC[%d]:[Timeout] ", index, count, c)
                       : QString::asprintf("[%d/%d] PLC[%d]:[Error:0x%04X] ", index, count, c, code);
    else if (c < 0)
        line = QString::asprintf("[%d/%d] ", index, count) + text + u' ';
    else if (e == -1)
        line = QString::asprintf("[%d/%d] PLC[%d]:[Timeout]:", index, count, c) + text + u' ';
    else
        line = QString::asprintf("[%d/%d] PLC[%d]:[Error:0x%04X]:", index, count, c, code) + text + u' ';
    // The cut falls at the end, so an overlong line loses the tail of its text and keeps the
    // counter and connection in front.
    return line.left(kMaxLineLength);
}

}  // namespace

CCommStatusDlg* CPanelhostDlg::CommStatusWindow() const
{
    return m_commStatusDlg.data();
}

void CPanelhostDlg::SetStatusLamp(uint32_t value)
{
    if (CHWWrap* hardware = CHWWrap::GetInstance())
        hardware->ETCWrite(kStatusLamp, value);
}

bool CPanelhostDlg::AnyCommTimeout() const
{
    // Without a special device manager the answer is no time-out, so the lamp then depends on the
    // alarms alone.
    CSpecialDevManager* special = CSpecialDevManager::GetInstance();
    return special && special->IsAnyCommTimeout();
}

// ---- System alarms ----

void CPanelhostDlg::ShowSystemAlarms(const QPoint& place, bool enable)
{
    CScreenManager* screen = ScreenWindow();
    CSystemAlarmStorage* storage = CSystemAlarmStorage::GetInstance();
    if (!screen || !storage)
        return;
    std::list<QString> messages;
    const int count = storage->GetAllAlarmMsg(messages);
    // The place counts only when the dialog is made. A later call reuses the dialog where it
    // stands and just replaces its messages.
    if (!m_sysAlarmDlg) {
        auto* dialog = new CSysAlarmDlg(screen);
        dialog->setCursor(Qt::ArrowCursor);
        dialog->move(place);
        m_sysAlarmDlg = dialog;
    }
    // The member can hold any QWidget through SetSystemAlarmWindow, hence the cast: a window of
    // another kind is still shown and counted but gets no messages.
    if (auto* dialog = dynamic_cast<CSysAlarmDlg*>(m_sysAlarmDlg.data()))
        dialog->SetAlarms(count, messages);
    m_sysAlarmDlg->show();
    if (enable)
        m_sysAlarmDlg->setEnabled(true);
    // Notices can repeat while the window is already open. The flag lets it raise the screen's
    // open-window count once, and OnHideSystemAlarm lowers it once; without the flag the count
    // would drift upwards with each alarm.
    if (!m_sysAlarmCounted) {
        screen->IncrementOpenWindows();
        m_sysAlarmCounted = true;
    }
}

intptr_t CPanelhostDlg::OnSystemAlarmOccurred(uintptr_t, intptr_t)
{
    if (!m_pProperty || !ScreenWindow())
        return 0;
    CSystemAlarmStorage* storage = CSystemAlarmStorage::GetInstance();
    // An alarm while drawing is paused waits for the next notice.
    if (m_pProperty->ShowSystemAlarm() && storage && storage->GetNotRepairedAlarmCount() > 0 &&
        !m_pProperty->IsPauseDrawMode()) {
        // Over the lower half of the main window.
        const QRect main = window()->frameGeometry();
        // With a frame whose top is 0 and height 600, QRect's bottom is 599, so a new window
        // starts at y 299, flush with the frame's left edge.
        ShowSystemAlarms(QPoint(main.left(), (main.top() + main.bottom()) / 2), true);
    }
    // The lamp turns to fault even when the window stays away because the project hides system
    // alarms or drawing is paused.
    SetStatusLamp(kLampFault);
    return 0;
}

// Handles both outcomes of a repair: while unrepaired alarms remain the window is refreshed, and
// when none remain it is hidden. Without an alarm storage the count is taken as 0, provided a
// screen list exists.
intptr_t CPanelhostDlg::OnSystemAlarmRepaired(uintptr_t, intptr_t)
{
    CSystemAlarmStorage* storage = CSystemAlarmStorage::GetInstance();
    if (!m_pProperty || !ScreenWindow() || (!storage && !CScreenList::GetInstance()))
        return 0;
    const uint32_t unrepaired = storage ? storage->GetNotRepairedAlarmCount() : 0;
    if (m_pProperty->ShowSystemAlarm()) {
        if (unrepaired > 0) {
            // While drawing is paused the window is left as it is, neither refreshed nor hidden,
            // since alarms still remain.
            if (!m_pProperty->IsPauseDrawMode()) {
                const CScreenList* list = CScreenList::GetInstance();
                const _tagDispDevInfo* display = list ? CScreenList::GetInstance()->GetDisplayByID(0) : nullptr;
                const int height = display ? int(display->height) : 0;
                // The offset is halved along with the height: a display 600 high gives y = (600 -
                // 200) / 2 = 200. Passing false leaves the window's enabled state as it was.
                ShowSystemAlarms(QPoint(0, (height - kRepairPlaceOffset) / 2), false);
            }
        } else if (m_sysAlarmDlg) {
            OnHideSystemAlarm(0, 0);
        }
    }
    // A repaired alarm alone does not clear the lamp; it returns to normal only when no alarm is
    // unrepaired and no communication time-out is reported.
    SetStatusLamp(unrepaired > 0 || AnyCommTimeout() ? kLampFault : kLampNormal);
    return 0;
}

intptr_t CPanelhostDlg::OnHideSystemAlarm(uintptr_t, intptr_t)
{
    CScreenManager* screen = ScreenWindow();
    if (!m_pProperty || !screen || !m_pProperty->ShowSystemAlarm() || !m_sysAlarmDlg)
        return 0;
    // The dialog is hidden, not deleted, so the next alarm finds it again and ShowSystemAlarms
    // skips creation.
    m_sysAlarmDlg->hide();
    if (m_sysAlarmCounted) {
        screen->DecrementOpenWindows();
        m_sysAlarmCounted = false;
    }
    return 0;
}

// ---- Flow alarms ----

intptr_t CPanelhostDlg::OnFlowAlarmChanged(uintptr_t, intptr_t)
{
    for (CScreenManager* screen : FlowAlarmScreens())
        screen->StartFlowAlarm();
    return 0;
}

intptr_t CPanelhostDlg::OnFlowAlarmReset(uintptr_t, intptr_t)
{
    for (CScreenManager* screen : FlowAlarmScreens())
        screen->StopFlowAlarm(true);
    return 0;
}

// Works the list out afresh for each notice. Screen windows already destroyed read as null through
// their QPointer and are skipped, as are displays the screen list does not know. The plain
// pointers returned are meant for use at once, not for keeping.
std::vector<CScreenManager*> CPanelhostDlg::FlowAlarmScreens() const
{
    std::vector<CScreenManager*> screens;
    CScreenList* list = CScreenList::GetInstance();
    for (const QPointer<CScreenManager>& screen : m_screens) {
        const _tagDispDevInfo* display = screen && list ? list->GetDisplayByID(screen->GetDisplayID()) : nullptr;
        // Only bit 1 of the flags decides: 0x6 passes, 0x5 does not.
        if (display && (display->flags & kDisplayShowsFlowAlarm))
            screens.push_back(screen.data());
    }
    return screens;
}

// ---- Communication errors ----

intptr_t CPanelhostDlg::OnCommTimeoutState(uintptr_t wParam, intptr_t lParam)
{
    // The connection number comes from a collector; one outside the sixteen
    // would name another system bit.
    if (wParam >= uintptr_t(kConnections)) {
        // A bad number only skips the bit and the lamp; the error bar below is still refreshed
        // from the collectors.
        platform::DebugLog(QStringLiteral("runtime view: a time-out notice names connection %1, "
                                          "which no project has; no time-out bit is changed")
                               .arg(qulonglong(wParam)));
    } else if (CSpecialDevManager* special = CSpecialDevManager::GetInstance()) {
        // 0 first time-out, 2 repeated, 1 back to normal.
        const uint8_t inTimeout = lParam != 1 ? 1 : 0;
        // The bits lie side by side, one per connection, so connection 3 writes base + 3. The
        // range check above keeps the offset within 0 to 15.
        special->SetBitDeviceValue(HS_BIT_COMM_TIMEOUT_BASE + uint32_t(wParam), &inTimeout, 1);
        if (CHWWrap::GetInstance() && CSystemAlarmStorage::GetInstance()) {
            const bool alarms = CSystemAlarmStorage::GetInstance()->GetNotRepairedAlarmCount() > 0;
            // Worked out after the bit is written. One connection's return to normal leaves the
            // lamp at fault while another time-out is reported or an alarm is unrepaired.
            SetStatusLamp(special->IsAnyCommTimeout() || alarms ? kLampFault : kLampNormal);
        }
    }
    RefreshCommErrorWindow();
    return 0;
}

intptr_t CPanelhostDlg::OnCommNak(uintptr_t wParam, intptr_t lParam)
{
    if (wParam >= uintptr_t(kConnections)) {
        platform::DebugLog(QStringLiteral("runtime view: a NAK notice names connection %1, which no "
                                          "project has; no NAK bit is changed")
                               .arg(qulonglong(wParam)));
    } else if (CSpecialDevManager* special = CSpecialDevManager::GetInstance()) {
        // Any non-zero lParam sets the bit and 0 clears it. Unlike a time-out notice, a NAK does
        // not touch the status lamp.
        const uint8_t nak = lParam != 0 ? 1 : 0;
        special->SetBitDeviceValue(HS_BIT_COMM_NAK_BASE + uint32_t(wParam), &nak, 1);
    }
    RefreshCommErrorWindow();
    return 0;
}

intptr_t CPanelhostDlg::OnCommStatusRefresh(uintptr_t, intptr_t)
{
    RefreshCommErrorWindow();
    return 0;
}

// Brings the bar in line with the errors the collectors hold now, so the notices need not say what
// changed. The bar is made at the first error, refilled while errors remain and destroyed when
// none are left. If the project does not show communication errors, nothing is done.
void CPanelhostDlg::RefreshCommErrorWindow()
{
    CScreenManager* screen = ScreenWindow();
    CDeviceAcq* acquisition = CDeviceAcq::GetInstance();
    if (!screen || !acquisition || !m_pProperty || !m_pProperty->ShowCommError())
        return;
    // With the one-time setting, a bar closed through OnCloseCommStatus stays away; without it,
    // the next refresh that finds errors makes a new one.
    if (m_pProperty->ShowOneTimeCommError() && m_commWindowClosed)
        return;
    std::vector<CErrorData> errors;
    for (int connection = 0; connection < kConnections; ++connection) {
        // A connection without a collector is skipped. The errors of all sixteen go into one list,
        // so the "[1/3]" counters run across connections.
        if (CDataCollector* collector = acquisition->GetDataCollectorObj(uint8_t(connection)))
            collector->GetAllErrMsg(errors);
    }
    const int count = int(errors.size());
    if (count == 0) {
        if (m_commStatusDlg)
            DestroyCommStatusWindow();
        return;
    }
    const bool buzzer = m_pProperty->BuzzerOnCommError();
    // Creation raises the screen's open-window count and registers the bar as its hosted window.
    // No separate flag is needed as for the alarm window: the bar's existence records that it was
    // counted.
    if (!m_commStatusDlg) {
        auto* bar = new CCommStatusDlg(screen);
        m_errorBuzzerOn = true;
        bar->SetBuzzerState(1);
        if (!buzzer)
            bar->EnableBuzzer(false);
        bar->setCursor(Qt::ArrowCursor);
        bar->move(0, 0);
        m_commStatusDlg = bar;
        screen->IncrementOpenWindows();
        screen->SetHostedWindow(bar);
    }
    // Clearing and refilling happen between Lock and Unlock, and the controls are updated only
    // after that, from the complete list.
    m_commStatusDlg->Lock();
    m_commStatusDlg->ClearMessages();
    for (int i = 0; i < count; ++i)
        m_commStatusDlg->AddMessage(ErrorLine(i + 1, count, errors[size_t(i)]));
    m_commStatusDlg->Unlock();
    m_commStatusDlg->UpdateControls();
    m_commStatusDlg->show();
    m_commStatusDlg->raise();
    // Starting a running QTimer begins its interval again, so without this check frequent notices
    // could keep putting off the next tick and the buzzer with it.
    if (buzzer && !m_errorBuzzerTimer.isActive())
        m_errorBuzzerTimer.start();
}

// Callers check that the bar exists first, because the open-window count is lowered here without a
// test. The screen lets go of its hosted window before the delete, so it is not left holding a
// dangling pointer.
void CPanelhostDlg::DestroyCommStatusWindow()
{
    CScreenManager* screen = ScreenWindow();
    if (screen)
        screen->SetHostedWindow(nullptr);
    delete m_commStatusDlg.data();
    m_commStatusDlg = nullptr;
    m_errorBuzzerTimer.stop();
    if (screen)
        screen->DecrementOpenWindows();
}

void CPanelhostDlg::OnErrorBuzzerTimer()
{
    // The QPointer turns null if the bar is destroyed elsewhere, for instance along with its
    // parent screen window; a tick after that stays silent.
    if (!m_commStatusDlg)
        return;
    m_errorBuzzerOn = m_commStatusDlg->GetBuzzerState() == 1;
    // Passing 1 sounds the buzzer even when the touch buzzer is switched off; the bar's own state
    // decides instead.
    if (m_errorBuzzerOn)
        OnTouchBuzzer(1, 0);
}

intptr_t CPanelhostDlg::OnCloseCommStatus(uintptr_t wParam, intptr_t)
{
    // wParam 1 asks for nothing in this program.
    if (wParam != 0)
        return 0;
    if (m_commStatusDlg)
        DestroyCommStatusWindow();
    // Noted even when no bar was open, so under the one-time setting this request also keeps a
    // first bar from appearing.
    m_commWindowClosed = true;
    return 0;
}

// Unlike OnCloseCommStatus, this leaves m_commWindowClosed alone, so it does not count as a
// one-time dismissal.
void CPanelhostDlg::CloseCommStatusWindow()
{
    if (m_commStatusDlg)
        DestroyCommStatusWindow();
    m_errorBuzzerTimer.stop();
}

// ---- Lamp, buzzer, backlight, devices ----

intptr_t CPanelhostDlg::OnSetStatusLamp(uintptr_t, intptr_t lParam)
{
    SetStatusLamp(uint32_t(lParam));
    return 0;
}

intptr_t CPanelhostDlg::OnTouchBuzzer(uintptr_t wParam, intptr_t)
{
    CHWWrap* hardware = CHWWrap::GetInstance();
    // wParam 1 forces the sound; any other value obeys the touch buzzer setting.
    if (hardware && (m_touchBuzzerOn || wParam == 1))
        hardware->BUZControl(1, kBuzzMs);
    return 0;
}

intptr_t CPanelhostDlg::OnBacklight(uintptr_t wParam, intptr_t lParam)
{
    CHWWrap* hardware = CHWWrap::GetInstance();
    const auto pause = uint32_t(lParam);
    // Values 0 and 1 are written to the backlight as they are, and the pause in milliseconds
    // follows the write. Sleep holds up the calling thread, and the pause is kept even without
    // hardware. Values above 2 do nothing.
    if (wParam == 0 || wParam == 1) {
        if (hardware)
            hardware->ETCWrite(kBacklight, uint32_t(wParam));
        if (pause != 0)
            platform::CurrentClock().Sleep(pause);
    } else if (wParam == 2) {
        // A blink, only while no USB storage is plugged in.
        const bool usb = CStorageManager::NimGetFileAttributes(CProductInfo::PathText(PATH_USB)) != CStorageManager::DWORD(-1);
        // An attribute value of -1 means the path could not be found, which is taken as no USB
        // storage. The light then goes off, stays off for the pause and comes back on.
        if (!usb && hardware) {
            hardware->ETCWrite(kBacklight, 0);
            platform::CurrentClock().Sleep(pause);
            hardware->ETCWrite(kBacklight, 1);
        }
    }
    return 0;
}

intptr_t CPanelhostDlg::OnSetBacklightBit(uintptr_t wParam, intptr_t lParam)
{
    // Only the low byte of lParam counts, so 0x101 is written as 1. The bit is written whatever
    // wParam is; the blink needs both wParam and the value to be 1, and holds the thread for five
    // seconds.
    const auto value = uint8_t(lParam);
    CSpecialDevManager::sWrite2HSDevice(kBacklightBit, &value, 1, false);
    CHWWrap* hardware = CHWWrap::GetInstance();
    if (wParam == 1 && value == 1 && hardware) {
        hardware->ETCWrite(kBacklight, 0);
        platform::CurrentClock().Sleep(kBacklightBlinkMs);
        hardware->ETCWrite(kBacklight, 1);
    }
    return 0;
}

intptr_t CPanelhostDlg::OnWriteDevice(uintptr_t wParam, intptr_t lParam)
{
    // wParam carries a pointer, so the sender must keep the device description alive until this
    // handler has returned; it is not freed here.
    const auto* device = reinterpret_cast<const CDeviceInfo*>(wParam);
    if (!device)
        return 0;
    // The value travels in lParam: a device larger than it gets no more bytes
    // than lParam holds.
    const auto size = uint16_t(std::min<size_t>(device->m_Device.GetSize(), sizeof lParam));
    // The bytes are taken from the start of lParam in memory. On a little-endian machine a 2-byte
    // device sent 0x12345678 gets 0x5678, and where lParam has 8 bytes a 20-byte device gets only
    // 8.
    CActionMemWrap::SetDevData(*device, &lParam, size, 1, 0);
    return 0;
}

// ---- Requests for screen window 0 ----

intptr_t CPanelhostDlg::RelayToScreen(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The screen's own answer goes back to the sender; 0 stands in when the project has no screen
    // window.
    if (CScreenManager* screen = ScreenWindow())
        return screen->OnMessage(message, wParam, lParam);
    return 0;
}

intptr_t CPanelhostDlg::OnShowContrastDlg(uintptr_t wParam, intptr_t lParam)
{
    return RelayToScreen(UM_SHOW_CONTRAST_DLG, wParam, lParam);
}

intptr_t CPanelhostDlg::OnCloseContrastDlg(uintptr_t wParam, intptr_t lParam)
{
    return RelayToScreen(UM_CLOSE_CONTRAST_DLG, wParam, lParam);
}

intptr_t CPanelhostDlg::OnPrintScreen(uintptr_t wParam, intptr_t lParam)
{
    return RelayToScreen(UM_PRINT_SCREEN, wParam, lParam);
}

intptr_t CPanelhostDlg::OnShowStatusBar(uintptr_t wParam, intptr_t lParam)
{
    return RelayToScreen(UM_SHOW_STATUS_BAR, wParam, lParam);
}

// ---- The main frame moved ----

void CPanelhostDlg::MoveFloatingWindows(int dx, int dy)
{
    // Shifts by the frame's own movement, which keeps the offset between the two: a window at
    // (100, 299) moved by (10, -20) lands at (110, 279). A hidden window is left where it is.
    if (m_sysAlarmDlg && m_sysAlarmDlg->isVisible()) {
        m_sysAlarmDlg->move(m_sysAlarmDlg->pos() + QPoint(dx, dy));
        m_sysAlarmDlg->update();
    }
    if (CScreenManager* screen = ScreenWindow())
        screen->MoveTicketWindows(dx, dy);
}
