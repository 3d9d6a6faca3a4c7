/*
 * Runs the script manager with its real threads and checks its states, its thread clean-up and the
 * rules on when a script may run. One thread tests the conditions, the other runs the script of a
 * fired condition and re-arms it, and the fixture's run recorder notes the starts. The tests wait
 * with Eventually for progress, then usually suspend or close the manager before they compare
 * final counts. The status is 0 before a start, 1 when running, 2 when suspended and 3 when
 * closed.
 */
#include "testsupport/Eventually.h"
#include "timekeep/tests/scripts/ScreenScriptFixture.h"

using testsupport::Eventually;

// Neither call may move the status: Resume has nothing to run and starts no thread, and Suspend
// does not turn a manager that never ran into a suspended one.
TEST_F(ScreenScriptTest, AManagerWithoutConditionsStaysNotStarted)
{
    manager.Resume();
    EXPECT_EQ(manager.GetCurrentStatus(), 0);
    EXPECT_FALSE(manager.HasThreads());
    manager.Suspend();
    EXPECT_EQ(manager.GetCurrentStatus(), 0);
}

TEST_F(ScreenScriptTest, SuspendParksResumeRestartsAndCloseLeavesNoThreadBehind)
{
    // The baseline has to be taken before Resume starts the threads, as both comparisons after
    // Close refer to it.
    const int threadsBefore = ThreadCountBeforeThreads();
    // A continuous condition does not fire while the screen counts as not drawn, so without this
    // no script would run.
    manager.SetScanDrawing(true);
    manager.InsertCondObj(WithScript<CLSContinuousCondition>(1));
    manager.Resume();
    EXPECT_EQ(manager.GetCurrentStatus(), 1);
    ASSERT_TRUE(Eventually([&] { return runs.Count(1) >= 3; }))
        << "a continuous script runs again and again";

    manager.Suspend();
    EXPECT_EQ(manager.GetCurrentStatus(), 2);
    EXPECT_TRUE(manager.GetNotifyEvent()->IsSet()) << "Suspend returned with both threads parked";
    EXPECT_FALSE(manager.GetPauseEvent()->IsSet());
    EXPECT_EQ(manager.GetCondObjCount(), 0u) << "the screen's conditions went";
    // Read while both threads are parked, so the number cannot grow any more and can be compared
    // after the next run.
    const size_t runsWhileSuspended = runs.Total();

    // Suspend removed the conditions, so Resume alone does not leave the suspended state; new ones
    // have to be inserted first.
    manager.Resume();
    EXPECT_EQ(manager.GetCurrentStatus(), 2) << "nothing to run";
    manager.InsertCondObj(WithScript<CLSContinuousCondition>(2));
    manager.Resume();
    EXPECT_EQ(manager.GetCurrentStatus(), 1);
    ASSERT_TRUE(Eventually([&] { return runs.Count(2) >= 2; }))
        << "the parked threads run the new conditions";
    EXPECT_EQ(runs.CountExcept(2), runsWhileSuspended) << "the old condition never ran again";

    manager.Close();
    EXPECT_EQ(manager.GetCurrentStatus(), 3);
    EXPECT_FALSE(manager.HasThreads());
    EXPECT_EQ(manager.GetCondObjCount(), 0u);
    EXPECT_EQ(ThreadCount(), threadsBefore);

    // A closed manager starts again through Init.
    manager.Init();
    EXPECT_EQ(manager.GetCurrentStatus(), 0);
    // Init clears the drawing flag, so it must be set again before a continuous condition can
    // fire.
    EXPECT_FALSE(manager.GetScanDrawing());
    manager.SetScanDrawing(true);
    manager.InsertCondObj(WithScript<CLSContinuousCondition>(3));
    manager.Resume();
    ASSERT_TRUE(Eventually([&] { return runs.Count(3) >= 1; }));
    manager.Suspend();
    // Here the threads are parked when Close is called, and they still have to end: the thread
    // count must return to the baseline.
    manager.Close();
    EXPECT_EQ(manager.GetCurrentStatus(), 3) << "closed from suspension";
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST_F(ScreenScriptTest, ScriptsRunOnlyWithTheSettingOnAndSynchronisationOff)
{
    struct Case {
        const char* name;
        int setting;  // < 0: not in the settings file
        int sync;     // < 0: no screen manager
        bool runs;
    };
    const Case cases[] = {
        {"setting 1, synchronisation off", 1, 0, true},
        {"setting 0", 0, 0, false},
        {"no setting: its default is 0", -1, 0, false},
        {"synchronisation on", 1, 1, false},
        {"no screen manager: synchronised, as it starts", 1, -1, false},
    };
    // Each pass takes the one manager through Init, Resume and Close again, with other settings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProfile(c.setting);
        // Drops the screen manager of the previous pass; a negative sync then leaves none in
        // place.
        CFvrScreenMgr::ResetForTesting();
        if (c.sync >= 0)
            CFvrScreenMgr::Instance()->SetScreenSyncMode(c.sync);
        // Shared between the test and the condition, so the counter can be read whatever becomes
        // of the condition.
        auto rearms = std::make_shared<std::atomic<int>>(0);
        manager.Init();
        manager.SetScanDrawing(true);
        manager.InsertCondObj(WithScript<CountingCondition>(1, rearms));
        // Script 1 is used in every pass and its count carries on, so the result is the growth
        // since this point.
        const size_t before = runs.Count(1);
        manager.Resume();
        // Five re-arms show that the condition fired and was dealt with repeatedly. A missing run
        // is then a decision of the manager and not a check made too early.
        EXPECT_TRUE(Eventually([&] { return *rearms >= 5; })) << "the condition keeps firing";
        manager.Close();
        EXPECT_EQ(runs.Count(1) > before, c.runs);
    }
}

// Both timers fire at their first test, so the two scripts compete from the start, yet never more
// than one may be in flight.
TEST_F(ScreenScriptTest, ScriptsOfOneScreenRunOneAtATimeAndATimerWaitsOutItsPeriodAfterTheScript)
{
    runs.costMs = 300;
    manager.InsertCondObj(WithScript<CLSTimerCondition>(1, 1000));
    manager.InsertCondObj(WithScript<CLSTimerCondition>(2, 1000));
    manager.Resume();
    ASSERT_TRUE(Eventually([&] { return runs.Count(1) >= 3 && runs.Count(2) >= 3; }));
    manager.Close();
    EXPECT_EQ(runs.maxInFlight, 1);
    for (uint32_t key : {1u, 2u}) {
        // A period starts when the script has ended, so two starts lie at least 300 + 1000 = 1300
        // ms apart. Waiting for the other script can make the gap longer, hence a lower bound and
        // no exact value.
        const std::vector<uint64_t> starts = runs.Starts(key);
        for (size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], 1300u) << "script " << key << ", run " << i;
    }
}

TEST_F(ScreenScriptTest, ABitConditionRunsItsScriptOnTheEdge)
{
    const CDeviceInfo trigger = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, 700, 1);
    store.Set(700, {1});
    manager.InsertCondObj(WithScript<CLSBitCondition>(4, LS_EDGE_FALLING, &trigger));
    manager.Resume();
    // The wait is needed: if the bit dropped before the first read, the condition would see 0 as
    // its first level and have no falling edge to report.
    ASSERT_TRUE(Eventually([&] { return store.MonitoredReads() >= 1; })) << "the bit was seen at 1";
    store.Set(700, {0});
    ASSERT_TRUE(Eventually([&] { return runs.Count(4) == 1; }));
    // Closing first ends the threads, so a second run could not slip in after the count is
    // checked.
    manager.Close();
    EXPECT_EQ(runs.Count(4), 1u) << "one edge, one run";
}
