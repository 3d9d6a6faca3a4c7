/*
 * Drives the screen manager's ticket windows through the messages it gets at run time, checking
 * what becomes of the ticket, its window and the count of open windows. A test shows the manager
 * first, has a ticket issued, passes it with an open message, and finds the window through the
 * ticket itself. Closing a window by hand only hides its ticket, while a close message makes the
 * broker drop it. The fixture's action log, memory figures and issuer are shared by the steps of a
 * test. The meminfo test stands apart and needs no manager.
 */
#include "farview/tests/runtime/TicketWindowFixture.h"

#include "vistel/objects/Graphic.h"

#include <QMouseEvent>
#include <QWindow>

namespace {

TEST_F(TicketWindowTest, OpenRequestMakesAPlacedWindowThatTheBrokerHolds)
{
    ShowManager();
    CWindowTicket* ticket = ObjectTicket(kWindow1, QPoint(20, 30));
    EXPECT_EQ(Message(UM_OPEN_POPUP_WND, ticket), -1);
    ASSERT_TRUE(manager->GetWindowBroker()->IsExistedInObjList(ticket));
    CPopupWndDlg* popup = PopupOf(ticket);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->GetScreenID(), kWindow1);
    EXPECT_NE(popup->GetScreen(), nullptr);
    // The ticket's position counts from the viewport's corner, and the size is that of window
    // screen 1, so the window covers (20, 30) to (119, 109) in the viewport.
    EXPECT_EQ(popup->geometry(), QRect(manager->viewport()->mapToGlobal(QPoint(20, 30)), QSize(100, 80)));
    EXPECT_EQ(manager->OpenWindowCount(), 1);
    EXPECT_EQ(CScreenManager::OffThreadWidgetCalls(), 0);
}

TEST_F(TicketWindowTest, ReopeningAHiddenTicketShowsTheSameWindowAndCountsItOnce)
{
    ShowManager();
    CWindowTicket* ticket = ObjectTicket(kWindow1);
    Message(UM_OPEN_POPUP_WND, ticket);
    CPopupWndDlg* popup = PopupOf(ticket);
    // Kept to compare after the re-open: the same pointer shows that the screen was not built
    // anew.
    const CGraphic* screen = popup->GetScreen();

    popup->close();
    // The window is closed first and the manager is then told by its id. The manager hides the
    // ticket, tells the issuer and lowers the count, but the broker keeps the ticket, so the loop
    // below can open it again.
    manager->OnMessage(UM_OBJECT_WND_CLOSED, popup->GetId(), 0);
    EXPECT_TRUE(ticket->GetHideMode());
    EXPECT_EQ(issuer.hidden, 1);
    EXPECT_EQ(manager->OpenWindowCount(), 0);
    // A second closed message for the same window counts nothing.
    manager->OnMessage(UM_OBJECT_WND_CLOSED, popup->GetId(), 0);
    EXPECT_EQ(manager->OpenWindowCount(), 0);

    // Re-open twice: the one window is shown again, without a rebuild.
    for (int i = 0; i < 2; ++i) {
        Message(UM_OPEN_POPUP_WND, ticket);
        EXPECT_EQ(PopupOf(ticket), popup);
        EXPECT_EQ(popup->GetScreen(), screen);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_FALSE(ticket->GetHideMode());
        EXPECT_EQ(manager->OpenWindowCount(), 1);
    }
    // Unlike the hiding above, this ends the ticket. From here on the pointer serves only as a key
    // for the lookup and must not be used to reach the ticket.
    Message(UM_CLOSE_POPUP_WND, ticket);
    EXPECT_FALSE(manager->GetWindowBroker()->IsExistedInObjList(ticket));
    EXPECT_EQ(manager->OpenWindowCount(), 0);
}

TEST_F(TicketWindowTest, AWindowOpeningUnderThePressedPointTakesThePressFromTheBaseScreen)
{
    ShowManager();
    struct Case {
        QPoint ticketAt;
        bool released;
    };
    // The press is at (30, 40). A 100 x 80 window at (200, 150) leaves it free, while one at (20,
    // 30) reaches to (119, 109) and covers it, so only the second case may end the press.
    for (const Case& c : {Case{QPoint(200, 150), false}, Case{QPoint(20, 30), true}}) {
        SCOPED_TRACE(c.released ? "under the press" : "beside the press");
        log.clear();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), manager->viewport()->mapToGlobal(QPointF(30, 40)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(manager->viewport(), &press);
        ASSERT_EQ(log, ActionLog{"base:press"});
        std::unique_ptr<CWindowTicket> ticket(ObjectTicket(kWindow1, c.ticketAt));
        Message(UM_OPEN_POPUP_WND, ticket.get());
        // The log holds one entry after the press, so a longer log means that the base switch was
        // told of the end of its press while the mouse button was still down.
        EXPECT_EQ(log.size() > 1, c.released);
        EXPECT_EQ(manager->Broker().GetTouchPoint() == QPoint(5000, 5000), c.released);
        // The test gives up its ownership here because the close message makes the manager's side
        // release the ticket; keeping it would delete the ticket twice.
        Message(UM_CLOSE_POPUP_WND, ticket.release());
        // Lets the button go in both cases, so that the next round starts with a fresh press.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 40),
                            manager->viewport()->mapToGlobal(QPointF(30, 40)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(manager->viewport(), &release);
    }
}

TEST_F(TicketWindowTest, ChangedScreenIdSwapsTheScreenInTheSameWindowAfterAButtonUp)
{
    ShowManager();
    CWindowTicket* ticket = ObjectTicket(kWindow1);
    Message(UM_OPEN_POPUP_WND, ticket);
    CPopupWndDlg* popup = PopupOf(ticket);
    // The point (5, 5) lies in placed object 0, which covers 40 x 30 at the origin of window
    // screen 1 and logs as "first".
    popup->OnLButtonDown(QPoint(5, 5), 1);
    ASSERT_TRUE(popup->IsPressed());

    // The new id is only marked on the ticket here. The window changes its screen when the next
    // open message arrives, which also clears the mark.
    ticket->UpdateScreenID(kWindow2);
    Message(UM_OPEN_POPUP_WND, ticket);
    EXPECT_EQ(PopupOf(ticket), popup);
    EXPECT_FALSE(popup->IsPressed());
    // The old object gets both its abort and its end, and "second" logs nothing: the press is
    // finished on the old screen and not carried over to the new one.
    EXPECT_EQ(log, (ActionLog{"first:press", "first:abort", "first:end"}));
    EXPECT_EQ(popup->GetScreenID(), kWindow2);
    EXPECT_EQ(ticket->GetScreenID(), kWindow2);
    EXPECT_FALSE(ticket->IsUpdatedScreenID());
    EXPECT_EQ(popup->geometry().size(), QSize(120, 60));
    EXPECT_EQ(manager->OpenWindowCount(), 1);
}

TEST_F(TicketWindowTest, CloseRequestsReleaseOnlyHeldTicketsOfTheirKind)
{
    ShowManager();
    // Hides the fixture's type of the same name inside this test only; the member issuer used
    // further down is still the fixture's.
    struct Issuer : CAlarmDetailsIssuer {
        void ClosePopupWindow() override {}
    } viewer;
    CWindowBroker* broker = manager->GetWindowBroker();
    CWindowTicket* details = broker->IssueTicketToAlarmViewer(&viewer);
    details->SetScreenID(kWindow1);
    Message(UM_OPEN_ALARM_DETAILS, details);
    ASSERT_TRUE(broker->IsExistedInAlarmDetailslist(details));
    ASSERT_EQ(manager->OpenWindowCount(), 1);

    // Tickets the broker does not hold are left alone (and stay alive: the
    // sanitizer sees a use after a wrong delete).
    std::unique_ptr<CWindowTicket> stranger(broker->IssueTicketToObject(&issuer));
    // Each close message is tried with a ticket that was issued but never opened, and with null.
    // Neither may change the count, which stays at the one details window.
    for (uint32_t message : {UM_CLOSE_POPUP_WND, UM_CLOSE_ALARM_DETAILS, UM_CLOSE_KEYPAD_WND}) {
        Message(message, stranger.get());
        Message(message, nullptr);
    }
    EXPECT_EQ(stranger->GetTicketType(), TICKET_TYPE_OBJECT);
    EXPECT_EQ(manager->OpenWindowCount(), 1);

    Message(UM_CLOSE_ALARM_DETAILS, details);
    EXPECT_FALSE(broker->IsExistedInAlarmDetailslist(details));
    EXPECT_EQ(manager->OpenWindowCount(), 0);
}

TEST_F(TicketWindowTest, OpenRequestsAreRefusedAboveTheMemoryLimit)
{
    ShowManager();
    struct Case {
        uint16_t physical;
        uint16_t virtualSpace;
        bool opens;
    };
    // Either figure alone can refuse the window, and the limit itself still passes: 95 opens, 96
    // does not, whichever of the two figures it is.
    const Case cases[] = {{95, 0, true}, {96, 0, false}, {0, 96, false}, {100, 100, false}, {0, 95, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.physical << "/" << c.virtualSpace);
        // The fixture's memory source returns this member whenever it is asked, so the new figures
        // hold for the open message below.
        load = {c.physical, c.virtualSpace};
        std::unique_ptr<CWindowTicket> ticket(ObjectTicket(kWindow1));
        Message(UM_OPEN_POPUP_WND, ticket.get());
        // Also settles who frees the ticket: one that was taken goes away with the close message,
        // one that was refused stays with the unique_ptr.
        const bool held = manager->GetWindowBroker()->IsExistedInObjList(ticket.get());
        EXPECT_EQ(held, c.opens);
        if (held)
            Message(UM_CLOSE_POPUP_WND, ticket.release());
    }
    EXPECT_EQ(manager->OpenWindowCount(), 0);
}

TEST(MemoryLoadTest, PhysicalLoadComesFromMeminfo)
{
    struct Case {
        const char* text;
        uint16_t physical;
    };
    // The load is the used share of the total in percent: 40 of 1000 kB available gives 960 /
    // 1000, so 96, although the free figure alone would give 99. Text without a usable total, or
    // with an available figure that is negative or above the total, reads as 0, which does not
    // keep windows from opening.
    const Case cases[] = {
        {"MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:    40 kB\n", 96},
        {"MemTotal: 1000 kB\nMemAvailable: 1000 kB\n", 0},
        // Without the available figure the free memory stands in.
        {"MemTotal: 2000 kB\nMemFree: 1000 kB\n", 50},
        {"MemAvailable: 10 kB\n", 0},
        {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0},
        {"MemTotal: lots\nMemAvailable: 1 kB\n", 0},
        {"MemTotal: 100 kB\nMemAvailable: -5 kB\n", 0},
        {"MemTotal: 100 kB\nMemAvailable: 500 kB\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CScreenManager::MemoryLoad load = CScreenManager::MemoryLoadFromMeminfo(QByteArray(c.text));
        EXPECT_EQ(load.physical, c.physical);
        EXPECT_EQ(load.virtualSpace, 0);
    }
}

TEST_F(TicketWindowTest, KeypadPositionIsRelativeToTheIssuingWindow)
{
    ShowManager();
    CWindowTicket* holder = ObjectTicket(kWindow1, QPoint(100, 100));
    Message(UM_OPEN_POPUP_WND, holder);
    CPopupWndDlg* issuing = PopupOf(holder);
    ASSERT_NE(issuing, nullptr);

    CWindowTicket* keypad = KeypadTicket(kWindow2, QPoint(10, 20), issuing->GetId());
    Message(UM_OPEN_KEYPAD_WND, keypad);
    ASSERT_TRUE(manager->GetWindowBroker()->IsExistedInKeyPadList(keypad));
    // The issuing popup sits at (100, 100) in the viewport, so the keypad lands at (110, 120)
    // there, not at (10, 20).
    EXPECT_EQ(PopupOf(keypad)->geometry().topLeft(), issuing->mapToGlobal(QPoint(10, 20)));
    EXPECT_EQ(PopupOf(keypad)->GetTicketKind(), TICKET_TYPE_KEYPAD);

    // Closing the keypad by hand hides its ticket through the keypad message.
    PopupOf(keypad)->close();
    manager->OnMessage(UM_KEYPAD_WND_CLOSED, PopupOf(keypad)->GetId(), 0);
    EXPECT_TRUE(keypad->GetHideMode());
    // Two windows were open; only the keypad is taken off the count.
    EXPECT_EQ(manager->OpenWindowCount(), 1);
}

// Each ticket window is owned by the window that issued its ticket from its
// creation on, so the window system keeps it above that window. A keypad
// that a popup issued goes over to the screen window when the popup goes
// first, and its own ticket still closes it.
TEST_F(TicketWindowTest, TicketWindowsAreOwnedByTheirIssuerAndOutliveAnIssuingPopup)
{
    ShowManager();
    CWindowTicket* holder = ObjectTicket(kWindow1, QPoint(100, 100));
    // Waits until the window is exposed, so that its native window handle exists for the owner
    // checks below.
    CPopupWndDlg* issuing = OpenObjectPopup(holder);
    ASSERT_NE(issuing, nullptr);
    EXPECT_EQ(issuing->parentWidget(), manager.get());
    EXPECT_TRUE(issuing->isWindow());
    ASSERT_NE(issuing->windowHandle(), nullptr);
    // The native owner is always a top-level window, so the handle is taken from the manager's
    // window() and not from the manager itself.
    EXPECT_EQ(issuing->windowHandle()->transientParent(), manager->window()->windowHandle());

    CWindowTicket* keypad = KeypadTicket(kWindow2, QPoint(10, 20), issuing->GetId());
    Message(UM_OPEN_KEYPAD_WND, keypad);
    CPopupWndDlg* pad = PopupOf(keypad);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->parentWidget(), issuing);
    ASSERT_NE(pad->windowHandle(), nullptr);
    EXPECT_EQ(pad->windowHandle()->transientParent(), issuing->windowHandle());

    // Qt deletes child widgets with their parent, so the keypad has to be handed to the manager
    // before the popup goes. The same window must remain, visible and with its screen.
    Message(UM_CLOSE_POPUP_WND, holder);
    ASSERT_EQ(PopupOf(keypad), pad);
    EXPECT_EQ(pad->parentWidget(), manager.get());
    EXPECT_TRUE(pad->isVisible());
    EXPECT_EQ(pad->GetScreenID(), kWindow2);
    Message(UM_CLOSE_KEYPAD_WND, keypad);
    EXPECT_FALSE(manager->GetWindowBroker()->IsExistedInKeyPadList(keypad));
    EXPECT_EQ(manager->OpenWindowCount(), 0);
}

TEST_F(TicketWindowTest, SystemTicketMakesItsOwnWindow)
{
    ShowManager();
    // Counts its living instances through the pointer, which shows that the window is made once
    // and destroyed on closing.
    struct Keyboard : CTicketWindow {
        explicit Keyboard(int* alive) : alive(alive) { ++*alive; }
        ~Keyboard() override { --*alive; }
        platform::WindowId GetId() const override { return 0x5150; }
        int* alive;
    };
    int alive = 0;
    platform::WindowId parent = 0;
    CSystemWindowTicket::SetDialogFactory([&](platform::WindowId p, CSystemWindowTicket&) {
        parent = p;
        return new Keyboard(&alive);
    });
    auto* ticket = new CSystemWindowTicket(nullptr, nullptr);
    Message(UM_OPEN_KEYPAD_WND, ticket);
    // The factory is held by the class and its lambda refers to locals of this test, so it is
    // taken out as soon as the window is made.
    CSystemWindowTicket::SetDialogFactory({});
    EXPECT_EQ(parent, manager->WindowId());
    EXPECT_EQ(alive, 1);
    // The ticket does have a window, but it is no CPopupWndDlg, so the cast in PopupOf gives null.
    EXPECT_EQ(PopupOf(ticket), nullptr);
    EXPECT_TRUE(manager->GetWindowBroker()->IsExistedInKeyPadList(ticket));
    EXPECT_EQ(manager->OpenWindowCount(), 1);
    Message(UM_CLOSE_KEYPAD_WND, ticket);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(manager->OpenWindowCount(), 0);
}

TEST_F(TicketWindowTest, GlobalWindowTakesItsSlotAndMovesWithTheScreenWindow)
{
    ShowManager();
    CWindowTicket* global = manager->GetWindowBroker()->IssueTicketToGlobal(2);
    global->SetScreenID(kWindow1);
    global->SetPosition(5, 6);
    // The number the ticket was issued with is passed again as the message's last argument.
    Message(UM_OPEN_GLOBAL_WND, global, 2);
    ASSERT_TRUE(manager->GetWindowBroker()->IsExistedInGlobalList(global));
    CPopupWndDlg* popup = PopupOf(global);
    const QPoint placed = popup->pos();
    // Shifts the window by an offset and leaves the ticket's position alone. That is why the
    // repositioning below brings it back to (5, 6) in the viewport instead of keeping the shift.
    manager->MoveTicketWindows(7, -3);
    EXPECT_EQ(popup->pos(), placed + QPoint(7, -3));
    manager->RepositionTicketWindows();
    EXPECT_EQ(popup->geometry(), QRect(manager->viewport()->mapToGlobal(QPoint(5, 6)), QSize(100, 80)));
}

}  // namespace
