/*
 * Sends discovery probes from one UDP socket and receives the answers on a separate thread. Open
 * prepares the socket, stores the callback and starts the thread, which sleeps in poll until a
 * datagram or the stop event arrives. Each datagram with data passes the sender check before the
 * callback sees it, so the callback runs on the receive thread and not on the caller's. Stop wakes
 * and joins that thread before it closes the socket. The destination and the single-host flag are
 * plain members that the receive thread reads, so they have to be set before Open.
 */
#include "farview/discovery/HMIHello.h"

#include "platform/DebugLog.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sched.h>

#include <vector>

namespace {
// Larger than any datagram IPv4 can carry.
constexpr int kMaxDatagram = 65536;
}  // namespace

CHMIHello::CHMIHello(uint32_t destinationPort) : m_nDestPort(destinationPort) {}

CHMIHello::~CHMIHello()
{
    // Stopping here ends the thread while the members it uses still exist.
    Stop();
}

int CHMIHello::Open(unsigned localPort, uint32_t destinationPort, ReceiveCallback callback, void* userData)
{
    // A socket that is already open is kept, so a later call ignores localPort and the bind
    // address and replaces only the callback, its data and perhaps the destination port.
    if (!IsOpen()) {
        if (!Socket(SOCK_DGRAM, 0, 0, AF_INET))
            return 0;
        // Without this option the kernel refuses to send to a broadcast address.
        const int on = 1;
        if (!SetSockOpt(SO_BROADCAST, &on, sizeof on, SOL_SOCKET) ||
            !Bind(localPort, m_strLocalAddress.isEmpty() ? QString() : m_strLocalAddress)) {
            DisplaySockError(GetLastError());
            Close();
            return 0;
        }
    }
    m_callback = callback;
    m_pUserData = userData;
    // Port 0 keeps the port from the constructor or from an earlier Open.
    if (destinationPort != 0)
        m_nDestPort = destinationPort;
    if (m_pThread)
        return 1;
    if (!m_stopEvent.IsValid())
        return 0;
    // A stop event left set by an earlier Stop would end the new thread at its first poll, so
    // event and flag are cleared before the thread starts.
    m_stopEvent.Reset();
    m_bStop = false;
    m_pThread = std::make_unique<std::thread>([this] { ReceiveThread(); });
    return 1;
}

bool CHMIHello::SendToAll(const void* data, int length)
{
    return SendTo(data, length, m_nDestPort, m_strDestination.isEmpty() ? QString() : m_strDestination, 0) != -1;
}

// Must not be called from the callback: the receive thread would then try to join itself. Calling
// it twice is harmless, as each half checks whether there is something to end.
void CHMIHello::Stop()
{
    if (m_pThread) {
        m_bStop = true;
        // The thread waits in poll without a time-out, so the flag alone would not wake it.
        m_stopEvent.Set();
        if (m_pThread->joinable())
            m_pThread->join();
        m_pThread.reset();
        m_threadId = 0;
        m_bStop = false;
    }
    if (IsOpen())
        Close();
}

void CHMIHello::SetPriority(int priority)
{
    m_priority = priority;
    // Before the thread runs, it applies the priority itself when it starts.
    if (const pid_t tid = m_threadId.load())
        ApplyPriority(tid);
}

void CHMIHello::ApplyPriority(pid_t tid)
{
    // A higher priority is a lower niceness of the receive thread alone.
    const int priority = m_priority.load();
    // On Linux a thread id given to PRIO_PROCESS affects that thread alone. Priority 5 asks for
    // niceness -5, which an ordinary user is normally refused.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -priority) != 0) {
        platform::DebugLog(QStringLiteral("discovery: the receive thread keeps its priority; %1 is not allowed here (%2)")
                               .arg(priority)
                               .arg(QString::fromLocal8Bit(strerror(errno))));
    }
}

bool CHMIHello::AcceptsSender(const sockaddr* from, int fromLength) const
{
    if (!from || fromLength < static_cast<int>(sizeof(sockaddr_in)) || from->sa_family != AF_INET)
        return false;
    const auto* sender = reinterpret_cast<const sockaddr_in*>(from);
    if (ntohs(sender->sin_port) != m_nDestPort)
        return false;
    if (!m_bSingleHost)
        return true;
    // The destination must be a dotted address here; a host name does not convert, and then every
    // answer is refused.
    in_addr destination{};
    return inet_pton(AF_INET, m_strDestination.toLatin1().constData(), &destination) == 1 &&
           destination.s_addr == sender->sin_addr.s_addr;
}

void CHMIHello::ReceiveThread()
{
    // setpriority needs the kernel's thread id, which differs from the std::thread id.
    const auto tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (m_priority.load() != 0)
        ApplyPriority(tid);
    m_threadId = tid;
    while (!m_bStop) {
        pollfd fds[2] = {{m_stopEvent.Fd(), POLLIN, 0}, {Handle(), POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno != EINTR)
                break;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            m_bStop = true;
            break;
        }
        // Data is looked at before the error bits. An error without data ends the loop, because
        // poll would otherwise return at once again and again.
        if (fds[1].revents & POLLIN)
            ReceiveOne();
        else if (fds[1].revents & (POLLNVAL | POLLERR | POLLHUP))
            break;
    }
}

void CHMIHello::ReceiveOne()
{
    const int waiting = CountRecvBuff();
    if (waiting < 0)
        return;
    // An empty datagram reports nothing waiting but must still be taken off
    // the socket, or it would wake this thread for ever.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max(waiting, 1), kMaxDatagram)), 0);
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int received = ReceiveFrom(buffer.data(), static_cast<int>(buffer.size()), reinterpret_cast<sockaddr*>(&from),
                                     &fromLength, 0);
    // The read above has already taken an empty datagram off the socket; there is nothing in it to
    // hand on.
    if (received <= 0 || waiting == 0)
        return;
    if (!AcceptsSender(reinterpret_cast<const sockaddr*>(&from), fromLength)) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        platform::DebugLog(QStringLiteral("discovery: answer from %1:%2 not expected, dropped")
                               .arg(QLatin1String(text))
                               .arg(ntohs(from.sin_port)));
        return;
    }
    // The buffer and the sender's address live only until this call returns, so the callback has
    // to copy what it wants to keep.
    if (const ReceiveCallback callback = m_callback.load())
        callback(buffer.data(), received, reinterpret_cast<const sockaddr*>(&from), fromLength, m_pUserData.load());
}
