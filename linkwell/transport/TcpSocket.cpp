#include "linkwell/transport/TcpSocket.h"

#include "linkwell/transport/SocketCalls.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>
#include <cstring>

using linkwell::CurrentSocketCalls;

namespace {

struct SockErrorText {
    int code;
    const char* text;
};

// The texts the debug log shows for the socket errors a user may meet; other
// codes write nothing.
constexpr SockErrorText kSockErrorTexts[] = {
    {10004, "A blocking Windows Sockets 1.1 call was canceled through WSACancelBlockingCall."},
    {10009, "WSAEBADF"},
    {10013, "The requested address is a broadcast address, but the appropriate flag was not set. "
            "Call setsockopt with the SO_BROADCAST parameter to allow the use of the broadcast address."},
    {10014, "The buf parameter is not completely contained in a valid part of the user address space."},
    {10022, "The socket has not been bound with bind, or an unknown flag was specified, or MSG_OOB was "
            "specified for a socket with SO_OOBINLINE enabled."},
    {10024, "WSAEMFILE"},
    {10035, "The socket is marked as nonblocking and the requested operation would block."},
    {10036, "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still "
            "processing a callback function."},
    {10037, "WSAEALREADY"},
    {10038, "The descriptor is not a socket."},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "The socket is message oriented, and the message is larger than the maximum supported by "
            "the underlying transport."},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10045, "MSG_OOB was specified, but the socket is not stream-style such as type SOCK_STREAM, OOB "
            "data is not supported in the communication domain associated with this socket, or the "
            "socket is unidirectional and supports only receive operations."},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "The network subsystem has failed."},
    {10051, "WSAENETUNREACH"},
    {10052, "The connection has been broken due to the keep-alive activity detecting a failure while "
            "the operation was in progress."},
    {10053, "The virtual circuit was terminated due to a time-out or other failure. The application "
            "should close the socket as it is no longer usable."},
    {10054, "The virtual circuit was reset by the remote side executing a hard or abortive close. For "
            "UPD sockets, the remote host was unable to deliver a previously sent UDP datagram and "
            "responded with a \"Port Unreachable\" ICMP packet. The application should close the "
            "socket as it is no longer usable."},
    {10055, "No buffer space is available."},
    {10056, "WSAEISCONN"},
    {10057, "The socket is not connected."},
    {10058, "The socket has been shut down; it is not possible to send on a socket after shutdown has "
            "been invoked with how set to SD_SEND or SD_BOTH."},
    {10059, "WSAETOOMANYREFS"},
    {10060, "The connection has been dropped, because of a network failure or because the system on "
            "the other end went down without notice."},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "The remote host cannot be reached from this host at this time."},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "A successful WSAStartup call must occur before using this function."},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10112, "WSAEREFUSED"},
};

void SetWsaError(int code) { platform::SetLastError(static_cast<uint32_t>(code)); }

// Records errno as the thread's Winsock error and returns that number.
int FailWithErrno()
{
    const int code = platform::WsaErrorFromErrno(errno);
    SetWsaError(code);
    return code;
}

// Whether a data call's error is the one that ended the connection (the
// system reports that to one call only), not one of the call itself. A broken
// pipe is a reset that came after the peer's close (a send after this
// socket's own shutdown is told apart before).
bool EndsConnection(int error)
{
    switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case ENETRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EPIPE: return true;
    default: return false;
    }
}

// Makes the socket's calls return at once instead of waiting, for as long as
// it lives, then puts the socket's mode back (errno kept): only the call made
// meanwhile runs without blocking.
class WithoutWaiting {
public:
    WithoutWaiting(int fd, bool wanted) : m_fd(fd)
    {
        if (fd == -1 || !wanted)
            return;
        m_mode = ::fcntl(fd, F_GETFL);
        if (m_mode == -1 || (m_mode & O_NONBLOCK) ||
            ::fcntl(fd, F_SETFL, m_mode | O_NONBLOCK) == -1)
            m_mode = -1;
    }
    ~WithoutWaiting()
    {
        if (m_mode == -1)
            return;
        const int failure = errno;
        ::fcntl(m_fd, F_SETFL, m_mode);
        errno = failure;
    }
    WithoutWaiting(const WithoutWaiting&) = delete;
    WithoutWaiting& operator=(const WithoutWaiting&) = delete;

private:
    int m_fd;
    int m_mode = -1;
};

// A negative length is refused as the system refuses a bad argument.
ssize_t RefuseLength()
{
    errno = EINVAL;
    return -1;
}

// 1 for a call that returned 0; otherwise records its error and gives 0.
int Succeeded(int result)
{
    if (result == 0)
        return 1;
    FailWithErrno();
    return 0;
}

// A call that takes a buffer length and reports the length it used.
template <typename Call>
int CallWithLength(int* length, Call call)
{
    socklen_t size = length ? static_cast<socklen_t>(*length) : 0;
    if (!Succeeded(call(&size)))
        return 0;
    if (length)
        *length = static_cast<int>(size);
    return 1;
}

sockaddr_in MakeAddress(in_addr_t hostAddress, unsigned port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = hostAddress;
    return address;
}

// Dotted text and host-order port of an IPv4 socket address.
bool DescribeAddress(const sockaddr_in& address, QString& text, unsigned& port)
{
    char buffer[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer))
        return false;
    text = QString::fromLatin1(buffer);
    port = ntohs(address.sin_port);
    return true;
}

// Byte counts from the wider interfaces stay within what an int result can report.
int ClampLength(unsigned length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

CTcpSocket::CTcpSocket() = default;

CTcpSocket::~CTcpSocket()
{
    if (m_hSocket != -1)
        SocketClose();
}

int CTcpSocket::GetLastError() { return static_cast<int>(platform::GetLastError()); }

int CTcpSocket::Read(void* buffer, unsigned length)
{
    if (!IsOpen())
        return -1;
    return Receive(buffer, ClampLength(length), 0);
}

int CTcpSocket::Write(const void* data, unsigned length)
{
    if (!IsOpen())
        return -1;
    return Send(data, ClampLength(length), 0);
}

int CTcpSocket::IsOpen() const { return m_hSocket != -1; }

int CTcpSocket::Accept(CTcpSocket& connection, sockaddr* address, int* addressLength)
{
    const Use use(*this);
    socklen_t length = addressLength ? static_cast<socklen_t>(*addressLength) : 0;
    int fd = -1;
    {
        // A listener whose events are selected is told of the connections
        // waiting, and may be told again of one taken meanwhile: with none
        // waiting, its accept fails at once, as Winsock's does, instead of
        // holding the thread that was told.
        const WithoutWaiting once(use.Fd(), EventsSelected());
        fd = static_cast<int>(EndedByClose(
            use,
            CurrentSocketCalls().Accept(use.Fd(), address, addressLength ? &length : nullptr)));
    }
    const int code = fd < 0 ? FailWithErrno() : 0;
    ReenableEvents(FD_ACCEPT);
    // A socket the connection object still held would otherwise be lost with
    // its handle; Close also stops an event thread that watches it.
    if (connection.IsOpen()) {
        connection.Close();
        SetWsaError(code);
    }
    connection.Install(fd < 0 ? -1 : fd, fd >= 0);
    if (fd < 0) {
        DisplaySockError(code);
        return 0;
    }
    if (addressLength)
        *addressLength = static_cast<int>(length);
    return 1;
}

long CTcpSocket::Close()
{
    SocketClose();
    return GetLastError();
}

int CTcpSocket::Receive(void* buffer, int length, int flags)
{
    const Use use(*this);
    const ssize_t result = length < 0 ? RefuseLength()
                                      : CurrentSocketCalls().Recv(use.Fd(), buffer, static_cast<size_t>(length), flags);
    const long event = (flags & MSG_OOB) ? FD_OOB : FD_READ;
    const ssize_t received = EndedByClose(use, result);
    // A connection that a reset or another failure ended answers every
    // receive with that error once its data is read, as Winsock's does; the
    // system reports the error to one call only and answers 0 after it.
    if (received == 0 && length > 0 && ConnectionError() != 0)
        return DataFailure(ConnectionError(), event);
    return DataResult(received, event);
}

int CTcpSocket::Send(const void* data, int length, int flags)
{
    const Use use(*this);
    const ssize_t result = length < 0 ? RefuseLength()
                                      : CurrentSocketCalls().Send(use.Fd(), data, static_cast<size_t>(length), flags);
    return DataResult(EndedByClose(use, result), 0);
}

int CTcpSocket::DataResult(ssize_t result, long receivedEvent)
{
    if (result >= 0) {
        if (receivedEvent != 0)
            ReenableEvents(receivedEvent);
        return static_cast<int>(result);
    }
    int failure = errno;
    // A send after this socket shut its own sending side is refused as the
    // call's own error; the connection may still bring data and its close.
    if (failure == EPIPE && receivedEvent == 0 && m_sendShut)
        failure = ESHUTDOWN;
    const int code = platform::WsaErrorFromErrno(failure);
    if (EndsConnection(failure))
        KeepConnectionError(code);
    return DataFailure(code, receivedEvent);
}

int CTcpSocket::DataFailure(int code, long receivedEvent)
{
    SetWsaError(code);
    if (receivedEvent != 0)
        ReenableEvents(receivedEvent);
    else if (code == WSAEWOULDBLOCK)
        ReenableEvents(FD_WRITE);
    DisplaySockError(code);
    return SOCKET_ERROR;
}

int CTcpSocket::CountRecvBuff()
{
    if (!IsOpen())
        return -1;
    int waiting = 0;
    int code = 0;
    {
        const Use use(*this);
        if (CurrentSocketCalls().Ioctl(use.Fd(), FIONREAD, &waiting) == 0)
            return waiting;
        code = FailWithErrno();
    }
    if (code == WSAETIMEDOUT || code == WSAEWOULDBLOCK)
        return 0;
    Close();
    return -1;
}

int CTcpSocket::OpenHandle(int type, int protocol, int family)
{
    const int fd = CurrentSocketCalls().Socket(family, type, protocol);
    if (fd < 0) {
        FailWithErrno();
        return 0;
    }
    Install(fd, false);
    return 1;
}

int CTcpSocket::Socket(int type, long eventMask, int protocol, int family)
{
    static_cast<void>(eventMask);
    if (OpenHandle(type, protocol, family))
        return 1;
    DisplaySockError(GetLastError());
    return 0;
}

int CTcpSocket::Create(unsigned port, int type, long eventMask, const QString& address)
{
    if (!Socket(type, eventMask, 0, AF_INET))
        return 0;
    if (Bind(port, address))
        return 1;
    const int bindError = GetLastError();
    Close();
    SetWsaError(bindError);
    return 0;
}

int CTcpSocket::Bind(unsigned port, const QString& address)
{
    in_addr_t host = htonl(INADDR_ANY);
    if (!address.isNull()) {
        // The all-ones address reads the same as text that is no address.
        host = ::inet_addr(address.toUtf8().constData());
        if (host == INADDR_NONE) {
            SetWsaError(WSAEINVAL);
            return 0;
        }
    }
    const sockaddr_in local = MakeAddress(host, port);
    return Bind(reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

int CTcpSocket::Bind(const sockaddr* address, int length)
{
    const Use use(*this);
    return Succeeded(CurrentSocketCalls().Bind(use.Fd(), address, static_cast<socklen_t>(length)));
}

int CTcpSocket::Resolve(const QString& host, in_addr* address) const
{
    const QByteArray text = host.toUtf8();
    address->s_addr = ::inet_addr(text.constData());
    if (address->s_addr != INADDR_NONE)
        return 0;
    if (CurrentSocketCalls().ResolveHost(text, address))
        return 0;
    return WSAEINVAL;
}

int CTcpSocket::Connect(const QString& host, unsigned port)
{
    in_addr remote{};
    if (host.isNull() || Resolve(host, &remote) != 0) {
        SetWsaError(WSAEINVAL);
        return 0;
    }
    const sockaddr_in address = MakeAddress(remote.s_addr, port);
    return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int CTcpSocket::Connect(const sockaddr* address, int length)
{
    // Once a connect in the background has made its connection, the system
    // would answer a later call as if it completed that connect, or, after a
    // reset, start a new connection on the socket: like a socket connected
    // any other way, it is refused.
    if (m_connectState == kConnectionMade) {
        SetWsaError(WSAEISCONN);
        ConnectCalled(WSAEISCONN);
        return 0;
    }
    const Use use(*this);
    const int fd = use.Fd();
    int result = 0;
    int failure = 0;
    {
        // A connect in the background runs without blocking; the socket's
        // mode is put back at once, so the data calls block as before.
        const WithoutWaiting once(fd, EventsSelected());
        result = CurrentSocketCalls().Connect(fd, address, static_cast<socklen_t>(length));
        failure = errno;
    }
    int outcome = 0;
    if (result == 0 && m_connectState == kConnectStarted) {
        // The connect started before has completed: this call finds the
        // socket connected.
        m_connectState = kConnectionMade;
        outcome = WSAEISCONN;
    } else if (result != 0 && failure == EINPROGRESS) {
        // A connect under way on a non-blocking socket reports the
        // would-block number, as callers of the link expect.
        m_connectState = kConnectStarted;
        outcome = WSAEWOULDBLOCK;
    } else if (result != 0) {
        outcome = platform::WsaErrorFromErrno(failure);
    }
    if (outcome != 0)
        SetWsaError(outcome);
    ConnectCalled(outcome);
    return outcome == 0 ? 1 : 0;
}

int CTcpSocket::Listen(int backlog)
{
    const Use use(*this);
    if (!Succeeded(CurrentSocketCalls().Listen(use.Fd(), backlog)))
        return 0;
    // Wakes the event thread to look at the socket again, now listening.
    // FD_ACCEPT is not armed again here: the first comes armed, and each one
    // after it is armed by an accept, so a connection waiting is told once.
    ReenableEvents(0);
    return 1;
}

int CTcpSocket::ShutDown(int how)
{
    const Use use(*this);
    if (!Succeeded(CurrentSocketCalls().Shutdown(use.Fd(), how)))
        return 0;
    if (how == SHUT_WR || how == SHUT_RDWR)
        m_sendShut = true;
    return 1;
}

int CTcpSocket::IOCtl(long command, unsigned long* argument)
{
    const Use use(*this);
    // The commands in use (FIONBIO, FIONREAD) take an int on this platform.
    int value = argument ? static_cast<int>(*argument) : 0;
    if (!Succeeded(CurrentSocketCalls().Ioctl(use.Fd(), static_cast<unsigned long>(command), &value)))
        return 0;
    if (argument)
        *argument = static_cast<unsigned long>(static_cast<unsigned int>(value));
    return 1;
}

int CTcpSocket::SetSockOpt(int option, const void* value, int length, int level)
{
    const Use use(*this);
    return Succeeded(CurrentSocketCalls().SetSockOpt(use.Fd(), level, option, value, static_cast<socklen_t>(length)));
}

int CTcpSocket::GetSockOpt(int option, void* value, int* length, int level)
{
    const Use use(*this);
    return CallWithLength(length, [&](socklen_t* size) {
        return CurrentSocketCalls().GetSockOpt(use.Fd(), level, option, value, size);
    });
}

int CTcpSocket::GetPeerName(sockaddr* address, int* length)
{
    const Use use(*this);
    return CallWithLength(length, [&](socklen_t* size) {
        return CurrentSocketCalls().GetPeerName(use.Fd(), address, size);
    });
}

int CTcpSocket::GetSockName(sockaddr* address, int* length)
{
    const Use use(*this);
    return CallWithLength(length, [&](socklen_t* size) {
        return CurrentSocketCalls().GetSockName(use.Fd(), address, size);
    });
}

int CTcpSocket::GetPeerName(QString& address, unsigned& port)
{
    sockaddr_in peer{};
    int length = sizeof peer;
    if (!GetPeerName(reinterpret_cast<sockaddr*>(&peer), &length))
        return 0;
    return DescribeAddress(peer, address, port) ? 1 : 0;
}

int CTcpSocket::GetSockName(QString& address, unsigned& port)
{
    sockaddr_in local{};
    int length = sizeof local;
    if (!GetSockName(reinterpret_cast<sockaddr*>(&local), &length))
        return 0;
    return DescribeAddress(local, address, port) ? 1 : 0;
}

int CTcpSocket::SendTo(const void* data, int length, const sockaddr* to, int toLength, int flags)
{
    const Use use(*this);
    const ssize_t result = length < 0 ? RefuseLength()
                                      : CurrentSocketCalls().SendTo(use.Fd(), data, static_cast<size_t>(length),
                                                                    flags, to, static_cast<socklen_t>(toLength));
    return DataResult(EndedByClose(use, result), 0);
}

int CTcpSocket::SendTo(const void* data, int length, unsigned port, const QString& host, int flags)
{
    in_addr remote{};
    remote.s_addr = htonl(INADDR_BROADCAST);
    if (!host.isNull() && Resolve(host, &remote) != 0) {
        SetWsaError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    const sockaddr_in address = MakeAddress(remote.s_addr, port);
    return SendTo(data, length, reinterpret_cast<const sockaddr*>(&address), sizeof address, flags);
}

int CTcpSocket::ReceiveFrom(void* buffer, int length, sockaddr* from, int* fromLength, int flags)
{
    const Use use(*this);
    socklen_t size = fromLength ? static_cast<socklen_t>(*fromLength) : 0;
    const ssize_t result =
        EndedByClose(use, length < 0 ? RefuseLength()
                                     : CurrentSocketCalls().RecvFrom(use.Fd(), buffer, static_cast<size_t>(length),
                                                                     flags, from, fromLength ? &size : nullptr));
    if (result >= 0 && fromLength)
        *fromLength = static_cast<int>(size);
    return DataResult(result, (flags & MSG_OOB) ? FD_OOB : FD_READ);
}

int CTcpSocket::ReceiveFrom(void* buffer, int length, QString& address, unsigned& port, int flags)
{
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int result = ReceiveFrom(buffer, length, reinterpret_cast<sockaddr*>(&from), &fromLength, flags);
    if (result != SOCKET_ERROR)
        DescribeAddress(from, address, port);
    return result;
}

CTcpSocket::Use::Use(CTcpSocket& socket) : m_socket(socket), m_fd(-1)
{
    std::lock_guard lock(socket.m_useLock);
    if (socket.m_closing || socket.m_hSocket == -1)
        return;
    m_fd = socket.m_hSocket;
    ++socket.m_users;
}

CTcpSocket::Use::~Use()
{
    if (m_fd == -1)
        return;
    std::lock_guard lock(m_socket.m_useLock);
    if (--m_socket.m_users == 0)
        m_socket.m_idle.notify_all();
}

bool CTcpSocket::Use::Interrupted() const { return m_fd != -1 && m_socket.m_closing; }

ssize_t CTcpSocket::EndedByClose(const Use& use, ssize_t result) const
{
    // Data that arrived before the close is still delivered.
    if (result > 0 || !use.Interrupted())
        return result;
    errno = EINTR;
    return -1;
}

void CTcpSocket::SocketClose()
{
    int fd = -1;
    {
        std::lock_guard lock(m_useLock);
        if (m_hSocket == -1 || m_closing)
            return;
        m_closing = true;
        fd = m_hSocket;
    }
    const linger abortive{1, 0};
    Succeeded(CurrentSocketCalls().SetSockOpt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive));
    // Wakes a thread waiting in a receive, an accept or a send on the socket;
    // an unconnected datagram socket reports "not connected" but wakes too.
    Succeeded(CurrentSocketCalls().Shutdown(fd, SHUT_RDWR));
    {
        std::unique_lock lock(m_useLock);
        m_idle.wait(lock, [this] { return m_users == 0; });
    }
    Succeeded(CurrentSocketCalls().Close(fd));
    std::lock_guard lock(m_useLock);
    Install(-1, false);
    m_closing = false;
}

void CTcpSocket::Install(int fd, bool accepted)
{
    m_accepted = accepted;
    m_connectState = kNoConnect;
    m_sendShut = false;
    m_connectionError = 0;
    if (fd != -1)
        ++m_opening;
    m_hSocket = fd;
}

void CTcpSocket::ConnectionMade() { m_connectState = kConnectionMade; }

void CTcpSocket::KeepConnectionError(int code)
{
    int none = 0;
    m_connectionError.compare_exchange_strong(none, code);
}

void CTcpSocket::DisplaySockError(int code)
{
    for (const SockErrorText& entry : kSockErrorTexts) {
        if (entry.code == code) {
            platform::DebugLog(QString::fromLatin1(entry.text));
            return;
        }
    }
}
