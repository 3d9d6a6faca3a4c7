#pragma once

#include <QByteArray>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace linkwell {

// The operating-system calls under the socket classes. Each one behaves as
// its POSIX namesake: -1 with errno on failure. Tests install their own
// (usually a subclass that records and forwards) to see which calls are made.
class SocketCalls {
public:
    virtual ~SocketCalls() = default;

    virtual int Socket(int family, int type, int protocol);
    virtual int Bind(int fd, const sockaddr* address, socklen_t length);
    virtual int Connect(int fd, const sockaddr* address, socklen_t length);
    virtual int Listen(int fd, int backlog);
    virtual int Accept(int fd, sockaddr* address, socklen_t* length);
    virtual ssize_t Send(int fd, const void* data, size_t length, int flags);
    virtual ssize_t Recv(int fd, void* buffer, size_t length, int flags);
    virtual ssize_t SendTo(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                           socklen_t toLength);
    virtual ssize_t RecvFrom(int fd, void* buffer, size_t length, int flags, sockaddr* from,
                             socklen_t* fromLength);
    virtual int SetSockOpt(int fd, int level, int option, const void* value, socklen_t length);
    virtual int GetSockOpt(int fd, int level, int option, void* value, socklen_t* length);
    virtual int GetPeerName(int fd, sockaddr* address, socklen_t* length);
    virtual int GetSockName(int fd, sockaddr* address, socklen_t* length);
    virtual int Shutdown(int fd, int how);
    virtual int Close(int fd);
    virtual int Ioctl(int fd, unsigned long request, int* argument);
    // The wait of a socket's event thread for its socket and its own events.
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs);
    // The first IPv4 address of a host name; false (errno unchanged) when it
    // does not resolve.
    virtual bool ResolveHost(const QByteArray& name, in_addr* address);
};

// The calls in force for the whole process.
SocketCalls& CurrentSocketCalls();

// Installs calls for the lifetime of the object and restores the previous
// ones afterwards. The caller keeps ownership.
class ScopedSocketCalls {
public:
    explicit ScopedSocketCalls(SocketCalls& calls);
    ~ScopedSocketCalls();
    ScopedSocketCalls(const ScopedSocketCalls&) = delete;
    ScopedSocketCalls& operator=(const ScopedSocketCalls&) = delete;

private:
    SocketCalls* m_previous;
};

}  // namespace linkwell
