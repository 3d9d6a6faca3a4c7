/*
 * Drives CDrawingThreads with loops that block on events, to check that a thread whose loop has
 * returned is parked and taken by a later Start, while loops that overlap get a thread each. The
 * keeper tests release a loop through its stop event, call Wait on its job, and only then read the
 * parked count or what the loop left behind. The last test checks the same reuse through a popup
 * window's drawing thread, then shuts down the screen manager's refresh thread.
 */
#include "farview/runtime/DrawingThreads.h"
#include "farview/tests/runtime/TicketWindowFixture.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

namespace {

// A loop that says it has begun, then waits for its stop as a window's loop
// waits for its stop event and its display event.
struct WaitingLoop {
    platform::Event begun{true, false};
    platform::Event stop{true, false};
    platform::Event display{false, false};
    std::atomic<uint32_t> woke{0};
    // Not atomic: the loop writes it before setting begun, so read it only after waiting for begun
    // or for the job.
    std::thread::id ranOn;

    // The returned function holds a bare this, so the WaitingLoop must outlive the job that runs
    // it.
    std::function<void()> Loop()
    {
        return [this] {
            ranOn = std::this_thread::get_id();
            begun.Set();
            // The stop stands first, so waking by it gives kWaitObject0; the false below lets
            // either event end the wait.
            std::array<platform::Event*, 2> events{&stop, &display};
            woke = platform::Event::WaitMultiple(events, false, platform::kInfinite);
        };
    }
};

TEST(DrawingThreadsTest, ANewLoopRunsOnTheThreadTheLastOneLeft)
{
    CDrawingThreads keeper;
    WaitingLoop first;
    CDrawingThreads::Job job = keeper.Start(first.Loop());
    // Kept now because job is assigned again for the second loop.
    const std::thread::id thread = job.ThreadId();
    ASSERT_EQ(first.begun.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(first.ranOn, thread);
    EXPECT_NE(thread, std::this_thread::get_id());
    first.stop.Set();
    job.Wait();
    EXPECT_FALSE(job.Active());
    // Read straight after Wait, so the thread must already be parked when Wait returns.
    EXPECT_EQ(keeper.ParkedCount(), 1u);

    WaitingLoop second;
    job = keeper.Start(second.Loop());
    // Start itself takes the parked thread: the count is 0 before second is known to have begun.
    EXPECT_EQ(keeper.ParkedCount(), 0u);
    EXPECT_EQ(job.ThreadId(), thread);
    second.stop.Set();
    job.Wait();
    EXPECT_EQ(second.ranOn, thread);
}

TEST(DrawingThreadsTest, TheWaitReturnsOnlyAfterTheLoopReturnedAndLetItsCapturesGo)
{
    CDrawingThreads keeper;
    WaitingLoop loop;
    auto window = std::make_shared<int>(0);
    std::atomic<bool> returned{false};
    std::function<void()> body = loop.Loop();
    CDrawingThreads::Job job = keeper.Start([body, window, &returned] {
        body();
        // Work the loop does after its stop, which the waiter must not overtake.
        for (int i = 0; i < 100000; ++i)
            ++*window;
        returned = true;
    });
    ASSERT_EQ(loop.begun.Wait(10000), platform::kWaitObject0);
    EXPECT_TRUE(job.Active());
    // One owner is this test, the other the running function's capture; a further copy kept by the
    // keeper would make it 3.
    EXPECT_EQ(window.use_count(), 2);
    // The stop comes while the loop waits on its events: it wakes by the stop.
    loop.stop.Set();
    job.Wait();
    EXPECT_TRUE(returned);
    EXPECT_EQ(loop.woke, platform::kWaitObject0);
    EXPECT_EQ(*window, 100000);
    EXPECT_EQ(window.use_count(), 1) << "the loop's captures must go before the wait returns";
}

TEST(DrawingThreadsTest, LoopsAtOnceRunOnThreadsOfTheirOwn)
{
    CDrawingThreads keeper;
    WaitingLoop a;
    WaitingLoop b;
    CDrawingThreads::Job first = keeper.Start(a.Loop());
    CDrawingThreads::Job second = keeper.Start(b.Loop());
    ASSERT_EQ(a.begun.Wait(10000), platform::kWaitObject0);
    ASSERT_EQ(b.begun.Wait(10000), platform::kWaitObject0);
    EXPECT_NE(a.ranOn, b.ranOn);
    EXPECT_EQ(first.ThreadId(), a.ranOn);
    EXPECT_EQ(second.ThreadId(), b.ranOn);
    // Stopping one leaves the other running.
    a.stop.Set();
    first.Wait();
    EXPECT_EQ(keeper.ParkedCount(), 1u);
    EXPECT_TRUE(second.Active());
    EXPECT_EQ(b.woke, 0u);
    // Both events are set, so b may wake by either one; its woke value is not checked after this.
    b.display.Set();
    b.stop.Set();
    second.Wait();
    EXPECT_EQ(keeper.ParkedCount(), 2u);
}

TEST(DrawingThreadsTest, EndingTheParkedThreadsLeavesABusyOneAndLaterLoopsStillRun)
{
    auto keeper = std::make_unique<CDrawingThreads>();
    WaitingLoop parked;
    CDrawingThreads::Job job = keeper->Start(parked.Loop());
    parked.stop.Set();
    job.Wait();
    WaitingLoop busy;
    CDrawingThreads::Job busyJob = keeper->Start(busy.Loop());
    ASSERT_EQ(busy.begun.Wait(10000), platform::kWaitObject0);
    keeper->EndParked();
    EXPECT_EQ(keeper->ParkedCount(), 0u);
    EXPECT_TRUE(busyJob.Active());

    WaitingLoop later;
    job = keeper->Start(later.Loop());
    ASSERT_EQ(later.begun.Wait(10000), platform::kWaitObject0);
    later.stop.Set();
    job.Wait();
    busy.stop.Set();
    busyJob.Wait();
    // The threads of busy and later both returned after EndParked, so ending the parked threads
    // does not stop the keeper from parking more.
    EXPECT_EQ(keeper->ParkedCount(), 2u);
    // The keeper's end joins its parked threads (a leak check sees none left).
    keeper.reset();
}

using DrawingThreadWindowTest = TicketWindowTest;

TEST_F(DrawingThreadWindowTest, ANewWindowDrawsOnTheThreadAWindowBeforeLeft)
{
    ShowManager();
    const std::thread::id screenThread = manager->RefreshThreadId();
    ASSERT_NE(screenThread, std::thread::id());
    CPopupWndDlg* first = MakePopup(kWindow1);
    const std::thread::id popupThread = first->DrawingThreadId();
    EXPECT_NE(popupThread, screenThread) << "two windows drawing at once need two threads";
    first->StopDrawing();
    EXPECT_FALSE(first->HasDrawingThread());

    CPopupWndDlg* second = MakePopup(kWindow1);
    EXPECT_EQ(second->DrawingThreadId(), popupThread);
    // The popup draws on its own thread, so the pixel is polled; it shows that the reused thread
    // really draws.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return second->WindowImage().pixel(5, 5) == QColor(Qt::red).rgb(); }));
    second->StopDrawing();

    // The screen window's refresh thread parks at its stop too.
    manager->Shutdown();
    EXPECT_FALSE(manager->HasRefreshThread());
    EXPECT_EQ(CScreenManager::OffThreadWidgetCalls(), 0);
}

}  // namespace
