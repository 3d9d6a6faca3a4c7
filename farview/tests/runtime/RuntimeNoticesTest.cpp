// The runtime view's notices over a mirror of the test's own: collectors that
// report the errors a test gives them, the system alarm store, and a
// hardware library that notes the lamp and buzzer calls.

#include "farview/tests/MirrorEnvironment.h"

#include "alertor/storage/SystemAlarmStorage.h"
#include "farview/engines/FilterManager.h"
#include "farview/runtime/CommStatusDlg.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/runtime/SysAlarmDlg.h"
#include "farview/session/Farview.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/FontManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/HWWrap.h"
#include "kernit/tests/plugins/TestBoard.h"
#include "platform/Clock.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "tagpool/tests/FakeDataCollector.h"
#include "testsupport/ProjectFiles.h"
#include "vistel/objects/Graphic.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <dlfcn.h>

#include <map>

namespace {

// A collector whose errors are what the test says.
class ErrorCollector : public FakeDataCollector {
public:
    // The errors go in behind what `out` already holds, so one vector can gather the errors of
    // several collectors. The member is copied, not moved from, so every refresh gets the same
    // errors until the test changes them.
    void GetAllErrMsg(std::vector<CErrorData>& out) override { out.insert(out.end(), errors.begin(), errors.end()); }
    std::vector<CErrorData> errors;
};

// Connection -1 stands for an error of no connection. Without a text the bar ends the line after
// the code or the time-out word; with one it adds a colon and the text, as in "[Error:0x0015]:Bad
// address ".
CErrorData Error(int connection, int number, const QString& text = {})
{
    CErrorData error(number, 0, nullptr, connection);
    error.SetErrorString(text);
    return error;
}

// A flow-alarm band that draws nothing.
class QuietBand : public CGraphic {
public:
    // Enough of a graphic for the screen window to count a band as shown: it reports no region to
    // draw.
    QuietBand() : CGraphic(nullptr, 0) {}
    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}
};

// The error number that the bar words as "[Timeout]". Another negative number, such as -2, is
// worded as an error code.
constexpr int kTimeout = -1;
// Property flags: the buzzer sounds on errors; the bar shows once per run.
constexpr uint8_t kBuzzerOnErrors = 0x01;
constexpr uint8_t kOneTimeBar = 0x02;
// Belongs in Start's second argument, the property's options byte. The two flags above belong in
// the first, commFlags, so the three must not be combined in one value.
constexpr uint8_t kShowSystemAlarms = 0x04;

}  // namespace

// Fixture for the notices. Start writes a project, starts the view on it and lets the acquisition
// make one ErrorCollector per connection. A test then sets the errors in those collectors, passes
// a message to the view through Send, and looks at the result through Lines for the bar, Bit for
// the system devices, and Lamp or Buzzes for the hardware. A message mostly says that something
// changed; the bar's text comes from the collectors, so their errors must be set before Send.
class RuntimeNoticesTest : public MirrorEnvironment {
protected:
    // The hooks and the hardware library must be in place before Start makes the view. The engine
    // step hook answers true for each step, so Start itself has to do what a test needs from a
    // step.
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        clock.SetAutoAdvanceOnSleep(true);
        CPanelhostDlg::SetEngineStepHookForTesting([](std::string_view) { return true; });
        // The lambda reads the member at each call, so a test can take the authority away in the
        // middle of its run.
        CScreenManager::SetControlAuthoritySource([this] { return authority; });
        // The first function makes a collector and notes it under its connection; the second
        // deletes it. The map does not own the collectors, so its pointers are good until the
        // acquisition gives them up.
        CDeviceAcq::SetCollectorSourceForTesting(
            [this](int connection) {
                auto* collector = new ErrorCollector;
                collectors[connection] = collector;
                return collector;
            },
            [](int, CDataCollector* collector) { delete collector; });
        CFilterManager::Instance();
        // A hardware library beside the program that notes its calls.
        const QString board = dir.filePath(QStringLiteral("program/libBoardkit.so"));
        // The library has to lie in the mirror's program folder before the view is made, for the
        // hardware wrapper to find it there.
        ASSERT_TRUE(QFile::copy(
            QCoreApplication::applicationDirPath() + QStringLiteral("/libkernit_testboard_noex.so"), board));
        // Opening the same path again yields the image already loaded in the process, not a second
        // one. The state read through this handle is therefore the one that the program's own
        // hardware calls change.
        probe = dlopen(QFile::encodeName(board).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(probe, nullptr);
        auto stateOf = reinterpret_cast<PFN_TestBoard_State>(dlsym(probe, "TestBoard_State"));
        ASSERT_NE(stateOf, nullptr);
        board_ = stateOf();
    }
    // The order matters. The special devices go before the memory and the view they stand on, and
    // the view goes while the hooks still answer it. The acquisition is reset before its collector
    // source is cleared, so the test's deleter is still there for the collectors.
    void TearDown() override
    {
        // The PC's system devices stand on the archives the view holds.
        CSpecialDevManager::ResetForTesting();
        CInternalMemory::ResetForTesting();
        view.reset();
        CPanelhostDlg::SetEngineStepHookForTesting({});
        CScreenManager::SetControlAuthoritySource({});
        CDeviceAcq::ResetForTesting();
        CDeviceAcq::SetCollectorSourceForTesting({}, {});
        CInternalMemoryCollector::ResetForTesting();
        CSystemAlarmStorage::ResetForTesting();
        CFilterManager::ResetForTesting();
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CDetachSwitchManager::ResetForTesting();
        CFontManager::ResetForTesting();
        CFarview::ResetForTesting();
        CHWWrap::ResetForTesting();
        // The handle is null when SetUp failed before or at dlopen, and dlclose must not get a
        // null handle. The library is closed after the wrapper's reset, and board_ points to
        // nothing valid from here on.
        if (probe)
            dlclose(probe);
        MirrorEnvironment::TearDown();
    }

    // The project's property.dat with these flags and two connections, the
    // view started on it with display 0 of 800 x 600 and the collectors made.
    void Start(uint8_t commFlags, uint8_t options = 0)
    {
        // A failed ASSERT leaves just this function, not the test that called it. That is why the
        // tests wrap Start in ASSERT_NO_FATAL_FAILURE.
        testsupport::Project project;
        project.property.commFlags = commFlags;
        project.property.options = options;
        project.property.connections = {{0, 1, QStringLiteral("FvrWidgets.dll")},
                                        {1, 1, QStringLiteral("FvrWidgets.dll")}};
        ASSERT_TRUE(testsupport::WriteProject(Local(QStringLiteral("/FlashDisk/data")), project));
        CScreenList* list = CScreenList::Instance();
        _tagDispDevInfo display;
        // With this flag display 0 shows the flow-alarm band; the band's test clears it to see the
        // band stay away.
        display.flags = 2;
        display.width = 800;
        display.height = 600;
        // The hook answers the start's own display step, so the display is registered here, before
        // the view starts.
        list->InsertDisplayInfo(&display);
        view = std::make_unique<CPanelhostDlg>();
        view->resize(800, 600);
        view->show();
        Send(UM_START_RUNTIME);
        ASSERT_NE(view->ScreenWindow(), nullptr);
        // Called directly because the hook answers the acquisition step of the start. This is
        // where the collector source runs.
        ASSERT_EQ(CDeviceAcq::Instance()->Init(), 0);
        // The tests index the map with 0 and 1. On a std::map that would insert a null pointer for
        // a connection without a collector, so a wrong count ends the test here.
        ASSERT_EQ(collectors.size(), 2u);
    }
    // Calls the view's handler directly, without the event queue, so what the handler does itself
    // can be checked on the next line. The view must exist, so Start comes first.
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return view->OnMessage(message, wParam, lParam);
    }
    // Gives an empty vector both for no bar and for a bar without messages. A test that must tell
    // them apart looks at CommStatusWindow.
    std::vector<QString> Lines() const
    {
        CCommStatusDlg* bar = view->CommStatusWindow();
        return bar ? bar->Messages() : std::vector<QString>{};
    }
    // The last value written to hardware peripheral 109, the status lamp.
    std::optional<uint64_t> Lamp() const
    {
        // Just the latest hardware call counts. If anything else was called after the lamp, the
        // buzzer for instance, the result is nullopt although the lamp was written before. Read it
        // right after the Send in question. In these tests 1 is normal and 2 is fault.
        if (board_->lastEntry && std::string(board_->lastEntry) == "ETC_Write" && board_->args[0] == 109)
            return board_->args[1];
        return std::nullopt;
    }
    // A communication bit (time-out or NAK base + connection) as the
    // program's system devices hold it.
    static int Bit(uint32_t address)
    {
        // Filled with a value that is neither 0 nor 1, so a read that leaves the byte alone cannot
        // pass for a bit.
        uint8_t bit = 0xEE;
        EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(address, &bit, 1, false));
        return bit;
    }
    // The system devices in the PC's own memory, with no panel behind them.
    static void SystemDevicesOnThePc()
    {
        // The memory is set up before the devices that stand on it; TearDown takes them down the
        // other way round. Call it after Start and before the first use of Bit.
        CInternalMemory::Instance()->Init();
        CSpecialDevManager::Instance();
    }
    int Buzzes() const
    {
        int count = 0;
        // callCount runs on past the size of the log, whose slots are then used again, so the
        // smaller of the two bounds the loop. The result is the number of buzzer calls still in
        // the log.
        for (int i = 0; i < std::min(board_->callCount, TestBoardState::kCallLogSize); ++i)
            count += board_->calls[i] && std::string(board_->calls[i]) == "BUZ_Control";
        return count;
    }

    // Declared before the ScopedClock that refers to it, so it is destroyed after it.
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    std::unique_ptr<CPanelhostDlg> view;
    std::map<int, ErrorCollector*> collectors;
    bool authority = true;
    void* probe = nullptr;
    const TestBoardState* board_ = nullptr;
};

TEST_F(RuntimeNoticesTest, TheBarHasALinePerErrorInConnectionOrderWordedByItsKind)
{
    // Each line is "[position/total] ", the connection if there is one, the kind, the text and a
    // space. Codes are padded to four hex digits, so 0x1A5 gives 0x01A5, and cut to 16 bits, so -2
    // gives 0xFFFE. The cut line has 6 characters of "[1/1] " and 253 of the 300 x, 259 in all,
    // and loses the space at its end.
    struct Case {
        const char* what;
        std::vector<CErrorData> first;
        std::vector<CErrorData> second;
        std::vector<QString> lines;
    } cases[] = {
        {"a time-out on each connection",
         {Error(0, kTimeout)},
         {Error(1, kTimeout)},
         {QStringLiteral("[1/2] PLC[0]:[Timeout] "), QStringLiteral("[2/2] PLC[1]:[Timeout] ")}},
        {"an error of no connection with its text", {Error(-1, 7, QStringLiteral("Link down"))}, {}, {
             QStringLiteral("[1/1] Link down ")}},
        {"a NAK without and with a text, a time-out with one",
         {Error(0, 0x1A5), Error(0, 0x15, QStringLiteral("Bad address"))},
         {Error(1, kTimeout, QStringLiteral("No answer"))},
         {QStringLiteral("[1/3] PLC[0]:[Error:0x01A5] "), QStringLiteral("[2/3] PLC[0]:[Error:0x0015]:Bad address "),
          QStringLiteral("[3/3] PLC[1]:[Timeout]:No answer ")}},
        {"a negative code shows as 16 bits", {Error(0, -2)}, {}, {QStringLiteral("[1/1] PLC[0]:[Error:0xFFFE] ")}},
        {"a text too long for a line is cut",
         {Error(-1, 1, QString(300, u'x'))},
         {},
         {QStringLiteral("[1/1] ") + QString(253, u'x')}},
    };
    ASSERT_NO_FATAL_FAILURE(Start(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both collectors are set in every case, an empty list included, so no error of the case
        // before is left in the lines.
        collectors[0]->errors = c.first;
        collectors[1]->errors = c.second;
        Send(UM_COMM_STATUS_REFRESH);
        EXPECT_EQ(Lines(), c.lines);
        ASSERT_NE(view->CommStatusWindow(), nullptr);
        EXPECT_EQ(view->CommStatusWindow()->ShownText(), c.lines.front()) << "the first line shows";
        EXPECT_EQ(view->ScreenWindow()->OpenWindowCount(), 1) << "counted once, however often rebuilt";
    }
}

TEST_F(RuntimeNoticesTest, TheLastConnectionBackToNormalClosesTheBarAndTheLampGoesBackToNormal)
{
    ASSERT_NO_FATAL_FAILURE(Start(kBuzzerOnErrors));
    SystemDevicesOnThePc();
    CScreenManager* screen = view->ScreenWindow();
    collectors[1]->errors = {Error(1, kTimeout)};
    // wParam is the connection. lParam 0 reports a time-out, 1 the return to normal and 2 a
    // repeated time-out.
    Send(UM_COMM_TIMEOUT_STATE, 1, 0);
    ASSERT_NE(view->CommStatusWindow(), nullptr);
    EXPECT_EQ(Bit(HS_BIT_COMM_TIMEOUT_BASE + 1), 1);
    EXPECT_EQ(Bit(HS_BIT_COMM_TIMEOUT_BASE + 0), 0);
    EXPECT_EQ(Lamp(), std::nullopt) << "no system alarm store: the lamp is left alone";
    EXPECT_TRUE(view->IsErrorBuzzerTimerRunning());
    // Turns null when the bar is deleted, which tells a deleted bar from one the view merely let
    // go of.
    QPointer<CCommStatusDlg> bar = view->CommStatusWindow();

    // The buzzer sounds while the bar shows and keeps its buzzer on.
    const int before = Buzzes();
    // Waits in real time with events running. The count is taken beforehand, so a buzz from the
    // moment the bar opened does not satisfy the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Buzzes() > before; }, 5000));

    // With a store in place the view writes the lamp on the time-out notices that follow; the same
    // message above left it alone.
    CSystemAlarmStorage::Instance()->Init();
    // Cleared before the message, because the view asks the collectors whether there is still
    // something to show.
    collectors[1]->errors.clear();
    Send(UM_COMM_TIMEOUT_STATE, 1, 1);
    EXPECT_EQ(Bit(HS_BIT_COMM_TIMEOUT_BASE + 1), 0);
    EXPECT_EQ(Lamp(), 1u);
    EXPECT_FALSE(bar) << "the bar is gone";
    EXPECT_EQ(view->CommStatusWindow(), nullptr);
    EXPECT_EQ(screen->OpenWindowCount(), 0);
    EXPECT_FALSE(view->IsErrorBuzzerTimerRunning());

    // A repeated time-out says fault; so does an unrepaired system alarm alone.
    Send(UM_COMM_TIMEOUT_STATE, 1, 2);
    EXPECT_EQ(Lamp(), 2u);
    Send(UM_COMM_TIMEOUT_STATE, 1, 1);
    EXPECT_EQ(Lamp(), 1u);
    CSystemAlarmStorage::GetInstance()->Insert(1, 0, QStringLiteral("Battery low"));
    // Connection 0 reports normal and no time-out is left, so the 2 can come from the unrepaired
    // alarm alone.
    Send(UM_COMM_TIMEOUT_STATE, 0, 1);
    EXPECT_EQ(Lamp(), 2u);

    // A NAK sets and clears its own bit.
    Send(UM_COMM_NAK, 3, 0x15);
    // The lParam is the NAK's code, and 0 clears the bit. Connection 3 is not one of the project's
    // two, yet its bit is kept, since the bits go by number.
    EXPECT_EQ(Bit(HS_BIT_COMM_NAK_BASE + 3), 1);
    Send(UM_COMM_NAK, 3, 0);
    EXPECT_EQ(Bit(HS_BIT_COMM_NAK_BASE + 3), 0);
}

TEST_F(RuntimeNoticesTest, AClosedOneTimeBarStaysAwayUntilTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(Start(kOneTimeBar));
    collectors[0]->errors = {Error(0, kTimeout)};
    Send(UM_COMM_TIMEOUT_STATE, 0, 0);
    ASSERT_NE(view->CommStatusWindow(), nullptr);
    Send(UM_CLOSE_COMM_STATUS, 1, 0);
    ASSERT_NE(view->CommStatusWindow(), nullptr) << "wParam 1 asks for nothing";
    Send(UM_CLOSE_COMM_STATUS, 0, 0);
    EXPECT_EQ(view->CommStatusWindow(), nullptr);
    EXPECT_EQ(view->ScreenWindow()->OpenWindowCount(), 0);

    // A new error on the other connection, reported both as a time-out and as a NAK, must not
    // bring the closed bar back.
    collectors[1]->errors = {Error(1, kTimeout)};
    Send(UM_COMM_TIMEOUT_STATE, 1, 0);
    Send(UM_COMM_NAK, 0, 0x15);
    EXPECT_EQ(view->CommStatusWindow(), nullptr) << "closed for this run";

    Send(UM_STOP_RUNTIME, 0, 0);
    Send(UM_START_RUNTIME);
    ASSERT_NE(view->ScreenWindow(), nullptr);
    // The errors set above were never cleared, so the new run's bar has both time-outs although
    // the message names connection 1 alone.
    Send(UM_COMM_TIMEOUT_STATE, 1, 2);
    EXPECT_EQ(Lines(), (std::vector<QString>{QStringLiteral("[1/2] PLC[0]:[Timeout] "),
                                             QStringLiteral("[2/2] PLC[1]:[Timeout] ")}))
        << "a new run shows the bar again";
}

TEST_F(RuntimeNoticesTest, ATimeOutNoticeOfAConnectionOutsideTheSixteenChangesNoBit)
{
    ASSERT_NO_FATAL_FAILURE(Start(0));
    SystemDevicesOnThePc();
    // The NAK bits lie right after the time-out bits: connection 16's
    // time-out would be connection 0's NAK.
    Send(UM_COMM_TIMEOUT_STATE, 16, 0);
    EXPECT_EQ(Bit(HS_BIT_COMM_NAK_BASE + 0), 0);
    Send(UM_COMM_NAK, 16, 1);
    // This is the bit one past the sixteenth NAK bit, where connection 16's NAK would land without
    // a range check.
    EXPECT_EQ(Bit(HS_BIT_COMM_NAK_BASE + 16), 0);
    EXPECT_EQ(view->CommStatusWindow(), nullptr) << "no collector reports an error";
}

TEST_F(RuntimeNoticesTest, SystemAlarmsShowTheUnrepairedMessagesAndRepeatedHidesCountOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start(0, kShowSystemAlarms));
    CScreenManager* screen = view->ScreenWindow();
    CSystemAlarmStorage* store = CSystemAlarmStorage::Instance();
    store->Init();
    // Inserted before the message, because the window lists what the store holds as unrepaired.
    store->Insert(3, 100, QStringLiteral("Fan stopped"));
    Send(UM_SYSTEM_ALARM_OCCURRED, 3, 0);
    auto* alarms = dynamic_cast<CSysAlarmDlg*>(view->SystemAlarmWindow());
    ASSERT_NE(alarms, nullptr);
    EXPECT_TRUE(alarms->isVisible());
    ASSERT_EQ(alarms->List()->topLevelItemCount(), 1);
    EXPECT_EQ(alarms->List()->topLevelItem(0)->text(1), QStringLiteral("Fan stopped"));
    EXPECT_EQ(Lamp(), 2u);
    EXPECT_EQ(screen->OpenWindowCount(), 1);
    Send(UM_SYSTEM_ALARM_OCCURRED, 3, 0);
    EXPECT_EQ(screen->OpenWindowCount(), 1) << "a shown window counts once";

    Send(UM_HIDE_SYSTEM_ALARM);
    // The second hide finds the window hidden already and must not count it again: the open
    // windows go from 1 to 0 and stay there.
    Send(UM_HIDE_SYSTEM_ALARM);
    EXPECT_EQ(screen->OpenWindowCount(), 0);
    EXPECT_FALSE(alarms->isVisible());
    EXPECT_EQ(view->SystemAlarmWindow(), alarms) << "kept for later alarms";

    // The repair of the last alarm hides the window; the lamp goes back to normal.
    Send(UM_SYSTEM_ALARM_OCCURRED, 3, 0);
    // The store is brought up to date before the message, since the view goes by the unrepaired
    // alarms left in it. With none left, it hides the window.
    store->Update(3, 2, 200);
    ASSERT_EQ(store->GetNotRepairedAlarmCount(), 0u);
    Send(UM_SYSTEM_ALARM_REPAIRED, 3, 0);
    EXPECT_FALSE(alarms->isVisible());
    EXPECT_EQ(screen->OpenWindowCount(), 0);
    EXPECT_EQ(Lamp(), 1u);
}

TEST_F(RuntimeNoticesTest, ARepairWithoutAStoreSetsTheLampByTheTimeOutsAlone)
{
    ASSERT_NO_FATAL_FAILURE(Start(0, kShowSystemAlarms));
    // No store was made, yet the lamp is written, unlike on a time-out notice without one. No
    // connection is timed out, so the value is 1.
    Send(UM_SYSTEM_ALARM_REPAIRED, 1, 0);
    EXPECT_EQ(Lamp(), 1u);
    EXPECT_EQ(view->SystemAlarmWindow(), nullptr);
}

TEST_F(RuntimeNoticesTest, FlowAlarmNoticesStartAndStopTheBandOnlyOnADisplayThatShowsIt)
{
    // The maker is static and TearDown does not clear it, so the test clears it at its end.
    CScreenManager::SetFlowAlarmViewMaker(
        [](QPainter*, platform::WindowId, std::recursive_mutex*, std::recursive_mutex*) { return new QuietBand; });
    ASSERT_NO_FATAL_FAILURE(Start(0));
    CScreenManager* screen = view->ScreenWindow();
    Send(UM_FLOW_ALARM_CHANGED);
    EXPECT_TRUE(screen->IsFlowAlarmShown());
    Send(UM_FLOW_ALARM_RESET);
    EXPECT_FALSE(screen->IsFlowAlarmShown());

    // Changed on the running view: the flag is looked at when the notice comes, not just at the
    // start.
    CScreenList::GetInstance()->GetDisplayByID(0)->flags = 0;
    Send(UM_FLOW_ALARM_CHANGED);
    EXPECT_FALSE(screen->IsFlowAlarmShown()) << "display 0 does not show the band";
    CScreenManager::SetFlowAlarmViewMaker({});
}

// ---- The bar, offscreen, as the user reaches it ----

class CommStatusBarTest : public RuntimeNoticesTest {
protected:
    // The bar the view made for three errors, with the view's window shown.
    CCommStatusDlg* BarOfThree()
    {
        // Gives three lines: the time-out and the NAK of connection 0, then the time-out of
        // connection 1. The function returns a value, so it cannot use ASSERT; the callers check
        // the bar for null.
        collectors[0]->errors = {Error(0, kTimeout), Error(0, 0x15)};
        collectors[1]->errors = {Error(1, kTimeout)};
        Send(UM_COMM_STATUS_REFRESH);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view->CommStatusWindow();
    }
    void Press(QWidget* control)
    {
        // The click goes to the top-level window at the control's place, so Qt finds the widget
        // under it as for a real user. A hidden or covered control would not get it.
        QWidget* top = control->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          control->mapTo(top, control->rect().center()));
        QCoreApplication::processEvents();
    }
    QToolButton* Control(CCommStatusDlg* bar, const char* name)
    {
        return bar->findChild<QToolButton*>(QLatin1String(name));
    }
};

TEST_F(CommStatusBarTest, TheSpinStepsWithinTheMessagesAndNeitherItNorCloseActsWithoutAuthority)
{
    ASSERT_NO_FATAL_FAILURE(Start(0));
    CCommStatusDlg* bar = BarOfThree();
    ASSERT_NE(bar, nullptr);
    QToolButton* next = Control(bar, "next");
    QToolButton* previous = Control(bar, "previous");
    QToolButton* close = Control(bar, "close");
    ASSERT_TRUE(next && previous && close);
    const std::vector<QString> lines = bar->Messages();

    // The index stops at both ends. From 0, previous stays at 0, next goes to 1 and 2 and then
    // stays at 2, and previous returns to 1.
    struct Step {
        QToolButton* button;
        int shown;
    } steps[] = {{previous, 0}, {next, 1}, {next, 2}, {next, 2}, {previous, 1}};
    for (const Step& s : steps) {
        Press(s.button);
        EXPECT_EQ(bar->ShownIndex(), s.shown);
        EXPECT_EQ(bar->ShownText(), lines[size_t(s.shown)]);
    }

    authority = false;
    Press(previous);
    Press(next);
    EXPECT_EQ(bar->ShownIndex(), 1);
    Press(close);
    // Delivers anything the click may have posted, so a close still waiting in the queue cannot go
    // unnoticed.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->CommStatusWindow(), bar) << "the close box asks for nothing without authority";
}

TEST_F(CommStatusBarTest, WithoutMessagesTheSpinShowsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start(0));
    CCommStatusDlg* bar = BarOfThree();
    ASSERT_NE(bar, nullptr);
    // The messages are changed under the bar's lock, which must be released before the presses, as
    // they make the bar read them.
    bar->Lock();
    bar->ClearMessages();
    bar->Unlock();
    for (const char* name : {"next", "previous"}) {
        Press(Control(bar, name));
        EXPECT_EQ(bar->ShownIndex(), -1) << name;
        EXPECT_TRUE(bar->ShownText().isEmpty()) << name;
    }
}

TEST_F(CommStatusBarTest, TheBarIsATwentiethOfTheDisplayScaledByTheZoom)
{
    ASSERT_NO_FATAL_FAILURE(Start(0));
    CCommStatusDlg* bar = BarOfThree();
    ASSERT_NE(bar, nullptr);
    // 600 / 20 gives a height of 30, over the full width of 800.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 800, 30));
    // The screen window, resized at half the zoom, lays the bar out again.
    view->ScreenWindow()->SetZoom(0.5);
    view->resize(400, 300);
    // At zoom 0.5 the display is 400 x 300, and 300 / 20 gives 15.
    EXPECT_EQ(bar->size(), QSize(400, 15));
}
