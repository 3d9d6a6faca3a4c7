/*
 * Drives user messages through the main window and checks which of them take effect in the runtime
 * view. The fixture gives the frame a view whose engine steps succeed and an alarm engine that
 * only logs its calls, so a clear that got through leaves an entry in that log. The tests first
 * set the connection state, then post or send a message, and then read the log, the view's run
 * state and the recorded message boxes. The last test needs no frame: it asks the view's static
 * filter directly which message numbers it takes.
 */
#include "farview/tests/FrameFixture.h"

#include "farview/engines/FilterManager.h"
#include "farview/runtime/PanelhostDlg.h"
#include "include/UserMessages.h"
#include "testsupport/FakeEngineRow.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

// The frame with the real runtime view, whose engine steps all succeed without
// a project, and an engine manager whose alarm engine is a stand-in, so that
// a storage clear shows where a message went.
class RuntimeMessagesTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        // The step hook is set before any test starts the runtime, since a start runs through
        // those steps.
        FrameEnvironment::SetUp();
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        CPanelhostDlg::SetEngineStepHookForTesting([](std::string_view) { return true; });
        view = new CPanelhostDlg(frame.get());
        std::vector<std::unique_ptr<CEngineRow>> rows;
        rows.push_back(std::make_unique<testsupport::FakeEngineRow>(
            EngineKind::Alarms, std::vector<uint16_t>{}, calls));
        CFilterManager::Instance()->SetEngineRows(std::move(rows));
    }
    void TearDown() override
    {
        frame.reset();
        CPanelhostDlg::SetEngineStepHookForTesting({});
        CFilterManager::ResetForTesting();
        FrameEnvironment::TearDown();
    }

    void SetConnected(bool connected)
    {
        // Only this flag differs between the two states; the panel address stays set when
        // disconnected. The view is then handed to the frame again, also when it is already there.
        project->connected = connected;
        project->panelAddress = 0xC0A80A05;
        frame->SetRuntimeView(view);
    }
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        ASSERT_TRUE(platform::PostMsg(frame->WindowId(), message, wParam, lParam));
        // Delivers the message before returning, so callers can check its effect at once. Only
        // events queued for the frame itself are dispatched here.
        QCoreApplication::sendPostedEvents(frame.get());
    }
    // The 2 and 0 in the text match the wParam and lParam of the clear cases; change them
    // together.
    size_t Clears() const { return calls->Count("alarms:ClearStorage 2 0"); }

    std::shared_ptr<testsupport::EngineCalls> calls = std::make_shared<testsupport::EngineCalls>();
    std::unique_ptr<CMainFrame> frame;
    QPointer<CPanelhostDlg> view;
};

TEST_F(RuntimeMessagesTest, OnlyMessagesPostedWhileConnectedTakeEffectInTheView)
{
    struct Case {
        const char* what;
        bool connected;
        bool post;  // else sent to the main window
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        size_t clears;      // the history alarms cleared
        bool stillStarted;  // the runtime still runs
    } cases[] = {
        {"a posted clear while connected", true, true, UM_CLEAR_STORAGE, 2, 0, 1, true},
        {"a posted clear while disconnected", false, true, UM_CLEAR_STORAGE, 2, 0, 0, true},
        {"a clear sent to the main window", true, false, UM_CLEAR_STORAGE, 2, 0, 0, true},
        {"a posted NAK while disconnected", false, true, UM_COMM_NAK, 3, 0x15, 0, true},
        {"a lamp sent to the main window", true, false, UM_SET_STATUS_LAMP, 0, 1, 0, true},
        {"the stop's first phase sent to the main window", true, false, UM_STOP_RUNTIME, 0, 1, 0, true},
        {"the stop's first phase posted while connected", true, true, UM_STOP_RUNTIME, 0, 1, 0, true},
        {"0x519 posted: the view closes its error window", true, true, 0x519, 0, 0, 0, true},
        {"a stop posted while disconnected", false, true, UM_STOP_RUNTIME, 0, 0, 0, true},
        {"a stop posted while connected", true, true, UM_STOP_RUNTIME, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls->Clear();
        // An earlier case may have left the project disconnected or the runtime stopped, so each
        // one begins connected and started. The case's own connection state comes only after the
        // start, which leaves delivery as the one thing it tests.
        SetConnected(true);
        view->OnMessage(UM_START_RUNTIME, 0, 0);
        ASSERT_TRUE(view->IsRuntimeStarted());
        SetConnected(c.connected);
        if (c.post)
            Post(c.message, c.wParam, c.lParam);
        else
            platform::SendMsg(frame->WindowId(), c.message, c.wParam, c.lParam);
        EXPECT_EQ(Clears(), c.clears);
        EXPECT_EQ(view->IsRuntimeStarted(), c.stillStarted);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(RuntimeMessagesTest, TheViewFreesTheBuffersItsMessagesHandOver)
{
    // Left to the leak check: each buffer is the handler's to free.
    SetConnected(true);
    Post(UM_RUN_MODULE_UPDATE, reinterpret_cast<uintptr_t>(new char16_t[8]{u"pkg.zip"}), 0);
    Post(UM_PRINT_ALARM, reinterpret_cast<uintptr_t>(new uint8_t[6]{0, 0, 0, 0, 1, 0}), 0);
    Post(UM_DOWNLOAD_PROGRESS, 104, reinterpret_cast<intptr_t>(new char16_t[3]{u"ok"}));
    Post(UM_RUN_MODULE_UPDATE, 0, 0);
    // Here lParam is a plain number, 5 << 16 = 327680, and no buffer, so it must not be freed. Of
    // the five posts, the two update requests and the 104 notice open the three boxes expected
    // below.
    Post(UM_DOWNLOAD_PROGRESS, 101, 5 << 16);
    // The notice shows its text; the test's program folder holds no updater,
    // so each update request says so and starts nothing.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("The updater "))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[1].text, QStringLiteral("ok"));
    EXPECT_TRUE(boxes[2].text.startsWith(QStringLiteral("The updater ")));
}

TEST(RuntimeViewMessages, TheViewTakesItsOwnNumbersAndLeavesTheScreenWindowsTheirs)
{
    struct Case {
        uint32_t message;
        bool taken;
    } cases[] = {
        {UM_CLOSE_COMM_STATUS, true},  // 0x519 is the view's error window here
        {UM_SYSTEM_ALARM_OCCURRED, true},
        {UM_FLOW_ALARM_RESET, true},
        {UM_COMM_STATUS_REFRESH, true},
        {UM_RUNTIME_NOP_343, true},
        {UM_PAUSE_RUNTIME, false},  // forwarded, but the screen window's
        {UM_OPEN_GLOBAL_WND, false},
        {UM_GOTO_SCREEN, false},
        {UM_GET_NVRAM_LAYOUT, false},
        {UM_MODULE_UPDATE_NOTICE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPanelhostDlg::TakesMessage(c.message), c.taken) << std::hex << c.message;
}
