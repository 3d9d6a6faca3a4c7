#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Drawing threads that outlive their windows. Qt keeps font engines and glyph
// caches per thread, so a window whose drawing loop starts on a thread of its
// own matches its fonts and rasterises its glyphs anew. A window takes a
// parked thread here instead (or a new one when none is parked) and hands it
// its loop; once the loop has returned, the thread parks again with its caches
// warm for the next window. The progress dialog's worker takes one too: on a
// busy machine a new thread waits milliseconds for its first turn on a
// processor, where a parked one is woken at once.
class CDrawingThreads {
    struct Worker;
    struct JobState;

public:
    // A loop handed to a drawing thread. Like a joinable thread: the owner
    // tells its loop to end by its own means, then waits; destroying a
    // handle whose loop may still run waits too.
    class Job {
    public:
        Job() = default;
        ~Job();
        Job(Job&& other) noexcept;
        Job& operator=(Job&& other) noexcept;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        // True from the start until Wait: the loop may still run.
        bool Active() const { return m_state != nullptr; }
        // Returns once the loop has returned and its function (with whatever
        // it captured) is gone; the handle is then inactive.
        void Wait();
        // The thread that runs the loop, or a default id for no loop.
        std::thread::id ThreadId() const { return m_thread; }

    private:
        friend class CDrawingThreads;
        std::shared_ptr<JobState> m_state;
        std::thread::id m_thread;
    };

    // The program's keeper. Its parked threads end when the application
    // object goes.
    static CDrawingThreads& Instance();

    CDrawingThreads();
    ~CDrawingThreads();
    CDrawingThreads(const CDrawingThreads&) = delete;
    CDrawingThreads& operator=(const CDrawingThreads&) = delete;

    Job Start(std::function<void()> loop);
    size_t ParkedCount() const;
    // Ends and joins the parked threads; a thread busy with a loop runs on and
    // parks afterwards.
    void EndParked();

private:
    void WorkerLoop(Worker* worker);
    // After a loop: parks the worker, or answers false when it is to end.
    bool Park(Worker* worker);
    Worker* TakeParked();
    void JoinEnded();

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Worker>> m_workers;  // under m_lock
    std::vector<Worker*> m_parked;                   // under m_lock
    // Workers told to end, kept until their threads are joined (under m_lock).
    std::vector<std::unique_ptr<Worker>> m_ended;
    bool m_closing = false;                     // under m_lock
    // The application whose end ends the parked threads (under m_lock).
    const void* m_endsWith = nullptr;
};
