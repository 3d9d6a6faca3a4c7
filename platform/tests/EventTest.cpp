#include "platform/Clock.h"
#include "platform/Event.h"
#include "testsupport/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <span>
#include <thread>

using namespace platform;

TEST(Event, AutoResetWakesExactlyOneOfTwoWaiters)
{
    FakeClock clock;
    ScopedClock scoped(clock);
    Event ev(false, false);
    std::atomic<int> woken{0};
    std::atomic<int> timedOut{0};
    auto waiter = [&] {
        // A timed wait counts as parked on the fake clock, so the test can
        // tell when both threads are waiting.
        if (ev.Wait(1000) == kWaitObject0)
            ++woken;
        else
            ++timedOut;
    };
    std::thread a(waiter), b(waiter);
    ASSERT_TRUE(clock.WaitForWaiters(2));
    ev.Set();
    ASSERT_TRUE(clock.WaitForWaiters(1));  // one left parked
    while (woken.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(ev.IsSet());  // consumed by the one it released
    clock.Advance(1000);       // the other one times out
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(timedOut.load(), 1);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet)
{
    Event ev(true, false);
    std::thread a([&] { EXPECT_EQ(ev.Wait(), kWaitObject0); });
    std::thread b([&] { EXPECT_EQ(ev.Wait(), kWaitObject0); });
    ev.Set();
    a.join();
    b.join();
    EXPECT_TRUE(ev.IsSet());
    ev.Reset();
    EXPECT_EQ(ev.Wait(0), kWaitTimeout);
}

TEST(Event, WaitAnyReportsTheIndexOfTheSignalledEvent)
{
    Event e0, e1(true), e2;
    Event* list[] = {&e0, &e1, &e2};
    e2.Set();
    EXPECT_EQ(Event::WaitMultiple(list, false, 0), kWaitObject0 + 2);
    EXPECT_FALSE(e2.IsSet());  // auto-reset consumed
    e1.Set();
    e2.Set();
    // The lowest signalled index wins, as Win32 reports it.
    EXPECT_EQ(Event::WaitMultiple(list, false, 0), kWaitObject0 + 1);
    EXPECT_TRUE(e1.IsSet());  // manual reset stays set
    EXPECT_TRUE(e2.IsSet());
}

TEST(Event, WaitAllNeedsEveryEvent)
{
    Event e0, e1;
    Event* list[] = {&e0, &e1};
    e0.Set();
    EXPECT_EQ(Event::WaitMultiple(list, true, 0), kWaitTimeout);
    EXPECT_TRUE(e0.IsSet());  // not consumed by a wait that did not complete
    e1.Set();
    EXPECT_EQ(Event::WaitMultiple(list, true, 0), kWaitObject0);
    EXPECT_FALSE(e0.IsSet());
    EXPECT_FALSE(e1.IsSet());
}

TEST(Event, EmptyListFails)
{
    EXPECT_EQ(Event::WaitMultiple({}, false, 0), kWaitFailed);
}

TEST(Event, TimeOutIsReportedOnTheFakeClockWithoutRealSleeping)
{
    FakeClock clock;
    ScopedClock scoped(clock);
    Event ev;
    std::atomic<uint32_t> result{12345};
    std::thread t([&] { result = ev.Wait(5000); });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(4999);
    EXPECT_EQ(result.load(), 12345u);  // still waiting
    clock.Advance(1);
    t.join();
    EXPECT_EQ(result.load(), kWaitTimeout);
}

TEST(Event, SetReleasesATimedWaitBeforeItsDeadline)
{
    FakeClock clock;
    ScopedClock scoped(clock);
    Event ev;
    std::atomic<uint32_t> result{12345};
    std::thread t([&] { result = ev.Wait(5000); });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    ev.Set();
    t.join();
    EXPECT_EQ(result.load(), kWaitObject0);
}

TEST(Event, RealTimeOutOnTheSystemClock)
{
    Event ev;
    EXPECT_EQ(ev.Wait(1), kWaitTimeout);
}

TEST(FakeClock, SleepAdvancesTimeAndLocalTimeFollows)
{
    FakeClock clock(FromLocalTime({2024, 8, 0, 15, 13, 45, 30, 0}));
    ScopedClock scoped(clock);
    EXPECT_EQ(CurrentClock().TickCount(), 0u);
    CurrentClock().Sleep(1500);
    EXPECT_EQ(CurrentClock().TickCount(), 1500u);
    LocalTime t = CurrentClock().Now();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 8);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 31);
    EXPECT_EQ(t.milliseconds, 500);
}

TEST(FakeClock, ShowsTheWallClockInTheTimeZoneAsTheSystemClockDoes)
{
    struct Case { const char* zone; int hour; };
    // 2024-03-15 09:41:27 UTC.
    for (const Case& c : {Case{"JST-9", 18}, Case{"EST5", 4}, Case{"UTC0", 9}}) {
        SCOPED_TRACE(c.zone);
        testsupport::ScopedTimeZone zone(c.zone);
        FakeClock clock(1710495687);
        EXPECT_EQ(clock.Time(), 1710495687);
        const LocalTime t = clock.Now();
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, 41);
        EXPECT_EQ(clock.LocalSeconds(), EpochFromLocalTime(t));

        // Setting the local time keeps the UTC wall time it stands for.
        clock.SetLocalTime(t);
        EXPECT_EQ(clock.Time(), 1710495687);

        // The system clock's reading lies between the fake clock's at the
        // second before it and at the second after it, however long the
        // thread waited between the three reads.
        SystemClock system;
        const std::time_t before = system.Time();
        const std::time_t local = system.LocalSeconds();
        const std::time_t after = system.Time();
        EXPECT_LE(FakeClock(before).LocalSeconds(), local);
        EXPECT_GE(FakeClock(after).LocalSeconds(), local);
    }
}

TEST(FakeClock, SleepWithoutAutoAdvanceWaitsForAdvance)
{
    FakeClock clock;
    clock.SetAutoAdvanceOnSleep(false);
    ScopedClock scoped(clock);
    std::atomic<bool> done{false};
    std::thread t([&] {
        CurrentClock().Sleep(200);
        done = true;
    });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(199);
    EXPECT_FALSE(done.load());
    clock.Advance(1);
    t.join();
    EXPECT_TRUE(done.load());
}

// A clock that goes while a thread still waits on it would leave that thread
// to wake in freed memory; it ends the program instead, saying why.
TEST(FakeClockDeathTest, GoingWhileAThreadStillWaitsOnItEndsTheProgramWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto clock = std::make_unique<FakeClock>();
            SetClock(clock.get());
            std::thread([] {
                Event never;
                never.Wait(1000);
            }).detach();
            if (clock->WaitForWaiters(1))
                clock.reset();
        },
        "A FakeClock was destroyed while 1 call on it was still under way on another thread");
}

TEST(LocalTime, RoundTripsThroughEpochSeconds)
{
    for (std::time_t s : {std::time_t(0), std::time_t(951782400) /* 2000-02-29 */, std::time_t(1710495687)}) {
        EXPECT_EQ(EpochFromLocalTime(LocalTimeFromEpoch(s)), s);
    }
    LocalTime t = LocalTimeFromEpoch(1710495687);  // 2024-03-15 09:41:27
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 41);
    EXPECT_EQ(t.second, 27);
    EXPECT_EQ(t.dayOfWeek, 5);
}

TEST(Event, AWaitForSeveralIsReleasedOnlyByItsOwnEventsWithWhichFired)
{
    FakeClock clock;
    ScopedClock scoped(clock);
    struct Case {
        bool manual;
        int fire;  // index of the event set; -1: none, the clock runs out
        uint32_t expected;
    } cases[] = {{false, 1, kWaitObject0 + 1}, {true, 0, kWaitObject0}, {false, -1, kWaitTimeout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fire);
        Event first(c.manual, false);
        Event second(c.manual, false);
        Event unrelated(false, false);
        std::atomic<uint32_t> result{12345};
        std::thread t([&] {
            Event* events[] = {&first, &second};
            result = Event::WaitMultiple(events, false, 1000);
        });
        ASSERT_TRUE(clock.WaitForWaiters(1));
        // Another event's set leaves the wait where it is.
        unrelated.Set();
        EXPECT_TRUE(unrelated.IsSet());
        EXPECT_EQ(result.load(), 12345u);
        if (c.fire == 0)
            first.Set();
        else if (c.fire == 1)
            second.Set();
        else
            clock.Advance(1000);
        t.join();
        EXPECT_EQ(result.load(), c.expected);
        // An auto-reset event is taken by the wait it released; a manual one stays.
        if (c.fire >= 0) {
            EXPECT_EQ((c.fire == 0 ? first : second).IsSet(), c.manual);
        }
    }
}

TEST(Event, HandOffsBetweenThreadsLoseNoSet)
{
    // Two threads pass a turn back and forth many times, as a link's receive
    // thread and a waiting client do, while a third thread sets an event
    // nobody waits for. A set that slipped between a wait's look and its
    // sleep would leave one side waiting until its bound runs out. Each wait
    // is bounded in real time, far beyond what a turn takes.
    constexpr int kTurns = 2000;
    constexpr uint32_t kBoundMs = 10000;
    const struct {
        const char* what;
        bool waitAll;  // the turn is two events set together, taken together
    } cases[] = {{"a wait for one of two", false}, {"a wait for both of two", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Event ping, pingToo, pong, idle(false, false), unrelated;
        std::atomic<bool> done{false};
        std::thread noise([&] {
            while (!done)
                unrelated.Set();
        });
        std::atomic<int> answered{0};
        std::thread other([&] {
            Event* events[] = {&idle, &ping, &pingToo};
            const auto list = c.waitAll ? std::span<Event* const>(events + 1, 2) : std::span<Event* const>(events, 2);
            const uint32_t expected = c.waitAll ? kWaitObject0 : kWaitObject0 + 1;
            for (int i = 0; i < kTurns; ++i) {
                if (Event::WaitMultiple(list, c.waitAll, kBoundMs) != expected)
                    return;
                ++answered;
                pong.Set();
            }
        });
        int turns = 0;
        for (; turns < kTurns; ++turns) {
            ping.Set();
            if (c.waitAll)
                pingToo.Set();
            if (pong.Wait(kBoundMs) != kWaitObject0)
                break;
        }
        done = true;
        other.join();
        noise.join();
        EXPECT_EQ(turns, kTurns);
        EXPECT_EQ(answered.load(), kTurns);
        // Every set was taken by the wait it released.
        EXPECT_FALSE(ping.IsSet());
        EXPECT_FALSE(pingToo.IsSet());
        EXPECT_FALSE(pong.IsSet());
    }
}
