#include "farview/tests/engines/EngineFixture.h"

#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

using testsupport::Eventually;

// The manager's four threads on a fake clock: a test moves time by whole
// periods and looks at what the stand-in engines were asked to do.
class EngineThreadsTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        EngineManagerTest::SetUp();
        CScreenList::Instance();  // its switch-screen event is set: no change runs
        rows = UseAllEngines();
    }
    void TearDown() override
    {
        CFilterManager::ResetForTesting();
        EngineManagerTest::TearDown();
    }

    // Lets every running thread reach its next timed wait, then moves time.
    void Tick(uint32_t ms, int waiters)
    {
        ASSERT_TRUE(clock.WaitForWaiters(waiters));
        clock.Advance(ms);
    }
    bool Running(CFilterManager::Thread thread) const { return manager->IsThreadRunning(thread); }

    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    std::vector<testsupport::FakeEngineRow*> rows;
};

TEST_F(EngineThreadsTest, StartRunsTheEnginesInOrderAndOpensTheThreadsOnce)
{
    manager->LoadEngineFiles();
    calls->Clear();
    manager->Start();
    ASSERT_TRUE(Eventually([&] { return calls->Count("logging:StartThreadFilters") == 1; }));
    const std::vector<std::string> expected{
        "alarms:Start",        "schedules:Start",    "logging:Start",
        "recipes:Start",       "recipes:StartFilters", "alarms:StartFilters",
        "logging:StartFilters", "schedules:StartFilters", "alarms:StartThreadFilters",
        "logging:StartThreadFilters"};
    auto all = calls->All();
    all.resize(std::min(all.size(), expected.size()));
    EXPECT_EQ(all, expected);

    // A second start while the threads run starts the engines' storages again
    // but neither filters nor threads.
    manager->Start();
    EXPECT_EQ(calls->Count("alarms:Start"), 2u);
    EXPECT_EQ(calls->Count("recipes:StartFilters"), 1u);
    EXPECT_EQ(calls->Count("alarms:StartThreadFilters"), 1u);
}

TEST_F(EngineThreadsTest, WithoutPolledLoggingTheLoggingThreadEndsAfterOnePassWhileTheOthersRun)
{
    manager->LoadEngineFiles();
    manager->Start();
    Tick(20, 4);
    ASSERT_TRUE(Eventually([&] { return !Running(CFilterManager::kLoggingPoll); }));
    EXPECT_EQ(calls->Count("logging:LoggingPollPass"), 1u);
    ASSERT_TRUE(Eventually([&] {
        return calls->Count("logging:FilterControlPass") >= 1 && calls->Count("schedules:FilterControlPass") >= 1 &&
               calls->Count("logging:DevicePollPass") >= 1;
    }));
    Tick(20, 3);
    ASSERT_TRUE(Eventually([&] { return calls->Count("logging:DevicePollPass") >= 2; }));
    EXPECT_TRUE(Running(CFilterManager::kFilterControl));
    EXPECT_TRUE(Running(CFilterManager::kDevicePoll));
    EXPECT_TRUE(Running(CFilterManager::kScreenPoll));
    EXPECT_EQ(calls->Count("logging:LoggingPollPass"), 1u);
    EXPECT_TRUE(manager->AreThreadsRunning()) << "an ended thread keeps its place until the stop";
}

TEST_F(EngineThreadsTest, PolledLoggingKeepsTheLoggingThreadPolling)
{
    rows[1]->pollsLogging = true;
    manager->LoadEngineFiles();
    manager->Start();
    Tick(20, 4);
    ASSERT_TRUE(Eventually([&] { return calls->Count("logging:LoggingPollPass") == 1; }));
    Tick(20, 4);
    ASSERT_TRUE(Eventually([&] { return calls->Count("logging:LoggingPollPass") == 2; }));
    EXPECT_TRUE(Running(CFilterManager::kLoggingPoll));
}

TEST_F(EngineThreadsTest, StopEndsEveryThreadAfterTheFiltersOwnThreadsAndASecondStopFindsNothing)
{
    // The recipe filter's thread starts with the engines, the alarm filters'
    // on the filter-control thread; all of them are counted.
    rows[2]->threadFiltersAtStart = 1;
    rows[0]->threadFiltersInControl = 2;
    manager->LoadEngineFiles();
    manager->Start();
    ASSERT_TRUE(Eventually([&] { return manager->Host().RunningThreads().load() == 3; }))
        << manager->Host().RunningThreads().load();

    // The runtime view's order: a screen change that never ends must not
    // hold a thread.
    CScreenList::GetInstance()->ResetSwitchScreenEventHandle();
    Tick(20, 4);
    manager->SetRunning(false);
    manager->CloseGlobalWindows();
    manager->ShutdownFilters();
    EXPECT_EQ(calls->Of("ShutdownFilters"),
              (std::vector<std::string>{"recipes:ShutdownFilters", "logging:ShutdownFilters",
                                        "alarms:ShutdownFilters", "schedules:ShutdownFilters"}));
    EXPECT_EQ(manager->Stop(), 0);
    EXPECT_TRUE(CScreenList::GetInstance()->GetSwitchScreenEventHandle()->IsSet());
    EXPECT_FALSE(manager->AreThreadsRunning());
    EXPECT_EQ(manager->Host().RunningThreads().load(), 0) << "joined after the filters' threads ended";
    EXPECT_EQ(calls->Of("Stop"), (std::vector<std::string>{"alarms:Stop", "schedules:Stop",
                                                          "logging:Stop", "recipes:Stop"}));

    const size_t before = calls->All().size();
    EXPECT_EQ(manager->Stop(), 0);
    EXPECT_FALSE(manager->AreThreadsRunning());
    for (int t = 0; t < CFilterManager::kThreadCount; ++t)
        EXPECT_FALSE(manager->IsThreadRunning(t));
    EXPECT_EQ(calls->All().size(), before + 4) << "only the engines' own stops, which find nothing";

    // Started again after a stop, the threads run anew.
    manager->Start();
    EXPECT_TRUE(manager->AreThreadsRunning());
    EXPECT_EQ(calls->Count("recipes:StartFilters"), 2u);
}
