#pragma once

#include "linkwell/transport/SocketCalls.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

// Socket calls that let a test order what event threads do against its own
// steps, each by the socket it watches:
// - a thread that begins to look at a socket (it asks whether the socket
//   listens, right after taking the events that calls re-enabled) can be
//   stopped there until the test lets it go;
// - a thread is idle once it waits with nothing of its socket, its stop or
//   its wake ready: whatever it had to tell it has told. A test that counts
//   the idle waits before a step and waits for the next one after it knows
//   that the thread has told everything the step brought about.
// A thread that does not watch its socket (it knows of no connection) counts
// its idle waits under socket -1.
class GatedSocketCalls : public linkwell::SocketCalls {
public:
    // The next look at `fd` waits there until Release.
    void HoldLookAt(int fd)
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = fd;
    }
    // Waits (bounded) until a thread is held.
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_held; });
    }
    // Lets a held thread go on, or forgets a hold it has not reached.
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = kNone;
        m_released = m_held;
        m_changed.notify_all();
    }

    // Waits (bounded) until a thread watching `fd` is idle; the number of
    // idle waits it has begun so far, or -1 when it never became idle.
    int WaitIdle(int fd)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kBound, [&] { return m_idleNow[fd]; }))
            return -1;
        return m_idleWaits[fd];
    }
    // The number of idle waits begun by threads watching `fd` so far.
    int IdleWaits(int fd)
    {
        std::lock_guard lock(m_mutex);
        return m_idleWaits[fd];
    }
    // Waits (bounded) until a thread watching `fd` begins an idle wait after
    // its `count`th.
    bool WaitIdleAfter(int fd, int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_idleWaits[fd] > count; });
    }

    // A close of this descriptor is a bare reset: the shutdown that would put
    // a FIN on the wire first is skipped.
    std::atomic<int> resetOnly{kNone};

    int GetSockOpt(int fd, int level, int option, void* value, socklen_t* length) override
    {
        if (level == SOL_SOCKET && option == SO_ACCEPTCONN)
            HoldIfAsked(fd);
        return SocketCalls::GetSockOpt(fd, level, option, value, length);
    }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override
    {
        // An event thread's wait: its stop, its wake and its socket.
        if (timeoutMs >= 0 || count != 3)
            return SocketCalls::Poll(fds, count, timeoutMs);
        const int ready = SocketCalls::Poll(fds, count, 0);
        if (ready != 0)
            return ready;
        const int fd = fds[2].fd;
        SetIdle(fd, true);
        const int result = SocketCalls::Poll(fds, count, timeoutMs);
        SetIdle(fd, false);
        return result;
    }
    int Shutdown(int fd, int how) override
    {
        return fd == resetOnly.load() ? 0 : SocketCalls::Shutdown(fd, how);
    }

private:
    static constexpr int kNone = -2;
    // Only ends a failing test: a held thread goes on by itself after it.
    static constexpr std::chrono::seconds kBound{10};

    void HoldIfAsked(int fd)
    {
        std::unique_lock lock(m_mutex);
        if (m_holdAt != fd)
            return;
        m_holdAt = kNone;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kBound, [this] { return m_released; });
        m_held = false;
        m_released = false;
    }
    void SetIdle(int fd, bool idle)
    {
        std::lock_guard lock(m_mutex);
        m_idleNow[fd] = idle;
        if (idle)
            ++m_idleWaits[fd];
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holdAt = kNone;
    bool m_held = false;
    bool m_released = false;
    std::map<int, bool> m_idleNow;
    std::map<int, int> m_idleWaits;
};

// Waits (bounded) until the socket has met its peer's reset.
inline bool ResetArrived(int fd)
{
    pollfd entry{fd, 0, 0};
    return ::poll(&entry, 1, 10000) == 1 && (entry.revents & POLLHUP);
}
