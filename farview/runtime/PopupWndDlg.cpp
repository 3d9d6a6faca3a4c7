/*
 * Shows one window screen in its own top-level window, draws it in the background and turns
 * touches into the screen's actions. A screen is built into m_pScreen and then drawn by a thread
 * that repeats DrawPass: the change region is collected, the screen draws, the changed part goes
 * through the memory DC into m_windowImage, and a queued update lets paintEvent show that picture.
 * The recursive m_drawLock guards the screen pointer, the picture and the regions against that
 * thread. Presses run through the action broker, and events of a press made elsewhere are relayed
 * to the owner window. Closing only hides the window and tells the owner; Dispose stops the
 * drawing before the object is deleted.
 */
#include "farview/runtime/PopupWndDlg.h"

#include "farview/runtime/RuntimeModals.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/TextManager.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextElement.h"
#include "vistel/ui/UserConfirmDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <span>

namespace {

constexpr int kNoTouch = CActionBroker::kNoTouch;
// Where the change region starts: one pixel outside every screen.
constexpr int kRegionPlaceholder = 2000;
// The window-message key flags of a mouse event.
constexpr uint32_t kFlagLButton = 0x0001;
constexpr uint32_t kFlagRButton = 0x0002;
constexpr uint32_t kFlagShift = 0x0004;
constexpr uint32_t kFlagControl = 0x0008;

// Qt leaves the released button out of buttons(), so the flags of a left release lack
// kFlagLButton. A left press with Shift gives 0x0001 | 0x0004 = 0x0005.
uint32_t MouseFlags(const QMouseEvent* event)
{
    uint32_t flags = 0;
    if (event->buttons() & Qt::LeftButton)
        flags |= kFlagLButton;
    if (event->buttons() & Qt::RightButton)
        flags |= kFlagRButton;
    if (event->modifiers() & Qt::ShiftModifier)
        flags |= kFlagShift;
    if (event->modifiers() & Qt::ControlModifier)
        flags |= kFlagControl;
    return flags;
}

// Without a project property object the mode counts as off, so touches are not held back for want
// of a project.
bool AuthModeOff()
{
    const CProjectProperty* property = CProjectProperty::GetInstance();
    return !property || property->GetAuthMode() == 0;
}

const CScreenInfo* InfoOf(uint32_t screenId)
{
    const CScreenList* list = CScreenList::GetInstance();
    return list ? list->GetScreenInfoObj(screenId) : nullptr;
}

// Never smaller than 1 x 1, so the regions and the memory DC made from it have an area even when
// no screen list exists.
QSize ProjectScreenSize()
{
    const CScreenList* list = CScreenList::GetInstance();
    const int width = list ? int(list->GetWidth()) : 0;
    const int height = list ? int(list->GetHeight()) : 0;
    return QSize(std::max(width, 1), std::max(height, 1));
}

// Answers 0 for a kind that has no closed message; OnClose then tells the owner nothing.
uint32_t ClosedMessageOf(uint16_t kind)
{
    switch (kind) {
    case TICKET_TYPE_OBJECT: return UM_OBJECT_WND_CLOSED;
    case TICKET_TYPE_KEYPAD: return UM_KEYPAD_WND_CLOSED;
    case TICKET_TYPE_GLOBAL: return UM_GLOBAL_WND_CLOSED;
    case TICKET_TYPE_ALARM_DETAILS: return UM_ALARM_DETAILS_CLOSED;
    default: return 0;
    }
}

}  // namespace

// ---- Life ----

CPopupWndDlg::CPopupWndDlg(platform::Event* mouseMoveEvent, CScreenManager* owner, bool framed, QWidget* issuer)
    : QWidget(issuer, kWindowType | Qt::FramelessWindowHint), m_mouseMoveEvent(mouseMoveEvent), m_pOwner(owner),
      m_framed(framed)
{
    setObjectName(QStringLiteral("PopupWnd"));
    // Qt does not erase the background before a paint; paintEvent has to cover the window with the
    // picture itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive without a held button too: they refresh the cursor, are relayed to the
    // owner and set the mouse-move event.
    setMouseTracking(true);
    if (platform::QtPoster* poster = platform::QtPoster::Installed()) {
        m_windowId = poster->Bind(this);
        m_boundToPoster = true;
    } else {
        // Without a poster the object's address serves as the id. m_boundToPoster remembers which
        // case applies, so the destructor unbinds only an id that was bound.
        m_windowId = reinterpret_cast<uintptr_t>(this);
    }
    // The memory DC and the regions take the project's size, not that of one window screen, so a
    // change of screen needs no new ones.
    const QSize project = ProjectScreenSize();
    m_changeRgn = QRegion(0, 0, project.width(), project.height());
    m_clipRgn = m_changeRgn;
    m_memDC = std::make_unique<CMemoryDC>(project.width(), project.height());
    m_broker.SetView(this);
    ApplyFrame(framed);
}

CPopupWndDlg::~CPopupWndDlg()
{
    // The drawing job runs on this object's members and must have ended before they are destroyed.
    StopDrawing();
    if (m_boundToPoster) {
        if (platform::QtPoster* poster = platform::QtPoster::Installed())
            poster->Unbind(m_windowId);
    }
}

void CPopupWndDlg::Dispose()
{
    // The order matters: the keyboard ends while the window still works, the owned popups move
    // away before this window can be deleted with them as children, and the drawing ends before
    // the title is released.
    m_broker.CloseSecurityKeyboard();
    HandOverOwnedPopups();
    hide();
    StopDrawing();
    {
        // The title's texts may go with the runtime before this window does.
        std::lock_guard lock(m_drawLock);
        m_pTitle.reset();
    }
    CRuntimeModals::DeleteWhenNoneOpen(this);
}

void CPopupWndDlg::SetTicketKind(CScreenManager* owner, uint16_t kind)
{
    m_pOwner = owner;
    m_ticketKind = kind;
}

platform::WindowId CPopupWndDlg::OwnerWindow() const
{
    return m_pOwner ? m_pOwner->WindowId() : 0;
}

void CPopupWndDlg::HandOverOwnedPopups()
{
    // Qt deletes a window with its owner, behind the back of the ticket that
    // holds it.
    for (CPopupWndDlg* owned : findChildren<CPopupWndDlg*>(Qt::FindDirectChildrenOnly)) {
        // setParent hides a window, so its visibility is noted first and restored afterwards. The
        // flags are passed along because setParent without them would turn the popup into a plain
        // child widget.
        const bool shown = owned->isVisible();
        owned->setParent(m_pOwner, owned->windowFlags());
        if (shown)
            owned->show();
    }
}

// The factor goes into the memory DC first, since ZoomedSize reads it from there. With no screen
// yet it is only stored, and OpenScreen hands it to the screen later.
void CPopupWndDlg::SetZoom(double zoom)
{
    std::lock_guard lock(m_drawLock);
    m_memDC->SetZoomFactor(zoom);
    m_windowStale = true;
    if (m_pScreen) {
        m_pScreen->SetZoom(zoom);
        // The picture takes the screen's new size; the owner moves and
        // sizes the window to it.
        EnsureWindowImage(ZoomedSize(m_screenId));
    }
}

QSize CPopupWndDlg::ScreenSize(uint32_t screenId) const
{
    // A window is never larger than the display it opens on, whatever its
    // record says: its pictures are made at this size.
    const CScreenInfo* info = InfoOf(screenId);
    if (!info)
        return QSize();
    const QSize size(info->GetWidth(), info->GetHeight());
    const CScreenList* list = CScreenList::GetInstance();
    // ProjectScreenSize answers at least 1 x 1, so bounding by an unknown display would shrink the
    // window to a single pixel. With a known display of 800 x 480, a record of 1200 x 400 gives
    // 800 x 400.
    const bool displayKnown = list && list->GetWidth() > 0 && list->GetHeight() > 0;
    return displayKnown ? size.boundedTo(ProjectScreenSize()) : size;
}

QSize CPopupWndDlg::ZoomedSize(uint32_t screenId) const
{
    const QSize size = ScreenSize(screenId);
    if (size.isEmpty())
        return QSize();
    // Fractions are cut off, not rounded: 333 x 201 at zoom 0.5 gives 166 x 100.
    const double zoom = m_memDC->GetZoomFactor();
    return QSize(uint16_t(size.width() * zoom), uint16_t(size.height() * zoom));
}

// ---- Placing ----

QRect CPopupWndDlg::PlaceWindow(uint32_t screenId, int x, int y)
{
    const QSize size = ZoomedSize(screenId);
    {
        // The drawing thread may be painting into the picture that is replaced here. The lock is
        // dropped before the widget calls.
        std::lock_guard lock(m_drawLock);
        EnsureWindowImage(size);
    }
    // Brings back the frame the window was made with, undoing an earlier toggle. New flags hide
    // the window, so the show() below is needed even if it was visible.
    ApplyFrame(m_framed);
    resize(size);
    move(x, y);
    show();
    m_frameShown = m_framed;
    m_broker.SetScreenWnd(OwnerWindow());
    return frameGeometry();
}

// Qt hides a window when its flags are set. A caller that wants it visible has to show it again,
// as PlaceWindow and ToggleFrame do.
void CPopupWndDlg::ApplyFrame(bool shown)
{
    Qt::WindowFlags flags = kWindowType;
    if (!shown) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint;
        // Without the close box the frame is a plain border, no caption.
        if (m_closeBox)
            flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
}

void CPopupWndDlg::SetClientGeometry(QRect client)
{
    // The client area keeps its place; only a frame pushed off the top or
    // the left of the screen moves it back on.
    setGeometry(client);
    // The frame's extent is asked for only after the window is shown, because a hidden window may
    // not have one yet.
    show();
    const QRect frame = frameGeometry();
    // Only negative edges count. A frame at (-8, -30) shifts the client area by (8, 30); one at
    // (5, 12) leaves it alone.
    const QPoint shift(std::max(0, -frame.left()), std::max(0, -frame.top()));
    if (!shift.isNull())
        setGeometry(client.translated(shift));
}

void CPopupWndDlg::ToggleFrame()
{
    // Builds and changes run on this thread too, so none is under way here.
    std::lock_guard lock(m_drawLock);
    // Taken before the flags change, so the client area returns to the same place with or without
    // a frame. The move this causes enters moveEvent, which takes the drawing lock again; that
    // works because the mutex is recursive.
    const QRect client = geometry();
    m_frameShown = !m_frameShown;
    ApplyFrame(m_frameShown);
    SetClientGeometry(client);
    if (m_frameShown)
        UpdateTitle();
}

// Call under the drawing lock. An empty size or the present size keeps the picture and its pixels;
// otherwise the new one starts black and is marked stale, so the next copy fills it whole.
void CPopupWndDlg::EnsureWindowImage(QSize size)
{
    if (size.isEmpty() || m_windowImage.size() == size)
        return;
    m_windowImage = QImage(size, QImage::Format_RGB32);
    m_windowImage.fill(Qt::black);
    m_windowStale = true;
}

// ---- Building and changing ----

CGraphic* CPopupWndDlg::MakeScreen(uint32_t screenId, QSize size)
{
    if (size.isEmpty())
        return nullptr;
    // The screen gets the window's picture for each drawing pass only.
    CGraphicFactory factory;
    return factory.CreatePopupScreen(nullptr, screenId, uint16_t(size.width()), uint16_t(size.height()),
                                     &m_elementLock, this, OwnerWindow());
}

// Call with the screen already created and the memory DC at its final zoom. Devices are registered
// for acquisition only if the screen asks for it, and m_acqDevices keeps that answer so that the
// removal matches.
void CPopupWndDlg::OpenScreen(CGraphic* screen)
{
    screen->SetZoom(m_memDC->GetZoomFactor());
    screen->SetScreenDrawMode(false, 0);
    screen->SetScreenDrawMode(true, 0);
    screen->SetEnable(true);
    screen->Open();
    m_acqDevices = screen->IsCallInsertDevsToAcqList();
    if (m_acqDevices)
        screen->InsertDevsToAcqList();
}

// Null is accepted. An exception stops here and is only logged: StopDrawing also runs in the
// destructor, where one that escaped would end the program.
void CPopupWndDlg::DeleteScreen(CGraphic* screen)
{
    if (!screen)
        return;
    try {
        screen->SetEnable(false);
        screen->Close();
        delete screen;
    } catch (...) {
        platform::DebugLog(QStringLiteral("popup window: closing the old screen failed"));
    }
}

int CPopupWndDlg::BuildScreen(uint32_t screenId)
{
    // While this is set, paintEvent shows the picture as it stands and OnMouseMove follows no
    // slide.
    m_building = true;
    const QSize size = ScreenSize(screenId);
    EnsureWindowImage(ZoomedSize(screenId));
    CGraphic* screen = MakeScreen(screenId, size);
    if (screen) {
        m_screenId = screenId;
        m_pScreen = screen;
        OpenScreen(screen);
    } else {
        // The answer is 0 in this case too. A caller learns of the failure from GetScreen, and
        // m_screenId keeps its former value.
        platform::DebugLog(QStringLiteral("popup window: window screen %1 cannot be built")
                               .arg(screenId & 0xFFFF));
    }
    m_building = false;
    if (m_pScreen) {
        // Set before the thread starts, so its first changed pass is treated as the first draw.
        // The caller's drawing lock holds that pass back until the title is made as well.
        m_firstDrawPending = true;
        StartDrawingThread();
    }
    MakeTitle();
    return 0;
}

int CPopupWndDlg::ChangeScreen(uint32_t screenId)
{
    // The same id is no change. Once StopDrawing has run, m_stopping stays set and no further
    // screen is accepted.
    if (screenId == m_screenId || m_stopping)
        return 0;
    m_building = true;
    std::unique_lock lock(m_drawLock);
    bool hit = false;
    // A move without a screen at the no-touch point takes the broker off the old screen before
    // that screen is disabled and deleted.
    m_broker.OnMove(nullptr, kNoTouch, kNoTouch, &hit);
    m_paused = true;
    CGraphic* old = m_pScreen;
    if (old)
        old->SetEnable(false);
    const QSize size = ZoomedSize(screenId);
    EnsureWindowImage(size);
    CGraphic* screen = MakeScreen(screenId, size);
    if (screen) {
        // Only a screen that was built replaces the shown one, so a retry
        // after a failure is still a change.
        if (old && m_acqDevices)
            old->RemoveDevsFromAcqList();
        m_pScreen = screen;
        m_screenId = screenId;
        // OpenScreen overwrites m_acqDevices, which still describes the old screen until here; the
        // old devices must therefore be off the list before this call.
        OpenScreen(screen);
        MakeTitle();
        // The resize can send a move event at once. m_pScreen already names the new screen, so
        // MoveScreen reaches that one and not the screen about to be deleted.
        SetClientGeometry(QRect(geometry().topLeft(), size));
        DeleteScreen(old);
    } else {
        platform::DebugLog(QStringLiteral("popup window: window screen %1 cannot be built; the shown one stays")
                               .arg(screenId & 0xFFFF));
        if (old)
            old->SetEnable(true);
    }
    // No thread runs yet if the first build failed; a change that succeeds starts it.
    if (!m_drawJob.Active() && m_pScreen)
        StartDrawingThread();
    m_paused = false;
    // Set after a failed change as well: the next changed pass then marks the picture stale, and
    // the screen that stayed is copied whole.
    m_firstDrawPending = true;
    lock.unlock();
    m_building = false;
    UpdateTitle();
    return 0;
}

// The caller holds the drawing lock, as the drawing thread reads m_pTitle. A screen without a
// title leaves the pointer null, which UpdateTitle and DrawPass check.
void CPopupWndDlg::MakeTitle()
{
    m_titleSelector = 0;
    m_pTitle.reset();
    const CScreenInfo* info = InfoOf(m_screenId);
    if (!info || !info->IsDrawTitle() || !info->GetTitleData())
        return;
    std::span<const uint8_t> record(info->GetTitleData(), info->GetTitleSize());
    // Bit 0 of the options says that the record starts with a selector byte. A record of 40 bytes
    // then gives 1 byte to m_titleSelector and 39 to MakeText; without the bit all 40 go to
    // MakeText.
    const bool fromLibrary = (info->GetTitleOpt() & 0x01) != 0;
    if (fromLibrary) {
        m_titleSelector = record.front();
        record = record.subspan(1);
    }
    CTextElement* title = nullptr;
    CGraphicFactory factory;
    if (factory.MakeText(&title, record, fromLibrary ? 0 : 1) < 0 || !title) {
        platform::DebugLog(QStringLiteral("popup window: the title of window screen %1 is malformed")
                               .arg(m_screenId & 0xFFFF));
        m_titleSelector = 0;
        return;
    }
    m_pTitle.reset(title);
    UpdateTitle();
}

// Sets a widget property and so belongs on the user-interface thread. A frameless window gets no
// text, which is why ToggleFrame calls this after the frame appears.
void CPopupWndDlg::UpdateTitle()
{
    if (m_frameShown && m_pTitle)
        setWindowTitle(m_pTitle->GetText(0xFFFF, m_titleSelector));
}

// ---- Drawing thread ----

void CPopupWndDlg::StartDrawingThread()
{
    if (m_drawJob.Active())
        return;
    // Must be set before the job starts, because the loop ends as soon as it reads false.
    m_running = true;
    if (m_pScreen)
        m_pScreen->SetEnable(true);
    // A signal left set would make the thread's first wait return at once.
    m_wake.Reset();
    // A drawing thread a window before used keeps its font caches warm.
    m_drawJob = CDrawingThreads::Instance().Start([this] { DrawThreadProc(); });
}

void CPopupWndDlg::DrawThreadProc()
{
    while (m_running) {
        {
            std::lock_guard lock(m_drawLock);
            // Tested again under the lock, because StopDrawing may have cleared the flag and
            // ChangeScreen may have swapped the screen while this thread waited for it.
            if (m_running && !m_paused && m_pScreen)
                DrawPass();
        }
        if (!m_running)
            break;
        // The lock is free during the wait, which gives builds, paints and zoom changes their
        // turn. The period is the pass itself plus up to 30 ms, and StopDrawing cuts the wait
        // short.
        m_wake.Wait(kDrawPeriodMs);
    }
}

// Runs on the drawing thread with the drawing lock held and m_pScreen set.
void CPopupWndDlg::DrawPass()
{
    QPainter window(&m_windowImage);
    m_pScreen->AssignScrDrawDC(&window);
    m_changeRgn = QRegion(kRegionPlaceholder, kRegionPlaceholder, 1, 1);
    const bool changed = m_pScreen->MakeDrawRegion(&m_changeRgn, true);
    if (changed) {
        const QSize project = ProjectScreenSize();
        // Later passes only narrow the clip by intersection, so each change starts again from the
        // full display; otherwise the clip of an earlier pass would cut off new areas.
        m_clipRgn = QRegion(0, 0, project.width(), project.height());
    }
    // Every region step has its drawing step: objects may take a lock in one
    // and leave it in the other.
    m_pScreen->Draw(&m_changeRgn);
    // The first changed pass copies nothing and only marks the picture stale. The whole screen is
    // then copied by the next pass or by the paint requested below, whichever gets the lock first.
    if (changed && m_firstDrawPending) {
        m_firstDrawPending = false;
        m_pScreen->SetScreenDrawMode(false, 0);
        m_windowStale = true;
    } else {
        if (m_windowStale) {
            const QSize project = ProjectScreenSize();
            m_clipRgn = QRegion(0, 0, project.width(), project.height());
            m_windowStale = false;
        } else {
            // On a display of 800 x 480 with a change of 100 x 50 at (10, 20), the clip becomes
            // just that rectangle. The placeholder pixel at (2000, 2000) lies outside and drops
            // out, so a pass without a change leaves the clip empty.
            m_clipRgn &= m_changeRgn;
        }
        CopyToWindow(window);
    }
    // The painter is local to this pass; the screen must let go of it before it ends.
    m_pScreen->AssignScrDrawDC(nullptr);
    window.end();
    if (changed) {
        ++m_drawPasses;
        RequestPresent();
    }
    if (m_pTitle && m_pTitle->IsRedrawText())
        RequestTitleUpdate();
}

// Call under the drawing lock with a painter on m_windowImage. The clip is in unzoomed coordinates
// and limits only what enters the memory DC; the zoom is applied on the way from there to the
// picture.
void CPopupWndDlg::CopyToWindow(QPainter& window)
{
    m_memDC->SelectClip(m_clipRgn);
    m_pScreen->CopyToDC(m_memDC->Painter());
    m_memDC->ResetClip();
    const double zoom = m_memDC->GetZoomFactor();
    if (zoom != 1.0)
        m_memDC->StretchTo(&window, zoom);
    else
        m_memDC->BitBltTo(&window, 0, 0);
}

void CPopupWndDlg::RequestPresent()
{
    // A call queued for a window that is gone is dropped by Qt.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void CPopupWndDlg::RequestTitleUpdate()
{
    QMetaObject::invokeMethod(this, [this] { UpdateTitle(); }, Qt::QueuedConnection);
}

// May be called again, as Dispose and then the destructor do: the second call finds no screen left
// to close.
void CPopupWndDlg::StopDrawing()
{
    {
        std::lock_guard lock(m_drawLock);
        m_stopping = true;
        m_running = false;
        m_wake.Set();
        if (m_pScreen)
            m_pScreen->SetEnable(false);
    }
    // Waited for without the lock, since the thread may need it to finish its pass; holding it
    // here would block both for good.
    m_drawJob.Wait();
    std::lock_guard lock(m_drawLock);
    if (m_pScreen) {
        CGraphic* screen = m_pScreen;
        // Cleared before the screen closes, so an event that arrives during the closing finds no
        // screen instead of a half-closed one.
        m_pScreen = nullptr;
        if (m_acqDevices)
            screen->RemoveDevsFromAcqList();
        DeleteScreen(screen);
    }
}

QImage CPopupWndDlg::WindowImage()
{
    std::lock_guard lock(m_drawLock);
    // copy() duplicates the pixels, so the result does not change with later passes.
    return m_windowImage.copy();
}

void CPopupWndDlg::paintEvent(QPaintEvent*)
{
    // A paint that a build or change causes on this thread shows the picture
    // as it stands; waiting for the build here would never end. The drawing
    // pass has already copied what changed: only a stale picture is copied
    // whole here.
    std::lock_guard lock(m_drawLock);
    // While the first draw is pending, the new screen has nothing drawn to copy yet, so the old
    // picture stays up.
    if (m_windowStale && m_pScreen && !m_firstDrawPending && !m_building) {
        const QSize project = ProjectScreenSize();
        m_clipRgn = QRegion(0, 0, project.width(), project.height());
        QPainter window(&m_windowImage);
        CopyToWindow(window);
        m_windowStale = false;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_windowImage);
}

// ---- Mouse ----

bool CPopupWndDlg::TouchAllowed() const
{
    // With the authorization mode on, a window needs an authorization ticket of its own to take
    // touches. A broker waiting for a confirmation blocks them in either case.
    return (AuthModeOff() || m_authTicket != 0) && m_broker.GetState() != CActionBroker::kStateConfirm;
}

void CPopupWndDlg::OnLButtonDown(QPoint client, uint32_t)
{
    // Comes before the authority check, so even a touch that may not operate anything restarts the
    // idle time.
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->ResetIdleTimeCounter();
    if (!CScreenManager::HoldsControlAuthority())
        return;
    // Marks the press as this window's own: its moves and its release are then handled here and
    // not relayed to the owner.
    m_pressed = true;
    if (CGlobalObjectContainer* global = CGlobalObjectContainer::GetInstance())
        global->ClearTouchedObj();
    if (TouchAllowed()) {
        m_pressPoint = client;
        QPoint p = client;
        m_memDC->ScalePoint(p, true);
        if (CKeyInputGateway* gateway = CKeyInputGateway::GetInstance())
            gateway->SetTouchedPosition(OwnerWindow(), p.x(), p.y());
        bool hit = false;
        if (m_pScreen) {
            m_pScreen->LockElement();
            m_broker.FindActions(m_pScreen, p.x(), p.y(), &hit);
            m_pScreen->UnlockElement();
        }
        const CSecurityManager* security = CSecurityManager::GetInstance();
        // The level stays 0, and the press goes straight on, when there is no security manager or
        // when the system keypad is in use.
        const uint16_t level = security && !security->UseSysKeypad() ? m_broker.GetRequiredLevel() : 0;
        if (level != 0) {
            if (CObjectAction* login = m_pScreen ? m_pScreen->GetAuthAction() : nullptr) {
                login->SetSecurityLevel(level);
                m_broker.PrepareSecurityInput(login);
            }
            // The press ends here without starting the found actions. A later UM_RUN_ACTION with
            // wParam 1 starts the broker.
            return;
        }
        if (hit) {
            platform::SendMsg(CProductInfo::GetMainWindow(), UM_TOUCH_BUZZER, 0, 0);
            m_broker.SetView(this);
            m_broker.Start(m_windowId);
        } else if (!m_framed) {
            // A press that hits no object shows the frame of a frameless window, and the next such
            // press hides it again. A window made with a frame keeps it.
            ToggleFrame();
        }
    }
    // Set once the window has lost the focus; from then on a press that gets this far also
    // refreshes the title.
    if (m_titleRefresh)
        UpdateTitle();
}

void CPopupWndDlg::RelayMouseEvent(uint32_t flags, QPoint client)
{
    // x goes into the upper 16 bits and y into the lower: (3, 5) becomes 0x00030005. The mask
    // keeps a negative y from spilling into x, so y = -1 fills only the low half with 0xFFFF.
    const auto packed = (uint32_t(client.x()) << 16) | (uint32_t(client.y()) & 0xFFFF);
    platform::PostMsg(OwnerWindow(), UM_TICKET_MOUSE_EVENT, flags, intptr_t(packed));
}

void CPopupWndDlg::OnLButtonUp(QPoint client, uint32_t flags)
{
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->ResetIdleTimeCounter();
    // The press was made elsewhere, so its end belongs to the owner. A release with Shift held is
    // sent as 0x10000 | 0x0004 = 0x10004.
    if (!m_pressed)
        RelayMouseEvent(flags | kRelayedButtonUp, client);
    m_pressed = false;
    // While a confirmation is open the actions are not released here; the run or cancel message
    // that ends it does that.
    if (TouchAllowed())
        m_broker.Release(m_pScreen);
}

void CPopupWndDlg::OnMouseMove(QPoint client, uint32_t flags, bool leftButtonDown)
{
    if (!m_pressed)
        RelayMouseEvent(flags | kRelayedMove, client);
    if (!m_building && leftButtonDown && m_broker.GetState() != CActionBroker::kStateConfirm && m_pScreen) {
        // In screen coordinates, as the press: at any zoom a slide follows
        // the object that was pressed.
        QPoint p = client;
        m_memDC->ScalePoint(p, true);
        bool hit = false;
        m_broker.OnMove(m_pScreen, p.x(), p.y(), &hit);
    }
    if (m_mouseMoveEvent)
        m_mouseMoveEvent->Set();
}

// The touch point is cleared after the release, so that no later step takes the old position for a
// held touch.
void CPopupWndDlg::ReleaseActions()
{
    m_broker.Release(m_pScreen);
    m_broker.SetTouchPoint(kNoTouch, kNoTouch);
}

void CPopupWndDlg::UpdateCursor()
{
    if (CScreenManager::HoldsControlAuthority())
        unsetCursor();
    else
        CFarview::SetNoCtrlRightCursor(this);
}

void CPopupWndDlg::mousePressEvent(QMouseEvent* event)
{
    UpdateCursor();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint(), MouseFlags(event));
}

void CPopupWndDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint(), MouseFlags(event));
}

void CPopupWndDlg::mouseMoveEvent(QMouseEvent* event)
{
    UpdateCursor();
    OnMouseMove(event->position().toPoint(), MouseFlags(event), event->buttons() & Qt::LeftButton);
}

// ---- Window messages ----

void CPopupWndDlg::OnClose()
{
    // The window and its drawing thread live on after this. The message is sent, not posted, so
    // the owner has handled it before the title is released.
    hide();
    if (const uint32_t closed = ClosedMessageOf(m_ticketKind))
        platform::SendMsg(OwnerWindow(), closed, m_windowId, 0);
    // The drawing thread asks the title whether it must be redrawn.
    std::lock_guard lock(m_drawLock);
    m_pTitle.reset();
    m_titleSelector = 0;
}

void CPopupWndDlg::closeEvent(QCloseEvent* event)
{
    // The owner decides when the window goes; the user only hides it.
    event->ignore();
    OnClose();
}

void CPopupWndDlg::moveEvent(QMoveEvent* event)
{
    // geometry() leaves out the frame, so the screen gets the origin of its client area and not
    // the window's corner.
    QWidget::moveEvent(event);
    // The screen learns where its client area now stands on the desktop.
    const QPoint client = geometry().topLeft();
    std::lock_guard lock(m_drawLock);
    if (m_pScreen)
        m_pScreen->MoveScreen(client.x(), client.y());
}

void CPopupWndDlg::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    UpdateTitle();
    m_titleRefresh = true;
}

bool CPopupWndDlg::event(QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        // The result is stored in the event itself, from which the sender can read it.
        m->SetResult(OnMessage(m->Message(), m->WParam(), m->LParam()));
        return true;
    }
    return QWidget::event(e);
}

intptr_t CPopupWndDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_CLOSE:
        // A "close this popup" switch on the popup's screen.
        OnClose();
        break;
    case UM_RELEASE_ACTIONS: {
        // First the release against the shown screen, then a move to nowhere, so that the broker
        // keeps no object as touched.
        m_broker.Release(m_pScreen);
        bool hit = false;
        m_broker.OnMove(nullptr, kNoTouch, kNoTouch, &hit);
        break;
    }
    case UM_SHOW_INPUT_ERROR:
        if (CTextManager* texts = CTextManager::GetInstance()) {
            // The box belongs to the screen window: a stop while it is open
            // deletes this popup, and the screen window only after the box
            // has returned. Nothing of this popup is touched afterwards.
            QWidget* parent = m_pOwner ? static_cast<QWidget*>(m_pOwner) : this;
            RuntimeMessageBox(parent, texts->GetInputErrorMsg(), QMessageBox::Warning, QMessageBox::Ok);
            if (CTextManager* now = CTextManager::GetInstance())
                now->ClearInputErrorMsg();
        }
        break;
    case UM_RUN_ACTION:
        // wParam 0 runs what the broker holds pending. A non-zero lParam says a confirmation
        // dialog was involved: it is removed first, and the actions are released after they have
        // run.
        if (wParam == 0) {
            if (lParam)
                if (CGlobalObjectContainer* global = CGlobalObjectContainer::GetInstance())
                    global->DelUserConfirmDlg(m_windowId);
            m_broker.RunPending();
            if (lParam)
                ReleaseActions();
        } else if (wParam == 1) {
            // With the mode at 0, TouchAllowed accepts later presses without an authorization
            // ticket.
            if (CProjectProperty* property = CProjectProperty::GetInstance())
                property->SetAuthMode(0);
            m_broker.SetView(this);
            m_broker.Start(m_windowId);
            // The finger may be long gone by now, so the point noted at the press stands in for
            // it, and the release follows at once.
            m_broker.SetTouchPoint(m_pressPoint.x(), m_pressPoint.y());
            ReleaseActions();
        }
        break;
    case UM_CANCEL_ACTION:
        // With wParam 0, lParam carries the confirmation dialog itself, and this window takes over
        // its deletion.
        if (wParam == 0 && lParam)
            delete reinterpret_cast<CUserConfirmDlg*>(lParam);
        ReleaseActions();
        break;
    // m_pressed is still set when OnLButtonUp runs, so the event is not relayed back to the owner.
    // The position is needed only for relaying and may stay empty.
    case UM_TICKET_MOUSE_EVENT:
        // A press held here ends with any relayed event, up or move.
        if (m_pressed)
            OnLButtonUp(QPoint(), uint32_t(wParam) & kRelayedFlagsMask);
        break;
    default:
        break;
    }
    return 0;
}
