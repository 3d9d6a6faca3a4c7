/*
 * Links each issuer to the window shown for it and turns a user's hide into the notice that kind
 * of issuer needs. The kinds differ in whom HideWindow tells and in which issuer reference Close
 * drops. Closing such a ticket lets its window go, while hiding sets a flag and notifies the
 * issuer. A screen switch takes two steps: UpdateScreenID parks the new id, and ChangeTicket makes
 * it current.
 */
#include "vistel/windows/WindowTicket.h"

#include "vistel/input/KeyInputGateway.h"
#include "vistel/windows/GlobalWndObj.h"

#include <mutex>

namespace {

std::mutex g_factoryLock;
CSystemWindowTicket::DialogFactory g_dialogFactory;

}  // namespace

CWindowTicket::~CWindowTicket() = default;

void CWindowTicket::Close()
{
    m_updated = false;
    ClearPlace();
}

bool CWindowTicket::IsSameWndObj(const void*) const
{
    return false;
}

bool CWindowTicket::IsSameDlgObj(platform::WindowId window) const
{
    // A ticket without a window reports id 0, so without the zero test a search for 0 would match
    // it.
    return window != 0 && GetWndId() == window;
}

void CWindowTicket::SetWndDlg(CTicketWindow* window)
{
    // The window passed must not be the one already held: reset would dispose of it and keep the
    // pointer.
    m_window.reset(window);
}

void CWindowTicket::SetWndDlgEx(platform::WindowId, uint16_t) {}

void CWindowTicket::SetIssuerWnd(platform::WindowId display, platform::WindowId issuer)
{
    m_issuerDisplay = display;
    m_issuerWindow = issuer;
}

void CWindowTicket::UpdateScreenID(uint32_t id)
{
    m_pendingScreenId = id;
    m_updated = true;
}

void CWindowTicket::ChangeTicket()
{
    // With screen 5 shown, UpdateScreenID(8) leaves GetScreenID at 5 until this call makes it 8.
    // Calling it with nothing pending would set the screen to 0.
    m_screenId = m_pendingScreenId;
    m_pendingScreenId = 0;
    m_updated = false;
}

void CWindowTicket::ClearPlace()
{
    m_screenId = 0;
    m_position = QPoint();
}

CObjectWindowTicket::~CObjectWindowTicket()
{
    m_issuer = nullptr;
    ClearPlace();
}

void CObjectWindowTicket::Close()
{
    DestroyWindow();
    m_issuer = nullptr;
}

void CObjectWindowTicket::HideWindow()
{
    // After Close or ForgetIssuer even the hide flag stays as it was.
    if (!m_issuer)
        return;
    SetHideMode(true);
    m_issuer->NotifyHideWindow();
}

bool CObjectWindowTicket::IsSameWndObj(const void* p) const
{
    // p is the address of an issuer pointer, not the issuer itself.
    return p && *static_cast<CPopupWindowIssuer* const*>(p) == m_issuer;
}

CKeyPadWindowTicket::~CKeyPadWindowTicket()
{
    m_gateway = nullptr;
    ClearPlace();
}

void CKeyPadWindowTicket::Close()
{
    DestroyWindow();
    m_gateway = nullptr;
}

void CKeyPadWindowTicket::HideWindow()
{
    if (!m_gateway)
        return;
    SetHideMode(true);
    // The input order is reset and the adapter detached while the auto cursor is locked.
    m_gateway->LockAutoCursor();
    m_gateway->ResetInputOrder();
    m_gateway->DetachAdapter();
    m_gateway->UnlockAutoCursor();
}

bool CKeyPadWindowTicket::IsSameWndObj(const void* p) const
{
    return p && *static_cast<CKeyInputGateway* const*>(p) == m_gateway;
}

CSystemWindowTicket::CSystemWindowTicket(CKeyInputGateway* gateway, CInputVKeypadAdapter* adapter)
    : CKeyPadWindowTicket(gateway), m_adapter(adapter)
{
    SetSystemWindow();
}

void CSystemWindowTicket::SetWndDlgEx(platform::WindowId parent, uint16_t)
{
    if (parent == 0)
        return;
    DialogFactory factory;
    {
        // The factory is copied under the lock and called outside it, so a factory that installs
        // another one does not deadlock.
        std::lock_guard lock(g_factoryLock);
        factory = g_dialogFactory;
    }
    if (!factory)
        return;
    // A null dialog leaves the window held before in place.
    if (CTicketWindow* dialog = factory(parent, *this))
        SetWndDlg(dialog);
}

void CSystemWindowTicket::SetDialogFactory(DialogFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    g_dialogFactory = std::move(factory);
}

CGlobalWindowTicket::~CGlobalWindowTicket()
{
    m_windowNumber = 0;
    ClearPlace();
}

void CGlobalWindowTicket::Close()
{
    DestroyWindow();
    m_windowNumber = 0;
}

void CGlobalWindowTicket::HideWindow()
{
    // Close sets the number to 0, so a hide after it does nothing.
    if (m_windowNumber != 1 && m_windowNumber != 2)
        return;
    SetHideMode(true);
    if (CGlobalWndObj* window = CGlobalWndObj::GetInstance(m_windowNumber))
        window->ResetDeviceValue();
}

bool CGlobalWindowTicket::IsSameWndObj(const void* p) const
{
    return p && *static_cast<const uint16_t*>(p) == m_windowNumber;
}

CAlarmDetailsWindowTicket::~CAlarmDetailsWindowTicket()
{
    m_viewer = nullptr;
    ClearPlace();
}

void CAlarmDetailsWindowTicket::Close()
{
    DestroyWindow();
    m_viewer = nullptr;
}

void CAlarmDetailsWindowTicket::HideWindow()
{
    // The flag is set even without a viewer, unlike in the object and keypad tickets.
    SetHideMode(true);
    if (m_viewer)
        m_viewer->ClosePopupWindow();
}
