/*
 * Follows an alarm from a device value to a window message: a filter scans its elements, a change
 * queues an action at the CAlarmExec worker, and executing the action updates a storage and posts
 * to the main window. Some tests scan by hand and drain the queue on their own thread; others
 * start the watch thread or the worker and step the fake clock. In the clocked tests the watch
 * thread must be seen waiting before time is first moved, or the step could pass before its wait
 * begins.
 */
#include "alertor/tests/AlarmFixture.h"

#include "alertor/engine/AlarmAction.h"
#include "alertor/engine/AlarmElement.h"
#include "alertor/engine/AlarmFilter.h"
#include "include/UserMessages.h"
#include "testsupport/Eventually.h"

#include <thread>

namespace {

using testsupport::Eventually;

// Counts how often actions of this kind ran and were deleted.
struct Tally {
    std::atomic<int> ran{0};
    std::atomic<int> deleted{0};
};

// Tallies its run and its deletion. With a gate it holds the worker inside _Insert until the test
// opens the gate, so that more actions can be queued behind it.
class CountedAction : public CAlarmAction {
public:
    CountedAction(Tally& tally, platform::Event* gate = nullptr)
        : CAlarmAction(0, 0, 0, AT_SYSTEM, AAT_OCCUR, 0), m_tally(tally), m_gate(gate)
    {
    }
    ~CountedAction() override { ++m_tally.deleted; }

protected:
    uint32_t _Insert() override
    {
        if (m_gate)
            m_gate->Wait();
        ++m_tally.ran;
        return 1;
    }
    uint32_t _Repair() override { return 0; }
    uint32_t _Confirm() override { return 0; }

private:
    // Held by reference, so the Tally must outlive each action, including those still queued.
    Tally& m_tally;
    platform::Event* m_gate;
};

// The worker is initialized but not started, so queued actions stay put until a test drains them
// or calls Start.
class AlarmFilterTest : public AlarmTest {
protected:
    void SetUp() override
    {
        AlarmTest::SetUp();
        worker = CAlarmExec::Instance();
        worker->Init();
    }
    void TearDown() override
    {
        // The stop event comes before the filter's end so a watch thread can leave its loop, and
        // the filter goes before the base class resets the worker it queues to.
        stop.Set();
        filter.reset();
        AlarmTest::TearDown();
    }

    // A filter of one bit element per address.
    void MakeFilter(E_AlarmType type, std::initializer_list<uint32_t> addresses,
                    uint32_t periodMs = 100)
    {
        filter = std::make_unique<CAlarmFilter>(WT_THREAD, periodMs, &stop, type);
        uint32_t id = 1;
        for (uint32_t address : addresses) {
            const CDeviceInfo device = AlarmDeviceBank::Device(address);
            auto* element = new CBitAlarmElement(device, type, 0, id++, uint16_t(address), 0);
            // The address is written in decimal: 0x10 gives "alarm 16".
            element->SetAlarmMsg(QStringLiteral("alarm %1").arg(address));
            filter->InsertElement(device, element);
        }
    }
    // Scans on the test's thread, as the watch thread would.
    void Scan()
    {
        filter->SetDoFlag(true);
        filter->DoVerification();
    }

    // Takes over the queued actions in queue order until the worker gives null; the unique_ptrs
    // delete them. Meant for a worker that is not started, which would otherwise take actions from
    // the same queue.
    std::vector<std::unique_ptr<CAlarmAction>> Drain()
    {
        std::vector<std::unique_ptr<CAlarmAction>> actions;
        while (CAlarmAction* action = worker->GetActionObj())
            actions.emplace_back(action);
        return actions;
    }

    platform::Event stop{true, false};
    std::unique_ptr<CAlarmFilter> filter;
    CAlarmExec* worker = nullptr;
};

TEST_F(AlarmFilterTest, StartingTwiceRunsOneThreadThatEndsWithTheStopEvent)
{
    MakeFilter(AT_SYSTEM, {0x10});
    std::atomic<int32_t> running{0};
    filter->StartFilter(&stop, &running);
    filter->StartFilter(&stop, &running);
    // Read without waiting, so StartFilter has to count its thread before it returns, and the
    // second call must not count again.
    EXPECT_EQ(running.load(), 1);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(clock.Waiters(), 1) << "one watch thread";
    stop.Set();
    EXPECT_TRUE(Eventually([&] { return running.load() == 0; }));
}

TEST_F(AlarmFilterTest, AnOccurrenceQueuesOccurThenRepairAndPostsTheId)
{
    MakeFilter(AT_SYSTEM, {0x10});
    devices.Set(0x10, 1);
    Scan();
    devices.Set(0x10, 0);
    Scan();
    auto actions = Drain();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->GetActionType(), AAT_OCCUR);
    EXPECT_EQ(actions[1]->GetActionType(), AAT_REPAIR);
    EXPECT_EQ(actions[0]->GetID(), 1u);

    CSystemAlarmStorage::Instance()->Init();
    // Executed on the test's own thread, so both messages are there without waiting. The
    // occurrence adds a record and the repair removes it, which brings the unrepaired count back
    // to 0.
    for (auto& action : actions)
        action->Execute();
    const auto posted = poster.Messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, UM_SYSTEM_ALARM_OCCURRED);
    EXPECT_EQ(posted[0].wParam, 1u);
    EXPECT_EQ(posted[0].window, kMainWindow);
    EXPECT_FALSE(posted[0].sent);
    EXPECT_EQ(posted[1].message, UM_SYSTEM_ALARM_REPAIRED);
    EXPECT_EQ(CSystemAlarmStorage::GetInstance()->GetNotRepairedAlarmCount(), 0u);
}

// Two devices fail in the same scan, yet one action is expected: the change is gathered per scan,
// not per element.
TEST_F(AlarmFilterTest, ReadableToUnreadableQueuesOneStatisticsAction)
{
    MakeFilter(AT_HISTORY, {0x10, 0x11});
    Scan();
    EXPECT_TRUE(Drain().empty()) << "readable and normal: nothing";
    devices.MakeUnreadable(0x10);
    devices.MakeUnreadable(0x11);
    Scan();
    auto actions = Drain();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_NE(dynamic_cast<CStatisticsAction*>(actions[0].get()), nullptr);
    Scan();
    EXPECT_TRUE(Drain().empty()) << "still unreadable: no change";
}

TEST_F(AlarmFilterTest, TheWatchThreadScansAtItsPeriodAndTheWorkerTellsTheMainWindow)
{
    // 656 steps of 100 ms: the period keeps all of its 65600 ms.
    MakeFilter(AT_SYSTEM, {0x10}, 65600);
    CSystemAlarmStorage::Instance()->Init();
    devices.Set(0x10, 1);
    std::atomic<int32_t> running{0};
    filter->StartFilter(&stop, &running);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // One millisecond short of the period. A period held in 16 bits would have become 65600 -
    // 65536 = 64 ms and would have scanned by now.
    clock.Advance(65599);
    EXPECT_EQ(worker->GetQueuedCount(), 0u) << "not yet";
    clock.Advance(1);
    ASSERT_TRUE(Eventually([&] { return worker->GetQueuedCount() == 1; }));
    // Started only after the queue was seen to hold the action; a running worker could have
    // emptied it before the check looked.
    worker->Start();
    ASSERT_TRUE(poster.WaitForCount(1));
    EXPECT_EQ(poster.Messages()[0].message, UM_SYSTEM_ALARM_OCCURRED);
    EXPECT_EQ(poster.Messages()[0].wParam, 1u);
    std::list<QString> messages;
    // Read as soon as the message is out, so the action must store its record before it posts.
    CSystemAlarmStorage::GetInstance()->GetAllAlarmMsg(messages);
    EXPECT_EQ(messages, std::list<QString>{QStringLiteral("alarm 16")});
    stop.Set();
    EXPECT_TRUE(Eventually([&] { return running.load() == 0; }));
}

// A period of 0 scans every 10 ms, not without a pause: 200 ms of the clock
// give 20 scans, and no time passing gives none.
TEST_F(AlarmFilterTest, APeriodOfZeroScansEveryTenMilliseconds)
{
    MakeFilter(AT_SYSTEM, {0x10}, 0);
    std::atomic<int32_t> running{0};
    filter->StartFilter(&stop, &running);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(devices.ReadsOf(0x10), 0) << "no scan before the first 10 ms";
    clock.Advance(9);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(devices.ReadsOf(0x10), 0);
    clock.Advance(1);
    ASSERT_TRUE(Eventually([&] { return devices.ReadsOf(0x10) == 1; }));
    // One period per round, with the thread back at its wait each time; a single jump of 190 ms
    // could pass many periods during one wait.
    for (int scan = 2; scan <= 20; ++scan) {
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(10);
        ASSERT_TRUE(Eventually([&] { return devices.ReadsOf(0x10) >= scan; })) << scan;
    }
    // With the thread waiting again no scan is in progress, so the exact count also catches extra
    // scans that the >= above lets through.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(devices.ReadsOf(0x10), 20) << "one scan per 10 ms of the clock";
    stop.Set();
    EXPECT_TRUE(Eventually([&] { return running.load() == 0; }));
}

TEST_F(AlarmFilterTest, StoppingTheWorkerDeletesQueuedActionsUnrun)
{
    Tally tally;
    platform::Event gate(true, false);
    worker->Start();
    worker->Insert(new CountedAction(tally, &gate));
    // An empty queue means the worker has taken the first action and is held at the gate.
    ASSERT_TRUE(Eventually([&] { return worker->GetQueuedCount() == 0; }))
        << "the first is running";
    worker->Insert(new CountedAction(tally));
    worker->Insert(nullptr);
    // Stop runs on its own thread because the action in hand cannot finish until this thread opens
    // the gate.
    std::thread stopper([&] { worker->Stop(); });
    // The stop must be known to the worker before the gate opens, or it could go on to the second
    // action.
    ASSERT_TRUE(Eventually([&] { return !worker->GetRunningOK(); }));
    gate.Set();
    stopper.join();
    EXPECT_EQ(tally.ran.load(), 1) << "only the action in hand ran";
    EXPECT_EQ(tally.deleted.load(), 2);
    // An action inserted after the stop must still be deleted, at the latest by the reset, while
    // the tally is alive.
    worker->Insert(new CountedAction(tally));
    CAlarmExec::ResetForTesting();
    EXPECT_EQ(tally.ran.load(), 1) << "nothing runs after the stop";
    EXPECT_EQ(tally.deleted.load(), 3);
}

TEST_F(AlarmFilterTest, FlowStatisticsWriteTheCountAndTellWhetherAnyOccurs)
{
    CAlarmInfo::Instance()->SetFlowCntDevInfo(
        true, std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(0x20, 2)));
    CFlowAlarmStorage* flow = CFlowAlarmStorage::Instance();
    flow->Init();
    struct Step {
        bool occur;
        uint32_t message;
        uint32_t count;
    };
    // The first step inserts alarm 3, so the count is 1 and a change is told; the second repairs
    // it, so the count is 0 and a reset is told.
    for (const Step s :
         {Step{true, UM_FLOW_ALARM_CHANGED, 1}, Step{false, UM_FLOW_ALARM_RESET, 0}}) {
        if (s.occur)
            flow->Insert(3, 100, 1, 2, 0);
        else
            flow->Update(3, AAT_REPAIR, 101);
        // Clears what the insertion or repair may have posted, leaving only the statistics
        // action's own message.
        poster.Clear();
        CStatisticsAction(AT_FLOW).Execute();
        EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{s.message});
        EXPECT_EQ(devices.Value(0x20), s.count);
        poster.Clear();
        CStatisticsAction(AT_FLOW).Execute();
        EXPECT_TRUE(poster.Numbers().empty()) << "nothing changed since";
    }
}

}  // namespace
