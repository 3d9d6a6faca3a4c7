#pragma once

#include "linkwell/transport/PollEvent.h"
#include "linkwell/transport/TcpSocket.h"
#include "platform/Event.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// A socket driven by its network events: a thread per socket waits for the
// events of the selected mask and calls OnEvent for each, so a subclass reacts
// instead of polling. Events follow the Winsock rules: FD_READ comes again
// only after a receive (and again after a receive that leaves data),
// FD_WRITE only after a send that would block, FD_CONNECT once for each
// connect call with its outcome (0 or the error it failed with), and FD_CLOSE
// once for each connection the thread knows of (made by this socket's
// connect, or accepted), whatever ends it, with the connection's own error.
// A close comes after FD_READ for the data that came before it; a peer's
// close is told once no data is left to read.
//
// While the event thread runs, a connect returns at once (WSAEWOULDBLOCK)
// and its outcome comes as FD_CONNECT, and an accept with no connection
// waiting fails with WSAEWOULDBLOCK; the data calls still block. FD_ACCEPT
// comes again after an accept (and at a new selection, as Winsock's does).
//
// A new selection (AsyncSelect(0), then a mask) looks at the read, write,
// urgent and accept events afresh; what the thread before knew of the
// socket's connection holds on, so a connection told closed is not told so
// again, and one still open is watched as before.
//
// OnEvent runs on the event thread. A subclass must stop the thread (Close or
// AsyncSelect(0)) in its own destructor, before its OnEvent goes away.
namespace linkwell {
// What the event thread watches of its socket in one wait.
struct Watch {
    // disconnected: a connection whose peer has closed or which failed;
    // what it left to read and its close are told without a wait.
    enum Role { none, datagram, listening, connecting, connected, disconnected } role = none;
    // Whether the wait watches the socket, and for what.
    bool polled = false;
    short conditions = 0;
    // Events to tell without waiting.
    long due = 0;
};
// What the event thread knows of its socket between two waits.
struct WatchState;
// One connect call that waits for its outcome.
struct ConnectCall;
}  // namespace linkwell

class CTcpSocketEx : public CTcpSocket {
public:
    CTcpSocketEx();
    ~CTcpSocketEx() override;

    // Creates the socket and starts the event thread with the mask.
    int Socket(int type = SOCK_STREAM, long eventMask = FD_ALL_EVENTS, int protocol = 0,
               int family = AF_INET);
    int Create(unsigned port = 0, int type = SOCK_STREAM, long eventMask = FD_ALL_EVENTS,
               const QString& address = QString());

    // A non-zero mask starts the event thread unless one runs (which keeps
    // the mask it started with); 0 stops it, waiting for it unless called on
    // the event thread itself.
    int AsyncSelect(long eventMask = FD_ALL_EVENTS);

    long Close() override;

    virtual void OnEvent(unsigned short event, int error) = 0;

    // The process-wide record of the most recent socket whose event thread
    // was started to accept (mask FD_ACCEPT, or FD_ACCEPT | FD_CLOSE): its
    // handle, the event its thread waits on and its mask. Every other socket
    // that starts its thread selects that mask for the listener again, so a
    // connection that arrived meanwhile is reported once more. The record is
    // emptied (-1, -1, 0) when the listener's thread ends.
    struct ListeningSelection {
        int socket = -1;
        int event = -1;
        long mask = 0;
        bool operator==(const ListeningSelection&) const = default;
    };
    static ListeningSelection GetListeningSelection();

protected:
    void ReenableEvents(long events) override;
    bool EventsSelected() const override;
    void ConnectCalled(int outcome) override;

    // The outcome of the connect call this thread made last on this socket,
    // as the event thread finds it whatever events are selected: 0 once
    // made, or the error it failed with. WSAEINTR when a close ended the call
    // first; WSAETIMEDOUT when no outcome came within `timeoutMs` (the call
    // is then given up, and a later outcome is no one's).
    int AwaitConnect(uint32_t timeoutMs);

    // Signalled from the moment the event thread is told to stop (Close or
    // AsyncSelect(0)) until a new one starts, so that a thread waiting for
    // data the socket will no longer bring gives up, however late it looks;
    // a wait may include it beside its own events.
    platform::Event& StoppingEvent() { return m_stopping; }

private:
    void EventThread(long eventMask);
    // The oldest connect call the event thread has not taken; one still
    // under way (on a stream socket) is kept until its outcome is known.
    std::shared_ptr<linkwell::ConnectCall> TakeConnectCall(bool datagram);
    // Answers the connect call under way with its outcome.
    void AnswerConnecting(int outcome);
    // Ends every connect call not yet answered: its socket is closed.
    void EndConnectCalls();
    void SelectListening(int fd, long eventMask);
    void ForgetListening();
    // Waits for the stop event, a wake or the watched conditions; false when
    // the wait failed. Sets m_stop when told to stop.
    bool WaitForSocket(int fd, const linkwell::Watch& watch, short& got);
    // Calls OnEvent for each event, lowest bit first, FD_CONNECT and
    // FD_CLOSE with their own errors; none after an OnEvent that closed the
    // socket or stopped the thread.
    void Dispatch(long events, int connectError, int closeError);
    void StopThread();

    bool m_stop = false;
    linkwell::PollEvent m_stopEvent;
    platform::Event m_stopping{true, false};
    // Wakes the event thread when a call re-enables an event.
    linkwell::PollEvent m_wake;
    std::thread m_thread;
    std::atomic<bool> m_threadEnded{false};
    platform::Event m_threadDone{true, false};
    long m_eventMask = FD_ALL_EVENTS;
    std::atomic<long> m_reenabled{0};
    // Set while an event thread runs and has not been told to stop.
    std::atomic<bool> m_threadRuns{false};
    // Connect calls, oldest first, until the thread takes them, and the one
    // under way.
    std::mutex m_connectLock;
    std::deque<std::shared_ptr<linkwell::ConnectCall>> m_connectCalls;
    std::shared_ptr<linkwell::ConnectCall> m_connecting;
    // What the last event thread knew of the socket of that opening; read
    // and written only by event threads, one after another.
    std::unique_ptr<linkwell::WatchState> m_known;
    unsigned m_knownOpening = 0;
};
