/*
 * Wraps one IPv4 socket behind an atomic handle: Create or Connect makes it, Send and the receives
 * work on a copy of it, and CloseSocket swaps in -1. A plain send goes straight to the connected
 * peer. The addressed and broadcast modes instead send through SendTo, to one address or to the
 * remembered peers, a list that receiving fills and m_peerLock guards. Every receive ends in
 * ReceiveReady and differs only in how it waits first: in poll, in the receive call itself, or not
 * at all. The mode flags are plain fields, so set them before other threads use the socket.
 */
#include "meshwire/SocketComm.h"

#include "meshwire/LinkConstants.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Win32Error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Error number for a buffer too small for its socket address.
constexpr uint32_t kErrorBadBufferSize = 1784;
constexpr uint32_t kBroadcastAll = 0xFFFFFFFFu;
// The pause a connect takes before it asks again for a port other than the avoided one.
constexpr int kMaxConnectAttempts = 64;

sockaddr_in SocketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

// The 16-byte IPv4 socket address as it sits in an addressed buffer: family,
// port and address in network order, eight zero bytes.
std::array<uint8_t, 16> Address16(uint32_t address, uint16_t port)
{
    std::array<uint8_t, 16> a{};
    a[0] = AF_INET;
    a[2] = static_cast<uint8_t>(port >> 8);
    a[3] = static_cast<uint8_t>(port);
    for (int i = 0; i < 4; ++i)
        a[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    return a;
}

// The reverse of Address16: it reads bytes 2 to 7 only, so the family byte is not checked, and the
// caller must supply at least eight bytes.
void FromAddress16(const uint8_t* a, uint32_t& address, uint16_t& port)
{
    port = static_cast<uint16_t>(a[2] << 8 | a[3]);
    address = uint32_t(a[4]) << 24 | uint32_t(a[5]) << 16 | uint32_t(a[6]) << 8 | a[7];
}

// Poll takes a signed int and reads a negative value as no limit, so a long finite wait is capped:
// 3000000000 ms becomes 2147483647 and does not turn negative.
int PollTimeout(uint32_t timeoutMs) { return timeoutMs == platform::kInfinite ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF)); }

bool WaitFor(int fd, short events, uint32_t timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, PollTimeout(timeoutMs));
    } while (r < 0 && errno == EINTR);
    // True also when poll reports an error on the socket rather than the requested event; the send
    // that follows then picks that error up.
    return r > 0;
}

void CloseLingeringOff(int fd)
{
    // Linger on with zero seconds makes close return at once and drop unsent stream data. The
    // shutdown comes before the close so that a thread blocked on the socket is woken while the
    // descriptor still belongs to it.
    linger l{1, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0)
        ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

CSocketComm::CSocketComm() = default;

CSocketComm::~CSocketComm()
{
    // In a destructor this virtual call runs this class's CloseSocket, not an override: the
    // derived part is already gone.
    CloseSocket();
    std::lock_guard lock(m_peerLock);
    m_peers.clear();
}

void CSocketComm::OnData(const uint8_t*, uint32_t, uint32_t, uint16_t) {}

void CSocketComm::OnEvent(int) {}

// The enabled flag starts false, so a new socket is not ready until SetEnabled(true). Send and the
// receive methods do not consult this themselves.
bool CSocketComm::IsReady() const { return m_socket.load() >= 0 && m_enabled.load() && !m_interrupted.load(); }

void CSocketComm::SetEnabled(bool enabled) { m_enabled = enabled; }

uint16_t CSocketComm::GetLocalPort() const
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (m_socket < 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool CSocketComm::Create(uint16_t port, int family, int type, uint32_t options, uint32_t bindAddress)
{
    if (m_socket >= 0 || family != AF_INET) {
        platform::SetLastError(static_cast<uint32_t>(WSAEINVAL));
        return false;
    }
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        platform::SetLastErrorFromErrno();
        return false;
    }
    const int on = 1;
    // The first failing step turns ok false and the && skips the later ones, so errno still
    // belongs to that step when the error is recorded below.
    bool ok = true;
    if (options & LINK_SOCKET_REUSE_ADDRESS)
        ok = ok && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    if (options & LINK_SOCKET_KEEP_ALIVE)
        ok = ok && ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    bool broadcast = false;
    if (type == SOCK_DGRAM && (options & LINK_SOCKET_BROADCAST)) {
        ok = ok && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
        broadcast = ok;
    }
    const sockaddr_in local = SocketAddress(bindAddress, port);
    ok = ok && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (ok && type == SOCK_STREAM)
        ok = ::listen(fd, SOMAXCONN) == 0;
    if (!ok) {
        // Recorded before the close, which may change errno.
        platform::SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    // The handle is stored last: a thread that sees it also sees the broadcast mode and the
    // cleared interrupt that go with it.
    m_broadcast = broadcast;
    m_interrupted = false;
    m_socket = fd;
    return true;
}

bool CSocketComm::Connect(uint32_t dstAddr, uint16_t dstPort, int family, int type, uint32_t srcAddr,
                          uint16_t srcPort, uint32_t bindAddress)
{
    if (m_socket >= 0 || family != AF_INET)
        return false;
    // The source values only steer the checks here; they are never put on the socket. A nonzero
    // source port also turns off the test for the avoided port below.
    if (srcAddr == 0 && srcPort == 0) {
        platform::SetLastError(static_cast<uint32_t>(WSAEINVAL));
        return false;
    }
    const sockaddr_in dst = SocketAddress(dstAddr, dstPort);
    for (int attempt = 0; attempt < kMaxConnectAttempts; ++attempt) {
        const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            platform::SetLastErrorFromErrno();
            return false;
        }
        if (bindAddress) {
            // Port 0 fixes the local address only and leaves the port to the system.
            const sockaddr_in local = SocketAddress(bindAddress, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                platform::SetLastErrorFromErrno();
                ::close(fd);
                return false;
            }
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) != 0) {
            platform::SetLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        // Stored before the port test because GetLocalPort reads m_socket; an unwanted port takes
        // it back to -1.
        m_socket = fd;
        if (srcPort != 0 || GetLocalPort() != LINK_AVOIDED_SOURCE_PORT)
            return true;
        // The system gave the one port a send must never leave from: ask again.
        m_socket = -1;
        ::close(fd);
        platform::CurrentClock().Sleep(LINK_CONNECT_RETRY_PAUSE_MS);
    }
    // Reached only after every one of the 64 attempts was given the avoided port.
    return false;
}

void CSocketComm::CloseSocket()
{
    // The exchange hands the descriptor to one caller only, so two concurrent closes cannot close
    // the same number twice.
    const int fd = m_socket.exchange(-1);
    if (fd >= 0)
        CloseLingeringOff(fd);
    m_broadcast = false;
}

void CSocketComm::Interrupt()
{
    // The flag is set before the shutdown, so a ReceiveLoop woken by it finds the flag and stops.
    m_interrupted = true;
    const int fd = m_socket.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);  // a poll or recv waiting on it returns at once
}

int CSocketComm::SendTo(const uint8_t* data, uint32_t length, const uint8_t* address16)
{
    uint32_t address;
    uint16_t port;
    FromAddress16(address16, address, port);
    const sockaddr_in to = SocketAddress(address, port);
    const ssize_t n = ::sendto(m_socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 1) {
        platform::SetLastErrorFromErrno();
        return -1;
    }
    return static_cast<int>(n);
}

int CSocketComm::SendToPeers(const uint8_t* data, uint32_t length)
{
    // The lock is held through all the sends, so a peer heard from meanwhile is added only after
    // the round. A peer whose send fails is dropped from the list.
    std::lock_guard lock(m_peerLock);
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (SendTo(data, length, it->data()) < 1)
            it = m_peers.erase(it);
        else
            ++it;
    }
    // The result reflects the length, not the deliveries: 10 bytes give 10 even when no peer is
    // remembered.
    return length < 1 ? -1 : static_cast<int>(length);
}

void CSocketComm::RememberPeer(const uint8_t* address16)
{
    std::array<uint8_t, 16> a;
    std::memcpy(a.data(), address16, a.size());
    std::lock_guard lock(m_peerLock);
    // Removing an equal entry first keeps each peer in the list once and moves it to the end.
    m_peers.remove(a);
    m_peers.push_back(a);
}

int CSocketComm::Send(const uint8_t* data, uint32_t length, uint32_t timeoutMs)
{
    const int fd = m_socket.load();
    if (fd < 0 || !data || length == 0)
        return 0;
    if (!m_addressed && !m_broadcast)
        return SendConnected(fd, data, length, timeoutMs);
    if (!WaitFor(fd, POLLOUT, timeoutMs))
        return 0;
    if (m_addressed) {
        if (length < LINK_SOCKET_ADDRESS_SIZE) {
            platform::SetLastError(kErrorBadBufferSize);
            return -1;
        }
        uint32_t address;
        uint16_t port;
        FromAddress16(data, address, port);
        if (address != kBroadcastAll && !m_broadcast)
            return SendTo(data + LINK_SOCKET_ADDRESS_SIZE, length - LINK_SOCKET_ADDRESS_SIZE, data);
        return SendToPeers(data + LINK_SOCKET_ADDRESS_SIZE, length - LINK_SOCKET_ADDRESS_SIZE);
    }
    return SendToPeers(data, length);
}

int CSocketComm::SendConnected(int fd, const uint8_t* data, uint32_t length, uint32_t timeoutMs)
{
    // A datagram nearly always finds room at once: the wait for room is only
    // paid when there is none, not as one more system call per send.
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A refusal is the late answer to an earlier datagram (its peer's port was
    // closed then): the system reports it once, drops this datagram instead of
    // sending it, and forgets the refusal. The datagram goes once more, so a
    // peer that opened its port again still gets it.
    if (n < 0 && errno == ECONNREFUSED)
        n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(fd, POLLOUT, timeoutMs))
            return 0;
        n = ::send(fd, data, length, MSG_NOSIGNAL);
    }
    if (n < 1) {
        platform::SetLastErrorFromErrno();
        return -1;
    }
    return static_cast<int>(n);
}

int CSocketComm::Receive(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& address, uint16_t& port)
{
    // Without a wake-up handle (poll skips a negative one).
    return WaitAndReceive(buffer, size, timeoutMs, -1, address, port);
}

int CSocketComm::ReceiveUnlessWoken(uint8_t* buffer, uint32_t size, uint32_t timeoutMs,
                                    int wakeHandle, uint32_t& address, uint16_t& port)
{
    return WaitAndReceive(buffer, size, timeoutMs, wakeHandle, address, port);
}

int CSocketComm::WaitAndReceive(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, int wakeHandle,
                                uint32_t& address, uint16_t& port)
{
    const int fd = m_socket.load();
    if (!buffer || size == 0 || fd < 0)
        return 0;
    if (m_addressed && size < LINK_SOCKET_ADDRESS_SIZE) {
        platform::SetLastError(kErrorBadBufferSize);
        return -1;
    }
    // POLLERR and POLLHUP are accepted below along with POLLIN, so that the receive call collects
    // a pending error instead of the next poll returning at once for it again.
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeHandle, POLLIN, 0}};
    int r;
    do {
        r = ::poll(p, 2, PollTimeout(timeoutMs));
    } while (r < 0 && errno == EINTR);
    // A wake-up wins over a datagram: the datagram waits for the next receive.
    if (r <= 0 || (p[1].revents & POLLIN) || !(p[0].revents & (POLLIN | POLLERR | POLLHUP)))
        return 0;
    return ReceiveReady(fd, buffer, size, address, port);
}

int CSocketComm::ReceiveInCall(uint8_t* buffer, uint32_t size, uint32_t timeoutMs,
                               uint32_t& address, uint16_t& port)
{
    const int fd = m_socket.load();
    if (!buffer || size == 0 || fd < 0)
        return 0;
    if (m_addressed && size < LINK_SOCKET_ADDRESS_SIZE) {
        platform::SetLastError(kErrorBadBufferSize);
        return -1;
    }
    // Zero cannot go through SetReceiveTimeout, where the system would take it as no limit; a
    // receive that does not wait gives the same result.
    if (timeoutMs == 0)
        return ReceiveReady(fd, buffer, size, address, port);
    // If the socket refuses the option, the wait falls back to poll, so the time-out still holds.
    if (!SetReceiveTimeout(fd, timeoutMs))
        return WaitAndReceive(buffer, size, timeoutMs, -1, address, port);
    return ReceiveReady(fd, buffer, size, address, port, true);
}

bool CSocketComm::SetReceiveTimeout(int fd, uint32_t timeoutMs)
{
    if (timeoutMs == m_receiveTimeoutMs)
        return true;
    // A zero time-out means none to the system.
    timeval t{};
    if (timeoutMs != platform::kInfinite) {
        // For example, 2500 ms becomes 2 s and 500000 µs; an infinite wait leaves both fields
        // zero.
        t.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        t.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0)
        return false;
    // Noted only after the system accepted it, so a failed change is tried again on the next call.
    m_receiveTimeoutMs = timeoutMs;
    return true;
}

int CSocketComm::ReceiveReady(int fd, uint8_t* buffer, uint32_t size, uint32_t& address,
                              uint16_t& port, bool waitInCall)
{
    // In addressed mode the data is received 16 bytes in, leaving room for the sender's address to
    // be written in front without moving it. A 4-byte datagram then returns 20.
    const uint32_t at = m_addressed ? LINK_SOCKET_ADDRESS_SIZE : 0;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer + at, size - at, waitInCall ? 0 : MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
        // Another reader of the socket may have taken the datagram first; a
        // wait in the call ends so at its time-out, or early on a signal.
        const bool taken = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        platform::SetLastErrorFromErrno();
        return m_reportErrors && !taken ? -1 : 0;
    }
    address = ntohl(from.sin_addr.s_addr);
    port = ntohs(from.sin_port);
    // An empty datagram is no error: the receiver carries on.
    if (n == 0)
        return 0;
    const auto peer = Address16(address, port);
    // Plain mode skips this, as its sends never read the peer list.
    if (m_broadcast || m_addressed)
        RememberPeer(peer.data());
    if (m_addressed) {
        std::memcpy(buffer, peer.data(), peer.size());
        return static_cast<int>(n) + static_cast<int>(LINK_SOCKET_ADDRESS_SIZE);
    }
    return static_cast<int>(n);
}

void CSocketComm::ReceiveLoop()
{
    std::vector<uint8_t> buffer(LINK_MAX_DATAGRAM + (m_addressed ? LINK_SOCKET_ADDRESS_SIZE : 0));
    if (m_reportErrors && !m_broadcast && m_socket >= 0) {
        // A listening stream socket: serve the first connection.
        const int accepted = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            OnEvent(1);
        } else {
            ::close(m_socket.exchange(accepted));
            OnEvent(0);
        }
    }
    while (m_socket >= 0 && !m_interrupted) {
        uint32_t address = 0;
        uint16_t port = 0;
        // The 100 ms limit lets the loop test the handle and the interrupt flag regularly even
        // when no datagram arrives.
        const int n = Receive(buffer.data(), static_cast<uint32_t>(buffer.size()), 100, address, port);
        if (n < 0) {
            OnEvent(2);
            // An error ends the loop, except in broadcast mode, where the socket goes on serving
            // other peers.
            if (!m_broadcast)
                break;
        } else if (m_addressed && n == static_cast<int>(LINK_SOCKET_ADDRESS_SIZE)) {
            OnEvent(3);
        } else if (n > 0) {
            OnData(buffer.data(), static_cast<uint32_t>(n), address, port);
        }
        std::this_thread::yield();
    }
}
