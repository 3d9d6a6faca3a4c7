#pragma once

#include "farview/runtime/ActionBroker.h"
#include "farview/runtime/FarviewView.h"
#include "farview/runtime/DrawingThreads.h"
#include "platform/Event.h"
#include "platform/Poster.h"
#include "platform/SpareThreads.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class CGlobalObjectContainer;
class CGraphic;
class CHWSwitchManager;
class CRuntimeContrastDlg;
class CScreenList;
class CWindowBroker;
class CWindowTicket;
class QLabel;
class QPainter;

// What the screen manager asks of the local-script manager of the shown
// screen. The screen-script library brings the real one
// (InstallScreenScripts); until a maker is installed the screen manager runs
// without local scripts.
class LocalScriptSeam {
public:
    virtual ~LocalScriptSeam() = default;
    virtual void Init() {}
    virtual void Close() {}
    virtual void SetScanDrawing(bool) {}
    // Parks the scripts of the old screen and drops them before a build.
    virtual void Suspend() {}
    // Makes the scripts bound to the screen id.
    virtual void BuildFor(uint32_t) {}
    // Runs the scripts made for the new screen.
    virtual void Resume() {}
};

// The window that shows the project's base screens of one display. It owns
// the shown screen, the refresh thread that keeps it current and the
// flow-alarm thread, the presentation buffer the window shows, and turns
// presses into object actions while this program holds the control
// authority.
//
// Threads: window messages, paints and presses run on the user-interface
// thread. The refresh thread draws the screen into its own images and copies
// the changed part into the presentation buffer under the window lock, then
// asks the user-interface thread by a queued call to repaint; it never calls
// a widget. The screen's objects take the element lock themselves.
class CScreenManager : public CFarviewView {
public:
    static constexpr int kTemplate = 131;
    static constexpr uint32_t kSecurityTimer = 0x7001;
    static constexpr uint32_t kStatusBarTimer = 0x7532;
    static constexpr int kRefreshThreadExit = 10000;
    // The change region starts as this one-pixel rectangle outside every
    // screen, so that objects can add their rectangles to it.
    static constexpr int kRegionPlaceholder = 20000;
    static constexpr int kNoTouch = 5000;

    // The device acquisition as the refresh thread sees it; tests give their own.
    class Acquisition {
    public:
        virtual ~Acquisition() = default;
        virtual void InsertDisplay(uint8_t display, platform::Event* event);
        virtual uint32_t InqureDisplayBuffer(uint8_t display);
        virtual void SetDoMonitorEvent(uint16_t connection);
        virtual int GetActiveCommCount();
        virtual bool IsCompleteFirstMonitoring();
        // The hand-over of device lists at a screen change.
        virtual int GetAcqStatus();
        virtual void LockDevAcqControl();
        virtual void UnlockDevAcqControl();
        virtual void SetBaseScreenStopStatus(bool stopped);
        virtual void Pause();
        virtual void Restart();
    };
    // Null restores the device acquisition's own.
    static void SetAcquisitionForTesting(Acquisition* acquisition);
    using LocalScriptMaker = std::function<std::unique_ptr<LocalScriptSeam>()>;
    static void SetLocalScriptMaker(LocalScriptMaker maker);
    static bool HasLocalScriptMaker();
    // Whether this program holds the panel's control authority; by default
    // the online project of the main frame answers.
    static void SetControlAuthoritySource(std::function<bool()> source);
    // The flow-alarm band's maker (the screen factory's, when it has one).
    using FlowAlarmViewMaker = std::function<CGraphic*(QPainter* dc, platform::WindowId window,
                                                       std::recursive_mutex* flowLock,
                                                       std::recursive_mutex* flowRegionLock)>;
    static void SetFlowAlarmViewMaker(FlowAlarmViewMaker maker);
    // Makes the screen factory's band the maker; one already set stays
    // unless replace.
    static void InstallFlowAlarmView(bool replace);
    // Widget calls made off the user-interface thread since the last reset
    // (always 0 unless something is wrong); each is also logged.
    static int OffThreadWidgetCalls();
    static void ResetOffThreadWidgetCalls();

    explicit CScreenManager(QWidget* parent = nullptr);
    ~CScreenManager() override;

    platform::WindowId WindowId() const { return m_windowId; }

    // Display id, width and height from the screen list's display record.
    void SetDisplay(uint8_t id);
    uint8_t GetDisplayID() const { return m_displayId; }
    QSize DisplaySize() const { return QSize(int(m_width), int(m_height)); }
    void Init();
    void Shutdown();
    // The screen memory the screen draws into, and the scroll range.
    void CreateBackBuffer();

    void SetAlive(bool alive) { m_alive = alive; }
    bool IsAlive() const { return m_alive; }
    CGraphic* GetCurrentScreen() const { return m_pCurScreen; }
    LocalScriptSeam* GetLocalScriptManager() const { return m_pLocalScript.get(); }
    void SetHostedWindow(QWidget* window) { m_hostedWindow = window; }
    // Marks the screen as no longer showing the panel's live values, with
    // the reason across its top; an empty reason takes the mark away.
    void SetNotLiveMark(const QString& reason);
    QString NotLiveMark() const;
    void SetMouseMoveEvent(platform::Event* event) { m_mouseMoveEvent = event; }
    void SetScreenChangeLock(std::recursive_mutex* lock) { m_screenChangeLock = lock; }
    void IncrementOpenWindows() { ++m_openWindows; }
    void DecrementOpenWindows() { --m_openWindows; }
    int OpenWindowCount() const { return m_openWindows; }
    std::recursive_mutex& WindowLock() { return m_windowLock; }
    std::recursive_mutex& ElementLock() { return m_elementLock; }
    bool IsBuilding() const { return m_building; }
    void RequestStop() override;

    // The message table; answers like a window procedure.
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    static bool TakesMessage(uint32_t message);
    void OnTimer(uint32_t id);
    CActionBroker& Broker() { return m_broker; }
    bool IsSecurityTimerRunning() const { return m_securityTimer.isActive(); }
    int SecurityTimerInterval() const { return m_securityTimer.interval(); }

    // Screen change. UM_GOTO_SCREEN carries the screen number and the phase:
    // prepare stops drawing and acquisition for the change, switch builds the
    // new screen, request (from actions and scripts) runs both through the
    // window's own queue.
    static constexpr intptr_t kGotoSwitch = 0;
    static constexpr intptr_t kGotoPrepare = 1;
    static constexpr intptr_t kGotoRequest = 16;
    // The screen id of a number on this display (kind in the high word).
    uint32_t ScreenId(uint32_t number) const;
    // The window for one display, ready for its first screen: display set,
    // initialised, screen memory made and its handle recorded for the display.
    static CScreenManager* CreateForDisplay(uint8_t display, std::recursive_mutex* screenChangeLock,
                                            QWidget* parent = nullptr);
    // The first screen: the display's current base screen becomes `number`,
    // the prepare phase runs and the screen is built.
    int ShowFirstScreen(uint32_t number);
    intptr_t OnGotoScreen(uintptr_t number, intptr_t phase);
    intptr_t OnPauseRuntime(uintptr_t wParam = 0, intptr_t lParam = 0);
    intptr_t OnResumeRuntime(uintptr_t wParam = 0, intptr_t lParam = 0);
    // Builds and shows the screen id (kind in the high word). Leaves the
    // window lock that the prepare phase took. 1 when the screen manager is
    // no longer alive, else 0.
    int ShowScreen(uint32_t id);
    // Closes and deletes the shown screen; the window stays alive when asked.
    void CloseScreen(bool keepAlive);
    // Whether a prepare phase holds the window lock for a change.
    bool IsChangePending() const { return m_changeLocked; }

    // Refresh and drawing.
    bool PrepareDraw();
    bool MakeRegion();
    void MakeClipRegion();
    void Present();
    bool AttachWindowDC();
    void ReleaseWindowDC();
    void CountCycle(bool start);
    uint32_t RefreshCycles() const { return m_cycleCounter; }
    // How many cycles copied into the presentation buffer and asked for a repaint.
    uint32_t Presentations() const { return m_presentations; }
    // Refresh cycles the thread has finished; a cycle counts itself before
    // it lets the window lock go.
    uint32_t CompletedCycles() const { return m_completedCycles; }
    // The last cycle's change region, taken under the window lock.
    QRegion ChangeRegion();
    bool IsAwaitingFirstScan() const { return m_awaitingFirstScan; }
    bool HasRefreshThread() const { return m_refreshJob.Active(); }
    std::thread::id RefreshThreadId() const { return m_refreshJob.ThreadId(); }
    void SetScrollExtent(bool full);
    void FitZoom();
    void SetZoom(double zoom);
    void ResetZoom();
    void StartFlowAlarm();
    void StopFlowAlarm(bool keepView);
    bool IsFlowAlarmShown() const { return m_flowShown; }
    // A snapshot of the presentation buffer, taken under the window lock.
    QImage PresentedImage();
    // Tests: sees the presentation buffer as each paint shows it, on the
    // user-interface thread under the window lock; empty removes it.
    using FrameHook = std::function<void(const QImage& frame)>;
    static void SetFrameHookForTesting(FrameHook hook);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void OnScrolled() override;

private:
    struct Handler;
    static const Handler* FindHandler(uint32_t message);

    // Message handlers of the table.
    intptr_t OnNothing(uintptr_t, intptr_t) { return 0; }
    intptr_t OnShowContrastDlg(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCloseContrastDlg(uintptr_t wParam, intptr_t lParam);
    intptr_t OnShowInputError(uintptr_t wParam, intptr_t lParam);
    intptr_t OnShowRecipeSaveResult(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPrintScreen(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPrintAlarm(uintptr_t wParam, intptr_t lParam);
    intptr_t OnRunAction(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCancelAction(uintptr_t wParam, intptr_t lParam);
    intptr_t OnReleaseActions(uintptr_t wParam, intptr_t lParam);
    intptr_t OnTicketMouseEvent(uintptr_t wParam, intptr_t lParam);
    intptr_t OnRestartSecurityTimer(uintptr_t wParam, intptr_t lParam);
    intptr_t OnVKeypadDone(uintptr_t wParam, intptr_t lParam);
    intptr_t OnHardwareButtonDown(uintptr_t wParam, intptr_t lParam);
    intptr_t OnHardwareButtonUp(uintptr_t wParam, intptr_t lParam);

    // Touch: a press, release or move at a point of the window's client
    // area. A hardware switch's press carries its own flag and no point.
    void OnLButtonDown(QPoint client, bool hardwareSwitch);
    void OnLButtonUp(QPoint client);
    void OnMouseMove(QPoint client, bool leftButtonDown);
    // The screen point of a client point: (client + scroll) / zoom.
    QPoint ScreenPoint(QPoint client) const;
    void InitBroker();
    void ReleaseBrokerActions();
    void UpdateCursor();
    void ResetIdleOnPress();
    void FindPressedActions(QPoint p, bool hardwareSwitch, bool& hit);
    void AskScreenLogin(uint16_t level);

    // Printing: the previous print thread ends first.
    void StartPrintThread(std::function<void()> job);
    void JoinPrintThread();

    // Screen change: the phases, the report device and the window lock a
    // change holds from its prepare phase to the end of its build.
    void PrepareChange(uint32_t number);
    void SwitchScreen(uint32_t number);
    void EndChange();
    bool WantsChange(uint32_t number) const;
    void WriteScreenReport(uint32_t number);
    void EnterChangeWindowLock();
    void LeaveChangeWindowLock();
    void LeaveScreenChangeLock();
    void WriteChangeTiming(int step) const;
    void SuspendOldScreen();

    // Screen build.
    CGraphic* BuildScreen(CScreenList& list, uint32_t id);
    void OpenBuiltScreen(CGraphic* old);
    void DeleteOldScreen(CGraphic* old);
    void MakeLocalScripts();
    // The hand-over of device lists: only a pause this window took is lifted;
    // `baseScreenGoes` also lets the base screen's devices be scanned again.
    void PauseAcquisition();
    void ResumeAcquisition(bool baseScreenGoes);
    void ReadEnvironmentSettings();

    // Refresh thread. RunCycle answers false for a cycle that had nothing to draw.
    void RefreshThread();
    bool RunCycle();
    void DrawCycle(uint32_t start, bool& unshown);
    void DrawFlowAlarm();
    static const FlowAlarmViewMaker& FlowMaker();
    void WriteTiming(uint32_t word, uint32_t value) const;
    void WriteStepTiming(int step) const;
    void RequestRepaint();
    void StartRefreshThread();
    void StopRefreshThread();
    void FlowAlarmThread();

    // The check every widget call passes.
    void WidgetCall(const char* what) const;
    static Acquisition& Acq();
    static bool HasControlAuthority();

    platform::WindowId m_windowId = 0;
    bool m_boundToPoster = false;

    platform::Event m_refreshStop{true, false};
    platform::Event m_refreshEnded{true, false};
    platform::Event m_flowStop{true, false};
    bool m_acquisitionPaused = false;
    std::recursive_mutex m_windowLock;
    std::recursive_mutex m_elementLock;
    std::recursive_mutex m_flowLock;
    std::recursive_mutex m_flowRegionLock;
    std::atomic<bool> m_building{false};
    std::atomic<uint32_t> m_cycleCounter{0};
    std::atomic<uint32_t> m_presentations{0};
    std::atomic<uint32_t> m_completedCycles{0};
    QTimer m_securityTimer;
    std::atomic<int> m_openWindows{0};
    std::atomic<uint32_t> m_changeStartTick{0};
    platform::Event* m_mouseMoveEvent = nullptr;
    std::recursive_mutex* m_screenChangeLock = nullptr;
    bool m_screenChangeLockHeld = false;
    // The window lock entered by a prepare phase, left by the build.
    bool m_changeLocked = false;
    uint8_t m_displayId = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    CGraphic* m_pCurScreen = nullptr;
    CGraphic* m_pFlowAlarmView = nullptr;
    CDrawingThreads::Job m_refreshJob;
    platform::Thread m_flowThread;
    QRegion m_changeRgn;
    QRegion m_clipRgn;
    QRegion m_flowRgn;
    CWindowBroker* m_pWindowBroker = nullptr;
    CGlobalObjectContainer* m_pGlobalObj = nullptr;
    CHWSwitchManager* m_pHWSwitch = nullptr;
    // The screen memory: stands where the window's DC stood, the picture the
    // screen draws into directly; only Present and the paint hand it on.
    QImage m_screenMemory;
    std::unique_ptr<QPainter> m_screenMemoryDC;
    bool m_windowDCHeld = false;
    std::atomic<bool> m_flowShown{false};
    bool m_framedPopups = false;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_partialCopy{false};
    std::atomic<bool> m_awaitingFirstScan{false};
    std::atomic<bool> m_alive{true};
    // Set by a screen change, read by the flow-alarm band's thread.
    std::atomic<bool> m_showsFlowAlarm{false};
    std::atomic<bool> m_paintFlag{false};
    QPoint m_pressPoint;
    CActionBroker m_broker;
    QPointer<QWidget> m_hostedWindow;
    // A child of the viewport while the screen is marked as not live.
    QLabel* m_notLiveMark = nullptr;
    platform::Thread m_printThread;
    std::unique_ptr<LocalScriptSeam> m_pLocalScript;
    CRuntimeContrastDlg* m_pContrastDlg = nullptr;
    bool m_initialised = false;

public:
    // Ticket windows.
    // Memory use in percent: the physical memory's and the virtual address
    // space's (always 0 for a 64-bit process).
    struct MemoryLoad {
        uint16_t physical = 0;
        uint16_t virtualSpace = 0;
    };
    using MemoryLoadSource = std::function<MemoryLoad()>;
    // Tests give their own; an empty source restores the system's.
    static void SetMemoryLoadSource(MemoryLoadSource source);
    static MemoryLoad CurrentMemoryLoad();
    // The load that a /proc/meminfo text gives; 0 when it names no total.
    static MemoryLoad MemoryLoadFromMeminfo(const QByteArray& text);
    static constexpr uint16_t kMaxMemoryLoad = 95;
    static bool HoldsControlAuthority() { return HasControlAuthority(); }
    // Each answers -1, as the message handlers that call them.
    int OpenTicketWindow(CWindowTicket* ticket, uint16_t windowNumber, bool closeBox);
    int ReleaseTicket(CWindowTicket* ticket);
    void RepositionTicketWindows();
    void MoveTicketWindows(int dx, int dy);
    // Every popup of a ticket takes the zoom.
    void ZoomTicketWindows(double zoom);
    CWindowBroker* GetWindowBroker() const { return m_pWindowBroker; }

private:
    // Ticket windows.
    intptr_t OnOpenTicketWnd(uintptr_t wParam, intptr_t lParam);
    intptr_t OnOpenGlobalWnd(uintptr_t wParam, intptr_t lParam);
    intptr_t OnCloseTicketWnd(uintptr_t wParam, intptr_t lParam);
    intptr_t OnObjectWndClosed(uintptr_t wParam, intptr_t lParam);
    intptr_t OnGlobalWndClosed(uintptr_t wParam, intptr_t lParam);
    intptr_t OnKeypadWndClosed(uintptr_t wParam, intptr_t lParam);
    intptr_t OnAlarmDetailsClosed(uintptr_t wParam, intptr_t lParam);
    bool HoldsTicket(const CWindowTicket* ticket) const;
    void ReopenTicket(CWindowTicket* ticket);
    void OpenNewTicket(CWindowTicket* ticket, uint16_t windowNumber, bool closeBox);
    void HideTicket(CWindowTicket* ticket);
    // Counts a ticket window once while it is shown.
    void MarkTicketShown(const CWindowTicket* ticket);
    void MarkTicketHidden(const CWindowTicket* ticket);
    // Where the ticket's window goes, in global coordinates.
    QPoint TicketPlacement(const CWindowTicket& ticket);
    QWidget* IssuerWidget(platform::WindowId issuer) const;
    // The broker's tickets, for a walk over their windows; none without a broker.
    std::list<CWindowTicket*> TicketsWithWindows();
    void ReleasePressUnder(const QRect& window);

    std::set<const CWindowTicket*> m_shownTickets;
};
