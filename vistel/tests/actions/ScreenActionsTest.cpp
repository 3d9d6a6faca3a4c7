/*
 * Checks the actions that reach beyond device memory: screen switches, key switches, exit switches
 * and the login. Their effects show up as messages in a recording poster, as HS words for the
 * global windows, or as text in the adapter attached to the key gateway. The fixture builds a
 * small project with its singletons and a screen history, and resets them afterwards because they
 * outlive a single test. For the login the entry adapter is attached at the press, keys are fed
 * through the gateway, and Enter or the action's destruction decides the outcome.
 */
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/tests/ProjectFixture.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"

#include <gtest/gtest.h>

namespace {

// Two different ids, so a test can tell whether a message went to the screen's own window or to
// the main window.
constexpr platform::WindowId kScreenWindow = 700;
constexpr platform::WindowId kMainWindow = 701;

// Puts the value into HW memory and returns a new device for that word, which the test passes on
// to the action.
CDeviceInfo* HwWord(uint32_t word, uint16_t value)
{
    auto* device = new CDeviceInfo;
    device->m_bInternal = 1;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nAccessType = DEV_TYPE_WORD;
    device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, word);
    device->m_Device.m_nSize = 2;
    CInternalMemory::GetInstance()->SetDevData(*device, &value, 2);
    return device;
}

// Base screens 1 to 3; screen 2 is shown, screen 1 was shown before it.
class ScreenActionsTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        CSharedMemory::Instance()->Init();
        CSpecialDevManager::Instance();
        CProductInfo::SetMainWindow(kMainWindow);
        screens = CScreenList::Instance();
        for (uint16_t number : {1, 2, 3})
            screens->AddScreenInfoObj(6, number);
        property = CProjectProperty::Instance();
        // Two calls in this order are what build the history: the second makes 2 the current
        // screen and leaves 1 as the one before it, which a target of 0xFFFF goes back to.
        property->SetCurBaseScreen(0, 1);
        property->SetCurBaseScreen(0, 2);
    }
    void TearDown() override
    {
        // The gateway and the device singletons go before the base fixture takes down the project
        // they were set up on.
        CKeyInputGateway::ResetForTesting();
        CSpecialDevManager::ResetForTesting();
        CProductInfo::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ProjectTest::TearDown();
    }
    static uint16_t HSWordValue(uint32_t address)
    {
        // Starts at a value no check expects, so a read that writes nothing does not pass for 0.
        uint16_t value = 0xABCD;
        CSpecialDevManager::sReadHSDevice(address, &value, 2, true);
        return value;
    }

    platform::RecordingPoster poster;
    platform::ScopedPoster scoped{poster};
    CScreenList* screens = nullptr;
    CProjectProperty* property = nullptr;
};

}  // namespace

TEST_F(ScreenActionsTest, AScreenSwitchAsksForExistingScreensThatAreNotShown)
{
    const struct {
        uint8_t kind;
        uint32_t number;
        uint16_t device;  // 0: no screen-number device
        int64_t posted;   // the screen asked for, -1 for none
        const char* why;
    } table[] = {
        {GOTO_BASE_SCREEN, 3, 0, 3, "an existing screen"},
        {GOTO_BASE_SCREEN, 0xFFFF, 0, 1, "0xFFFF: the previous base screen"},
        {GOTO_BASE_SCREEN, 2, 0, -1, "the screen already shown"},
        {GOTO_BASE_SCREEN, 9, 0, -1, "a screen that does not exist"},
        {GOTO_BASE_SCREEN, 3, 0xFFFF, -1, "a device reading 0xFFFF"},
        {GOTO_BASE_SCREEN, 2, 3, 3, "the device's number replaces the stored one"},
        {GOTO_GLOBAL_WINDOW1, 0xFFFF, 0, -1, "0xFFFF means nothing to a global window"},
        {5, 3, 0, -1, "a kind without a target"},
    };
    for (const auto& row : table) {
        poster.Clear();
        // The counter lives in the screen list and grows from row to row, so each row compares
        // with its own start. It goes up by one for a switch that is posted and stays put for one
        // that is refused.
        const int32_t countBefore = screens->GetGotoBaseCount();
        CGotoScreenAction action(kScreenWindow);
        // A device replaces the stored number altogether: with 2 stored and 3 in the device,
        // screen 3 is asked for. A device value of 0xFFFF is refused, whereas a stored 0xFFFF
        // means the previous base screen.
        action.SetTarget(row.kind, row.number, row.device ? HwWord(40, row.device) : nullptr);
        action.DoAction(kScreenWindow, nullptr);
        const auto messages = poster.Messages();
        if (row.posted < 0) {
            EXPECT_TRUE(messages.empty()) << row.why;
            EXPECT_EQ(screens->GetGotoBaseCount(), countBefore) << row.why;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << row.why;
        EXPECT_EQ(messages[0].window, kScreenWindow) << row.why;
        EXPECT_EQ(messages[0].message, UM_GOTO_SCREEN) << row.why;
        EXPECT_EQ(messages[0].wParam, static_cast<uintptr_t>(row.posted)) << row.why;
        EXPECT_EQ(messages[0].lParam, 16) << row.why;
        EXPECT_EQ(screens->GetGotoBaseCount(), countBefore + 1) << row.why;
        // Once a screen change has been asked for, no further action may follow this one.
        EXPECT_FALSE(action.IsNextActionAllowed());
    }
    EXPECT_EQ(HSWordValue(HS_GLOBAL_WINDOW1_SCREEN), 0) << "kind 2 with 0xFFFF wrote nothing";
}

TEST_F(ScreenActionsTest, AGlobalWindowSwitchWritesTheWindowsScreenWord)
{
    CGotoScreenAction action(kScreenWindow);
    action.SetTarget(GOTO_GLOBAL_WINDOW2, 7, nullptr);
    action.DoAction(kScreenWindow, nullptr);
    // A global window is switched by writing its HS word, so no message goes to the screen window.
    EXPECT_EQ(HSWordValue(HS_GLOBAL_WINDOW2_SCREEN), 7);
    EXPECT_TRUE(poster.Messages().empty());
}

TEST_F(ScreenActionsTest, KeySwitchesFeedTheAttachedAdapter)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    gateway->Init();
    CInputASCIIAdapter adapter(8, false, nullptr);
    adapter.SetDigits(8, 0);
    ASSERT_TRUE(gateway->AttachAdapter(&adapter, 0, false));

    CKeyAction letter;
    // The same key is pressed before and after caps: key code 1 gives a the first time and A the
    // second, with the percent sign typed in between.
    letter.SetKey(1, 0);
    CKeyAction character;  // a record with code 0 carries a character
    character.SetKey(u'%', 1);
    CKeyAction caps;
    caps.SetKey(KEYPAD_KEY_CAPS, 0);
    letter.DoAction(0, nullptr);
    character.DoAction(0, nullptr);
    caps.DoAction(0, nullptr);
    letter.DoAction(0, nullptr);
    EXPECT_EQ(adapter.GetInputText(), QStringLiteral("a%A"));
    uint8_t capsBit = 0;
    CSpecialDevManager::sReadHSDevice(HS_BIT_KEYPAD_CAPS, &capsBit, 1, false);
    EXPECT_EQ(capsBit, 1);
    // The adapter is a local object and the gateway still points to it, so it has to be detached
    // before the test ends.
    gateway->DetachAdapter();
}

TEST_F(ScreenActionsTest, ExitSwitchesOnlyClosePopupsAndTheRestIsRefused)
{
    for (uint32_t mode : {0u, 2u, 3u}) {
        poster.Clear();
        CExitAction exit(mode, 0, QStringLiteral("program"));
        exit.DoAction(kScreenWindow, nullptr);
        // A refused mode is reported once to the main window, not to the screen window the press
        // came from.
        EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{UM_UNSUPPORTED_ACTION}) << mode;
        EXPECT_EQ(poster.Messages()[0].window, kMainWindow);
        EXPECT_EQ(exit.GetStatus(), ACTION_STATUS_NONE) << "not even the press frame";
    }
    poster.Clear();
    CExitAction onBase(CExitAction::kClosePopup, 0);
    onBase.DoAction(kScreenWindow, nullptr);
    EXPECT_TRUE(poster.Messages().empty()) << "a close switch on a base screen does nothing";

    CExitAction onPopup(CExitAction::kClosePopup, 0);
    // Whether the switch sits in a popup is told to the action beforehand; with the same mode,
    // this flag alone makes the difference between WM_CLOSE and no message.
    onPopup.SetInPopup(true);
    onPopup.DoAction(kScreenWindow, nullptr);
    EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{WM_CLOSE});
}

TEST_F(ScreenActionsTest, TheLoginAttachesItsPasswordEntryAndCancelsWhenItGoesUndecided)
{
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    gateway->Init();
    {
        // The inner block ends the login's life before it is decided; its destruction must detach
        // the adapter, leave the login mode and post the cancel checked below.
        CAuthAction login;
        login.SetSecurityLevel(3);
        login.DoAction(kScreenWindow, nullptr);
        EXPECT_EQ(gateway->GetCurAdapter(), login.GetAdapter());
        EXPECT_EQ(property->GetAuthMode(), 1);
        EXPECT_EQ(login.GetStatus(), ACTION_STATUS_DONE);
        // Key 34 types a digit, and the gateway hands back a star for it instead of the digit.
        gateway->SetInputKey(0, 34, 0);
        EXPECT_EQ(gateway->GetInputData(), QStringLiteral("*")) << "the password shows as stars";
    }
    EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
    EXPECT_EQ(property->GetAuthMode(), 0);
    EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{UM_CANCEL_ACTION});
}

TEST_F(ScreenActionsTest, ALoginDecidedByItsPasswordIsNotCancelledAfterwards)
{
    testsupport::Project project;
    project.property.security.withScheme = true;
    // Level 1 gets the password 12, which the login below asks for.
    project.property.security.levels = {{0, QStringLiteral("00"), {}, 0, {}, 180000},
                                        {1, QStringLiteral("12"), {}, 0, {}, 180000}};
    ResetModel();
    ASSERT_TRUE(Load(project));
    // The model was rebuilt, so the pointer taken in SetUp is replaced by the new project's
    // property.
    property = m_property;
    ASSERT_NE(CSecurityManager::GetInstance(), nullptr);
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    gateway->Init();

    // Key 34 types 1 and key 35 types 2. The second digit is 35 in both rows, so the first key
    // alone makes it 22 or 12. The accepted row comes last because the level checked at the end is
    // the one it leaves behind.
    const struct {
        uint16_t firstDigitKey;
        uint32_t decision;
    } table[] = {{35, UM_CANCEL_ACTION}, {34, UM_RUN_ACTION}};  // "22" is refused, "12" accepted
    for (const auto& row : table) {
        poster.Clear();
        CAuthAction login;
        login.SetSecurityLevel(1);
        login.DoAction(kScreenWindow, nullptr);
        gateway->SetInputKey(0, row.firstDigitKey, 0);
        gateway->SetInputKey(0, 35, 0);
        gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0);
        // Enter alone has to detach the entry and end the login mode, as the login object is still
        // alive here.
        EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
        EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{row.decision}) << "one decision, posted once";
        EXPECT_EQ(property->GetAuthMode(), 0);
    }
    EXPECT_EQ(CSecurityManager::GetInstance()->GetCurrentSecurityLevel(), 1);
}
