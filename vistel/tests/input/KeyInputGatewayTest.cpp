/*
 * Follows an input from the touch to its end through the key input gateway. The touched position
 * is set, an adapter is attached, a posted message asks for the keypad window, and keys go to the
 * current adapter until Enter, Cancel or a second touch ends the input. No real window opens: the
 * messages are collected, and Deliver plays the screen's part with the window broker. The gateway,
 * the broker and the memories are single instances that outlive a test, so TearDown resets them.
 */
#include "include/UserMessages.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/windows/WindowBroker.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr platform::WindowId kDisplay = 600;
constexpr uint32_t kKeypadScreen = 0x30009;

// Stands in for the keypad's window and offers nothing but an id.
class KeypadWindow : public CTicketWindow {
public:
    explicit KeypadWindow(platform::WindowId id) : m_id(id) {}
    platform::WindowId GetId() const override { return m_id; }

private:
    platform::WindowId m_id;
};

// A 640 x 480 display whose keypad screen is 100 x 80.
class KeyInputGatewayTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        CSharedMemory::Instance()->Init();
        CScreenList* screens = CScreenList::Instance();
        // The screen number is in two parts: 3, and 0x30009 & 0xFFFF = 9. Adapters name the screen
        // by the whole value.
        CScreenInfo* keypad = screens->AddScreenInfoObj(3, kKeypadScreen & 0xFFFF);
        keypad->SetWidth(100);
        keypad->SetHeight(80);
        _tagDispDevInfo display;
        display.window = kDisplay;
        display.width = 640;
        display.height = 480;
        screens->InsertDisplayInfo(&display);
        // Creates the broker for this display, which Deliver later fetches by the same id.
        CWindowBroker::Instance(kDisplay)->Init(2);
        gateway = CKeyInputGateway::Instance();
        gateway->Init();
    }
    void TearDown() override
    {
        gateway->Close();
        // Plays a close request that Close may have posted. This has to happen while the broker
        // still exists, since the ticket is found and deleted through it.
        Deliver();
        CKeyInputGateway::ResetForTesting();
        CWindowBroker::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ProjectTest::TearDown();
    }

    // Plays the screen window: opens and closes keypad tickets as posted.
    void Deliver()
    {
        CWindowBroker* broker = CWindowBroker::GetInstance(kDisplay);
        for (const auto& message : poster.Messages()) {
            // Both messages carry the address of their ticket in wParam.
            auto* ticket = reinterpret_cast<CWindowTicket*>(message.wParam);
            // A ticket already in the list keeps its window: a repeated open message adds nothing.
            if (message.message == UM_OPEN_KEYPAD_WND && !broker->IsExistedInKeyPadList(ticket)) {
                ticket->SetWndDlg(new KeypadWindow(900));
                broker->AddTicket(ticket, 0);
            } else if (message.message == UM_CLOSE_KEYPAD_WND && broker->RemoveKeyPadTicket(ticket)) {
                // The broker has just given the ticket up, so it is closed and deleted here.
                ticket->Close();
                delete ticket;
            }
        }
        delivered += poster.Messages().size();
        // Keeps a message from being played twice, and lets the counts in the tests start again
        // from zero after each Deliver.
        poster.Clear();
    }

    // Makes an adapter for two characters that writes one HW word and asks for the given keypad
    // screen.
    std::unique_ptr<CInputASCIIAdapter> Adapter(uint32_t word, uint32_t keypad = kKeypadScreen)
    {
        auto adapter = std::make_unique<CInputASCIIAdapter>(2, false, nullptr);
        auto* device = new CDeviceInfo;
        device->m_bInternal = 1;
        device->m_Device.m_nConnection = 0;
        device->m_Device.m_nAccessType = DEV_TYPE_WORD;
        device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, word);
        device->m_Device.m_nSize = 2;
        adapter->ReplaceDevice(device, true);
        adapter->SetDigits(2, 0);
        adapter->SetUseKeypad(1);
        adapter->SetKeypadScreen(keypad);
        adapter->SetTrigger(new CDefaultTrigger);
        return adapter;
    }
    static std::array<char, 2> Written(const CInputBufferAdapter& adapter)
    {
        std::array<char, 2> bytes{};
        CInternalMemory::GetInstance()->GetDevData(*adapter.GetWriteDevice(), bytes.data(), 2);
        return bytes;
    }
    // A touch at (x, y) of an object at (objectX, objectY) of the given width.
    void Touch(int x, int y, int objectX, int objectY, int width)
    {
        gateway->SetTouchedPosition(kDisplay, x, y);
        // The two object values act as the touch's offset inside the object and are taken off the
        // touched point: a touch at 15 with offset 5 puts the object's edge at 10.
        gateway->AdjustPosition(objectX, objectY, width, 20, true);
    }
    // Makes the adapter a member of the group. The adapter and the gateway are both given its
    // order, by which Enter finds the next one.
    void Group(CInputBufferAdapter& adapter, uint32_t order)
    {
        adapter.SetOwnerDrawn(1);
        adapter.SetGroupOrderInfo(true, 1, 3, 0, order);
        gateway->InsertGroupOrderInfo(1, 6, 0, order, &adapter, adapter.GetTrigger());
    }
    // Attaches as a touch does: the touched display is known by then.
    bool Attach(CInputBufferAdapter& adapter)
    {
        // The position is read back and set again unchanged, so only the display is renewed and
        // the keypad's place is not affected.
        int x = 0, y = 0;
        gateway->GetTouchedPosition(x, y);
        gateway->SetTouchedPosition(kDisplay, x, y);
        gateway->LockAutoCursor();
        const bool attached = gateway->AttachAdapter(&adapter, kDisplay, true);
        gateway->UnlockAutoCursor();
        return attached;
    }

    platform::RecordingPoster poster;
    platform::ScopedPoster scoped{poster};
    CKeyInputGateway* gateway = nullptr;
    size_t delivered = 0;
};

}  // namespace

TEST_F(KeyInputGatewayTest, ASecondTouchOfTheSameObjectEndsItsInput)
{
    auto adapter = Adapter(10);
    Touch(20, 30, 10, 20, 50);
    ASSERT_TRUE(Attach(*adapter));
    EXPECT_TRUE(adapter->IsActive());
    ASSERT_EQ(poster.Count(UM_OPEN_KEYPAD_WND), 1u);
    // Opens the window and clears the messages, so the count below sees only what the second touch
    // posts.
    Deliver();

    // The same adapter is still current, so attaching it again answers false and ends the input.
    EXPECT_FALSE(Attach(*adapter));
    EXPECT_FALSE(adapter->IsActive());
    EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
    EXPECT_EQ(poster.Count(UM_CLOSE_KEYPAD_WND), 1u);
}

TEST_F(KeyInputGatewayTest, WithoutAKeypadScreenTheAdapterAttachesWithoutAWindow)
{
    // SetUp adds no screen for 0x30077, so there is no keypad to open.
    auto adapter = Adapter(10, 0x30077);
    EXPECT_TRUE(Attach(*adapter));
    EXPECT_EQ(gateway->GetCurAdapter(), adapter.get());
    EXPECT_TRUE(poster.Messages().empty());
    EXPECT_EQ(gateway->GetKeypadTicket(), nullptr);
}

TEST_F(KeyInputGatewayTest, TheKeypadOpensBesideTheTouchedObject)
{
    // Touch point and object: the keypad is 100 wide and 100 tall with its title.
    const struct {
        // Traced on the 640 x 480 display: 10 + 50 = 60 leaves room on the right. 630 + 100 passes
        // 640, so the keypad goes to 600 - 100 = 500. With 610 + 100 too wide and 50 - 100 below
        // zero it goes to the corner. 450 + 100 passes 480, so it moves up to 380.
        int objectX, objectY, width;
        QPoint expected;
        const char* why;
    } table[] = {
        {10, 10, 50, QPoint(60, 10), "right of the object"},
        {600, 10, 30, QPoint(500, 10), "no room right: left of it"},
        {50, 10, 560, QPoint(0, 0), "room on neither side"},
        {10, 450, 50, QPoint(60, 380), "moved up until it fits"},
    };
    for (const auto& row : table) {
        auto adapter = Adapter(10);
        Touch(row.objectX + 5, row.objectY + 5, 5, 5, row.width);
        ASSERT_TRUE(Attach(*adapter)) << row.why;
        ASSERT_NE(gateway->GetKeypadTicket(), nullptr) << row.why;
        EXPECT_EQ(gateway->GetKeypadTicket()->GetPosition(), row.expected) << row.why;
        // The adapter dies at the end of the pass, so the gateway has to let go of it first.
        // Delivering the close then removes the ticket before the next one is placed.
        gateway->DetachAdapter();
        Deliver();
    }
}

TEST_F(KeyInputGatewayTest, EnterInAGroupOfTwoMovesOnAndKeepsTheKeypad)
{
    auto first = Adapter(10);
    auto second = Adapter(11);
    Group(*first, 1);
    Group(*second, 2);
    ASSERT_TRUE(Attach(*first));
    Deliver();
    gateway->SetInputKey(0, 24, 0);
    // Enter writes the first text and makes the second adapter current without a new touch.
    EXPECT_TRUE(gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0));
    EXPECT_EQ(Written(*first), (std::array<char, 2>{'x', 0}));
    EXPECT_EQ(gateway->GetCurAdapter(), second.get());
    EXPECT_EQ(poster.Count(UM_CLOSE_KEYPAD_WND), 0u) << "the keypad stays open";
    EXPECT_EQ(poster.Count(UM_OPEN_KEYPAD_WND), 1u) << "and is sent the next object's screen";
    // The open message finds its ticket already listed, so the keypad keeps its window.
    Deliver();

    // Alone in its group, Enter closes the keypad.
    gateway->RemoveGroupOrderInfo(1, 0, 1, first.get());
    // Key 25 types 'y' into the second adapter, the only one left in the group.
    gateway->SetInputKey(0, 25, 0);
    gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0);
    EXPECT_EQ(Written(*second), (std::array<char, 2>{'y', 0}));
    EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
    EXPECT_EQ(poster.Count(UM_CLOSE_KEYPAD_WND), 1u);
}

TEST_F(KeyInputGatewayTest, CancelWritesNothingAndClosesTheKeypad)
{
    auto adapter = Adapter(12);
    ASSERT_TRUE(Attach(*adapter));
    gateway->SetInputKey(0, 17, 0);
    // Proves that the key arrived, so the zeros read below come from the cancel and not from a
    // lost key.
    EXPECT_EQ(gateway->GetInputData(), QStringLiteral("q"));
    EXPECT_TRUE(gateway->SetInputKey(0, KEYPAD_KEY_CANCEL, 0));
    EXPECT_EQ(Written(*adapter), (std::array<char, 2>{0, 0}));
    EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
    EXPECT_EQ(poster.Count(UM_CLOSE_KEYPAD_WND), 1u);
    EXPECT_FALSE(gateway->SetInputKey(0, 1, 0)) << "no adapter: keys do nothing";
}
