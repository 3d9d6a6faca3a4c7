// The runtime view's maintenance functions: the boot-command file, the
// program updates, the display of a project download, the project reload,
// the view's timers and its own painting.

#include "farview/runtime/PanelhostDlg.h"

#include "farview/runtime/ScreenManager.h"
#include "farview/shell/MessageBoxes.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/Win32File.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/drawing/DrawHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPainter>
#include <QProcess>
#include <QVariant>

#include <array>

namespace {

// Timer intervals of the view.
constexpr int kProgressTickMs = 200;
constexpr int kAutoStartMs = 50;
constexpr int kBlankAfterMs = 5000;
constexpr int kFirstPaintMs = 1;
// A boot argument gets this many looks, this far apart, to appear.
constexpr int kArgumentChecks = 50;
// Fifty looks 200 ms apart let InitSystem wait about 10 seconds before it gives up on a boot
// argument.
constexpr uint32_t kArgumentCheckMs = 200;
// An old file that resists deletion gets this many tries, this far apart.
constexpr int kDeleteTries = 20;
// With no pause after the last try, the pauses come to at most 19 * 300 ms = 5.7 seconds.
constexpr uint32_t kDeleteRetryMs = 300;
// Pauses before and after the updater starts.
constexpr uint32_t kUpdateRequestPauseMs = 1000;
constexpr uint32_t kUpdaterStartPauseMs = 500;
// The environment's setting that asks for a reload at the next start.
constexpr uint32_t kReloadRequestItem = 24;

// wParam of UM_BOOTUP_INF.
constexpr uintptr_t kAppendFirst = 0;
constexpr uintptr_t kReadNext = 1;
constexpr uintptr_t kAppendSecond = 2;
// Download steps (wParam of UM_DOWNLOAD_PROGRESS) and their details.
constexpr uintptr_t kStepText = 100;
constexpr uintptr_t kStepPackage = 102;
constexpr uintptr_t kStepNoMemory = 103;
constexpr uintptr_t kStepNotice = 104;
constexpr uintptr_t kStepDriver = 105;
constexpr uintptr_t kStepOldVersion = 106;
constexpr uintptr_t kStepStorageFault = 107;
constexpr uintptr_t kStepQuestion = 108;
constexpr intptr_t kProgressStart = 8;
constexpr intptr_t kProgressEnd = 9;
// Win32 answers of a message box.
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Indexed by lParam - 1, so the order is part of the message's protocol. The null entry is the
// place of lParam 9, kProgressEnd, which OnDownloadProgress handles before it looks here.
const char16_t* const kStepTexts[] = {
    u"Check current data path and data ...",
    u"Remove Previous Project Files ...",
    u"Copy Font Files ...",
    u"Analyse a Download File ...",
    u"Copy Data Files ...",
    u"Move Project Backup File ...",
    u"Engine Restart ...",
    u"Download project package file ...",
    nullptr,
    u"Please wait a few miniute while processing flashdisk compaction.",
    u"Copy sound files ...",
    u"Printer driver files ...",
    u"Delete temporary files ...",
    u"Extracting project files ...",
};

// The program files the system names the Windows way live in the program's
// own folder, without the ".exe": the one place that maps such a name.
QString ProgramFile(const QString& windowsName)
{
    // "Update.exe" becomes "Update". The name is appended directly to the module path, which
    // therefore has to end with a separator.
    QString name = windowsName;
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return CStorageManager::GetModulePath() + name;
}

// A wide text the sender passes by address, read up to its terminator or
// `limit` characters, whichever comes first.
QString BoundedText(intptr_t address, int limit)
{
    // A null address gives an empty text. The limit is tested before the character is read, so a
    // text without a terminator is read no further than `limit`. The result is a copy and outlives
    // the sender's buffer.
    const auto* text = reinterpret_cast<const char16_t*>(address);
    if (!text)
        return {};
    int length = 0;
    while (length < limit && text[length])
        ++length;
    return QString::fromUtf16(text, length);
}

// A text the sender allocated and the handler frees.
QString TakeText(intptr_t address, int limit)
{
    // The copy is made before the memory goes. The buffer must come from new[] of char16_t; null
    // is harmless to delete[], and a limit of 0 frees the buffer unread.
    QString text = BoundedText(address, limit);
    delete[] reinterpret_cast<const char16_t*>(address);
    return text;
}

QString ProductName()
{
    return CProductInfo::ProductName(1);
}

bool PanelFileExists(const QString& panelPath)
{
    return CStorageManager::NimGetFileAttributes(panelPath) != win32::INVALID_FILE_ATTRIBUTES;
}

}  // namespace

QWidget* CPanelhostDlg::FormControl(int id) const
{
    // Nested children are searched too. A child without the property reads as 0, so 0 cannot serve
    // as an id.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property("controlId").toInt() == id)
            return child;
    }
    return nullptr;
}

void CPanelhostDlg::SetDownloadStatus(const QString& text)
{
    m_downloadStatusLine = text;
    // The text control shows the status as its text, when it has one.
    if (QWidget* control = FormControl(kDownloadStatusText)) {
        // setProperty with an undeclared name would merely attach a dynamic property and display
        // nothing, hence the look at the meta object first.
        if (control->metaObject()->indexOfProperty("text") >= 0)
            control->setProperty("text", text);
    }
}

// ---- Boot file ----

void CPanelhostDlg::ReadFirstBootLine()
{
    // The constructor calls this before the form is laid out, so LayoutForm already knows from
    // m_autoStart and m_downloadPending whether to hide the buttons. "Auto Start" is settled here
    // and its boot files deleted; a download or update command just switches the automatic start
    // off and stays in the file for InitSystem.
    QString line;
    ReadBootLine(line);
    if (line.isEmpty())
        return;
    const CBootFile::Command command = CBootFile::Split(line);
    if (command.name == QStringLiteral("Auto Start")) {
        if (command.argument == QStringLiteral("FALSE"))
            m_autoStart = false;
        else if (command.argument == QStringLiteral("TRUE"))
            m_autoStart = true;
        DeleteBootFiles();
        return;
    }
    if (command.name == QStringLiteral("Project Download")) {
        m_autoStart = false;
        m_downloadPending = true;
    } else if (command.name == QStringLiteral("OrsaPanel Update")) {
        m_autoStart = false;
    }
    // The post-start initialisation reads the line again and carries it out.
    m_bootFile.SetOffset(0);
}

intptr_t CPanelhostDlg::OnBootupInf(uintptr_t wParam, intptr_t lParam)
{
    // Values 0 and 2 append the sender's text without freeing it, 1 reads the next line into the
    // sender's buffer, and other values delete the first copy of the boot file.
    switch (wParam) {
    case kAppendFirst: AppendBootLine(false, BoundedText(lParam, CBootFile::kLineChars)); break;
    case kReadNext:
        if (auto* buffer = reinterpret_cast<char16_t*>(lParam)) {
            QString line;
            ReadBootLine(line);
            // The sender's buffer must have room for kLineChars characters: a longer line is cut
            // to one less, so that the terminator still fits.
            const int length = int(std::min<qsizetype>(line.size(), CBootFile::kLineChars - 1));
            std::copy_n(line.utf16(), length, buffer);
            buffer[length] = 0;
        }
        break;
    case kAppendSecond:
        if ((m_runState & 0xFF) == kRunning)
            AppendBootLine(true, BoundedText(lParam, CBootFile::kLineChars));
        break;
    default: m_bootFile.DeleteFirstCopy(); break;
    }
    return 0;
}

bool CPanelhostDlg::CheckRuntimeBackup(bool)
{
    return true;
}

// Reached from OnFirstPaintTimer, or from OnInstallRuntimeUpdate when a new updater is waiting. It
// deals with a boot command first and, if none ran, enables the buttons and may arm the automatic
// start. Waiting for the command's file can hold the calling thread for about ten seconds.
void CPanelhostDlg::InitSystem()
{
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    SetKeyboardHook(true);
    CCommUtility::Instance();
    CDetachSwitchManager* switches = CDetachSwitchManager::Instance();
    switches->StartMonitor();
    switches->SetSpecialDevWriter(&CSpecialDevManager::sWrite2HSDevice);
    UpdateStartupFile();

    // Turns true once the argument's file is found, whatever the command's name; the buttons are
    // then not enabled here and the automatic start is not armed.
    bool commandRan = false;
    QString line;
    ReadBootLine(line);
    if (!line.isEmpty()) {
        const CBootFile::Command command = CBootFile::Split(line);
        bool found = false;
        for (int i = 0; i < kArgumentChecks && !found; ++i) {
            found = PanelFileExists(command.argument);
            if (!found)
                platform::CurrentClock().Sleep(kArgumentCheckMs);
        }
        m_bootFile.SetOffset(0);
        if (!found) {
            platform::DebugLog(QStringLiteral("runtime view: the boot command's argument \"%1\" was not found")
                                   .arg(command.argument));
            // Deleted on giving up as well, so that the next start does not wait for the same file
            // again.
            DeleteBootFiles();
        } else {
            commandRan = true;
            if (command.name == QStringLiteral("Project Download")) {
                m_downloadPending = true;
                DeleteBootFiles();
            } else if (command.name == QStringLiteral("OrsaPanel Update")) {
                // The boot files go before the updater starts; left in place, they would ask for
                // the same update again at the next start.
                DeleteBootFiles();
                if (PanelFileExists(command.argument))
                    RunModuleUpdate(command.argument);
            }
        }
    }
    CStorageManager* storage = CStorageManager::Instance();
    storage->NimDeleteFile(QStringLiteral("\\FlashDisk\\debug.txt"));
    storage->NimDeleteFile(QStringLiteral("\\FlashDisk\\log.txt"));
    if (!commandRan) {
        if (CheckRuntimeBackup(false)) {
            SetRunState(kStopped);
            // A value of 0 clears just the high byte of the run state, which OnAutoStartTimer
            // needs at zero before it starts the runtime.
            SetRunState(0);
        }
        EnableViewButtons(true);
        // A download or update line made ReadFirstBootLine clear m_autoStart, so a command dropped
        // for its missing file does not lead to an automatic start either.
        if (m_autoStart)
            m_autoStartTimer.start(kAutoStartMs);
    }
    if (!PanelFileExists(CProductInfo::PathText(PATH_ENGINEROOT) + QStringLiteral("verinfo.inf"))) {
        uint32_t error = 0;
        CCommUtility::tCreateInitVersionFile(error);
    }
    if (CHWWrap* hardware = CHWWrap::GetInstance()) {
        hardware->RTCEnable(1);
        hardware->WTDEnable(1);
    }
}

void CPanelhostDlg::SetKeyboardHook(bool on)
{
    if (on == m_keyboardHook)
        return;
    m_keyboardHook = on;
    // The hook passed every key on unchanged; the desktop here offers no
    // low-level hook, and none is needed.
    if (on)
        platform::DebugLog(QStringLiteral("runtime view: no low-level keyboard hook is installed on Linux"));
}

// ---- Updates ----

bool CPanelhostDlg::RunModuleUpdate(const QString& packagePath)
{
    // Stopped first, or the runtime could start while a message box below is open.
    m_autoStartTimer.stop();
    if (!CheckRuntimeBackup(false)) {
        FarviewMessageBox(this,
                          QStringLiteral("System is preparing for recovery service.\nPlease try a few seconds later."),
                          QMessageBox::Information, QMessageBox::Ok, ProductName());
        return false;
    }
    // Only the program's own updater runs, and the package path reaches it
    // as one argument, whatever it holds.
    const QString updater = ProgramFile(QStringLiteral("Update.exe"));
    QStringList arguments;
    // An empty path, as the Update button passes it, gives the updater no argument at all rather
    // than an empty one.
    if (!packagePath.isEmpty())
        arguments << packagePath;
    // A missing updater is not executable either, so that case and a failed launch share one
    // message. Being detached, the updater goes on running after this program has closed.
    if (!QFileInfo(updater).isExecutable() ||
        !QProcess::startDetached(updater, arguments, CStorageManager::GetModulePath())) {
        platform::DebugLog(QStringLiteral("runtime view: the updater %1 could not be started").arg(updater));
        FarviewMessageBox(this, QStringLiteral("The updater %1 could not be started.").arg(updater),
                          QMessageBox::Warning, QMessageBox::Ok, ProductName());
        return false;
    }
    platform::CurrentClock().Sleep(kUpdaterStartPauseMs);
    CloseMessageBoxesTitled(ProductName(), kIdOk);
    // The program closes for the update.
    platform::PostMsg(CProductInfo::GetMainWindow(), WM_CLOSE);
    return true;
}

void CPanelhostDlg::OnUpdateButton()
{
    RunModuleUpdate(QString());
}

intptr_t CPanelhostDlg::OnRunModuleUpdate(uintptr_t wParam, intptr_t)
{
    // The address comes in wParam here, and its buffer is freed before the pause. The handler runs
    // inside the view's event(), so the pause holds the view's thread.
    const QString path = TakeText(intptr_t(wParam), CBootFile::kLineChars - 1);
    platform::CurrentClock().Sleep(kUpdateRequestPauseMs);
    RunModuleUpdate(path);
    return 0;
}

bool CPanelhostDlg::ReplaceModuleFile(const QString& newName, const QString& oldName)
{
    const QString replacement = ProgramFile(newName);
    const QString old = ProgramFile(oldName);
    // No replacement waiting counts as success, and the old file stays untouched.
    if (!QFileInfo::exists(replacement))
        return true;
    if (QFileInfo::exists(old)) {
        bool deleted = false;
        for (int i = 0; i < kDeleteTries && !deleted; ++i) {
            deleted = QFile::remove(old);
            if (!deleted && i + 1 < kDeleteTries)
                platform::CurrentClock().Sleep(kDeleteRetryMs);
        }
        if (!deleted) {
            platform::DebugLog(QStringLiteral("runtime view: %1 cannot be deleted to be replaced").arg(old));
            return false;
        }
        CCommUtility::WaitForReclaiming();
    }
    // QFile::rename does not overwrite an existing file, so the old one has to be gone by now.
    // Success also removes the waiting name: once Renewer is moved, the next start goes straight
    // to InitSystem.
    if (!QFile::rename(replacement, old)) {
        platform::DebugLog(QStringLiteral("runtime view: %1 cannot be moved to %2").arg(replacement, old));
        return false;
    }
    CCommUtility::WaitForReclaiming();
    return true;
}

bool CPanelhostDlg::UpdateStartupFile()
{
    const QString source = CProductInfo::PathText(PATH_ENGINEROOT) + QStringLiteral("Startup.exe");
    const QString target = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Startup.exe");
    // Without a source only a missing target is a failure: nothing could be copied.
    if (!PanelFileExists(source))
        return PanelFileExists(target);
    // A missing target is copied without comparing versions. When either version cannot be read,
    // the existing target is kept and the result is still true.
    bool copy = !PanelFileExists(target);
    if (!copy) {
        std::array<int, 4> have{};
        std::array<int, 4> offered{};
        if (CCommUtility::GetModuleVersion(target, &have[0], &have[1], &have[2], &have[3]) &&
            CCommUtility::GetModuleVersion(source, &offered[0], &offered[1], &offered[2], &offered[3])) {
            for (size_t i = 0; i < have.size(); ++i)
                copy = copy || have[i] < offered[i];
        }
    }
    if (!copy)
        return true;
    CStorageManager* storage = CStorageManager::Instance();
    storage->NimDeleteFile(target);
    return storage->NimCopyFile(source, target, 0) != 0;
}

intptr_t CPanelhostDlg::OnInstallRuntimeUpdate(uintptr_t, intptr_t)
{
    // Stands in for the direct InitSystem call in OnFirstPaintTimer: the files are exchanged
    // first, and the initialisation follows whether or not that worked. A Renewer that could not
    // be moved stays in the folder, so the next start comes here again. The buttons end up enabled
    // even after a boot command, for which InitSystem leaves them alone.
    EnableViewButtons(false);
    CCommUtility::WriteLog(LOG_UPDATE, L"Installed version : %d.%.2d.%3d\r\n", 2, 10, 22);
    ReplaceModuleFile(QStringLiteral("Renewer.exe"), QStringLiteral("Update.exe"));
    ReplaceModuleFile(QStringLiteral("StartupNew.exe"), QStringLiteral("Startup.exe"));
    InitSystem();
    EnableViewButtons(true);
    return 0;
}

// ---- Download display ----

int CPanelhostDlg::MessageBoxAnswer(const QString& text, bool yesNo)
{
    const int answer = FarviewMessageBox(this, text, yesNo ? QMessageBox::Question : QMessageBox::Information,
                                         yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                                         ProductName());
    // Translates Qt's answers into Win32 numbers: Yes gives 6, No gives 7, 0 stays 0 and the rest,
    // such as Ok, gives 1.
    if (answer == QMessageBox::Yes)
        return kIdYes;
    if (answer == QMessageBox::No)
        return kIdNo;
    return answer == 0 ? 0 : kIdOk;
}

void CPanelhostDlg::StartProgress(const QString& text)
{
    HideViewButtons();
    for (int id : {kDownloadStatusText, kPowerWarningText}) {
        if (QWidget* control = FormControl(id))
            control->show();
    }
    SetDownloadStatus(text);
    // A start while the bar is already moving changes the text but does not throw the bar back to
    // 0.
    if (!m_progressTimer.isActive()) {
        m_progressPosition = 0;
        m_progressDirection = 10;
        m_progressTimer.start(kProgressTickMs);
    }
}

void CPanelhostDlg::EndProgress()
{
    for (int id : {kDownloadStatusText, kPowerWarningText}) {
        if (QWidget* control = FormControl(id))
            control->hide();
    }
    // paintEvent draws the bar while this timer is active, so stopping it and asking for a repaint
    // takes the bar off the view.
    m_progressTimer.stop();
    update();
    EnableViewButtons(true);
    SetRunState(0);
}

void CPanelhostDlg::OnProgressTimer()
{
    // Up by 10 until past 89, then down until below 1.
    if (m_progressPosition > 89)
        m_progressDirection = -10;
    else if (m_progressPosition < 1)
        m_progressDirection = 10;
    // From 0 the position climbs in tens to 90, turns there and falls back to 0. It stays within 0
    // to 90, and a round trip takes 18 ticks, 3.6 seconds at 200 ms each.
    m_progressPosition += m_progressDirection;
    update();
}

intptr_t CPanelhostDlg::OnDownloadProgress(uintptr_t wParam, intptr_t lParam)
{
    switch (wParam) {
    case kStepText:
        // Start and end are matched before the table is used, which matters for 9 with its null
        // entry. Of the rest, 1 to 14 pick a text, 14 giving "Extracting project files ...", and
        // other numbers change nothing.
        if (lParam == kProgressStart)
            StartProgress(QString::fromUtf16(kStepTexts[kProgressStart - 1]));
        else if (lParam == kProgressEnd)
            EndProgress();
        else if (lParam >= 1 && lParam <= intptr_t(std::size(kStepTexts)))
            SetDownloadStatus(QString::fromUtf16(kStepTexts[lParam - 1]));
        return 0;
    case kStepPackage:
        // The sender's text is not shown, but the buffer is this handler's to free; the limit of 0
        // skips the reading.
        TakeText(lParam, 0);
        SetDownloadStatus(QStringLiteral("Downloading project data package ..."));
        return 0;
    case kStepNoMemory: {
        const QString detail = lParam ? TakeText(lParam, CBootFile::kLineChars) : QString();
        SetDownloadStatus(lParam ? QStringLiteral("Memory is not enough to download ") + detail + QLatin1Char('.')
                                 : QString());
        return 0;
    }
    case kStepNotice: {
        const QString text = TakeText(lParam, CBootFile::kLineChars);
        MessageBoxAnswer(text, false);
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kStepText, kProgressEnd);
        return 0;
    }
    case kStepDriver:
        if (lParam == 1)
            StartProgress(QStringLiteral("Updating Driver file ..."));
        else if (lParam == 2)
            EndProgress();
        else if (lParam == 3)
            SetDownloadStatus(QStringLiteral("Download modules ..."));
        return 0;
    case kStepOldVersion:
        // The answer goes back to the sender as the message's result, 6 for Yes or 7 for No.
        return MessageBoxAnswer(ProductName() + QStringLiteral(" in storage device is old version.\r\nAre you sure "
                                                               "to update with old version?"),
                                true);
    case kStepStorageFault:
        MessageBoxAnswer(ProductName() +
                             QStringLiteral(" stopped abnormally because of storage malfunction. Device will reset."),
                         false);
        // The five seconds count from the answer to the box, not from its appearance; BlankView
        // then blackens the view.
        m_blankTimer.start(kBlankAfterMs);
        return 0;
    case kStepQuestion:
        if (!lParam)
            return 0;
        return MessageBoxAnswer(TakeText(lParam, CBootFile::kLineChars), false);
    default: return 0;
    }
}

intptr_t CPanelhostDlg::OnDownloadError(uintptr_t wParam, intptr_t lParam)
{
    // The text stays the sender's.
    platform::DebugLog(QStringLiteral("%1(%2)\r\n").arg(BoundedText(lParam, CBootFile::kLineChars)).arg(wParam));
    return 0;
}

void CPanelhostDlg::BlankView()
{
    // Stopping the timer keeps a repeating one from firing again. m_blank makes paintEvent fill
    // the view with black and LayoutForm keep the buttons hidden after a resize.
    m_blankTimer.stop();
    HideViewButtons();
    m_blank = true;
    update();
}

// ---- Reload, flag, timers ----

intptr_t CPanelhostDlg::OnReloadProject(uintptr_t wParam, intptr_t lParam)
{
    // wParam 1 or 2 goes straight to the reload, while 0 with lParam 1 first stops a running
    // screen window and clears the stored reload request. Other combinations, such as 0 with 0,
    // return without effect.
    if (wParam == 0 && lParam == 1) {
        if (ScreenWindow())
            OnStopRuntime(0, 0);
        CEngineEnvSettings settings;
        if (settings.ReadDataFromFile() == 1) {
            uint8_t request = 0;
            if (settings.GetEtcSettings(kReloadRequestItem, &request, sizeof request) && request != 0) {
                request = 0;
                settings.SetEtcSettings(kReloadRequestItem, &request, sizeof request);
                settings.SaveToFile();
            }
        }
    } else if (wParam != 1 && wParam != 2) {
        return 0;
    }
    if (m_pProperty) {
        m_pProperty->Close();
        delete m_pProperty;
        m_pProperty = nullptr;
    }
    // The true makes LoadProjectProperty read property.dat again instead of keeping a loaded one.
    // With options 0, a file that fails to load with a version from 1 to 1199 is reported to the
    // main window as too old.
    LoadProjectProperty(true, 0);
    platform::SendMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kStepText, kProgressEnd);
    return 0;
}

intptr_t CPanelhostDlg::OnSetViewFlag(uintptr_t wParam, intptr_t)
{
    if (wParam == 0 || wParam == 1)
        m_viewFlag = wParam != 0;
    // A screen window fills the view, so the repaint is left out while there is one. Values other
    // than 0 and 1 keep the flag but still come this far.
    if (!ScreenWindow())
        update();
    return 0;
}

void CPanelhostDlg::OnAutoStartTimer()
{
    m_autoStartTimer.stop();
    if (!CheckRuntimeBackup(false)) {
        m_autoStartTimer.start(kAutoStartRetryMs);
        return;
    }
    // A non-zero high byte in the run state blocks the start. The queued call lets this timer
    // handler return before OnStart runs from the event loop.
    if ((m_runState & 0xFF00) == 0)
        QMetaObject::invokeMethod(this, [this] { OnStart(); }, Qt::QueuedConnection);
}

void CPanelhostDlg::OnFirstPaintTimer()
{
    m_firstPaintTimer.stop();
    if (QFileInfo::exists(ProgramFile(QStringLiteral("Renewer.exe"))))
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_INSTALL_RUNTIME_UPDATE);
    else
        InitSystem();
}

void CPanelhostDlg::mousePressEvent(QMouseEvent* e)
{
    // A press that reaches the view itself calls off an automatic start still waiting on its
    // timer; m_autoStart keeps its value.
    m_autoStartTimer.stop();
    QWidget::mousePressEvent(e);
}

void CPanelhostDlg::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const int w = width();
    const int h = height();
    if (m_blank) {
        dc.fillRect(rect(), Qt::black);
        return;
    }
    // In a view 600 high each band is 40 pixels and the title spans both. Colours are COLORREFs
    // with blue in the high byte, so 0x800000 is dark blue and 0x0000FF red.
    const int band = h / 15;
    dc.fillRect(QRect(0, 0, w, band), ColorFromRef(0x800000));
    dc.fillRect(QRect(0, band, w, band), ColorFromRef(0x0000FF));
    QFont font(QStringLiteral("Tahoma"));
    // Qt wants a pixel size above 0, and the band is 0 in a view less than 15 pixels high.
    font.setPixelSize(std::max(1, band));
    dc.setFont(font);
    dc.setPen(Qt::white);
    dc.drawText(QRect(w / 20, 0, w - w / 20, 2 * band), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                ProductName());
    // Taking the height as what remains below 9h/10 leaves no gap from integer division: for h =
    // 605 the strip starts at 544 and is 61 high, where h / 10 would give 60.
    _GradientFill(dc, QRect(0, 9 * h / 10, w, h - 9 * h / 10), 0xFFFFFF, 0xFF00FF, false);
    if (m_progressTimer.isActive()) {
        // Four gradients lie side by side, with the highlight in the middle two. For w = 800 the
        // bar spans 50 to 750 and s is 70: at position 40 the pieces end at 330, 365, 400 and 750.
        // At the highest position, 90, the first three already end at 680, 715 and 750, leaving
        // the fourth no width.
        const QRect bar(50, h / 2, std::max(0, w - 100), h / 20);
        const int barWidth = bar.width();
        const int s = barWidth / 10;
        const int filled = barWidth * m_progressPosition / 100;
        constexpr COLORREF kBlue = 0xDF8A42;
        constexpr COLORREF kHighlight = 0xD97D2E;
        int x = bar.left();
        _GradientFill(dc, QRect(x, bar.top(), filled, bar.height()), 0xFFFFFF, kBlue, false);
        x += filled;
        _GradientFill(dc, QRect(x, bar.top(), s / 2, bar.height()), kBlue, kHighlight, false);
        x += s / 2;
        _GradientFill(dc, QRect(x, bar.top(), s / 2, bar.height()), kHighlight, kBlue, false);
        x += s / 2;
        // QRect::right() is the last column inside the bar, hence the + 1; the maximum keeps the
        // width from going negative.
        _GradientFill(dc, QRect(x, bar.top(), std::max(0, bar.right() + 1 - x), bar.height()), kBlue, 0xFFFFFF,
                      false);
    }
    // InitSystem can sleep for seconds and open message boxes, so it is not called while painting:
    // the 1 ms timer lets this paint finish first. The flag keeps later paints from starting the
    // timer again.
    if (!m_firstPaintDone) {
        m_firstPaintDone = true;
        m_firstPaintTimer.start(kFirstPaintMs);
    }
}
