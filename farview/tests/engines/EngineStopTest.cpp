#include "farview/tests/engines/EngineFixture.h"

#include "farview/tests/TestApplication.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "platform/QtPoster.h"
#include "testsupport/Eventually.h"
#include "vistel/windows/WindowBroker.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using testsupport::Eventually;

namespace {

const CDeviceInfo kBaseScreenDevice = Word(100);
const CDeviceInfo kGlobal1Device = Word(102);

// The screen window: on this thread, notes what reaches it and keeps the
// tickets of the global windows it is asked to open.
class ScreenWindow : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != platform::MessageEvent::EventType())
            return QObject::event(e);
        auto* m = static_cast<platform::MessageEvent*>(e);
        arrived.push_back({m->Message(), m->WParam(), m->LParam()});
        if (m->Message() == UM_OPEN_GLOBAL_WND)
            CWindowBroker::GetInstance(m->Window())->AddTicket(
                reinterpret_cast<CWindowTicket*>(m->WParam()), static_cast<uint16_t>(m->LParam()));
        return true;
    }
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> arrived;
};

// Answers the sends that still wait when a stop takes longer than a
// generous bound, so that a stop that would never end fails the test.
class StopWatchdog {
public:
    explicit StopWatchdog(platform::QtPoster& poster)
        : m_thread([this, &poster] {
              std::unique_lock lock(m_mutex);
              while (!m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; })) {
                  fired = true;
                  poster.ReleaseSends();
              }
          })
    {
    }
    ~StopWatchdog() { Done(); }
    void Done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> fired{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace

// The screen poll sends its screen changes to the screen window and waits
// for them; the user-interface thread stops the engines meanwhile.
class EngineStopTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        EnsureApplication();
        EngineManagerTest::SetUp();
        platform::SetPoster(&poster);
        testsupport::Project project;
        project.property.systemDevices = {{1, kBaseScreenDevice}, {2, kGlobal1Device}};
        ASSERT_TRUE(Load(project));
        window = std::make_unique<ScreenWindow>();
        windowId = poster.Bind(window.get());
        CScreenList* screens = CScreenList::Instance();
        screens->AddScreenInfoObj(6, 1);
        screens->AddScreenInfoObj(6, 5);
        screens->AddScreenInfoObj(3, 4);
        _tagDispDevInfo display;
        display.window = windowId;
        screens->InsertDisplayInfo(&display);
        CFvrScreenMgr::Instance();
        CWindowBroker::Instance(windowId)->Init(2);
        UseAllEngines();
        manager->LoadEngineFiles();
        manager->SetScreenManagerWnd();
    }
    void TearDown() override
    {
        CFilterManager::ResetForTesting();
        CWindowBroker::ResetForTesting();
        window.reset();
        platform::SetPoster(nullptr);
        EngineManagerTest::TearDown();
    }

    // Starts the threads and lets the screen poll make one pass, which
    // blocks in its first send to the screen window.
    void StartUntilTheScreenPollSends()
    {
        manager->Start();
        ASSERT_TRUE(clock.WaitForWaiters(4));
        clock.Advance(10);
        ASSERT_TRUE(Eventually([&] { return poster.PendingSends() == 1; }));
    }

    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    platform::QtPoster poster;
    std::unique_ptr<ScreenWindow> window;
    platform::WindowId windowId = 0;
};

TEST_F(EngineStopTest, TheStopEndsWhileTheScreenPollWaitsInASendToThisThread)
{
    memory.Set(kBaseScreenDevice, 5);
    StartUntilTheScreenPollSends();

    StopWatchdog watchdog(poster);
    manager->SetRunning(false);
    manager->CloseGlobalWindows();
    manager->ShutdownFilters();
    manager->Stop();
    watchdog.Done();
    EXPECT_FALSE(watchdog.fired) << "the stop waited for a send it had to serve";
    EXPECT_FALSE(manager->AreThreadsRunning());
    ASSERT_FALSE(window->arrived.empty());
    EXPECT_EQ(window->arrived.front(), std::make_tuple(UM_GOTO_SCREEN, uintptr_t(5), intptr_t(1)));
}

TEST_F(EngineStopTest, ClosingTheGlobalWindowsEndsWhileTheScreenPollOpensOneUnderItsLock)
{
    memory.Set(kBaseScreenDevice, 1);  // the screen shown: no change
    memory.Set(kGlobal1Device, 4);
    StartUntilTheScreenPollSends();

    StopWatchdog watchdog(poster);
    manager->SetRunning(false);
    manager->CloseGlobalWindows();
    watchdog.Done();
    EXPECT_FALSE(watchdog.fired) << "the lock was waited for without serving the send";
    ASSERT_FALSE(window->arrived.empty());
    EXPECT_EQ(std::get<0>(window->arrived.front()), UM_OPEN_GLOBAL_WND);
    manager->Stop();
    EXPECT_FALSE(manager->AreThreadsRunning());
}
