// The runtime stop in two phases, the release of the engine singletons in
// their order, and the view's teardown.

#include "farview/runtime/PanelhostDlg.h"

#include "farview/engines/FilterManager.h"
#include "farview/runtime/RuntimeModals.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/files/FileManager.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/resources/TextManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/Clock.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/input/KeyInputGateway.h"

namespace {

constexpr ETC_PERIP kStatusLamp = 109;
constexpr ETC_PERIP kSerialPower = 3;
// The pauses that let the worker threads see the stop signals.
constexpr uint32_t kFirstPhasePauseMs = 100;
constexpr uint32_t kEngineStopPauseMs = 100;
constexpr uint32_t kGlobalStopPauseMs = 500;
constexpr int kButtonsBackMs = 100;

template <typename T>
bool DeleteInstance(T* instance)
{
    delete instance;
    return true;
}

// The runtime's message boxes and keyboards end before anything they stand
// on goes; the windows they run from are deleted once they have returned.
void EndRuntimeModals()
{
    CEngineEnvSettings::tCloseMessagebox(CProductInfo::ProductName(1), 1);
    CRuntimeModals::EndAll();
}

bool StopAcquisitionIfRunning(CDeviceAcq* acq)
{
    const int status = acq->GetAcqStatus();
    if (status == ACQ_STARTED || status == ACQ_RESTARTED)
        acq->Stop();
    return true;
}

}  // namespace

intptr_t CPanelhostDlg::OnStopRuntime(uintptr_t wParam, intptr_t lParam)
{
    if (CCommUtility* utility = CCommUtility::GetInstance())
        utility->DebugFileWrite(3, QString());
    {
        std::lock_guard lock(m_lock);
        StopScreens();
        if ((lParam & 1) != 0) {
            // The first phase: the screens stop acting, everything stays.
            platform::CurrentClock().Sleep(kFirstPhasePauseMs);
            return 0;
        }
    }
    SetRunState(kStopping);
    EndRuntimeModals();
    CloseSystemAlarmWindow();
    if (CHWWrap* hardware = CHWWrap::GetInstance()) {
        hardware->ETCWrite(kStatusLamp, 1);
        hardware->ETCWrite(kSerialPower, 0);
    }
    if (CScreenList* list = CScreenList::GetInstance())
        list->SetSwitchScreenEventHandle();
    (void)wParam;  // the view's buttons, which wParam 1 would disable, are never shown
    if (CFilterManager* engines = CFilterManager::GetInstance())
        engines->PrepareStop();
    Step("acquisition stop", [] {
        CDeviceAcq* acq = CDeviceAcq::GetInstance();
        return !acq || StopAcquisitionIfRunning(acq);
    });
    StopEngines();
    platform::CurrentClock().Sleep(kEngineStopPauseMs);
    CloseCommStatusWindow();
    DestroyScreenWindows();
    ReleaseEngines();
    m_errorBuzzerOn = false;
    SaveTouchBuzzer();
    SetRunState(kStopped);
    SetKeyboardHook(false);
    // The view buttons come back a moment after the stop.
    QTimer::singleShot(kButtonsBackMs, this, [this] { EnableViewButtons(true); });
    return 0;
}

void CPanelhostDlg::StopScreens()
{
    for (const QPointer<CScreenManager>& screen : m_screens) {
        if (!screen)
            continue;
        screen->Broker().CloseSecurityKeyboard();
        screen->SetAlive(false);
    }
    if (CFilterManager* engines = CFilterManager::GetInstance()) {
        engines->SetRunning(false);
        if (CScreenList* list = CScreenList::GetInstance())
            list->SetSwitchScreenEventHandle();
    }
}

void CPanelhostDlg::CloseSystemAlarmWindow()
{
    // The count it raised goes with the screen window.
    m_sysAlarmCounted = false;
    if (!m_sysAlarmDlg)
        return;
    m_sysAlarmDlg->hide();
    delete m_sysAlarmDlg.data();
    m_sysAlarmDlg = nullptr;
}

void CPanelhostDlg::StopEngines()
{
    Step("engine manager stop", [] {
        CFilterManager* engines = CFilterManager::GetInstance();
        if (!engines)
            return true;
        if (CScreenList* list = CScreenList::GetInstance())
            list->SetSwitchScreenEventHandle();
        engines->SetRunning(false);
        engines->CloseGlobalWindows();
        engines->ShutdownFilters();
        engines->Stop();
        return true;
    });
    Step("backup manager release", [] { return DeleteInstance(CSafeBackupManager::GetInstance()); });
}

void CPanelhostDlg::DestroyScreenWindows()
{
    for (const QPointer<CScreenManager>& screen : m_screens) {
        if (!screen)
            continue;
        screen->Shutdown();
        CRuntimeModals::DeleteWhenNoneOpen(screen.data());
    }
    m_screens.clear();
}

void CPanelhostDlg::ReleaseEngines()
{
    // Each step finds its singleton gone when the start never made it. No
    // device service of the status monitor may run on a singleton going.
    OpenDeviceServices(false);
    m_globalStopEvent.Set();
    platform::CurrentClock().Sleep(kGlobalStopPauseMs);
    Step("engine manager release", [] { return DeleteInstance(CFilterManager::GetInstance()); });
    if (CStorageManager* storage = CStorageManager::GetInstance())
        storage->SetDevAcqEnabled(false);
    Step("special devices release", [] {
        if (CSpecialDevManager* special = CSpecialDevManager::GetInstance()) {
            special->Stop();
            special->Close();
            CSpecialDevManager::DeleteInstance();
        }
        return true;
    });
    Step("acquisition release", [] {
        if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
            StopAcquisitionIfRunning(acq);
        return DeleteInstance(CDeviceAcq::GetInstance());
    });
    Step("texts release", [] { return DeleteInstance(CTextManager::GetInstance()); });
    Step("key input release", [] {
        if (CKeyInputGateway* keys = CKeyInputGateway::GetInstance())
            keys->Close();
        return DeleteInstance(CKeyInputGateway::GetInstance());
    });
    Step("font cache release", [] {
        if (CFontBufferManager* fonts = CFontBufferManager::GetInstance())
            fonts->Close();
        return DeleteInstance(CFontBufferManager::GetInstance());
    });
    Step("image cache release", [] { return DeleteInstance(CImageBufferManager::GetInstance()); });
    Step("images release", [] { return DeleteInstance(CImageManager::GetInstance()); });
    Step("screen list release", [] { return DeleteInstance(CScreenList::GetInstance()); });
    Step("shared memory release", [] { return DeleteInstance(CSharedMemory::GetInstance()); });
    Step("script global data release", [] {
        STKMC::DeleteGlobalData();
        return true;
    });
    Step("screen state release", [] { return DeleteInstance(CFvrScreenMgr::GetInstance()); });
    Step("alarm settings release", [] { return DeleteInstance(CAlarmInfo::GetInstance()); });
    Step("connection modules release", [this] {
        if (m_pProperty)
            m_pProperty->UnloadConnDllModule();
        return true;
    });
    OpenDeviceServices(true);
}

void CPanelhostDlg::SaveTouchBuzzer()
{
    if (!m_buzzerChanged)
        return;
    m_buzzerChanged = false;
    WriteTouchBuzzerSetting(m_touchBuzzerOn);
}

void CPanelhostDlg::DestroyWindow()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Nothing the view's timers do may run on what the teardown deletes.
    for (QTimer* timer : {&m_autoStartTimer, &m_firstPaintTimer, &m_progressTimer, &m_blankTimer})
        timer->stop();
    SetKeyboardHook(false);
    m_globalStopEvent.Set();
    EndRuntimeModals();
    CloseSystemAlarmWindow();
    CloseCommStatusWindow();
    if (CFileManager* files = CFileManager::GetInstance()) {
        files->Close();
        delete files;
    }
    if (CDetachSwitchManager* occupancy = CDetachSwitchManager::GetInstance()) {
        occupancy->StopMonitor();
        delete occupancy;
    }
    if (CStorageManager* storage = CStorageManager::GetInstance()) {
        storage->Close();
        delete storage;
    }
    // Screen windows still listed (none after a full stop).
    for (const QPointer<CScreenManager>& screen : m_screens) {
        if (!screen)
            continue;
        // Its destructor closes the screen once its threads have ended.
        CRuntimeModals::DeleteWhenNoneOpen(screen.data());
    }
    m_screens.clear();
    if (CProjectProperty* property = CProjectProperty::GetInstance()) {
        property->UnloadConnDllModule();
        delete property;
    }
    m_pProperty = nullptr;
    delete CCommUtility::GetInstance();
    delete CNVRAMManager::GetInstance();
    // The panel's watchdog and clock go off with the runtime; the wrapper
    // itself is not the view's to delete.
    if (CHWWrap* hardware = CHWWrap::GetInstance()) {
        hardware->WTDEnable(0);
        hardware->RTCEnable(0);
    }
}
