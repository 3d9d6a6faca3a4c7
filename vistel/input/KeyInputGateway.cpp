/*
 * Routes keypad keys to the one attached adapter, opens and places its keypad, and moves the input
 * through the entries of an order group. A touch position is set first, then AttachAdapter
 * activates the adapter and ShowKeypad obtains or reuses a window ticket; Enter commits, detaches
 * and goes on to the next eligible entry. The registry holds the groups, and the current group
 * points into it, so it is reset before its group is erased. The lock is recursive because the
 * methods call one another while holding it. Tickets travel to the screen window as pointers in
 * posted messages, which sets who may free them.
 */
#include "vistel/input/KeyInputGateway.h"

#include "include/UserMessages.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/windows/WindowBroker.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<CKeyInputGateway*> t_pGateway{nullptr};

// The keypad window is a little taller than its screen: the title bar.
constexpr int kKeypadTitleHeight = 20;

}  // namespace

CKeyInputGateway::CKeyInputGateway() = default;

CKeyInputGateway::~CKeyInputGateway()
{
    // Has a keypad that is still open closed before the instance goes.
    Close();
    CKeyInputGateway* self = this;
    // Clears the pointer only if it names this object. A surplus instance deleted in Instance()
    // must not remove the one that was published.
    t_pGateway.compare_exchange_strong(self, nullptr);
}

CKeyInputGateway* CKeyInputGateway::Instance()
{
    if (CKeyInputGateway* gateway = t_pGateway.load())
        return gateway;
    auto* gateway = new CKeyInputGateway;
    CKeyInputGateway* expected = nullptr;
    // Two threads may both get here. The loser deletes its own object and returns the winner's,
    // which the failed exchange has stored in expected.
    if (!t_pGateway.compare_exchange_strong(expected, gateway)) {
        delete gateway;
        return expected;
    }
    return gateway;
}

CKeyInputGateway* CKeyInputGateway::GetInstance()
{
    return t_pGateway.load();
}

std::unique_lock<std::recursive_mutex> CKeyInputGateway::LockInstance()
{
    CKeyInputGateway* gateway = t_pGateway.load();
    // Without a gateway the returned lock holds no mutex, so a caller can keep it either way.
    return gateway ? std::unique_lock(gateway->m_lock) : std::unique_lock<std::recursive_mutex>();
}

void CKeyInputGateway::ResetForTesting()
{
    delete t_pGateway.load();
}

void CKeyInputGateway::Init()
{
    // A ticket or adapter still held is just forgotten here; Close is the one that has the keypad
    // window closed.
    std::lock_guard lock(m_lock);
    m_adapter = nullptr;
    m_ticket = nullptr;
    m_notify = 0;
    m_touchedDisplay = 0;
    m_touchX = m_touchY = m_width = m_height = 0;
    m_relative = true;
    m_currentGroup = nullptr;
    m_currentOrder = 0xFFFFFFFFu;
    m_registry.clear();
}

void CKeyInputGateway::Close()
{
    std::lock_guard lock(m_lock);
    _DeleteWindowTicket();
    // The current group points into the registry, so it is dropped before the registry is cleared.
    m_currentGroup = nullptr;
    m_currentOrder = 0xFFFFFFFFu;
    m_registry.clear();
    m_adapter = nullptr;
    m_notify = 0;
    m_touchedDisplay = 0;
}

// Answers true only when the adapter was newly attached, not when the call ended or restarted the
// input already running. The result does not depend on whether a keypad could be opened.
bool CKeyInputGateway::AttachAdapter(CInputBufferAdapter* adapter, platform::WindowId window, bool byOrder)
{
    if (!adapter)
        return false;
    std::lock_guard lock(m_lock);
    if (m_ticket && window != 0 && m_ticket->IsSameDlgObj(window))
        return false;
    if (adapter == m_adapter) {
        // A second touch of the object being edited ends its input.
        if (window != 0) {
            ResetInputOrder();
            DetachAdapter();
        } else {
            // Without a window the input starts over in place and an open keypad stays.
            adapter->ResetInput();
            adapter->SetActive(true);
        }
        return false;
    }
    if (m_adapter) {
        ResetInputOrder();
        DetachAdapter();
    }
    // Stored only now because detaching the previous adapter zeroes it.
    if (window != 0)
        m_notify = window;
    m_adapter = adapter;
    adapter->ResetInput();
    adapter->SetActive(true);
    uint32_t key = 0, order = 0;
    uint8_t firstByte = 0, group = 0;
    // The answer is not used: an adapter whose change of order is refused is still edited.
    if (byOrder && adapter->GetGroupOrderInfo(key, firstByte, group, order))
        ChangeInputOrder(key, firstByte, group, order, true);
    // A group moving on may have kept the previous entry's keypad open; an adapter that uses none
    // has it closed.
    if (!adapter->IsUseKeypad()) {
        _DeleteWindowTicket();
        return true;
    }
    ShowKeypad(adapter);
    // The touch is used up once the keypad is placed, so this has to follow ShowKeypad.
    m_touchX = m_touchY = m_width = m_height = 0;
    return true;
}

bool CKeyInputGateway::ShowKeypad(CInputBufferAdapter* adapter)
{
    const uint32_t id = adapter->GetKeypadScreen();
    CScreenList* screens = CScreenList::GetInstance();
    const CScreenInfo* screen = screens ? screens->GetScreenInfoObj(id) : nullptr;
    if (!screen)
        return false;
    // Remembers whether this call obtained the ticket, because only then may it be deleted here
    // when the post fails. A reused ticket merely changes its screen.
    const bool issued = m_ticket == nullptr;
    if (!issued) {
        m_ticket->UpdateScreenID(id);
    } else {
        CWindowBroker* broker = CWindowBroker::GetInstance(m_touchedDisplay);
        m_ticket = broker ? broker->IssueTicketToInputGateway(this, adapter) : nullptr;
        if (!m_ticket)
            return false;
        m_ticket->SetIssuerWnd(m_touchedDisplay, m_notify);
        m_ticket->SetScreenID(id);
        if (adapter->GetAdapterType() == INPUT_ADAPTER_PASSWORD)
            m_ticket->SetAuthTicket(1);
    }
    int x = kNoTicketPosition, y = kNoTicketPosition;
    PlaceKeypad(screen->GetWidth(), screen->GetHeight() + kKeypadTitleHeight, x, y);
    m_ticket->SetPosition(x, y);
    // A coordinate at or above kNoTicketPosition counts as no position, and the keypad is not
    // opened. Once posted, the ticket belongs to the receiving side as well and must not be
    // deleted here.
    const bool posted = x < kNoTicketPosition && y < kNoTicketPosition &&
                        platform::PostMsg(m_ticket->GetIssuerWndDisplay(), UM_OPEN_KEYPAD_WND,
                                          reinterpret_cast<uintptr_t>(m_ticket), 0);
    // A new ticket that never reaches the screen window is nobody else's to free.
    if (!posted && issued) {
        delete m_ticket;
        m_ticket = nullptr;
    }
    return posted;
}

// For a relative placement, tries the right of the object, then its left. On a 640 by 480 display
// with a keypad of 200 by 260, an object at 500, 300 of width 60 leaves 80 pixels on the right, so
// the left is taken: x is 300, and y moves up from 300 to 220, where 260 pixels remain below.
void CKeyInputGateway::PlaceKeypad(int keypadWidth, int keypadHeight, int& x, int& y)
{
    int displayWidth = 0, displayHeight = 0;
    CScreenList* screens = CScreenList::GetInstance();
    if (const _tagDispDevInfo* display = screens ? screens->GetDisplayByHwnd(m_touchedDisplay) : nullptr) {
        displayWidth = static_cast<int>(display->width);
        displayHeight = static_cast<int>(display->height);
    }
    // Moves the top up until the keypad fits below it; whether it then fits.
    const auto fitsSide = [&](int& top) {
        top = m_touchY;
        while (displayHeight - top < keypadHeight && top >= 0)
            --top;
        return displayHeight - top >= keypadHeight;
    };
    // An absolute position is taken as it is, without fitting it to the display.
    if (!m_relative) {
        x = m_touchX;
        y = m_touchY;
    } else {
        // The display's corner is the fallback when neither side has room.
        x = y = 0;
        int top = 0;
        if (displayWidth - (m_touchX + m_width) > keypadWidth && fitsSide(top)) {
            x = m_touchX + m_width;
            y = top;
        } else if (m_touchX > keypadWidth && fitsSide(top)) {
            x = m_touchX - keypadWidth;
            y = top;
        }
    }
    // An absolute position serves one keypad; the next is placed beside its object unless
    // AdjustPosition says otherwise.
    m_relative = true;
}

// Closes the keypad as well. _DetachAdapter alone leaves the ticket, so that the next entry of a
// group can reuse the window.
bool CKeyInputGateway::DetachAdapter()
{
    std::lock_guard lock(m_lock);
    _DeleteWindowTicket();
    return _DetachAdapter();
}

bool CKeyInputGateway::_DetachAdapter()
{
    std::lock_guard lock(m_lock);
    m_notify = 0;
    if (!m_adapter)
        return false;
    CInputBufferAdapter* adapter = m_adapter;
    // Cleared before the adapter is called, so a call back into the gateway from there would find
    // nothing attached.
    m_adapter = nullptr;
    adapter->SetActive(false);
    adapter->ResetInput();
    return true;
}

void CKeyInputGateway::_DetachSystemKeypad()
{
    // The type check is what makes the downcast valid. Callers run this before detaching, while
    // both ticket and adapter are still set.
    if (m_ticket && m_ticket->IsSystemWindow() && m_adapter &&
        m_adapter->GetAdapterType() == INPUT_ADAPTER_VKEYPAD)
        static_cast<CInputVKeypadAdapter*>(m_adapter)->SetKeypadDlg(nullptr);
}

void CKeyInputGateway::_DeleteWindowTicket()
{
    if (!m_ticket)
        return;
    // The broker deletes the ticket when this message arrives.
    platform::PostMsg(m_ticket->GetIssuerWndDisplay(), UM_CLOSE_KEYPAD_WND, reinterpret_cast<uintptr_t>(m_ticket), 0);
    m_ticket = nullptr;
}

bool CKeyInputGateway::SetInputKey(platform::WindowId keyWindow, uint16_t key, uint32_t param)
{
    std::lock_guard lock(m_lock);
    if (!m_adapter)
        return false;
    platform::WindowId notify = m_notify;
    // The key's window is held for its later release. With notify at 0, errors go to the screen
    // manager's window instead of the attached one.
    if (keyWindow != 0) {
        m_adapter->SetKeyWnd(keyWindow);
        notify = 0;
    }
    // Handled before the clearing below, which would otherwise wipe the text about to be
    // committed.
    if (key == KEYPAD_KEY_ENTER)
        return CommitAndMoveOn(notify);
    if (key == KEYPAD_KEY_CANCEL) {
        // Has to come before DetachAdapter, which drops the ticket and adapter it looks at.
        _DetachSystemKeypad();
        ResetInputOrder();
        return DetachAdapter();
    }
    // Applies to each remaining key, backspace and Caps Lock included: the first one empties a
    // text that was not typed in this edit.
    if (!m_adapter->IsTextCleared())
        m_adapter->ClearText();
    return m_adapter->InputKey(key, notify, param);
}

bool CKeyInputGateway::CommitAndMoveOn(platform::WindowId notify)
{
    // Read now because the adapter may be detached by the time NextInputOrder needs it.
    const bool isSystem = m_adapter->GetAdapterType() == INPUT_ADAPTER_VKEYPAD;
    bool resetAfter = true;
    bool answer = false;
    // Without a trigger that is triggered nothing is committed, yet the input still ends and moves
    // on.
    if (CActionTrigger* trigger = m_adapter->GetTrigger(); trigger && trigger->IsTriggered())
        answer = m_adapter->Commit(&resetAfter, notify);
    if (resetAfter) {
        _DetachSystemKeypad();
        // Within a group the ticket is kept for the next entry; MoveInputOrder closes it when
        // there is none. The answer is now that of the detach, not of the commit.
        answer = m_currentGroup ? _DetachAdapter() : DetachAdapter();
    }
    NextInputOrder(true, isSystem);
    return answer;
}

QString CKeyInputGateway::GetInputData() const
{
    return m_adapter ? m_adapter->GetInputText() : QString();
}

// Must come before AttachAdapter, since a new ticket is requested from the broker of this display.
void CKeyInputGateway::SetTouchedPosition(platform::WindowId display, int x, int y)
{
    m_touchedDisplay = display;
    m_touchX = x;
    m_touchY = y;
}

void CKeyInputGateway::GetTouchedPosition(int& x, int& y) const
{
    x = m_touchX;
    y = m_touchY;
}

void CKeyInputGateway::AdjustPosition(int x, int y, int width, int height, bool relative)
{
    // Moves the touch point back to the object's corner: a touch at 130 with x 30 and width 60
    // gives an object from 100 to 160, the edges PlaceKeypad works from.
    if (relative) {
        m_touchX -= x;
        m_touchY -= y;
    } else {
        m_touchX = x;
        m_touchY = y;
    }
    m_width = width;
    m_height = height;
    m_relative = relative;
}

// There is one backup only, so a second call overwrites the first.
void CKeyInputGateway::BackupPosition()
{
    m_backup[0] = m_touchX;
    m_backup[1] = m_touchY;
    m_backup[2] = m_width;
    m_backup[3] = m_height;
}

void CKeyInputGateway::RestorePosition()
{
    m_touchX = m_backup[0];
    m_touchY = m_backup[1];
    m_width = m_backup[2];
    m_height = m_backup[3];
}

void CKeyInputGateway::ResetInputOrder()
{
    std::lock_guard lock(m_lock);
    if (m_currentGroup)
        m_currentGroup->ClearPosition();
    m_currentGroup = nullptr;
    m_currentOrder = 0xFFFFFFFFu;
}

bool CKeyInputGateway::IsEligible(const Entry& entry, bool direct)
{
    // The lock is asked separately because an object can have the cursor on and still be locked.
    return entry.adapter && entry.adapter->IsAutoCursorOn(direct) && !entry.adapter->IsInputLocked(direct);
}

// The pointer is borrowed from the registry and ends with the group's removal.
CKeyInputGateway::Group* CKeyInputGateway::FindGroup(uint32_t key, uint8_t group) const
{
    const auto record = m_registry.find(key);
    if (record == m_registry.end())
        return nullptr;
    const auto found = record->second.groups.find(group);
    return found == record->second.groups.end() ? nullptr : found->second.get();
}

void CKeyInputGateway::InsertGroupOrderInfo(uint32_t key, uint32_t screenType, uint8_t group, uint32_t order,
                                            CInputBufferAdapter* adapter, CActionTrigger* trigger)
{
    std::lock_guard lock(m_lock);
    // A key already registered keeps its first screen type.
    KeyRecord& record = m_registry.try_emplace(key, KeyRecord{screenType, {}}).first->second;
    std::unique_ptr<Group>& slot = record.groups[group];
    if (!slot) {
        slot = std::make_unique<Group>();
        slot->key = key;
        slot->screenType = static_cast<uint8_t>(screenType);
        slot->group = group;
        slot->ClearPosition();
    }
    // An order already taken keeps its first adapter. Insertion into the map leaves the position
    // iterator valid.
    slot->entries.try_emplace(order, Entry{static_cast<uint8_t>(screenType), group, order, adapter, trigger});
    // An object placed before the one being edited ends the current input.
    if (m_currentGroup && m_currentGroup->key == key && m_currentGroup->group == group && order < m_currentOrder) {
        ResetInputOrder();
        DetachAdapter();
    }
}

void CKeyInputGateway::RemoveGroupOrderInfo(uint32_t key, uint8_t group, uint32_t order,
                                            const CInputBufferAdapter* adapter)
{
    std::lock_guard lock(m_lock);
    const auto record = m_registry.find(key);
    Group* found = FindGroup(key, group);
    if (!found)
        return;
    const auto entry = found->entries.find(order);
    // Comparing the adapter keeps one whose order was already taken at insertion from removing the
    // entry of another.
    if (entry == found->entries.end() || entry->second.adapter != adapter)
        return;
    // The position would dangle if it still named the erased entry.
    if (found->position == entry)
        found->ClearPosition();
    found->entries.erase(entry);
    if (!found->entries.empty())
        return;
    // Must precede the erase, because the reset still calls into the group.
    if (m_currentGroup == found)
        ResetInputOrder();
    record->second.groups.erase(group);
    if (record->second.groups.empty())
        m_registry.erase(record);
}

// With makeCurrent false, only the group's position moves and the answer tells whether the change
// is possible. An unregistered group also answers true.
bool CKeyInputGateway::ChangeInputOrder(uint32_t key, uint8_t firstByte, uint8_t group, uint32_t order,
                                        bool makeCurrent)
{
    std::lock_guard lock(m_lock);
    if (m_currentGroup) {
        // A running group gives way only to a smaller first byte: with screen type 1, 0 passes
        // while 1 and 2 are refused.
        if (firstByte >= m_currentGroup->screenType)
            return false;
        if (makeCurrent)
            ResetInputOrder();
    }
    Group* found = FindGroup(key, group);
    if (!found)
        return true;
    const auto entry = found->entries.find(order);
    if (entry == found->entries.end() || !IsEligible(entry->second, false)) {
        found->ClearPosition();
        return false;
    }
    found->position = entry;
    if (makeCurrent) {
        m_currentGroup = found;
        m_currentOrder = order;
    }
    return true;
}

void CKeyInputGateway::ChangeInputOrderByObject(uint32_t key, uint8_t firstByte, uint8_t group, uint32_t order)
{
    std::lock_guard lock(m_lock);
    // This trial run leaves the attached adapter alone if the change is refused. Only after it
    // succeeds is the adapter detached and the group made current.
    if (m_currentGroup || !ChangeInputOrder(key, firstByte, group, order, false))
        return;
    DetachAdapter();
    ChangeInputOrder(key, firstByte, group, order, true);
    // The trial also succeeds for an unregistered group, which leaves nothing to attach.
    if (!m_currentGroup)
        return;
    const auto entry = m_currentGroup->entries.find(m_currentOrder);
    if (entry == m_currentGroup->entries.end() || !entry->second.adapter)
        return;
    CInputBufferAdapter* adapter = entry->second.adapter;
    // Sets the position that AttachAdapter then uses for the keypad. The order is already set, so
    // byOrder is false.
    PlaceFromAdapter(adapter);
    AttachAdapter(adapter, adapter->GetKeyWnd(), false);
}

bool CKeyInputGateway::IsFirstOrderAdapterInGroup(CInputBufferAdapter* adapter)
{
    uint32_t key = 0, order = 0;
    uint8_t firstByte = 0, group = 0;
    if (!adapter)
        return false;
    adapter->GetGroupOrderInfo(key, firstByte, group, order);
    std::lock_guard lock(m_lock);
    const Group* found = FindGroup(key, group);
    if (!found)
        return false;
    // The map runs in ascending order, so the first eligible entry decides. An entry without a
    // trigger counts as triggered.
    for (const auto& [entryOrder, entry] : found->entries) {
        if (IsEligible(entry, false) && (!entry.trigger || entry.trigger->IsTriggered()))
            return entry.adapter == adapter;
    }
    return false;
}

void CKeyInputGateway::NextInputOrder(bool direct, bool closeFirst)
{
    MoveInputOrder(true, direct, closeFirst);
}

void CKeyInputGateway::PrevInputOrder(bool closeFirst)
{
    MoveInputOrder(false, false, closeFirst);
}

void CKeyInputGateway::MoveInputOrder(bool forward, bool direct, bool closeFirst)
{
    std::lock_guard lock(m_lock);
    Group* group = m_currentGroup;
    if (!group)
        return;
    std::vector<std::map<uint32_t, Entry>::iterator> entries;
    // SIZE_MAX means the group has no position among its entries.
    size_t start = SIZE_MAX;
    for (auto it = group->entries.begin(); it != group->entries.end(); ++it) {
        if (it == group->position)
            start = entries.size();
        entries.push_back(it);
    }
    const size_t n = entries.size();
    // From the position, every other entry once, wrapping around.
    const size_t steps = start == SIZE_MAX ? n : n - 1;
    auto chosen = group->entries.end();
    for (size_t i = 0; i < steps && chosen == group->entries.end(); ++i) {
        // Without a position, forward begins at the first entry and backward at the last.
        const size_t from = start == SIZE_MAX ? (forward ? n - 1 : 0) : start;
        // Of four entries with the position at index 2, forward tries 3, 0, 1 and backward 1, 0,
        // 3. Adding n keeps the unsigned difference from wrapping, and an empty group takes no
        // steps, so nothing is divided by zero.
        const size_t index = forward ? (from + 1 + i) % n : (from + n - 1 - i) % n;
        if (IsEligible(entries[index]->second, forward && direct))
            chosen = entries[index];
    }
    // With no entry left to edit, the keypad kept open for the group is closed and the order ends.
    if (chosen == group->entries.end()) {
        _DeleteWindowTicket();
        ResetInputOrder();
        return;
    }
    group->position = chosen;
    m_currentOrder = chosen->first;
    CInputBufferAdapter* next = chosen->second.adapter;
    PlaceFromAdapter(next);
    // Closing drops the ticket, so the next keypad gets a new one instead of reusing the window.
    if (closeFirst || next->GetAdapterType() == INPUT_ADAPTER_VKEYPAD)
        DetachAdapter();
    // If an adapter is still attached, this call resets the order while detaching it; byOrder then
    // makes the group current again.
    AttachAdapter(next, 0, true);
}

void CKeyInputGateway::PlaceFromAdapter(CInputBufferAdapter* adapter)
{
    int x = 0, y = 0, width = 0, height = 0;
    uint8_t use = 0;
    adapter->GetKeypadPosition(x, y, width, height, use);
    // With use set, the coordinates are the object's corner and the keypad goes beside it;
    // otherwise they are the keypad's own position.
    if (use) {
        m_touchX = x;
        m_touchY = y;
        AdjustPosition(0, 0, width, height, true);
    } else {
        AdjustPosition(x, y, width, height, false);
    }
}
