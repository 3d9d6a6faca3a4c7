/*
 * Moves document building onto two worker threads while the requester waits. DelegateBackup queues
 * a builder together with pointers to an event and a flag in its own stack frame; a worker takes
 * the builder, builds it and deletes it. The pause event gates both workers, and the idle mark
 * they set around a build decides whether a pause is accepted. Shutdown has to stop the workers,
 * open the gate and only then join them.
 */
#include "kernit/backup/SafeBackupManager.h"

#include "kernit/backup/AbstractDocumentBuilder.h"

kernit::SingletonSlot<CSafeBackupManager> CSafeBackupManager::t_pBakManager;

// ---- queue ------------------------------------------------------------------------

CSafeBackupQueue::CSafeBackupQueue(CSafeBackupManager* owner) : m_owner(owner)
{
    // Started in the body, when the fifo, lock and work event that Run uses already exist.
    m_thread = platform::Thread([this] { Run(); });
}

CSafeBackupQueue::~CSafeBackupQueue()
{
    // This does not open the owner's pause event; the manager does so beforehand, or the join
    // would wait on a paused worker.
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_lock);
    for (const Job& job : m_fifo)
        delete job.builder;
    m_fifo.clear();
}

void CSafeBackupQueue::Push(CAbstractDocumentBuilder* builder, bool* dropped)
{
    std::lock_guard lock(m_lock);
    // Queued and signalled under the lock that also covers the worker's empty test and Reset, so a
    // new job cannot lose its wake-up between those two.
    m_fifo.push_back({builder, dropped});
    m_work.Set();
}

void CSafeBackupQueue::RequestStop()
{
    // Cleared before the event is set: in the other order the worker could wake, reset the event
    // on an empty queue and wait again without seeing the stop.
    m_running = false;
    m_work.Set();
}

size_t CSafeBackupQueue::Pending()
{
    std::lock_guard lock(m_lock);
    return m_fifo.size();
}

void CSafeBackupQueue::Run()
{
    while (m_running) {
        m_work.Wait();
        m_owner->GetContinueEvent()->Wait();
        // A stop may have arrived during either wait, and a job still queued must not be started
        // then.
        if (!m_running)
            break;
        CAbstractDocumentBuilder* builder = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (!m_fifo.empty()) {
                builder = m_fifo.front().builder;
                m_fifo.pop_front();
            }
            if (m_fifo.empty())
                m_work.Reset();
        }
        if (!builder)
            continue;
        m_owner->SetIdle(0);
        builder->BuildDoc();
        m_owner->SetIdle(1);
        delete builder;
    }
    // Jobs left behind are never built; whoever waits for one is let go, so
    // a shutdown cannot hang on a requester that holds the manager's lock.
    std::lock_guard lock(m_lock);
    for (const Job& job : m_fifo) {
        // Written before the event is set, because the flag lies in the requester's frame, which
        // may be gone once the wait ends. The builders stay in the fifo for the destructor to
        // delete.
        if (job.dropped)
            *job.dropped = true;
        if (platform::Event* done = job.builder->GetCompleteEvent())
            done->Set();
    }
}

// ---- manager ------------------------------------------------------------------------

CSafeBackupManager* CSafeBackupManager::Instance()
{
    return t_pBakManager.Instance([] { return new CSafeBackupManager; });
}

CSafeBackupManager::CSafeBackupManager()
    : m_queue1(std::make_unique<CSafeBackupQueue>(this)), m_queue2(std::make_unique<CSafeBackupQueue>(this))
{
}

CSafeBackupManager::~CSafeBackupManager()
{
    // Stop first, then let paused workers see it: a queued job is not started
    // any more, and the job being built finishes.
    m_queue1->RequestStop();
    m_queue2->RequestStop();
    m_pause.Set();
    {
        // Taken only after the stop: a requester may hold this lock while it waits, and the
        // stopping worker is what releases it.
        std::lock_guard lock(m_lock);
        m_queue1.reset();
        m_queue2.reset();
    }
    t_pBakManager.Forget(this);
}

CSafeBackupQueue* CSafeBackupManager::GetQueue(int type)
{
    if (type == BAK_TYPE_1)
        return m_queue1.get();
    if (type == BAK_TYPE_2)
        return m_queue2.get();
    return nullptr;
}

int CSafeBackupManager::DelegateBackup(int type, CAbstractDocumentBuilder* builder, int&, int)
{
    // Held through the wait below, so a second requester of either type blocks here until the
    // first document is finished.
    std::lock_guard lock(m_lock);
    CSafeBackupQueue* queue = GetQueue(type);
    if (!queue || !builder)
        return 0;
    platform::Event done(true, false);
    bool dropped = false;
    builder->SetCompleteEvent(&done);
    builder->SetSyncMode(1);
    queue->Push(builder, &dropped);
    // The event's set and wait order the worker's write of dropped before this read.
    return done.Wait() == platform::kWaitObject0 && !dropped ? 1 : 0;
}

int CSafeBackupManager::PauseBackup(int pause)
{
    // Refused during a build, leaving the event as it was.
    if (m_idle != 1)
        return 0;
    if (pause == 1)
        m_pause.Reset();
    else
        m_pause.Set();
    return 1;
}
