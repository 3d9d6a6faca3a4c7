// The runtime view's start and stop, with every engine step recorded and
// (unless a test lets it run) answered by the test, over a mirror of the
// test's own whose program folder holds no connection module.

#include "farview/tests/MirrorEnvironment.h"

#include "farview/engines/FilterManager.h"
#include "farview/runtime/Monitors.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/RuntimeModals.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/FontManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/HWWrap.h"
#include "kernit/tests/plugins/TestBoard.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/NamedLock.h"
#include "testsupport/Eventually.h"
#include "testsupport/WhenModal.h"
#include "tools/sampleproject/SampleProject.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

#include <dlfcn.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<std::string>;

// The step names as the view passes them to the hook, in the order of a full start. The tests
// compare the whole list, so a step added, renamed or moved in the view needs the same change
// here. "image storage leave" closes what "image storage occupy" opened, with the other engine
// steps between them.
const Steps kStartSteps = {
    "project properties", "image storage occupy", "script data",  "connection modules",
    "NVRAM images",       "screen state",         "texts",        "images",
    "image cache",        "shared memory",        "alarm settings", "script global data",
    "key input",          "font cache",           "screen list",  "display 0",
    "acquisition",        "backup manager",       "engine manager", "unused archive regions",
    "special devices",    "threads",              "image storage leave",
};

// Fixture that turns a start or stop into a list of step names. The view asks the hook at each
// engine step; the hook notes the name and either answers for the engine or lets the real step
// run. A test sends the start and stop messages, then compares Taken with the expected list and
// looks at the run state and the screen window.
class RuntimeStartStopTest : public MirrorEnvironment {
protected:
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        clock.SetAutoAdvanceOnSleep(true);
        // An empty optional lets the real step run; true or false is taken as its result. With
        // "project properties" in `real`, that step runs, while "acquisition" is merely answered
        // true. A name in both sets runs for real. The step is noted before that choice, so real
        // and failing steps are in the list too.
        CPanelhostDlg::SetEngineStepHookForTesting([this](std::string_view step) -> std::optional<bool> {
            steps.emplace_back(step);
            if (real.count(std::string(step)))
                return std::nullopt;
            return !failing.count(std::string(step));
        });
        // Each test its own engine manager, so that its running flag is seen.
        CFilterManager::Instance();
        // Made after the hook is set, so steps taken from the view's first moment on are answered.
        view = std::make_unique<CPanelhostDlg>();
    }
    void TearDown() override
    {
        // The view goes first, while the hook and the vector it writes to still exist. The hook
        // captures this fixture, so it is cleared before the fixture ends.
        view.reset();
        CPanelhostDlg::SetEngineStepHookForTesting({});
        // The bound is static; without this the 20 ms of one test would carry over to the next.
        CPanelhostDlg::SetReclaimWaitForTesting(0);
        CFilterManager::ResetForTesting();
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CDetachSwitchManager::ResetForTesting();
        CFontManager::ResetForTesting();
        CFarview::ResetForTesting();
        MirrorEnvironment::TearDown();
    }

    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return view->OnMessage(message, wParam, lParam);
    }
    // The steps since the last look.
    Steps Taken()
    {
        // The swap empties the record, so each call gives just the steps since the one before.
        // Some tests call it for that alone, to drop the steps of the start.
        Steps taken;
        taken.swap(steps);
        return taken;
    }
    // The sample project in the mirror, as an upload leaves it.
    void SampleInMirror()
    {
        ASSERT_TRUE(sampleproject::WriteSample(dir.filePath("sample")));
        // The project root is moved to the sample's panel folder, so a real "project properties"
        // step reads the sample. Call it before the start.
        CProductInfo::SetPath(PATH_PRJROOT, dir.filePath("sample") + QStringLiteral("/panel"));
    }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    std::unique_ptr<CPanelhostDlg> view;
    // Declared after the view, so it would be destroyed before it. TearDown resets the view by
    // hand, which keeps the hook from writing to a dead vector.
    Steps steps;
    std::set<std::string> real;
    std::set<std::string> failing;
};

TEST_F(RuntimeStartStopTest, StartRunsTheEnginesInOrderAndMakesOneScreenWindow)
{
    view->show();
    Send(UM_START_RUNTIME);
    EXPECT_EQ(Taken(), kStartSteps);
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kRunning);
    ASSERT_NE(view->ScreenWindow(), nullptr);
    EXPECT_EQ(view->ScreenWindow()->parentWidget(), view.get());
    EXPECT_EQ(view->ScreenWindow()->GetDisplayID(), 0);
    EXPECT_TRUE(view->ScreenWindow()->IsAlive());
    // The screen window fills the view.
    view->resize(300, 200);
    // No display size is registered in this test, so the screen window follows the size of the
    // view.
    EXPECT_EQ(view->ScreenWindow()->geometry(), view->rect());

    // A start while the project runs makes nothing a second time.
    CScreenManager* first = view->ScreenWindow();
    Send(UM_START_RUNTIME);
    // No step at all is taken, not even the image storage pair: the run state is looked at before
    // the first step.
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(view->ScreenWindow(), first);
}

TEST_F(RuntimeStartStopTest, TheScreenWindowStandsAtTheFirstMonitorsOriginWithTheDisplaysSize)
{
    // Display 0 as the engine start registers it.
    CScreenList* list = CScreenList::Instance();
    // With a size registered, the screen window takes that size, 320 x 240, instead of filling the
    // view.
    _tagDispDevInfo display;
    display.width = 320;
    display.height = 240;
    list->InsertDisplayInfo(&display);
    const CMonitors monitors;
    ASSERT_GE(monitors.GetCount(), 1);
    QRect first;
    ASSERT_TRUE(monitors.GetMonitor(0).GetMonitorRect(&first));

    Send(UM_START_RUNTIME);
    ASSERT_NE(view->ScreenWindow(), nullptr);
    // The start writes back to the registered display: its origin from the first monitor and the
    // id of the screen window made for it.
    const _tagDispDevInfo* registered = list->GetDisplayByID(0);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(QPoint(registered->originX, registered->originY), first.topLeft()) << "the display's origin";
    EXPECT_EQ(view->ScreenWindow()->geometry(), QRect(first.topLeft(), QSize(320, 240)));
    EXPECT_EQ(registered->window, view->ScreenWindow()->WindowId());
}

TEST_F(RuntimeStartStopTest, TheFirstScreenIsThePanelsCurrentScreenNotTheStartScreen)
{
    std::unique_ptr<CFarview> online = CFarview::Create();
    ASSERT_NE(online, nullptr);
    _tagPANEL_STATUS status = online->GetPanelStatus();
    // The panel is on screen 3, and the start must take that as the current base screen of display
    // 0.
    status.dwScreenNo = 3;
    online->UpdateStatus(status);
    Send(UM_START_RUNTIME);
    ASSERT_NE(CProjectProperty::GetInstance(), nullptr);
    EXPECT_EQ(CProjectProperty::GetInstance()->GetCurBaseScreen(0), 3u);
    // The online session is a local that ends with this test, before TearDown. The view is reset
    // here so that it goes while the session still exists.
    view.reset();
}

TEST_F(RuntimeStartStopTest, ASecondStartWhileOneIsUnderWayOnlyEndsIt)
{
    // Sets the state by hand, as if a start were still running further down the stack.
    view->SetRunState(CPanelhostDlg::kStarting);
    Send(UM_START_RUNTIME);
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(view->ScreenWindow(), nullptr);
}

TEST_F(RuntimeStartStopTest, RunStateWordKeepsItsBytesApart)
{
    // A value with a low byte other than zero replaces the low byte and leaves the high one, so
    // 0x0104 and 0x0008 give 0x0108. A value whose low byte is zero replaces the high byte, so
    // 0x0008 and 0x0200 give 0x0208, and 0 clears it. With both bytes set the low one wins: 0x0310
    // on 0x0004 gives 0x0010.
    struct Case {
        uint16_t before;
        uint16_t value;
        uint16_t after;
    } cases[] = {
        {0x0000, 0x0004, 0x0004}, {0x0104, 0x0008, 0x0108}, {0x0008, 0x0200, 0x0208},
        {0x0208, 0x0000, 0x0008}, {0x0004, 0x0310, 0x0010},
    };
    for (const Case& c : cases) {
        // The starting word takes two calls, because a single call with 0x0104 would set the low
        // byte and ignore the high one.
        view->SetRunState(c.before & 0x00FF);
        if (c.before & 0xFF00)
            view->SetRunState(c.before & 0xFF00);
        view->SetRunState(c.value);
        EXPECT_EQ(view->GetRunState(), c.after) << std::hex << c.before << " + " << c.value;
    }
}

TEST_F(RuntimeStartStopTest, AMissingConnectionModuleStopsTheStartAndFreesTheImageStorage)
{
    ASSERT_NO_FATAL_FAILURE(SampleInMirror());
    // Both steps run for real: the first reads the sample's connections, the second looks for
    // their modules in a program folder that has none.
    real = {"project properties", "connection modules"};
    Send(UM_START_RUNTIME);
    ASSERT_EQ(boxes.size(), 1u);
    // Once for each of the sample's two connections.
    const QString module = QStringLiteral("\r\n") + dir.path() + QStringLiteral("/program/libFvrWidgets.so");
    EXPECT_EQ(boxes[0].text.toStdString(), (QStringLiteral("Failed To load some Dlls") + module + module).toStdString());
    EXPECT_EQ(view->ScreenWindow(), nullptr);
    // Stopped, not running, and the start's hold on the image storage ends.
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
    const Steps taken = Taken();
    // The start ends at the step that failed, but the image storage was occupied by then, so its
    // leave step must still come.
    EXPECT_EQ(taken, (Steps{"project properties", "image storage occupy", "script data", "connection modules",
                            "image storage leave"}));

    // The view still answers the stop.
    EXPECT_EQ(Send(UM_STOP_RUNTIME, 0, 1), 0);
    // The two phases of the stop, (0, 1) and then (1, 0). After a failed start they must return 0,
    // leave the state stopped and open no second box.
    EXPECT_EQ(Send(UM_STOP_RUNTIME, 1, 0), 0);
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(RuntimeStartStopTest, AProjectThatFailsItsDataCheckIsReportedAndItsFilesKept)
{
    const QString data = Local(QStringLiteral("/FlashDisk/data"));
    ASSERT_TRUE(QDir().mkpath(data));
    // A head of the current version, and nothing the head promises.
    QByteArray head(20, '\0');
    // Bytes 8 and 9 hold the version, low byte first: 2100 is 0x0834, so they become 0x34 and
    // 0x08.
    head[8] = char(2100 & 0xFF);
    head[9] = char(2100 >> 8);
    for (const char* name : {"header.dat", "property.dat", "notes.txt"}) {
        QFile file(data + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
    }
    QStringList said;
    // The sink writes to a local list, so the old sink is put back right after the start, before
    // the list goes out of scope.
    platform::DebugSink old = platform::SetDebugSink([&said](const QString& line) { said << line; });
    real = {"project properties"};
    Send(UM_START_RUNTIME);
    platform::SetDebugSink(old);

    // The check fails before the image storage is occupied, so there is no leave step, unlike
    // after a missing module.
    EXPECT_EQ(Taken(), Steps{"project properties"});
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
    EXPECT_EQ(view->ScreenWindow(), nullptr);
    // All three files are still there, the one that is no part of a project included.
    EXPECT_EQ(QDir(data).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const QString& line) {
        return line.contains(QStringLiteral("incomplete")) && line.contains(QStringLiteral("kept"));
    })) << said.join('\n').toStdString();
}

TEST_F(RuntimeStartStopTest, AHeldReclaimLockDelaysTheStartOnlyForItsBoundAndIsReported)
{
    platform::NamedLock held(QStringLiteral("ZUR_Named_Mutex"));
    // The test holds the lock by its name through the whole start, so the view must run into its
    // bound.
    ASSERT_TRUE(held.Acquire(1, 1000, 0));
    CPanelhostDlg::SetReclaimWaitForTesting(20);
    QStringList said;
    platform::DebugSink old = platform::SetDebugSink([&said](const QString& line) { said << line; });
    Send(UM_START_RUNTIME);
    platform::SetDebugSink(old);
    held.Release();

    // The held lock is reported but does not fail the start.
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kRunning);
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const QString& line) {
        return line.contains(QStringLiteral("\"ZUR_Named_Mutex\" stayed taken for 20 ms"));
    })) << said.join('\n').toStdString();
}

TEST_F(RuntimeStartStopTest, TheFirstPhaseStopsTheScreensAndDeletesNothing)
{
    Send(UM_START_RUNTIME);
    Taken();
    // The hook answered the engine manager's step, so nothing has set the flag. Without this line,
    // finding it false after the stop would prove nothing.
    CFilterManager::GetInstance()->SetRunning(true);
    QPointer<CScreenManager> screen = view->ScreenWindow();
    Send(UM_STOP_RUNTIME, 0, 1);
    EXPECT_TRUE(Taken().empty());
    // The first phase leaves the screen window in place but no longer alive, and the run state
    // stays at running until the second phase.
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->IsAlive());
    EXPECT_FALSE(CFilterManager::GetInstance()->IsRunning());
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kRunning);
}

TEST_F(RuntimeStartStopTest, TheFullStopReleasesInOrderAfterClosingTheSystemAlarmWindow)
{
    Send(UM_START_RUNTIME);
    Taken();
    auto* alarms = new QWidget(view.get());
    // The window's end is noted in the same list as the engine steps, so the comparison below also
    // shows that it closes before the acquisition stops.
    QObject::connect(alarms, &QObject::destroyed, [this] { steps.emplace_back("system alarm window gone"); });
    view->SetSystemAlarmWindow(alarms);
    QPointer<CScreenManager> screen = view->ScreenWindow();

    Send(UM_STOP_RUNTIME, 0, 0);
    // The fakes stand in for every engine: each singleton the start made
    // answers its release step.
    EXPECT_EQ(Taken(), (Steps{"system alarm window gone", "acquisition stop", "engine manager stop",
                              "backup manager release", "engine manager release", "special devices release",
                              "acquisition release", "texts release", "key input release",
                              "font cache release", "image cache release", "images release",
                              "screen list release", "shared memory release", "script global data release",
                              "screen state release", "alarm settings release",
                              "connection modules release"}))
        ;
    // The QPointer is null, so the screen window was deleted and not just forgotten by the view.
    EXPECT_FALSE(screen);
    EXPECT_EQ(view->ScreenWindow(), nullptr);
    EXPECT_EQ(view->SystemAlarmWindow(), nullptr);
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);

    // A new start brings the runtime up again.
    Send(UM_START_RUNTIME);
    // The same full list again: the stop left nothing that would make the second start skip a
    // step.
    EXPECT_EQ(Taken(), kStartSteps);
    EXPECT_NE(view->ScreenWindow(), nullptr);
}

TEST_F(RuntimeStartStopTest, ATouchBuzzerChangeWhileRunningIsSavedOnceAtTheFullStop)
{
    // Counts the steps that begin with the setting's name. It goes through Taken, so it also drops
    // all steps noted so far.
    auto settingWrites = [this] {
        const Steps taken = Taken();
        return std::count_if(taken.begin(), taken.end(),
                             [](const std::string& s) { return s.rfind("touch buzzer setting", 0) == 0; });
    };
    ASSERT_TRUE(view->IsTouchBuzzerOn());
    Send(UM_START_RUNTIME);
    Taken();
    // Off, on and off again: three changes that must end as one write of the last value.
    Send(UM_SET_TOUCH_BUZZER, 0);
    Send(UM_SET_TOUCH_BUZZER, 1);
    Send(UM_SET_TOUCH_BUZZER, 0);
    // The query gives the new value at once, although it has not been saved yet.
    EXPECT_EQ(Send(UM_QUERY_TOUCH_BUZZER), 0);
    EXPECT_EQ(settingWrites(), 0) << "nothing is written while the project runs";
    Send(UM_STOP_RUNTIME, 0, 1);
    Send(UM_STOP_RUNTIME, 1, 0);
    Send(UM_SET_TOUCH_BUZZER, 0);  // while stopped, written at once
    // Drops the release and stop steps, which are not this test's matter, so that the two setting
    // writes can be compared alone.
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [](const std::string& s) { return s.find("release") != std::string::npos ||
                                                                 s.find("stop") != std::string::npos; }),
                steps.end());
    // The first entry comes from the stop, the second from the message sent after it.
    EXPECT_EQ(Taken(), (Steps{"touch buzzer setting off", "touch buzzer setting off"}))
        << "once at the stop, and at once while stopped";
    Send(UM_STOP_RUNTIME, 0, 0);
    EXPECT_EQ(settingWrites(), 0) << "a second stop writes nothing more";
}

}  // namespace

TEST_F(RuntimeStartStopTest, TheTeardownTurnsTheWatchdogAndTheClockOffThroughTheHardwareWrapper)
{
    // A view made while a hardware library that notes every call lies beside the program.
    view.reset();
    // The view of SetUp was made without a library in the program folder. The wrapper is reset
    // along with it, so that the next view makes one that finds the copy.
    CHWWrap::ResetForTesting();
    const QString board = dir.filePath(QStringLiteral("program/libBoardkit.so"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/libkernit_testboard_noex.so"),
                            board));
    view = std::make_unique<CPanelhostDlg>();
    ASSERT_NE(CHWWrap::GetInstance(), nullptr);
    ASSERT_TRUE(CHWWrap::GetInstance()->HasLibrary());
    // The same path gives the image the wrapper has already loaded, so its call log can be read
    // from here.
    void* probe = dlopen(QFile::encodeName(board).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr);
    auto stateOf = reinterpret_cast<PFN_TestBoard_State>(dlsym(probe, "TestBoard_State"));
    ASSERT_NE(stateOf, nullptr);
    const TestBoardState* state = stateOf();

    view->DestroyWindow();
    ASSERT_GE(state->callCount, 2);
    auto call = [&](int fromLast) {
        // The log is a ring, and callCount runs on past its size. With 1 for the last call, a
        // count of 5 gives slot 4; a count one above the size gives slot 0, the first to be
        // written again.
        const int slot = (state->callCount - fromLast) % TestBoardState::kCallLogSize;
        return std::make_pair(std::string(state->calls[slot]), state->callArgs[slot]);
    };
    // The last call but one is the watchdog's and the last is the clock's, each with 0 for off.
    EXPECT_EQ(call(2), std::make_pair(std::string("WTD_Enable"), uint64_t(0)));
    EXPECT_EQ(call(1), std::make_pair(std::string("RTC_Enable"), uint64_t(0)));
    view.reset();
    CHWWrap::ResetForTesting();
    // Comes last, after the view and the wrapper have let go of the library; `state` points into
    // it.
    dlclose(probe);
}


TEST_F(RuntimeStartStopTest, ADisconnectWhileTheFailedModulesBoxIsOpenEndsItBeforeTheViewGoes)
{
    ASSERT_NO_FATAL_FAILURE(SampleInMirror());
    real = {"project properties", "connection modules"};
    // Takes away the hook that records message boxes, so a real modal box opens and the start
    // waits inside it.
    SetMessageBoxHookForTesting({});
    QPointer<CPanelhostDlg> guard(view.get());
    QString text;
    QString caption;
    // Set up before the start, because the start does not return while the box is open; the
    // function runs from within the box's event loop.
    testsupport::WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        // The frame's disconnect: both phases of the stop, then the view goes.
        Send(UM_STOP_RUNTIME, 0, 1);
        Send(UM_STOP_RUNTIME, 1, 0);
        // The unique_ptr gives up the view here, while its start handler is still on the stack
        // below the box. Deleting it at once would pull the object out from under that handler, so
        // the deletion is left until no modal is open.
        CRuntimeModals::DeleteWhenNoneOpen(view.release());
    });
    // Returns once the stop has closed the box. By then `view` is empty, and `guard` tells whether
    // the object still exists.
    guard->OnMessage(UM_START_RUNTIME, 0, 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed To load some Dlls"))) << qPrintable(text);
    EXPECT_EQ(caption, CProductInfo::ProductName(1));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the stop closed the box";
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            // Deferred deletions are asked for by their type, because plain event processing
            // outside a running event loop does not deliver them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !guard;
        },
        testsupport::Between::kPumpEvents))
        << "the view went once the box had returned";
}
