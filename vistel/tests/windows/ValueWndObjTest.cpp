/*
 * Checks how a device value selects the screen a popup or embedded window object shows. The first
 * test covers the bare conversion from value to screen number. The others write a value to an HW
 * word, build an object over it and refresh it, twice at the start because the first refresh shows
 * nothing yet. Popups answer with open and close requests that the fixture's poster records, and
 * ticket changes made by the screen window appear after Deliver has played them. Embedded objects
 * are judged by the region they redraw and the screen they hold.
 */
#include "vistel/screens/Screen.h"
#include "vistel/tests/windows/WndObjFixture.h"
#include "vistel/windows/ValueWndObj.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

class ValueWndObjTest : public WndObjTest {
protected:
    void SetUp() override
    {
        WndObjTest::SetUp();
        // Popups use kind 3 and embedded objects kind 2. The tests expect ids with the kind in the
        // upper 16 bits and the number in the lower, so popup screen 12 is 0x3000C and embedded
        // screen 4 is 0x20004.
        for (uint16_t number : {1, 2, 3, 12})
            AddScreen(3, number, 100, 60);
        AddScreen(2, 4, 40, 30);
        AddScreen(2, 5, 40, 30);
    }

    // An object of the record's template and value type over a HW word.
    std::unique_ptr<CBaseWndObj> Make(bool popup, bool indirect, uint8_t valueType, const CDeviceInfo& device,
                                      uint8_t anchor = 0x11)
    {
        ValueWndForm form;
        form.popup = popup;
        form.indirect = indirect;
        form.valueType = valueType;
        form.depth = 2;
        form.window = kScreenWindow;
        form.screenKind = popup ? 3 : 2;
        form.x = 10;
        form.y = 20;
        form.anchor = anchor;
        std::unique_ptr<CBaseWndObj> object = NewValueWndObj(form);
        // The device is copied for the object, so the caller may pass a temporary. A null object
        // is handed back as it is.
        if (object)
            object->SetBaseDevice(new CDeviceInfo(device));
        return object;
    }
    static CDeviceInfo Word(uint16_t size) { return HwDevice(DEV_TYPE_WORD, 200, size); }
    // The cast is unchecked: use this on objects made with popup false, and TicketOf on those made
    // with popup true.
    static CScreen* EmbeddedOf(CBaseWndObj& object)
    {
        return static_cast<CEmbeddedWndBase&>(object).GetEmbeddedScreen();
    }
    static CWindowTicket* TicketOf(CBaseWndObj& object) { return static_cast<CPopupWndBase&>(object).GetTicket(); }
};

}  // namespace

TEST(ScreenNumberOfTest, AValueNamesAScreenOnlyInItsTypesRange)
{
    EXPECT_EQ(ScreenNumberOf<int16_t>(0), std::nullopt);
    EXPECT_EQ(ScreenNumberOf<int16_t>(-3), std::nullopt);
    EXPECT_EQ(ScreenNumberOf<int16_t>(7), 7);
    EXPECT_EQ(ScreenNumberOf<uint16_t>(0), std::nullopt);
    EXPECT_EQ(ScreenNumberOf<uint16_t>(0xFFFF), 0xFFFF);
    EXPECT_EQ(ScreenNumberOf<int32_t>(65537), 1) << "the low 16 bits";
    // The low 16 bits of -65535 are 0x0001, so the sign must be judged on the full value before it
    // is cut down.
    EXPECT_EQ(ScreenNumberOf<int32_t>(-65535), std::nullopt);
    EXPECT_EQ(ScreenNumberOf<uint32_t>(0x10000), 0) << "not 0, yet screen 0";
    EXPECT_EQ(ScreenNumberOf<float>(2.9f), 2);
    // 0.5 is above zero and so names a screen, but dropping the fraction leaves number 0.
    EXPECT_EQ(ScreenNumberOf<float>(0.5f), 0);
    EXPECT_EQ(ScreenNumberOf<float>(0.0f), std::nullopt);
    EXPECT_EQ(ScreenNumberOf<float>(std::nanf("")), std::nullopt);
    EXPECT_EQ(ScreenNumberOf<float>(std::numeric_limits<float>::infinity()), 0) << "no integer holds it";
    // As an unsigned 32-bit integer this would be 0xB2D05E00 with low bits 0x5E00. The expected 0
    // shows that it is treated like infinity instead.
    EXPECT_EQ(ScreenNumberOf<float>(3e9f), 0);
}

TEST_F(ValueWndObjTest, AnIndirectPopupOpensTheScreenItsValueNames)
{
    struct Case {
        const char* what;
        uint8_t valueType;
        uint32_t raw;
        std::optional<uint32_t> screen;
    };
    const float twoPointNine = 2.9f;
    uint32_t floatBits = 0;
    // Copies the bit pattern; a plain conversion to uint32_t would store 2 and lose the float.
    std::memcpy(&floatBits, &twoPointNine, 4);
    // BCD digits are read as decimal, so 0x0012 is screen 12, or 0xC in the id. The A in 0x001A is
    // no decimal digit, so that value names nothing.
    const Case cases[] = {
        {"short 0", 0x11, 0, std::nullopt},
        {"short -3", 0x11, 0xFFFD, std::nullopt},
        {"short 3", 0x11, 3, 0x30003},
        {"int 65537", 0x21, 65537, 0x30001},
        {"unsigned int 2", 0x22, 2, 0x30002},
        {"float 2.9", 0x24, floatBits, 0x30002},
        {"BCD 0x0012", 0x13, 0x0012, 0x3000C},
        {"BCD 0x001A", 0x13, 0x001A, std::nullopt},
        {"BCD32 0x00000012", 0x23, 0x12, 0x3000C},
        {"unsigned short 99, no record", 0x12, 99, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CDeviceInfo device = Word((c.valueType & 0xF0) == 0x20 ? 4 : 2);
        // Four bytes are written even for a 2-byte device. Both sizes start at index 200, so the
        // short cases read the low half of raw.
        Set<uint32_t>(Word(4), c.raw);
        auto object = Make(true, true, c.valueType, device);
        ASSERT_NE(object, nullptr);
        // The poster keeps the messages of earlier cases, so the opens are counted from here.
        const size_t before = Opens();
        object->MakeDrawRegion(nullptr, true);
        object->MakeDrawRegion(nullptr, true);
        CWindowTicket* ticket = TicketOf(*object);
        EXPECT_EQ(Opens(), before + (c.screen ? 1 : 0));
        EXPECT_EQ(ticket ? std::optional<uint32_t>(ticket->GetScreenID()) : std::nullopt, c.screen);
        // The ticket has to be checked before this point, because Deliver deletes a ticket once it
        // handles its close request.
        object.reset();
        Deliver();
    }
}

TEST_F(ValueWndObjTest, AChangedValueSwitchesTheOpenWindowAndOneThatNamesNothingClosesIt)
{
    const CDeviceInfo word = Word(2);
    Set<uint16_t>(word, 1);
    auto object = Make(true, true, 0x12, word);
    object->MakeDrawRegion(nullptr, true);
    object->MakeDrawRegion(nullptr, true);
    Deliver();
    CWindowTicket* ticket = TicketOf(*object);
    ASSERT_NE(ticket, nullptr);

    Set<uint16_t>(word, 3);
    object->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Requests().back(), std::make_pair(UM_OPEN_POPUP_WND, ticket)) << "the same window switches";
    // The broker already holds this ticket, so Deliver applies the pending screen with
    // ChangeTicket and creates no second window.
    Deliver();
    EXPECT_EQ(ticket->GetScreenID(), 0x30003u);
    object->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Opens(), 2u) << "an unchanged value asks nothing";

    Set<uint16_t>(word, 0);
    object->MakeDrawRegion(nullptr, true);
    // The object lets go of its ticket at once, but the close request waits for the Deliver in
    // TearDown, so the pointer compared here is still valid.
    EXPECT_EQ(Requests().back(), std::make_pair(UM_CLOSE_POPUP_WND, ticket));
    EXPECT_EQ(TicketOf(*object), nullptr);
}

TEST_F(ValueWndObjTest, AValuePopupHiddenByHandIsShownAgainUntilClosedByItsHost)
{
    const CDeviceInfo word = Word(2);
    Set<uint16_t>(word, 2);
    auto object = Make(true, false, 0x12, word);
    object->InsertCase(Condition(Below(10)), 2);
    object->MakeDrawRegion(nullptr, true);
    object->MakeDrawRegion(nullptr, true);
    Deliver();
    CWindowTicket* ticket = TicketOf(*object);
    ASSERT_NE(ticket, nullptr);

    ticket->HideWindow();
    EXPECT_EQ(Requests().back(), std::make_pair(UM_OPEN_POPUP_WND, ticket));
    // Delivering the repeated open request is what clears the hide mode.
    Deliver();
    EXPECT_FALSE(ticket->GetHideMode());

    object->ClosePopupWindow();
    EXPECT_EQ(Requests().back(), std::make_pair(UM_CLOSE_POPUP_WND, ticket));
    // Deletes the ticket, so the local pointer must not be used after this.
    Deliver();
    object->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(TicketOf(*object), nullptr) << "the same value does not reopen it";
}

TEST_F(ValueWndObjTest, TheFirstHoldingCaseWinsAndACaseWithTheSameScreenKeepsTheWindow)
{
    const CDeviceInfo word = Word(2);
    Set<uint16_t>(word, 5);
    auto object = Make(true, false, 0x12, word);
    object->InsertCase(Condition(Below(10)), 1);
    object->InsertCase(Condition(Below(100)), 2);
    object->InsertCase(Condition(Below(1000)), 2);
    object->MakeDrawRegion(nullptr, true);
    object->MakeDrawRegion(nullptr, true);
    ASSERT_NE(TicketOf(*object), nullptr);
    EXPECT_EQ(TicketOf(*object)->GetScreenID(), 0x30001u) << "5 < 10 and 5 < 100: the first case";
    Deliver();

    Set<uint16_t>(word, 50);
    object->MakeDrawRegion(nullptr, true);
    Deliver();
    EXPECT_EQ(TicketOf(*object)->GetScreenID(), 0x30002u);
    const size_t requests = Requests().size();
    // 500 fails the limits 10 and 100 and holds for 1000, which also selects screen 2.
    Set<uint16_t>(word, 500);
    object->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Requests().size(), requests) << "another case with the same screen changes nothing";

    Set<uint16_t>(word, 5000);
    object->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(Requests().back().first, UM_CLOSE_POPUP_WND) << "no case holds";
    EXPECT_EQ(TicketOf(*object), nullptr);
    // After a close because no case held, a value that selects a screen opens a popup again,
    // unlike the close by the host in the test above.
    Set<uint16_t>(word, 50);
    object->MakeDrawRegion(nullptr, true);
    EXPECT_NE(TicketOf(*object), nullptr);
}

TEST_F(ValueWndObjTest, APopupWhoseAnchorGivesNoPositionHoldsNoTicket)
{
    const CDeviceInfo word = Word(2);
    Set<uint16_t>(word, 1);
    for (bool indirect : {true, false}) {
        // Anchor 0x41 replaces the default 0x11. The indirect object ignores the case and takes
        // the screen from the value itself.
        auto object = Make(true, indirect, 0x12, word, 0x41);
        object->InsertCase(Condition(Below(10)), 1);
        object->MakeDrawRegion(nullptr, true);
        object->MakeDrawRegion(nullptr, true);
        EXPECT_EQ(TicketOf(*object), nullptr);
        Set<uint16_t>(word, 2);
        object->MakeDrawRegion(nullptr, true);
        EXPECT_EQ(TicketOf(*object), nullptr) << "a later selection does not open it at no position either";
        // Restores the value so that the second pass also starts from 1.
        Set<uint16_t>(word, 1);
    }
    EXPECT_TRUE(poster.Messages().empty());
}

TEST_F(ValueWndObjTest, AnEmbeddedValueObjectReplacesItsScreenWithTheSelection)
{
    const CDeviceInfo word = Word(2);
    Set<uint16_t>(word, 4);
    auto object = Make(false, true, 0x12, word);
    bool changed = false;
    Refresh(*object, &changed);
    EXPECT_FALSE(changed) << "the first refresh only arms the object";
    // The corner comes from the form's x and y, the size from the record of screen 4.
    EXPECT_EQ(Refresh(*object, &changed), QRegion(QRect(10, 20, 40, 30)));
    EXPECT_TRUE(changed);
    ASSERT_NE(EmbeddedOf(*object), nullptr);
    EXPECT_EQ(EmbeddedOf(*object)->GetScreenId(), 0x20004u);
    EXPECT_EQ(EmbeddedOf(*object)->GetObjectID(), 0u);

    Set<uint16_t>(word, 5);
    Refresh(*object, &changed);
    EXPECT_TRUE(changed);
    ASSERT_NE(EmbeddedOf(*object), nullptr);
    EXPECT_EQ(EmbeddedOf(*object)->GetScreenId(), 0x20005u);

    // The old screen 5 must go even though nothing can take its place.
    Set<uint16_t>(word, 9);
    Refresh(*object, &changed);
    EXPECT_EQ(EmbeddedOf(*object), nullptr) << "screen 9 has no record";
    Refresh(*object, &changed);
    EXPECT_FALSE(changed) << "the same value does not try again";
}

TEST_F(ValueWndObjTest, ACaseEmbeddedObjectShowsItsScreenAgainWhenReadingRecovers)
{
    const CDeviceInfo word = Word(2);
    Set<uint16_t>(word, 5);
    auto object = Make(false, false, 0x12, word);
    object->InsertCase(Condition(Below(10)), 4);
    object->InsertCase(Condition(Below(100)), 4);
    Refresh(*object);
    Refresh(*object);
    CScreen* first = EmbeddedOf(*object);
    ASSERT_NE(first, nullptr);
    Set<uint16_t>(word, 50);
    bool changed = false;
    Refresh(*object, &changed);
    EXPECT_EQ(EmbeddedOf(*object), first) << "the same screen stays untouched";

    // Every read of this device fails, so there is no value to select by and the shown screen is
    // dropped.
    object->ReplaceBaseDevice(new CDeviceInfo(UnreadPlcDevice(2)), true);
    Refresh(*object, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(EmbeddedOf(*object), nullptr);
    // The word still holds 50, which selects screen 4 as before. If the object kept its old
    // selection through the failed read, it would see no change here and stay empty.
    object->ReplaceBaseDevice(new CDeviceInfo(word), true);
    Refresh(*object, &changed);
    EXPECT_TRUE(changed);
    ASSERT_NE(EmbeddedOf(*object), nullptr);
    EXPECT_EQ(EmbeddedOf(*object)->GetScreenId(), 0x20004u);
}
