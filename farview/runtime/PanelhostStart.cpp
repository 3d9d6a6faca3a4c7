// The runtime start: the project's properties, the engine singletons in
// their order, and the screen window of display 0.

#include "farview/runtime/PanelhostDlg.h"

#include "farview/engines/FilterManager.h"
#include "farview/runtime/FontStatic.h"
#include "farview/runtime/Monitors.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/runtime/ScreenPictures.h"
#include "farview/session/Farview.h"
#include "farview/runtime/RuntimeModals.h"
#include "include/PathType.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/resources/TextManager.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/DebugLog.h"
#include "platform/NamedLock.h"
#include "platform/Poster.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/ui/VKeypadDlg.h"
#include "vistel/ui/WidgetViewPort.h"

#include <atomic>

namespace {

constexpr ETC_PERIP kStatusLamp = 109;
constexpr ETC_PERIP kSerialPower = 3;
constexpr ETC_PERIP kStartPeripheral = 107;
constexpr uint32_t kLampNormal = 1;
// The image storage is occupied for the start under this owner.
constexpr uint32_t kStartOwner = 0x70000;
// Goes out as the first parameter of UM_DOWNLOAD_PROGRESS; the codes below tell the failures apart
// in the second one.
constexpr uintptr_t kProgressFailure = 101;
constexpr intptr_t kVersionMismatch = 34;
constexpr intptr_t kProjectIncomplete = 15;
constexpr intptr_t kStorageBusy = 41;
// The system devices the start writes.
constexpr uint32_t kBitmapCacheFullBit = 0x20005C1;
constexpr uint32_t kStartPeripheralWord = 0x2000045;
constexpr uint32_t kSerialPowerItem = 20;
// The display record's flags of the PC's one display.
constexpr uint32_t kDisplayFlags = 2;

// Zero means no override, so a test cannot ask for a wait of 0 ms: WaitForReclaiming then takes
// kReclaimWaitMs.
std::atomic<uint32_t> g_reclaimWaitMs{0};

void StatusLampNormal()
{
    if (CHWWrap* hardware = CHWWrap::GetInstance())
        hardware->ETCWrite(kStatusLamp, kLampNormal);
}

// The code travels in the upper half of the second parameter with the low 16 bits zero:
// kVersionMismatch, 34, is posted as 34 << 16 = 0x220000. The message is posted, so the caller
// carries on with its own clean-up before the main window handles it.
void PostFailure(intptr_t code)
{
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kProgressFailure, code << 16);
}

QString ProjectFile(const char* name)
{
    return CProductInfo::PathText(PATH_PRJSAVE) + QLatin1String(name);
}

QString ProductName()
{
    const _PRODUCT_INFO* info = CProductInfo::tGetProductInfo(1);
    return info ? QString::fromUtf16(info->product) : QString();
}

uint8_t ImageStorage()
{
    return CStorageManager::GetStorageCodeByPath(CProductInfo::PathText(PATH_IMAGE));
}

}  // namespace

void CPanelhostDlg::SetReclaimWaitForTesting(uint32_t ms)
{
    g_reclaimWaitMs = ms;
}

void CPanelhostDlg::OnStart()
{
    // A start by hand must not be followed by the timer's own start, which would find kStarting
    // set and end this one.
    m_autoStartTimer.stop();
    // The state is read before SetRunState(kStarting) so that the tests below see what was there
    // before this request. Read afterwards, it could no longer tell a first start from a second
    // one.
    const uint16_t state = m_runState;
    // A project that runs already keeps its one screen window and engines.
    if ((state & 0xFF00) || (state & 0xFF) == kRunning)
        return;
    SetRunState(kStarting);
    if (state & kStarting) {
        // A start is under way already: this request only ends it.
        SetRunState(kStopped);
        StatusLampNormal();
        return;
    }
    // CheckProjectLoaded posts its own failure codes, so this branch only puts the view back.
    // Nothing is occupied yet and no engine has been made, so there is nothing to release.
    if (!CheckProjectLoaded()) {
        EnableViewButtons(true);
        SetRunState(kStopped);
        return;
    }
    // Made while the engines load, unless the connect has them made already.
    if (const CFarview* online = CFarview::GetInstance())
        CScreenPictures::Prepare(QSize(online->GetResolutionX(), online->GetResolutionY()));
    if (!m_pProperty)
        m_pProperty = LoadProjectProperty(false, 0);
    // Looked up once and captured by value in both steps, so that Leave names the same storage
    // that Occupy took, even if the project is reloaded in between.
    const uint8_t images = ImageStorage();
    // When the storage cannot be occupied the start ends here without a Leave, since this owner
    // holds nothing.
    if (!Step("image storage occupy", [images] {
            return CDetachSwitchManager::Instance()->Occupy(images, kStartOwner);
        })) {
        PostFailure(kStorageBusy);
        EnableViewButtons(true);
        SetRunState(kStopped);
        return;
    }
    WaitForReclaiming();
    HideViewButtons();
    StatusLampNormal();
    // The result is kept rather than tested at once: the storage has to be left after a failed
    // start as well as after a good one.
    const bool started = InitEngines();
    Step("image storage leave", [images] {
        CDetachSwitchManager::Instance()->Leave(images, kStartOwner);
        return true;
    });
    if (!started) {
        DownloadStatusText()->hide();
        PowerWarningText()->hide();
        EnableViewButtons(true);
        // Nothing runs: the view says stopped, not running.
        SetRunState(kStopped);
        SetRunState(0);
        return;
    }
    FinishStart();
}

// True only when the property files load. Otherwise the version is checked first, then the
// completeness of the data, and at most one failure is posted. When neither check objects, the
// result is still false and nothing is posted.
bool CPanelhostDlg::CheckProjectLoaded()
{
    return Step("project properties", [this] {
        m_pProperty = LoadProjectProperty(true, 0);
        if (m_pProperty->LoadPropFileAlready())
            return true;
        int verdict = 0;
        // The verdict counts only if the check itself succeeds. A check that fails, or one that
        // succeeds with verdict 0, moves on to the test of the project data.
        if (m_pProperty->CheckFileVersion(verdict) && verdict != 0) {
            PostFailure(kVersionMismatch);
        } else if (!CProjectProperty::CheckProjectData()) {
            // The files stay: they are the user's only copy of what came up.
            StatusLampNormal();
            PostFailure(kProjectIncomplete);
            platform::DebugLog(QStringLiteral("runtime view: the project in %1 is incomplete; "
                                              "its files are kept")
                                   .arg(CProductInfo::PathText(PATH_PRJSAVE)));
        }
        return false;
    });
}

void CPanelhostDlg::WaitForReclaiming()
{
    // Another program reclaiming storage holds the lock; a holder that died
    // would hold it for ever, so the wait is bounded and the start goes on.
    const uint32_t waitMs = g_reclaimWaitMs ? g_reclaimWaitMs.load() : kReclaimWaitMs;
    platform::NamedLock lock(QStringLiteral("ZUR_Named_Mutex"));
    // Without an open lock there is nothing to wait on, and the start goes on at once.
    if (!lock.IsOpen())
        return;
    if (!lock.Acquire(1, waitMs, 0)) {
        platform::DebugLog(QStringLiteral("runtime view: \"ZUR_Named_Mutex\" stayed taken for %1 ms; "
                                          "the runtime starts without it")
                               .arg(waitMs));
        return;
    }
    // Getting the lock proves that the other holder has finished, which is all the start needs. It
    // is given back at once and does not cover the loading of the engines.
    lock.Release();
}

// Makes the engine singletons in the order in which they lean on each other, with the worker
// threads last. A failed connection module is the one thing that ends the start; the results of
// the other steps are not looked at here, so the start goes on without a text or image file, for
// example.
bool CPanelhostDlg::InitEngines()
{
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    m_pProperty = LoadProjectProperty(false, 0);
    CProjectProperty* property = m_pProperty;
    Step("script data", [property] {
        const uint8_t* buffer = nullptr;
        uint16_t count = 0;
        return property->ReadScriptData(ProjectFile("script.dat"), buffer, count) != 0;
    });
    // ReleaseEngines sets this event at every full stop, so it may still be set from the last run.
    // It is cleared before the property hands it on; otherwise whoever watches it could take the
    // old signal for a new stop.
    m_globalStopEvent.Reset();
    property->SetGlobalStopEventHandle(&m_globalStopEvent);
    QString failed;
    // The name string is captured by reference because the message box below reads it after the
    // step has returned.
    const bool loaded = Step("connection modules", [property, &failed] {
        return property->LoadConnDllModule(failed);
    });
    // Some modules may have loaded before one failed, so all are unloaded. The engine singletons
    // further down have not been made by this start yet, so nothing else has to be undone.
    if (!loaded) {
        property->UnloadConnDllModule();
        RuntimeMessageBox(this, QStringLiteral("Failed To load some Dlls") + failed, QMessageBox::Warning,
                          QMessageBox::Ok, ProductName());
        return false;
    }
    Step("NVRAM images", [] {
        if (CFarview* online = CFarview::GetInstance())
            online->WriteNVRAMImages();
        return true;
    });
    Step("screen state", [] { return CFvrScreenMgr::Instance() != nullptr; });
    Step("texts", [property] {
        // GetInstance only looks the singleton up, while Instance makes it. Texts that exist
        // already are kept as they are, with their current language.
        if (CTextManager::GetInstance())
            return true;
        CTextManager* texts = CTextManager::Instance();
        texts->Init();
        const bool read = texts->LoadTextInfoTable(ProjectFile("text.dat"));
        texts->SetCurLanguageID(property->GetStartLanguage());
        return read;
    });
    Step("images", [] {
        CImageManager* images = CImageManager::Instance();
        images->Init();
        images->SetImageDir(images->GetDefaultImagePath());
        // The library's result is held back so that the info file is read even when the library
        // fails. With the two calls joined directly by &&, a failed library would skip the second
        // file.
        const bool library = images->LoadImgLibFile(ProjectFile("imageLib.dat"));
        return images->LoadImgInfoFile(ProjectFile("image_info.dat")) && library;
    });
    Step("image cache", [] {
        CImageBufferManager::Instance()->Init(1);
        return true;
    });
    Step("shared memory", [] { return CSharedMemory::Instance()->Init() != 0; });
    Step("alarm settings", [] {
        CAlarmInfo::Instance()->Init();
        return true;
    });
    Step("script global data", [] {
        STKMC::CreateGlobalData();
        return true;
    });
    Step("key input", [] {
        CKeyInputGateway::Instance()->Init();
        return true;
    });
    Step("font cache", [] {
        CFontBufferManager::Instance()->Init();
        // The widgets the screens hold draw through the screen window's port.
        CWidgetViewPort::InstallForWidgets();
        // The on-screen keyboard that character inputs ask for.
        CVKeypadDlg::InstallAsKeyboard();
        return true;
    });
    Step("screen list", [property] {
        CScreenList::Instance()->Init();
        // The list has to be initialised before the project's displays are parsed into it; the
        // next step but none other then adds the record of display 0.
        property->ParseDisplayInfo();
        return true;
    });
    Step("display 0", [property] {
        _tagDispDevInfo display;
        display.flags = kDisplayFlags;
        // Without an online session the width and height keep the record's own defaults.
        if (const CFarview* online = CFarview::GetInstance()) {
            display.width = online->GetResolutionX();
            display.height = online->GetResolutionY();
        }
        display.currentScreen = property->GetStartScreen();
        CScreenList* list = CScreenList::Instance();
        // Kept in a variable so that the event is reset even if the insertion fails. FinishStart
        // sets the event again once the window is up.
        const bool inserted = list->InsertDisplayInfo(&display);
        // The engine threads that wait for a screen change pause until the
        // first screen is up.
        list->ResetSwitchScreenEventHandle();
        return inserted;
    });
    Step("acquisition", [] { return CDeviceAcq::Instance()->Init() != 0; });
    Step("backup manager", [] { return CSafeBackupManager::Instance() != nullptr; });
    Step("engine manager", [] { return CFilterManager::Instance()->LoadEngineFiles() != 0; });
    Step("unused archive regions", [] {
        CNimArchiveManager::InitUnusedRegion();
        return true;
    });
    Step("special devices", [] {
        CSpecialDevManager* special = CSpecialDevManager::Instance();
        special->Init();
        const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
        // The check of the retained memory is skipped on a panel whose specification is absent or
        // gives an SRAM size of 0.
        if (spec && spec->SRAMSize > 0)
            special->VerifyNVRAMData(true);
        // The security manager is looked up, not made here. It gets its device access as two
        // functions, so it has them before the threads start in the next step.
        if (CSecurityManager* security = CSecurityManager::GetInstance()) {
            security->SetFPSetHSData(&CSpecialDevManager::sWrite2HSDevice);
            security->SetFPDevBulkData([](CDeviceInfo device, uint32_t count, void* out, uint8_t* status) {
                return CActionMemWrap::GetDevDataBulkUrgently(device, count, out, status);
            });
        }
        return true;
    });
    // Starts last because the threads use what the steps above have made. ReleaseEngines clears
    // the storage manager's acquisition flag before it deletes the special devices and the
    // acquisition.
    Step("threads", [] {
        CDeviceAcq::Instance()->Start();
        CSpecialDevManager::Instance()->Start();
        CFilterManager::Instance()->Start();
        CStorageManager::Instance()->SetDevAcqEnabled(true);
        return true;
    });
    return true;
}

// Runs once the image storage has been left. The order matters: the window is made first, then the
// engines are told of it, and only then does the screen event let the waiting threads go on.
void CPanelhostDlg::FinishStart()
{
    if (const CImageBufferManager* cache = CImageBufferManager::GetInstance();
        cache && cache->IsBitmapCacheFull() == 1) {
        const uint8_t on = 1;
        CSpecialDevManager::sWrite2HSDevice(kBitmapCacheFullBit, &on, 1, false);
    }
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    CHWWrap* hardware = CHWWrap::GetInstance();
    if (spec && (spec->flags & HMISPEC_RS2325VVCC) && hardware) {
        // Starts at 0, the value the stop writes to the same peripheral, so a setting that is not
        // filled in leaves the power off.
        uint8_t power = 0;
        settings.GetEtcSettings(kSerialPowerItem, &power, sizeof power);
        hardware->ETCWrite(kSerialPower, power);
    }
    CreateScreenWindow();
    if (CFilterManager* engines = CFilterManager::GetInstance())
        engines->SetScreenManagerWnd();
    if (CSpecialDevManager::GetInstance() && hardware) {
        uint32_t value = 0;
        // A return of 0 means the read succeeded; after any other result the system word is left
        // as it was.
        if (hardware->ETCRead(kStartPeripheral, &value) == 0)
            CSpecialDevManager::sWrite2HSDevice(kStartPeripheralWord, &value, 2, true);
    }
    // Ends the pause begun in the "display 0" step. It is done even when no monitor was found and
    // no window made, or the threads would go on waiting.
    if (CScreenList* list = CScreenList::GetInstance())
        list->SetSwitchScreenEventHandle();
    SetRunState(kRunning);
    SetRunState(0);
    m_errorBuzzerOn = m_pProperty && m_pProperty->BuzzerOnCommError();
    EnableViewButtons(false);
    m_commWindowClosed = false;
}

void CPanelhostDlg::CreateScreenWindow()
{
    // One screen window, for display 0, whatever the project's display list
    // says, and only when the desktop has a monitor to show it on. The list
    // is complete once read: nothing waits for it to settle.
    const CMonitors monitors;
    QRect monitor;
    // The count is tested first, so monitor 0 is asked for only if it exists. On this return
    // FinishStart still completes, with no screen window in the list.
    if (monitors.GetCount() < 1 || !monitors.GetMonitor(0).GetMonitorRect(&monitor)) {
        platform::DebugLog(QStringLiteral("runtime view: the desktop lists no display monitor; "
                                          "no screen window is made"));
        return;
    }
    // The display's origin is its monitor's top-left corner.
    QSize size;
    // The record and the window get the same origin. A monitor whose corner is at (1920, 0) and a
    // display of 800 x 480 give a window at x 1920, y 0, 800 wide and 480 high. If the list has no
    // display 0, the size stays the invalid one of a default QSize.
    if (CScreenList* list = CScreenList::GetInstance()) {
        if (_tagDispDevInfo* display = list->GetDisplayByID(0)) {
            display->originX = monitor.left();
            display->originY = monitor.top();
            size = QSize(int(display->width), int(display->height));
        }
    }
    // OnStart began preparing the pictures before the engines loaded; the window is not made until
    // that has finished.
    CScreenPictures::Wait();
    CScreenManager* screen = CScreenManager::CreateForDisplay(0, &m_lock, this);
    // Made at the display's origin with the display's size; the frame then
    // lays it out in its client area.
    screen->setGeometry(QRect(monitor.topLeft(), size));
    screen->setCursor(Qt::ArrowCursor);
    // Listed before it is shown, so that a stop finds it. The list holds guarded pointers, which
    // turn null when a window is deleted elsewhere, and the stop skips those.
    m_screens.push_back(screen);
    screen->show();
    ShowFirstScreen(*screen);
}

void CPanelhostDlg::ShowFirstScreen(CScreenManager& screen)
{
    // The panel's current screen, not the project's start screen: the PC
    // shows what the panel shows.
    const CFarview* online = CFarview::GetInstance();
    // The mask keeps the low 16 bits as the screen number: 0x0003000A gives screen 10. With no
    // online session the project's start screen is used, and 0 if there is no property either.
    const uint32_t first = online ? online->GetPanelStatus().dwScreenNo & 0xFFFF
                                  : (m_pProperty ? m_pProperty->GetStartScreen() : 0);
    // Posted, so the main window handles it after control returns to the event loop, whereas the
    // call below acts on the screen window directly with the same number.
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_GOTO_SCREEN, first, 0);
    screen.ShowFirstScreen(first);
}
