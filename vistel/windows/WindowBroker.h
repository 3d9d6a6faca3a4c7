#pragma once

#include "vistel/windows/WindowTicket.h"

#include <QPoint>

#include <cstdint>
#include <list>
#include <vector>

class CInputBufferAdapter;

// The registry of the tickets of one display window: the windows of popup
// objects, the keypad, the global windows and the alarm details. The broker
// owns every ticket it holds. Its containers change only on the
// user-interface thread; issuers elsewhere only look it up and issue tickets.
class CWindowBroker {
public:
    CWindowBroker() = default;
    virtual ~CWindowBroker();
    CWindowBroker(const CWindowBroker&) = delete;
    CWindowBroker& operator=(const CWindowBroker&) = delete;

    // The broker of a display window, made on first call.
    static CWindowBroker* Instance(platform::WindowId display);
    // Null when the window has none.
    static CWindowBroker* GetInstance(platform::WindowId display);
    // Deletes the window's broker and every ticket it holds.
    static void DeleteInstance(platform::WindowId display);
    // Deletes every broker.
    static void ResetForTesting();

    // Appends n empty global slots and forgets the keypad ticket.
    void Init(uint16_t count);
    // Deletes every ticket and empties every container, the slots too.
    void Close();

    // New tickets, not yet held; null when one cannot be made.
    CWindowTicket* IssueTicketToObject(CPopupWindowIssuer* issuer);
    CWindowTicket* IssueTicketToAlarmViewer(CAlarmDetailsIssuer* viewer);
    CWindowTicket* IssueTicketToGlobal(uint16_t windowNumber);
    // A system ticket for a virtual-keyboard adapter, a keypad ticket otherwise.
    CWindowTicket* IssueTicketToInputGateway(CKeyInputGateway* gateway, CInputBufferAdapter* adapter);

    // Takes the ticket over once its window exists. True when the broker
    // keeps it; a ticket it does not keep (a second keypad, a global window
    // number without a slot) is deleted here, so that nobody leaks it.
    bool AddTicket(CWindowTicket* ticket, uint16_t windowNumber);

    bool IsExistedInObjList(const CWindowTicket* ticket) const;
    bool IsExistedInKeyPadList(const CWindowTicket* ticket) const;
    // Searches the slots only, not the displaced tickets.
    bool IsExistedInGlobalList(const CWindowTicket* ticket) const;
    bool IsExistedInAlarmDetailslist(const CWindowTicket* ticket) const;

    // Take the ticket out without deleting it; true when it was held.
    bool RemoveObjectTicket(const CWindowTicket* ticket);
    bool RemoveKeyPadTicket(const CWindowTicket* ticket);
    bool RemoveGlobalTicket(const CWindowTicket* ticket);
    bool RemoveAlarmDetailsTicket(const CWindowTicket* ticket);

    // The ticket of that kind whose window has this id, or null.
    CWindowTicket* GetWinObjTicket(platform::WindowId window) const;
    CWindowTicket* GetAlarmDetailsTicket(platform::WindowId window) const;
    CWindowTicket* GetGlobalWndTicket(platform::WindowId window) const;
    // The keypad ticket held (a broker holds at most one).
    CWindowTicket* GetKeyPadTicket(platform::WindowId window) const;

    // Appends objects, alarm details, occupied slots, then the keypad.
    void GetAllTickets(std::list<CWindowTicket*>& tickets) const;
    // Relays a mouse event to every ticket window, x in the high word.
    void BroadcastMouseEvent(uint32_t wParam, QPoint point) const;

    size_t GetGlobalSlotCount() const { return m_globalSlots.size(); }

private:
    static CWindowTicket* FindByWindow(const std::vector<CWindowTicket*>& tickets, platform::WindowId window);
    static bool Contains(const std::vector<CWindowTicket*>& tickets, const CWindowTicket* ticket);
    static bool Erase(std::vector<CWindowTicket*>& tickets, const CWindowTicket* ticket);
    bool AddGlobalTicket(CWindowTicket* ticket, uint16_t windowNumber);

    std::vector<CWindowTicket*> m_globalSlots;
    std::vector<CWindowTicket*> m_objectTickets;
    CWindowTicket* m_keypadTicket = nullptr;
    std::vector<CWindowTicket*> m_alarmDetailsTickets;
    std::vector<CWindowTicket*> m_displacedTickets;
};
