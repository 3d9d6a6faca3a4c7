#include "farview/runtime/ScreenManager.h"

#include "farview/runtime/ScreenScripts.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/screens/Screen.h"

#include <algorithm>

namespace {

// Screen kinds: display 0 shows base screens, display d > 0 its own kind.
constexpr uint32_t kBaseScreenKind = 0x6;
constexpr uint32_t kExtScreenKind = 0x10;
// A prepare phase waits for a build in progress in these steps, at most this often.
constexpr uint32_t kBuildWaitStepMs = 100;
constexpr int kBuildWaitSteps = 50;
// The switch phase gives the new screen a moment before the next message.
constexpr uint32_t kSwitchSettleMs = 10;
// Bit 2 of a display record's flags: its screen devices exist.
constexpr uint32_t kDisplayHasDevices = 0x4;

uint32_t Now()
{
    return platform::CurrentClock().TickCount();
}

bool IsRunning(int status)
{
    return status == ACQ_STARTED || status == ACQ_RESTARTED;
}

bool IsHalted(int status)
{
    return status == ACQ_PAUSED || status == ACQ_STOPPED;
}

void WriteHSWord(uint32_t address, uint16_t value)
{
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->SetWordDeviceValue(address, &value, sizeof value);
}

uint16_t ReadHSWord(uint32_t address)
{
    uint16_t value = 0;
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->GetWordDeviceValue(address, &value, sizeof value);
    return value;
}

// Writes the screen number to a report device in the device's own size.
void WriteReportDevice(const CDeviceInfo& device, uint32_t number)
{
    const auto length = uint16_t(std::min<size_t>(device.m_Device.m_nSize, sizeof number));
    if (length == 0)
        return;
    CActionMemWrap::SetDevData(device, 0, &number, length, 1, 0);
}

}  // namespace

// ---- The window of a display ----

uint32_t CScreenManager::ScreenId(uint32_t number) const
{
    const uint32_t kind = m_displayId == 0 ? kBaseScreenKind : (kExtScreenKind | m_displayId);
    return (number & 0xFFFF) | kind << 16;
}

CScreenManager* CScreenManager::CreateForDisplay(uint8_t display, std::recursive_mutex* screenChangeLock,
                                                 QWidget* parent)
{
    InstallScreenScripts(false);
    InstallFlowAlarmView(false);
    auto* manager = new CScreenManager(parent);
    manager->SetMouseMoveEvent(nullptr);
    manager->SetScreenChangeLock(screenChangeLock);
    manager->SetDisplay(display);
    manager->resize(int(manager->m_width), int(manager->m_height));
    manager->Init();
    if (CScreenList* list = CScreenList::GetInstance())
        list->UpdateDispHandle(display, manager->WindowId());
    manager->CreateBackBuffer();
    return manager;
}

int CScreenManager::ShowFirstScreen(uint32_t number)
{
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->SetCurBaseScreen(m_displayId, number);
    OnGotoScreen(number, kGotoPrepare);
    return ShowScreen(ScreenId(number));
}

// ---- UM_GOTO_SCREEN ----

intptr_t CScreenManager::OnGotoScreen(uintptr_t number, intptr_t phase)
{
    const auto n = uint32_t(number);
    switch (phase) {
    case kGotoPrepare:
        PrepareChange(n);
        break;
    case kGotoSwitch:
        // A switch to no screen changes nothing, but still ends a change
        // that a prepare began.
        if (n != 0)
            SwitchScreen(n);
        else
            EndChange();
        break;
    case kGotoRequest:
        // Both phases go through the window's own queue, so a change asked
        // for by a script waits until the window is free.
        platform::SendMsg(m_windowId, UM_GOTO_SCREEN, n, kGotoPrepare);
        platform::PostMsg(m_windowId, UM_GOTO_SCREEN, n, kGotoSwitch);
        break;
    default:
        break;
    }
    return 0;
}

// A screen the project does not have is never changed to.
bool CScreenManager::WantsChange(uint32_t number) const
{
    CScreenList* list = CScreenList::GetInstance();
    if (!list || !list->GetScreenInfoObj(ScreenId(number)))
        return false;
    if (!m_pCurScreen)
        return true;
    const CProjectProperty* property = CProjectProperty::GetInstance();
    return !property || number != property->GetCurBaseScreen(m_displayId);
}

void CScreenManager::PrepareChange(uint32_t number)
{
    if (!WantsChange(number))
        return;
    // A second prepare before its switch takes the lock only once, so that
    // the one switch that follows leaves it.
    if ((number & 1) == 0 && m_screenChangeLock && !m_screenChangeLockHeld) {
        m_screenChangeLock->lock();
        m_screenChangeLockHeld = true;
    }
    if (!m_alive) {
        LeaveScreenChangeLock();
        return;
    }
    if (CScreenList* list = CScreenList::GetInstance())
        list->ResetSwitchScreenEventHandle();
    for (int step = 0; m_building && step < kBuildWaitSteps; ++step)
        platform::CurrentClock().Sleep(kBuildWaitStepMs);
    EnterChangeWindowLock();
    if (m_pCurScreen)
        m_pCurScreen->SetEnable(false);
    PauseAcquisition();
    if (m_pCurScreen)
        m_pCurScreen->ClosePopupWindow();
}

void CScreenManager::SwitchScreen(uint32_t number)
{
    if (CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance())
        screens->SetBaseScreenID(uint16_t(number));
    const bool changes = WantsChange(number) && !m_building;
    if (changes) {
        CProjectProperty* property = CProjectProperty::GetInstance();
        WriteHSWord(HS_BASE_SCREEN, uint16_t(number));
        WriteHSWord(HS_PREV_BASE_SCREEN, uint16_t(property ? property->GetCurBaseScreen(m_displayId) : 0));
        if (property)
            property->SetCurBaseScreen(m_displayId, number);
        ShowScreen(ScreenId(number));
        WriteScreenReport(number);
        platform::CurrentClock().Sleep(kSwitchSettleMs);
    }
    if (CScreenList* list = CScreenList::GetInstance()) {
        list->RemoveGotoBaseCount();
        list->SetSwitchScreenEventHandle();
    }
    EndChange();
    // The main window names the base screen shown, whoever changed it (a
    // switch, a script, the engines). Sent, not posted: a later change must
    // not be undone by a stale notice.
    if (changes && m_displayId == 0)
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_GOTO_SCREEN, number, 0);
}

// Whatever the switch did, the change is over: the window lock and the
// acquisition that its prepare phase held go back, also when no screen was built.
void CScreenManager::EndChange()
{
    LeaveChangeWindowLock();
    ResumeAcquisition(true);
    LeaveScreenChangeLock();
}

void CScreenManager::WriteScreenReport(uint32_t number)
{
    CScreenList* list = CScreenList::GetInstance();
    _tagDispDevInfo* display = list ? list->GetDisplayByID(m_displayId) : nullptr;
    if (m_displayId == 0) {
        // A change the project asked for through its request word is
        // reported by the engine manager once the panel has it.
        const CProjectProperty* property = CProjectProperty::GetInstance();
        const CDeviceInfo* report = property ? property->GetSystemDev(SYSDEV_SCREEN_NUMBER) : nullptr;
        if (ReadHSWord(HS_SCREEN_CHANGE_REQUEST) == 0 && report)
            WriteReportDevice(*report, number);
    } else if (display && (display->flags & kDisplayHasDevices) && display->screenNumberDev) {
        WriteReportDevice(*display->screenNumberDev, number);
    }
    if (display)
        display->currentScreen = number;
}

void CScreenManager::EnterChangeWindowLock()
{
    if (m_changeLocked)
        return;
    m_windowLock.lock();
    m_changeLocked = true;
}

void CScreenManager::LeaveChangeWindowLock()
{
    if (!m_changeLocked)
        return;
    m_changeLocked = false;
    m_windowLock.unlock();
}

void CScreenManager::LeaveScreenChangeLock()
{
    if (!m_screenChangeLockHeld)
        return;
    m_screenChangeLockHeld = false;
    if (m_screenChangeLock)
        m_screenChangeLock->unlock();
}

// ---- Screen build ----

int CScreenManager::ShowScreen(uint32_t id)
{
    // The prepare phase holds the window lock; a build without one (the
    // runtime view's first screen after a skipped prepare) takes it here.
    EnterChangeWindowLock();
    MakeLocalScripts();
    if (!m_alive) {
        LeaveChangeWindowLock();
        m_building = false;
        return 1;
    }
    m_changeStartTick = Now();
    CScreenList* list = CScreenList::GetInstance();
    const CScreenInfo* info = list ? list->GetScreenInfoObj(id) : nullptr;
    if (info)
        m_showsFlowAlarm = info->IsShowFlowAlarm();
    if (!info || m_closing) {
        LeaveChangeWindowLock();
        return 0;
    }
    m_cycleCounter = 0;
    m_building = true;
    ReleaseBrokerActions();
    m_partialCopy = true;
    const bool gotDC = !m_windowDCHeld && AttachWindowDC();
    WriteChangeTiming(0);
    SuspendOldScreen();
    WriteChangeTiming(1);
    CGraphic* old = m_pCurScreen;
    m_pCurScreen = nullptr;
    m_pCurScreen = BuildScreen(*list, id);
    WriteChangeTiming(2);
    if (m_pCurScreen)
        OpenBuiltScreen(old);
    WriteChangeTiming(5);
    if (gotDC)
        ReleaseWindowDC();
    // A new window's refresh loop starts once the window lock is free: its
    // first cycle takes that lock at once, and a drawing thread woken while
    // the build still held it would sleep on it and wait to be woken again.
    const bool startRefresh = !m_refreshJob.Active() && m_pCurScreen;
    if (startRefresh) {
        m_refreshStop.Reset();
        m_alive = true;
        m_pCurScreen->SetEnable(true);
    }
    LeaveChangeWindowLock();
    if (startRefresh)
        StartRefreshThread();
    ResumeAcquisition(true);
    DeleteOldScreen(old);
    if (m_pCurScreen)
        m_pCurScreen->DoStartScript();
    if (m_pLocalScript)
        m_pLocalScript->Resume();
    m_building = false;
    WriteChangeTiming(6);
    return 0;
}

void CScreenManager::SuspendOldScreen()
{
    if (!m_refreshJob.Active() || !m_pCurScreen)
        return;
    if (m_pLocalScript)
        m_pLocalScript->Suspend();
    m_pCurScreen->DoEndScript();
}

CGraphic* CScreenManager::BuildScreen(CScreenList& list, uint32_t id)
{
    const std::span<const uint8_t> data =
        m_displayId == 0 ? list.GetBaseScreenBytes() : list.GetExtScreenBytes(m_displayId);
    if (data.empty())
        return nullptr;
    CGraphicFactory factory;
    CScreen* screen = factory.CreateScreen(m_screenMemoryDC.get(), m_windowId, id, false, m_screenMemoryDC.get(),
                                           &m_elementLock, data, this);
    if (!screen)
        return nullptr;
    if (m_pLocalScript)
        m_pLocalScript->BuildFor(id);
    if (m_pHWSwitch)
        m_pHWSwitch->InitializeHWKeyLamps(screen);
    return screen;
}

void CScreenManager::OpenBuiltScreen(CGraphic* old)
{
    CGraphic* screen = m_pCurScreen;
    screen->SetZoom(GetMemoryDC() ? GetMemoryDC()->GetZoomFactor() : 1.0);
    screen->SetEnable(true);
    screen->Open();
    screen->InsertDevsToAcqList();
    WriteChangeTiming(3);
    if (old)
        old->RemoveDevsFromAcqList();
    m_awaitingFirstScan = true;
    screen->SetScreenDrawMode(false, 0);
    screen->SetScreenDrawMode(true, 0);
    WriteChangeTiming(4);
}

void CScreenManager::DeleteOldScreen(CGraphic* old)
{
    if (!old)
        return;
    // The change completes even when the old screen fails to close.
    try {
        old->SetEnable(false);
        old->Close();
        delete old;
    } catch (const std::exception& error) {
        platform::DebugLog(QStringLiteral("screen window: closing the old screen failed: %1")
                               .arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        platform::DebugLog(QStringLiteral("screen window: closing the old screen failed"));
    }
}

void CScreenManager::WriteChangeTiming(int step) const
{
    WriteTiming(HS_SCREEN_CHANGE_TIMES + uint32_t(step), Now() - m_changeStartTick);
}

// ---- Acquisition hand-over ----

void CScreenManager::PauseAcquisition()
{
    Acquisition& acq = Acq();
    if (m_acquisitionPaused || !IsRunning(acq.GetAcqStatus()))
        return;
    acq.LockDevAcqControl();
    acq.SetBaseScreenStopStatus(true);
    acq.Pause();
    m_acquisitionPaused = true;
}

void CScreenManager::ResumeAcquisition(bool baseScreenGoes)
{
    // Only a pause this window took is lifted: the control lock is its own.
    Acquisition& acq = Acq();
    if (!m_acquisitionPaused)
        return;
    if (IsHalted(acq.GetAcqStatus())) {
        acq.Restart();
        if (baseScreenGoes)
            acq.SetBaseScreenStopStatus(false);
    }
    acq.UnlockDevAcqControl();
    m_acquisitionPaused = false;
}

void CScreenManager::CloseScreen(bool keepAlive)
{
    m_building = true;
    if (!m_pCurScreen)
        return;
    ReleaseBrokerActions();
    PauseAcquisition();
    m_alive = keepAlive;
    CGraphic* screen = m_pCurScreen;
    screen->SetEnable(false);
    screen->RemoveDevsFromAcqList();
    screen->SetEnable(false);
    screen->Close();
    m_pCurScreen = nullptr;
    delete screen;
}

// ---- Pause and resume ----

intptr_t CScreenManager::OnPauseRuntime(uintptr_t, intptr_t)
{
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->SetPauseDrawMode(true);
    if (m_pLocalScript)
        m_pLocalScript->Close();
    {
        std::lock_guard lock(m_windowLock);
        CloseScreen(true);
        m_building = false;
    }
    StopFlowAlarm(true);
    m_pLocalScript.reset();
    // The base screen's devices stay withdrawn until the runtime resumes.
    ResumeAcquisition(false);
    return 0;
}

intptr_t CScreenManager::OnResumeRuntime(uintptr_t, intptr_t)
{
    CProjectProperty* property = CProjectProperty::GetInstance();
    const uint32_t previous = property ? property->GetCurBaseScreen(m_displayId) : 0;
    // With no current base screen both steps below rebuild.
    if (property)
        property->SetCurBaseScreen(m_displayId, 0);
    PauseAcquisition();
    Acq().SetBaseScreenStopStatus(true);
    OnGotoScreen(1, kGotoPrepare);
    OnGotoScreen(previous, kGotoSwitch);
    if (property)
        property->SetPauseDrawMode(false);
    return 0;
}
