#include "linkwell/transport/TcpSocketEx.h"

#include "linkwell/transport/SocketCalls.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include <system_error>

using linkwell::ConnectCall;
using linkwell::CurrentSocketCalls;
using linkwell::Watch;
using linkwell::WatchState;

namespace linkwell {

// What the event thread knows of its socket between two waits. poll() reports
// conditions while they last; Winsock's network events are edges, so each event is
// disarmed when reported and armed again by the call that re-enables it.
struct WatchState {
    bool readArmed = true;
    bool writeArmed = true;
    bool oobArmed = true;
    bool acceptArmed = true;
    bool connecting = false;
    // A connection this thread knows of: made by a connect call of this
    // socket or accepted, until its close has been told.
    bool connected = false;
    // Its peer has closed or it failed: poll() would report that for good,
    // so what is left is told from the bytes waiting.
    bool peerGone = false;
    // poll() reports a hang-up or an error for good: the socket is not
    // watched again.
    bool hungUp = false;
    bool closeArmed = true;  // FD_CLOSE comes once for each connection
    // The error of a connection that ended before its close was told, taken
    // from the system then, for its close.
    int closeError = 0;

    void Reenable(long events)
    {
        readArmed |= (events & FD_READ) != 0;
        writeArmed |= (events & FD_WRITE) != 0;
        oobArmed |= (events & FD_OOB) != 0;
        acceptArmed |= (events & FD_ACCEPT) != 0;
    }

    void Connected(bool gone)
    {
        connecting = false;
        connected = true;
        closeArmed = true;
        peerGone = gone;
        hungUp = gone;
        closeError = 0;
    }
};

struct ConnectCall {
    explicit ConnectCall(int made) : outcome(made) {}
    // What the call itself returned: WSAEWOULDBLOCK while it goes on.
    const int outcome;
    platform::Event answered{true, false};
    // Under the socket's connect lock: answered, ended by a close or given
    // up, and with what.
    bool ended = false;
    int result = 0;
};

}  // namespace linkwell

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

// The error the system holds for the socket (and now no longer), as errno.
int TakePendingError(int fd)
{
    const int pending = SocketIntOption(fd, SO_ERROR);
    return pending < 0 ? errno : pending;
}

// The bytes left to read from a peer that has gone; 0 when that cannot be
// asked. The error that ended the connection, when the look meets it (the
// system reports it once), goes to `endError` as errno.
int BytesLeft(int fd, int& endError)
{
    int waiting = 0;
    if (CurrentSocketCalls().Ioctl(fd, FIONREAD, &waiting) != 0)
        return 0;
    int atMark = 0;
    if (waiting != 0 || CurrentSocketCalls().Ioctl(fd, SIOCATMARK, &atMark) != 0 || atMark == 0)
        return waiting;
    // At an urgent mark the count reads 0 though data may follow the urgent
    // byte, which a receive steps over: that data is still to be read. With
    // nothing after the mark there is nothing, since no more comes.
    char next = 0;
    const ssize_t peeked = CurrentSocketCalls().Recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        endError = errno;
    return peeked > 0 ? 1 : 0;
}

// The connect call this thread made last, and the socket it was made on.
struct LastConnectCall {
    const CTcpSocketEx* socket = nullptr;
    std::shared_ptr<ConnectCall> call;
};
thread_local LastConnectCall t_lastConnect;

// Under the socket's connect lock: the call's outcome, unless it has one.
void Answer(ConnectCall& call, int result)
{
    if (call.ended)
        return;
    call.ended = true;
    call.result = result;
    call.answered.Set();
}

// What one round tells: the events and the errors of FD_CONNECT and FD_CLOSE.
struct Round {
    long events = 0;
    int connectError = 0;
    // FD_CLOSE's error is looked up when the close is told.
    bool closing = false;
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
// A stream socket with no connection the thread knows of has nothing to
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
        w.polled = true;
        want(state.readArmed, FD_READ, POLLIN);
        want(state.writeArmed, FD_WRITE, POLLOUT);
        return w;
    }
    if (SocketIntOption(fd, SO_ACCEPTCONN) == 1) {
        w.role = Watch::listening;
        w.polled = true;
        want(state.acceptArmed, FD_ACCEPT, POLLIN);
        return w;
    }
    if (state.connecting) {
        w.role = Watch::connecting;
        w.polled = true;
        w.conditions = POLLOUT;
    } else if (state.connected && !state.peerGone) {
        w.role = Watch::connected;
        w.polled = true;
        w.conditions = POLLRDHUP;
        want(state.readArmed, FD_READ, POLLIN);
        want(state.writeArmed, FD_WRITE, POLLOUT);
        want(state.oobArmed, FD_OOB, POLLPRI);
    } else if (state.connected) {
        // Data the peer sent before it went is read first; an orderly close
        // is told once none is left, and so is a reset (which may come at
        // once), so that one reader takes every byte. A socket whose reader
        // is not told of data tells its close at once.
        w.role = Watch::disconnected;
        const bool reading = (eventMask & FD_READ) != 0;
        int endError = 0;
        const int waiting = BytesLeft(fd, endError);
        if (endError != 0 && state.closeError == 0)
            state.closeError = platform::WsaErrorFromErrno(endError);
        if (reading && state.readArmed && waiting > 0)
            w.due |= FD_READ;
        if (state.closeArmed && (waiting <= 0 || !reading))
            w.due |= FD_CLOSE;
        // After an orderly close the socket still sends.
        if (!state.hungUp) {
            want(state.writeArmed, FD_WRITE, POLLOUT);
            w.polled = w.conditions != 0;
        }
    }
    return w;
}

// The events of what poll() saw, each disarmed as it is reported.
Round TakeEvents(int fd, const Watch& watch, short got, WatchState& state)
{
    Round round;
    long& events = round.events;
    auto take = [got, &events](short condition, long event, bool& armed) {
        if (got & condition) {
            events |= event;
            armed = false;
        }
    };
    const bool hangUp = (got & (POLLHUP | POLLERR)) != 0;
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
            const int pending = TakePendingError(fd);
            // A connection that was made and then reset before this look
            // is still a connection: its connect succeeded, and its close
            // comes with the reset. A connect that failed is refused, timed
            // out or unreachable.
            if (pending == 0 || pending == ECONNRESET || pending == EPIPE) {
                state.Connected(hangUp || pending != 0);
                if (pending != 0)
                    state.closeError = platform::WsaErrorFromErrno(pending);
                if (!state.peerGone && state.writeArmed)
                    take(POLLOUT, FD_WRITE, state.writeArmed);
            } else {
                round.connectError = platform::WsaErrorFromErrno(pending);
            }
        }
        break;
    case Watch::connected:
        take(POLLPRI, FD_OOB, state.oobArmed);
        if (got & (POLLRDHUP | POLLHUP | POLLERR)) {
            // From the next round on, what the peer left is told from the
            // bytes waiting.
            state.peerGone = true;
            state.hungUp = hangUp;
        } else {
            take(POLLIN, FD_READ, state.readArmed);
        }
        if (!hangUp)
            take(POLLOUT, FD_WRITE, state.writeArmed);
        break;
    case Watch::disconnected:
        if (watch.due & FD_READ) {
            events |= FD_READ;
            state.readArmed = false;
        }
        if (watch.due & FD_CLOSE) {
            events |= FD_CLOSE;
            round.closing = true;
            state.closeArmed = false;
            state.connected = false;
        }
        if (hangUp)
            state.hungUp = true;
        else
            take(POLLOUT, FD_WRITE, state.writeArmed);
        break;
    case Watch::none:
        break;
    }
    return round;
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
    m_threadRuns.store(true);
    try {
        m_thread = std::thread(&CTcpSocketEx::EventThread, this, eventMask);
    } catch (const std::system_error&) {
        m_threadRuns.store(false);
        return 0;
    }
    return 1;
}

void CTcpSocketEx::StopThread()
{
    if (!m_thread.joinable())
        return;
    m_threadRuns.store(false);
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
    const long closed = CTcpSocket::Close();
    // A connect call still waiting for its outcome ends with its socket.
    EndConnectCalls();
    return closed;
}

void CTcpSocketEx::ReenableEvents(long events)
{
    m_reenabled.fetch_or(events);
    m_wake.Set();
}

bool CTcpSocketEx::EventsSelected() const { return m_threadRuns.load(); }

void CTcpSocketEx::ConnectCalled(int outcome)
{
    auto call = std::make_shared<ConnectCall>(outcome);
    t_lastConnect = {this, call};
    {
        std::lock_guard lock(m_connectLock);
        m_connectCalls.push_back(std::move(call));
    }
    m_wake.Set();
}

int CTcpSocketEx::AwaitConnect(uint32_t timeoutMs)
{
    const LastConnectCall last = std::exchange(t_lastConnect, {});
    if (last.socket != this || !last.call)
        return WSAEINTR;
    ConnectCall& call = *last.call;
    if (call.outcome != WSAEWOULDBLOCK)
        return call.outcome;
    call.answered.Wait(timeoutMs);
    std::lock_guard lock(m_connectLock);
    Answer(call, WSAETIMEDOUT);
    return call.result;
}

std::shared_ptr<ConnectCall> CTcpSocketEx::TakeConnectCall(bool datagram)
{
    std::lock_guard lock(m_connectLock);
    if (m_connectCalls.empty())
        return nullptr;
    std::shared_ptr<ConnectCall> call = std::move(m_connectCalls.front());
    m_connectCalls.pop_front();
    // One FD_CONNECT a round: the next call's comes in the next.
    if (!m_connectCalls.empty())
        m_wake.Set();
    if (datagram || call->outcome != WSAEWOULDBLOCK) {
        // Known at once. A datagram socket's connect only names its peer.
        Answer(*call, call->outcome);
    } else {
        // A connect under way started afresh: one before it has ended.
        if (m_connecting)
            Answer(*m_connecting, WSAEINTR);
        m_connecting = call;
    }
    return call;
}

void CTcpSocketEx::AnswerConnecting(int outcome)
{
    std::lock_guard lock(m_connectLock);
    if (m_connecting)
        Answer(*m_connecting, outcome);
    m_connecting.reset();
}

void CTcpSocketEx::EndConnectCalls()
{
    std::lock_guard lock(m_connectLock);
    for (const std::shared_ptr<ConnectCall>& call : m_connectCalls)
        Answer(*call, WSAEINTR);
    m_connectCalls.clear();
    if (m_connecting)
        Answer(*m_connecting, WSAEINTR);
    m_connecting.reset();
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
    const unsigned opening = Opening();
    const bool datagram = SocketIntOption(fd, SO_TYPE) == SOCK_DGRAM;
    WatchState state;
    if (m_known && m_knownOpening == opening) {
        // The socket's connection is as the thread before left it; its
        // events are selected afresh.
        state = *m_known;
        state.Reenable(FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT);
    } else {
        // An accepted socket is a connection from its start, whatever has
        // become of it by the time this thread first looks.
        state.connected = !datagram && IsAcceptedConnection();
    }
    m_stop = false;
    // A close from OnEvent on this thread sets the stop event: the socket's
    // number is not looked at again once it is set.
    while (!m_stop && !m_stopEvent.IsSet()) {
        // Reset before collecting, so a call that re-enables an event after
        // this point still wakes the wait below.
        m_wake.Reset();
        state.Reenable(m_reenabled.exchange(0));
        std::optional<Round> answered;
        if (const std::shared_ptr<ConnectCall> call = TakeConnectCall(datagram);
            call && !datagram) {
            if (call->outcome == WSAEWOULDBLOCK) {
                state.connecting = true;
            } else {
                // Answered at once: made (a new connection) or failed
                // (which leaves a connection this thread knows of as it is).
                // The round tells only that; the socket is looked at next.
                answered = Round{FD_CONNECT, call->outcome, false};
                if (call->outcome == 0 && !state.connected) {
                    state.Connected(false);
                    ConnectionMade();
                }
            }
        }
        Watch watch;
        if (answered)
            watch.due = FD_CONNECT;
        else
            watch = WatchFor(fd, datagram, eventMask, state);
        short got = 0;
        if (!WaitForSocket(fd, watch, got))
            continue;
        if (m_stop)
            break;
        const Round round = answered ? *answered : TakeEvents(fd, watch, got, state);
        if (!answered && (round.events & FD_CONNECT)) {
            // The caller waiting for the outcome hears it whatever is told.
            AnswerConnecting(round.connectError);
            if (round.connectError == 0)
                ConnectionMade();
        }
        int closeError = 0;
        if (round.closing) {
            // The connection's own error: kept by a data call that saw it,
            // met by this thread, or still held by the system, which then
            // holds it no more; kept for the receives after the close.
            closeError = ConnectionError();
            if (closeError == 0)
                closeError = state.closeError;
            if (closeError == 0) {
                const int pending = TakePendingError(fd);
                closeError = pending > 0 ? platform::WsaErrorFromErrno(pending) : 0;
            }
            if (closeError != 0)
                KeepConnectionError(closeError);
        }
        Dispatch(round.events & eventMask, round.connectError, closeError);
        platform::CurrentClock().Sleep(kPauseAfterWakeMs);
    }
    m_threadRuns.store(false);
    // The next thread on this socket starts from what this one knew.
    if (!m_known)
        m_known = std::make_unique<WatchState>();
    *m_known = state;
    m_knownOpening = opening;
    ForgetListening();
    m_threadEnded.store(true);
    m_threadDone.Set();
}

bool CTcpSocketEx::WaitForSocket(int fd, const Watch& watch, short& got)
{
    pollfd fds[3] = {{m_stopEvent.Fd(), POLLIN, 0},
                     {m_wake.Fd(), POLLIN, 0},
                     {watch.polled ? fd : -1, watch.conditions, 0}};
    // Events already due are told at once; the wait only sees a stop first.
    if (CurrentSocketCalls().Poll(fds, 3, watch.due ? 0 : -1) < 0) {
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

void CTcpSocketEx::Dispatch(long events, int connectError, int closeError)
{
    for (long bit = FD_READ; bit <= FD_CLOSE; bit <<= 1) {
        if (!(events & bit))
            continue;
        // A close carries the connection's own error (a reset, an abort, a
        // time-out, or 0 for an orderly close) and a connect its outcome,
        // not whatever call of this thread failed last.
        int error = CTcpSocket::GetLastError();
        if (bit == FD_CONNECT)
            error = connectError;
        else if (bit == FD_CLOSE)
            error = closeError;
        OnEvent(static_cast<unsigned short>(bit), error);
        // An OnEvent that closed the socket or stopped the thread ends the round.
        if (m_stopEvent.IsSet())
            return;
        if (bit == FD_CONNECT)
            platform::CurrentClock().Sleep(kPauseAfterConnectMs);
    }
}
