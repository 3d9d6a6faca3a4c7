/*
 * Runs the screen window of one display: it sets up the window's buffers, broker and hardware
 * switches, and takes them down again. Messages arrive as Qt events, are looked up in a table and
 * go to a member handler, whose answer is stored in the event. SetDisplay belongs before Init,
 * which uses the display's id and size; Shutdown ends the threads before it frees what they may
 * use. Acquisition calls pass through a replaceable object that by default forwards to the device
 * singleton, if there is one.
 */
#include "farview/runtime/ScreenManager.h"

#include "farview/runtime/MessageTable.h"
#include "farview/runtime/RuntimeContrastDlg.h"
#include "farview/runtime/RuntimeModals.h"
#include "farview/shell/FarviewApp.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/TextManager.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "vistel/drawing/SparePictures.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/grids/RcpEditorProvider.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/windows/WindowBroker.h"

#include <QLabel>
#include <QPainter>
#include <QThread>

namespace {

// Null selects the built-in forwarding object in Acq().
std::atomic<CScreenManager::Acquisition*> g_acquisition{nullptr};
CScreenManager::LocalScriptMaker g_localScriptMaker;
std::function<bool()> g_authoritySource;
CScreenManager::FlowAlarmViewMaker g_flowAlarmViewMaker;
// Counted by WidgetCall, which may run on several threads at once, hence atomic.
std::atomic<int> g_offThreadWidgetCalls{0};

// A print thread's exit code: nothing is printed on the PC.
constexpr int kPrintThreadExit = 10000;
// Environment items: framed popups and gesture mode.
constexpr uint32_t kFramedPopupsItem = 8;
constexpr uint32_t kGestureModeItem = 40;

// The item is on when any of its eight bytes is non-zero, so 00 00 01 00 00 00 00 00 counts as on.
// An item that can't be read counts as off.
bool EtcSettingOn(CEngineEnvSettings& settings, uint32_t code)
{
    uint8_t value[8] = {};
    if (!settings.GetEtcSettings(code, value, sizeof value))
        return false;
    for (uint8_t byte : value) {
        if (byte)
            return true;
    }
    return false;
}

}  // namespace

// ---- Seams ----

void CScreenManager::Acquisition::InsertDisplay(uint8_t display, platform::Event* event)
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->InsertDisplay(display, event);
}

uint32_t CScreenManager::Acquisition::InqureDisplayBuffer(uint8_t display)
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    // Without a device singleton the queries answer with a neutral value, here 0, and the commands
    // do nothing.
    return acq ? acq->InqureDisplayBuffer(display) : 0;
}

void CScreenManager::Acquisition::SetDoMonitorEvent(uint16_t connection)
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->SetDoMonitorEvent(connection);
}

int CScreenManager::Acquisition::GetActiveCommCount()
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    return acq ? acq->GetActiveCommCount() : 0;
}

bool CScreenManager::Acquisition::IsCompleteFirstMonitoring()
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    // Without a device singleton the first monitoring counts as complete. Answering false would
    // leave a caller that waits for completion waiting for good.
    return !acq || acq->IsCompleteFirstMonitoring();
}

int CScreenManager::Acquisition::GetAcqStatus()
{
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    return acq ? acq->GetAcqStatus() : ACQ_IDLE;
}

void CScreenManager::Acquisition::LockDevAcqControl()
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->LockDevAcqControl();
}

void CScreenManager::Acquisition::UnlockDevAcqControl()
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->UnlockDevAcqControl();
}

void CScreenManager::Acquisition::SetBaseScreenStopStatus(bool stopped)
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->SetBaseScreenStopStatus(stopped);
}

void CScreenManager::Acquisition::Pause()
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->Pause();
}

void CScreenManager::Acquisition::Restart()
{
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->Restart();
}

void CScreenManager::SetAcquisitionForTesting(Acquisition* acquisition)
{
    g_acquisition = acquisition;
}

void CScreenManager::SetLocalScriptMaker(LocalScriptMaker maker)
{
    g_localScriptMaker = std::move(maker);
}

bool CScreenManager::HasLocalScriptMaker()
{
    return bool(g_localScriptMaker);
}

void CScreenManager::MakeLocalScripts()
{
    // The scripts are made at most once while they exist. Shutdown drops them, so a later Init
    // makes and initialises a new set from the maker installed at that time.
    if (m_pLocalScript || !g_localScriptMaker)
        return;
    m_pLocalScript = g_localScriptMaker();
    if (m_pLocalScript)
        m_pLocalScript->Init();
}

void CScreenManager::SetControlAuthoritySource(std::function<bool()> source)
{
    g_authoritySource = std::move(source);
}

void CScreenManager::SetFlowAlarmViewMaker(FlowAlarmViewMaker maker)
{
    g_flowAlarmViewMaker = std::move(maker);
}

int CScreenManager::OffThreadWidgetCalls()
{
    return g_offThreadWidgetCalls;
}

void CScreenManager::ResetOffThreadWidgetCalls()
{
    g_offThreadWidgetCalls = 0;
}

void CScreenManager::WidgetCall(const char* what) const
{
    // Compares the calling thread with the one this window belongs to. A call from elsewhere is
    // only counted and logged; it is not stopped, and the caller goes on.
    if (QThread::currentThread() == thread())
        return;
    ++g_offThreadWidgetCalls;
    platform::DebugLog(QStringLiteral("screen window: %1 was called off the user-interface thread")
                           .arg(QString::fromLatin1(what)));
}

CScreenManager::Acquisition& CScreenManager::Acq()
{
    // The forwarding object holds no device pointer: each call looks the singleton up afresh, so
    // the device may come or go between calls.
    static Acquisition own;
    // Read once into a local, so the test and the dereference below see the same pointer even if
    // another thread swaps it.
    Acquisition* installed = g_acquisition;
    return installed ? *installed : own;
}

const CScreenManager::FlowAlarmViewMaker& CScreenManager::FlowMaker()
{
    return g_flowAlarmViewMaker;
}

bool CScreenManager::HasControlAuthority()
{
    // An installed source decides alone. Otherwise the right is looked up through application,
    // main frame and online project, and a missing link anywhere on that path means no authority.
    if (g_authoritySource)
        return g_authoritySource();
    const CFarviewApp* app = CFarviewApp::GetInstance();
    const CMainFrame* frame = app ? app->MainFrame() : nullptr;
    const COnlineProject* online = frame ? frame->OnlineProject() : nullptr;
    return online && online->HasCtrlRight();
}

// ---- Life ----

CScreenManager::CScreenManager(QWidget* parent) : CFarviewView(parent, kTemplate)
{
    setObjectName(QStringLiteral("ScreenManager"));
    setWindowTitle(QStringLiteral("ScreenManager"));
    // With a poster installed the window gets an id from it and must be unbound in the destructor.
    // Without one the object's own address serves as the id, and m_boundToPoster keeps the
    // destructor from unbinding what was never bound.
    if (platform::QtPoster* poster = platform::QtPoster::Installed()) {
        m_windowId = poster->Bind(this);
        m_boundToPoster = true;
    } else {
        m_windowId = reinterpret_cast<uintptr_t>(this);
    }
    // An existing container is taken over before one is asked for through Instance. Either way
    // Shutdown deletes it, provided it is still the current one.
    m_pGlobalObj = CGlobalObjectContainer::GetInstance();
    if (!m_pGlobalObj)
        m_pGlobalObj = CGlobalObjectContainer::Instance();
    m_securityTimer.setSingleShot(false);
    connect(&m_securityTimer, &QTimer::timeout, this, [this] { OnTimer(kSecurityTimer); });
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(false);
}

CScreenManager::~CScreenManager()
{
    // A window destroyed without the runtime's stop still ends its threads.
    if (m_initialised)
        Shutdown();
    // The poster is looked up again, because the one that made the binding may be gone by now.
    if (m_boundToPoster) {
        if (platform::QtPoster* poster = platform::QtPoster::Installed())
            poster->Unbind(m_windowId);
    }
}

void CScreenManager::SetDisplay(uint8_t id)
{
    // The id is kept even when the screen list doesn't know it; width and height then stay as they
    // were. Call this before Init, which sizes the memory buffer from them and chooses the
    // hardware-switch setup by the id.
    m_displayId = id;
    CScreenList* list = CScreenList::GetInstance();
    if (const _tagDispDevInfo* display = list ? list->GetDisplayByID(id) : nullptr) {
        m_width = display->width;
        m_height = display->height;
    }
}

void CScreenManager::Init()
{
    platform::SendMsg(CProductInfo::GetMainWindow(), UM_SET_STATUS_LAMP, 0, 1);
    // This and the reset of the stop event below undo what an earlier Shutdown left behind, so the
    // window can be started again.
    m_closing = false;
    InitBroker();
    m_refreshStop.Reset();
    m_windowDCHeld = false;
    m_building = false;
    SetMemoryDC(std::make_unique<CMemoryDC>(int(m_width), int(m_height)));
    // The broker is looked up by window id, and Shutdown must delete it under the same id.
    m_pWindowBroker = CWindowBroker::Instance(m_windowId);
    m_pWindowBroker->Init(2);
    m_partialCopy = true;
    m_paintFlag = false;
    m_openWindows = 0;
    m_changeStartTick = 0;
    m_securityTimer.stop();
    // Only the display with id 0 sets up the hardware-switch manager and its key lamps.
    if (m_displayId == 0) {
        CGraphicFactory::InstallHWSwitchScreenBuilder();
        m_pHWSwitch = CHWSwitchManager::Instance(m_windowId);
        m_pHWSwitch->InitializeHWKeyLamps(nullptr);
    }
    MakeLocalScripts();
    ReadEnvironmentSettings();
    // Set last: from here on Shutdown has something to take down, and before this it returns at
    // once.
    m_initialised = true;
}

void CScreenManager::ReadEnvironmentSettings()
{
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    m_framedPopups = EtcSettingOn(settings, kFramedPopupsItem);
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->SetScrMngWnd(m_windowId);
    // Gesture mode is only switched on here; an item that is off leaves the container's mode
    // untouched.
    if (EtcSettingOn(settings, kGestureModeItem) && m_pGlobalObj)
        m_pGlobalObj->SetIsGestureMode(true);
}

void CScreenManager::CreateBackBuffer()
{
    // The painter works on m_screenMemory, so it must end before that picture is moved away to the
    // spares.
    m_screenMemoryDC.reset();
    CSparePictures::Keep(std::move(m_screenMemory));
    // At least one pixel each way: a picture of size 0 would be null, and a painter can't draw on
    // it.
    m_screenMemory = CSparePictures::Take(QSize(std::max(int(m_width), 1), std::max(int(m_height), 1)));
    // A spare picture may still show what its last user drew, so it is blanked before use.
    m_screenMemory.fill(Qt::black);
    m_screenMemoryDC = std::make_unique<QPainter>(&m_screenMemory);
    // The whole picture counts as changed at first, and the clip region starts out covering all of
    // it.
    m_changeRgn = QRegion(0, 0, int(m_width), int(m_height));
    m_clipRgn = m_changeRgn;
    SetScrollSizes(QSize(int(m_width), int(m_height)));
}

void CScreenManager::Shutdown()
{
    // A second call returns here, so the runtime's stop and the destructor may both ask for the
    // shutdown.
    if (!m_initialised)
        return;
    m_initialised = false;
    // The flags and the stop event are set before the joins below, so that running threads can see
    // them and finish.
    m_alive = false;
    m_refreshStop.Set();
    if (m_pLocalScript)
        m_pLocalScript->Close();
    m_closing = true;
    if (m_pCurScreen)
        m_pCurScreen->SetEnable(false);
    // The lock of an unfinished screen change is given up before the joins: a thread waiting for
    // it could never end, and the shutdown would hang with it.
    if (m_screenChangeLockHeld && m_screenChangeLock) {
        m_screenChangeLock->unlock();
        m_screenChangeLockHeld = false;
    }
    JoinPrintThread();
    StopRefreshThread();
    StopFlowAlarm(false);
    {
        // The screen is closed only after the threads have been stopped, and under the window
        // lock.
        std::lock_guard lock(m_windowLock);
        CloseScreen(false);
    }
    // The hardware lamps shown on the screen belong to the hardware-switch
    // manager: it goes only once no thread draws them and the screen that
    // lists them is closed.
    delete m_pHWSwitch;
    m_pHWSwitch = nullptr;
    m_pLocalScript.reset();
    // The screen memory, like the presentation buffer and the screen's own
    // picture, goes back to the spare pictures: a new window would otherwise
    // fault in a whole fresh picture for its first screen while the user
    // waits for it.
    m_screenMemoryDC.reset();
    // The painter was dropped one step earlier, as in CreateBackBuffer, so nothing draws on the
    // picture when it is handed over.
    CSparePictures::Keep(std::move(m_screenMemory));
    if (m_pContrastDlg) {
        // Its message box may be open, with the dialog waiting below it.
        CRuntimeModals::DeleteWhenNoneOpen(m_pContrastDlg);
        m_pContrastDlg = nullptr;
    }
    if (m_pWindowBroker) {
        m_pWindowBroker->Close();
        CWindowBroker::DeleteInstance(m_windowId);
        m_pWindowBroker = nullptr;
    }
    // The container may have gone with the runtime's singletons already.
    if (m_pGlobalObj && CGlobalObjectContainer::GetInstance() == m_pGlobalObj)
        delete m_pGlobalObj;
    m_pGlobalObj = nullptr;
    m_securityTimer.stop();
}

void CScreenManager::RequestStop()
{
    // The main window is told twice: at once with 1, while this call waits, and then with a posted
    // 0 that it handles later from its message queue.
    platform::SendMsg(CProductInfo::GetMainWindow(), UM_STOP_RUNTIME, 0, 1);
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_STOP_RUNTIME, 0, 0);
}

// ---- Message table ----

struct CScreenManager::Handler {
    // One table row: a message number and the member function that takes its wParam and lParam.
    uint32_t message;
    intptr_t (CScreenManager::*handle)(uintptr_t, intptr_t);
};

const CScreenManager::Handler* CScreenManager::FindHandler(uint32_t message)
{
    using M = CScreenManager;
    // Several messages share a handler, such as the closing of global windows, popups, keypads and
    // alarm details. A row with OnNothing still matters: TakesMessage then answers true for that
    // message although nothing is done with it. To add a message, add a row with a handler of the
    // same signature.
    static const Handler kHandlers[] = {
        {UM_OPEN_GLOBAL_WND, &M::OnOpenGlobalWnd},
        {UM_CLOSE_GLOBAL_WND, &M::OnCloseTicketWnd},
        {UM_GLOBAL_WND_CLOSED, &M::OnGlobalWndClosed},
        {UM_OPEN_POPUP_WND, &M::OnOpenTicketWnd},
        {UM_CLOSE_POPUP_WND, &M::OnCloseTicketWnd},
        {UM_OBJECT_WND_CLOSED, &M::OnObjectWndClosed},
        {UM_OPEN_KEYPAD_WND, &M::OnOpenTicketWnd},
        {UM_CLOSE_KEYPAD_WND, &M::OnCloseTicketWnd},
        {UM_KEYPAD_WND_CLOSED, &M::OnKeypadWndClosed},
        {UM_OPEN_ALARM_DETAILS, &M::OnOpenTicketWnd},
        {UM_CLOSE_ALARM_DETAILS, &M::OnCloseTicketWnd},
        {UM_ALARM_DETAILS_CLOSED, &M::OnAlarmDetailsClosed},
        {UM_RUN_ACTION, &M::OnRunAction},
        {UM_CANCEL_ACTION, &M::OnCancelAction},
        {UM_RELEASE_ACTIONS, &M::OnReleaseActions},
        {UM_TICKET_MOUSE_EVENT, &M::OnTicketMouseEvent},
        {UM_RESTART_SECURITY_TIMER, &M::OnRestartSecurityTimer},
        {UM_VKEYPAD_DONE, &M::OnVKeypadDone},
        {UM_REMOTE_ACTION, &M::OnNothing},
        {UM_SCREEN_NOP_345, &M::OnNothing},
        {UM_GOTO_SCREEN, &M::OnGotoScreen},
        {UM_PAUSE_RUNTIME, &M::OnPauseRuntime},
        {UM_RESUME_RUNTIME, &M::OnResumeRuntime},
        {UM_SHOW_CONTRAST_DLG, &M::OnShowContrastDlg},
        {UM_CLOSE_CONTRAST_DLG, &M::OnCloseContrastDlg},
        {UM_SHOW_STATUS_BAR, &M::OnNothing},  // this program never makes the panel's status bar
        {UM_SHOW_INPUT_ERROR, &M::OnShowInputError},
        {UM_SHOW_RECIPE_SAVE_RESULT, &M::OnShowRecipeSaveResult},
        {UM_PRINT_ALARM, &M::OnPrintAlarm},
        {UM_PRINT_SCREEN, &M::OnPrintScreen},
        // A hardware switch presses and releases through these two.
        {CHWSwitchManager::kButtonDown, &M::OnHardwareButtonDown},
        {CHWSwitchManager::kButtonUp, &M::OnHardwareButtonUp},
    };
    return FindMessageRow(kHandlers, message);
}

bool CScreenManager::TakesMessage(uint32_t message)
{
    return FindHandler(message) != nullptr;
}

intptr_t CScreenManager::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const Handler* h = FindHandler(message);
    // An unknown message answers 0, which many handlers also return, so the answer can't tell the
    // two apart; TakesMessage can.
    return h ? (this->*h->handle)(wParam, lParam) : 0;
}

bool CScreenManager::event(QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        // The handler's answer is stored in the event itself, which is how it gets back from Qt's
        // event dispatch.
        m->SetResult(OnMessage(m->Message(), m->WParam(), m->LParam()));
        return true;
    }
    return CFarviewView::event(e);
}

void CScreenManager::OnTimer(uint32_t id)
{
    if (id == kSecurityTimer) {
        // The timer repeats by itself, so it is stopped at its first tick: each start lowers the
        // security level once.
        m_securityTimer.stop();
        if (CSecurityManager* security = CSecurityManager::GetInstance())
            security->ResetSecurityLevel();
    }
    // The status-bar timer only runs while a panel status bar exists, and this
    // program never makes one.
}

// ---- Contrast dialog, input error, printing ----

intptr_t CScreenManager::OnShowContrastDlg(uintptr_t, intptr_t)
{
    WidgetCall("the contrast dialog");
    // A dialog that is already open is shown again instead of being made anew, and the count of
    // open windows goes up only on creation. OnCloseContrastDlg takes it down again.
    if (!m_pContrastDlg) {
        m_pContrastDlg = new CRuntimeContrastDlg(this, m_windowId);
        m_pContrastDlg->setCursor(cursor());
        IncrementOpenWindows();
        m_pContrastDlg->adjustSize();
        // Centred, its bottom one pixel above the panel's status bar (which
        // this program never makes, so its height is 0).
        const int statusBarHeight = 0;
        const QSize size = m_pContrastDlg->size();
        // On an 800 by 480 display the dialog of 200 by 84 goes to x = (800 - 200) / 2 = 300 and y
        // = 480 - 0 - 84 - 1 = 395. These are window coordinates, turned into global ones for the
        // move.
        const QPoint place((int(m_width) - size.width()) / 2,
                           int(m_height) - statusBarHeight - size.height() - 1);
        m_pContrastDlg->move(mapToGlobal(place));
    }
    // Qt hides a window when its flags change, so this has to come before the show.
    m_pContrastDlg->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The first show may run the dialog's message box, and a stop meanwhile
    // lets the dialog go.
    m_pContrastDlg->show();
    if (m_pContrastDlg)
        m_pContrastDlg->raise();
    return 0;
}

intptr_t CScreenManager::OnCloseContrastDlg(uintptr_t, intptr_t)
{
    WidgetCall("the contrast dialog");
    // A second close message finds the pointer null, so the open-window count goes down once per
    // dialog.
    if (m_pContrastDlg) {
        CRuntimeModals::DeleteWhenNoneOpen(m_pContrastDlg);
        m_pContrastDlg = nullptr;
        DecrementOpenWindows();
    }
    return 0;
}

intptr_t CScreenManager::OnShowInputError(uintptr_t, intptr_t)
{
    WidgetCall("the input-error box");
    CTextManager* texts = CTextManager::GetInstance();
    if (!texts)
        return 0;
    // This waits in the box's own event loop, so texts must not be used after it; the pointer is
    // fetched again below.
    RuntimeMessageBox(this, texts->GetInputErrorMsg(), QMessageBox::Warning, QMessageBox::Ok);
    // The runtime may have stopped while the box was open, its texts with it.
    if (CTextManager* now = CTextManager::GetInstance())
        now->ClearInputErrorMsg();
    return 0;
}

intptr_t CScreenManager::OnShowRecipeSaveResult(uintptr_t wParam, intptr_t)
{
    WidgetCall("the recipe save box");
    const QString text = CRcpEditorProvider::SaveResultText(int(wParam));
    // A result without a text needs no box, and then no release of the touch is queued either.
    if (text.isEmpty())
        return 0;
    RuntimeMessageBox(this, text, QMessageBox::Warning, QMessageBox::Ok, CProductInfo::ProductName(1));
    // The box took the release of the touch that asked for the save: the
    // switch that was pressed lets go now.
    QMetaObject::invokeMethod(this, [this] { OnLButtonUp(QPoint(0, 0)); }, Qt::QueuedConnection);
    return 0;
}

intptr_t CScreenManager::OnPrintScreen(uintptr_t, intptr_t)
{
    // An empty job: the thread starts and ends at once with the print exit code.
    StartPrintThread({});
    return 0;
}

intptr_t CScreenManager::OnPrintAlarm(uintptr_t wParam, intptr_t)
{
    // The print thread takes the request over and frees it.
    auto* request = reinterpret_cast<uint8_t*>(wParam);
    // The request must come from new uint8_t[], to match the delete[] here, and the sender must
    // not touch it after handing it over. A null request does no harm.
    StartPrintThread([request] { delete[] request; });
    return 0;
}

void CScreenManager::StartPrintThread(std::function<void()> job)
{
    // The previous print thread is waited for first, so at most one exists and the caller blocks
    // here until it has finished.
    JoinPrintThread();
    m_printThread = platform::Thread([job = std::move(job)] {
        if (job)
            job();
        return kPrintThreadExit;
    });
}

void CScreenManager::JoinPrintThread()
{
    // False when no thread was started or it was already joined, so Shutdown can call this at any
    // time.
    if (m_printThread.joinable())
        m_printThread.join();
}

void CScreenManager::SetNotLiveMark(const QString& reason)
{
    // An empty reason removes the mark. The pointer is cleared too, so NotLiveMark answers an
    // empty string and the next reason builds a new label.
    if (reason.isEmpty()) {
        delete m_notLiveMark;
        m_notLiveMark = nullptr;
        return;
    }
    if (!m_notLiveMark) {
        // Made once and then reused with a new text. As a child of the viewport it is deleted
        // along with it.
        m_notLiveMark = new QLabel(viewport());
        m_notLiveMark->setObjectName(QStringLiteral("notLive"));
        m_notLiveMark->setTextFormat(Qt::PlainText);
        m_notLiveMark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // White on red, whatever the screen window's own colours.
        m_notLiveMark->setStyleSheet(
            QStringLiteral("QLabel { background-color: #c00000; color: white; padding-left: 4px; }"));
    }
    // Across the top of the screen, a twentieth of its height as the
    // communication error bar, and over that bar.
    const CMemoryDC* buffer = GetMemoryDC();
    const double zoom = buffer ? buffer->GetZoomFactor() : 1.0;
    // With a height of 480 and zoom 1.0 the bar is 24 pixels high and its font 16. At zoom 0.25
    // the 6 pixels are raised to 12 and the font is 8, so the reason stays readable on a small
    // view.
    const int height = std::max(int(int(m_height / 20) * zoom), 12);
    QFont font = m_notLiveMark->font();
    font.setPixelSize(std::max(height * 2 / 3, 8));
    m_notLiveMark->setFont(font);
    m_notLiveMark->setText(reason);
    m_notLiveMark->setGeometry(0, 0, viewport()->width(), height);
    m_notLiveMark->show();
    m_notLiveMark->raise();
}

QString CScreenManager::NotLiveMark() const
{
    return m_notLiveMark ? m_notLiveMark->text() : QString();
}
