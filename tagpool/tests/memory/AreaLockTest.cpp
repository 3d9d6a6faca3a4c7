#include "tagpool/memory/AreaLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using tagpool::AreaLock;

// Threads that each add to a plain counter under the lock lose no addition;
// some of them hold the lock long enough that the others give up spinning
// and sleep, so both ways of waiting are taken.
TEST(AreaLockTest, HoldersExcludeEachOtherAndSleepersAreWoken)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    AreaLock lock;
    long counter = 0;
    long slowSum = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(lock);
                ++counter;
                if (t == 0 && i % 64 == 0) {
                    // A long holder, as the clone copy is.
                    for (int k = 0; k < 20000; ++k)
                        slowSum += k % 7;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    EXPECT_GT(slowSum, 0);
}

TEST(AreaLockTest, TryLockFailsOnlyWhileHeld)
{
    AreaLock lock;
    ASSERT_TRUE(lock.try_lock());
    bool other = true;
    std::thread([&] { other = lock.try_lock(); }).join();
    EXPECT_FALSE(other);
    lock.unlock();
    std::thread([&] {
        other = lock.try_lock();
        if (other)
            lock.unlock();
    }).join();
    EXPECT_TRUE(other);
}
