#include "vistel/windows/PopupWndBase.h"

#include "include/UserMessages.h"
#include "vistel/windows/WindowBroker.h"

CPopupWndBase::~CPopupWndBase()
{
    {
        // The window lives on until the close request arrives, and the user
        // may close it by hand in between: that must not reach this object.
        // Only a ticket the broker holds is sure to be alive here.
        std::lock_guard lock(m_ticketLock);
        CWindowBroker* broker = CWindowBroker::GetInstance(m_window);
        if (m_pTicket && broker && broker->IsExistedInObjList(m_pTicket))
            static_cast<CObjectWindowTicket*>(m_pTicket)->ForgetIssuer();
    }
    PostClose();
}

void CPopupWndBase::ClosePopupWindow()
{
    PostClose();
}

CWindowTicket* CPopupWndBase::GetTicket() const
{
    std::lock_guard lock(m_ticketLock);
    return m_pTicket;
}

bool CPopupWndBase::HoldsTicket() const
{
    return GetTicket() != nullptr;
}

void CPopupWndBase::IssueAndOpen(uint32_t screenId, QPoint corner)
{
    std::lock_guard lock(m_ticketLock);
    if (m_pTicket)
        return;
    CWindowBroker* broker = CWindowBroker::GetInstance(m_window);
    CWindowTicket* ticket = broker ? broker->IssueTicketToObject(this) : nullptr;
    if (!ticket)
        return;
    ticket->SetScreenID(screenId);
    ticket->SetPosition(corner.x(), corner.y());
    // A request nobody receives would leave the ticket without an owner.
    if (!platform::PostMsg(m_window, UM_OPEN_POPUP_WND, reinterpret_cast<uintptr_t>(ticket), 0)) {
        delete ticket;
        return;
    }
    m_pTicket = ticket;
}

void CPopupWndBase::OpenOrSwitch(uint32_t screenId, const CScreenInfo& screen)
{
    {
        std::lock_guard lock(m_ticketLock);
        if (m_pTicket) {
            m_pTicket->UpdateScreenID(screenId);
            platform::PostMsg(m_window, UM_OPEN_POPUP_WND, reinterpret_cast<uintptr_t>(m_pTicket), 0);
            return;
        }
    }
    // A screen the anchor gives no place gets no window, and no ticket that
    // nobody would ever hold.
    const QPoint corner = CornerFor(screen);
    if (HasPosition(corner))
        IssueAndOpen(screenId, corner);
}

bool CPopupWndBase::PostClose()
{
    std::lock_guard lock(m_ticketLock);
    if (!m_pTicket)
        return false;
    platform::PostMsg(m_window, UM_CLOSE_POPUP_WND, reinterpret_cast<uintptr_t>(m_pTicket), 0);
    m_pTicket = nullptr;
    return true;
}

void CPopupWndBase::ReopenHidden()
{
    std::lock_guard lock(m_ticketLock);
    if (m_pTicket && m_pTicket->GetHideMode())
        platform::PostMsg(m_window, UM_OPEN_POPUP_WND, reinterpret_cast<uintptr_t>(m_pTicket), 0);
}
