/*
 * Forwards each socket operation to the system through a virtual method, so that a replacement
 * object can stand in for all of them. Callers reach the object in force through one process-wide
 * atomic pointer, which starts at a built-in instance and is swapped by ScopedSocketCalls. The
 * methods keep no state; a few add flags that the caller need not pass.
 */
#include "linkwell/transport/SocketCalls.h"

#include <atomic>

#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace linkwell {

namespace {
SocketCalls g_systemCalls;
std::atomic<SocketCalls*> g_current{&g_systemCalls};
}  // namespace

int SocketCalls::Socket(int family, int type, int protocol)
{
    // Sockets never leak into programs started by this process.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int SocketCalls::Bind(int fd, const sockaddr* address, socklen_t length)
{
    return ::bind(fd, address, length);
}

int SocketCalls::Connect(int fd, const sockaddr* address, socklen_t length)
{
    return ::connect(fd, address, length);
}

int SocketCalls::Listen(int fd, int backlog) { return ::listen(fd, backlog); }

int SocketCalls::Accept(int fd, sockaddr* address, socklen_t* length)
{
    // The accepted descriptor does not inherit close-on-exec from the listener, and accept4 sets
    // it in the same step, so a program started by another thread cannot slip in between.
    return ::accept4(fd, address, length, SOCK_CLOEXEC);
}

ssize_t SocketCalls::Send(int fd, const void* data, size_t length, int flags)
{
    // A peer that went away must give an error result, not end the process.
    return ::send(fd, data, length, flags | MSG_NOSIGNAL);
}

ssize_t SocketCalls::Recv(int fd, void* buffer, size_t length, int flags)
{
    return ::recv(fd, buffer, length, flags);
}

ssize_t SocketCalls::SendTo(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                            socklen_t toLength)
{
    // A connected stream socket can raise SIGPIPE here too, so the flag is added as in Send.
    return ::sendto(fd, data, length, flags | MSG_NOSIGNAL, to, toLength);
}

ssize_t SocketCalls::RecvFrom(int fd, void* buffer, size_t length, int flags, sockaddr* from,
                              socklen_t* fromLength)
{
    return ::recvfrom(fd, buffer, length, flags, from, fromLength);
}

int SocketCalls::SetSockOpt(int fd, int level, int option, const void* value, socklen_t length)
{
    return ::setsockopt(fd, level, option, value, length);
}

int SocketCalls::GetSockOpt(int fd, int level, int option, void* value, socklen_t* length)
{
    return ::getsockopt(fd, level, option, value, length);
}

int SocketCalls::GetPeerName(int fd, sockaddr* address, socklen_t* length)
{
    return ::getpeername(fd, address, length);
}

int SocketCalls::GetSockName(int fd, sockaddr* address, socklen_t* length)
{
    return ::getsockname(fd, address, length);
}

int SocketCalls::Shutdown(int fd, int how) { return ::shutdown(fd, how); }

int SocketCalls::Close(int fd) { return ::close(fd); }

int SocketCalls::Ioctl(int fd, unsigned long request, int* argument)
{
    return ::ioctl(fd, request, argument);
}

int SocketCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

bool SocketCalls::ResolveHost(const QByteArray& name, in_addr* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // On failure the caller's address is left as it was, and there is no list to free.
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

// The pointer is read afresh on each call, so a swap takes effect from the next lookup; a
// reference obtained earlier still names the old object.
SocketCalls& CurrentSocketCalls() { return *g_current.load(); }

ScopedSocketCalls::ScopedSocketCalls(SocketCalls& calls) : m_previous(g_current.exchange(&calls)) {}

// Nested objects must end in reverse order: with A installed and then B, ending B brings back A,
// and ending A brings back the system calls.
ScopedSocketCalls::~ScopedSocketCalls() { g_current.store(m_previous); }

}  // namespace linkwell
