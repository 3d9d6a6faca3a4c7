#pragma once

#include "linkwell/transport/SocketCalls.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// Socket calls that hold a socket's event thread at a chosen point until the
// test lets it go, so that the test decides what has become of the connection
// by the time the thread looks. Meant for a test with one event thread.
//
// The points: `look`, where a round of the event thread begins to look at its
// socket (it asks whether the socket listens), and `seen`, right after its
// wait has seen something of the socket and before it tells the events.
class HoldingSocketCalls : public linkwell::SocketCalls {
public:
    enum class Point { look, seen };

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
        if (level == SOL_SOCKET && option == SO_ACCEPTCONN)
            Pass(Point::look);
        return SocketCalls::GetSockOpt(fd, level, option, value, length);
    }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override
    {
        SetWaiting(timeoutMs < 0);
        const int result = SocketCalls::Poll(fds, count, timeoutMs);
        SetWaiting(false);
        if (result > 0 && count == 3 && fds[2].fd != -1 && fds[2].revents != 0)
            Pass(Point::seen);
        return result;
    }
    int Shutdown(int fd, int how) override
    {
        return fd == resetOnly.load() ? 0 : SocketCalls::Shutdown(fd, how);
    }

private:
    // Only ends a failing test: a held thread goes on by itself after it.
    static constexpr std::chrono::seconds kBound{10};

    void SetWaiting(bool waiting)
    {
        std::lock_guard lock(m_mutex);
        m_waiting = waiting;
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
};
