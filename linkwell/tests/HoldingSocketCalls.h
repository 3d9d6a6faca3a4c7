#pragma once

#include "linkwell/transport/SocketCalls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Socket calls that hold a socket's event thread at a chosen point until the
// test lets it go, so that the test decides what has become of the connection
// by the time the thread looks. Meant for a test with one event thread.
//
// The points: `look`, where a round of the event thread begins to look at its
// socket (it asks whether the socket listens), and `seen`, right after its
// wait has seen something of the socket and before it tells the events.
//
// A test with more threads names the socket it follows (Follow): the event
// thread is then the thread, other than the test's own (DriverThread), that
// makes a call on that socket; only it is held, and only its waits count.
// Such a test can also wake that thread for a new round without an event
// (Nudge: its wait ends as a wait that a signal broke, EINTR), ask whether it
// waits with nothing to tell (Settled), and see an accept that would block.
class HoldingSocketCalls : public linkwell::SocketCalls {
public:
    enum class Point { look, seen };

    HoldingSocketCalls() : m_nudge(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~HoldingSocketCalls() override
    {
        if (m_nudge >= 0)
            ::close(m_nudge);
    }
    HoldingSocketCalls(const HoldingSocketCalls&) = delete;
    HoldingSocketCalls& operator=(const HoldingSocketCalls&) = delete;

    // The calling thread is the test's: never taken for the event thread.
    static void DriverThread() { t_driver = true; }

    // Follows the event thread of this socket (-1: any thread, as before).
    void Follow(int fd)
    {
        uint64_t stale = 0;
        [[maybe_unused]] const ssize_t drained = ::read(m_nudge, &stale, sizeof stale);
        std::lock_guard lock(m_mutex);
        m_followed = fd;
        m_eventThread.reset();
        m_blocked.reset();
        m_lastFds.clear();
        m_acceptBlocks = false;
    }
    // Follows the socket that the next accept on this listening socket
    // makes, from before its thread starts.
    void FollowAcceptedFrom(int listener)
    {
        Follow(-1);
        m_acceptedFrom = listener;
    }
    // Ends the followed thread's wait, so that it begins a new round.
    void Nudge()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_nudge, &one, sizeof one);
    }
    // Whether the followed thread waits without a time-out and nothing it
    // waits for is ready: it has nothing to tell until something happens.
    bool Settled()
    {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(m_mutex);
            if (!m_eventThread || m_blocked != m_eventThread || m_held)
                return false;
            fds = m_lastFds;
        }
        for (pollfd& entry : fds)
            entry.revents = 0;
        return SocketCalls::Poll(fds.data(), fds.size(), 0) == 0;
    }
    // Waits (bounded) until Settled.
    bool WaitSettled(std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::unique_lock lock(m_mutex);
        for (;;) {
            lock.unlock();
            if (Settled())
                return true;
            lock.lock();
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
    // Settled, and settled again after one more round that a nudge starts:
    // whatever was queued for the thread before this call has been looked at
    // (a round that was already on its way to its wait when the test looked
    // cannot hide it).
    bool WaitSettledAfterARound(std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
    {
        if (!WaitSettled(bound))
            return false;
        uint64_t rounds = 0;
        {
            std::lock_guard lock(m_mutex);
            rounds = m_rounds;
        }
        Nudge();
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(2),
                                   [&] { return m_rounds > rounds; });
                if (m_rounds > rounds)
                    break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
        return WaitSettled(bound);
    }
    // Which of the followed thread's own events (the descriptors of its last
    // wait other than its socket) are signalled now, one bit each.
    uint32_t SignalledOwnEvents()
    {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(m_mutex);
            fds = m_lastFds;
        }
        uint32_t bits = 0;
        for (size_t i = 0; i < fds.size() && i < 32; ++i) {
            if (fds[i].fd < 0 || fds[i].fd == m_followed)
                continue;
            pollfd entry{fds[i].fd, POLLIN, 0};
            if (SocketCalls::Poll(&entry, 1, 0) == 1)
                bits |= 1u << i;
        }
        return bits;
    }
    // Whether an accept on the followed socket went into the system on a
    // blocking socket with no connection waiting: it blocks there.
    bool AcceptBlocks()
    {
        std::lock_guard lock(m_mutex);
        return m_acceptBlocks;
    }
    void ForgetAcceptBlocks()
    {
        std::lock_guard lock(m_mutex);
        m_acceptBlocks = false;
    }

    // The next time the event thread reaches the point, it waits there.
    void HoldNext(Point point)
    {
        std::lock_guard lock(m_mutex);
        m_armed = point;
    }
    // Waits (bounded) until the event thread is held.
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_held; });
    }
    // Lets a held thread go on, or forgets a hold it has not reached.
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_armed.reset();
        if (m_held)
            m_released = true;
        m_changed.notify_all();
    }
    // Waits (bounded) until the event thread waits for its socket with
    // nothing to tell: it is not between a look and what it tells.
    bool WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_waiting; });
    }

    // A close of this descriptor is a bare reset: the shutdown that would put
    // a FIN on the wire first is skipped.
    std::atomic<int> resetOnly{-1};

    int GetSockOpt(int fd, int level, int option, void* value, socklen_t* length) override
    {
        if (level == SOL_SOCKET && option == SO_ACCEPTCONN && IsEventThread(fd))
            Pass(Point::look);
        return SocketCalls::GetSockOpt(fd, level, option, value, length);
    }
    int Ioctl(int fd, unsigned long request, int* argument) override
    {
        IsEventThread(fd);
        return SocketCalls::Ioctl(fd, request, argument);
    }
    ssize_t Recv(int fd, void* buffer, size_t length, int flags) override
    {
        IsEventThread(fd);
        return SocketCalls::Recv(fd, buffer, length, flags);
    }
    int Accept(int fd, sockaddr* address, socklen_t* length) override
    {
        if (fd == m_followed.load()) {
            const int mode = ::fcntl(fd, F_GETFL);
            pollfd entry{fd, POLLIN, 0};
            if (mode != -1 && !(mode & O_NONBLOCK) && SocketCalls::Poll(&entry, 1, 0) == 0) {
                std::lock_guard lock(m_mutex);
                m_acceptBlocks = true;
                m_changed.notify_all();
            }
        }
        const int accepted = SocketCalls::Accept(fd, address, length);
        if (accepted >= 0 && fd == m_acceptedFrom.exchange(-1)) {
            const int failure = errno;
            Follow(accepted);
            errno = failure;
        }
        return accepted;
    }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override
    {
        bool followed = false;
        for (nfds_t i = 0; i < count && !followed; ++i)
            followed = fds[i].fd >= 0 && IsEventThread(fds[i].fd);
        followed = followed || IsEventThread(-2);
        if (!followed)
            return SocketCalls::Poll(fds, count, timeoutMs);
        SetWaiting(timeoutMs < 0, fds, count);
        const int result =
            timeoutMs < 0 ? PollOrNudged(fds, count) : SocketCalls::Poll(fds, count, timeoutMs);
        const int failure = errno;
        SetWaiting(false, nullptr, 0);
        if (result > 0 && count == 3 && fds[2].fd != -1 && fds[2].revents != 0)
            Pass(Point::seen);
        errno = failure;
        return result;
    }
    int Shutdown(int fd, int how) override
    {
        return fd == resetOnly.load() ? 0 : SocketCalls::Shutdown(fd, how);
    }

private:
    // Only ends a failing test: a held thread goes on by itself after it.
    static constexpr std::chrono::seconds kBound{10};

    // Whether the calling thread is the followed event thread; a call on the
    // followed socket (fd) from a thread not the test's makes it so. Without
    // a followed socket every thread is.
    bool IsEventThread(int fd)
    {
        std::lock_guard lock(m_mutex);
        if (m_followed < 0)
            return true;
        if (t_driver)
            return false;
        if (fd == m_followed)
            m_eventThread = std::this_thread::get_id();
        return m_eventThread == std::this_thread::get_id();
    }
    // The wait with the nudge beside it; a nudge alone ends it as EINTR.
    int PollOrNudged(pollfd* fds, nfds_t count)
    {
        std::vector<pollfd> all(fds, fds + count);
        all.push_back({m_nudge, POLLIN, 0});
        const int result = SocketCalls::Poll(all.data(), all.size(), -1);
        if (result < 0)
            return result;
        int ready = result;
        if (all.back().revents != 0) {
            uint64_t count64 = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_nudge, &count64, sizeof count64);
            --ready;
        }
        for (nfds_t i = 0; i < count; ++i)
            fds[i].revents = all[i].revents;
        if (ready == 0) {
            errno = EINTR;
            return -1;
        }
        return ready;
    }
    void SetWaiting(bool waiting, const pollfd* fds, nfds_t count)
    {
        std::lock_guard lock(m_mutex);
        m_waiting = waiting;
        if (waiting && m_followed >= 0) {
            ++m_rounds;
            m_blocked = std::this_thread::get_id();
            m_lastFds.assign(fds, fds + count);
        } else if (!waiting && m_blocked == std::this_thread::get_id()) {
            m_blocked.reset();
        }
        m_changed.notify_all();
    }
    void Pass(Point point)
    {
        std::unique_lock lock(m_mutex);
        if (m_armed != point)
            return;
        m_armed.reset();
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kBound, [this] { return m_released; });
        m_held = false;
        m_released = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Point> m_armed;
    bool m_held = false;
    bool m_released = false;
    bool m_waiting = false;

    inline static thread_local bool t_driver = false;
    std::atomic<int> m_followed{-1};
    std::atomic<int> m_acceptedFrom{-1};
    std::optional<std::thread::id> m_eventThread;
    // The thread now in a wait without a time-out, and what it waits for.
    std::optional<std::thread::id> m_blocked;
    std::vector<pollfd> m_lastFds;
    // The followed thread's waits without a time-out so far.
    uint64_t m_rounds = 0;
    bool m_acceptBlocks = false;
    int m_nudge;
};
