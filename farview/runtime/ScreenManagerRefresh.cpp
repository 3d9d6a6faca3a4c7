/*
 * Draws the screen on a refresh thread and shows it through a presentation buffer that paintEvent
 * copies to the viewport. Each cycle collects the changed region, draws into the screen memory
 * and, once the first scan is complete, copies the visible part into the buffer. A second thread
 * draws the flow-alarm band straight into that buffer, and the screen copy leaves the band's
 * region out. The window lock keeps cycles, band drawing and painting apart; the flow region lock
 * and the element lock are taken inside it. Both threads ask for a repaint through a queued call,
 * and each has its own stop event.
 */
#include "farview/runtime/ScreenManager.h"

#include "farview/runtime/CommStatusDlg.h"

#include "include/SystemDevices.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "platform/Clock.h"
#include "platform/QtPoster.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/Graphic.h"

#include <QPainter>
#include <QResizeEvent>

#include <array>

namespace {

// The refresh thread reads this many low bits of the display mask, one for each connection.
constexpr int kConnections = 16;
// Without a screen, or while drawing is paused, a cycle waits this long.
constexpr uint32_t kIdleCycleMs = 100;
// The flow-alarm band moves every 10 ms once the refresh has run twice.
constexpr uint32_t kFlowStepMs = 10;
constexpr uint32_t kFlowWaitMs = 100;
constexpr uint32_t kFlowStartCycles = 2;

bool IsDrawingPaused()
{
    const CProjectProperty* property = CProjectProperty::GetInstance();
    return property && property->IsPauseDrawMode();
}

// Differences of two values stay right when the 32-bit count wraps once: from 0xFFFFFFF0 to 0x10
// is 32 ms.
uint32_t Now()
{
    return platform::CurrentClock().TickCount();
}

// A static inside a function is built on first use, so it does not depend on the order in which
// source files are initialised. One hook serves all screen windows.
CScreenManager::FrameHook& FrameHookSlot()
{
    static CScreenManager::FrameHook hook;
    return hook;
}

}  // namespace

// ---- Refresh thread ----

void CScreenManager::StartRefreshThread()
{
    // Reset before the job starts, or a signal left from an earlier run would let
    // StopRefreshThread pass its wait too soon.
    m_refreshEnded.Reset();
    // A drawing thread a window before used keeps its font caches warm.
    m_refreshJob = CDrawingThreads::Instance().Start([this] {
        RefreshThread();
        m_refreshEnded.Set();
    });
}

void CScreenManager::StopRefreshThread()
{
    if (!m_refreshJob.Active())
        return;
    m_refreshStop.Set();
    // The user-interface thread keeps answering sends while it waits, so a
    // drawing object that sends to a window cannot hold the stop up.
    if (platform::QtPoster* poster = platform::QtPoster::Installed())
        poster->WaitServingSends(m_refreshEnded, platform::kInfinite);
    // The event is set inside the job, which still has to return. Without an installed poster this
    // is the only wait.
    m_refreshJob.Wait();
}

void CScreenManager::RefreshThread()
{
    Acquisition& acq = Acq();
    // Lives on this thread's stack while the acquisition holds its address. Both ways out of the
    // loop therefore lead through the InsertDisplay call at the end.
    platform::Event display(false, false);
    acq.InsertDisplay(m_displayId, &display);
    uint32_t mask = 0;
    while (m_alive) {
        if (!IsDrawingPaused() && m_pLocalScript)
            m_pLocalScript->SetScanDrawing(true);
        // The cycle counter starts only when a connection has reported data, or when no
        // communication is active and none can report.
        if (mask != 0 || acq.GetActiveCommCount() == 0)
            CountCycle(true);
        // Bit n stands for connection n: a mask of 0x0005 signals connections 0 and 2. This
        // happens before the next drawing, and the mask is cleared so that no connection is
        // signalled twice for one report.
        for (int n = 0; n < kConnections; ++n) {
            if (mask & (1u << n))
                acq.SetDoMonitorEvent(uint16_t(n));
        }
        mask = 0;
        const bool drew = RunCycle();
        if (!drew)
            platform::CurrentClock().Sleep(kIdleCycleMs);
        std::array<platform::Event*, 2> events{&m_refreshStop, &display};
        // Index 1 is the display event and continues the loop. The stop event at index 0, or a
        // failed wait, ends it.
        if (platform::Event::WaitMultiple(events, false, platform::kInfinite) != platform::kWaitObject0 + 1)
            break;
        mask = acq.InqureDisplayBuffer(m_displayId);
    }
    // The acquisition must not signal the event once it is gone.
    acq.InsertDisplay(m_displayId, nullptr);
}

bool CScreenManager::RunCycle()
{
    // Taken before the lock, so the cycle time written below includes the wait for the window
    // lock.
    const uint32_t start = Now();
    std::lock_guard lock(m_windowLock);
    bool drew = false;
    bool unshown = false;
    if (m_alive && m_pCurScreen && !IsDrawingPaused()) {
        DrawCycle(start, unshown);
        drew = true;
    }
    const uint32_t length = Now() - start;
    if (unshown)
        WriteTiming(HS_REFRESH_UNSHOWN_TIME, length);
    WriteTiming(HS_REFRESH_CYCLE_TIME, length);
    CountCycle(false);
    // Counted under the window lock: whoever reads the count under it knows
    // that no cycle is half done.
    ++m_completedCycles;
    // A closing window reports true, so the thread skips the idle sleep.
    return drew || !m_alive;
}

// While the first scan is awaited, the screen is still drawn into the screen memory but not
// presented, and steps 1 to 5 are timed. In a normal cycle only step 0 is written. The flag
// unshown is set when such a held-back cycle had changes.
void CScreenManager::DrawCycle(uint32_t start, bool& unshown)
{
    AttachWindowDC();
    WriteStepTiming(0);
    const bool ok = PrepareDraw();
    if (!ok) {
        WriteStepTiming(1);
        WriteStepTiming(2);
    }
    const bool changed = MakeRegion();
    WriteTiming(HS_DRAW_REGION_TIME, Now() - start);
    if (!ok)
        WriteStepTiming(3);
    // Every MakeDrawRegion has its Draw: objects may enter a lock in the one
    // and leave it in the other. Nothing changed leaves the placeholder
    // region, which no object lies in.
    m_pCurScreen->Draw(&m_changeRgn);
    if (!ok)
        WriteStepTiming(4);
    if (ok)
        Present();
    else if (changed)
        unshown = true;
    ReleaseWindowDC();
    if (!ok)
        WriteStepTiming(5);
}

// Returns false until the first monitoring after a change is complete. The paint flag is cleared
// only on success, so a paint during the wait still counts for the first shown cycle.
bool CScreenManager::PrepareDraw()
{
    if (m_awaitingFirstScan) {
        if (!Acq().IsCompleteFirstMonitoring())
            return false;
        m_awaitingFirstScan = false;
    }
    // Mode 1 needs both: no open ticket window and no paint since the last prepared cycle.
    const int mode = (m_openWindows == 0 && !m_paintFlag) ? 1 : 0;
    m_pCurScreen->SetScreenDrawMode(false, mode);
    m_paintFlag = false;
    return true;
}

bool CScreenManager::MakeRegion()
{
    // Starts from one pixel at the placeholder position, so the screen adds to a region that is
    // not empty.
    m_changeRgn = QRegion(kRegionPlaceholder, kRegionPlaceholder, 1, 1);
    bool changed = m_pCurScreen->MakeDrawRegion(&m_changeRgn, true);
    CScreenList* list = CScreenList::GetInstance();
    if (const QRegion* temporary = list ? list->GetTemporaryRgn() : nullptr) {
        m_changeRgn += *temporary;
        // Deleted once merged, so the temporary region is redrawn in a single cycle.
        list->DeleteTemporaryRgn();
        if (m_pFlowAlarmView) {
            std::lock_guard flowLock(m_flowRegionLock);
            // The start pixel lies just outside the screen: for 800 x 600 it is (800, 600), while
            // the last visible pixel is (799, 599).
            m_flowRgn = QRegion(int(m_width), int(m_height), 1, 1);
            m_pFlowAlarmView->MakeDrawRegion(&m_flowRgn, true);
        }
        changed = true;
    }
    if (!changed)
        return false;
    MakeClipRegion();
    return true;
}

// The whole screen without the flow-alarm band. The band exists only in the presentation buffer,
// so a screen copy over it would wipe it out until its next step. The lock is needed because the
// flow thread rebuilds the band's region.
void CScreenManager::MakeClipRegion()
{
    m_clipRgn = QRegion(0, 0, int(m_width), int(m_height));
    if (m_flowShown && m_showsFlowAlarm) {
        std::lock_guard flowLock(m_flowRegionLock);
        m_clipRgn -= m_flowRgn;
    }
}

void CScreenManager::Present()
{
    CMemoryDC* buffer = GetMemoryDC();
    // Valid only between AttachWindowDC and ReleaseWindowDC, which set and clear the held flag.
    if (!m_pCurScreen || !m_windowDCHeld || !buffer)
        return;
    // With partial copy only the changed part is copied: an 800 x 600 clip and a change of 50 x 20
    // inside it leave 50 x 20. The clip shrinks in place; MakeClipRegion builds it anew at the
    // next change or paint.
    if (m_partialCopy)
        m_clipRgn &= m_changeRgn;
    // A cycle in which nothing changed copies nothing and repaints nothing.
    if (m_clipRgn.isEmpty())
        return;
    buffer->SelectClip(m_clipRgn);
    m_pCurScreen->CopyToDC(buffer->Painter());
    buffer->ResetClip();
    ++m_presentations;
    RequestRepaint();
}

bool CScreenManager::AttachWindowDC()
{
    // A second call while the painters are assigned changes nothing and reports true.
    if (!m_pCurScreen || m_windowDCHeld)
        return m_windowDCHeld;
    m_windowDCHeld = true;
    // The screen draws into the screen memory; the presentation buffer takes
    // only what a shown cycle copies, so nothing reaches the window before the
    // first scan after a change. A touch draws its object into the painter
    // the object holds, under the element lock.
    std::lock_guard elements(m_elementLock);
    m_pCurScreen->AssignScrDrawDC(m_screenMemoryDC.get());
    if (m_pFlowAlarmView && GetMemoryDC())
        m_pFlowAlarmView->AssignScrDrawDC(GetMemoryDC()->Painter());
    return true;
}

void CScreenManager::ReleaseWindowDC()
{
    // Taken while the painters are withdrawn, so a touch drawing under the same lock does not lose
    // its painter halfway.
    std::lock_guard elements(m_elementLock);
    if (m_pCurScreen)
        m_pCurScreen->AssignScrDrawDC(nullptr);
    if (m_pFlowAlarmView)
        m_pFlowAlarmView->AssignScrDrawDC(nullptr);
    // A clip left by the drawing would otherwise carry over into the next cycle.
    if (m_screenMemoryDC)
        m_screenMemoryDC->setClipping(false);
    m_windowDCHeld = false;
}

// Zero means not started. Only a start call moves it from 0 to 1, and finished cycles count on
// from there; before the start they leave it at 0. It stops at 0xFFFFFFFF, because a wrap to 0
// would look like not started. After a start, two finished cycles give 3, which passes the flow
// thread's limit of 2.
void CScreenManager::CountCycle(bool start)
{
    if (start) {
        uint32_t zero = 0;
        m_cycleCounter.compare_exchange_strong(zero, 1);
        return;
    }
    uint32_t now = m_cycleCounter;
    while (now > 0 && now < 0xFFFFFFFFu && !m_cycleCounter.compare_exchange_weak(now, now + 1)) {
    }
}

void CScreenManager::WriteTiming(uint32_t word, uint32_t value) const
{
    CSpecialDevManager* special = CSpecialDevManager::GetInstance();
    if (!special)
        return;
    // The device word has 16 bits, so only the low half is kept: 70000 ms is written as 4464.
    const uint16_t ms = uint16_t(value);
    special->SetWordDeviceValue(word, &ms, sizeof ms);
}

// Measured from the start of the screen change, not of the cycle; the step number selects the word
// after the base address.
void CScreenManager::WriteStepTiming(int step) const
{
    WriteTiming(HS_REFRESH_STEP_TIMES + uint32_t(step), Now() - m_changeStartTick);
}

void CScreenManager::RequestRepaint()
{
    // Runs in the thread that owns the widget, since the callers may be drawing threads. With the
    // widget as context, a call still queued is dropped when the widget is destroyed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            WidgetCall("repaint");
            viewport()->update();
        },
        Qt::QueuedConnection);
}

QRegion CScreenManager::ChangeRegion()
{
    std::lock_guard lock(m_windowLock);
    return m_changeRgn;
}

QImage CScreenManager::PresentedImage()
{
    std::lock_guard lock(m_windowLock);
    const CMemoryDC* buffer = GetMemoryDC();
    // A deep copy, since later cycles go on painting into the buffer after the lock is released.
    return buffer ? buffer->Image().copy() : QImage();
}

// ---- Paint, size, zoom, scrolling ----

void CScreenManager::paintEvent(QPaintEvent*)
{
    WidgetCall("paint");
    // Waits without holding the window lock for the screen to be built. Closing the window or
    // pausing the drawing also ends the wait.
    while (m_alive && m_building && !IsDrawingPaused())
        platform::CurrentClock().Sleep(1);
    // Locked only while the window is alive, so a closing window paints black without waiting for
    // a cycle.
    std::unique_lock lock(m_windowLock, std::defer_lock);
    if (m_alive)
        lock.lock();
    QPainter painter(viewport());
    CMemoryDC* buffer = GetMemoryDC();
    if (!m_alive || IsDrawingPaused()) {
        painter.fillRect(viewport()->rect(), Qt::black);
    } else if (m_pCurScreen && buffer) {
        // Before the first scan is complete the copy is skipped, and the viewport shows what the
        // buffer last held.
        if (!m_awaitingFirstScan) {
            MakeClipRegion();
            buffer->SelectClip(m_clipRgn);
            m_pCurScreen->CopyToDC(buffer->Painter());
            buffer->ResetClip();
        }
        const QPoint scroll = GetScrollPosition();
        // The room the screen leaves in a larger window is dark, not the
        // window system's white.
        painter.fillRect(viewport()->rect(), Qt::black);
        buffer->CopyTo(&painter, &scroll);
        if (const FrameHook& hook = FrameHookSlot())
            hook(buffer->Image());
    }
    // Makes the next prepared cycle choose drawing mode 0.
    m_paintFlag = true;
}

void CScreenManager::SetFrameHookForTesting(FrameHook hook)
{
    FrameHookSlot() = std::move(hook);
}

void CScreenManager::resizeEvent(QResizeEvent* event)
{
    WidgetCall("resize");
    CFarviewView::resizeEvent(event);
    if (CMemoryDC::IsFitToWindow()) {
        // The zoom comes first, because the ticket windows are placed with the buffer's new zoom.
        FitZoom();
        // Popups and keypads keep their place over the rescaled screen.
        RepositionTicketWindows();
        SetScrollSizes(QSize(0, 0));
    }
    if (m_hostedWindow) {
        m_hostedWindow->move(0, 0);
        // The communication error bar follows the zoom.
        if (auto* bar = dynamic_cast<CCommStatusDlg*>(m_hostedWindow.data()))
            bar->Relayout();
    }
}

void CScreenManager::SetScrollExtent(bool full)
{
    WidgetCall("the scroll range");
    const CScreenList* list = CScreenList::GetInstance();
    const QSize total = list && full ? QSize(int(list->GetWidth()), int(list->GetHeight())) : QSize(0, 0);
    SetScrollSizes(total);
}

void CScreenManager::FitZoom()
{
    // A screen without a size would divide by zero.
    if (m_width == 0 || m_height == 0)
        return;
    const QSize client = viewport()->size();
    // The smaller ratio keeps the whole screen visible: a 1000 x 600 viewport and an 800 x 600
    // screen give 1.25 and 1.0, so the zoom is 1.0.
    SetZoom(std::min(double(client.width()) / m_width, double(client.height()) / m_height));
}

void CScreenManager::SetZoom(double zoom)
{
    {
        // Screen and buffer change under one hold of the lock, so no cycle draws with two
        // different zooms. It is released before the ticket windows are zoomed.
        std::lock_guard lock(m_windowLock);
        if (m_pCurScreen)
            m_pCurScreen->SetZoom(zoom);
        if (CMemoryDC* buffer = GetMemoryDC())
            buffer->SetZoomFactor(zoom);
    }
    // The ticket windows show their screens at the screen window's zoom.
    ZoomTicketWindows(zoom);
}

void CScreenManager::ResetZoom()
{
    SetZoom(1.0);
    ScrollTo(QPoint(0, 0));
    RepositionTicketWindows();
}

void CScreenManager::OnScrolled()
{
    WidgetCall("the hosted window");
    // The communication error bar stays at the top-left corner.
    if (m_hostedWindow) {
        m_hostedWindow->move(0, 0);
        m_hostedWindow->update();
    }
}

// ---- Flow alarm ----

void CScreenManager::InstallFlowAlarmView(bool replace)
{
    // A maker that is already set stays unless the caller asks to replace it.
    if (!replace && FlowMaker())
        return;
    SetFlowAlarmViewMaker([](QPainter* dc, platform::WindowId window, std::recursive_mutex* flowLock,
                             std::recursive_mutex* flowRegionLock) -> CGraphic* {
        CGraphicFactory factory;
        return factory.CreateFlowAlarmView(dc, window, 0, 0, flowLock, flowRegionLock);
    });
}

void CScreenManager::StartFlowAlarm()
{
    if (IsDrawingPaused())
        return;
    // A view kept by StopFlowAlarm is used again and only told of the change.
    if (m_pFlowAlarmView) {
        m_pFlowAlarmView->SetFlowAlarmChanged(true, false);
    } else {
        // The refresh cycle uses the view under this lock, so the pointer is set under it too.
        // Without a maker or a buffer there is no view, and no thread is started.
        std::lock_guard lock(m_windowLock);
        const FlowAlarmViewMaker& make = FlowMaker();
        CMemoryDC* buffer = GetMemoryDC();
        m_pFlowAlarmView = make && buffer ? make(buffer->Painter(), m_windowId, &m_flowLock, &m_flowRegionLock)
                                          : nullptr;
        if (!m_pFlowAlarmView)
            return;
        m_pFlowAlarmView->SetFlowAlarmChanged(true, false);
        // A strip one pixel high just below the screen, so nothing is cut from the screen copy
        // before the band is first drawn.
        m_flowRgn = QRegion(0, int(m_height), int(m_width), 1);
    }
    // Set before the thread starts, because its loop ends when the flag is false.
    m_flowShown = true;
    if (!m_flowThread.joinable()) {
        // Cleared for the new thread, which a stop signal left from the last StopFlowAlarm would
        // end in its first wait.
        m_flowStop.Reset();
        m_flowThread = platform::Thread([this] { FlowAlarmThread(); });
    }
}

void CScreenManager::FlowAlarmThread()
{
    while (m_alive && m_flowShown) {
        uint32_t wait = kFlowWaitMs;
        if (m_cycleCounter > kFlowStartCycles) {
            wait = kFlowStepMs;
            if (m_showsFlowAlarm)
                DrawFlowAlarm();
        }
        // Waiting on the stop event instead of sleeping lets a stop take effect at once.
        if (m_flowStop.Wait(wait) == platform::kWaitObject0)
            break;
    }
}

void CScreenManager::DrawFlowAlarm()
{
    std::lock_guard lock(m_windowLock);
    CMemoryDC* buffer = GetMemoryDC();
    if (!m_pFlowAlarmView || !buffer)
        return;
    // Assigned for each drawing, because ReleaseWindowDC takes the painter away at the end of each
    // refresh cycle.
    m_pFlowAlarmView->AssignScrDrawDC(buffer->Painter());
    {
        // Taken inside the window lock, the same order as in MakeRegion; the reverse order could
        // deadlock the two threads.
        std::lock_guard flowLock(m_flowRegionLock);
        m_flowRgn = QRegion(int(m_width), int(m_height), 1, 1);
        m_pFlowAlarmView->MakeDrawRegion(&m_flowRgn, true);
        m_pFlowAlarmView->Draw(&m_flowRgn);
    }
    RequestRepaint();
}

void CScreenManager::StopFlowAlarm(bool keepView)
{
    // The thread is joined before the view is deleted, since it draws through the view. The caller
    // must not hold the window lock: DrawFlowAlarm takes it, and the join would then never return.
    if (m_flowThread.joinable()) {
        m_flowShown = false;
        m_flowStop.Set();
        m_flowThread.join();
    }
    if (m_pFlowAlarmView) {
        if (keepView) {
            m_pFlowAlarmView->SetFlowAlarmChanged(true, true);
        } else {
            m_pFlowAlarmView->Close();
            delete m_pFlowAlarmView;
            m_pFlowAlarmView = nullptr;
            // An empty region takes nothing from the clip, so the next screen copy covers the
            // place of the band.
            m_flowRgn = QRegion();
        }
    }
    if (keepView && !IsDrawingPaused())
        RequestRepaint();
}
