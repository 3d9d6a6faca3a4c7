/*
 * Keeps one object per global window and turns a screen number into messages to the screen window.
 * SetWindowID tells the project property about a new number, then opens, updates or closes the
 * window, depending on whether the screen has a record. m_ticket links these steps: issued at the
 * first open, updated while held, and sent along with the close message. m_screenManager has to be
 * set after Init, which clears it, because the broker and the display are looked up by it.
 */
#include "vistel/windows/GlobalWndObj.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/windows/WindowBroker.h"

#include <array>
#include <mutex>
#include <vector>

namespace {

// The screen kind in the upper 16 bits, laid out as in ScreenIdOf; number 5 becomes 0x30005.
constexpr uint32_t kWindowScreenKind = 0x30000;

std::mutex g_instanceLock;
// Indexed by window number; slot 0 is never used.
std::array<CGlobalWndObj*, 3> t_pGlobalWndObj{};

}  // namespace

CGlobalWndObj::~CGlobalWndObj()
{
    std::lock_guard lock(g_instanceLock);
    for (CGlobalWndObj*& entry : t_pGlobalWndObj)
        if (entry == this)
            entry = nullptr;
}

CGlobalWndObj* CGlobalWndObj::Instance(uint32_t windowNumber)
{
    if (windowNumber > 2)
        return nullptr;
    std::lock_guard lock(g_instanceLock);
    CGlobalWndObj*& entry = t_pGlobalWndObj[windowNumber];
    if (!entry)
        entry = new CGlobalWndObj(windowNumber);
    return entry;
}

CGlobalWndObj* CGlobalWndObj::GetInstance(uint32_t windowNumber)
{
    if (windowNumber >= t_pGlobalWndObj.size())
        return nullptr;
    std::lock_guard lock(g_instanceLock);
    return t_pGlobalWndObj[windowNumber];
}

void CGlobalWndObj::ResetForTesting()
{
    // GetInstance has released g_instanceLock by the time delete runs; the destructor takes that
    // same non-recursive mutex.
    for (uint32_t n = 0; n < t_pGlobalWndObj.size(); ++n)
        delete GetInstance(n);
}

void CGlobalWndObj::Init()
{
    m_screenManager = 0;
    m_device = nullptr;
    m_ticket = nullptr;
}

void CGlobalWndObj::Close()
{
    // Unlike Init, this keeps m_device, so ResetDeviceValue can still reach it.
    m_screenManager = 0;
    m_ticket = nullptr;
}

void CGlobalWndObj::SetOffset(int x, int y)
{
    m_offsetX = x;
    m_offsetY = y;
}

void CGlobalWndObj::SetWindowID(uint32_t number)
{
    const uint32_t id = kWindowScreenKind | (number & 0xFFFF);
    // The id carries the kind bits, so it cannot equal the 0 that CloseWindow and ResetDeviceValue
    // store, and the next number after them is taken even if it is the same.
    if (id == m_screenId)
        return;
    m_screenId = id;
    if (CProjectProperty* property = CProjectProperty::GetInstance()) {
        if (m_windowNumber == 1)
            property->SetCurGlobal1Screen(id);
        else
            property->SetCurGlobal2Screen(id);
    }
    CScreenList* screens = CScreenList::GetInstance();
    if (screens && screens->GetScreenInfoObj(id))
        OpenOrUpdate(id);
    else
        CloseWindow();
}

void CGlobalWndObj::OpenOrUpdate(uint32_t id)
{
    if (m_ticket) {
        // A held ticket gets just the new id; the position is set when a ticket is issued.
        m_ticket->UpdateScreenID(id);
    } else {
        CWindowBroker* broker = CWindowBroker::GetInstance(m_screenManager);
        if (!broker)
            return;
        m_ticket = broker->IssueTicketToGlobal(static_cast<uint16_t>(m_windowNumber));
        if (!m_ticket)
            return;
        m_ticket->SetScreenID(id);
        // The screen list is used without a null test because SetWindowID has already made one.
        const _tagDispDevInfo* display = CScreenList::GetInstance()->GetDisplayByHwnd(m_screenManager);
        const CScreenInfo* screen = CScreenList::GetInstance()->GetScreenInfoObj(id);
        m_ticket->SetPosition(PlaceOnAxis(m_offsetX, display ? display->width : 0, screen ? screen->GetWidth() : 0),
                              PlaceOnAxis(m_offsetY, display ? display->height : 0, screen ? screen->GetHeight() : 0));
    }
    // Sent, not posted: the screen window holds the ticket before this returns.
    platform::SendMsg(m_screenManager, UM_OPEN_GLOBAL_WND, reinterpret_cast<uintptr_t>(m_ticket), m_windowNumber);
}

// With a display of 640 and a screen of 400, offset 641 gives 120 and offset 640 stays 640. The
// signed casts matter when the screen is the wider one: 800 on 640 gives -80.
int CGlobalWndObj::PlaceOnAxis(int offset, uint32_t displaySize, uint16_t screenSize) const
{
    // An offset beyond the display (the default, its size + 1) centres the window.
    if (offset > static_cast<int>(displaySize))
        return (static_cast<int>(displaySize) - static_cast<int>(screenSize)) / 2;
    return offset;
}

void CGlobalWndObj::CloseWindow()
{
    if (!m_ticket)
        return;
    platform::PostMsg(m_screenManager, UM_CLOSE_GLOBAL_WND, reinterpret_cast<uintptr_t>(m_ticket), m_windowNumber);
    // The message carries the ticket, so this object lets go of it at once and the next open asks
    // the broker for a new one.
    m_ticket = nullptr;
    m_screenId = 0;
}

void CGlobalWndObj::ResetDeviceValue()
{
    m_screenId = 0;
    if (m_device) {
        // The buffer has the device's own size, so the whole value is zeroed; without a device the
        // window's system word gets the zero.
        const std::vector<uint8_t> zero(m_device->m_Device.m_nSize, 0);
        CActionMemWrap::SetDevData(*m_device, zero.data(), m_device->m_Device.m_nSize, 1, 0);
        return;
    }
    const uint16_t zero = 0;
    const uint32_t word = m_windowNumber == 1 ? HS_GLOBAL_WINDOW1_SCREEN : HS_GLOBAL_WINDOW2_SCREEN;
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->SetWordDeviceValue(word, &zero, sizeof zero);
}
