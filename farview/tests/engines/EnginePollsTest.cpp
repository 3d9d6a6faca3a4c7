/*
 * Sets device values by hand, runs one poll of the engine manager and compares the window
 * messages, HS words and engine calls that come out. The fixture installs a recording poster in
 * place of real windows, then builds the project, the displays and the manager, because the polls
 * read all of these. Except in the two-thread test, polls run on the test's own thread, so a
 * result can be checked as soon as the call returns. Messages pile up in the poster, and tests
 * clear it between steps to see just the latest poll.
 */
#include "farview/tests/engines/EngineFixture.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/backup/PrinterManager.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/resources/TextManager.h"
#include "testsupport/TextLibWriter.h"
#include "vistel/windows/WindowBroker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The two windows have different ids so that a recorded message shows which of them it was meant
// for.
constexpr platform::WindowId kScreenWindow = 77;
constexpr platform::WindowId kMainWindow = 88;

const CDeviceInfo kBaseScreenDevice = Word(100);
const CDeviceInfo kGlobal1Device = Word(102);
const CDeviceInfo kLanguageDevice = Word(107);

// Returns copies in the order of recording. A result therefore stays usable after poster.Clear(),
// which the global window test needs: it compares the ticket of the opening with that of the later
// closing.
std::vector<platform::PostedMessage> Of(const std::vector<platform::PostedMessage>& all, uint32_t message)
{
    std::vector<platform::PostedMessage> found;
    for (const auto& m : all) {
        if (m.message == message)
            found.push_back(m);
    }
    return found;
}

// Window, number, wParam, lParam and whether it was sent.
using Delivery = std::tuple<platform::WindowId, uint32_t, uintptr_t, intptr_t, bool>;

// Turns messages into tuples so that a whole list compares with one ==, order included. The last
// element keeps a sent message apart from a posted one with the same numbers.
std::vector<Delivery> Deliveries(const std::vector<platform::PostedMessage>& all)
{
    std::vector<Delivery> out;
    for (const auto& m : all)
        out.emplace_back(m.window, m.message, m.wParam, m.lParam, m.sent);
    return out;
}

}  // namespace

// A loaded project (start screen 1; base screens 1, 2 and 5; window screen
// 4) with its base-screen, global-window-1 and language devices, display 0
// shown in the screen window, and the manager loaded and running without
// its threads, so a test drives one poll at a time.
class EnginePollsTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        EngineManagerTest::SetUp();
        platform::SetPoster(&poster);
        testsupport::Project project;
        project.property.startScreen = 1;
        // The first number of each pair selects the role of the device: 1 is the base screen, 2 is
        // global window 1 and 7 is the language.
        project.property.systemDevices = {
            {1, kBaseScreenDevice}, {2, kGlobal1Device}, {7, kLanguageDevice}};
        ASSERT_TRUE(Load(project));
        CScreenList* screens = CScreenList::Instance();
        // Kind 6 adds a base screen and kind 3 a window screen. Number 9 is not added, and the
        // case of a screen the project does not have depends on that.
        for (uint16_t n : {1, 2, 5})
            screens->AddScreenInfoObj(6, n);
        screens->AddScreenInfoObj(3, 4);
        _tagDispDevInfo display;
        display.window = kScreenWindow;
        display.width = 800;
        display.height = 600;
        screens->InsertDisplayInfo(&display);
        CFvrScreenMgr::Instance();
        CWindowBroker::Instance(kScreenWindow)->Init(2);
        CProductInfo::SetMainWindow(kMainWindow);
        UseAllEngines();
        manager->LoadEngineFiles();
        // Takes no window argument: the manager finds it through the display, so the display has
        // to be in the screen list before this call.
        manager->SetScreenManagerWnd();
        manager->SetRunning(true);
        // Drops whatever the set-up itself sent or posted, so that a test sees its own messages.
        poster.Clear();
    }
    void TearDown() override
    {
        CFilterManager::ResetForTesting();
        CWindowBroker::ResetForTesting();
        CTextManager::ResetForTesting();
        CPrinterManager::ResetForTesting();
        // The poster is a member of this fixture, so the platform lets go of it before the fixture
        // is destroyed. The resets above run first, while a message they cause can still be
        // delivered.
        platform::SetPoster(nullptr);
        EngineManagerTest::TearDown();
    }

    platform::RecordingPoster poster;
};

TEST_F(EnginePollsTest, BaseScreenDeviceChangesTheScreenOnlyForANewScreenThatExists)
{
    struct Case {
        const char* what;
        uint32_t value;
        uint8_t status;
        // An empty list means that no UM_GOTO_SCREEN came out at all, neither sent nor posted.
        std::vector<Delivery> expected;
    } cases[] = {
        {"a new screen: prepared and changed on the screen window, then told to the main window",
         5,
         DEV_STATUS_VALID,
         {{kScreenWindow, UM_GOTO_SCREEN, 5, 1, true},
          {kScreenWindow, UM_GOTO_SCREEN, 5, 0, true},
          {kMainWindow, UM_GOTO_SCREEN, 5, 0, true}}},
        {"0: display 0's current screen, which shows already", 0, DEV_STATUS_VALID, {}},
        {"0xFFFF: ignored", 0xFFFF, DEV_STATUS_VALID, {}},
        {"a read that failed", 5, DEV_STATUS_ERROR, {}},
        {"a screen the project does not have", 9, DEV_STATUS_VALID, {}},
        {"the screen already shown", 1, DEV_STATUS_VALID, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a new manager, so that a device value remembered from one case cannot
        // decide the next. The fixture's pointer has to be fetched again, and the device door,
        // window and running flag have to be set anew.
        CFilterManager::ResetForTesting();
        manager = CFilterManager::Instance();
        manager->SetDeviceDoor(memory.Door());
        manager->LoadEngineFiles();
        manager->SetScreenManagerWnd();
        manager->SetRunning(true);
        // A set event means that no screen change is running. The first case leaves it unset
        // because nothing here ends the change as the screen window would, so it is set again
        // before each poll.
        CScreenList::GetInstance()->SetSwitchScreenEventHandle();
        memory.Set(kBaseScreenDevice, c.value, c.status);
        poster.Clear();
        manager->PollScreens();
        EXPECT_EQ(Deliveries(Of(poster.Messages(), UM_GOTO_SCREEN)), c.expected);
        if (c.value == 0) {
            // Screen 1 is the project's start screen from SetUp; polling the value 0 leaves it in
            // place.
            EXPECT_EQ(CFvrScreenMgr::GetInstance()->GetBaseScreenID(), 1) << "the current screen";
        }
        if (!c.expected.empty()) {
            EXPECT_FALSE(CScreenList::GetInstance()->GetSwitchScreenEventHandle()->IsSet())
                << "a screen change runs until the screen window ends it";
        }
    }
}

TEST_F(EnginePollsTest, ACompletedRequestIsReportedAndCleared)
{
    // The panel asked for screen 2, and it shows: the report device is absent,
    // so only the request word goes back to 0.
    CProjectProperty::GetInstance()->SetCurBaseScreen(0, 2);
    // Request word, device and current screen all hold 2, so the poll finds the request fulfilled
    // and has no change left to send.
    memory.SetHS(HS_SCREEN_CHANGE_REQUEST, 2);
    memory.Set(kBaseScreenDevice, 2);
    manager->PollScreens();
    EXPECT_EQ(memory.HS(HS_SCREEN_CHANGE_REQUEST), 0);
    EXPECT_TRUE(Of(poster.Messages(), UM_GOTO_SCREEN).empty());
}

TEST_F(EnginePollsTest, AGlobalWindowFollowsItsDeviceAndValueZeroClosesIt)
{
    // The screen window's side: its broker holds the ticket of an open window.
    poster.SetSendHandler([](const platform::PostedMessage& m) {
        // The open message carries the ticket pointer in wParam and the number of the global
        // window, here 1, in lParam. The broker has to know the ticket, or the later close would
        // have none to name.
        if (m.message == UM_OPEN_GLOBAL_WND)
            CWindowBroker::GetInstance(m.window)->AddTicket(
                reinterpret_cast<CWindowTicket*>(m.wParam), static_cast<uint16_t>(m.lParam));
        return intptr_t(0);
    });
    // Screen 1 shows already, so the base-screen part of the poll stays quiet and the messages
    // come from the global window alone.
    memory.Set(kBaseScreenDevice, 1);
    memory.Set(kGlobal1Device, 4);
    manager->PollScreens();
    const auto opened = Of(poster.Messages(), UM_OPEN_GLOBAL_WND);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].window, kScreenWindow);
    EXPECT_EQ(opened[0].lParam, 1);
    EXPECT_EQ(memory.HS(HS_GLOBAL_WINDOW1_SCREEN), 4);

    poster.Clear();
    memory.Set(kGlobal1Device, 0);
    manager->PollScreens();
    const auto closed = Of(poster.Messages(), UM_CLOSE_GLOBAL_WND);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].wParam, opened[0].wParam) << "the ticket of the open window";
    // The close is posted, so the poll goes on without waiting for the window; the HS word is back
    // at 0 when the poll returns.
    EXPECT_FALSE(closed[0].sent);
    EXPECT_EQ(memory.HS(HS_GLOBAL_WINDOW1_SCREEN), 0);

    poster.Clear();
    manager->PollScreens();
    EXPECT_TRUE(poster.Messages().empty()) << "an unchanged value does nothing";
}

// The screen poll reads the windows of the displays while the user-interface
// thread shows a display in a window again and hands the manager its window.
TEST_F(EnginePollsTest, TheScreenPollReadsTheWindowsWhileTheUserInterfaceSetsThem)
{
    CScreenList* screens = CScreenList::GetInstance();
    _tagDispDevInfo* display = screens->GetDisplayByID(0);
    display->screenChangeDev = new CDeviceInfo(Word(104));
    // The display's own change device also reads 1, its current screen. The poll thus goes through
    // the display's data on every round and still has no change to send.
    display->currentScreen = 1;
    memory.Set(Word(104), 1);
    memory.Set(kBaseScreenDevice, 1);

    constexpr int kPolls = 200;
    // Nothing ties the two loops together, so their steps interleave differently from run to run;
    // the checks at the end hold for any order.
    std::thread screenPoll([&] {
        for (int i = 0; i < kPolls; ++i)
            manager->PollScreens();
    });
    for (int i = 0; i < kPolls; ++i) {
        screens->UpdateDispHandle(0, kScreenWindow);
        manager->SetScreenManagerWnd();
    }
    // Joining first means that no poll is still writing to the poster when the checks read it.
    screenPoll.join();
    EXPECT_EQ(manager->GetScreenManagerWnd(), kScreenWindow);
    EXPECT_TRUE(Of(poster.Messages(), UM_GOTO_SCREEN).empty()) << "screen 1 shows already";
}

TEST_F(EnginePollsTest, LanguageDeviceSetsAKnownLanguageFromAValidRead)
{
    testsupport::TextLib lib;
    lib.texts = {{0, 0, 1, QStringLiteral("zero")}, {3, 0, 1, QStringLiteral("three")}};
    CTextManager* texts = CTextManager::Instance();
    ASSERT_TRUE(texts->LoadTextInfoTable(
        DataFile(QStringLiteral("text.dat"), testsupport::WriteTextLibFile(lib))));
    // The rows run in order on one text manager, so each expected value builds on the row before.
    // The language goes to 3, survives a failed read of 0, then goes to 0 by a valid read and
    // stays there for the remaining rows.
    struct Case {
        // Wider than a language number on purpose of the last row: 0x103 cut to eight bits would
        // be 3, a known language, so the expected 0 shows that the whole value is checked.
        uint32_t value;
        uint8_t status;
        uint8_t expected;
    } cases[] = {
        {3, DEV_STATUS_VALID, 3},
        {0, DEV_STATUS_ERROR, 3},  // a failed read changes nothing
        {0, DEV_STATUS_VALID, 0},
        {3, 2, 0},
        {255, DEV_STATUS_VALID, 0},  // out of range
        {0x103, DEV_STATUS_VALID, 0},
    };
    for (const Case& c : cases) {
        memory.Set(kLanguageDevice, c.value, c.status);
        manager->PollLanguage();
        EXPECT_EQ(texts->GetCurLanguageID(), c.expected) << c.value << " status " << int(c.status);
    }
}

TEST_F(EnginePollsTest, AlarmTriggersActOnTheirRiseToOne)
{
    const CDeviceInfo initRequest = BitOf(200, 0);
    const CDeviceInfo initDone = BitOf(200, 1);
    const CDeviceInfo backupRequest = BitOf(201, 0);
    const CDeviceInfo backupDone = BitOf(201, 1);
    CAlarmInfo* alarms = CAlarmInfo::Instance();
    // The request device goes first and the one for the report second. The alarm info receives its
    // own copies, so the local ones stay valid for setting memory and comparing addresses.
    alarms->SetInitDevInfo(std::make_unique<CDeviceInfo>(initRequest),
                           std::make_unique<CDeviceInfo>(initDone));
    alarms->SetAlarmBackupDevInfo(std::make_unique<CDeviceInfo>(backupRequest),
                                  std::make_unique<CDeviceInfo>(backupDone));
    // The triggers start as "last value 1": a 1 found at start is no rise.
    struct Step {
        uint32_t init;
        uint32_t backup;
        // Both counts are running totals, not the calls of one step. The third step raises init
        // from 0 to 1 and gives 1 clear, the fourth raises backup alone, the fifth holds both at 1
        // and adds nothing, and the seventh raises both again for 2 and 2.
        size_t clears;
        size_t backups;
    } steps[] = {
        {1, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}, {1, 1, 2, 2},
    };
    for (const Step& s : steps) {
        memory.Set(initRequest, s.init);
        memory.Set(backupRequest, s.backup);
        manager->PollAlarmDevices();
        EXPECT_EQ(calls->Count("alarms:ClearStorage 2 0"), s.clears);
        EXPECT_EQ(calls->Count("alarms:BackupHistory"), s.backups);
    }
    // Each clear reports itself on the second initialisation device.
    size_t reports = 0;
    for (const auto& [address, value] : memory.Writes())
        reports += address == initDone.m_Device.m_nAddress && value == 1;
    // The initialisation request rises twice, in the third and the seventh step.
    EXPECT_EQ(reports, 2u);
}
