/*
 * Drives a numeric input from touch to written value, with the project, the shared memory, the
 * window broker and the key input gateway all in place. Build() puts the object on the screen, and
 * Touch() runs the action it offers, which makes the gateway post a request for a keypad. No
 * message loop runs: the poster only records, and Deliver() must be called to act on the posts,
 * both after the touch and after Enter. The value typed is then read back from internal memory at
 * word 31.
 */
#include "include/UserMessages.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/Poster.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/input/NumericAdapters.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/values/NumOutObject.h"
#include "vistel/windows/WindowBroker.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr platform::WindowId kDisplay = 600;
constexpr uint16_t kKeypadNumber = 9;
constexpr uint16_t kEnter = KEYPAD_KEY_ENTER;

// Gives a keypad ticket a window object without opening a real window; its ID differs from that of
// the display.
class KeypadWindow : public CTicketWindow {
public:
    platform::WindowId GetId() const override { return 900; }
};

CDeviceInfo Hw(uint8_t type, uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, type, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

// A numeric input on a 640 x 480 display whose keypad screen is 100 x 80:
// the touch goes through the object's action to the key input gateway, which
// asks the screen window for the keypad.
class NumericInputSeamTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        // Registered as kind 3, number 9, which the ticket later reports as 0x30009. The record
        // names the same pair, so the two must be changed together.
        CScreenInfo* keypad = CScreenList::Instance()->AddScreenInfoObj(3, kKeypadNumber);
        keypad->SetWidth(100);
        keypad->SetHeight(80);
        _tagDispDevInfo display;
        display.window = kDisplay;
        display.width = 640;
        display.height = 480;
        CScreenList::Instance()->InsertDisplayInfo(&display);
        CWindowBroker::Instance(kDisplay)->Init(2);
        CKeyInputGateway::Instance()->Init();
        screen = std::make_unique<CBaseScreen>(nullptr, 0x60001, 640, 480, nullptr);
        screen->SetScreenType(CGraphic::kScreenTypeBase);
    }
    void TearDown() override
    {
        // Closing may post a last close message, so Deliver() has to follow while the broker still
        // exists; otherwise an open ticket would be left undeleted. The singletons are reset only
        // after the screen is gone.
        CKeyInputGateway::GetInstance()->Close();
        Deliver();
        screen.reset();
        CKeyInputGateway::ResetForTesting();
        CWindowBroker::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ProjectTest::TearDown();
    }
    // Plays the screen window: opens and closes keypad tickets as posted.
    void Deliver()
    {
        CWindowBroker* broker = CWindowBroker::GetInstance(kDisplay);
        for (const auto& message : poster.Messages()) {
            auto* ticket = reinterpret_cast<CWindowTicket*>(message.wParam);
            // A ticket already in the broker's list is passed over, so a repeated open message
            // neither gives it a second window nor counts twice in opened.
            if (message.message == UM_OPEN_KEYPAD_WND && !broker->IsExistedInKeyPadList(ticket)) {
                ticket->SetWndDlg(new KeypadWindow);
                broker->AddTicket(ticket, 0);
                opened.push_back(ticket->GetScreenID());
            } else if (message.message == UM_CLOSE_KEYPAD_WND && broker->RemoveKeyPadTicket(ticket)) {
                // Reached only if the broker had the ticket and let it go, so each ticket is
                // deleted once.
                ticket->Close();
                delete ticket;
                ++closed;
            }
        }
        // The messages carry raw ticket pointers. If they stayed, the next call would replay an
        // open message for a ticket that may have been deleted.
        poster.Clear();
    }
    static uint16_t Written()
    {
        uint16_t value = 0;
        // Reads the same device that Record() names as the write target; both must stay at word
        // 31.
        CInternalMemory::GetInstance()->GetDevData(Hw(DEV_TYPE_WORD, 31, 2), &value, 2);
        return value;
    }
    CAbstractNumOutObject* Build(const testsupport::NumInputRecord& record)
    {
        // Null out pointers make the builder place the object on the screen, which then owns it.
        // It is fetched back by 6, the depth passed in, and the result is null if that child is
        // not a numeric object.
        const QByteArray bytes = testsupport::WriteNumInputRecord(record);
        bool flag = false;
        const bool built = CGraphicFactory()._CreateIONumObject(
            screen.get(), {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}, 4, 6,
            reinterpret_cast<uintptr_t>(screen.get()), 0, flag, nullptr, nullptr);
        EXPECT_TRUE(built);
        return dynamic_cast<CAbstractNumOutObject*>(screen->GetChild(6));
    }
    // Touches the object at (x, y) and runs what the touch offers.
    bool Touch(CAbstractNumOutObject& object, int x, int y)
    {
        // The hit is required even where no action is offered, so a false result means that the
        // object was touched but had nothing to run, not that the point missed it.
        std::vector<CObjectAction*> actions;
        bool hit = false;
        object.FindAction(QPoint(x, y), &hit, actions, nullptr, nullptr);
        EXPECT_TRUE(hit);
        if (actions.empty())
            return false;
        // The gateway is told the position before the action runs, because the action already
        // leads to the request for a keypad.
        CKeyInputGateway::GetInstance()->SetTouchedPosition(kDisplay, x, y);
        actions.front()->DoAction(kDisplay, nullptr);
        Deliver();
        return true;
    }

    // Declared before scopedPoster, which refers to it, so it is also destroyed after it.
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    std::unique_ptr<CBaseScreen> screen;
    std::vector<uint32_t> opened;
    int closed = 0;
};

testsupport::NumInputRecord Record()
{
    testsupport::NumInputRecord record;
    record.keypadKind = 3;
    record.keypadNumber = kKeypadNumber;
    record.write = Hw(DEV_TYPE_WORD, 31, 2);
    // Leaves room for the typed 42, so that Enter is not refused for its range.
    record.maximum = 500;
    record.display.x = 100;
    record.display.y = 100;
    return record;
}

}  // namespace

TEST_F(NumericInputSeamTest, ATouchOpensTheKeypadAndEnterWritesTheTypedValue)
{
    CAbstractNumOutObject* object = Build(Record());
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(Touch(*object, 110, 105));
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    EXPECT_EQ(gateway->GetCurAdapter(), object->GetInputAdapter());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], 0x30000u | kKeypadNumber);

    // Digit keys are numbered from 33 for 0, so 37 types a 4 and 35 a 2.
    for (uint16_t key : {uint16_t(33 + 4), uint16_t(33 + 2)})
        gateway->SetInputKey(0, key, 0);
    EXPECT_EQ(gateway->GetInputData(), QStringLiteral("42"));
    gateway->SetInputKey(0, kEnter, 0);
    // Enter writes the value and ends the input, but the keypad's ticket is closed only when the
    // posted message is delivered.
    Deliver();
    EXPECT_EQ(Written(), 42);
    EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
    EXPECT_EQ(closed, 1);
}

TEST_F(NumericInputSeamTest, AnAutoCursorInputOffersNoActionToATouch)
{
    testsupport::NumInputRecord record = Record();
    // Bit 0 of word 45, that is, position 720. This device is the only difference from the record
    // that opens a keypad in the other test.
    record.autoCursor = Hw(DEV_TYPE_BIT, 16 * 45, 1);
    CAbstractNumOutObject* object = Build(record);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(Touch(*object, 110, 105));
    EXPECT_EQ(CKeyInputGateway::GetInstance()->GetCurAdapter(), nullptr);
    EXPECT_TRUE(opened.empty());
}
