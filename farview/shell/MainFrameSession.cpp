// The frame's session flow: the start dialog, connect and disconnect, and
// the project document (close, open, save).

#include "farview/shell/MainFrame.h"

#include "farview/discovery/PrjInitDlg.h"
#include "farview/documents/ProjectFile.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/RuntimeModals.h"
#include "farview/session/NimUploadDlg.h"
#include "farview/shell/AppProfile.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/shell/RecentFileList.h"
#include "farview/shell/ResManager.h"
#include "farview/shell/WaitCursor.h"
#include "include/UserMessages.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/QtPoster.h"

#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>

namespace {

constexpr uint32_t kSaveQuestion = 103;

// Each hook lives in a function-local static, made at first use, so a setter works however early
// it runs. An empty hook means the real dialog, flow or document is used.
CMainFrame::StartDialogRunner& StartRunner()
{
    static CMainFrame::StartDialogRunner runner;
    return runner;
}

CMainFrame::StartChoiceHandler& ChoiceHandler()
{
    static CMainFrame::StartChoiceHandler handler;
    return handler;
}

CMainFrame::DocumentFactory& MakeDocument()
{
    static CMainFrame::DocumentFactory factory;
    return factory;
}

CMainFrame::LinkManagerEndHook& LinkManagerEnd()
{
    static CMainFrame::LinkManagerEndHook hook;
    return hook;
}

// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack and two messages in a row are handled strictly in order.
void SendToView(QWidget* view, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    platform::MessageEvent event(0, message, wParam, lParam, true);
    QCoreApplication::sendEvent(view, &event);
}

}  // namespace

void CMainFrame::SetStartDialogRunner(StartDialogRunner runner)
{
    StartRunner() = std::move(runner);
}

void CMainFrame::SetStartChoiceHandler(StartChoiceHandler handler)
{
    ChoiceHandler() = std::move(handler);
}

void CMainFrame::SetDocumentFactoryForTesting(DocumentFactory factory)
{
    MakeDocument() = std::move(factory);
}

void CMainFrame::SetLinkManagerEndHookForTesting(LinkManagerEndHook hook)
{
    LinkManagerEnd() = std::move(hook);
}

// A non-empty path skips the dialog and the choice handler and goes straight to OnStartChoice as
// an existing project. Until OnStartChoice runs nothing is closed, so a cancelled dialog leaves
// the current session and project alone.
bool CMainFrame::StartDialogFlow(const QString& path)
{
    m_startFlowRequests.push_back(path);
    if (!path.isEmpty()) {
        StartChoice choice;
        choice.mode = CPrjInitDlg::ModeExisting;
        choice.path = path;
        return OnStartChoice(choice);
    }
    const CFarviewApp* app = CFarviewApp::GetInstance();
    const QStringList recent =
        app && app->RecentFileList() ? app->RecentFileList()->Entries() : QStringList();
    CPrjInitDlg dialog(recent, this);
    const int result = StartRunner() ? StartRunner()(dialog) : dialog.DoModal();
    if (result != QDialog::Accepted)
        return false;
    StartChoice choice;
    choice.mode = dialog.m_nMode;
    choice.address = dialog.m_dwIPAddress;
    choice.path = dialog.m_strPrjPath;
    choice.requestAuthority = dialog.m_bConnectCtrlRight;
    if (ChoiceHandler())
        return ChoiceHandler()(*this, choice);
    return OnStartChoice(choice);
}

// ModeAddress connects to the given address without a document; other modes open the document
// first and take the panel's address from it. The result tells whether a document was opened, so a
// connection by address alone returns false.
bool CMainFrame::OnStartChoice(const StartChoice& choice)
{
    // CloseProject may run a modal box, and StopForEnd can be called while that box is open;
    // m_ending is therefore tested after it, not before.
    if (!CloseProject() || m_ending)
        return false;
    bool opened = false;
    uint32_t address = choice.address;
    if (choice.mode != CPrjInitDlg::ModeAddress) {
        opened = OpenDocument(choice.path);
        // Address 0 means no connection: a failed open stops here, and a document without a panel
        // address stays open offline.
        address = opened ? m_online->GetPanelAddress() : 0;
    }
    // The open's message may have been the box that the end closed.
    if (address != 0 && !m_ending) {
        // A failed Connect leaves its link manager in place; CloseProject removes it through
        // Disconnect.
        if (Connect(address))
            RestartAutoDisconnectTimer();
        else
            CloseProject();
    }
    return opened;
}

bool CMainFrame::Connect(uint32_t address)
{
    // Starts as the success value, so a session that is already connected skips the connect and
    // still goes through AfterConnect.
    int result = 1;
    {
        WaitCursor wait;
        // DeleteLinkManager clears the pointer at every disconnect, so the next connection fetches
        // and initialises a manager again.
        if (!m_linkManager) {
            m_linkManager = CNimLLinkManager::Instance();
            m_linkManager->Init();
        }
        if (!m_online->IsConnected())
            result = m_online->Connect(address, m_linkManager);
    }
    if (result != 1) {
        m_online->Reset();
        UpdateCommandUI();
        return false;
    }
    AfterConnect();
    return true;
}

// The runtime view is started before monitoring resumes, the reverse of Disconnect, which stops
// monitoring before the view. The authority request is queued, so it runs only once control is
// back in the event loop.
void CMainFrame::AfterConnect()
{
    ShowRuntimeView(1);
    ResetToolbar(kMainResource);
    m_online->ResumeMonitor();
    // Sets the mode already in force, so that it is applied again after the view has been started.
    SetScreenSizeMode(ScreenSizeMode());
    UpdateFrameTitle();
    UpdateStatusBar();
    // The user asked for the panel's control authority with every connection.
    if (CAppProfile::GetInt(profile::kConnectControlRight) != 0)
        QMetaObject::invokeMethod(this, [this] { OnCommand(ID_REQUEST_AUTHORITY); }, Qt::QueuedConnection);
}

// Creates a missing view whatever show is, so a caller that passes 0 checks first that there is
// one.
void CMainFrame::ShowRuntimeView(int show)
{
    if (!m_runtimeView) {
        m_runtimeView = CreateChildView(
            this, [](QWidget* parent) { return new CPanelhostDlg(parent); }, CPanelhostDlg::kChildId);
    }
    if (!m_runtimeView)
        return;
    if (show) {
        SendToView(m_runtimeView, UM_START_RUNTIME, 0, 0);
    } else {
        // A first phase in which the screens stop acting, then the full stop.
        SendToView(m_runtimeView, UM_STOP_RUNTIME, 0, 1);
        SendToView(m_runtimeView, UM_STOP_RUNTIME, 1, 0);
    }
    m_runtimeView->hide();
    if (!show) {
        // A disconnect that arrives while one of the runtime's boxes or
        // keyboards runs has ended it; the view goes once it has returned.
        CRuntimeModals::DeleteWhenNoneOpen(m_runtimeView.data());
        // Cleared at once even if the deletion has to wait, so the next connection makes a new
        // view instead of restarting the ended one.
        m_runtimeView = nullptr;
        ClearScreenBox();
    }
    RecalcLayout();
}

void CMainFrame::StopForEnd()
{
    // Set before the waiting is stopped, so that code resumed by StopWaiting already finds the
    // flag.
    m_ending = true;
    m_online->StopWaiting();
}

// Keeps the pointer, and may run twice for one manager: Disconnect(0) calls it early and
// DeleteLinkManager calls it again.
void CMainFrame::StopLinkManager()
{
    if (!m_linkManager)
        return;
    m_linkManager->StopServer();
    m_linkManager->Close();
}

void CMainFrame::DeleteLinkManager()
{
    if (m_linkManager && LinkManagerEnd())
        LinkManagerEnd()(*m_linkManager);
    StopLinkManager();
    delete m_linkManager;
    m_linkManager = nullptr;
}

// side is 0 when the panel ended the session and 1 when CloseProject does. Without a connection it
// still deletes the link manager, as after a failed Connect.
void CMainFrame::Disconnect(int side)
{
    {
        WaitCursor wait;
        MinimizeUnsupportedNotices();
        // The panel ended the session: nothing more goes to it.
        if (side == 0)
            StopLinkManager();
        if (IsConnected()) {
            m_online->StopMonitor();
            if (m_runtimeView)
                ShowRuntimeView(0);
            m_online->Release(side);
            UpdateFrameTitle();
            UpdateStatusBar();
        }
        // Comes last because m_online was given this manager in Connect and may use it until
        // Release is done.
        DeleteLinkManager();
    }
    UpdateCommandUI();
}

bool CMainFrame::CloseProject()
{
    // The question comes while the session still runs: Cancel, or a save
    // that was cancelled or failed, leaves the session, the project and its
    // mirror as they were, and Save is still at hand.
    {
        CResManager res;
        if (m_online->IsProjectModified()) {
            const int answer = FarviewMessageBox(this, CResManager::LoadString(kSaveQuestion),
                                                 QMessageBox::Question,
                                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel)
                return false;
            // A save that reports success but leaves the project marked as modified counts as not
            // saved.
            if (answer == QMessageBox::Yes && (!SaveDocument(false) || m_online->IsProjectModified()))
                return false;
        }
    }
    Disconnect(1);
    // The document was given the raw m_online pointer in SetUp, so it goes before
    // NewOnlineProject.
    m_document.reset();
    NewOnlineProject();
    UpdateFrameTitle();
    UpdateCommandUI();
    return true;
}

void CMainFrame::EnsureDocument()
{
    if (m_document)
        return;
    m_document = MakeDocument() ? MakeDocument()() : std::make_unique<CProjectFile>();
    m_document->SetUp(m_online.get(), QString::fromLatin1(CProjectFile::kFilterFormat),
                      QString::fromLatin1(CProjectFile::kExtension), CProjectDocument::kSignature,
                      CProjectDocument::kVersion);
}

// The previous project is closed before the new one is read, so a failed open does not bring it
// back; the frame is left with no document and a reset project.
bool CMainFrame::OpenDocument(const QString& path)
{
    if (!CloseProject() || m_ending)
        return false;
    EnsureDocument();
    const QString opened = m_document->Open(path);
    if (opened.isEmpty()) {
        m_document.reset();
        m_online->Reset();
        UpdateCommandUI();
        return false;
    }
    if (CFarviewApp* app = CFarviewApp::GetInstance())
        app->AddToRecentFileList(opened);
    UpdateFrameTitle();
    UpdateCommandUI();
    return true;
}

bool CMainFrame::SaveDocument(bool saveAs)
{
    // Read before EnsureDocument, after which m_document is set in either case: Save As without a
    // document becomes a first, plain save.
    const bool asNew = saveAs && m_document;
    EnsureDocument();
    // Saving keeps no backup of the previous document.
    const QString saved = m_document->Save(asNew, 0);
    if (saved.isEmpty())
        return false;
    DocumentSaved(saved);
    return true;
}

void CMainFrame::DocumentSaved(const QString& path)
{
    if (CFarviewApp* app = CFarviewApp::GetInstance())
        app->AddToRecentFileList(path);
    // CloseProject reads this flag again after a save to decide whether it may go on.
    m_online->SetProjectModified(false);
    UpdateFrameTitle();
}

void CMainFrame::ChangeAuthority(bool request)
{
    if (IsConnected()) {
        if (request)
            m_online->RequestControlAuthority();
        else
            m_online->ReleaseControlAuthority();
    }
    statusBar()->showMessage(m_online->GetAuthorityHolderText());
    UpdateStatusBar();
}

// True means that the command belongs here, not that it succeeded: a cancelled close or save also
// returns true.
bool CMainFrame::OnSessionCommand(int id)
{
    switch (id) {
    case ID_NEW_CONNECTION:
        StartDialogFlow(QString());
        return true;
    case ID_CLOSE:
        CloseProject();
        return true;
    case ID_SAVE:
        SaveDocument(false);
        return true;
    case ID_SAVE_AS:
        SaveDocument(true);
        return true;
    case ID_REQUEST_AUTHORITY:
        ChangeAuthority(true);
        return true;
    case ID_RELEASE_AUTHORITY:
        ChangeAuthority(false);
        return true;
    case ID_SYNC_MODE:
        SetSyncMode(1);
        return true;
    case ID_ASYNC_MODE:
        SetSyncMode(0);
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnUploadBackup()
{
    CResManager res;
    CNimUploadDlg dialog(m_online.get(), this);
    dialog.DoModal();
}

// The printer is made once and kept, so the dialog opens with the last choice and writes an
// accepted one into it.
void CMainFrame::OnPrintSetup()
{
    // The printer the program prints on, chosen in the system's print dialog.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    QPrintDialog dialog(m_printer.get(), this);
    dialog.exec();
}
