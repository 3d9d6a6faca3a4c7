#include "farview/runtime/DrawingThreads.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

struct CDrawingThreads::JobState {
    std::mutex lock;
    std::condition_variable done;
    bool returned = false;  // under lock
};

struct CDrawingThreads::Worker {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> loop;       // under lock
    std::shared_ptr<JobState> state;  // under lock
    bool quit = false;                // under lock
};

namespace {

void EndParkedThreads()
{
    CDrawingThreads::Instance().EndParked();
}

}  // namespace

// ---- Job ----

CDrawingThreads::Job::~Job()
{
    Wait();
}

CDrawingThreads::Job::Job(Job&& other) noexcept
    : m_state(std::move(other.m_state)), m_thread(std::exchange(other.m_thread, {}))
{
}

CDrawingThreads::Job& CDrawingThreads::Job::operator=(Job&& other) noexcept
{
    if (this != &other) {
        Wait();
        m_state = std::move(other.m_state);
        m_thread = std::exchange(other.m_thread, {});
    }
    return *this;
}

void CDrawingThreads::Job::Wait()
{
    if (!m_state)
        return;
    std::unique_lock lock(m_state->lock);
    m_state->done.wait(lock, [this] { return m_state->returned; });
    lock.unlock();
    m_state.reset();
    m_thread = {};
}

// ---- Keeper ----

CDrawingThreads& CDrawingThreads::Instance()
{
    // Never destroyed: Qt frees a thread's font caches when the thread ends
    // only while its own statics live, and those may go before a static of
    // ours. The parked threads end with the application object; a program
    // whose application object outlives it leaves them parked (holding
    // nothing of a window) until the process ends.
    static CDrawingThreads* keeper = new CDrawingThreads;
    return *keeper;
}

CDrawingThreads::CDrawingThreads() = default;

CDrawingThreads::~CDrawingThreads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
        for (const auto& worker : m_workers) {
            std::lock_guard workerLock(worker->lock);
            worker->quit = true;
            worker->wake.notify_one();
        }
        for (auto& worker : m_workers)
            threads.push_back(std::move(worker->thread));
        for (auto& worker : m_ended)
            threads.push_back(std::move(worker->thread));
    }
    // A thread still busy with a loop ends after it; none parks any more.
    for (auto& thread : threads) {
        if (thread.joinable())
            thread.join();
    }
}

CDrawingThreads::Job CDrawingThreads::Start(std::function<void()> loop)
{
    JoinEnded();
    Job job;
    job.m_state = std::make_shared<JobState>();
    Worker* worker = TakeParked();
    if (!worker) {
        std::lock_guard lock(m_lock);
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app != m_endsWith) {
            m_endsWith = app;
            qAddPostRoutine(EndParkedThreads);
        }
        m_workers.push_back(std::make_unique<Worker>());
        worker = m_workers.back().get();
        worker->loop = std::move(loop);
        worker->state = job.m_state;
        worker->thread = std::thread([this, worker] { WorkerLoop(worker); });
        job.m_thread = worker->thread.get_id();
        return job;
    }
    {
        std::lock_guard lock(worker->lock);
        worker->loop = std::move(loop);
        worker->state = job.m_state;
        job.m_thread = worker->thread.get_id();
    }
    // Woken once the lock is free: a thread woken under it, and run at once on
    // the caller's processor, would only sleep again on the lock and need a
    // second wake, each a turn on the processor that another program may take.
    worker->wake.notify_one();
    return job;
}

CDrawingThreads::Worker* CDrawingThreads::TakeParked()
{
    std::lock_guard lock(m_lock);
    if (m_parked.empty())
        return nullptr;
    Worker* worker = m_parked.back();
    m_parked.pop_back();
    return worker;
}

void CDrawingThreads::WorkerLoop(Worker* worker)
{
    for (;;) {
        std::function<void()> loop;
        std::shared_ptr<JobState> state;
        {
            std::unique_lock lock(worker->lock);
            worker->wake.wait(lock, [worker] { return worker->loop || worker->quit; });
            if (!worker->loop)
                return;
            loop = std::move(worker->loop);
            worker->loop = nullptr;
            state = std::move(worker->state);
        }
        loop();
        // What the loop captured goes before its window learns it returned.
        loop = nullptr;
        // Parked first, so that the next window started after this one's stop
        // finds this thread.
        const bool parked = Park(worker);
        {
            std::lock_guard lock(state->lock);
            state->returned = true;
            state->done.notify_all();
        }
        if (!parked)
            return;
    }
}

bool CDrawingThreads::Park(Worker* worker)
{
    std::lock_guard lock(m_lock);
    std::lock_guard workerLock(worker->lock);
    if (m_closing || worker->quit)
        return false;
    m_parked.push_back(worker);
    return true;
}

size_t CDrawingThreads::ParkedCount() const
{
    std::lock_guard lock(m_lock);
    return m_parked.size();
}

void CDrawingThreads::EndParked()
{
    {
        std::lock_guard lock(m_lock);
        for (Worker* worker : m_parked) {
            {
                std::lock_guard workerLock(worker->lock);
                worker->quit = true;
                worker->wake.notify_one();
            }
            // The worker lives until its thread is joined.
            const auto owned = std::find_if(m_workers.begin(), m_workers.end(),
                                            [worker](const auto& each) { return each.get() == worker; });
            m_ended.push_back(std::move(*owned));
            m_workers.erase(owned);
        }
        m_parked.clear();
    }
    JoinEnded();
}

void CDrawingThreads::JoinEnded()
{
    std::vector<std::unique_ptr<Worker>> ended;
    {
        std::lock_guard lock(m_lock);
        ended.swap(m_ended);
    }
    for (auto& worker : ended)
        worker->thread.join();
}
