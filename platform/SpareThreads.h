#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

// A thread of the process's spare pool, used as std::thread is: made with
// its body, joined (or left to a destructor that joins) by its owner.
//
// Making a thread costs the caller a system call, a stack mapping and, on a
// virtual machine with other threads running, hundreds of microseconds; the
// runtime starts a few dozen at once on the user-interface thread. A Thread
// takes a parked one instead when there is one, and its thread parks again
// once the body has returned and been joined. ReserveSpareThreads makes
// parked threads ahead, on a helper of their own, while the program waits
// for something else.
//
// Differences from std::thread that callers can see: the body runs on a
// thread that may have run other bodies before (its thread-local values
// stay; the Win32 last error starts at 0), and join() returns once the body
// has returned and what it captured is gone, not once the thread has ended.
class Thread {
public:
    Thread() noexcept = default;
    template <class F, class... Args>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Thread>)
    explicit Thread(F&& f, Args&&... args)
        : Thread(Body(std::bind_front(std::forward<F>(f), std::forward<Args>(args)...)))
    {
    }
    // Joins a body still joinable: an owner that forgot to wait never leaves
    // a body running on what it destroys.
    ~Thread();
    Thread(Thread&& other) noexcept;
    // Joins the body this one holds first.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const noexcept { return m_job != nullptr; }
    // Waits until the body has returned; the thread parks for the next one.
    void join();
    // The thread the body runs on (its std::this_thread::get_id()), or a
    // default id once joined.
    std::thread::id get_id() const noexcept { return m_id; }

    struct Job;

private:
    using Body = std::function<void()>;
    explicit Thread(Body body);

    std::shared_ptr<Job> m_job;
    std::thread::id m_id;
};

// Makes parked threads, on a helper thread, until `count` are parked or
// being made; returns at once.
void ReserveSpareThreads(size_t count);
// Threads parked now, ready for a body.
size_t SpareThreadCount();

}  // namespace platform
