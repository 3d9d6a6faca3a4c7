#pragma once

#include "farview/runtime/ActionBroker.h"
#include "farview/runtime/DrawingThreads.h"
#include "farview/runtime/MemoryDC.h"
#include "platform/Event.h"
#include "platform/Poster.h"
#include "vistel/windows/WindowTicket.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CGraphic;
class CScreenManager;
class CTextElement;

// The top-level window that shows a window screen for one ticket of a screen
// window: an object's popup, a keypad, a global window or alarm details. The
// screen window makes it, places it, asks it to build or change its screen
// and deletes it through the ticket that owns it.
//
// The window that issued the ticket owns it from its creation: the window
// system then keeps it above that window, as a touch on the frame must not
// bury it. Ownership says only where it stands; the ticket decides when it
// goes.
//
// Threads: messages, paints, presses, builds and changes run on the
// user-interface thread. The drawing thread wakes every 30 ms, lets the
// screen draw into the window's picture under the drawing lock and asks the
// user-interface thread by a queued call to show it; it never calls a widget.
// A change of screen pauses it by a flag under the same lock.
class CPopupWndDlg : public QWidget, public CTicketWindow {
public:
    static constexpr int kTemplate = 135;
    static constexpr uint32_t kDrawPeriodMs = 30;
    static constexpr int kDrawThreadExit = 10000;
    // Relayed mouse events: a button-up or a move of a press made elsewhere.
    static constexpr uint32_t kRelayedButtonUp = 0x10000;
    static constexpr uint32_t kRelayedMove = 0x20000;
    static constexpr uint32_t kRelayedFlagsMask = 0xFFFFF;

    // The window type the window system keeps above its owner.
    static constexpr Qt::WindowType kWindowType = Qt::Dialog;

    // `issuer` is the window that issued the ticket (none: no owner).
    CPopupWndDlg(platform::Event* mouseMoveEvent, CScreenManager* owner, bool framed, QWidget* issuer = nullptr);
    ~CPopupWndDlg() override;
    CPopupWndDlg(const CPopupWndDlg&) = delete;
    CPopupWndDlg& operator=(const CPopupWndDlg&) = delete;

    platform::WindowId GetId() const override { return m_windowId; }
    // The ticket lets the window go: a keyboard its broker runs ends first,
    // the screen closes, and the window itself goes once every modal run of
    // the runtime has returned, since the press that opened the keyboard
    // still waits on the stack inside this window.
    void Dispose() override;

    void SetTicketKind(CScreenManager* owner, uint16_t kind);
    void SetCloseBox(bool allowed) { m_closeBox = allowed; }
    void SetAuthTicket(int auth) { m_authTicket = auth; }
    void SetZoom(double zoom);
    double GetZoom() const { return m_memDC ? m_memDC->GetZoomFactor() : 1.0; }

    // Sizes the window for the screen at the zoom and puts its top-left
    // corner at (x, y) in global coordinates; answers the window rectangle.
    QRect PlaceWindow(uint32_t screenId, int x, int y);
    // The first screen; the caller holds the drawing lock. Always 0.
    int BuildScreen(uint32_t screenId);
    // Swaps in another screen; the old one stays when the new one cannot be
    // built. Always 0.
    int ChangeScreen(uint32_t screenId);
    // Ends the drawing thread and closes the screen; the window stays.
    void StopDrawing();

    std::recursive_mutex& DrawingLock() { return m_drawLock; }
    uint32_t GetScreenID() const { return m_screenId; }
    CGraphic* GetScreen() const { return m_pScreen; }
    uint16_t GetTicketKind() const { return m_ticketKind; }
    bool IsFramed() const { return m_framed; }
    bool IsFrameShown() const { return m_frameShown; }
    bool IsPressed() const { return m_pressed; }
    bool HasDrawingThread() const { return m_drawJob.Active(); }
    std::thread::id DrawingThreadId() const { return m_drawJob.ThreadId(); }
    // Passes that found a change; a test waits on it instead of on time.
    uint32_t DrawPasses() const { return m_drawPasses; }
    // A copy of the window's picture, taken under the drawing lock.
    QImage WindowImage();
    CActionBroker& Broker() { return m_broker; }

    // The window messages of the system, as the widget events call them.
    void OnLButtonDown(QPoint client, uint32_t flags);
    void OnLButtonUp(QPoint client, uint32_t flags);
    void OnMouseMove(QPoint client, uint32_t flags, bool leftButtonDown);
    void OnClose();
    void ToggleFrame();
    void UpdateTitle();
    // The user messages of the window; answers 0.
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The zoomed size of a window screen; empty when the screen is unknown.
    QSize ZoomedSize(uint32_t screenId) const;
    QSize ScreenSize(uint32_t screenId) const;
    CGraphic* MakeScreen(uint32_t screenId, QSize size);
    void OpenScreen(CGraphic* screen);
    static void DeleteScreen(CGraphic* screen);
    void StartDrawingThread();
    void DrawThreadProc();
    void DrawPass();
    void CopyToWindow(QPainter& window);
    void EnsureWindowImage(QSize size);
    void MakeTitle();
    void ApplyFrame(bool shown);
    // The client rectangle at its place, its top-left kept on the screen.
    void SetClientGeometry(QRect client);
    bool TouchAllowed() const;
    void RelayMouseEvent(uint32_t flags, QPoint client);
    void ReleaseActions();
    // The no-authority cursor while this program lacks the control authority.
    void UpdateCursor();
    void RequestPresent();
    void RequestTitleUpdate();
    platform::WindowId OwnerWindow() const;
    // The ticket windows this one issued stay with the screen window when
    // this one goes: their own tickets delete them.
    void HandOverOwnedPopups();

    std::recursive_mutex m_drawLock;
    std::recursive_mutex m_elementLock;
    platform::Event m_wake{true, false};
    platform::Event* m_mouseMoveEvent;
    CDrawingThreads::Job m_drawJob;
    CGraphic* m_pScreen = nullptr;
    uint8_t m_titleSelector = 0;
    std::unique_ptr<CTextElement> m_pTitle;
    QRegion m_changeRgn;
    QRegion m_clipRgn;
    // The window's picture: the window DC the drawing thread draws into.
    QImage m_windowImage;
    CScreenManager* m_pOwner;
    platform::WindowId m_windowId = 0;
    bool m_boundToPoster = false;
    std::atomic<uint32_t> m_screenId{0};
    CActionBroker m_broker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    uint16_t m_ticketKind = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_building{false};
    bool m_acqDevices = false;
    bool m_firstDrawPending = false;
    // Set while the window picture lacks part of the screen (a new picture,
    // a first draw that copied nothing, a new zoom): the next copy takes the
    // whole screen, the others only what changed. Under the drawing lock.
    bool m_windowStale = true;
    bool m_framed;
    bool m_closeBox = true;
    bool m_frameShown = false;
    bool m_titleRefresh = false;
    bool m_pressed = false;
    QPoint m_pressPoint;
    int m_authTicket = 0;
    std::unique_ptr<CMemoryDC> m_memDC;
    std::atomic<uint32_t> m_drawPasses{0};
};
