#pragma once

#include "platform/Poster.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>

class CInputVKeypadAdapter;
class CKeyInputGateway;

// The kinds of ticket, which also choose the window-closed message.
inline constexpr uint16_t TICKET_TYPE_OBJECT = 0;
inline constexpr uint16_t TICKET_TYPE_KEYPAD = 1;
inline constexpr uint16_t TICKET_TYPE_GLOBAL = 2;
inline constexpr uint16_t TICKET_TYPE_ALARM_DETAILS = 3;

// A position that no placement could find, on either axis.
inline constexpr int kNoTicketPosition = 10000;

// A window that the screen window made for a ticket. The ticket owns it:
// letting it go destroys the window, whatever toolkit stands behind the id.
class CTicketWindow {
public:
    virtual ~CTicketWindow() = default;
    virtual platform::WindowId GetId() const = 0;
    // The ticket lets the window go. A window that may be running a modal
    // loop of its own (a keyboard, a message box) ends it here and deletes
    // itself only once the loop has returned; the others go at once.
    virtual void Dispose() { delete this; }

    // What a ticket's owning pointer calls instead of delete.
    struct Disposer {
        void operator()(CTicketWindow* window) const
        {
            if (window)
                window->Dispose();
        }
    };
};

// What a popup window object is told when the user closed its window.
class CPopupWindowIssuer {
public:
    virtual ~CPopupWindowIssuer() = default;
    virtual void NotifyHideWindow() = 0;
};

// What the history alarm viewer is told when the user closed its details.
class CAlarmDetailsIssuer {
public:
    virtual ~CAlarmDetailsIssuer() = default;
    virtual void ClosePopupWindow() = 0;
};

// The only link between a screen object and the window that shows a screen
// for it. The issuer fills the ticket and sends it to its display window,
// which makes the window and hands the ticket to its broker; from then on the
// broker owns the ticket. Windows are referred to by opaque ids.
class CWindowTicket {
public:
    CWindowTicket() = default;
    virtual ~CWindowTicket();
    CWindowTicket(const CWindowTicket&) = delete;
    CWindowTicket& operator=(const CWindowTicket&) = delete;

    // Forgets the window's screen and place; the kinds destroy the window.
    virtual void Close();
    virtual uint16_t GetTicketType() const = 0;
    // The user closed the window; the ticket stays alive.
    virtual void HideWindow() = 0;
    // Whether the issuer kept in the ticket is the one p points to.
    virtual bool IsSameWndObj(const void* p) const;
    // Whether the ticket's window has this id (never for id 0).
    virtual bool IsSameDlgObj(platform::WindowId window) const;
    // Takes ownership of the window, deleting one held before.
    virtual void SetWndDlg(CTicketWindow* window);
    // Lets a ticket make its own window; only the virtual keyboard's does.
    virtual void SetWndDlgEx(platform::WindowId parent, uint16_t type);

    CTicketWindow* GetWndDlg() const { return m_window.get(); }
    // The window's id, 0 without a window.
    platform::WindowId GetWndId() const { return m_window ? m_window->GetId() : 0; }
    // The display window whose broker holds the ticket, and the issuer's window.
    void SetIssuerWnd(platform::WindowId display, platform::WindowId issuer);
    platform::WindowId GetIssuerWnd() const { return m_issuerWindow; }
    platform::WindowId GetIssuerWndDisplay() const { return m_issuerDisplay; }

    uint32_t GetScreenID() const { return m_screenId; }
    void SetScreenID(uint32_t id) { m_screenId = id; }
    // Asks an open window to switch to another screen.
    void UpdateScreenID(uint32_t id);
    bool IsUpdatedScreenID() const { return m_updated; }
    // The pending screen becomes the shown one.
    void ChangeTicket();

    void SetPosition(int x, int y) { m_position = QPoint(x, y); }
    QPoint GetPosition() const { return m_position; }
    void SetHideMode(bool hidden) { m_hidden = hidden; }
    bool GetHideMode() const { return m_hidden; }
    void SetAuthTicket(int auth) { m_auth = auth; }
    bool IsAuthTicket() const { return m_auth != 0; }
    bool IsSystemWindow() const { return m_system; }

protected:
    // Destroys the window held and lets it go.
    void DestroyWindow() { m_window.reset(); }
    void ClearPlace();
    void SetSystemWindow() { m_system = true; }

private:
    std::unique_ptr<CTicketWindow, CTicketWindow::Disposer> m_window;
    platform::WindowId m_issuerWindow = 0;
    platform::WindowId m_issuerDisplay = 0;
    uint32_t m_screenId = 0;
    uint32_t m_pendingScreenId = 0;
    QPoint m_position;
    bool m_updated = false;
    bool m_hidden = false;
    int m_auth = 0;
    bool m_system = false;
};

// The window of a popup window object.
class CObjectWindowTicket : public CWindowTicket {
public:
    explicit CObjectWindowTicket(CPopupWindowIssuer* issuer) : m_issuer(issuer) {}
    ~CObjectWindowTicket() override;
    void Close() override;
    uint16_t GetTicketType() const override { return TICKET_TYPE_OBJECT; }
    void HideWindow() override;
    bool IsSameWndObj(const void* p) const override;
    // The issuer is gone while its window still waits for the close
    // request: a hide in between tells nobody.
    void ForgetIssuer() { m_issuer = nullptr; }

private:
    CPopupWindowIssuer* m_issuer;
};

// The keypad window of the key input gateway.
class CKeyPadWindowTicket : public CWindowTicket {
public:
    explicit CKeyPadWindowTicket(CKeyInputGateway* gateway) : m_gateway(gateway) {}
    ~CKeyPadWindowTicket() override;
    void Close() override;
    uint16_t GetTicketType() const override { return TICKET_TYPE_KEYPAD; }
    void HideWindow() override;
    bool IsSameWndObj(const void* p) const override;

private:
    CKeyInputGateway* m_gateway;
};

// The keypad ticket of a virtual-keyboard edit: its window is the keyboard
// dialog, which the user-interface part makes through the factory it installs.
class CSystemWindowTicket : public CKeyPadWindowTicket {
public:
    // Makes the keyboard dialog for the ticket under parent; null when it cannot.
    using DialogFactory = std::function<CTicketWindow*(platform::WindowId parent, CSystemWindowTicket& ticket)>;

    CSystemWindowTicket(CKeyInputGateway* gateway, CInputVKeypadAdapter* adapter);
    void SetWndDlgEx(platform::WindowId parent, uint16_t type) override;
    CInputVKeypadAdapter* GetAdapter() const { return m_adapter; }

    static void SetDialogFactory(DialogFactory factory);

private:
    CInputVKeypadAdapter* m_adapter;
};

// Global window 1 or 2.
class CGlobalWindowTicket : public CWindowTicket {
public:
    explicit CGlobalWindowTicket(uint16_t windowNumber) : m_windowNumber(windowNumber) {}
    ~CGlobalWindowTicket() override;
    void Close() override;
    uint16_t GetTicketType() const override { return TICKET_TYPE_GLOBAL; }
    void HideWindow() override;
    bool IsSameWndObj(const void* p) const override;
    uint16_t GetWindowNumber() const { return m_windowNumber; }

private:
    uint16_t m_windowNumber;
};

// The details window of the history alarm viewer.
class CAlarmDetailsWindowTicket : public CWindowTicket {
public:
    explicit CAlarmDetailsWindowTicket(CAlarmDetailsIssuer* viewer) : m_viewer(viewer) {}
    ~CAlarmDetailsWindowTicket() override;
    void Close() override;
    uint16_t GetTicketType() const override { return TICKET_TYPE_ALARM_DETAILS; }
    void HideWindow() override;

private:
    CAlarmDetailsIssuer* m_viewer;
};
