/*
 * Drives one screen window through changes of its base screen and checks what each change leaves
 * behind: the screen shown, the two locks, the acquisition's recorded calls and the words in
 * device memory. A change runs in two phases through OnGotoScreen: the prepare takes the locks and
 * pauses the acquisition, and the switch builds the screen and gives everything back. The tests
 * send both phases themselves, or send a request that passes them through the message poster.
 * Pausing and resuming, creating a display's window and a screen with a hardware lamp are tested
 * on the same fixture. Its singletons outlive a test, so the teardown resets them.
 */
#include "farview/tests/runtime/ScreenManagerFixture.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/LampRecordWriter.h"

#include <thread>

using testsupport::Eventually;

namespace {

const QColor kRed(Qt::red);
constexpr uint32_t kReportWord = 300;
// The acquisition's calls of one whole change: paused for it, restarted after it.
const std::vector<std::string> kHandOver = {"lock", "stop base", "pause", "restart", "scan base", "unlock"};

// One descriptor serves the project's system devices, the zeroing of the word before a change and
// the reading of it afterwards, so all three name the same memory.
CDeviceInfo ReportDevice()
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, kReportWord), 2, true);
}

// The scripts of the shown screen as the screen window drives them.
class RecordedScripts : public LocalScriptSeam {
public:
    // The list belongs to the test and is held by pointer, so the window that runs these scripts
    // has to go before the list does.
    explicit RecordedScripts(std::vector<std::string>* log) : m_log(log) {}
    void Init() override { m_log->push_back("init"); }
    void Close() override { m_log->push_back("close"); }
    void Suspend() override { m_log->push_back("suspend"); }
    // The low 16 bits of a screen id are the screen number: 0x60002 is logged as "build 2".
    void BuildFor(uint32_t id) override { m_log->push_back("build " + std::to_string(id & 0xFFFF)); }
    void Resume() override { m_log->push_back("resume"); }

private:
    std::vector<std::string>* m_log;
};

}  // namespace

// Base screens 1, 2 and 3 with one object each, display 0 showing screen 1
// (the runtime view's way: prepare, then the build), a running acquisition,
// the view's screen-change lock and the device memory the change writes.
class ScreenChangeTest : public ScreenManagerTest {
protected:
    void SetUp() override
    {
        ScreenManagerTest::SetUp();
        // These members are turned into a project file no earlier than Open(), so a test can still
        // alter the project between this setup and its Start().
        placed = {{QRect(10, 10, 20, 20), kRed}};
        screenNumbers = {1, 2, 3};
        CSharedMemory::Instance()->Init();
        CSpecialDevManager::Instance();
        CFvrScreenMgr::Instance();
    }
    void TearDown() override
    {
        // The window goes first, while the singletons it works with still exist.
        manager.reset();
        // A maker set by a test captures that test's local log by reference, so it must not stay
        // installed for the next test.
        CScreenManager::SetLocalScriptMaker({});
        CSpecialDevManager::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ScreenManagerTest::TearDown();
    }

    // The window of display 0 without a screen.
    void Open()
    {
        WriteScreen();
        ASSERT_TRUE(LoadWritten());
        manager = std::make_unique<CScreenManager>();
        manager->resize(kWidth, kHeight);
        manager->show();
        manager->SetScreenChangeLock(&viewLock);
        manager->SetDisplay(0);
        manager->Init();
        manager->CreateBackBuffer();
        // Beginning at ACQ_STARTED lets a later ACQ_RESTARTED prove that the acquisition was
        // restarted since the window was opened.
        acquisition.status = ACQ_STARTED;
    }
    void Start(uint32_t first = 1)
    {
        Open();
        ASSERT_EQ(manager->ShowFirstScreen(first), 0);
        ASSERT_NE(manager->GetCurrentScreen(), nullptr);
        // Showing the first screen reaches the acquisition too; dropping those calls leaves the
        // lists in the tests with the calls of the change under test.
        acquisition.ClearCalls();
    }

    // Runs the phase directly on the test's thread. The locks a prepare takes therefore belong to
    // this thread until the switch, which has to be sent from the same thread.
    void Goto(uint32_t number, intptr_t phase) { manager->OnGotoScreen(number, phase); }
    uint32_t CurrentBase() { return CProjectProperty::GetInstance()->GetCurBaseScreen(0); }
    // A wait of zero milliseconds polls the event without blocking; the result 0 means that it is
    // set.
    bool SwitchEventSet() { return CScreenList::GetInstance()->GetSwitchScreenEventHandle()->Wait(0) == 0; }

    // Whether another thread can take the lock now; the refresh thread may
    // hold the window lock for a cycle, so a free lock is waited for.
    static bool TakenElsewhere(std::recursive_mutex& lock)
    {
        bool got = false;
        // The mutex is recursive, so try_lock on the test's own thread would succeed even while
        // that thread holds it. A second thread gives the true answer, and gives the lock back at
        // once if it got it.
        std::thread other([&] {
            got = lock.try_lock();
            if (got)
                lock.unlock();
        });
        // The join comes before got is read, which makes the plain bool safe to share and keeps
        // the captured references alive for the thread.
        other.join();
        return !got;
    }
    bool WindowLockFree()
    {
        return Eventually([&] { return !TakenElsewhere(manager->WindowLock()); });
    }
    uint16_t HSWord(uint32_t address)
    {
        uint16_t value = 0;
        CSpecialDevManager::GetInstance()->GetWordDeviceValue(address, &value, sizeof value);
        return value;
    }
    void SetHSWord(uint32_t address, uint16_t value)
    {
        CSpecialDevManager::GetInstance()->SetWordDeviceValue(address, &value, sizeof value);
    }
    uint16_t ReportWord()
    {
        uint16_t value = 0;
        CInternalMemory::GetInstance()->GetDevData(ReportDevice(), &value, sizeof value);
        return value;
    }

    // The window gets a pointer to this lock, so the lock must outlive it; TearDown destroys the
    // window before the fixture's members go.
    std::recursive_mutex viewLock;
};

// Follows one change from screen 1 to screen 2, checking the state between the two phases and
// again after the second.
TEST_F(ScreenChangeTest, AChangeBuildsTheNewScreenAndHandsTheDevicesOver)
{
    Start();
    CGraphic* first = manager->GetCurrentScreen();
    // 0xBEEF is 48879, far above the limit of 10000 checked at the end, so a timing word that the
    // change leaves unwritten fails the test.
    for (int step = 0; step <= 6; ++step)
        SetHSWord(HS_SCREEN_CHANGE_TIMES + step, 0xBEEF);
    // Raises the count of pending changes by hand, so that the 0 expected after the switch shows
    // that the change took it back.
    CScreenList::GetInstance()->AddGotoBaseCount();

    Goto(2, CScreenManager::kGotoPrepare);
    EXPECT_TRUE(manager->IsChangePending());
    EXPECT_TRUE(TakenElsewhere(manager->WindowLock())) << "nothing draws while the change runs";
    EXPECT_TRUE(TakenElsewhere(viewLock)) << "an even screen number takes the view's lock";
    EXPECT_FALSE(SwitchEventSet());
    // The prepare makes the first three calls of kHandOver; restart, scan and unlock have to wait
    // for the switch.
    EXPECT_EQ(acquisition.Calls(), (std::vector<std::string>{"lock", "stop base", "pause"}));

    Goto(2, CScreenManager::kGotoSwitch);
    ASSERT_NE(manager->GetCurrentScreen(), nullptr);
    // The old pointer is compared as an address and not followed, since the screen it named may be
    // gone by now.
    EXPECT_NE(manager->GetCurrentScreen(), first);
    EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), 2);
    EXPECT_EQ(CurrentBase(), 2u);
    EXPECT_EQ(HSWord(HS_BASE_SCREEN), 2);
    EXPECT_EQ(HSWord(HS_PREV_BASE_SCREEN), 1);
    EXPECT_EQ(CFvrScreenMgr::GetInstance()->GetBaseScreenID(), 2);
    // The calls have gathered since Start(), so this list covers both phases and also proves their
    // order.
    EXPECT_EQ(acquisition.Calls(), kHandOver);
    EXPECT_FALSE(manager->IsBuilding());
    EXPECT_TRUE(SwitchEventSet());
    EXPECT_EQ(CScreenList::GetInstance()->GetGotoBaseCount(), 0);
    EXPECT_FALSE(TakenElsewhere(viewLock));
    EXPECT_TRUE(WindowLockFree());
    for (int step = 0; step <= 6; ++step)
        EXPECT_LT(HSWord(HS_SCREEN_CHANGE_TIMES + step), 10000) << "timing word " << step;
}

TEST_F(ScreenChangeTest, AGotoToTheShownScreenBuildsNothingButEndsTheChange)
{
    Start();
    CGraphic* shown = manager->GetCurrentScreen();
    // The fixture's list of built objects grows with a build, so an unchanged size shows that the
    // switch made no new screen.
    const size_t built = objects.size();

    // Alone: both phases skip the change, the switch still signals.
    CScreenList::GetInstance()->ResetSwitchScreenEventHandle();
    Goto(1, CScreenManager::kGotoPrepare);
    EXPECT_FALSE(manager->IsChangePending());
    Goto(1, CScreenManager::kGotoSwitch);
    EXPECT_TRUE(SwitchEventSet());

    // After a prepare for another screen: the locks that prepare took go back.
    Goto(2, CScreenManager::kGotoPrepare);
    ASSERT_TRUE(TakenElsewhere(viewLock));
    Goto(1, CScreenManager::kGotoSwitch);
    EXPECT_EQ(manager->GetCurrentScreen(), shown);
    EXPECT_EQ(objects.size(), built) << "nothing is built";
    EXPECT_EQ(CurrentBase(), 1u);
    EXPECT_TRUE(SwitchEventSet());
    EXPECT_FALSE(TakenElsewhere(viewLock));
    EXPECT_FALSE(manager->IsChangePending());
    EXPECT_TRUE(WindowLockFree());
    // Covers all four phases sent above: the first pair made no calls, so the one hand-over comes
    // from the prepare for screen 2 and the switch back to screen 1. The base screen is scanned
    // again although it stayed the same.
    EXPECT_EQ(acquisition.Calls(), kHandOver);
    EXPECT_EQ(acquisition.status.load(), ACQ_RESTARTED);
}

// Every switch phase ends the change its prepare began, whether or not it
// builds a screen.
TEST_F(ScreenChangeTest, EverySwitchPhaseReleasesTheWindowLockAndRestartsAcquisition)
{
    // withScreen starts the case with screen 1 shown, shows expects the switched screen to be
    // current afterwards, and pauses expects one full hand-over with the acquisition.
    struct Case {
        const char* what;
        bool withScreen;
        uint32_t prepared;
        uint32_t switched;
        bool shows;
        bool pauses;
    };
    // The project holds screens 1, 2 and 3, so 9 and 0 name none. A switch to either must still
    // end the change that the prepare for screen 2 began. In the last case the prepare itself is
    // ignored, and there is nothing to end.
    const Case cases[] = {
        {"no screen yet, then a screen the project has", false, 2, 2, true, true},
        {"no screen yet, then a screen the project lacks", false, 2, 9, false, true},
        {"no screen yet, then screen number 0", false, 2, 0, false, true},
        {"a prepare for one screen, a switch to another", true, 2, 3, true, true},
        {"two prepares before one switch", true, 2, 2, true, true},
        {"a screen the project lacks is ignored", true, 9, 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withScreen)
            Start();
        else
            Open();
        // Open() leaves its calls in the list, unlike Start(), so they are cleared here for both
        // ways.
        acquisition.ClearCalls();
        Goto(c.prepared, CScreenManager::kGotoPrepare);
        // The second prepare is chosen by the first word of the description; rewording that case
        // would silently drop it.
        if (std::string(c.what).starts_with("two"))
            Goto(c.prepared, CScreenManager::kGotoPrepare);
        Goto(c.switched, CScreenManager::kGotoSwitch);
        EXPECT_FALSE(manager->IsChangePending());
        EXPECT_TRUE(WindowLockFree());
        EXPECT_FALSE(TakenElsewhere(viewLock));
        // The last case makes no calls of its own, so its ACQ_RESTARTED dates from showing the
        // first screen in Start().
        EXPECT_EQ(acquisition.status.load(), ACQ_RESTARTED) << "running again";
        const std::vector<std::string> calls = acquisition.Calls();
        // Two prepares in a row still give a single hand-over: the second must not pause the
        // acquisition again, nor leave a lock held once more than the switch releases.
        EXPECT_EQ(calls, c.pauses ? kHandOver : std::vector<std::string>{});
        if (c.shows) {
            ASSERT_NE(manager->GetCurrentScreen(), nullptr);
            EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), c.switched);
        }
        // SetUp does not run between the cases, so the window and the list of built objects are
        // cleared by hand.
        manager.reset();
        objects.clear();
    }
}

TEST_F(ScreenChangeTest, ARequestRunsPrepareAndThenTheSwitchThroughTheQueue)
{
    Start();
    CGraphic* shown = manager->GetCurrentScreen();
    // Sent messages are delivered to the window at once through this handler, while posted ones
    // are merely recorded. That is how the prepare can finish inside the request while the switch
    // stays in the queue.
    poster.SetSendHandler(
        [&](const platform::PostedMessage& m) { return manager->OnMessage(m.message, m.wParam, m.lParam); });
    poster.Clear();

    Goto(2, CScreenManager::kGotoRequest);
    const std::vector<platform::PostedMessage> messages = poster.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].window, manager->WindowId());
    EXPECT_EQ(messages[0].message, uint32_t(UM_GOTO_SCREEN));
    EXPECT_EQ(messages[0].wParam, 2u);
    EXPECT_EQ(messages[0].lParam, CScreenManager::kGotoPrepare);
    EXPECT_TRUE(messages[0].sent) << "the prepare runs before the request returns";
    EXPECT_EQ(messages[1].window, manager->WindowId());
    EXPECT_EQ(messages[1].wParam, 2u);
    EXPECT_EQ(messages[1].lParam, CScreenManager::kGotoSwitch);
    EXPECT_FALSE(messages[1].sent) << "the switch waits in the queue";
    EXPECT_TRUE(manager->IsChangePending());
    EXPECT_EQ(manager->GetCurrentScreen(), shown);

    // The test plays the event loop here and delivers the queued switch.
    manager->OnMessage(messages[1].message, messages[1].wParam, messages[1].lParam);
    EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), 2);
    EXPECT_TRUE(WindowLockFree());

    // Any other phase does nothing.
    poster.Clear();
    Goto(3, 7);
    EXPECT_TRUE(poster.Messages().empty());
    EXPECT_EQ(CurrentBase(), 2u);
}

TEST_F(ScreenChangeTest, TheReportDeviceIsWrittenOnlyWhenNoRequestIsPending)
{
    struct Case {
        const char* what;
        bool hasReportDevice;
        uint16_t request;
        uint16_t reported;
    };
    // The change goes to screen 2, so 2 is the number reported. With a request pending, or without
    // a report device, the word keeps the 0 written before the change.
    const Case cases[] = {
        {"no request pending", true, 0, 2},
        {"a request pending", true, 2, 0},
        {"no report device", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The system devices are part of the project file, so they have to be set before Start()
        // writes and loads it.
        projectBase.property.systemDevices.clear();
        if (c.hasReportDevice)
            projectBase.property.systemDevices = {{8, ReportDevice()}};
        Start();
        const uint16_t zero = 0;
        // Zeroed after the first screen is shown, so that a 2 read later comes from this change.
        CInternalMemory::GetInstance()->SetDevData(ReportDevice(), &zero, sizeof zero);
        SetHSWord(HS_SCREEN_CHANGE_REQUEST, c.request);
        Goto(2, CScreenManager::kGotoPrepare);
        Goto(2, CScreenManager::kGotoSwitch);
        EXPECT_EQ(CurrentBase(), 2u);
        EXPECT_EQ(ReportWord(), c.reported);
        // The display's record follows the change in all three cases, whether or not the report
        // word was written.
        EXPECT_EQ(CScreenList::GetInstance()->GetDisplayByID(0)->currentScreen, 2u);
        manager.reset();
        objects.clear();
        ResetModel();
    }
}

TEST_F(ScreenChangeTest, PauseClosesTheScreenAndResumeRebuildsThePreviousOne)
{
    std::vector<std::string> scripts;
    // Installed before Start(), so that the window already runs recorded scripts when it shows its
    // first screen.
    CScreenManager::SetLocalScriptMaker([&] { return std::make_unique<RecordedScripts>(&scripts); });
    Start(2);
    CGraphic* before = manager->GetCurrentScreen();

    manager->OnMessage(UM_PAUSE_RUNTIME, 0, 0);
    EXPECT_EQ(manager->GetCurrentScreen(), nullptr);
    EXPECT_TRUE(manager->IsAlive());
    EXPECT_FALSE(manager->IsBuilding());
    EXPECT_EQ(manager->GetLocalScriptManager(), nullptr);
    EXPECT_TRUE(CProjectProperty::GetInstance()->IsPauseDrawMode());
    // This is kHandOver without "scan base": no screen follows whose devices could be scanned.
    EXPECT_EQ(acquisition.Calls(), (std::vector<std::string>{"lock", "stop base", "pause", "restart", "unlock"}));
    EXPECT_TRUE(acquisition.baseScreenStopped) << "the base screen's devices stay out while paused";
    EXPECT_TRUE(WindowLockFree());

    scripts.clear();
    acquisition.ClearCalls();
    manager->OnMessage(UM_RESUME_RUNTIME, 0, 0);
    ASSERT_NE(manager->GetCurrentScreen(), nullptr);
    EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), 2);
    EXPECT_EQ(CurrentBase(), 2u);
    EXPECT_FALSE(CProjectProperty::GetInstance()->IsPauseDrawMode());
    EXPECT_FALSE(acquisition.baseScreenStopped);
    EXPECT_EQ(acquisition.Calls(),
              (std::vector<std::string>{"lock", "stop base", "pause", "stop base", "restart", "scan base", "unlock"}));
    // The pause dropped the script manager, so resuming begins with "init". The later resume
    // without a pause finds the manager still there and begins with "suspend".
    EXPECT_EQ(scripts, (std::vector<std::string>{"init", "build 2", "resume"}));
    EXPECT_TRUE(WindowLockFree());

    // Without a pause the shown screen is rebuilt too.
    CGraphic* resumed = manager->GetCurrentScreen();
    scripts.clear();
    manager->OnMessage(UM_RESUME_RUNTIME, 0, 0);
    EXPECT_NE(manager->GetCurrentScreen(), resumed);
    EXPECT_NE(manager->GetCurrentScreen(), before);
    EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), 2);
    EXPECT_EQ(scripts, (std::vector<std::string>{"suspend", "build 2", "resume"}));
    manager.reset();  // its scripts write into this test's log
}

TEST_F(ScreenChangeTest, TheWindowForADisplayIsReadyForItsFirstScreen)
{
    WriteScreen();
    ASSERT_TRUE(LoadWritten());
    // Takes over the raw pointer that CreateForDisplay returns. Unlike Open(), the test sets no
    // display, back buffer or script maker itself, so the checks below show what the call
    // prepared.
    manager.reset(CScreenManager::CreateForDisplay(0, &viewLock));
    EXPECT_EQ(CScreenList::GetInstance()->GetDisplayByID(0)->window, manager->WindowId());
    EXPECT_EQ(manager->DisplaySize(), QSize(kWidth, kHeight));
    EXPECT_TRUE(CScreenManager::HasLocalScriptMaker()) << "screens run their own scripts";
    EXPECT_NE(manager->GetLocalScriptManager(), nullptr);
    EXPECT_EQ(manager->ScreenId(3), 0x60003u);

    ASSERT_EQ(manager->ShowFirstScreen(3), 0);
    EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), 3);
    EXPECT_EQ(CurrentBase(), 3u);
    EXPECT_NE(manager->GetCurrentScreen()->GetAuthAction(), nullptr) << "every screen has its login action";
    EXPECT_TRUE(WindowLockFree());
}

namespace {

// Screen 1 also holds an N-state lamp that the panel's lamp hardware shows:
// each build of screen 1 registers it with the hardware-switch manager, and
// every screen shows the lamps registered there.
class HardwareLampChangeTest : public ScreenChangeTest {
protected:
    void ShapeProject(testsupport::Project& project) override
    {
        testsupport::LampRecord lamp;
        lamp.subtype = 5;
        lamp.depth = 40;
        lamp.bits = {testsupport::MakeDevice(0, 0, 0, DEV_TYPE_BIT, MakeInternalAddress(DEV_AREA_HW, 70 * 16), 1,
                                             true)};
        lamp.body.fallback.kind = 0;  // the lamp hardware
        lamp.body.fallback.imageId = 0x0300;
        std::vector<testsupport::ObjectRecord> records;
        // The assignment below replaces the object list of screen 1, so the fake objects are
        // written again beside the lamp. Each carries its index in placed as a single data byte.
        for (size_t i = 0; i < placed.size(); ++i)
            records.push_back({kFakeCategory, 1, QByteArray(1, char(i))});
        records.push_back(testsupport::LampObject(lamp));
        project.baseScreens.screens[0].objects = testsupport::WriteObjectList(records);
    }
};

}  // namespace

TEST_F(HardwareLampChangeTest, LeavingAndComingBackToAScreenWithAHardwareLampKeepsTheLampTheOldScreenShows)
{
    Start(1);
    CHWSwitchManager* hardware = CHWSwitchManager::GetInstance();
    ASSERT_NE(hardware, nullptr);
    ASSERT_NE(hardware->GetLamp(3), nullptr) << "screen 1 registered its hardware lamp";
    // Away and back, twice: each return registers the lamp again while the
    // screen being left still shows (and hands over the devices of) the one
    // before. The sanitizer fails this test on a lamp deleted too early.
    for (int round = 0; round < 2; ++round) {
        // Starting on screen 1, the order 2, 1 leaves it and comes back, so two rounds make four
        // changes and register the lamp twice more.
        for (uint32_t screen : {2u, 1u}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", screen " << screen);
            Goto(screen, CScreenManager::kGotoPrepare);
            Goto(screen, CScreenManager::kGotoSwitch);
            ASSERT_NE(manager->GetCurrentScreen(), nullptr);
            EXPECT_EQ(manager->GetCurrentScreen()->GetScreenNum(), screen);
            EXPECT_TRUE(ScanAndWait()) << "the new screen refreshes";
            // A lamp that was replaced while the old screen still used it counts as retired; 0
            // means that it was freed once that screen was gone.
            EXPECT_EQ(hardware->GetRetiredLampCount(), 0u) << "the replaced lamp went with the old screen";
        }
    }
    // Registering again replaces the entry: after three builds of screen 1 there is still one
    // lamp.
    EXPECT_EQ(hardware->GetLampCount(), 1u);
    manager.reset();
}
