/*
 * Runs the schedule worker with actions that write their names to a journal, so that order,
 * dropped entries and double queueing show up as plain strings. A gated action holds the worker's
 * thread at a known point: the test waits until it has started, changes the queue or stops the
 * worker, and then opens the gate. Except after a Stop, the journal is compared only once no id is
 * queued. The fixture prepares the worker but does not start it, so each test chooses when its
 * thread begins.
 */
#include "timekeep/tests/ScheduleFixture.h"

#include "platform/Event.h"
#include "testsupport/Eventually.h"
#include "timekeep/exec/ScheduleExec.h"
#include "timekeep/filter/ScheduleFilter.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testsupport::Eventually;

// What the actions did, in order, from the worker's thread.
class Journal {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard lock(m_lock);
        m_entries.push_back(entry);
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

// Notes its name; with a gate, first says it started and waits for the gate.
class NotingAction : public CScheduleExec {
public:
    NotingAction(Journal& journal, std::string name, platform::Event* gate = nullptr)
        : m_journal(journal), m_name(std::move(name)), m_gate(gate)
    {
        SetEnable(true);
    }
    void Execute() override
    {
        // Noted before the wait, so an action held at its gate is already in the journal.
        m_journal.Add(m_name);
        if (m_gate) {
            // Must come before the wait: the tests open the gate only after seeing this event, so
            // the other order would block both threads.
            started.Set();
            m_gate->Wait();
        }
    }
    platform::Event started{true, false};

private:
    // The fixture's journal, which has to outlive the action.
    Journal& m_journal;
    std::string m_name;
    platform::Event* m_gate;
};

class ScheduleWorkerTest : public ScheduleTest {
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        worker = CScheduleExecWorker::Instance();
        worker->Init();
    }
    // A schedule's action list that owns its actions.
    CScheduleExecWorker::ActionList* List(std::vector<CScheduleExec*> actions)
    {
        // The worker gets a plain pointer. Each list has its own allocation, so that pointer stays
        // good when this vector grows.
        lists.push_back(std::make_unique<CScheduleExecWorker::ActionList>(std::move(actions)));
        owned.push_back(std::make_unique<Owner>(*lists.back()));
        return lists.back().get();
    }
    // An id stays queued while its list runs, so an empty queue also means that the last action
    // has returned.
    bool Idle()
    {
        return Eventually([&] { return worker->GetQueuedIDs().empty(); });
    }

    struct Owner {
        explicit Owner(CScheduleExecWorker::ActionList& list) : list(list) {}
        ~Owner()
        {
            // Empty slots need no check, as deleting a null pointer does nothing.
            for (CScheduleExec* action : list)
                delete action;
        }
        CScheduleExecWorker::ActionList& list;
    };

    CScheduleExecWorker* worker = nullptr;
    Journal journal;
    platform::Event gate{true, false};
    std::vector<std::unique_ptr<CScheduleExecWorker::ActionList>> lists;
    // Declared after the lists so that it is destroyed first: each owner walks its list to delete
    // the actions.
    std::vector<std::unique_ptr<Owner>> owned;
};

TEST_F(ScheduleWorkerTest, ASchedulesRunIsNeverQueuedTwiceAndRunsInFiringOrder)
{
    worker->Start();
    auto* gated = new NotingAction(journal, "1", &gate);
    auto* first = List({gated});
    worker->Insert(1, first);
    // Without this wait the worker might not have reached schedule 1 yet, and what is queued below
    // would depend on timing.
    ASSERT_EQ(gated->started.Wait(10000), platform::kWaitObject0);

    // While schedule 1 runs: it fires again, and schedule 5 fires twice.
    worker->Insert(1, first);
    worker->Insert(5, List({new NotingAction(journal, "5a")}));
    // Schedule 5 is still waiting with \"5a\", so this second list is dropped and \"5b\" never
    // reaches the journal.
    worker->Insert(5, List({new NotingAction(journal, "5b")}));
    worker->Insert(3, List({new NotingAction(journal, "3")}));
    // The running id 1 is still listed, and 5 stands before 3 because it fired first.
    EXPECT_EQ(worker->GetQueuedIDs(), (std::vector<uint16_t>{1, 5, 3}));
    gate.Set();

    ASSERT_TRUE(Idle());
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"1", "5a", "3"}));
    EXPECT_FALSE(worker->GetEventHandle()->IsSet()) << "the event rests once no id is left";

    // Once its run is done, a schedule is queued again.
    gate.Reset();
    worker->Insert(5, List({new NotingAction(journal, "5c")}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(journal.Entries().back(), "5c");
}

TEST_F(ScheduleWorkerTest, ListsRunUpToTheirFirstEmptySlotAndAnEmptyListOnlyRemovesItsId)
{
    worker->Start();
    // Nothing can run here, yet id 7 has to leave the queue or Idle would fail.
    worker->Insert(7, List({}));
    worker->Insert(8,
                   List({new NotingAction(journal, "a"), nullptr, new NotingAction(journal, "b")}));
    worker->Insert(9, List({new NotingAction(journal, "c")}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"a", "c"}));
}

// Stop cuts inside a list as well: \"after\" belongs to the same list as the running action and
// still does not run. Stop also gives up the event, which is why Init comes again before the
// second Start.
TEST_F(ScheduleWorkerTest, StopEndsAfterTheRunningActionAndDropsWhatIsQueued)
{
    worker->Start();
    auto* gated = new NotingAction(journal, "running", &gate);
    worker->Insert(1, List({gated, new NotingAction(journal, "after")}));
    worker->Insert(2, List({new NotingAction(journal, "queued")}));
    ASSERT_EQ(gated->started.Wait(10000), platform::kWaitObject0);

    // Stop waits for the running action, so another thread has to open the gate. Opened before
    // Stop, it could let \"after\" run.
    std::thread release([&] {
        // Let go only once Stop has cleared the running flag.
        Eventually([&] { return !worker->GetRunningOK(); });
        gate.Set();
    });
    worker->Stop();
    release.join();
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"running"});
    EXPECT_TRUE(worker->GetQueuedIDs().empty());
    EXPECT_EQ(worker->GetEventHandle(), nullptr);

    // Started again, it runs what fires from then on.
    worker->Init();
    worker->Start();
    worker->Insert(2, List({new NotingAction(journal, "again")}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(journal.Entries().back(), "again");
}

TEST_F(ScheduleWorkerTest, ListsQueuedBeforeTheStartRunOnceItStarts)
{
    // The Init in SetUp is enough for queueing; no thread is needed yet.
    worker->Insert(4, List({new NotingAction(journal, "early")}));
    worker->Start();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"early"});
}

TEST_F(ScheduleWorkerTest, AScheduleHandsItsActionsToTheWorkerWhenThereIsOne)
{
    // The 2 near the end is the number of action slots: indexes 0 and 1 fit, index 2 lies beyond
    // and its action never runs.
    CScheduleFilter schedule(12, WT_THREAD, 1, 0, 0, 0, 0, 0, 0, 2, nullptr);
    schedule.SetExecObj(0, new NotingAction(journal, "x"));
    schedule.SetExecObj(1, new NotingAction(journal, "y"));
    schedule.SetExecObj(2, new NotingAction(journal, "beyond the slots"));
    worker->Start();
    schedule.Execute();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"x", "y"}));

    CScheduleExecWorker::ResetForTesting();
    ASSERT_EQ(CScheduleExecWorker::GetInstance(), nullptr);
    schedule.Execute();  // no worker: nothing happens
    EXPECT_EQ(journal.Entries().size(), 2u);
}

}  // namespace
