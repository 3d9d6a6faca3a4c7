// The online project's status monitor, control authority and screen
// synchronisation.

#include "farview/session/Farview.h"

#include "farview/session/Control_passwordDlg.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/session/NimLinkDataClient.h"
#include "farview/shell/ResManager.h"
#include "include/UserMessages.h"
#include "kadkit/MainWindow.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"

namespace {

constexpr uint32_t kAuthorityRefused = 115;
constexpr uint32_t kOtherHolder = 134;
constexpr uint32_t kAuthoritySuccess = 147;
constexpr uint32_t kSuccessCaption = 149;
constexpr uint32_t kWrongPassword = 150;
constexpr uint32_t kFailCaption = 151;
constexpr int kStatusTimeout = 1;
constexpr int kStatusSessionEnded = 2;
// The remote-user record: a password flag at 24 and the password at 26.
constexpr size_t kRemoteUserSize = 48;
constexpr size_t kPasswordFlagAt = 24;
constexpr size_t kPasswordAt = 26;
constexpr size_t kPasswordChars = 11;

CFarview::PasswordPrompt& Prompt()
{
    static CFarview::PasswordPrompt prompt;
    return prompt;
}

struct RemoteUser {
    uint16_t passwordRequired = 0;
    QString password;
};

// A missing tail counts as zeros.
RemoteUser ParseRemoteUser(const std::vector<uint8_t>& answer)
{
    std::array<uint8_t, kRemoteUserSize> record{};
    std::copy_n(answer.begin(), std::min(answer.size(), record.size()), record.begin());
    platform::ByteReader reader(record.data(), record.size());
    RemoteUser user;
    reader.Skip(kPasswordFlagAt);
    user.passwordRequired = reader.ReadU16();
    reader.Seek(kPasswordAt);
    for (size_t i = 0; i < kPasswordChars; ++i) {
        const uint16_t c = reader.ReadU16();
        if (c == 0 || !reader.Ok())
            break;
        user.password += QChar(c);
    }
    return user;
}

bool AskPassword(QString& entered)
{
    if (Prompt())
        return Prompt()(entered);
    CResManager res;
    CControl_passwordDlg dlg;
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    entered = dlg.m_strPassword;
    return true;
}

}  // namespace

void CFarview::SetPasswordPromptForTesting(PasswordPrompt prompt)
{
    Prompt() = std::move(prompt);
}

void CFarview::StartMonitor()
{
    if (m_bMonitorMade)
        return;
    m_bMonitorMade = true;
    m_bMonitorRunning = true;
    m_monitorEnded.Reset();
    m_monitorResume.Reset();
    // Made suspended: it waits until the frame resumes it (or a stop).
    m_monitor = platform::Thread([this] {
        m_monitorResume.Wait();
        MonitorLoop();
        m_monitorEnded.Set();
    });
}

void CFarview::ResumeMonitor()
{
    if (m_bMonitorMade)
        m_monitorResume.Set();
}

void CFarview::StopMonitor()
{
    m_bMonitorRunning = false;
    if (!m_monitor.joinable())
        return;
    m_monitorResume.Set();
    m_monitorWake.Set();
    // The monitor may be inside a send to a window of this thread: serve it
    // while waiting, or the two would wait for each other.
    if (auto* poster = platform::QtPoster::Installed())
        poster->WaitServingSends(m_monitorEnded, platform::kInfinite);
    else
        m_monitorEnded.Wait();
    m_monitor.join();
}

void CFarview::MonitorLoop()
{
    m_monitorWake.Reset();
    while (m_bMonitorRunning) {
        _tagPANEL_STATUS status;
        // Read before the request goes: a grant from now on may come
        // before the answer is taken in.
        const uint32_t grants = m_authorityGrants;
        const int result =
            m_pClient ? m_pClient->GetStatus(m_wSessionId, &status,
                                             [this](int tried, int tries) { StatusTryMissed(tried, tries); })
                      : -1;
        if (result == 0) {
            StatusAnswered();
            if (m_bMonitorRunning)
                UpdateStatus(status, grants);
        } else if (result == kStatusTimeout) {
            break;  // the client has posted the time-out notice
        } else if (result == kStatusSessionEnded) {
            platform::PostMsg(kadkit::MainWindow(), UM_PANEL_DISCONNECTED, 0, 0);
            break;
        }
        if (m_bMonitorRunning) {
            m_monitorWake.Reset();
            m_monitorWake.Wait(kMonitorIntervalMs);
        }
    }
}

void CFarview::StatusTryMissed(int tried, int tries)
{
    // The tries go on as the settings say; meanwhile the user sees that the
    // values shown are no longer the panel's.
    m_nStatusTries = tries;
    m_nStatusTry = tried + 1;
    platform::DebugLog(QStringLiteral("status monitor: try %1 of %2 went unanswered").arg(tried).arg(tries));
    platform::PostMsg(kadkit::MainWindow(), UM_UPDATE_STATUSBAR, 0, 0);
}

void CFarview::StatusAnswered()
{
    if (m_nStatusTry.exchange(0) == 0)
        return;
    m_nStatusTries = 0;
    platform::PostMsg(kadkit::MainWindow(), UM_UPDATE_STATUSBAR, 0, 0);
}

void CFarview::UpdateStatus(const _tagPANEL_STATUS& status)
{
    UpdateStatus(status, m_authorityGrants);
}

void CFarview::UpdateStatus(const _tagPANEL_STATUS& status, uint32_t grants)
{
    bool changed = false;
    {
        std::lock_guard lock(m_statusLock);
        if (m_bMonitorRunning && status.dwProjectStamp != m_status.dwProjectStamp) {
            platform::PostMsg(kadkit::MainWindow(), UM_PROJECT_CHANGED, 0, 0);
            return;
        }
        changed = !(status == m_status);
        m_status = status;
    }
    const DeviceServices& services = DeviceServicesInForce();
    if (services.setBeingTimeout)
        services.setBeingTimeout(status.dwTimeoutBits);
    bool lost = false;
    {
        // A record asked for before the authority was given names no holder
        // (or the one before): it neither takes the authority away nor
        // names the holder; the next one tells. Under the lock a grant
        // cannot come between the look and the change.
        std::lock_guard lock(m_authorityLock);
        if (grants == m_authorityGrants) {
            m_wHolderSessionId = status.HolderSession();
            m_dwHolderAddress = status.dwHolderAddress;
            if (m_bCtrlRight && status.HolderSession() != m_wSessionId &&
                status.dwHolderAddress != m_dwPanelAddress) {
                m_bCtrlRight = false;
                lost = true;
            }
        }
    }
    // The authority is told whenever it goes, also by a record equal to the
    // one before: a grant since that record changed nothing the record shows.
    if (changed || lost)
        platform::SendMsg(kadkit::MainWindow(), UM_UPDATE_STATUSBAR, 0, 0);
    if (lost)
        platform::PostMsg(kadkit::MainWindow(), UM_CONTROL_RIGHT_LOST, 0, 0);
    if (!m_bMonitorRunning)
        return;
    if (services.writeSystemBit)
        services.writeSystemBit(HS_BIT_CONTROL_AUTHORITY, m_bCtrlRight);
    if (!m_bMonitorRunning)
        return;
    const CProjectProperty* property = CProjectProperty::GetInstance();
    if (property && IsScreenSync() && !m_bCtrlRight && property->GetCurBaseScreen(0) != status.dwScreenNo)
        platform::SendMsg(kadkit::MainWindow(), UM_GOTO_SCREEN, status.dwScreenNo, 0);
}

void CFarview::RequestControlAuthority()
{
    if (!m_pClient)
        return;
    std::vector<uint8_t> answer;
    if (m_pClient->PrepareSpecialFile(LINK_SPECIAL_REMOTE_USER, answer) == 1) {
        const RemoteUser user = ParseRemoteUser(answer);
        while (user.passwordRequired != 0) {
            QString entered;
            if (!AskPassword(entered))
                return;  // nothing goes to the panel
            CResManager res;
            if (entered == user.password) {
                FarviewMessageBox(nullptr, CResManager::LoadString(kAuthoritySuccess), QMessageBox::Information,
                                  QMessageBox::Ok, CResManager::LoadString(kSuccessCaption));
                break;
            }
            FarviewMessageBox(nullptr, CResManager::LoadString(kWrongPassword), QMessageBox::Warning, QMessageBox::Ok,
                              CResManager::LoadString(kFailCaption));
        }
    }
    CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (!screens)
        return;
    const int r = m_pClient->SetControlAuthority(m_wSessionId, 1);
    if (r == 0) {
        {
            std::lock_guard lock(m_authorityLock);
            ++m_authorityGrants;
            m_bCtrlRight = true;
            m_dwHolderAddress = m_dwPanelAddress.load();
            m_wHolderSessionId = m_wSessionId.load();
        }
        const DeviceServices& services = DeviceServicesInForce();
        if (services.writeSystemBit)
            services.writeSystemBit(HS_BIT_CONTROL_AUTHORITY, true);
        screens->SetHasCtrlRight(1);
        if (services.deleteGlobalScreenDevices)
            services.deleteGlobalScreenDevices();
        if (screens->IsScreenSyncMode() && screens->HasCtrlRight())
            SendGlobalWindowScreens();
    } else if (r == -2 || r == -3) {
        CResManager res;
        FarviewMessageBox(nullptr, CResManager::LoadString(r == -2 ? kAuthorityRefused : kOtherHolder),
                          QMessageBox::Warning);
    }
}

void CFarview::SendGlobalWindowScreens()
{
    const DeviceServices& services = DeviceServicesInForce();
    if (!services.readSystemWord)
        return;
    const uint32_t devices[2] = {HS_GLOBAL_WINDOW1_SCREEN, HS_GLOBAL_WINDOW2_SCREEN};
    for (int window = 1; window <= 2; ++window) {
        uint16_t screen = 0;
        if (services.readSystemWord(devices[window - 1], screen))
            ChangeGlobalWindowScreen(window, screen);
    }
}

void CFarview::ReleaseControlAuthority()
{
    CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (!m_pClient || !screens)
        return;
    m_bCtrlRight = false;
    screens->SetHasCtrlRight(0);
    m_pClient->SetControlAuthority(m_wSessionId, 0);
    const DeviceServices& services = DeviceServicesInForce();
    if (services.writeSystemBit)
        services.writeSystemBit(HS_BIT_CONTROL_AUTHORITY, false);
    m_dwHolderAddress = 0;
    m_wHolderSessionId = 0;
}

void CFarview::SetScreenSyncMode(int on)
{
    CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (!screens || !m_bConnected)
        return;
    screens->SetScreenSyncMode(on);
    const DeviceServices& services = DeviceServicesInForce();
    if (!on && services.deleteGlobalScreenDevices)
        services.deleteGlobalScreenDevices();
    if (on && screens->HasCtrlRight())
        SendGlobalWindowScreens();
}

void CFarview::ChangeGlobalWindowScreen(int window, int screen)
{
    if (window < 1 || window > 2 || !m_pClient || !IsScreenSync() || !HasCtrlRight())
        return;
    const CProjectProperty* property = CProjectProperty::GetInstance();
    if (property && property->GetSystemDev(static_cast<uint8_t>(window + 1)))
        return;  // the project's own device carries it
    m_pClient->ChangeScreen((static_cast<uint32_t>(window) << 16) | static_cast<uint16_t>(screen));
}

void CFarview::ChangePanelScreen(uint16_t screen)
{
    if (!m_pClient || !IsScreenSync())
        return;
    const CProjectProperty* property = CProjectProperty::GetInstance();
    const CDeviceInfo* device = property ? property->GetSystemDev(0) : nullptr;
    const DeviceServices& services = DeviceServicesInForce();
    // A project with a base-screen device changes the panel's screen through
    // that device alone; without a device writer nothing can be written.
    if (device) {
        if (services.writeDevice)
            services.writeDevice(*device, screen);
        return;
    }
    m_pClient->ChangeScreen(screen);
}
