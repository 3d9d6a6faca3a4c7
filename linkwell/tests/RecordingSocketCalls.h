/*
 * Lets a test see which socket calls the code under test makes, and in what order. Each override
 * first appends a lower-case name to one shared list, then passes its arguments unchanged to the
 * base class. Two settings replace that second step, one with a failure and one with a pretended
 * success, and even then the name is recorded. A test sets these first, runs the code, and may
 * read the list while other threads still add to it.
 */
#pragma once

#include "linkwell/transport/SocketCalls.h"

#include <QString>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Forwards every call to the system and records its name, so a test can see
// which calls were made. A call may be told to fail with an errno instead.
class RecordingSocketCalls : public linkwell::SocketCalls {
public:
    // Returns a copy made under the lock, so the caller can walk it while other threads keep
    // recording.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Compares whole names, so "send" does not count "sendto". It must not take m_mutex itself, as
    // Calls() locks it and a std::mutex cannot be locked twice by one thread.
    int Count(const std::string& name) const
    {
        int count = 0;
        for (const std::string& call : Calls())
            count += call == name;
        return count;
    }

    // While set, Ioctl returns -1 with this errno and does not ask the system. The mutex does not
    // cover it, so set it before other threads make calls.
    std::optional<int> ioctlErrno;
    // When set, sendto sends nothing and answers as if it had sent everything.
    bool swallowSendTo = false;
    // Filled only by a swallowed sendto whose address is present and at least as long as a
    // sockaddr_in; otherwise the earlier value stays.
    sockaddr_in lastSendTo{};

    int Socket(int family, int type, int protocol) override
    {
        Note("socket");
        return SocketCalls::Socket(family, type, protocol);
    }
    int Bind(int fd, const sockaddr* address, socklen_t length) override
    {
        Note("bind");
        return SocketCalls::Bind(fd, address, length);
    }
    int Connect(int fd, const sockaddr* address, socklen_t length) override
    {
        Note("connect");
        return SocketCalls::Connect(fd, address, length);
    }
    int Listen(int fd, int backlog) override
    {
        Note("listen");
        return SocketCalls::Listen(fd, backlog);
    }
    int Accept(int fd, sockaddr* address, socklen_t* length) override
    {
        Note("accept");
        return SocketCalls::Accept(fd, address, length);
    }
    ssize_t Send(int fd, const void* data, size_t length, int flags) override
    {
        Note("send");
        return SocketCalls::Send(fd, data, length, flags);
    }
    ssize_t Recv(int fd, void* buffer, size_t length, int flags) override
    {
        Note("recv");
        return SocketCalls::Recv(fd, buffer, length, flags);
    }
    ssize_t SendTo(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                   socklen_t toLength) override
    {
        Note("sendto");
        if (swallowSendTo) {
            if (to && toLength >= static_cast<socklen_t>(sizeof lastSendTo))
                lastSendTo = *reinterpret_cast<const sockaddr_in*>(to);
            return static_cast<ssize_t>(length);
        }
        return SocketCalls::SendTo(fd, data, length, flags, to, toLength);
    }
    ssize_t RecvFrom(int fd, void* buffer, size_t length, int flags, sockaddr* from,
                     socklen_t* fromLength) override
    {
        Note("recvfrom");
        return SocketCalls::RecvFrom(fd, buffer, length, flags, from, fromLength);
    }
    int SetSockOpt(int fd, int level, int option, const void* value, socklen_t length) override
    {
        Note("setsockopt");
        return SocketCalls::SetSockOpt(fd, level, option, value, length);
    }
    int GetSockOpt(int fd, int level, int option, void* value, socklen_t* length) override
    {
        Note("getsockopt");
        return SocketCalls::GetSockOpt(fd, level, option, value, length);
    }
    int GetPeerName(int fd, sockaddr* address, socklen_t* length) override
    {
        Note("getpeername");
        return SocketCalls::GetPeerName(fd, address, length);
    }
    int GetSockName(int fd, sockaddr* address, socklen_t* length) override
    {
        Note("getsockname");
        return SocketCalls::GetSockName(fd, address, length);
    }
    int Shutdown(int fd, int how) override
    {
        Note("shutdown");
        return SocketCalls::Shutdown(fd, how);
    }
    int Close(int fd) override
    {
        Note("close");
        return SocketCalls::Close(fd);
    }
    int Ioctl(int fd, unsigned long request, int* argument) override
    {
        Note("ioctl");
        if (ioctlErrno) {
            // Set after Note, whose locking and allocation could otherwise change errno before the
            // caller reads it.
            errno = *ioctlErrno;
            return -1;
        }
        return SocketCalls::Ioctl(fd, request, argument);
    }
    bool ResolveHost(const QByteArray& name, in_addr* address) override
    {
        Note("resolve");
        return SocketCalls::ResolveHost(name, address);
    }

protected:
    // Releases the lock before the override goes on to the system, so an accept or recv that
    // blocks does not stop other threads from recording.
    void Note(const char* name)
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(name);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};
