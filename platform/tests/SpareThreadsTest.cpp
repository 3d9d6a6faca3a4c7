#include "platform/SpareThreads.h"

#include "platform/Event.h"
#include "platform/Win32Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kBoundMs = 10000;

// Waits, with a generous bound, until `count` threads are parked.
bool WaitForParked(size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (platform::SpareThreadCount() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// The body runs on a thread of its own, which get_id names; join returns
// once it has returned, and what it captured is gone by then, as a
// std::thread's would be.
TEST(SpareThreads, ABodyRunsOnItsOwnThreadAndJoinWaitsForIt)
{
    platform::Event release(true, false);
    auto captured = std::make_shared<int>(7);
    std::thread::id ranOn;
    bool returned = false;
    platform::Thread thread([&, captured] {
        release.Wait(kBoundMs);
        ranOn = std::this_thread::get_id();
        returned = *captured == 7;
    });
    EXPECT_TRUE(thread.joinable());
    const std::thread::id id = thread.get_id();
    EXPECT_NE(id, std::thread::id());
    EXPECT_NE(id, std::this_thread::get_id());
    release.Set();
    thread.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(ranOn, id);
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(thread.get_id(), std::thread::id());
}

// A joined body's thread takes the next body, which starts as on a fresh
// thread: the Win32 last error the previous body left does not show.
TEST(SpareThreads, AJoinedThreadRunsTheNextBodyAfresh)
{
    std::thread::id first;
    platform::Thread a([&] {
        first = std::this_thread::get_id();
        platform::SetLastError(5);
    });
    a.join();
    std::thread::id second;
    uint32_t lastError = 99;
    platform::Thread b([&] {
        second = std::this_thread::get_id();
        lastError = platform::GetLastError();
    });
    b.join();
    EXPECT_EQ(second, first);
    EXPECT_EQ(lastError, 0u);
}

// Reserved threads are made on a helper and parked; bodies started then take
// them instead of making threads, and a reserve that is met makes none.
TEST(SpareThreads, ReservedThreadsAreParkedAheadAndTaken)
{
    const size_t before = platform::SpareThreadCount();
    platform::ReserveSpareThreads(before + 3);
    ASSERT_TRUE(WaitForParked(before + 3));
    platform::ReserveSpareThreads(before + 3);
    EXPECT_EQ(platform::SpareThreadCount(), before + 3);

    platform::Event release(true, false);
    std::atomic<int> ran{0};
    std::vector<platform::Thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            release.Wait(kBoundMs);
            ++ran;
        });
    }
    EXPECT_EQ(platform::SpareThreadCount(), before);
    release.Set();
    for (platform::Thread& thread : threads)
        thread.join();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(platform::SpareThreadCount(), before + 3);
}

// An owner that drops or replaces a thread whose body may still run waits for
// it instead of ending the program (std::thread's way) or leaving the body
// running on what the owner frees next.
TEST(SpareThreads, DroppingOrReplacingAJoinableThreadWaitsForItsBody)
{
    enum class End { Destroy, MoveAssign };
    for (const End end : {End::Destroy, End::MoveAssign}) {
        SCOPED_TRACE(end == End::Destroy ? "destroyed" : "move-assigned");
        platform::Event release(true, false);
        std::atomic<bool> finished{false};
        auto thread = std::make_unique<platform::Thread>([&] {
            release.Wait(kBoundMs);
            finished = true;
        });
        release.Set();
        if (end == End::Destroy)
            thread.reset();
        else
            *thread = platform::Thread([] {});
        EXPECT_TRUE(finished);
    }
}
