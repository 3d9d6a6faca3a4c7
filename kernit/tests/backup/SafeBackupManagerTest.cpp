/*
 * Follows backup jobs from the requester through the manager's queues to a worker thread, which
 * builds and then deletes them, or to shutdown, which drops them unbuilt. DelegateBackup blocks
 * until the job is built or dropped, so the tests call it from threads of their own. Events park a
 * build at a known point and tell when it has begun or its builder is gone, and their waits end
 * after ten seconds. Builders write to a journal owned by the fixture, from which the tests read
 * the order of events.
 */
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/backup/SafeBackupManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the order of builds into a shared log; may park inside its build.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(std::string line)
    {
        // Builders add lines from worker threads while the test thread reads, so both methods take
        // the lock.
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock. The caller can search it while workers go on adding
        // lines.
        return lines;
    }
};

class JobBuilder : public CAbstractDocumentBuilder {
public:
    // Keeps a reference, so the journal must outlive the builder, including one that is deleted
    // during shutdown.
    JobBuilder(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    ~JobBuilder() override
    {
        // Logged before the event is set, so whoever waits for deletedEvent is sure to find this
        // line in the journal.
        m_journal.Add(m_name + " deleted");
        if (deletedEvent)
            deletedEvent->Set();
    }

    // The events are optional and belong to the test. A null pointer skips the step, so a builder
    // with none set runs straight through.
    platform::Event* started = nullptr;
    platform::Event* release = nullptr;
    platform::Event* deletedEvent = nullptr;

    unsigned long BuildDoc() override
    {
        // Logged on entry, before a possible wait for release. "built" thus marks the start of the
        // build, and the line is already there when started is set.
        m_journal.Add(m_name + " built");
        if (started)
            started->Set();
        if (release) {
            EXPECT_EQ(release->Wait(10000), platform::kWaitObject0);
        }
        _CompleteAction(0, QString());
        return 0;
    }
    bool IsValidDoc() override { return true; }
    unsigned long GetProjectInfo(QString&, bool&) override { return 0; }

protected:
    unsigned long _BuildDoc(const QString&) override { return 0; }

private:
    Journal& m_journal;
    std::string m_name;
};

class SafeBackupManagerTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed. Builders deleted by the reset still write
    // to the journal, so this cannot be left to a later point.
    void TearDown() override { CSafeBackupManager::ResetForTesting(); }
    Journal journal;
};

}  // namespace

TEST_F(SafeBackupManagerTest, ConcurrentRequestersAreServedOneAtATime)
{
    CSafeBackupManager* manager = CSafeBackupManager::Instance();
    EXPECT_EQ(CSafeBackupManager::GetInstance(), manager);
    int ignored = 0;
    {
        // Lives on the stack, so a manager that deleted a refused builder would corrupt memory
        // here.
        JobBuilder refused(journal, "refused");
        EXPECT_EQ(manager->DelegateBackup(3, &refused, ignored, 0), 0) << "the caller keeps the builder";
    }

    // The builder holds pointers to these locals. The test waits for firstDeleted, the last one
    // the builder touches, before it goes on to its final checks.
    platform::Event started(true, false), release(true, false), second(true, false), firstDeleted(true, false);
    auto* first = new JobBuilder(journal, "first");
    first->started = &started;
    first->release = &release;
    first->deletedEvent = &firstDeleted;
    std::thread a([&] {
        EXPECT_EQ(manager->DelegateBackup(BAK_TYPE_2, first, ignored, 0), 1);
    });
    // From here on the first job is parked inside BuildDoc, the state in which PauseBackup has to
    // refuse with 0.
    ASSERT_EQ(started.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(manager->PauseBackup(1), 0) << "a job is being built";

    // The other queue has its own worker, yet waits for the manager's lock.
    std::thread b([&] {
        // Set just before the request, as nothing can be signalled from inside the blocking call.
        second.Set();
        EXPECT_EQ(manager->DelegateBackup(BAK_TYPE_1, new JobBuilder(journal, "second"), ignored, 0), 1);
    });
    ASSERT_EQ(second.Wait(10000), platform::kWaitObject0);
    release.Set();
    a.join();
    b.join();
    // The requester is answered when the job is built; the worker deletes
    // the builder after that, on its own time.
    ASSERT_EQ(firstDeleted.Wait(10000), platform::kWaitObject0) << "the worker deletes what it built";
    const std::vector<std::string> lines = journal.Lines();
    // Turns a line into its position in the journal. A missing line gives lines.size(), which is
    // past the last entry.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // "second deleted" is not compared: joining b waits for the answer, not for the worker's
    // deletion.
    EXPECT_LT(at("first built"), at("second built"));
    EXPECT_LT(at("first built"), at("first deleted"));
}

TEST_F(SafeBackupManagerTest, PausedWorkersTakeNoJobsAndShutdownDeletesTheUnbuilt)
{
    CSafeBackupManager* manager = CSafeBackupManager::Instance();
    ASSERT_EQ(manager->PauseBackup(1), 1);
    platform::Event deleted(true, false);

    // A paused requester goes on once the pause ends.
    auto* held = new JobBuilder(journal, "held");
    held->deletedEvent = &deleted;
    int ignored = 0;
    // Needs its own thread, because the call does not return while the manager is paused.
    std::thread requester([&] { EXPECT_EQ(manager->DelegateBackup(BAK_TYPE_2, held, ignored, 0), 1); });
    EXPECT_TRUE(journal.Lines().empty());
    ASSERT_EQ(manager->PauseBackup(0), 1);
    requester.join();
    ASSERT_EQ(deleted.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"held built", "held deleted"}));

    ASSERT_EQ(manager->PauseBackup(1), 1);
    // Pushed straight into the queues, as DelegateBackup would block the test for the length of
    // the pause.
    manager->GetQueue(BAK_TYPE_2)->Push(new JobBuilder(journal, "queued 1"));
    manager->GetQueue(BAK_TYPE_1)->Push(new JobBuilder(journal, "queued 2"));
    CSafeBackupManager::ResetForTesting();
    EXPECT_EQ(CSafeBackupManager::GetInstance(), nullptr);
    const std::vector<std::string> lines = journal.Lines();
    // Skips the two lines of "held". The rest has no "built" line, and the BAK_TYPE_1 queue is
    // emptied first although its job was pushed second.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"queued 2 deleted", "queued 1 deleted"}));
}

TEST_F(SafeBackupManagerTest, RequesterOfAJobDroppedAtShutdownIsToldItFailed)
{
    CSafeBackupManager* manager = CSafeBackupManager::Instance();
    CSafeBackupQueue* queue = manager->GetQueue(BAK_TYPE_2);
    platform::Event started(true, false), release(true, false);
    auto* building = new JobBuilder(journal, "building");
    building->started = &started;
    building->release = &release;
    // Keeps the worker busy without a requester waiting, so the DelegateBackup call below can
    // still get its own job into the same queue.
    queue->Push(building);
    ASSERT_EQ(started.Wait(10000), platform::kWaitObject0);

    int ignored = 0;
    // Differs from both real answers, 0 and 1. The requester thread writes it, and join() makes it
    // safe to read.
    int answer = -1;
    std::thread requester([&] {
        answer = manager->DelegateBackup(BAK_TYPE_2, new JobBuilder(journal, "dropped"), ignored, 0);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The stop must come after the second job has reached the queue. Nothing signals that moment,
    // so the queue is polled until the deadline.
    while (queue->Pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The job being built has already left the queue, so just "dropped" is counted.
    ASSERT_EQ(queue->Pending(), 1u);
    // Stop comes before release. In the other order the worker could finish "building" and take
    // "dropped" before it learns of the stop.
    queue->RequestStop();
    release.Set();
    requester.join();
    EXPECT_EQ(answer, 0) << "the job was never built";
    const std::vector<std::string> lines = journal.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "dropped built"), 0);
}
