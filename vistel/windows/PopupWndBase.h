#pragma once

#include "vistel/windows/BaseWndObj.h"

#include <mutex>

class CWindowTicket;

// What the window objects that show their screen in a popup window share:
// the one ticket they hold from the open request they post until the close
// request, and the two messages. Requests are posted, never sent: the screen
// window makes, switches and deletes the window on its user-interface thread,
// and its broker owns the ticket from then on. The refresh thread and the
// user-interface thread both reach the ticket, so it is kept under a lock.
class CPopupWndBase : public CBaseWndObj {
public:
    using CBaseWndObj::CBaseWndObj;
    // Asks to close a window still held, which forgets this object at once.
    ~CPopupWndBase() override;

    // A popup object draws nothing itself and never asks for a redraw.
    void Draw(const QRegion*) override {}
    // Closes the window until the object's state selects a screen again.
    void ClosePopupWindow() override;

    CWindowTicket* GetTicket() const;

protected:
    // Issues a ticket for the screen at the corner and posts the open
    // request; nothing without the screen window's broker, or when the
    // request cannot be posted (the ticket is then freed).
    void IssueAndOpen(uint32_t screenId, QPoint corner);
    // Switches the window held to another screen, or opens one when none is
    // held and the record gives the screen a position.
    void OpenOrSwitch(uint32_t screenId, const CScreenInfo& screen);
    // Posts the close request for the ticket held, which is then forgotten;
    // false when none was held.
    bool PostClose();
    bool HoldsTicket() const;
    // Posts the open request again for a held window that the user hid.
    void ReopenHidden();

private:
    mutable std::mutex m_ticketLock;
    CWindowTicket* m_pTicket = nullptr;
};
