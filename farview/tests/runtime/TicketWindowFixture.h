#pragma once

#include "farview/runtime/PopupWndDlg.h"
#include "farview/tests/runtime/ScreenManagerFixture.h"
#include "include/UserMessages.h"
#include "kernit/resources/TextManager.h"
#include "vistel/windows/WindowBroker.h"

#include <QApplication>
#include <QTest>

// A screen manager over base screen 1 (one switch, "base", over all of it) and
// two window screens: window screen 1
// (100 x 80) holds placed object 0 at its origin, window screen 2 (120 x 60)
// holds placed object 1. Memory use reads as low unless a test says otherwise.
class TicketWindowTest : public ScreenManagerTest {
protected:
    static constexpr uint32_t kWindow1 = 0x30001;
    static constexpr uint32_t kWindow2 = 0x30002;

    void SetUp() override
    {
        ScreenManagerTest::SetUp();
        CScreenManager::SetMemoryLoadSource([this] { return load; });
        placed = {{QRect(0, 0, 40, 30), Qt::red, "first"},
                  {QRect(0, 0, 50, 20), Qt::blue, "second"},
                  {QRect(0, 0, kWidth, kHeight), Qt::black, "base"}};
    }
    void TearDown() override
    {
        m_popups.clear();
        ScreenManagerTest::TearDown();
        CScreenManager::SetMemoryLoadSource({});
        CTextManager::ResetForTesting();
    }

    static testsupport::ScreenRecord WindowScreen(uint16_t number, uint16_t width, uint16_t height, char object)
    {
        testsupport::ScreenRecord screen;
        screen.number = number;
        screen.width = width;
        screen.height = height;
        screen.objects = testsupport::WriteObjectList({{kFakeCategory, 1, QByteArray(1, object)}});
        return screen;
    }

    // Base screen 1 is one switch; the other placed objects are the window screens'.
    void ShapeProject(testsupport::Project& project) override
    {
        project.baseScreens.screens[0].objects = testsupport::WriteObjectList({{kFakeCategory, 1, QByteArray(1, 2)}});
        testsupport::ScreenRecord first = WindowScreen(1, 100, 80, 0);
        first.title = m_title;
        first.titleOpt = m_titleOpt;
        project.windowScreens.screens = {first, WindowScreen(2, 120, 60, 1)};
    }

    // The project and the manager with base screen 1 shown.
    void ShowManager(std::optional<QByteArray> title = std::nullopt, uint8_t titleOpt = 0)
    {
        m_title = std::move(title);
        m_titleOpt = titleOpt;
        Show();
    }

    // A popup of the manager, placed and built as the manager does it.
    CPopupWndDlg* MakePopup(uint32_t screen, uint16_t kind = TICKET_TYPE_OBJECT, bool framed = false,
                            QPoint at = QPoint(10, 10))
    {
        auto popup = std::make_unique<CPopupWndDlg>(nullptr, manager.get(), framed);
        popup->SetTicketKind(manager.get(), kind);
        popup->PlaceWindow(screen, at.x(), at.y());
        {
            std::lock_guard lock(popup->DrawingLock());
            popup->BuildScreen(screen);
        }
        m_popups.push_back(std::move(popup));
        return m_popups.back().get();
    }

    CWindowTicket* ObjectTicket(uint32_t screen, QPoint position = QPoint(20, 30))
    {
        CWindowTicket* ticket = manager->GetWindowBroker()->IssueTicketToObject(&issuer);
        ticket->SetScreenID(screen);
        ticket->SetPosition(position.x(), position.y());
        ticket->SetIssuerWnd(manager->WindowId(), manager->WindowId());
        return ticket;
    }

    // A keypad ticket that a window of the manager issued, as the key input
    // gateway issues one.
    CWindowTicket* KeypadTicket(uint32_t screen, QPoint position, platform::WindowId issuerWindow)
    {
        CWindowTicket* ticket = manager->GetWindowBroker()->IssueTicketToInputGateway(nullptr, nullptr);
        ticket->SetScreenID(screen);
        ticket->SetPosition(position.x(), position.y());
        ticket->SetIssuerWnd(manager->WindowId(), issuerWindow);
        return ticket;
    }

    // An object ticket opened as the manager opens it, and its window shown.
    CPopupWndDlg* OpenObjectPopup(CWindowTicket* ticket)
    {
        Message(UM_OPEN_POPUP_WND, ticket);
        CPopupWndDlg* popup = PopupOf(ticket);
        if (popup && !QTest::qWaitForWindowExposed(popup))
            return nullptr;
        return popup;
    }

    intptr_t Message(uint32_t message, const void* ticket, intptr_t lParam = 0)
    {
        return manager->OnMessage(message, reinterpret_cast<uintptr_t>(ticket), lParam);
    }

    static CPopupWndDlg* PopupOf(const CWindowTicket* ticket)
    {
        return dynamic_cast<CPopupWndDlg*>(ticket->GetWndDlg());
    }

    // Delivers what a window posted to the manager, and what the manager
    // relayed on to the popups, as the event loop would.
    void DeliverRelayed(const std::vector<CPopupWndDlg*>& popups)
    {
        for (const platform::PostedMessage& m : poster.Messages()) {
            if (m.message != UM_TICKET_MOUSE_EVENT || m.window != manager->WindowId())
                continue;
            poster.Clear();
            manager->OnMessage(m.message, m.wParam, m.lParam);
            for (const platform::PostedMessage& relayed : poster.Messages()) {
                for (CPopupWndDlg* popup : popups) {
                    if (relayed.window == popup->GetId())
                        popup->OnMessage(relayed.message, relayed.wParam, relayed.lParam);
                }
            }
            return;
        }
    }

    struct Issuer : CPopupWindowIssuer {
        void NotifyHideWindow() override { ++hidden; }
        int hidden = 0;
    };

    CScreenManager::MemoryLoad load;
    Issuer issuer;

private:
    std::vector<std::unique_ptr<CPopupWndDlg>> m_popups;
    std::optional<QByteArray> m_title;
    uint8_t m_titleOpt = 0;
};
