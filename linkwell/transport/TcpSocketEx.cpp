#include "linkwell/transport/TcpSocketEx.h"

#include "linkwell/transport/SocketCalls.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <poll.h>

#include <mutex>

#include <system_error>

using linkwell::CurrentSocketCalls;
using linkwell::Watch;

namespace {

constexpr uint32_t kStopWaitMs = 3000;
// The pauses keep one socket's events to about a hundred rounds a second and
// give a new connection time to settle before its first data.
constexpr uint32_t kPauseAfterWakeMs = 10;
constexpr uint32_t kPauseAfterConnectMs = 100;
constexpr uint32_t kPauseAfterFailedWaitMs = 1;

int SocketIntOption(int fd, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (CurrentSocketCalls().GetSockOpt(fd, SOL_SOCKET, option, &value, &length) != 0)
        return -1;
    return value;
}

bool HasPeer(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return CurrentSocketCalls().GetPeerName(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// What the event thread knows of its socket between two waits. poll() reports
// conditions while they last; Winsock's network events are edges, so each event is
// disarmed when reported and armed again by the call that re-enables it.
struct WatchState {
    bool readArmed = true;
    bool writeArmed = true;
    bool oobArmed = true;
    bool acceptArmed = true;
    bool connecting = false;
    bool connected = false;
    bool closeArmed = true;  // FD_CLOSE comes once

    void Reenable(long events)
    {
        readArmed |= (events & FD_READ) != 0;
        writeArmed |= (events & FD_WRITE) != 0;
        oobArmed |= (events & FD_OOB) != 0;
        acceptArmed |= (events & FD_ACCEPT) != 0;
        // Every connect call is answered by one FD_CONNECT, even when the
        // connection completed before this thread looked at the socket.
        if (events & FD_CONNECT) {
            connecting = true;
            connected = false;
        }
    }
};

// The listening selection and the socket it belongs to. The owner is only
// reached under the lock, and a socket leaves the record before it goes away.
struct ListeningRecord {
    std::mutex lock;
    CTcpSocketEx::ListeningSelection selection;
    CTcpSocketEx* owner = nullptr;
};

ListeningRecord& Listening()
{
    static ListeningRecord record;
    return record;
}

// What one wait watches: the socket's role now and the conditions of poll().
// A stream socket that is neither connected nor listening has nothing to
// report; poll() would only say it hung up, so it is not watched.
Watch WatchFor(int fd, bool datagram, long eventMask, WatchState& state)
{
    Watch w;
    auto want = [&w, eventMask](bool armed, long event, short condition) {
        if (armed && (eventMask & event))
            w.conditions |= condition;
    };
    if (datagram) {
        w.role = Watch::datagram;
        want(state.readArmed, FD_READ, POLLIN);
        want(state.writeArmed, FD_WRITE, POLLOUT);
        return w;
    }
    if (SocketIntOption(fd, SO_ACCEPTCONN) == 1) {
        w.role = Watch::listening;
        want(state.acceptArmed, FD_ACCEPT, POLLIN);
        return w;
    }
    if (!state.connecting && !state.connected && state.closeArmed)
        state.connected = HasPeer(fd);
    if (state.connecting) {
        w.role = Watch::connecting;
        w.conditions = POLLOUT;
    } else if (state.connected && state.closeArmed) {
        w.role = Watch::connected;
        w.conditions = POLLRDHUP;
        want(state.readArmed, FD_READ, POLLIN);
        want(state.writeArmed, FD_WRITE, POLLOUT);
        want(state.oobArmed, FD_OOB, POLLPRI);
    }
    return w;
}

// The events of what poll() saw, each disarmed as it is reported.
long TakeEvents(int fd, const Watch& watch, short got, WatchState& state)
{
    long events = 0;
    auto take = [got, &events](short condition, long event, bool& armed) {
        if (got & condition) {
            events |= event;
            armed = false;
        }
    };
    switch (watch.role) {
    case Watch::datagram:
        take(POLLIN, FD_READ, state.readArmed);
        take(POLLOUT, FD_WRITE, state.writeArmed);
        if (got & POLLERR)
            SocketIntOption(fd, SO_ERROR);  // collects the error so it is not reported again
        break;
    case Watch::listening:
        take(POLLIN, FD_ACCEPT, state.acceptArmed);
        break;
    case Watch::connecting:
        if (got & (POLLOUT | POLLERR | POLLHUP)) {
            events |= FD_CONNECT;
            state.connecting = false;
            state.connected = HasPeer(fd);
            if (state.connected && state.writeArmed)
                take(POLLOUT, FD_WRITE, state.writeArmed);
        }
        break;
    case Watch::connected:
        take(POLLIN, FD_READ, state.readArmed);
        take(POLLOUT, FD_WRITE, state.writeArmed);
        take(POLLPRI, FD_OOB, state.oobArmed);
        take(POLLRDHUP | POLLHUP | POLLERR, FD_CLOSE, state.closeArmed);
        break;
    case Watch::none:
        break;
    }
    return events;
}

}  // namespace

CTcpSocketEx::CTcpSocketEx() = default;

CTcpSocketEx::~CTcpSocketEx()
{
    ForgetListening();
    StopThread();
    if (IsOpen())
        CTcpSocket::Close();
}

int CTcpSocketEx::Socket(int type, long eventMask, int protocol, int family)
{
    if (!OpenHandle(type, protocol, family))
        return 0;
    return AsyncSelect(eventMask);
}

int CTcpSocketEx::Create(unsigned port, int type, long eventMask, const QString& address)
{
    const int result = CTcpSocket::Create(port, type, eventMask, address);
    if (result)
        AsyncSelect(eventMask);
    return result;
}

int CTcpSocketEx::AsyncSelect(long eventMask)
{
    m_eventMask = eventMask;
    if (eventMask == 0) {
        StopThread();
        return 1;
    }
    if (m_thread.joinable()) {
        // A thread told to stop (by a close on the thread itself) is on its
        // way out; a new socket gets a thread of its own.
        const bool ending = m_threadEnded.load() || m_stopEvent.IsSet();
        if (!ending || m_thread.get_id() == std::this_thread::get_id())
            return 1;
        m_thread.join();
    }
    m_stopEvent.Reset();
    m_stopping.Reset();
    m_threadDone.Reset();
    m_threadEnded.store(false);
    if (!m_stopEvent.IsValid() || !m_wake.IsValid())
        return 0;
    // Done before the thread runs, so the record is in place when this returns.
    SelectListening(Handle(), eventMask);
    try {
        m_thread = std::thread(&CTcpSocketEx::EventThread, this, eventMask);
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void CTcpSocketEx::StopThread()
{
    if (!m_thread.joinable())
        return;
    m_stopping.Set();
    m_stopEvent.Set();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Asked from OnEvent: the thread ends once OnEvent returns, and a
        // later stop from another thread joins it.
        return;
    }
    if (m_threadDone.Wait(kStopWaitMs) == platform::kWaitTimeout)
        platform::DebugLog(QStringLiteral("Socket event thread still busy after %1 ms; waiting for it").arg(kStopWaitMs));
    m_thread.join();
    m_stopEvent.Reset();
}

long CTcpSocketEx::Close()
{
    if (IsOpen())
        AsyncSelect(0);
    return CTcpSocket::Close();
}

void CTcpSocketEx::ReenableEvents(long events)
{
    m_reenabled.fetch_or(events);
    m_wake.Set();
}

CTcpSocketEx::ListeningSelection CTcpSocketEx::GetListeningSelection()
{
    ListeningRecord& record = Listening();
    std::lock_guard guard(record.lock);
    return record.selection;
}

void CTcpSocketEx::SelectListening(int fd, long eventMask)
{
    ListeningRecord& record = Listening();
    std::lock_guard guard(record.lock);
    if (eventMask == FD_ACCEPT || eventMask == (FD_ACCEPT | FD_CLOSE)) {
        record.selection = {fd, m_wake.Fd(), eventMask};
        record.owner = this;
    } else if (record.owner && record.owner != this) {
        record.owner->m_reenabled.fetch_or(record.selection.mask);
        record.owner->m_wake.Set();
    }
}

void CTcpSocketEx::ForgetListening()
{
    ListeningRecord& record = Listening();
    std::lock_guard guard(record.lock);
    if (record.owner == this) {
        record.selection = {};
        record.owner = nullptr;
    }
}

void CTcpSocketEx::EventThread(long eventMask)
{
    const int fd = Handle();
    const bool datagram = SocketIntOption(fd, SO_TYPE) == SOCK_DGRAM;
    WatchState state;
    m_stop = false;
    // A close from OnEvent on this thread sets the stop event: the socket's
    // number is not looked at again once it is set.
    while (!m_stop && !m_stopEvent.IsSet()) {
        // Reset before collecting, so a call that re-enables an event after
        // this point still wakes the wait below.
        m_wake.Reset();
        state.Reenable(m_reenabled.exchange(0));
        const Watch watch = WatchFor(fd, datagram, eventMask, state);
        short got = 0;
        if (!WaitForSocket(fd, watch, got))
            continue;
        if (m_stop)
            break;
        Dispatch(fd, TakeEvents(fd, watch, got, state) & eventMask);
        platform::CurrentClock().Sleep(kPauseAfterWakeMs);
    }
    ForgetListening();
    m_threadEnded.store(true);
    m_threadDone.Set();
}

bool CTcpSocketEx::WaitForSocket(int fd, const Watch& watch, short& got)
{
    pollfd fds[3] = {{m_stopEvent.Fd(), POLLIN, 0},
                     {m_wake.Fd(), POLLIN, 0},
                     {watch.role != Watch::none ? fd : -1, watch.conditions, 0}};
    if (::poll(fds, 3, -1) < 0) {
        platform::CurrentClock().Sleep(kPauseAfterFailedWaitMs);
        return false;
    }
    if (fds[0].revents & POLLIN) {
        m_stop = true;
        return true;
    }
    got = fds[2].revents;
    return true;
}

void CTcpSocketEx::Dispatch(int fd, long events)
{
    for (long bit = FD_READ; bit <= FD_CLOSE; bit <<= 1) {
        if (!(events & bit))
            continue;
        // A close carries the connection's own error (a reset, an abort, a
        // time-out, or 0 for an orderly close), not whatever call of this
        // thread failed last.
        int error = CTcpSocket::GetLastError();
        if (bit == FD_CLOSE) {
            const int pending = SocketIntOption(fd, SO_ERROR);
            error = pending > 0 ? platform::WsaErrorFromErrno(pending) : 0;
        }
        OnEvent(static_cast<unsigned short>(bit), error);
        if (bit == FD_CONNECT)
            platform::CurrentClock().Sleep(kPauseAfterConnectMs);
    }
}
