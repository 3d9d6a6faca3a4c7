#include "farview/tests/FrameFixture.h"

#include "farview/shell/FullScreenImpl.h"
#include "farview/shell/Softkeys.h"
#include "include/UserMessages.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>
#include <QWindow>

#include <thread>

namespace {

// One message as seen by one receiver. Both receivers append to the same list, so the order of
// entries is the order of delivery.
struct Arrival {
    char who;  // 'v' the runtime view, 'f' the frame
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A frame that notes each message its own handler takes.
class LoggingFrame : public CMainFrame {
public:
    // Keeps a reference, so the log must outlive the frame. The fixture declares the log first and
    // destroys the frame in TearDown.
    explicit LoggingFrame(std::vector<Arrival>& log) : m_log(log) {}
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Noted before the real handler runs, so the entry is there, and in order, whatever the
        // handler goes on to do.
        m_log.push_back({'f', message, wParam, lParam});
        return CMainFrame::OnMessage(message, wParam, lParam);
    }

private:
    std::vector<Arrival>& m_log;
};

// Stands for the runtime view: notes what reaches it.
class RecordingView : public QWidget {
public:
    explicit RecordingView(std::vector<Arrival>& log) : m_log(log) {}
    bool event(QEvent* e) override
    {
        // Only the platform's own message events are recorded. Everything else goes on to QWidget,
        // and the check is what makes the cast below valid.
        if (e->type() != platform::MessageEvent::EventType())
            return QWidget::event(e);
        auto* m = static_cast<platform::MessageEvent*>(e);
        m_log.push_back({'v', m->Message(), m->WParam(), m->LParam()});
        // A result that stands out: if a sent message were answered by the view, the sender would
        // get 99 where the tests expect the frame's 0.
        m->SetResult(99);
        return true;
    }

private:
    std::vector<Arrival>& m_log;
};

// Builds a created frame with English texts for each test. Tests set the session state directly in
// the fake project, then send or post a message and look at the log, the boxes and the widgets.
class MainFrameTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        // The language must be loaded before the frame is created, because the frame takes its
        // menu from the bundle and Create fails without one.
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        frame = std::make_unique<LoggingFrame>(log);
        ASSERT_TRUE(frame->Create());
        // The tests write through this pointer without checking it, so a missing project stops
        // them here.
        ASSERT_NE(project, nullptr);
        ASSERT_NE(frame->WindowId(), 0u);
    }
    void TearDown() override
    {
        // The frame goes first, while the environment it was created in still stands.
        frame.reset();
        FrameEnvironment::TearDown();
    }

    // Puts the fake project online without any network. With a view it also replaces the previous
    // runtime view. Without one it leaves the frame's current view as it is, so a test that needs
    // none has to clear it.
    void Connect(bool withView)
    {
        project->connected = true;
        project->panelAddress = 0xC0A80A05;
        if (withView) {
            // The frame owns its runtime view and ends it with the connection.
            delete view.data();
            // The old view is deleted before this one is made. The pointer is guarded, so if the
            // frame has already ended that view it is null and deleting it does nothing.
            view = new RecordingView(log);
            view->setParent(frame.get());
            frame->SetRuntimeView(view);
        }
    }
    // Handles what has been posted to the frame, and only to the frame, right now. Tests thus need
    // no event loop and no waiting.
    void Deliver() { QCoreApplication::sendPostedEvents(frame.get()); }
    // Lists the receivers of one message in order of arrival, so {'v', 'f'} means the view came
    // first. Other messages that a handler set off are left out.
    std::vector<char> WhoGot(uint32_t message) const
    {
        std::vector<char> who;
        for (const Arrival& a : log) {
            if (a.message == message)
                who.push_back(a.who);
        }
        return who;
    }
    int OpenBoxes(const QString& title) const
    {
        int n = 0;
        // Hidden boxes are skipped, because a box that has been closed can still be among the
        // top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            n += (!w->isHidden() && w->windowTitle() == title) ? 1 : 0;
        return n;
    }

    std::vector<Arrival> log;
    std::unique_ptr<LoggingFrame> frame;
    // Guarded because the frame may delete the view when a connection ends. The pointer then turns
    // null instead of dangling.
    QPointer<RecordingView> view;
};

TEST_F(MainFrameTest, PostedUserRangeReachesTheViewThenTheFrameOnlyWhileConnectedWithAView)
{
    // The last column is the receivers in order. The cases mark out the forwarded range: 0x401 and
    // 0xA3FF reach the view, while WM_USER and 0xA400 stay with the frame. UM_GOTO_SCREEN stays
    // there too, even with a view and a connection.
    struct Case {
        uint32_t message;
        bool connected;
        bool view;
        std::vector<char> expected;
    } cases[] = {
        {UM_COMM_TIMEOUT_STATE, true, true, {'v', 'f'}},
        {UM_COMM_TIMEOUT_STATE, false, true, {'f'}},
        {UM_COMM_TIMEOUT_STATE, true, false, {'f'}},
        {UM_STOP_RUNTIME, false, true, {'f'}},
        {UM_SYSTEM_ALARM_OCCURRED, true, true, {'v', 'f'}},
        {0x401, true, true, {'v', 'f'}},
        {WM_USER, true, true, {'f'}},
        {0xA3FF, true, true, {'v', 'f'}},
        {0xA400, true, true, {'f'}},
        {UM_GOTO_SCREEN, true, true, {'f'}},
    };
    for (const Case& c : cases) {
        log.clear();
        delete view.data();
        // The view has just been deleted, so the frame must be told to forget it before the next
        // case.
        frame->SetRuntimeView(nullptr);
        project->connected = false;
        if (c.connected || c.view) {
            Connect(c.view);
            // Connect always sets the project online. For a case that wants a view but no
            // connection, this sets it back.
            project->connected = c.connected;
        }
        // A negative lParam is used so that a loss of its sign on the way through the queue would
        // show in the check below.
        ASSERT_TRUE(platform::PostMsg(frame->WindowId(), c.message, 0x12, -3));
        Deliver();
        EXPECT_EQ(WhoGot(c.message), c.expected) << std::hex << c.message;
        for (const Arrival& a : log) {
            EXPECT_EQ(a.wParam, 0x12u);
            EXPECT_EQ(a.lParam, -3);
        }
    }
}

TEST_F(MainFrameTest, TheFramesOwnNoticesAreNeverForwarded)
{
    // The end of the range is included. The loop relies on the two constants enclosing the frame's
    // own notices, so a notice numbered outside them is not covered here.
    for (uint32_t message = UM_SHOW_INIT_DLG; message <= UM_GWIN_SCREEN_CHANGED; ++message) {
        log.clear();
        delete view.data();
        // Each turn starts online with a new view, so whatever an earlier notice did to the
        // session cannot be the reason why a later one was not forwarded.
        Connect(true);
        ASSERT_TRUE(platform::PostMsg(frame->WindowId(), message));
        Deliver();
        EXPECT_EQ(WhoGot(message), std::vector<char>{'f'}) << std::hex << message;
    }
}

TEST_F(MainFrameTest, SentMessagesReachTheFrameAlone)
{
    Connect(true);
    // Forwarding belongs to the posted path. Here a view is connected and the message is one that
    // would be forwarded if posted, yet only the frame takes it, and the answer is the frame's 0.
    EXPECT_EQ(platform::SendMsg(frame->WindowId(), UM_COMM_TIMEOUT_STATE, 1, 2), 0);
    EXPECT_EQ(WhoGot(UM_COMM_TIMEOUT_STATE), std::vector<char>{'f'});

    // The same from a worker thread, while the user-interface thread waits for it.
    log.clear();
    platform::Event done(true, false);
    // SendMsg returns only once the user-interface thread has handled the message, and the event
    // is set after that. Joining the thread straight away would leave each side waiting for the
    // other.
    std::thread worker([&] {
        platform::SendMsg(frame->WindowId(), UM_SYSTEM_ALARM_OCCURRED, 3, 4);
        done.Set();
    });
    // Serves sends from other threads while it waits. This result means that the event was set,
    // not that the ten seconds ran out.
    EXPECT_EQ(poster.WaitServingSends(done, 10000), platform::kWaitObject0);
    worker.join();
    EXPECT_EQ(WhoGot(UM_SYSTEM_ALARM_OCCURRED), std::vector<char>{'f'});
    // Empties the posted queue as well, to show that the send left no second copy there for the
    // view.
    Deliver();
    EXPECT_EQ(WhoGot(UM_SYSTEM_ALARM_OCCURRED), std::vector<char>{'f'});
}

TEST_F(MainFrameTest, PostedScreenChangeSelectsTheBoxAndAsksThePanelOnlyInSyncWithAuthority)
{
    // The panel is asked only in the first case. Each of the next three changes one condition:
    // lParam 1, no control authority, or no screen sync. The box shows the screen number in all of
    // them.
    struct Case {
        uintptr_t wParam;
        intptr_t lParam;
        bool ctrlRight;
        bool sync;
        std::vector<uint16_t> panel;
        const char* comboAfterFrame;
    } cases[] = {
        {7, 0, true, true, {7}, "7 - NG"},
        {7, 1, true, true, {}, "7 - NG"},
        {7, 0, false, true, {}, "7 - NG"},
        {7, 0, true, false, {}, "7 - NG"},
        {0, 0, true, true, {}, "0 - NG"},
        // Out of range for the pre-translation; the frame's handler still runs.
        {0x1000007, 0, true, true, {}, "7 - NG"},
    };
    QComboBox* combo = frame->ScreenCombo();
    ASSERT_NE(combo, nullptr);
    for (const Case& c : cases) {
        Connect(false);
        project->ctrlRight = c.ctrlRight;
        project->screenSync = c.sync;
        project->panelScreens.clear();
        log.clear();
        // Starting from "5" at index 0 makes the choice of "7" a real change, so the signal fires
        // with index 1. If "7" were already selected, no signal would come.
        combo->clear();
        combo->addItems({QStringLiteral("5"), QStringLiteral("7")});
        combo->setCurrentIndex(0);
        // Watch the selection the pre-translation makes before the handler writes its text.
        int selected = -1;
        auto watch = QObject::connect(combo, &QComboBox::currentIndexChanged, [&](int i) { selected = i; });
        platform::PostMsg(frame->WindowId(), UM_GOTO_SCREEN, c.wParam, c.lParam);
        Deliver();
        // The handler writes to a variable local to this turn, so it must be disconnected before
        // the turn ends.
        QObject::disconnect(watch);
        EXPECT_EQ(project->panelScreens, c.panel) << c.wParam;
        // Tells the two steps apart. For 0x1000007 nothing is selected and this stays -1, yet the
        // box ends up with "7 - NG", as its low 16 bits are 7. Screen 0 is not in the list, so it
        // is not selected either.
        EXPECT_EQ(selected, c.wParam == 7 ? 1 : -1) << c.wParam;
        EXPECT_EQ(combo->currentText(), QLatin1String(c.comboAfterFrame)) << c.wParam;
        EXPECT_EQ(WhoGot(UM_GOTO_SCREEN), std::vector<char>{'f'});
    }
}

TEST_F(MainFrameTest, UnsupportedNoticesShowOneBoxEachAndDisconnectMinimisesThem)
{
    const QString items = QStringLiteral("Unsupported Items");
    const QString actions = QStringLiteral("Unsupported Actions");
    // The same notice is posted twice before anything is delivered, and still only one box may
    // open. The other kind of notice gets a box of its own.
    platform::PostMsg(frame->WindowId(), UM_UNSUPPORTED_ITEM);
    platform::PostMsg(frame->WindowId(), UM_UNSUPPORTED_ITEM);
    platform::PostMsg(frame->WindowId(), UM_UNSUPPORTED_ACTION);
    Deliver();
    EXPECT_EQ(OpenBoxes(items), 1);
    EXPECT_EQ(OpenBoxes(actions), 1);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == items) {
            // The box is recognised by its title, and the cast relies on no other kind of
            // top-level window having that title.
            EXPECT_TRUE(static_cast<QMessageBox*>(w)->text().startsWith(QStringLiteral("Unsupported items in the screen.")));
        } else if (w->windowTitle() == actions) {
            EXPECT_EQ(static_cast<QMessageBox*>(w)->text(), QStringLiteral("Unsupported actions at the Farview"));
        }
    }
    EXPECT_TRUE(boxes.empty());  // never through the blocking path

    frame->Disconnect(1);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isHidden() && (w->windowTitle() == items || w->windowTitle() == actions)) {
            // Boxes still open at a disconnect are minimised, not closed, so the user can read
            // them later.
            EXPECT_TRUE(w->isMinimized());
        }
    }
    // Once answered, the next notice opens a box again.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == items)
            w->close();
    }
    EXPECT_EQ(OpenBoxes(items), 0);
    // The limit is one open box at a time, not one per session: after the first has been closed, a
    // new notice is shown again.
    platform::PostMsg(frame->WindowId(), UM_UNSUPPORTED_ITEM);
    Deliver();
    EXPECT_EQ(OpenBoxes(items), 1);
}

// The program's boxes stay above its own windows only: owned by the window
// they speak for, never kept above every window of the desktop, so they do
// not cover another instance's windows.
TEST_F(MainFrameTest, MessageBoxesAreOwnedAndNotKeptAboveEveryWindow)
{
    // Removes the recording hook, so the call below goes through the real box and its flags and
    // owner can be read.
    SetMessageBoxHookForTesting({});
    Qt::WindowFlags flags;
    const QWidget* owner = nullptr;
    FarviewMessageBox(frame.get(), QStringLiteral("text"), QMessageBox::Information, QMessageBox::Ok, QString(),
                      [&](QMessageBox& box) {
                          flags = box.windowFlags();
                          // Read while the box still exists. Afterwards the pointer is only
                          // compared, never followed. Returning an answer here ends the call
                          // without waiting for a user.
                          owner = box.parentWidget();
                          return static_cast<int>(QMessageBox::Ok);
                      });
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(owner, frame.get());

    // The notices the frame shows without waiting for them.
    platform::PostMsg(frame->WindowId(), UM_UNSUPPORTED_ITEM);
    Deliver();
    // Counts the boxes examined. Without it, a notice that opened nothing would pass, since the
    // loop would then check nothing.
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isHidden() || w->windowTitle() != QStringLiteral("Unsupported Items"))
            continue;
        ++shown;
        EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(w->parentWidget(), frame.get());
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(MainFrameTest, HistoryAlarmFileNamingAnUnknownAlarmIsToldNamingTheFileAndTheAlarm)
{
    boxes.clear();
    // The alarm number travels in lParam and must come back in the text, together with the file's
    // name.
    platform::PostMsg(frame->WindowId(), UM_HISTORY_STORAGE_CORRUPTED, 0, 4711);
    Deliver();
    // Asserted because the next lines read the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QLatin1String("historyalarm.dat"))) << qPrintable(boxes[0].text);
    EXPECT_TRUE(boxes[0].text.contains(QLatin1String("alarm 4711"))) << qPrintable(boxes[0].text);
}

TEST_F(MainFrameTest, PanelSideEndsDisconnectTellTheUserAndDropTheProjectOnlyWhileConnected)
{
    struct Case {
        uint32_t message;
        const char* text;
    } cases[] = {
        {UM_COM_TIMEOUT, "No response from Orsa Panel."},
        {UM_PROJECT_CHANGED, "Project is changed. It will be disconnected."},
        {UM_PANEL_DISCONNECTED, "Orsa Panel has initialized the connection.\nWill be disconnected."},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // The number of projects made so far. A project dropped and replaced raises it by one,
        // which is how the test sees that the old one was closed.
        const int made = projectsMade;
        platform::PostMsg(frame->WindowId(), c.message);
        Deliver();
        // While offline the same message must have no effect at all: no box and no new project.
        EXPECT_TRUE(boxes.empty()) << c.text;
        EXPECT_EQ(projectsMade, made);

        Connect(true);
        // Kept separately because the frame replaces its project while the message is handled, and
        // the fixture's pointer may then name the new one.
        FakeOnlineProject* connected = project;
        std::vector<int> releases;
        // The project is gone by the time of the checks, so its list of releases is copied out at
        // the moment of its deletion.
        connected->onDelete = [&] { releases = connected->releases; };
        platform::PostMsg(frame->WindowId(), c.message);
        Deliver();
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        // Only the start is compared, as the timeout text goes on with a list of things to check.
        EXPECT_TRUE(boxes[0].text.startsWith(QLatin1String(c.text))) << qPrintable(boxes[0].text);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        // The 0 tells that no release is sent to the panel. When the user's side ends the
        // connection, as in the automatic disconnect, the value is 1.
        EXPECT_EQ(releases, std::vector<int>{0}) << "the panel ended it: no session release";
        EXPECT_EQ(projectsMade, made + 1) << "the project is closed";
        EXPECT_EQ(frame->RuntimeView(), nullptr);
    }
}

TEST_F(MainFrameTest, QueriesAnswerFromTheOnlineProject)
{
    project->localAddress = 0xC0A80A64;
    // Eight entries whose values differ from their indexes, so index 3 must give 13. Index 8 is
    // the first one outside and gives 0.
    project->layout = {10, 11, 12, 13, 14, 15, 16, 17};
    project->hasLayout = true;
    const platform::WindowId id = frame->WindowId();
    // The panel's address is 0 until the project is online, while the local address on the next
    // line is answered offline too.
    EXPECT_EQ(platform::SendMsg(id, UM_GET_PANEL_IP), 0);
    EXPECT_EQ(platform::SendMsg(id, UM_GET_LOCAL_IP), 0xC0A80A64);
    EXPECT_EQ(platform::SendMsg(id, UM_GET_NVRAM_LAYOUT, 3), 0) << "not online";
    Connect(false);
    EXPECT_EQ(platform::SendMsg(id, UM_GET_PANEL_IP), 0xC0A80A05);
    EXPECT_EQ(platform::SendMsg(id, UM_GET_NVRAM_LAYOUT, 3), 13);
    EXPECT_EQ(platform::SendMsg(id, UM_GET_NVRAM_LAYOUT, 8), 0) << "outside the layout";
    // Being online is not enough: without a layout the answer is 0 again, the same as for an index
    // out of range.
    project->hasLayout = false;
    EXPECT_EQ(platform::SendMsg(id, UM_GET_NVRAM_LAYOUT, 3), 0);
    platform::SendMsg(id, UM_GWIN_SCREEN_CHANGED, 2, 40);
    EXPECT_EQ(project->globalScreens, (std::vector<std::pair<int, int>>{{2, 40}}));
}

TEST_F(MainFrameTest, AutoDisconnectRunsOnlyWhenOnAndConnectedAndRestartsOnAPress)
{
    // A reference to the frame's own timer, so the checks below follow its state as it changes.
    const QTimer& timer = frame->AutoDisconnectTimer();
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kUseAutoDisconnect, 1));
    frame->RestartAutoDisconnectTimer();
    EXPECT_FALSE(timer.isActive()) << "not connected";

    Connect(true);
    frame->RestartAutoDisconnectTimer();
    ASSERT_TRUE(timer.isActive());
    // No idle time has been stored yet, so this is the default: 15 minutes, or 900000
    // milliseconds.
    EXPECT_EQ(timer.interval(), 15 * 60000);

    ASSERT_TRUE(CAppProfile::WriteInt(profile::kIdleTime, 100000));  // would wrap as milliseconds
    frame->RestartAutoDisconnectTimer();
    // 100000 minutes are 6000000000 milliseconds, more than the 2147483647 that an int interval
    // can hold. The test asks only that the interval stays positive.
    EXPECT_GT(timer.interval(), 0);

    ASSERT_TRUE(CAppProfile::WriteInt(profile::kUseAutoDisconnect, 0));
    frame->RestartAutoDisconnectTimer();
    // Restarting with the option off stops a timer that is already running.
    EXPECT_FALSE(timer.isActive());

    // A press anywhere restarts it.
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kUseAutoDisconnect, 1));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kIdleTime, 2));
    // The native window exists only once the frame is shown, and the press below is sent to that
    // window and not to a widget.
    frame->show();
    QWindow* window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    // The right button is used, so the restart does not depend on a left click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 2 * 60000);

    // It fires: disconnected by the user's side, told once, project kept.
    const int made = projectsMade;
    // Calls the handler directly instead of waiting two minutes for the timer.
    frame->OnAutoDisconnectTimer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(project->releases, std::vector<int>{1});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Automatically Disconnect option is set.\nAutomatically disconnected."));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    // Unlike an end from the panel's side, this one keeps the project, so no new one is made.
    EXPECT_EQ(projectsMade, made);
}

TEST_F(MainFrameTest, EscapeLeavesFullScreenAndDoesNothingOtherwise)
{
    frame->show();
    QWindow* window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);

    // The same key first does nothing, which shows that Escape acts only while full screen is on.
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_FALSE(frame->IsFullScreen());

    frame->OnCommand(CMainFrame::ID_FULL_SCREEN);
    ASSERT_TRUE(frame->IsFullScreen());
    EXPECT_TRUE(frame->menuBar()->isHidden());
    EXPECT_TRUE(frame->MainToolBar()->isHidden());
    QWidget* bar = frame->FullScreen().FloatingBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Full Screen"));
    auto* toolbar = qobject_cast<QToolBar*>(bar);
    ASSERT_NE(toolbar, nullptr);
    // The bar must hold just the one button, and the size is asserted because the first action is
    // read next.
    ASSERT_EQ(toolbar->actions().size(), 1);
    EXPECT_EQ(toolbar->actions()[0]->text(), QStringLiteral("Close Full Screen"));

    // Leaving has to bring back both bars that full screen hid, which the next lines check.
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_FALSE(frame->menuBar()->isHidden());
    EXPECT_FALSE(frame->MainToolBar()->isHidden());

    // The floating button leads back too.
    frame->OnCommand(CMainFrame::ID_FULL_SCREEN);
    ASSERT_TRUE(frame->IsFullScreen());
    // The bar is asked for again instead of reusing the pointer from the first full screen, which
    // has ended since.
    qobject_cast<QToolBar*>(frame->FullScreen().FloatingBar())->actions()[0]->trigger();
    EXPECT_FALSE(frame->IsFullScreen());
}

TEST_F(MainFrameTest, BarsComeFromTheLanguageBundle)
{
    // Texts here have no shortcut part. The bundle holds "&New Connection" followed by a tab and
    // "Ctrl+N", while the action's text ends before the tab and the key is checked separately
    // below.
    const std::pair<int, const char*> items[] = {
        {57600, "&New Connection"}, {32776, "&Close"}, {57665, "E&xit"}, {32779, "&Synchronous Screen Mode"},
        {32775, "F&ull Screen"},    {32791, "&Options"}, {57664, "&About Farview..."},
    };
    for (const auto& [id, text] : items) {
        QAction* action = frame->Action(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->text(), QLatin1String(text));
    }
    const std::pair<int, const char*> keys[] = {
        {57600, "Ctrl+N"}, {32773, "Ctrl+S"}, {32779, "Alt+S"}, {32781, "Alt+A"}, {32799, "Ctrl+Right"}, {32801, "Ctrl+Left"},
    };
    for (const auto& [id, key] : keys)
        EXPECT_EQ(frame->Action(id)->shortcut(), QKeySequence(QLatin1String(key))) << id;
    EXPECT_EQ(frame->menuBar()->actions().size(), 5);

    ASSERT_NE(frame->ScreenCombo(), nullptr);
    // It has to be editable, since it also shows texts that are not in its list, such as "7 - NG".
    EXPECT_TRUE(frame->ScreenCombo()->isEditable());
    EXPECT_EQ(frame->ScreenCombo()->width(), 120);
    // The tooltips do not follow the order of the string numbers: panes 0, 1 and 2 show strings
    // 125, 127 and 126.
    const std::pair<int, const char*> tips[] = {
        {0, "Show Control Authority state."},
        {1, "Show node information having Control Authority."},
        {2, "Displays a screen magnification."},
    };
    for (const auto& [pane, tip] : tips)
        EXPECT_EQ(frame->Pane(pane)->toolTip(), QLatin1String(tip));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Farview"));
}

TEST_F(MainFrameTest, StatusBarAndTitleFollowTheConnection)
{
    Connect(false);
    project->holderText = QStringLiteral("Orsa Panel");
    project->itemName = QStringLiteral("OP-10 [192.168.10.5]");
    // Sent and not posted, so the panes are up to date on the next line without a delivery.
    platform::SendMsg(frame->WindowId(), UM_UPDATE_STATUSBAR);
    EXPECT_EQ(frame->Pane(1)->text(), QStringLiteral("Orsa Panel"));
    EXPECT_FALSE(frame->Pane(0)->pixmap().isNull());
    // The title has an update call of its own, which the test makes after setting the item's name.
    frame->UpdateFrameTitle();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("OP-10 [192.168.10.5] - Farview"));

    // One call must clear the holder, the picture and the title. Nothing is updated by hand
    // afterwards.
    frame->Disconnect(1);
    EXPECT_EQ(frame->Pane(1)->text(), QString());
    EXPECT_TRUE(frame->Pane(0)->pixmap().isNull());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Farview"));
}

TEST_F(MainFrameTest, NoMenuInTheBundleNoFrame)
{
    // Takes the bundle away again after the fixture has loaded it. A second frame is then created,
    // because the fixture's own was built while the menu was available.
    CLanguageResources::ResetForTesting();
    LoggingFrame bare(log);
    EXPECT_FALSE(bare.Create());
}

}  // namespace

namespace {

TEST(ScreenSteps, WrapAtBothEndsAndReadTheNumberOfAMissingScreen)
{
    // Valid screens run from 1 to 65534, and stepping past either end wraps to the other. An empty
    // text counts as 0, so up gives 1 and down gives 65534. "12 - NG" is read as 12 and steps to
    // 13.
    const struct {
        const char* text;
        bool up;
        uint16_t expected;
    } cases[] = {
        {"65534", true, 1},   {"1", false, 65534}, {"", false, 65534},  {"", true, 1},
        {"7", true, 8},       {"7", false, 6},     {"12 - NG", true, 13}, {"65535", true, 1},
        {"65536", true, 1},   {"2", false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFrame::StepScreen(QString::fromLatin1(c.text), c.up), c.expected) << c.text << c.up;
}

TEST(ScreenCapture, SixteenBitBottomUpRowsPaddedToFourBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The odd width is deliberate: 101 pixels of two bytes make 202, which needs two bytes of
    // padding. An even width would need none and leave that rule untested.
    QImage image(101, 3, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(0, 0, qRgb(255, 0, 0));  // top-left: the last row in the file
    const QVector<QRgb> palette = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    const QString path = dir.filePath("shot.bmp");
    ASSERT_TRUE(CMainFrame::WriteCaptureBitmap(path, image, palette));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The 40-byte header, two palette entries of four bytes and one extra empty entry, 52 bytes in
    // all. With the 14-byte file header and three rows of 204 the file has 678 bytes.
    const uint32_t infoSize = 40 + 4 * 2 + 4;
    const uint32_t rowSize = 204;  // 202 padded to a multiple of 4
    ASSERT_EQ(bytes.size(), static_cast<qsizetype>(14 + infoSize + rowSize * 3));
    // Reads the fields one after another, so the order of the checks below is the layout of the
    // file. Leaving one out shifts all that follow.
    platform::ByteReader in(bytes.constData(), static_cast<size_t>(bytes.size()));
    EXPECT_EQ(in.ReadU8(), 'B');
    EXPECT_EQ(in.ReadU8(), 'M');
    EXPECT_EQ(in.ReadU32(), 14 + infoSize + rowSize * 3);
    EXPECT_EQ(in.ReadU32(), 0u);
    // Where the pixels begin: 14 + 52 = 66, so the extra palette entry is counted in.
    EXPECT_EQ(in.ReadU32(), 14 + infoSize);
    EXPECT_EQ(in.ReadU32(), 40u);
    EXPECT_EQ(in.ReadI32(), 101);
    // A positive height is what marks a bitmap as stored from the bottom row up.
    EXPECT_EQ(in.ReadI32(), 3);
    EXPECT_EQ(in.ReadU16(), 1);
    EXPECT_EQ(in.ReadU16(), 16);
    // In order: compression, image size, two resolutions, colours used and important colours. The
    // last two equal the palette's size and do not count the extra entry.
    for (uint32_t expected : {0u, 0u, 0u, 0u, 2u, 2u})
        EXPECT_EQ(in.ReadU32(), expected);
    EXPECT_EQ(in.ReadU32(), 0x00010203u);  // bytes blue, green, red, 0
    EXPECT_EQ(in.ReadU32(), 0x00040506u);
    EXPECT_EQ(in.ReadU32(), 0u);
    // Bottom-up: the red pixel starts the last row (5-5-5, red in bits 10-14).
    const size_t lastRow = 14 + infoSize + rowSize * 2;
    // The third row in the file begins at 14 + 52 + 408 = 474. Full red is 31 in five bits, and
    // shifted up by ten that is 0x7C00.
    platform::ByteReader last(bytes.constData() + lastRow, rowSize);
    EXPECT_EQ(last.ReadU16(), 0x7C00);
    // Confirms that none of the reads above ran past the end of the data.
    EXPECT_TRUE(in.Ok());

    // A file that cannot be made fails, and nothing is left behind.
    EXPECT_FALSE(CMainFrame::WriteCaptureBitmap(dir.filePath("no/such/folder/shot.bmp"), image, {}));
}

TEST_F(MainFrameTest, CommandsAreEnabledAndCheckedByTheSessionState)
{
    enum { idle, onlineNoAuthority, onlineAuthority, syncNoAuthority, syncAuthority };
    // The order matters twice: each letter in the table below belongs to the id at the same place,
    // and the check on the screen box uses place 8, the screen-up command.
    const int ids[] = {CMainFrame::ID_NEW_CONNECTION, CMainFrame::ID_CLOSE,           CMainFrame::ID_SAVE,
                       CMainFrame::ID_SYNC_MODE,      CMainFrame::ID_REQUEST_AUTHORITY,
                       CMainFrame::ID_RELEASE_AUTHORITY, CMainFrame::ID_PANEL_SCREEN, CMainFrame::ID_START_SCREEN,
                       CMainFrame::ID_SCREEN_UP,      CMainFrame::ID_CAPTURE,         CMainFrame::ID_OPTIONS};
    // In sync without authority, "11111000011" lets the user request authority but not release it
    // or change screens. With authority, "11110101111" swaps the first two and allows the start
    // screen and stepping, while the panel-screen command stays off.
    const struct {
        int state;
        const char* enabled;  // one letter per id above
        bool syncChecked;
        bool asyncChecked;
    } cases[] = {
        {idle, "10000000001", false, false},
        {onlineNoAuthority, "11111011111", false, true},
        {onlineAuthority, "11110111111", false, true},
        {syncNoAuthority, "11111000011", true, false},
        {syncAuthority, "11110101111", true, false},
    };
    for (const auto& c : cases) {
        // Every field the commands depend on is set anew for each case, so the cases do not rely
        // on their order.
        project->connected = c.state != idle;
        project->panelAddress = c.state != idle ? 0xC0A80A05 : 0;
        project->ctrlRight = c.state == onlineAuthority || c.state == syncAuthority;
        project->screenSync = c.state == syncNoAuthority || c.state == syncAuthority;
        frame->UpdateStatusBar();
        QString got;
        for (int id : ids)
            got += frame->Action(id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(got, QLatin1String(c.enabled)) << c.state;
        EXPECT_EQ(frame->Action(CMainFrame::ID_SYNC_MODE)->isChecked(), c.syncChecked) << c.state;
        EXPECT_EQ(frame->Action(CMainFrame::ID_ASYNC_MODE)->isChecked(), c.asyncChecked) << c.state;
        // The box must be usable exactly when stepping is, since both change the screen.
        EXPECT_EQ(frame->ScreenCombo()->isEnabled(), got[8] == QLatin1Char('1')) << c.state;
    }
    // Full screen from "fix to panel size" leaves the frame adjusting to its size.
    frame->SetScreenSizeMode(0);
    // Size mode 0 is the fixed size. Going to full screen turns it into mode 1, as the next checks
    // show.
    EXPECT_TRUE(frame->Action(CMainFrame::ID_FIX_SIZE)->isChecked());
    frame->OnCommand(CMainFrame::ID_FULL_SCREEN);
    EXPECT_EQ(CMainFrame::ScreenSizeMode(), 1);
    EXPECT_TRUE(frame->Action(CMainFrame::ID_ADJUST_SIZE)->isChecked());
    frame->OnCommand(CMainFrame::ID_FULL_SCREEN);
    // The mode is read through the class and not through a frame, so it is set back to what it was
    // before the switch once full screen has ended.
    frame->SetScreenSizeMode(0);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, CaptureWithoutAPanelScreenWritesNothingAndSaysWhy)
{
    QTemporaryDir out;
    // Connected and with a view, so neither can be the reason for the failure. The recording view
    // simply has no panel screen to capture.
    Connect(true);
    const QString path = out.filePath("screen.bmp");
    frame->SetCapturePath(path);
    frame->SaveScreenCapture();
    // No file may be created when there is nothing to save, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(path)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("no panel screen")) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
}

}  // namespace

namespace {

using VirtualKeyboardTest = FrameEnvironment;

TEST_F(VirtualKeyboardTest, CalledOnCreateAndDestroy)
{
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    std::vector<std::pair<int, uint64_t>> calls;
    // Notes which of the library's functions is called, by ordinal, and with which window. The
    // hook writes to a local list, so it is removed below before that list goes.
    CSoftkeys::SetCallHookForTesting([&](int ordinal, uint64_t window) { calls.emplace_back(ordinal, window); });
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    // Read now, because the frame no longer exists when the calls are compared.
    const uint64_t window = frame->WindowId();
    frame.reset();
    CSoftkeys::SetCallHookForTesting({});
    // Creating the frame makes call 1 with its window. Destroying it makes calls 2 and 3, in that
    // order and both without a window.
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint64_t>>{{1, window}, {2, 0}, {3, 0}}));

    // The library beside the program answers all three at once.
    CSoftkeys::Instance().Call(2);
    // With the hook removed, the call just made goes to the real library, and this checks that it
    // was found and loaded.
    EXPECT_TRUE(CSoftkeys::Instance().IsLoaded());
}

}  // namespace
