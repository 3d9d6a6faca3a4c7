#include "farview/shell/FarviewApp.h"
#include "farview/session/Farview.h"

#include "farview/shell/AppProfile.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/MainFrame.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/shell/RecentFileList.h"
#include "farview/shell/ResManager.h"
#include "include/UserMessages.h"
#include "kadkit/KadkitLibrary.h"
#include "kadkit/MainWindow.h"
#include "kernit/ui/MessageBoxHook.h"
#include "kernit/system/HWWrap.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/NamedLock.h"
#include "platform/NamedSharedMemory.h"
#include "platform/QtPoster.h"
#include "tagpool/special/SpecialDevManager.h"

#include <QApplication>
#include <QFileInfo>

platform::SingletonSlot<CFarviewApp> CFarviewApp::t_pApp;

CFarviewApp::CFarviewApp()
{
    t_pApp.Adopt(this);
}

CFarviewApp::~CFarviewApp()
{
    if (m_frame)
        ExitInstance();
    // The loaders free their bundles as the program's last objects go.
    CLanguageResources::DeleteInstance();
    if (m_kadkitAttached)
        kadkit::KadkitDetach();
    m_poster.reset();
    t_pApp.Forget(this);
}

void CFarviewApp::RemoveNamedObjects()
{
    platform::NamedSharedMemory::Remove(QString::fromLatin1(CSpecialDevManager::kSharedMemoryName));
    platform::NamedLock::Remove(QStringLiteral("ZUR_Named_Mutex"));
    platform::NamedLock::Remove(QString::fromLatin1(CFarview::kModelTableLock));
}

bool CFarviewApp::HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString CFarviewApp::PlatformFailureText()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!platform.isEmpty())
        return QStringLiteral("farview: the window platform \"%1\" named by QT_QPA_PLATFORM cannot start; "
                              "set QT_QPA_PLATFORM to one that works here (xcb, wayland or offscreen) "
                              "or unset it.")
            .arg(platform);
    if (!display.isEmpty())
        return QStringLiteral("farview: cannot open the display \"%1\" named by DISPLAY; set DISPLAY to a "
                              "running X server (or QT_QPA_PLATFORM=offscreen).")
            .arg(display);
    if (!wayland.isEmpty())
        return QStringLiteral("farview: cannot open a display: DISPLAY is not set and WAYLAND_DISPLAY is "
                              "\"%1\"; set QT_QPA_PLATFORM=wayland or DISPLAY.")
            .arg(wayland);
    return QStringLiteral("farview: no display to open the main window on; set DISPLAY (X11) or "
                          "WAYLAND_DISPLAY, or QT_QPA_PLATFORM (for example QT_QPA_PLATFORM=offscreen).");
}

bool CFarviewApp::InitInstance(const QString& documentArgument)
{
    // A relative document path on the command line is the user's, from the
    // folder the program was started in; taken whole now, it names the same
    // file in messages and in the recent-file list wherever it is read later.
    const QString documentPath =
        documentArgument.isEmpty() ? QString() : QFileInfo(documentArgument).absoluteFilePath();
    // Windows of the program receive numbered messages from every library.
    m_poster = std::make_unique<platform::QtPoster>();
    platform::SetPoster(m_poster.get());
    kadkit::KadkitAttach();
    m_kadkitAttached = true;
    // The libraries' cores hold no windows; their messages for the person at
    // the screen come here as message boxes.
    kernit::InstallMessageBoxHook();

    // The language folder of the settings: FarviewText and, for every folder
    // but "l.eng", the toolbar pack's bundle; by absolute path only.
    CLanguageResources::Instance()->LoadFromSettings();
    const QString languageNotice = CLanguageResources::Instance()->FallbackNotice();
    if (!languageNotice.isEmpty())
        FarviewMessageBox(nullptr, languageNotice, QMessageBox::Warning);

    // From here on templates, menus and toolbars come from FarviewText.
    CResManager res;
    // Every window of the program shows its icon.
    if (const CLanguageBundle* bundle = CResManager::Current())
        QApplication::setWindowIcon(bundle->Icon(CMainFrame::kMainResource));

    m_recent = std::make_unique<CRecentFileList>(CAppProfile::GetInt(profile::kMRUCount));
    m_recent->ReadList();

    auto* frame = new CMainFrame();
    m_frame = frame;
    if (!frame->Create()) {
        delete frame;
        FarviewMessageBox(nullptr, QStringLiteral("ProcessShellCommand failed"), QMessageBox::Critical);
        return false;
    }
    if (m_ending)
        frame->StopForEnd();
    frame->UpdateRecentMenu(*m_recent);
    kadkit::SetMainWindow(frame->WindowId());
    CProductInfo::SetMainWindow(frame->WindowId());

    if (documentPath.isEmpty() && CAppProfile::GetInt(profile::kShowInitDlg) != 0)
        platform::PostMsg(frame->WindowId(), UM_SHOW_INIT_DLG, 0, 0);
    frame->show();
    // A document that cannot be opened has been named in the open routine's
    // message; the start dialog then offers the other ways in.
    if (!documentPath.isEmpty() && !OpenDocumentFile(documentPath) &&
        CAppProfile::GetInt(profile::kShowInitDlg) != 0)
        platform::PostMsg(frame->WindowId(), UM_SHOW_INIT_DLG, 0, 0);

    m_hardware = CHWWrap::Instance();
    return true;
}

void CFarviewApp::EndOnSignal(int exitCode)
{
    if (CFarviewApp* app = GetInstance()) {
        // A box of the start-up may be the loop that the signal ends, before
        // the frame is made; the frame then learns it as it is made.
        app->m_ending = true;
        if (app->m_frame)
            app->m_frame->StopForEnd();
    }
    // The run's folders stay until the shutdown after the loops is over:
    // code that a box or dialog returns to may still write into them, and
    // a folder removed under it would be made again, owned by nobody.
    QCoreApplication::exit(exitCode);
}

bool CFarviewApp::OpenDocumentFile(const QString& path)
{
    return m_frame && m_frame->StartDialogFlow(path);
}

void CFarviewApp::OnOpenRecentFile(int index)
{
    if (!m_recent || !m_frame || index < 0 || index >= m_recent->Entries().size())
        return;
    const QString path = m_recent->Entries()[index];
    // A document that failed to open for another reason stays listed: the
    // user has been told why, and it may open next time.
    if (!m_frame->StartDialogFlow(path) && !QFileInfo::exists(path)) {
        const int at = m_recent->Entries().indexOf(path);
        if (at >= 0)
            m_recent->Remove(at);
        m_frame->UpdateRecentMenu(*m_recent);
    }
}

void CFarviewApp::AddToRecentFileList(const QString& path)
{
    if (!m_recent)
        return;
    m_recent->Add(path);
    if (m_frame)
        m_frame->UpdateRecentMenu(*m_recent);
}

bool CFarviewApp::WriteRecentList()
{
    QString failure;
    if (m_recent->WriteList(&failure))
        return true;
    // A list that was not changed loses nothing; after a termination signal
    // no box opens.
    if (m_recent->Changed() && !m_ending) {
        QWidget* parent = m_frame && m_frame->isVisible() ? m_frame.data() : nullptr;
        FarviewMessageBox(
            parent,
            QStringLiteral("The recent file list cannot be saved: %1.\n\nThe documents "
                           "opened or saved since it was last saved are not in it.")
                .arg(failure),
            QMessageBox::Warning);
    }
    return false;
}

void CFarviewApp::RebuildRecentList()
{
    const int size = CAppProfile::GetInt(profile::kMRUCount);
    if (m_recent && !WriteRecentList()) {
        // What this run added stays in the menu and goes into the next
        // write, once the list can be written.
        m_recent->SetSize(size);
    } else {
        m_recent = std::make_unique<CRecentFileList>(size);
        m_recent->ReadList();
    }
    if (m_frame) {
        m_frame->UpdateRecentMenu(*m_recent);
        m_frame->RestartAutoDisconnectTimer();
    }
}

int CFarviewApp::ExitInstance()
{
    if (m_recent)
        WriteRecentList();
    kadkit::SetMainWindow(0);
    CProductInfo::SetMainWindow(0);
    // The frame goes first, and the online project with it.
    delete m_frame.data();
    m_frame = nullptr;
    if (m_hardware) {
        delete m_hardware;
        m_hardware = nullptr;
    }
    return 0;
}
