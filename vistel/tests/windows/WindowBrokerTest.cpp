/*
 * Tests the broker that keeps the tickets of open windows for one display window, and the global
 * window objects that open through it. A ticket is issued first, then given its window, and is
 * held by the broker only once AddTicket accepts it. From then on the broker finds it by list,
 * slot or window id and frees it on Close. The global window tests add a send handler that plays
 * the screen window, so a ticket is registered while the request is being sent. Brokers, screens
 * and device memory are shared singletons, so each fixture resets them after a test.
 */
#include "include/UserMessages.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/tests/windows/WndObjFixture.h"
#include "vistel/windows/GlobalWndObj.h"
#include "vistel/windows/WindowBroker.h"

#include <gtest/gtest.h>

namespace {

// Stands for the object that a ticket was issued to and counts how often the ticket reports a
// hide.
class CountingIssuer : public CPopupWindowIssuer {
public:
    void NotifyHideWindow() override { ++hides; }
    int hides = 0;
};

constexpr platform::WindowId kDisplay = 500;

class WindowBrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker = CWindowBroker::Instance(kDisplay);
        broker->Init(2);
    }
    // Init adds to the slots already there, so a broker left over from one test would give the
    // next one too many.
    void TearDown() override { CWindowBroker::ResetForTesting(); }

    // The screen window's side of an open message.
    void Open(CWindowTicket* ticket, uint16_t number, platform::WindowId window)
    {
        // The window is set before AddTicket because the broker may free a ticket it does not
        // keep, and the pointer is then dead. The number is the slot of a global ticket; the other
        // kinds pass 0.
        ticket->SetWndDlg(new FakeWindow(window, &deletedWindows));
        broker->AddTicket(ticket, number);
    }

    CWindowBroker* broker = nullptr;
    int deletedWindows = 0;
};

}  // namespace

TEST_F(WindowBrokerTest, ASecondOpenOfAHeldTicketChangesNothing)
{
    CountingIssuer issuer;
    CWindowTicket* ticket = broker->IssueTicketToObject(&issuer);
    ASSERT_NE(ticket, nullptr);
    ticket->SetScreenID(0x30005);
    ticket->SetPosition(40, 50);
    Open(ticket, 0, 11);
    ASSERT_TRUE(broker->IsExistedInObjList(ticket));
    // Adding a held ticket reports success, so the caller can't tell from the result that nothing
    // was added.
    EXPECT_TRUE(broker->AddTicket(ticket, 0));
    std::list<CWindowTicket*> all;
    broker->GetAllTickets(all);
    EXPECT_EQ(all.size(), 1u) << "held once";
    EXPECT_FALSE(ticket->IsUpdatedScreenID());
    EXPECT_EQ(ticket->GetScreenID(), 0x30005u);

    EXPECT_EQ(broker->GetWinObjTicket(11), ticket);
    broker->GetWinObjTicket(11)->HideWindow();
    EXPECT_EQ(issuer.hides, 1);
    EXPECT_TRUE(ticket->GetHideMode());

    // The new screen id stays pending until ChangeTicket applies it and clears the updated flag.
    ticket->UpdateScreenID(0x30006);
    ticket->ChangeTicket();
    EXPECT_EQ(ticket->GetScreenID(), 0x30006u);
    EXPECT_FALSE(ticket->IsUpdatedScreenID());
}

TEST_F(WindowBrokerTest, ADisplacedGlobalTicketIsStillFoundAndDeletedByItsClose)
{
    CWindowTicket* first = broker->IssueTicketToGlobal(1);
    // Issuing a second ticket for slot 1 is allowed; the first one loses the slot when the second
    // is added.
    CWindowTicket* second = broker->IssueTicketToGlobal(1);
    Open(first, 1, 21);
    Open(second, 1, 22);
    EXPECT_TRUE(broker->IsExistedInGlobalList(second));
    EXPECT_FALSE(broker->IsExistedInGlobalList(first)) << "the slot holds the newer ticket";

    // The older ticket's close message arrives.
    ASSERT_TRUE(broker->RemoveGlobalTicket(first));
    // RemoveGlobalTicket takes the ticket out of the broker without deleting it, so the caller
    // closes and deletes it. One window is freed, that of the older ticket.
    first->Close();
    delete first;
    EXPECT_EQ(deletedWindows, 1);
    EXPECT_TRUE(broker->IsExistedInGlobalList(second));
    EXPECT_FALSE(broker->RemoveGlobalTicket(first)) << "removed once";
}

TEST_F(WindowBrokerTest, OnlyOneKeypadTicketIsKeptAndTheOneNotKeptIsFreed)
{
    CWindowTicket* held = broker->IssueTicketToInputGateway(nullptr, nullptr);
    CWindowTicket* other = broker->IssueTicketToInputGateway(nullptr, nullptr);
    EXPECT_EQ(held->GetTicketType(), TICKET_TYPE_KEYPAD);
    EXPECT_FALSE(held->IsSystemWindow());
    Open(held, 0, 31);
    // The pointer other is dangling after this call.
    Open(other, 0, 32);
    EXPECT_EQ(deletedWindows, 1) << "the second keypad and its window were freed";
    EXPECT_TRUE(broker->IsExistedInKeyPadList(held));

    // This ticket is never added, so removing it must fail and leave the held keypad alone. The
    // test still owns it and deletes it itself.
    CWindowTicket* stranger = broker->IssueTicketToInputGateway(nullptr, nullptr);
    EXPECT_FALSE(broker->RemoveKeyPadTicket(stranger));
    EXPECT_TRUE(broker->IsExistedInKeyPadList(held));
    delete stranger;
}

TEST_F(WindowBrokerTest, InitAddsSlotsAndCloseEmptiesEverything)
{
    // SetUp has already made 2 slots, and these 2 more bring the count to 4. Slots are numbered
    // from 1, so 4 is the last valid one.
    broker->Init(2);
    EXPECT_EQ(broker->GetGlobalSlotCount(), 4u) << "Init twice without Close";
    Open(broker->IssueTicketToGlobal(4), 4, 41);
    Open(broker->IssueTicketToObject(nullptr), 0, 42);
    Open(broker->IssueTicketToAlarmViewer(nullptr), 0, 43);
    EXPECT_FALSE(broker->AddTicket(broker->IssueTicketToGlobal(5), 5)) << "no slot 5: not kept, freed";

    broker->Close();
    // The three windows are 41, 42 and 43. The ticket refused for slot 5 had no window and adds
    // nothing to the count.
    EXPECT_EQ(deletedWindows, 3);
    EXPECT_EQ(broker->GetGlobalSlotCount(), 0u);
    std::list<CWindowTicket*> all;
    broker->GetAllTickets(all);
    EXPECT_TRUE(all.empty());
    broker->Init(2);
    EXPECT_EQ(broker->GetGlobalSlotCount(), 2u);
}

TEST_F(WindowBrokerTest, MouseEventsReachEveryTicketWindowWithXInTheHighWord)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster scoped(poster);
    Open(broker->IssueTicketToObject(nullptr), 0, 51);
    Open(broker->IssueTicketToGlobal(2), 2, 52);
    // Added last, yet its message is expected first, so the order follows the kind of ticket and
    // not the time it was added.
    Open(broker->IssueTicketToInputGateway(nullptr, nullptr), 0, 53);
    broker->BroadcastMouseEvent(0x10001, QPoint(300, 7));
    const auto messages = poster.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].window, 53u) << "the keypad first";
    for (const auto& message : messages) {
        EXPECT_EQ(message.message, UM_TICKET_MOUSE_EVENT);
        EXPECT_EQ(message.wParam, 0x10001u);
        // For x 300 and y 7 this is 0x012C0007.
        EXPECT_EQ(message.lParam, (300 << 16) | 7);
    }
}

TEST_F(WindowBrokerTest, BrokersAreLookedUpByTheirDisplayWindow)
{
    EXPECT_EQ(CWindowBroker::GetInstance(kDisplay), broker);
    // GetInstance looks a broker up without creating one, unlike Instance, so callers must expect
    // null.
    EXPECT_EQ(CWindowBroker::GetInstance(kDisplay + 1), nullptr);
    // The fixture's broker pointer is invalid from here on.
    CWindowBroker::DeleteInstance(kDisplay);
    EXPECT_EQ(CWindowBroker::GetInstance(kDisplay), nullptr);
}

namespace {

// Global windows over a project whose window screens 5 and 6 exist.
class GlobalWindowTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        CSharedMemory::Instance()->Init();
        CScreenList* screens = CScreenList::Instance();
        screens->AddScreenInfoObj(3, 5)->SetWidth(200);
        screens->GetScreenInfoObj(0x30005)->SetHeight(100);
        screens->AddScreenInfoObj(3, 6);
        _tagDispDevInfo display;
        display.displayId = 0;
        display.window = kDisplay;
        display.width = 640;
        display.height = 480;
        screens->InsertDisplayInfo(&display);
        CWindowBroker::Instance(kDisplay)->Init(2);
        // The message carries the ticket in wParam and the slot number in lParam. The check for a
        // held ticket matters when a window switches screens, since the same ticket is then sent
        // again.
        poster.SetSendHandler([](const platform::PostedMessage& message) {
            // The screen window adds a ticket it does not hold yet.
            auto* ticket = reinterpret_cast<CWindowTicket*>(message.wParam);
            CWindowBroker* broker = CWindowBroker::GetInstance(message.window);
            if (!broker->IsExistedInGlobalList(ticket))
                broker->AddTicket(ticket, static_cast<uint16_t>(message.lParam));
            return intptr_t{0};
        });
        window = CGlobalWndObj::Instance(1);
        window->Init();
        window->SetScrMangerHwnd(kDisplay);
        // One beyond the 640 by 480 display in both directions, which makes windows open centred.
        window->SetOffset(641, 481);
    }
    void TearDown() override
    {
        // The global window goes first, while the broker and the device memory it works with still
        // exist.
        CGlobalWndObj::ResetForTesting();
        CWindowBroker::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ProjectTest::TearDown();
    }

    platform::RecordingPoster poster;
    // Declared after poster so that it is destroyed before the poster it refers to.
    platform::ScopedPoster scoped{poster};
    CGlobalWndObj* window = nullptr;
};

}  // namespace

TEST_F(GlobalWindowTest, AWindowOpensCentredUpdatesAndClosesWithoutWritingTheDevice)
{
    CDeviceInfo device;
    device.m_bInternal = 1;
    device.m_Device.m_nConnection = 0;
    device.m_Device.m_nAccessType = DEV_TYPE_WORD;
    device.m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, 30);
    device.m_Device.m_nSize = 2;
    const uint16_t five = 5;
    CInternalMemory::GetInstance()->SetDevData(device, &five, 2);
    window->SetDeviceInfo(&device);

    window->SetWindowID(5);
    CWindowTicket* ticket = window->GetTicket();
    ASSERT_NE(ticket, nullptr);
    // For the 200 by 100 screen this gives (220, 190).
    EXPECT_EQ(ticket->GetPosition(), QPoint((640 - 200) / 2, (480 - 100) / 2)) << "an offset beyond the display centres";
    EXPECT_EQ(poster.Count(UM_OPEN_GLOBAL_WND), 1u);
    EXPECT_TRUE(CWindowBroker::GetInstance(kDisplay)->IsExistedInGlobalList(ticket));

    window->SetWindowID(5);
    EXPECT_EQ(poster.Count(UM_OPEN_GLOBAL_WND), 1u) << "the shown screen again: nothing";
    window->SetWindowID(6);
    // The ticket is reused for screen 6. The handler finds it already held and does not call
    // ChangeTicket, so the new id is still pending here.
    EXPECT_TRUE(ticket->IsUpdatedScreenID());
    EXPECT_EQ(poster.Count(UM_OPEN_GLOBAL_WND), 2u);

    // Number 0 closes the window and drops its ticket, while the device keeps the 5 written at the
    // start.
    window->SetWindowID(0);
    EXPECT_EQ(poster.Count(UM_CLOSE_GLOBAL_WND), 1u);
    EXPECT_EQ(window->GetTicket(), nullptr);
    uint16_t value = 0;
    CInternalMemory::GetInstance()->GetDevData(device, &value, 2);
    EXPECT_EQ(value, 5) << "closing by number writes nothing";

    // The user closes a window: its device goes back to 0.
    window->SetWindowID(5);
    // Hiding through the ticket counts as a close by the user, so unlike SetWindowID(0) it also
    // writes 0 to the device.
    window->GetTicket()->HideWindow();
    CInternalMemory::GetInstance()->GetDevData(device, &value, 2);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(window->GetCurScreenID(), 0u);
}

TEST_F(GlobalWindowTest, AnOffsetInsideTheDisplayIsUsedAsItIs)
{
    // Replaces the offset from SetUp before the window opens. (30, 40) lies within the display, so
    // the ticket takes it instead of the centred (220, 190).
    window->SetOffset(30, 40);
    window->SetWindowID(5);
    ASSERT_NE(window->GetTicket(), nullptr);
    EXPECT_EQ(window->GetTicket()->GetPosition(), QPoint(30, 40));
}
