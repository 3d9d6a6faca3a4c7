#include "platform/SpareThreads.h"

#include "platform/Win32Error.h"

#include <condition_variable>
#include <system_error>
#include <mutex>
#include <vector>

namespace platform {

struct Thread::Job {
    std::mutex lock;
    std::condition_variable done;
    Body body;              // under lock until taken by the worker
    bool returned = false;  // under lock
};

namespace {

// Parked threads beyond this many end instead of parking.
constexpr size_t kMostParked = 128;

struct Worker {
    std::thread::id id;
    std::mutex lock;
    std::condition_variable wake;
    std::shared_ptr<Thread::Job> job;  // under lock
};

class Pool {
public:
    // Never destroyed: a parked thread may hold thread-local state (Qt's
    // per-thread data among it) that must not end after the statics it
    // points into. Parked threads stay blocked until the process ends.
    static Pool& Instance()
    {
        static Pool* pool = new Pool;
        return *pool;
    }

    // A parked worker given `job`, or a new thread made for it.
    std::thread::id Run(const std::shared_ptr<Thread::Job>& job)
    {
        Worker* worker = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (!m_parked.empty()) {
                worker = m_parked.back();
                m_parked.pop_back();
            }
        }
        if (!worker)
            return MakeWorker(job);
        std::lock_guard lock(worker->lock);
        worker->job = job;
        worker->wake.notify_one();
        return worker->id;
    }

    void Reserve(size_t count)
    {
        size_t missing = 0;
        {
            std::lock_guard lock(m_lock);
            const size_t have = m_parked.size() + m_making;
            if (have >= count)
                return;
            missing = count - have;
            m_making += missing;
        }
        std::thread([this, missing] {
            for (size_t i = 0; i < missing; ++i) {
                MakeWorker(nullptr);
                std::lock_guard lock(m_lock);
                --m_making;
            }
        }).detach();
    }

    size_t ParkedCount()
    {
        std::lock_guard lock(m_lock);
        return m_parked.size();
    }

private:
    // A new worker thread: it runs `job` first, or parks at once without one.
    std::thread::id MakeWorker(std::shared_ptr<Thread::Job> job)
    {
        auto* worker = new Worker;
        worker->job = std::move(job);
        std::thread thread([this, worker] { Loop(worker); });
        const std::thread::id id = thread.get_id();
        thread.detach();
        return id;
    }

    void Loop(Worker* worker)
    {
        std::shared_ptr<Thread::Job> job;
        {
            // Read by Run under the lock once the worker is parked.
            std::lock_guard lock(worker->lock);
            worker->id = std::this_thread::get_id();
            job = std::move(worker->job);
            worker->job = nullptr;
        }
        if (!job && !Park(worker)) {
            delete worker;
            return;
        }
        for (;;) {
            if (!job) {
                std::unique_lock lock(worker->lock);
                worker->wake.wait(lock, [worker] { return worker->job != nullptr; });
                job = std::move(worker->job);
                worker->job = nullptr;
            }
            std::function<void()> body;
            {
                std::lock_guard lock(job->lock);
                body = std::move(job->body);
            }
            SetLastError(0);
            body();
            // What the body captured goes before its owner learns it returned.
            body = nullptr;
            // Parked first, so that a body started right after this one's
            // join finds this thread.
            const bool parked = Park(worker);
            {
                std::lock_guard lock(job->lock);
                job->returned = true;
                job->done.notify_all();
            }
            job.reset();
            if (!parked)
                break;
        }
        delete worker;
    }

    // False when enough are parked already: the worker ends.
    bool Park(Worker* worker)
    {
        std::lock_guard lock(m_lock);
        if (m_parked.size() >= kMostParked)
            return false;
        m_parked.push_back(worker);
        return true;
    }

    std::mutex m_lock;
    std::vector<Worker*> m_parked;  // under m_lock
    size_t m_making = 0;            // under m_lock: reserved, not yet parked
};

}  // namespace

Thread::Thread(Body body) : m_job(std::make_shared<Job>())
{
    m_job->body = std::move(body);
    m_id = Pool::Instance().Run(m_job);
}

Thread::~Thread()
{
    if (joinable())
        join();
}

Thread::Thread(Thread&& other) noexcept
    : m_job(std::move(other.m_job)), m_id(std::exchange(other.m_id, {}))
{
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        if (joinable())
            join();
        m_job = std::move(other.m_job);
        m_id = std::exchange(other.m_id, {});
    }
    return *this;
}

void Thread::join()
{
    if (!m_job)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Thread::join");
    if (m_id == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur), "Thread::join");
    {
        std::unique_lock lock(m_job->lock);
        m_job->done.wait(lock, [this] { return m_job->returned; });
    }
    m_job.reset();
    m_id = {};
}

void ReserveSpareThreads(size_t count)
{
    Pool::Instance().Reserve(count);
}

size_t SpareThreadCount()
{
    return Pool::Instance().ParkedCount();
}

}  // namespace platform
