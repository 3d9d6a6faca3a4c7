/*
 * Opens, hides, releases and places the windows that belong to tickets. An open message passes a
 * memory check and then either shows a ticket the window broker already holds again or builds a
 * new popup and adds it to the broker. A window's closed message only hides its ticket, while a
 * close message removes and deletes it. The set of shown tickets keeps the open-window count in
 * step, so repeated messages for one ticket count once. Placement converts ticket positions
 * through zoom, viewport and scroll offset to global coordinates.
 */
#include "farview/runtime/PopupWndDlg.h"
#include "farview/runtime/ScreenManager.h"

#include "include/UserMessages.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"
#include "vistel/objects/Graphic.h"
#include "vistel/windows/WindowBroker.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <list>

namespace {

// Guards the replaceable memory source below, which all screen windows share.
std::mutex g_memorySourceLock;
CScreenManager::MemoryLoadSource g_memorySource;

// lParam bit 31 set: the window must not carry a close box.
constexpr uintptr_t kNoCloseBoxFlag = 0x80000000u;

// Messages carry the ticket's address as an integer; the handlers test it for zero before they
// come here.
CWindowTicket* TicketOf(uintptr_t wParam)
{
    return reinterpret_cast<CWindowTicket*>(wParam);
}

// Null when the ticket has no window or one of another kind, so the result needs a test before
// use.
CPopupWndDlg* PopupOf(const CWindowTicket& ticket)
{
    return dynamic_cast<CPopupWndDlg*>(ticket.GetWndDlg());
}

// A "Name:   value kB" line of /proc/meminfo; -1 when absent or unreadable.
qint64 MeminfoField(const QByteArray& text, const QByteArray& name)
{
    // The text before the colon must equal the name, and the number ends at the first space:
    // "MemTotal:   8000 kB" gives 8000. The first matching line decides, even when its number is
    // unreadable.
    for (const QByteArray& line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed() != name)
            continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        const int space = value.indexOf(' ');
        if (space > 0)
            value = value.left(space);
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return ok && number >= 0 ? number : -1;
    }
    return -1;
}

}  // namespace

// ---- Memory guard ----

CScreenManager::MemoryLoad CScreenManager::MemoryLoadFromMeminfo(const QByteArray& text)
{
    MemoryLoad load;
    const qint64 total = MeminfoField(text, "MemTotal");
    qint64 available = MeminfoField(text, "MemAvailable");
    // Kernels that do not list MemAvailable still give MemFree, which leaves out reclaimable cache
    // and so yields a higher load.
    if (available < 0)
        available = MeminfoField(text, "MemFree");
    if (total <= 0 || available < 0) {
        platform::DebugLog(QStringLiteral("screen window: /proc/meminfo names no memory total or free memory"));
        return load;
    }
    // Keeps the difference below from going negative, so the percentage stays within 0 to 100.
    available = std::min(available, total);
    // Multiplies before dividing, since the integer division would otherwise give 0 for nearly any
    // load. The result is rounded down: 8000 kB in total with 2001 kB available is 74 percent.
    load.physical = uint16_t((total - available) * 100 / total);
    return load;
}

void CScreenManager::SetMemoryLoadSource(MemoryLoadSource source)
{
    // Setting an empty source returns CurrentMemoryLoad to /proc/meminfo.
    std::lock_guard lock(g_memorySourceLock);
    g_memorySource = std::move(source);
}

CScreenManager::MemoryLoad CScreenManager::CurrentMemoryLoad()
{
    {
        // The source runs while this lock is held, so it must not call SetMemoryLoadSource, which
        // would wait for the same lock.
        std::lock_guard lock(g_memorySourceLock);
        if (g_memorySource)
            return g_memorySource();
    }
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        platform::DebugLog(QStringLiteral("screen window: /proc/meminfo cannot be read"));
        return {};
    }
    // A 64-bit process has no address space to run short of.
    return MemoryLoadFromMeminfo(file.read(64 * 1024));
}

// ---- Messages ----

intptr_t CScreenManager::OnOpenTicketWnd(uintptr_t wParam, intptr_t lParam)
{
    if (!wParam)
        return 0;
    return OpenTicketWindow(TicketOf(wParam), 0, (uintptr_t(lParam) & kNoCloseBoxFlag) == 0);
}

intptr_t CScreenManager::OnOpenGlobalWnd(uintptr_t wParam, intptr_t lParam)
{
    if (!wParam)
        return 0;
    // The low 16 bits are the window number and bit 31 removes the close box: 0x80000005 opens
    // window 5 without one.
    return OpenTicketWindow(TicketOf(wParam), uint16_t(lParam & 0xFFFF), (uintptr_t(lParam) & kNoCloseBoxFlag) == 0);
}

intptr_t CScreenManager::OnCloseTicketWnd(uintptr_t wParam, intptr_t)
{
    if (!wParam)
        return 0;
    // Unlike the closed messages below, this one takes the ticket out of the broker and deletes
    // it.
    return ReleaseTicket(TicketOf(wParam));
}

intptr_t CScreenManager::OnObjectWndClosed(uintptr_t wParam, intptr_t)
{
    // The window has closed, but its ticket stays in the broker, so a later open message finds it
    // there and shows it again. HideTicket accepts the null of a failed search.
    if (wParam && m_pWindowBroker)
        HideTicket(m_pWindowBroker->GetWinObjTicket(wParam));
    return 0;
}

intptr_t CScreenManager::OnGlobalWndClosed(uintptr_t wParam, intptr_t)
{
    if (wParam && m_pWindowBroker)
        HideTicket(m_pWindowBroker->GetGlobalWndTicket(wParam));
    return 0;
}

intptr_t CScreenManager::OnKeypadWndClosed(uintptr_t wParam, intptr_t)
{
    if (wParam && m_pWindowBroker)
        HideTicket(m_pWindowBroker->GetKeyPadTicket(wParam));
    return 0;
}

intptr_t CScreenManager::OnAlarmDetailsClosed(uintptr_t wParam, intptr_t)
{
    if (wParam && m_pWindowBroker)
        HideTicket(m_pWindowBroker->GetAlarmDetailsTicket(wParam));
    return 0;
}

// ---- Open, hide, release ----

bool CScreenManager::HoldsTicket(const CWindowTicket* ticket) const
{
    // The ticket's type picks the one broker list to search, so the ticket must still exist when
    // this is called.
    if (!m_pWindowBroker || !ticket)
        return false;
    switch (ticket->GetTicketType()) {
    case TICKET_TYPE_OBJECT: return m_pWindowBroker->IsExistedInObjList(ticket);
    case TICKET_TYPE_KEYPAD: return m_pWindowBroker->IsExistedInKeyPadList(ticket);
    case TICKET_TYPE_GLOBAL: return m_pWindowBroker->IsExistedInGlobalList(ticket);
    case TICKET_TYPE_ALARM_DETAILS: return m_pWindowBroker->IsExistedInAlarmDetailslist(ticket);
    default: return false;
    }
}

// Returns -1 on all paths, so a caller cannot tell from the result whether a window opened.
int CScreenManager::OpenTicketWindow(CWindowTicket* ticket, uint16_t windowNumber, bool closeBox)
{
    if (!ticket || !m_pWindowBroker)
        return -1;
    const MemoryLoad load = CurrentMemoryLoad();
    // Tested before any widget is created. A load equal to the limit still passes.
    if (load.physical > kMaxMemoryLoad || load.virtualSpace > kMaxMemoryLoad) {
        platform::DebugLog(QStringLiteral("screen window: a ticket window was not opened: memory use is %1 %")
                               .arg(std::max(load.physical, load.virtualSpace)));
        return -1;
    }
    WidgetCall("a ticket window");
    // Held for the whole opening, so no refresh cycle of this window runs while the ticket and the
    // broker's lists change.
    std::lock_guard lock(m_windowLock);
    if (HoldsTicket(ticket))
        ReopenTicket(ticket);
    else
        OpenNewTicket(ticket, windowNumber, closeBox);
    return -1;
}

void CScreenManager::ReopenTicket(CWindowTicket* ticket)
{
    if (ticket->IsSystemWindow()) {
        // The old window is let go first, and the ticket then makes a new one of its type.
        ticket->SetWndDlg(nullptr);
        ticket->SetWndDlgEx(m_windowId, ticket->GetTicketType());
        MarkTicketShown(ticket);
        return;
    }
    CPopupWndDlg* popup = PopupOf(*ticket);
    if (ticket->IsUpdatedScreenID()) {
        // Comes before the placement, because the lines below read the screen number and position
        // from the ticket.
        ticket->ChangeTicket();
        if (popup) {
            popup->SetZoom(GetMemoryDC() ? GetMemoryDC()->GetZoomFactor() : 1.0);
            const QPoint p = TicketPlacement(*ticket);
            popup->PlaceWindow(ticket->GetScreenID(), p.x(), p.y());
            // A press held in the window ends before its screen goes.
            popup->OnLButtonUp(QPoint(0, 0), 0);
            popup->ChangeScreen(ticket->GetScreenID());
        }
    }
    ticket->SetHideMode(false);
    // A window already shown is not raised again, so it keeps its place among the others. The test
    // has to come before MarkTicketShown, which adds the ticket to the set.
    if (popup && m_shownTickets.count(ticket) == 0) {
        popup->show();
        popup->raise();
    }
    MarkTicketShown(ticket);
}

void CScreenManager::OpenNewTicket(CWindowTicket* ticket, uint16_t windowNumber, bool closeBox)
{
    // The set holds addresses. An entry left by an earlier ticket at the same address would keep
    // this one from being counted.
    m_shownTickets.erase(ticket);
    if (ticket->IsSystemWindow()) {
        // The on-screen keyboard makes its own window.
        ticket->SetWndDlgEx(m_windowId, ticket->GetTicketType());
        if (m_pWindowBroker->AddTicket(ticket, windowNumber))
            MarkTicketShown(ticket);
        return;
    }
    // Owned by its issuer before the window system first sees it, so it is
    // kept above the issuer from its first show on; an issuer that is gone
    // leaves it to this window.
    QWidget* issuer = IssuerWidget(ticket->GetIssuerWnd());
    auto* popup = new CPopupWndDlg(m_mouseMoveEvent, this, m_framedPopups, issuer ? issuer : this);
    popup->SetTicketKind(this, ticket->GetTicketType());
    popup->SetCloseBox(closeBox);
    popup->SetAuthTicket(ticket->IsAuthTicket() ? 1 : 0);
    popup->setCursor(cursor());
    popup->SetZoom(GetMemoryDC() ? GetMemoryDC()->GetZoomFactor() : 1.0);
    const QPoint p = TicketPlacement(*ticket);
    const QRect r = popup->PlaceWindow(ticket->GetScreenID(), p.x(), p.y());
    {
        // Keeps the popup's own drawing out until its screen is complete.
        std::lock_guard drawing(popup->DrawingLock());
        popup->BuildScreen(ticket->GetScreenID());
    }
    // The ticket gets the popup before AddTicket, because a refusal deletes both together. After a
    // refusal neither pointer may be used.
    ticket->SetWndDlg(popup);
    ticket->SetHideMode(false);
    if (!m_pWindowBroker->AddTicket(ticket, windowNumber))
        return;  // the broker deleted the ticket and its window
    MarkTicketShown(ticket);
    // Uses the rectangle from the placement, which is in global coordinates.
    ReleasePressUnder(r);
}

void CScreenManager::ReleasePressUnder(const QRect& window)
{
    // A window that opens under the pressed point takes the press away from
    // the base screen.
    QPoint touch = m_broker.GetTouchPoint();
    // The reverse of ScreenPoint: zoom first, then the scroll offset is taken off, and the result
    // is mapped to global coordinates to compare with the window.
    if (const CMemoryDC* buffer = GetMemoryDC())
        buffer->ScalePoint(touch, false);
    if (!window.contains(viewport()->mapToGlobal(touch - GetScrollPosition())))
        return;
    // In the confirm state the release is left to the answer of the dialog, but the touch point is
    // cleared all the same.
    if (m_broker.GetState() != CActionBroker::kStateConfirm)
        m_broker.Release(m_pCurScreen);
    m_broker.SetTouchPoint(kNoTouch, kNoTouch);
}

void CScreenManager::HideTicket(CWindowTicket* ticket)
{
    if (!ticket)
        return;
    // The window and the ticket are kept; only the shown state and the count change.
    ticket->HideWindow();
    ticket->SetHideMode(true);
    MarkTicketHidden(ticket);
}

int CScreenManager::ReleaseTicket(CWindowTicket* ticket)
{
    if (!ticket || !m_pWindowBroker)
        return -1;
    bool removed = false;
    switch (ticket->GetTicketType()) {
    case TICKET_TYPE_OBJECT: removed = m_pWindowBroker->RemoveObjectTicket(ticket); break;
    case TICKET_TYPE_KEYPAD: removed = m_pWindowBroker->RemoveKeyPadTicket(ticket); break;
    case TICKET_TYPE_GLOBAL: removed = m_pWindowBroker->RemoveGlobalTicket(ticket); break;
    case TICKET_TYPE_ALARM_DETAILS: removed = m_pWindowBroker->RemoveAlarmDetailsTicket(ticket); break;
    default: break;
    }
    // Only a ticket that was really taken out of its list is closed and deleted, so one the broker
    // does not hold is left alone.
    if (!removed)
        return -1;
    WidgetCall("a ticket window");
    ticket->Close();
    // Taken out of the set before the delete, so the set keeps no address of a freed ticket.
    MarkTicketHidden(ticket);
    delete ticket;
    return -1;
}

void CScreenManager::MarkTicketShown(const CWindowTicket* ticket)
{
    // The insertion succeeds only for a ticket not yet in the set, so showing it twice raises the
    // count once.
    if (m_shownTickets.insert(ticket).second)
        IncrementOpenWindows();
}

void CScreenManager::MarkTicketHidden(const CWindowTicket* ticket)
{
    // Lowers the count only for a ticket that was counted, so a hide followed by a release lowers
    // it once.
    if (m_shownTickets.erase(ticket) > 0)
        DecrementOpenWindows();
}

// ---- Placement ----

QWidget* CScreenManager::IssuerWidget(platform::WindowId issuer) const
{
    // Zero or this window's own id both mean this window. The cast is needed because the method is
    // const while callers want a widget they can use as a parent.
    if (issuer == 0 || issuer == m_windowId)
        return const_cast<CScreenManager*>(this);
    if (platform::QtPoster* poster = platform::QtPoster::Installed()) {
        if (auto* widget = qobject_cast<QWidget*>(poster->Find(issuer)))
            return widget;
    }
    // A ticket window of this screen window, found without a poster.
    std::list<CWindowTicket*> tickets;
    if (m_pWindowBroker)
        m_pWindowBroker->GetAllTickets(tickets);
    for (const CWindowTicket* ticket : tickets) {
        if (ticket->GetWndId() == issuer)
            return PopupOf(*ticket);
    }
    // An unknown issuer gives null; OpenNewTicket then makes this window the parent.
    return nullptr;
}

QPoint CScreenManager::TicketPlacement(const CWindowTicket& ticket)
{
    QPoint p = ticket.GetPosition();
    if (const CMemoryDC* buffer = GetMemoryDC())
        buffer->ScalePoint(p, false);
    // A keypad is mapped to global coordinates through its issuer here, other tickets through the
    // viewport further down, so neither is mapped twice.
    const bool keypad = ticket.GetTicketType() == TICKET_TYPE_KEYPAD;
    if (keypad) {
        // A keypad's position is in its issuer's client coordinates.
        if (QWidget* issuer = IssuerWidget(ticket.GetIssuerWnd()))
            p = issuer == this ? viewport()->mapToGlobal(p) : issuer->mapToGlobal(p);
    }
    // With no display known at all, the window's own corner is used.
    if (!QGuiApplication::screenAt(p) && !QGuiApplication::primaryScreen())
        return mapToGlobal(QPoint(0, 0));
    if (!keypad)
        p = viewport()->mapToGlobal(p);
    // The scroll offset comes off for both kinds. At zoom 1, a ticket at (200, 100) with the
    // viewport corner at (10, 30) and scroll (50, 0) goes to (160, 130).
    return p - GetScrollPosition();
}

// Returns a separate list of pointers, so callers do not walk the broker's own lists. Windows that
// are not popups may be among them, and each caller filters for itself.
std::list<CWindowTicket*> CScreenManager::TicketsWithWindows()
{
    std::list<CWindowTicket*> tickets;
    if (!m_pWindowBroker)
        return tickets;
    WidgetCall("the ticket windows");
    m_pWindowBroker->GetAllTickets(tickets);
    return tickets;
}

void CScreenManager::RepositionTicketWindows()
{
    const CScreenList* list = CScreenList::GetInstance();
    for (const CWindowTicket* ticket : TicketsWithWindows()) {
        QWidget* window = PopupOf(*ticket);
        const CScreenInfo* info = list ? list->GetScreenInfoObj(ticket->GetScreenID()) : nullptr;
        // A ticket is passed over when it has no popup, its screen is not in the list, or there is
        // no buffer to give the zoom.
        if (!window || !info || !GetMemoryDC())
            continue;
        // Position and size are in unzoomed screen units until ZoomRect converts them for the
        // viewport.
        QRect r(ticket->GetPosition(), QSize(info->GetWidth(), info->GetHeight()));
        GetMemoryDC()->ZoomRect(viewport(), r);
        window->setGeometry(r);
    }
}

void CScreenManager::ZoomTicketWindows(double zoom)
{
    for (const CWindowTicket* ticket : TicketsWithWindows()) {
        if (CPopupWndDlg* popup = PopupOf(*ticket))
            popup->SetZoom(zoom);
    }
}

void CScreenManager::MoveTicketWindows(int dx, int dy)
{
    for (const CWindowTicket* ticket : TicketsWithWindows()) {
        // Accepts any widget, not just popups. The shift is relative, so a window that was moved
        // by hand keeps its distance.
        if (auto* window = dynamic_cast<QWidget*>(ticket->GetWndDlg()))
            window->move(window->pos() + QPoint(dx, dy));
    }
}
