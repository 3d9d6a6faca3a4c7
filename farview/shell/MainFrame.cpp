#include "farview/shell/MainFrame.h"

#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"

#include "farview/shell/AboutDlg.h"
#include "farview/shell/CommandIcons.h"
#include "farview/documents/ProjectFile.h"
#include "farview/shell/Softkeys.h"
#include "farview/shell/AppProfile.h"
#include "farview/shell/FullScreenImpl.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/discovery/NetworkAdapters.h"
#include "farview/options/OptionSheet.h"
#include "farview/discovery/PrjInitDlg.h"
#include "farview/shell/RecentFileList.h"
#include "farview/shell/ResManager.h"
#include "include/UserMessages.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QLineEdit>
#include <QFileInfo>
#include <QTimer>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <climits>

namespace {

CMainFrame::OnlineProjectFactory& Factory()
{
    static CMainFrame::OnlineProjectFactory factory;
    return factory;
}

// The images of a toolbar strip (32 pixels wide each) by command id.
std::map<int, QIcon> StripIcons(const CLanguageBundle& bundle, int toolbarId)
{
    std::map<int, QIcon> icons;
    const auto toolbar = bundle.Toolbar(toolbarId);
    if (!toolbar)
        return icons;
    const QImage strip = bundle.Bitmap(toolbar->bitmap);
    const int size = strip.height();
    int index = 0;
    for (int id : toolbar->buttons) {
        if (id == 0)
            continue;
        if (size > 0 && (index + 1) * size <= strip.width())
            icons[id] = QIcon(QPixmap::fromImage(strip.copy(index * size, 0, size, size)));
        ++index;
    }
    return icons;
}

// A command's own picture; the language bundle's image where it has none.
void SetCommandIcon(QAction* action, int id, const std::map<int, QIcon>& bundleIcons)
{
    QIcon icon = CommandIcon(id);
    if (icon.isNull()) {
        if (auto it = bundleIcons.find(id); it != bundleIcons.end())
            icon = it->second;
    }
    if (!icon.isNull())
        action->setIcon(icon);
}

// The largest screen number is 65534 (65535 means none).
constexpr char kScreenNumberPattern[] = "[0-9]{0,5}";

// The message pane's tooltips and widths of the indicator panes.
struct PaneLayout {
    int indicator;
    int width;
    uint32_t tip;
};
constexpr PaneLayout kPanes[3] = {{122, 16, 125}, {124, 170, 127}, {121, 50, 126}};

}  // namespace

void CMainFrame::SetOnlineProjectFactory(OnlineProjectFactory factory)
{
    Factory() = std::move(factory);
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    NewOnlineProject();
    m_fullScreen = std::make_unique<CFullScreenImpl>(this, [this](int id) { OnCommand(id); });
    m_autoDisconnect.setSingleShot(false);
    connect(&m_autoDisconnect, &QTimer::timeout, this, [this] { OnAutoDisconnectTimer(); });
    if (auto* poster = platform::QtPoster::Installed())
        m_windowId = poster->Bind(this);
    // The message loop's pre-translation: every queued event passes here.
    qApp->installEventFilter(this);
    setWindowTitle(QStringLiteral("Farview"));
}

CMainFrame::~CMainFrame()
{
    qApp->removeEventFilter(this);
    // The virtual keyboard goes with the window. A session still open ends
    // before the link manager it runs on.
    CSoftkeys::Instance().Call(3);
    if (IsConnected())
        Disconnect(1);
    DeleteLinkManager();
    m_document.reset();
    if (auto* poster = platform::QtPoster::Installed())
        poster->Unbind(m_windowId);
    m_fullScreen.reset();
    m_online.reset();
}

void CMainFrame::NewOnlineProject()
{
    m_online.reset();
    m_online = Factory() ? Factory()() : nullptr;
    if (!m_online)
        m_online = std::make_unique<CIdleOnlineProject>();
}

bool CMainFrame::Create()
{
    CResManager res;
    if (!CreateMenuBar()) {
        platform::DebugLog(QStringLiteral("m_wndMenuBar.Create failed"));
        return false;
    }
    if (!CreateToolBar()) {
        platform::DebugLog(QStringLiteral("m_wndToolBar.Create failed"));
        return false;
    }
    CreateStatusBar();
    m_fullScreen->SetCommandId(ID_FULL_SCREEN);
    if (const CLanguageBundle* bundle = CResManager::Current())
        setWindowIcon(bundle->Icon(kMainResource));
    UpdateFrameTitle();
    UpdateCommandUI();
    RestoreFrameGeometry();
    // The virtual keyboard learns the frame's window, then starts.
    CSoftkeys::Instance().Call(1, m_windowId);
    CSoftkeys::Instance().Call(2);
    return true;
}

bool CMainFrame::CreateMenuBar()
{
    const CLanguageBundle* bundle = CResManager::Current();
    if (!bundle)
        return false;
    const std::vector<MenuPopup> menu = bundle->Menu(kMainResource);
    if (menu.empty())
        return false;
    // Menu items show the images of both toolbars.
    std::map<int, QIcon> icons = StripIcons(*bundle, kMainResource);
    icons.merge(StripIcons(*bundle, kMenuImagesToolbar));
    std::map<int, QString> keys;
    for (const Accelerator& a : bundle->Accelerators(kMainResource))
        keys.emplace(a.command, a.key);

    QMenuBar* bar = menuBar();
    bar->clear();
    m_actions.clear();
    for (const MenuPopup& popup : menu) {
        QMenu* sub = bar->addMenu(popup.text);
        connect(sub, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
        for (const MenuItem& item : popup.items) {
            if (item.IsSeparator()) {
                sub->addSeparator();
                continue;
            }
            // The text after a tab names the key; the accelerator table sets it.
            QAction* action = sub->addAction(item.text.section(QLatin1Char('\t'), 0, 0));
            action->setData(item.id);
            SetCommandIcon(action, item.id, icons);
            if (auto it = keys.find(item.id); it != keys.end())
                action->setShortcut(QKeySequence(it->second));
            action->setStatusTip(bundle->Prompt(static_cast<uint32_t>(item.id)).message);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_actions[id] = action;
            if (id == CRecentFileList::ID_FILE_MRU_FIRST) {
                m_recentMenu = sub;
                m_recentPlaceholder = action;
                action->setEnabled(false);
            }
        }
    }
    return true;
}

bool CMainFrame::CreateToolBar()
{
    const CLanguageBundle* bundle = CResManager::Current();
    const auto toolbar = bundle ? bundle->Toolbar(kMainResource) : std::nullopt;
    if (!toolbar)
        return false;
    const std::map<int, QIcon> icons = StripIcons(*bundle, kMainResource);
    m_toolBar = addToolBar(QString());
    m_toolBar->setObjectName(QStringLiteral("toolbar%1").arg(kMainResource));
    for (int id : toolbar->buttons) {
        if (id == 0) {
            m_toolBar->addSeparator();
        } else if (id == ID_SCREEN_COMBO) {
            m_screenCombo = new QComboBox(m_toolBar);
            m_screenCombo->setEditable(true);
            m_screenCombo->setFixedWidth(120);
            // Screen numbers only; and the box waits for a click rather than
            // taking the keys at start.
            m_screenCombo->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QLatin1String(kScreenNumberPattern)), m_screenCombo));
            m_screenCombo->setFocusPolicy(Qt::ClickFocus);
            m_screenCombo->setToolTip(bundle->Prompt(ID_SCREEN_COMBO).message);
            connect(m_screenCombo, &QComboBox::activated, this, [this] { OnCommand(ID_SCREEN_COMBO); });
            connect(m_screenCombo->lineEdit(), &QLineEdit::returnPressed, this,
                    [this] { OnCommand(ID_SCREEN_COMBO); });
            m_toolBar->addWidget(m_screenCombo);
        } else {
            QAction* action = Action(id);
            if (!action) {
                action = new QAction(this);
                action->setData(id);
                connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
                m_actions[id] = action;
            }
            SetCommandIcon(action, id, icons);
            const CommandPrompt prompt = bundle->Prompt(static_cast<uint32_t>(id));
            if (!prompt.tip.isEmpty())
                action->setToolTip(prompt.tip);
            m_toolBar->addAction(action);
        }
    }
    return true;
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel(CResManager::LoadString(static_cast<uint32_t>(kPanes[i].indicator)), bar);
        pane->setMinimumWidth(kPanes[i].width);
        pane->setToolTip(CResManager::LoadString(kPanes[i].tip));
        bar->addPermanentWidget(pane);
        m_panes[i] = pane;
    }
    bar->showMessage(CResManager::LoadString(57345));
    m_silence = new QLabel(bar);
    m_silence->setObjectName(QStringLiteral("panelSilence"));
    bar->addWidget(m_silence, 1);
    m_silence->hide();
}

QString CMainFrame::PanelSilenceText() const
{
    const int tryNo = IsOnline() ? m_online->GetStatusTry() : 0;
    if (tryNo <= 0)
        return {};
    return QStringLiteral("Orsa Panel does not answer (try %1 of %2)").arg(tryNo).arg(m_online->GetStatusTries());
}

QLabel* CMainFrame::Pane(int index) const
{
    return index >= 0 && index < 3 ? m_panes[index] : nullptr;
}

QAction* CMainFrame::Action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CMainFrame::IsConnected() const
{
    return m_online && m_online->IsConnected();
}

bool CMainFrame::IsOnline() const
{
    return m_online && m_online->GetPanelAddress() != 0 && m_online->IsConnected();
}

void CMainFrame::SetRuntimeView(QWidget* view)
{
    m_runtimeView = view;
}

bool CMainFrame::event(QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        m->SetResult(OnMessage(m->Message(), m->WParam(), m->LParam()));
        return true;
    }
    return QMainWindow::event(e);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        if (!m->IsSent() && watched == this)
            PreTranslateMessage(m->Message(), m->WParam(), m->LParam());
        return false;
    }
    // The screen window's zoom follows its size in fit-to-window mode; the
    // zoom pane shows it once the window has taken the new size.
    if (e->type() == QEvent::Resize && watched == centralWidget() && centralWidget()) {
        QMetaObject::invokeMethod(this, [this] { UpdateZoomPane(); }, Qt::QueuedConnection);
        return false;
    }
    // Input reaches a top-level window first and then the widget under it;
    // looking at the window alone sees each press once.
    if (!watched->isWindowType())
        return false;
    if (e->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent*>(e)->button();
        if (button == Qt::LeftButton || button == Qt::RightButton)
            RestartAutoDisconnectTimer();
    } else if (e->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && IsFullScreen())
            OnCommand(ID_FULL_SCREEN);
    }
    return false;
}

void CMainFrame::PreTranslateMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == UM_GOTO_SCREEN) {
        if (wParam < 0x1000000) {
            SelectScreenItem(static_cast<uint32_t>(wParam));
            if (wParam != 0 && lParam == 0 && IsConnected() && m_online->HasCtrlRight() && m_online->IsScreenSync())
                m_online->ChangePanelScreen(static_cast<uint16_t>(wParam));
        }
        return;  // the frame keeps its screen changes
    }
    // Libraries post their notices to the main window; the runtime view is
    // the one that acts on them. The frame's own numbers lie above the range.
    if (message > WM_USER && message < 0xA400 && IsConnected() && m_runtimeView) {
        platform::MessageEvent forwarded(m_windowId, message, wParam, lParam, true);
        QCoreApplication::sendEvent(m_runtimeView, &forwarded);
    }
}

intptr_t CMainFrame::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case UM_SHOW_INIT_DLG:
        StartDialogFlow(QString());
        return 0;
    case UM_GET_PANEL_IP:
        return static_cast<intptr_t>(m_online->GetPanelAddress());
    case UM_GET_LOCAL_IP:
        return static_cast<intptr_t>(m_online->GetLocalAddress());
    case UM_COM_TIMEOUT:
        PanelEndedSession(113);
        return 0;
    case UM_PROJECT_CHANGED:
        PanelEndedSession(114);
        return 0;
    case UM_PANEL_DISCONNECTED:
        PanelEndedSession(138);
        return 0;
    case UM_UPDATE_STATUSBAR:
        UpdateStatusBar();
        return 0;
    case UM_CONTROL_RIGHT_LOST: {
        CResManager res;
        FarviewMessageBox(this, CResManager::LoadString(133), QMessageBox::Warning);
        return 0;
    }
    case WM_CLOSE:
        // Posted by the runtime view once the updater runs: the program ends
        // as when the user closes it, asking first about unsaved changes.
        close();
        return 0;
    case UM_SAVE_SCREEN_CAPTURE:
        // The file dialog has gone and the view has been repainted by then.
        QTimer::singleShot(50, this, [this] { SaveScreenCapture(); });
        return 0;
    case UM_GWIN_SCREEN_CHANGED:
        if (IsOnline())
            m_online->ChangeGlobalWindowScreen(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case UM_GOTO_SCREEN:
        OnGotoScreen(wParam, lParam);
        return 0;
    case UM_GET_NVRAM_LAYOUT: {
        std::array<uint32_t, 8> layout{};
        if (wParam < layout.size() && IsOnline() && m_online->GetNVRAMLayout(layout))
            return static_cast<intptr_t>(layout[wParam]);
        return 0;
    }
    case UM_HISTORY_STORAGE_CORRUPTED:
        // The providers post this once, when a stored record names an alarm
        // the project does not define.
        FarviewMessageBox(this,
                          QStringLiteral("The history alarm file historyalarm.dat holds a record of alarm %1, "
                                         "which this project does not define. Back up the history alarm file, "
                                         "then clear it.")
                              .arg(uint32_t(lParam)),
                          QMessageBox::Warning);
        return 0;
    case UM_UNSUPPORTED_ITEM:
        ShowUnsupportedNotice(true);
        return 0;
    case UM_UNSUPPORTED_ACTION:
        ShowUnsupportedNotice(false);
        return 0;
    case kResetToolbarMessage:
        ResetToolbar(wParam);
        return 0;
    default:
        return 0;
    }
}

void CMainFrame::PanelEndedSession(uint32_t stringId)
{
    if (!IsConnected())
        return;
    Disconnect(0);
    {
        CResManager res;
        FarviewMessageBox(this, CResManager::LoadString(stringId), QMessageBox::Warning);
    }
    CloseProject();
}

void CMainFrame::OnCommand(int id)
{
    if (OnSessionCommand(id) || OnScreenCommand(id)) {
        UpdateCommandUI();
        return;
    }
    switch (id) {
    case ID_UPLOAD_BACKUP:
        OnUploadBackup();
        break;
    case ID_PRINT_SETUP:
        OnPrintSetup();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_FULL_SCREEN:
        ToggleFullScreen();
        break;
    case ID_OPTIONS: {
        COptionSheet sheet(ListAdapters, IsConnected(), this);
        if (sheet.DoModal() == QDialog::Accepted) {
            // The recent list takes its new size; the idle time may have changed.
            if (CFarviewApp* app = CFarviewApp::GetInstance(); app && app->MainFrame() == this)
                app->RebuildRecentList();
            else
                RestartAutoDisconnectTimer();
        }
        break;
    }
    case ID_APP_ABOUT: {
        CAboutDlg about(this);
        about.DoModal();
        break;
    }
    default:
        if (id >= CRecentFileList::ID_FILE_MRU_FIRST &&
            id < CRecentFileList::ID_FILE_MRU_FIRST + CRecentFileList::kMaxSize) {
            if (CFarviewApp* app = CFarviewApp::GetInstance())
                app->OnOpenRecentFile(id - CRecentFileList::ID_FILE_MRU_FIRST);
        }
        break;
    }
}

void CMainFrame::UpdateRecentMenu(const CRecentFileList& list)
{
    for (QAction* action : m_recentActions)
        delete action;
    m_recentActions.clear();
    if (!m_recentMenu || !m_recentPlaceholder)
        return;
    for (int i = 0; i < list.Entries().size(); ++i) {
        auto* action = new QAction(list.MenuText(i), m_recentMenu);
        action->setToolTip(list.Entries()[i]);
        const int id = CRecentFileList::ID_FILE_MRU_FIRST + i;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_recentMenu->insertAction(m_recentPlaceholder, action);
        m_recentActions.push_back(action);
    }
    m_recentPlaceholder->setVisible(m_recentActions.empty());
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    CResManager res;
    if (!CloseProject()) {
        e->ignore();
        return;
    }
    // The window as the user arranged it, not as full screen made it.
    if (IsFullScreen())
        m_fullScreen->RestoreState();
    SaveFrameGeometry();
    e->accept();
}

QSize CMainFrame::DefaultFrameSize(const QSize& available)
{
    const QSize wanted(1024, 768);
    // The window system's frame is not known before the window is shown:
    // room for a title bar and borders as window managers draw them.
    const QSize frame(8, 40);
    return available.isEmpty() ? wanted : wanted.boundedTo(available - frame);
}

namespace {
int g_instancePlace = 0;
}  // namespace

void CMainFrame::SetInstancePlace(int place)
{
    g_instancePlace = std::max(place, 0);
}

QPoint CMainFrame::InstancePosition(const QRect& frame, const QRect& available, int place)
{
    if (place <= 0 || available.isEmpty())
        return frame.topLeft();
    // How many steps fit before the frame would run past the free area.
    const int room = std::min(available.right() - frame.right(), available.bottom() - frame.bottom());
    const int steps = std::max(room / kInstanceStep, 0) + 1;
    return frame.topLeft() + QPoint(kInstanceStep, kInstanceStep) * (place % steps);
}

void CMainFrame::RestoreFrameGeometry()
{
    const QByteArray stored =
        QByteArray::fromBase64(CAppProfile::GetString(profile::kFrameGeometry).toLatin1());
    const QScreen* at = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = at ? at->availableGeometry() : QRect();
    const bool restored = !stored.isEmpty() && restoreGeometry(stored);
    if (!restored) {
        // Without a stored place every instance starts from the free area's
        // corner, the first one too: left to the window system, the first
        // could stand anywhere, and a later one over it. The outer frame
        // goes to the corner, so the caption stays on the screen.
        resize(DefaultFrameSize(available.size()));
        move(InstancePosition(QRect(available.topLeft(), size()), available, g_instancePlace));
        return;
    }
    if (g_instancePlace == 0)
        return;
    // The client area moves: a window not yet shown knows nothing of its frame.
    const QRect client = geometry();
    setGeometry(QRect(InstancePosition(client, available, g_instancePlace), client.size()));
}

void CMainFrame::SaveFrameGeometry() const
{
    CAppProfile::WriteString(profile::kFrameGeometry, QString::fromLatin1(saveGeometry().toBase64()));
}

void CMainFrame::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // The runtime's windows that float over the frame move with it.
    if (auto* view = dynamic_cast<CPanelhostDlg*>(m_runtimeView.data())) {
        const QPoint delta = e->pos() - e->oldPos();
        view->MoveFloatingWindows(delta.x(), delta.y());
    }
    m_lastPosition = pos();
}

void CMainFrame::RestartAutoDisconnectTimer()
{
    m_autoDisconnect.stop();
    if (!IsConnected() || CAppProfile::GetInt(profile::kUseAutoDisconnect) == 0)
        return;
    // Minutes from the settings; an out-of-range value must not wrap the interval.
    const int64_t minutes = std::max<int64_t>(CAppProfile::GetInt(profile::kIdleTime), 0);
    m_autoDisconnect.start(static_cast<int>(std::min<int64_t>(minutes * 60000, INT_MAX)));
}

void CMainFrame::OnAutoDisconnectTimer()
{
    m_autoDisconnect.stop();
    Disconnect(1);
    CResManager res;
    FarviewMessageBox(this, CResManager::LoadString(135), QMessageBox::Information);
}

bool CMainFrame::IsFullScreen() const
{
    return m_fullScreen && m_fullScreen->IsFullScreen();
}

void CMainFrame::ShowUnsupportedNotice(bool items)
{
    CResManager res;
    const QString title = CResManager::LoadString(items ? 129 : 132);
    const QString text = CResManager::LoadString(items ? 130 : 131);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isHidden() && w->windowTitle() == title)
            return;
    }
    // Modal for the user, but the handler returns: later notices find it open.
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void CMainFrame::MinimizeUnsupportedNotices()
{
    CResManager res;
    const QString titles[] = {CResManager::LoadString(129), CResManager::LoadString(132)};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isHidden() && std::find(std::begin(titles), std::end(titles), w->windowTitle()) != std::end(titles))
            w->showMinimized();
    }
}

void CMainFrame::UpdateStatusBar()
{
    if (!m_panes[0])
        return;
    // The monitor's status changes move the authority, which the commands follow.
    UpdateCommandUI();
    CResManager res;
    const bool online = IsOnline();
    m_panes[1]->setText(online ? m_online->GetAuthorityHolderText() : QString());
    // A panel that stopped answering leaves its last values on the screen:
    // they are marked as not live until it answers or the session ends.
    const QString silence = PanelSilenceText();
    if (m_silence) {
        m_silence->setText(silence);
        m_silence->setVisible(!silence.isEmpty());
    }
    if (CScreenManager* screen = FirstScreenWindow())
        screen->SetNotLiveMark(silence.isEmpty() ? QString() : QStringLiteral("Not live: ") + silence);
    QPixmap icon;
    if (online) {
        if (const CLanguageBundle* bundle = CResManager::Current()) {
            QImage image = bundle->Bitmap(m_online->HasCtrlRight() ? 145 : 146);
            if (!image.isNull()) {
                // White is transparent.
                image = image.convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < image.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int x = 0; x < image.width(); ++x) {
                        if ((line[x] & 0xFFFFFF) == 0xFFFFFF)
                            line[x] = 0;
                    }
                }
                icon = QPixmap::fromImage(image);
            }
        }
    }
    m_panes[0]->setPixmap(icon);
}

void CMainFrame::UpdateFrameTitle()
{
    const QString name = QStringLiteral("Farview");
    if (!IsOnline()) {
        setWindowTitle(name);
        return;
    }
    const QString file = m_document ? QFileInfo(m_document->GetPath()).fileName() : QString();
    if (file.isEmpty())
        setWindowTitle(QStringLiteral("%1 - %2").arg(m_online->GetItemName(), name));
    else
        setWindowTitle(QStringLiteral("%1 - %2 - %3").arg(file, m_online->GetItemName(), name));
}

void CMainFrame::SelectScreenItem(uint32_t screen)
{
    if (!m_screenCombo)
        return;
    const int index = m_screenCombo->findText(QString::number(screen));
    if (index >= 0)
        m_screenCombo->setCurrentIndex(index);
}
