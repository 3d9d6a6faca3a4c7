/*
 * Checks how objects driven by a bit open, place and close other screens. Popups obtain a ticket
 * and post open and close requests, while embedded objects hold the screen themselves; a fixed
 * embedded object, given no bit, is tested last. The tests write the bit, refresh the object, then
 * look at the posted requests or at the embedded screen. A posted request takes effect in the
 * broker when Deliver runs, so the checks before and after it see different states. A new popup
 * needs two refreshes before its first open.
 */
#include "vistel/screens/EmbeddedScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/tests/windows/WndObjFixture.h"
#include "vistel/windows/BEmbeddedWndObj.h"
#include "vistel/windows/BPopupWndObj.h"
#include "vistel/windows/FixedEmbeddedWndObj.h"

#include <memory>

namespace {

// The upper 16 bits hold the first number given to AddScreen and the lower 16 bits the second:
// 0x30005 is screen 5 of group 3, and 0x20007 is screen 7 of group 2.
constexpr uint32_t kWindowScreen = 0x30005;
constexpr uint32_t kSubScreen = 0x20007;

class BitWndObjTest : public WndObjTest {
protected:
    void SetUp() override
    {
        WndObjTest::SetUp();
        AddScreen(3, 5, 200, 100);
        AddScreen(2, 7, 60, 40);
    }

    // The popup hangs on the point (300, 200), and its default screen is 200 x 100, so expected
    // corners follow from the anchor alone. The group argument is cut from the screen id, which
    // keeps the two in step for another id such as 0x30063.
    std::unique_ptr<CBPopupWndObj> Popup(const CDeviceInfo& bit, uint8_t onState = 1, uint8_t anchor = 0x11,
                                         uint32_t screenId = kWindowScreen)
    {
        auto popup = std::make_unique<CBPopupWndObj>(nullptr, 3, 9, kScreenWindow, uint8_t(screenId >> 16),
                                                     screenId, 300, 200, anchor, onState, nullptr);
        popup->SetBaseDevice(new CDeviceInfo(bit));
        return popup;
    }
    // With anchor 0x22 the 60 x 40 screen is centred on (100, 50), which puts its corner at (70,
    // 30).
    std::unique_ptr<CBEmbeddedWndObj> Embedded(const CDeviceInfo& bit, uint8_t onState)
    {
        auto object = std::make_unique<CBEmbeddedWndObj>(nullptr, 4, 2, kSubScreen, onState, 100, 50, 0x22,
                                                         nullptr, nullptr);
        object->SetBaseDevice(new CDeviceInfo(bit));
        return object;
    }
};

}  // namespace

TEST_F(BitWndObjTest, ABitPopupOpensOnTheSecondRefreshAndEachOffClosesThePreviousTicket)
{
    const CDeviceInfo bit = HwBit(1);
    Set<uint8_t>(bit, 1);
    auto popup = Popup(bit, 1, 0x22);

    EXPECT_FALSE(popup->MakeDrawRegion(nullptr, true));
    EXPECT_EQ(Opens(), 0u) << "the first refresh only arms the object";
    EXPECT_FALSE(popup->MakeDrawRegion(nullptr, true));
    ASSERT_EQ(Opens(), 1u);
    CWindowTicket* first = Requests()[0].second;
    EXPECT_EQ(first->GetScreenID(), kWindowScreen);
    EXPECT_EQ(first->GetPosition(), QPoint(200, 150)) << "anchor 0x22 centres the 200 x 100 screen on (300, 200)";
    EXPECT_EQ(poster.Messages()[0].window, kScreenWindow);
    Deliver();
    popup->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Opens(), 1u) << "a steady ON asks nothing more";

    // No Deliver runs between these two refreshes, so both the close of the first ticket and the
    // open of the second are still queued when the list is read. That shows the order of posting:
    // open, close, open.
    Set<uint8_t>(bit, 0);
    popup->MakeDrawRegion(nullptr, true);
    Set<uint8_t>(bit, 1);
    popup->MakeDrawRegion(nullptr, true);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], std::make_pair(UM_CLOSE_POPUP_WND, first));
    EXPECT_EQ(requests[2].first, UM_OPEN_POPUP_WND);
    EXPECT_EQ(popup->GetTicket(), requests[2].second);
    Deliver();
    // The first ticket serves here only as an address to look up, since its close request has been
    // delivered.
    EXPECT_FALSE(broker->IsExistedInObjList(first));
    EXPECT_TRUE(broker->IsExistedInObjList(popup->GetTicket()));

    // The ticket is taken before the reset because the popup can no longer be asked for it
    // afterwards.
    CWindowTicket* held = popup->GetTicket();
    popup.reset();
    EXPECT_EQ(Requests().back(), std::make_pair(UM_CLOSE_POPUP_WND, held)) << "a deleted object closes its window";
    // The user closes the window before the close request arrives.
    held->HideWindow();
    EXPECT_EQ(ReadBit(bit), 1) << "nobody writes the OFF value for a deleted object";
    Deliver();
    EXPECT_FALSE(broker->IsExistedInObjList(held));
}

TEST_F(BitWndObjTest, ClosingThePopupByHandWritesTheOffValueAndTheNextRefreshClosesIt)
{
    // Both polarities run, so that the value written on closing is shown to be the opposite of the
    // ON state and not a constant 0.
    for (uint8_t onState : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(onState);
        const CDeviceInfo bit = HwBit(2);
        Set<uint8_t>(bit, onState);
        auto popup = Popup(bit, onState);
        popup->MakeDrawRegion(nullptr, true);
        popup->MakeDrawRegion(nullptr, true);
        Deliver();
        CWindowTicket* ticket = popup->GetTicket();
        ASSERT_NE(ticket, nullptr);

        // The user closes the window: the screen window tells the ticket.
        broker->GetWinObjTicket(ticket->GetWndId())->HideWindow();
        EXPECT_EQ(ReadBit(bit), onState ? 0 : 1);
        // Requests add up over both passes of the loop, so the close is counted against the number
        // seen just before the refresh.
        const size_t before = Closes();
        // This refresh reads the OFF value that the hidden window wrote, posts the close and drops
        // the ticket.
        popup->MakeDrawRegion(nullptr, true);
        EXPECT_EQ(Closes(), before + 1);
        EXPECT_EQ(popup->GetTicket(), nullptr);
        Deliver();
    }
}

TEST_F(BitWndObjTest, TheAnchorPlacesTheScreenAndAnUnknownNibbleGivesNoPosition)
{
    struct Case {
        uint8_t anchor;
        QPoint corner;
    };
    // The low nibble places x and the high nibble y: 1 keeps the coordinate, 2 takes off half the
    // size and 3 the whole size. For 0x31 that gives x = 300 and y = 200 - 100 = 100; for 0x13 it
    // gives x = 300 - 200 = 100 and y = 200. A nibble of 0 or 4 spoils its own axis and leaves the
    // other one valid.
    const Case cases[] = {
        {0x11, {300, 200}},  {0x22, {200, 150}},   {0x33, {100, 100}},
        {0x31, {300, 100}},  {0x13, {100, 200}},   {0x41, {300, CBaseWndObj::kNoPosition}},
        {0x10, {CBaseWndObj::kNoPosition, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBaseWndObj::PlaceByAnchor(c.anchor & 0x0F, c.anchor & 0xF0, QPoint(300, 200), 200, 100), c.corner)
            << std::hex << int(c.anchor);

    const CDeviceInfo bit = HwBit(3);
    Set<uint8_t>(bit, 1);
    // One axis without a position is enough to stop the open: 0x41 fails in y, 0x14 in x and 0x00
    // in both.
    for (uint8_t anchor : {uint8_t(0x41), uint8_t(0x14), uint8_t(0x00)}) {
        auto popup = Popup(bit, 1, anchor);
        popup->MakeDrawRegion(nullptr, true);
        popup->MakeDrawRegion(nullptr, true);
        EXPECT_EQ(popup->GetTicket(), nullptr) << std::hex << int(anchor);
    }
    EXPECT_EQ(Opens(), 0u);
}

TEST_F(BitWndObjTest, APopupRequestsNothingWithoutARecordOrABrokerAndClosesOnAFailedRead)
{
    const CDeviceInfo bit = HwBit(4);
    Set<uint8_t>(bit, 1);
    // 0x63 is 99, a number SetUp adds no screen for.
    auto unknown = Popup(bit, 1, 0x11, 0x30063);
    unknown->MakeDrawRegion(nullptr, true);
    unknown->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Opens(), 0u) << "screen 99 has no record";

    CWindowBroker::DeleteInstance(kScreenWindow);
    auto popup = Popup(bit);
    popup->MakeDrawRegion(nullptr, true);
    popup->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Opens(), 0u) << "no broker, no ticket";
    broker = CWindowBroker::Instance(kScreenWindow);
    // A steady ON does not ask again, so the bit has to go OFF and back ON once the broker exists.
    // The popup is already armed by its earlier refreshes, so a single refresh with ON opens it.
    Set<uint8_t>(bit, 0);
    popup->MakeDrawRegion(nullptr, true);
    Set<uint8_t>(bit, 1);
    popup->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Opens(), 1u) << "the next change of the bit tries again";

    // The device that cannot be read ends the ON state as an OFF value would: the window is closed
    // and the ticket dropped.
    popup->ReplaceBaseDevice(new CDeviceInfo(UnreadPlcDevice(1)), true);
    popup->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Closes(), 1u);
    EXPECT_EQ(popup->GetTicket(), nullptr);
    popup->ReplaceBaseDevice(new CDeviceInfo(bit), true);
    popup->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Opens(), 2u) << "reading again opens again";
}

TEST_F(BitWndObjTest, AnOpenRequestNobodyReceivesLeavesNoTicketBehind)
{
    // A poster that delivers nothing, as before the program binds one.
    class RefusingPoster : public platform::Poster {
    public:
        bool Post(platform::WindowId, uint32_t, uintptr_t, intptr_t) override { return false; }
        intptr_t Send(platform::WindowId, uint32_t, uintptr_t, intptr_t) override { return 0; }
    } refusing;
    // The checks up to the restoring call are EXPECTs, which carry on after a failure; an ASSERT
    // would leave the function with this local poster still bound.
    platform::SetPoster(&refusing);
    const CDeviceInfo bit = HwBit(7);
    Set<uint8_t>(bit, 1);
    auto popup = Popup(bit);
    popup->MakeDrawRegion(nullptr, true);
    popup->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(popup->GetTicket(), nullptr);
    // The fixture's poster goes back while the refusing one is still alive, and before the popup
    // is destroyed at the end of the scope.
    platform::SetPoster(&poster);
}

TEST_F(BitWndObjTest, ABitEmbeddedObjectShowsItsScreenOnlyWhileTheBitIsInItsOnState)
{
    const CDeviceInfo bit = HwBit(5);
    Set<uint8_t>(bit, 0);
    auto object = Embedded(bit, 0);
    // The centred place: 100 - 60 / 2 = 70 and 50 - 40 / 2 = 30.
    const QRect placed(70, 30, 60, 40);

    bool changed = false;
    EXPECT_EQ(Refresh(*object, &changed), QRegion(placed));
    EXPECT_TRUE(changed);
    ASSERT_NE(object->GetEmbeddedScreen(), nullptr) << "ON state 0 shows the screen while the bit reads 0";
    EXPECT_EQ(object->GetEmbeddedScreen()->GetRect(), placed);
    // With the bit unchanged, a second refresh must not report a change, or the screen would be
    // redrawn in every cycle.
    Refresh(*object, &changed);
    EXPECT_FALSE(changed);

    Set<uint8_t>(bit, 1);
    EXPECT_EQ(Refresh(*object, &changed), QRegion(placed)) << "the old place is redrawn";
    EXPECT_TRUE(changed);
    EXPECT_EQ(object->GetEmbeddedScreen(), nullptr);

    Set<uint8_t>(bit, 0);
    Refresh(*object);
    ASSERT_NE(object->GetEmbeddedScreen(), nullptr);
    object->ReplaceBaseDevice(new CDeviceInfo(UnreadPlcDevice(1)), true);
    Refresh(*object, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(object->GetEmbeddedScreen(), nullptr) << "a failed read hides the screen";
    Refresh(*object, &changed);
    EXPECT_TRUE(changed) << "and reports a change while it lasts";
}

TEST_F(BitWndObjTest, TouchesReachTheEmbeddedScreenOnlyWhileItShows)
{
    const CDeviceInfo bit = HwBit(6);
    Set<uint8_t>(bit, 1);
    auto object = Embedded(bit, 1);
    Refresh(*object);
    CScreen* screen = object->GetEmbeddedScreen();
    ASSERT_NE(screen, nullptr);
    // The child's rectangle is in the same coordinates as the touch: (85, 45) lies inside it, and
    // it lies inside the screen placed at (70, 30).
    auto* child = new TestObject(QRect(80, 40, 10, 10));
    auto* action = new RecordingAction;
    child->SetAction(action);
    child->SetTrigger(new CDefaultTrigger);
    ASSERT_TRUE(screen->Add(child));
    Refresh(*object);

    bool hit = false;
    std::vector<CObjectAction*> actions;
    std::recursive_mutex* lock = nullptr;
    bool* flag = nullptr;
    const uint32_t status = object->FindAction(QPoint(85, 45), &hit, actions, &lock, &flag);
    EXPECT_TRUE(hit);
    EXPECT_TRUE(status & CGraphic::kStopSearch);
    EXPECT_EQ(actions, std::vector<CObjectAction*>{action});
    EXPECT_EQ(lock, static_cast<CEmbeddedScreen*>(screen)->GetOwnLock());
    EXPECT_TRUE(object->IsValidObjAction(action));

    Set<uint8_t>(bit, 0);
    Refresh(*object);
    // The results of the first search are cleared, so that a search that finds nothing cannot pass
    // on old values.
    hit = false;
    actions.clear();
    EXPECT_EQ(object->FindAction(QPoint(85, 45), &hit, actions, &lock, &flag), 0u);
    EXPECT_FALSE(hit);
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(object->IsValidObjAction(action));
}

TEST_F(BitWndObjTest, AFixedObjectShowsItsScreenFromTheFirstOpenOnly)
{
    CFixedEmbeddedWndObj object(nullptr, 5, 2, kSubScreen, 100, 50, 0x31, nullptr, nullptr);
    object.Open();
    ASSERT_NE(object.GetEmbeddedScreen(), nullptr);
    EXPECT_TRUE(object.IsShown());
    // Low nibble 1 keeps x at 100, and high nibble 3 takes the full height off y: 50 - 40 = 10.
    const QRect placed(100, 10, 60, 40);
    EXPECT_EQ(object.GetEmbeddedScreen()->GetRect(), placed) << "anchor 0x31: the bottom-left corner on the point";
    bool changed = false;
    EXPECT_EQ(Refresh(object, &changed), QRegion(placed));
    EXPECT_TRUE(changed);

    // The host closes and opens again without being rebuilt.
    object.Close();
    EXPECT_EQ(object.GetEmbeddedScreen(), nullptr);
    object.Open();
    // The second Open does not bring the screen back: an object that has been closed has to be
    // rebuilt to show it again.
    EXPECT_EQ(object.GetEmbeddedScreen(), nullptr);

    // Screen 99 of group 2 has no record, so Open leaves the object hidden and without a screen.
    CFixedEmbeddedWndObj missing(nullptr, 6, 2, 0x20063, 0, 0, 0x11, nullptr, nullptr);
    missing.Open();
    EXPECT_FALSE(missing.IsShown());
    EXPECT_EQ(missing.GetEmbeddedScreen(), nullptr);
}
