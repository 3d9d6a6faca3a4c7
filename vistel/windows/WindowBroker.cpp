/*
 * Keeps one broker per display window, and in it the tickets of that display's windows. An Issue
 * call only makes a ticket; AddTicket hands it to the broker, which files it by type or deletes
 * it. A Remove call takes it out again without deleting it, and Close deletes whatever is left.
 * Init has to run before global tickets are added, because it creates their slots. Pointers from
 * Instance and GetInstance last until DeleteInstance or ResetForTesting destroys the broker.
 */
#include "vistel/windows/WindowBroker.h"

#include "include/UserMessages.h"
#include "vistel/input/InputASCIIAdapter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Guards the map alone; the ticket lists inside a broker are not covered by it.
std::mutex g_mapLock;
std::map<platform::WindowId, std::unique_ptr<CWindowBroker>> t_mapWindowBroker;

// Gives null when memory runs out, which AddTicket answers with false.
template <typename Ticket, typename... Args>
CWindowTicket* NewTicket(Args... args)
{
    return new (std::nothrow) Ticket(args...);
}

}  // namespace

CWindowBroker::~CWindowBroker()
{
    Close();
}

// Makes the broker on first use, under the same lock as the lookup, so two threads cannot create
// two for one display. GetInstance only looks and may return null.
CWindowBroker* CWindowBroker::Instance(platform::WindowId display)
{
    std::lock_guard lock(g_mapLock);
    auto& broker = t_mapWindowBroker[display];
    if (!broker)
        broker = std::make_unique<CWindowBroker>();
    return broker.get();
}

CWindowBroker* CWindowBroker::GetInstance(platform::WindowId display)
{
    std::lock_guard lock(g_mapLock);
    const auto found = t_mapWindowBroker.find(display);
    return found == t_mapWindowBroker.end() ? nullptr : found->second.get();
}

void CWindowBroker::DeleteInstance(platform::WindowId display)
{
    // Declared outside the locked block so the broker and its tickets are destroyed after the lock
    // is released. The mutex is not recursive: a destructor that called GetInstance under it would
    // deadlock.
    std::unique_ptr<CWindowBroker> broker;
    {
        std::lock_guard lock(g_mapLock);
        const auto found = t_mapWindowBroker.find(display);
        if (found == t_mapWindowBroker.end())
            return;
        broker = std::move(found->second);
        t_mapWindowBroker.erase(found);
    }
}

void CWindowBroker::ResetForTesting()
{
    // Declared before the lock, hence destroyed after it, for the same reason as in
    // DeleteInstance.
    std::map<platform::WindowId, std::unique_ptr<CWindowBroker>> brokers;
    std::lock_guard lock(g_mapLock);
    brokers.swap(t_mapWindowBroker);
}

// Adds to the slots already there: two calls with 2 give four slots.
void CWindowBroker::Init(uint16_t count)
{
    m_globalSlots.resize(m_globalSlots.size() + count, nullptr);
    m_keypadTicket = nullptr;
}

// Also removes the global slots themselves, so global tickets are refused until Init runs again. A
// second call finds nothing to delete, which lets the destructor follow an explicit Close.
void CWindowBroker::Close()
{
    for (auto* list : {&m_globalSlots, &m_objectTickets}) {
        for (CWindowTicket* ticket : *list)
            delete ticket;
        list->clear();
    }
    delete m_keypadTicket;
    m_keypadTicket = nullptr;
    for (auto* list : {&m_alarmDetailsTickets, &m_displacedTickets}) {
        for (CWindowTicket* ticket : *list)
            delete ticket;
        list->clear();
    }
}

CWindowTicket* CWindowBroker::IssueTicketToObject(CPopupWindowIssuer* issuer)
{
    return NewTicket<CObjectWindowTicket>(issuer);
}

CWindowTicket* CWindowBroker::IssueTicketToAlarmViewer(CAlarmDetailsIssuer* viewer)
{
    return NewTicket<CAlarmDetailsWindowTicket>(viewer);
}

CWindowTicket* CWindowBroker::IssueTicketToGlobal(uint16_t windowNumber)
{
    return NewTicket<CGlobalWindowTicket>(windowNumber);
}

CWindowTicket* CWindowBroker::IssueTicketToInputGateway(CKeyInputGateway* gateway, CInputBufferAdapter* adapter)
{
    // The adapter type is the only check behind the static_cast. A missing adapter gets the plain
    // keypad ticket.
    if (adapter && adapter->GetAdapterType() == INPUT_ADAPTER_VKEYPAD)
        return NewTicket<CSystemWindowTicket>(gateway, static_cast<CInputVKeypadAdapter*>(adapter));
    return NewTicket<CKeyPadWindowTicket>(gateway);
}

// Takes the ticket over whatever the outcome: on false it has been deleted and the caller must not
// touch it. Adding an object ticket twice keeps one entry and returns true, as happens when a
// popup posts its open request again to switch screens.
bool CWindowBroker::AddTicket(CWindowTicket* ticket, uint16_t windowNumber)
{
    if (!ticket)
        return false;
    bool kept = false;
    switch (ticket->GetTicketType()) {
    case TICKET_TYPE_OBJECT:
        if (!Contains(m_objectTickets, ticket))
            m_objectTickets.push_back(ticket);
        kept = true;
        break;
    case TICKET_TYPE_KEYPAD:
        // There is room for one keypad ticket; while it is held, a different one is refused and
        // deleted below.
        kept = m_keypadTicket == nullptr || m_keypadTicket == ticket;
        if (kept)
            m_keypadTicket = ticket;
        break;
    case TICKET_TYPE_GLOBAL:
        kept = AddGlobalTicket(ticket, windowNumber);
        break;
    case TICKET_TYPE_ALARM_DETAILS:
        if (!Contains(m_alarmDetailsTickets, ticket))
            m_alarmDetailsTickets.push_back(ticket);
        kept = true;
        break;
    default:
        break;
    }
    if (!kept)
        delete ticket;
    return kept;
}

// Window numbers start at 1. With two slots, 1 and 2 map to indexes 0 and 1, while 0 and 3 are
// refused.
bool CWindowBroker::AddGlobalTicket(CWindowTicket* ticket, uint16_t windowNumber)
{
    if (windowNumber == 0 || windowNumber > m_globalSlots.size())
        return false;
    CWindowTicket*& slot = m_globalSlots[windowNumber - 1];
    if (slot == ticket)
        return true;
    // The older ticket's close message is still on its way: it must find it.
    if (slot)
        m_displacedTickets.push_back(slot);
    slot = ticket;
    return true;
}

// Compares addresses without reading the ticket, so a pointer that came with a message can be
// checked before it is used.
bool CWindowBroker::IsExistedInObjList(const CWindowTicket* ticket) const
{
    return Contains(m_objectTickets, ticket);
}

bool CWindowBroker::IsExistedInKeyPadList(const CWindowTicket* ticket) const
{
    return ticket && ticket == m_keypadTicket;
}

// A displaced ticket does not count here, though RemoveGlobalTicket still finds it.
bool CWindowBroker::IsExistedInGlobalList(const CWindowTicket* ticket) const
{
    return Contains(m_globalSlots, ticket);
}

bool CWindowBroker::IsExistedInAlarmDetailslist(const CWindowTicket* ticket) const
{
    return Contains(m_alarmDetailsTickets, ticket);
}

// After a successful removal the broker no longer deletes the ticket; that falls to the caller.
bool CWindowBroker::RemoveObjectTicket(const CWindowTicket* ticket)
{
    return Erase(m_objectTickets, ticket);
}

bool CWindowBroker::RemoveKeyPadTicket(const CWindowTicket* ticket)
{
    if (!IsExistedInKeyPadList(ticket))
        return false;
    m_keypadTicket = nullptr;
    return true;
}

bool CWindowBroker::RemoveGlobalTicket(const CWindowTicket* ticket)
{
    // Empty slots hold null, so a search for null would match one and wrongly report a removal.
    if (!ticket)
        return false;
    // The entry is cleared, not erased: erasing slot 1 would turn window 2 into window 1.
    for (auto* list : {&m_globalSlots, &m_displacedTickets}) {
        const auto found = std::find(list->begin(), list->end(), ticket);
        if (found != list->end()) {
            *found = nullptr;
            return true;
        }
    }
    return false;
}

bool CWindowBroker::RemoveAlarmDetailsTicket(const CWindowTicket* ticket)
{
    return Erase(m_alarmDetailsTickets, ticket);
}

CWindowTicket* CWindowBroker::GetWinObjTicket(platform::WindowId window) const
{
    return FindByWindow(m_objectTickets, window);
}

CWindowTicket* CWindowBroker::GetAlarmDetailsTicket(platform::WindowId window) const
{
    return FindByWindow(m_alarmDetailsTickets, window);
}

CWindowTicket* CWindowBroker::GetGlobalWndTicket(platform::WindowId window) const
{
    return FindByWindow(m_globalSlots, window);
}

CWindowTicket* CWindowBroker::GetKeyPadTicket(platform::WindowId) const
{
    return m_keypadTicket;
}

// Appends to the caller's list without clearing it. Displaced tickets are left out.
void CWindowBroker::GetAllTickets(std::list<CWindowTicket*>& tickets) const
{
    for (const auto* list : {&m_objectTickets, &m_alarmDetailsTickets, &m_globalSlots})
        for (CWindowTicket* ticket : *list)
            if (ticket)
                tickets.push_back(ticket);
    if (m_keypadTicket)
        tickets.push_back(m_keypadTicket);
}

// Reaches only tickets whose window id is set. The point (3, 5) travels as 0x00030005; the mask on
// y keeps the sign bits of a negative y out of the half that holds x.
void CWindowBroker::BroadcastMouseEvent(uint32_t wParam, QPoint point) const
{
    // Popup windows pack x into the high word and y into the low word; the
    // receivers unpack it the same way.
    const auto lParam = static_cast<intptr_t>((static_cast<uint32_t>(point.x()) << 16) |
                                              (static_cast<uint32_t>(point.y()) & 0xFFFF));
    const auto post = [&](const CWindowTicket* ticket) {
        if (ticket && ticket->GetWndId() != 0)
            platform::PostMsg(ticket->GetWndId(), UM_TICKET_MOUSE_EVENT, wParam, lParam);
    };
    post(m_keypadTicket);
    for (const auto* list : {&m_objectTickets, &m_alarmDetailsTickets, &m_globalSlots})
        for (const CWindowTicket* ticket : *list)
            post(ticket);
}

CWindowTicket* CWindowBroker::FindByWindow(const std::vector<CWindowTicket*>& tickets, platform::WindowId window)
{
    for (CWindowTicket* ticket : tickets)
        if (ticket && ticket->IsSameDlgObj(window))
            return ticket;
    return nullptr;
}

// Null is never contained, even though empty global slots store it.
bool CWindowBroker::Contains(const std::vector<CWindowTicket*>& tickets, const CWindowTicket* ticket)
{
    return ticket && std::find(tickets.begin(), tickets.end(), ticket) != tickets.end();
}

// Closes the gap, so it suits the lists where position means nothing, not the global slots.
bool CWindowBroker::Erase(std::vector<CWindowTicket*>& tickets, const CWindowTicket* ticket)
{
    const auto found = ticket ? std::find(tickets.begin(), tickets.end(), ticket) : tickets.end();
    if (found == tickets.end())
        return false;
    tickets.erase(found);
    return true;
}
