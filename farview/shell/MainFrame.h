#pragma once

#include "farview/session/OnlineProject.h"
#include "platform/Poster.h"

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QImage>
#include <QVector>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct CDeviceInfo;
class CFullScreenImpl;
class CScreenManager;
class CNimLLinkManager;
class CPanelhostDlg;
class CProjectFile;
class QPrinter;
class CPrjInitDlg;
class CRecentFileList;
class QMenu;
class QAction;
class QComboBox;
class QLabel;
class QToolBar;

namespace platform {
class MessageEvent;
}

// The program's single top-level window and the main window of every
// library's notices. It carries the menu bar, the main toolbar with the
// screen-number box, the status bar and the full-screen mode, owns the online
// project, and shows the runtime view while a panel is connected.
//
// Routing: a message POSTED to the frame passes PreTranslateMessage first,
// which hands the user range on to the runtime view while connected; a
// message SENT to the frame reaches the frame alone.
class CMainFrame : public QMainWindow {
public:
    // Commands the frame handles itself.
    static constexpr int ID_NEW_CONNECTION = 57600;
    static constexpr int ID_APP_EXIT = 57665;
    static constexpr int ID_APP_ABOUT = 57664;
    static constexpr int ID_OPTIONS = 32791;
    static constexpr int ID_FULL_SCREEN = 32775;
    static constexpr int ID_SCREEN_COMBO = 32793;
    static constexpr int ID_CLOSE = 32776;
    static constexpr int ID_SAVE = 32773;
    static constexpr int ID_SAVE_AS = 32774;
    static constexpr int ID_SYNC_MODE = 32779;
    static constexpr int ID_ASYNC_MODE = 32781;
    static constexpr int ID_REQUEST_AUTHORITY = 32782;
    static constexpr int ID_RELEASE_AUTHORITY = 32784;
    static constexpr int ID_PANEL_SCREEN = 32798;
    static constexpr int ID_START_SCREEN = 32799;
    static constexpr int ID_PREVIOUS_SCREEN = 32800;
    static constexpr int ID_SCREEN_DOWN = 32801;
    static constexpr int ID_SCREEN_UP = 32802;
    static constexpr int ID_FIX_SIZE = 32810;
    static constexpr int ID_ADJUST_SIZE = 32811;
    static constexpr int ID_FIT_FRAME = 32796;
    static constexpr int ID_CAPTURE = 32789;
    static constexpr int ID_UPLOAD_BACKUP = 32812;
    static constexpr int ID_HELP = 57670;
    static constexpr int ID_PRINT_SETUP = 57606;
    // Resources of the frame in the language bundle.
    static constexpr int kMainResource = 128;
    static constexpr int kMenuImagesToolbar = 32808;
    // The toolbar-reset notice (wParam: toolbar resource id); the frame sends
    // it to itself after each connection so the screen box lists the project's screens.
    static constexpr uint32_t kResetToolbarMessage = 0xC001;

    // Makes the online project for each new frame and after each close of a
    // project; without one the frame holds an idle project that never connects.
    using OnlineProjectFactory = std::function<std::unique_ptr<COnlineProject>()>;
    static void SetOnlineProjectFactory(OnlineProjectFactory factory);

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creates the bars from the language bundle. False (with the fixed
    // failure text in the debug log) when the menu or the main toolbar is
    // missing: without its language bundle the program has no frame.
    bool Create();

    // The id under which libraries post and send to this window.
    platform::WindowId WindowId() const { return m_windowId; }

    COnlineProject* OnlineProject() const { return m_online.get(); }
    bool IsConnected() const;
    // Connected with a panel address.
    bool IsOnline() const;

    // The runtime view while it exists (the connection flow makes and ends it).
    QWidget* RuntimeView() const { return m_runtimeView; }
    void SetRuntimeView(QWidget* view);
    // Makes (show 1) and starts, or stops and ends (show 0), the runtime view.
    void ShowRuntimeView(int show);
    // The link manager while a session may exist.
    CNimLLinkManager* LinkManager() const { return m_linkManager; }
    // Called with the link manager as the frame is about to stop, close and
    // delete it: whenever a session ends, a connect that failed included.
    // A test that serves a panel on the same manager in this process stops
    // the panel there, before the manager goes. Empty: nothing is called.
    using LinkManagerEndHook = std::function<void(CNimLLinkManager& manager)>;
    static void SetLinkManagerEndHookForTesting(LinkManagerEndHook hook);

    // The frame's message map; answers like a window procedure.
    virtual intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Runs for every message posted to the frame before its own handler.
    void PreTranslateMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnCommand(int id);

    // Start-dialog flow with no path (the start dialog) or with a document to
    // open and connect. Every request is kept. Without a path the start
    // dialog runs and its choice goes to the start-choice handler (the
    // frame's own connect-or-open unless a test installs one). True when a
    // document was opened.
    bool StartDialogFlow(const QString& path);

    // What the user chose in the start dialog.
    struct StartChoice {
        int mode = 0;            // 0 connect to the address, 1 an existing document, 2 a recent one
        uint32_t address = 0;    // host order (mode 0)
        QString path;            // the document (modes 1 and 2)
        bool requestAuthority = false;
    };
    // Runs the start dialog modally (tests answer it instead of a user).
    using StartDialogRunner = std::function<int(CPrjInitDlg& dialog)>;
    static void SetStartDialogRunner(StartDialogRunner runner);
    // Connects to the chosen address or opens the chosen document; true on
    // success. An empty handler restores the frame's own.
    using StartChoiceHandler = std::function<bool(CMainFrame& frame, const StartChoice& choice)>;
    static void SetStartChoiceHandler(StartChoiceHandler handler);
    const std::vector<QString>& StartFlowRequests() const { return m_startFlowRequests; }
    // Makes the project-document helper (tests answer its file dialogs); an
    // empty factory restores the program's own.
    using DocumentFactory = std::function<std::unique_ptr<CProjectFile>()>;
    static void SetDocumentFactoryForTesting(DocumentFactory factory);

    // The frame's own handling of a start-dialog choice.
    bool OnStartChoice(const StartChoice& choice);
    // Connects to a panel (host order) and brings up the runtime view.
    bool Connect(uint32_t address);
    // Disconnect, side 1 user, 0 panel.
    void Disconnect(int side);
    // The program ends on a signal: nothing waits on the panel any longer,
    // and no document is opened nor a panel connected from here on, also by
    // a flow that goes on after a box that the end closed.
    void StopForEnd();
    // Asks to save a changed project and drops it; false when the user
    // cancelled or the save failed, and then the project stays loaded.
    bool CloseProject();
    // Opens a project document (closing the loaded project first).
    bool OpenDocument(const QString& path);
    // Save and Save As; true when the document was written.
    bool SaveDocument(bool saveAs);
    CProjectFile* Document() const { return m_document.get(); }

    // Enables and checks every command by the frame's state, as the update
    // handlers of the menus and toolbars do.
    void UpdateCommandUI();
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    // Screen commands: go to screen n (the frame's own UM_GOTO_SCREEN), the
    // step of the screen box up or down.
    void GotoScreen(uint16_t screen);
    static uint16_t StepScreen(const QString& comboText, bool up);
    // 0 fixes the screens to the panel's size, 1 fits them to the frame.
    static int ScreenSizeMode();
    void SetScreenSizeMode(int mode);
    // Back to the panel's size, the mode a program starts in (the mode
    // outlives the frame: tests make many frames in one process).
    static void ResetScreenSizeModeForTesting();
    void FitFrame();
    // Gives the frame's client area to its visible pane (the screen window
    // while a project runs) and lays the frame out.
    void RecalcLayout();
    // The first screen window of the runtime view; null while none runs.
    CScreenManager* FirstScreenWindow() const;

    // The screen capture: a 16-bit bottom-up bitmap of the image with the
    // palette (at most 256 colours). False when the file cannot be written.
    static bool WriteCaptureBitmap(const QString& path, const QImage& image, const QVector<QRgb>& palette);
    // What the user sees of the panel screen: the part of the first screen
    // window's client area that the screen covers; null without a screen.
    QImage CaptureImage() const;
    // Writes that picture to the capture path; tells the user when no screen
    // is shown or the file cannot be written.
    void SaveScreenCapture();
    void SetCapturePath(const QString& path) { m_capturePath = path; }
    // The zoom pane's text ("" without a screen window).
    void UpdateZoomPane();

    void RestartAutoDisconnectTimer();
    void OnAutoDisconnectTimer();
    const QTimer& AutoDisconnectTimer() const { return m_autoDisconnect; }

    bool IsFullScreen() const;
    CFullScreenImpl& FullScreen() const { return *m_fullScreen; }

    // The unsupported-items (true) or unsupported-actions notice; shows
    // nothing while one with the same title is open.
    void ShowUnsupportedNotice(bool items);
    // Minimises any open unsupported notice (each disconnect does).
    void MinimizeUnsupportedNotices();

    void UpdateStatusBar();
    void UpdateFrameTitle();
    // Refills the screen box for the main toolbar; other toolbars are left alone.
    void ResetToolbar(uintptr_t toolbarId);
    // Empties the screen box: its list and the screen it names.
    void ClearScreenBox();

    // Puts the recent projects into the Project menu in place of its
    // "Recent Files" item (which stays, disabled, while the list is empty).
    void UpdateRecentMenu(const CRecentFileList& list);
    const std::vector<QAction*>& RecentActions() const { return m_recentActions; }

    // The window's place and size from the settings, else the default size;
    // and the current ones into the settings (on close). A later instance of
    // the program opens a step down and to the right per earlier one still
    // running, so that it does not hide the first.
    void RestoreFrameGeometry();
    void SaveFrameGeometry() const;
    // Which running instance of the program this is: 0 for the first. The
    // program says so at start; it outlives the frames.
    static void SetInstancePlace(int place);
    static constexpr int kInstanceStep = 32;
    // Where the instance at `place` puts a frame that would stand at `frame`
    // as the first: a step down and right per place, starting again at the
    // first place's position where the steps would leave `available`.
    static QPoint InstancePosition(const QRect& frame, const QRect& available, int place);
    // Room for the bars and a panel screen of 800 × 600; with the window
    // system's frame around it, within the screen's free area.
    static QSize DefaultFrameSize(const QSize& available);

    QComboBox* ScreenCombo() const { return m_screenCombo; }
    // The status bar's panes after the message pane: 0 the authority icon,
    // 1 the authority holder, 2 the zoom.
    QLabel* Pane(int index) const;
    // While the panel leaves the status requests unanswered, what the status
    // bar says of it; empty otherwise.
    QString PanelSilenceText() const;
    QAction* Action(int id) const;
    QToolBar* MainToolBar() const { return m_toolBar; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    bool CreateMenuBar();
    bool CreateToolBar();
    void CreateStatusBar();
    void ToggleFullScreen();
    void OnGotoScreen(uintptr_t wParam, intptr_t lParam);
    void PanelEndedSession(uint32_t stringId);
    void SelectScreenItem(uint32_t screen);
    void NewOnlineProject();
    void AfterConnect();
    void StopLinkManager();
    void DeleteLinkManager();
    void EnsureDocument();
    void DocumentSaved(const QString& path);
    void ChangeBaseScreen(uint16_t screen);
    void SetSyncMode(int on);
    void ChangeAuthority(bool request);
    void OnCaptureCommand();
    void OnUploadBackup();
    void OnHelp();
    void OnPrintSetup();
    bool OnScreenCommand(int id);
    bool OnSessionCommand(int id);
    void FitFramePass(const QSize& panel, const CScreenManager* screen);
    QWidget* PaneWindow() const;
    static bool WriteScreenDevice(const CDeviceInfo& device, uint16_t screen);

    platform::WindowId m_windowId = 0;
    QToolBar* m_toolBar = nullptr;
    QComboBox* m_screenCombo = nullptr;
    QLabel* m_panes[3] = {};
    // Before the panes, shown only while the panel does not answer.
    QLabel* m_silence = nullptr;
    std::map<int, QAction*> m_actions;
    QMenu* m_recentMenu = nullptr;
    QAction* m_recentPlaceholder = nullptr;
    std::vector<QAction*> m_recentActions;
    QString m_capturePath;
    std::set<uint32_t> m_screenMap;
    QPointer<QWidget> m_runtimeView;
    CNimLLinkManager* m_linkManager = nullptr;
    std::unique_ptr<CProjectFile> m_document;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<COnlineProject> m_online;
    QPoint m_lastPosition;
    QTimer m_autoDisconnect;
    bool m_ending = false;
    std::unique_ptr<CFullScreenImpl> m_fullScreen;
    std::vector<QString> m_startFlowRequests;
};
