#pragma once

// What an event-selected socket owes its owner, written down as a small
// state machine: the rules of TcpSocketEx.h (Winsock's event-select rules)
// and, for the frame channel, of Part 14.103. It is the contract, not a
// second implementation: it knows nothing of threads, rounds or poll(), and
// the same steps give the same events whatever the event thread was doing
// when they came (the driver forces the interleavings; the model ignores
// them, so every interleaving must look alike).
//
// The rules, each where the model applies it:
//  R1 FD_READ comes while normal data waits, once; a receive (any receive
//     call) arms it again, so it comes again after a receive that leaves data.
//     An urgent byte is not normal data; a mark with nothing after it is none.
//     A receive stops at an urgent mark, and at the mark steps over the byte.
//  R2 FD_WRITE comes when a connection is made (connect or accept), unless
//     it was reset before it could be told, and when a connection not reset
//     (its own ShutDown does not count: the room is there, the send fails)
//     is selected again; never otherwise here (no send fills the buffer).
//  R3 FD_OOB comes once for an urgent byte (re-armed only by an MSG_OOB
//     receive, which no step makes) and again at a new selection.
//  R4 FD_ACCEPT comes while a connection waits, once; only an accept or a
//     new selection arms it again, and so does another socket's start for
//     the listener it selects again (Part 14.101, the listening selection:
//     mask FD_ACCEPT or FD_ACCEPT | FD_CLOSE). A selected listener's accept
//     does not block: with nothing waiting it fails with WSAEWOULDBLOCK.
//  R5 FD_CONNECT comes once for each connect call, with that call's outcome:
//     0, the error it failed with (refused), or at once WSAEISCONN for a
//     socket that has (or had) a connection, WSAEALREADY for one under way.
//     While the thread runs a connect returns 0 with WSAEWOULDBLOCK.
//  R6 FD_CLOSE comes exactly once for each connection, when the peer has
//     closed or reset it, after its last byte has been read (at once for a
//     mask without FD_READ), with the connection's own error: 0 for an
//     orderly close, WSAECONNRESET for a reset (also the FIN-then-reset of the
//     library's own close, unless this socket had shut its own side: then
//     both sides closed in order first). A new selection does not tell it
//     again.
//  R7 Nothing is told after Close, nor while the thread is stopped
//     (AsyncSelect(0)); a new selection tells what is due then, and nothing
//     of a connection whose close has been told.
//  R8 Calls: a receive past the last byte gives 0 after an orderly close and
//     SOCKET_ERROR with the reset's error after a reset (every time, also
//     once FD_CLOSE has been told); a send after this socket's own ShutDown
//     fails with WSAESHUTDOWN, after the peer's reset with WSAECONNRESET.
//  C1 The channel (CCommEth) reads every byte as FD_READ tells it, stepping
//     over an urgent byte; a frame it has taken into its buffer stays there
//     until zgethdr takes it, whatever ends the connection afterwards.
//  C2 zgethdr gives the next buffered frame; -2 once the peer has gone and
//     no whole frame is left, and at once on a closed channel (the stop comes
//     first, frames or not); -1 at its time-out.
//  C3 OnClose comes once for each connection, with its error, whether the
//     event thread or a failed send met the end first; Close tells none.
//  C4 Connect gives 1 at once when the connect is answered, whatever the
//     mask; 0 with WSAECONNREFUSED when refused; 0 with WSAETIMEDOUT when
//     unanswered for 5,000 ms; 0 with WSAEINTR (as a data call that a close
//     ends) at once when the channel is closed while it waits; 0 with
//     WSAEISCONN for a channel that has (or had) a connection. A failed
//     Connect leaves the channel closed.

#include "linkwell/transport/TcpSocket.h"
#include "platform/Win32Error.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace contract {

// The socket under test and how it came to be.
enum class Kind {
    connecting,       // CTcpSocketEx that connects itself to a listener
    accepted,         // CTcpSocketEx accepted from a listener, then selected
    listening,        // CTcpSocketEx created (bound, selected) that listens
    channel,          // CCommEth that connects with CCommEth::Connect
    channelAccepted,  // CCommEth accepted with CCommEth::Accept
};

enum class Step {
    // The peer's.
    bytes,     // sends one 5-byte header frame
    urgent,    // sends one urgent byte (MSG_OOB)
    fin,       // orderly close: ShutDown(SHUT_WR)
    reset,     // abortive close without a FIN: a bare reset
    libClose,  // the library's own close: shutdown (a FIN), then a reset
    dial,      // connects to the listener
    // The owner's.
    connect,       // a connect that the listener answers
    refused,       // a connect to a port where nothing listens
    unanswered,    // a connect to a listener whose queue is full
    connectAgain,  // a second connect call on the same socket
    recvSome,      // Receive of 1 byte
    recvCounted,   // CountRecvBuff, then Receive of that many when not 0
    send,          // Send of 5 bytes (zsbhdr for a channel)
    shutDown,      // ShutDown(SHUT_WR)
    deselect,      // AsyncSelect(0)
    reselect,      // AsyncSelect(mask)
    close,         // Close from another thread
    listen,        // Listen
    accept,        // Accept into a plain socket
    otherStarts,   // another socket starts (and stops) its event thread
    take,          // zgethdr
    timeOut,       // the channel's clock passes Connect's 5,000 ms
    reopen,        // the channel's Socket again after it was closed
    // The event thread's: held where a round begins to look at the socket,
    // until released (a sequence that ends held is released at its end).
    hold,
    release,
};

inline const char* Name(Step step)
{
    switch (step) {
    case Step::bytes: return "bytes";
    case Step::urgent: return "urgent";
    case Step::fin: return "fin";
    case Step::reset: return "reset";
    case Step::libClose: return "libClose";
    case Step::dial: return "dial";
    case Step::connect: return "connect";
    case Step::refused: return "refused";
    case Step::unanswered: return "unanswered";
    case Step::connectAgain: return "connectAgain";
    case Step::recvSome: return "recvSome";
    case Step::recvCounted: return "recvCounted";
    case Step::send: return "send";
    case Step::shutDown: return "shutDown";
    case Step::deselect: return "deselect";
    case Step::reselect: return "reselect";
    case Step::close: return "close";
    case Step::listen: return "listen";
    case Step::accept: return "accept";
    case Step::otherStarts: return "otherStarts";
    case Step::take: return "take";
    case Step::timeOut: return "timeOut";
    case Step::reopen: return "reopen";
    case Step::hold: return "hold";
    case Step::release: return "release";
    }
    return "?";
}

inline const char* Name(Kind kind)
{
    switch (kind) {
    case Kind::connecting: return "connecting";
    case Kind::accepted: return "accepted";
    case Kind::listening: return "listening";
    case Kind::channel: return "channel";
    case Kind::channelAccepted: return "channelAccepted";
    }
    return "?";
}

inline std::string MaskName(long mask)
{
    if (mask == FD_ALL_EVENTS)
        return "ALL";
    std::string name;
    const char* names[] = {"READ", "WRITE", "OOB", "ACCEPT", "CONNECT", "CLOSE"};
    for (int bit = 0; bit < 6; ++bit) {
        if (mask & (1L << bit))
            name += (name.empty() ? "" : "|") + std::string(names[bit]);
    }
    return name;
}

// An observation of one step: what its calls gave, in order, then what the
// socket told (its events; a channel's OnClose calls), in the order told.
// Apart, because a call and the event it re-enables may come in either order.
// "name=result", or "name=result/error" for a failed call with the last error
// it left; take=3000+v is the header frame ZACK with value v (the v-th frame
// the peer sent); -99 is a call that blocked in the system (the driver's).
class Seen {
public:
    void Call(const std::string& name, int result)
    {
        Add(m_calls, name + "=" + std::to_string(result));
    }
    // A failed call also shows the last error it left.
    void Call(const std::string& name, int result, int error)
    {
        Add(m_calls, name + "=" + std::to_string(result) + "/" + std::to_string(error));
    }
    // A call that fails with SOCKET_ERROR (or 0 for a connect) shows its error.
    void DataCall(const std::string& name, int result, int error)
    {
        if (result == SOCKET_ERROR)
            Call(name, result, error);
        else
            Call(name, result);
    }
    void Told(const std::string& word) { Add(m_told, word); }
    void Event(long event, int error = -1)
    {
        static const char* names[] = {"FD_READ",   "FD_WRITE",   "FD_OOB",
                                      "FD_ACCEPT", "FD_CONNECT", "FD_CLOSE"};
        std::string word;
        for (int bit = 0; bit < 6; ++bit) {
            if (event == (1L << bit))
                word = names[bit];
        }
        // Only FD_CONNECT and FD_CLOSE carry an error of their own.
        if (event == FD_CONNECT || event == FD_CLOSE)
            word += "(" + std::to_string(error) + ")";
        Told(word);
    }
    std::string Text() const { return m_calls + " | " + Canonical(m_told); }

    // The told words of one step in a canonical order: the contract orders a
    // close after what came before it, not the other events among
    // themselves (a round may tell an event that another round told first),
    // so the words between two closes are put in bit order.
    static std::string Canonical(const std::string& told)
    {
        static const char* order[] = {"FD_READ", "FD_WRITE", "FD_OOB", "FD_ACCEPT", "FD_CONNECT"};
        std::vector<std::string> words;
        for (size_t at = 0; at < told.size();) {
            const size_t end = std::min(told.find(' ', at), told.size());
            words.push_back(told.substr(at, end - at));
            at = end + 1;
        }
        auto rank = [](const std::string& word) {
            for (int i = 0; i < 5; ++i) {
                if (word.rfind(order[i], 0) == 0)
                    return i;
            }
            return 5;
        };
        std::string text;
        for (size_t begin = 0; begin < words.size();) {
            size_t end = begin;
            while (end < words.size() && rank(words[end]) < 5)
                ++end;
            std::stable_sort(
                words.begin() + begin, words.begin() + end,
                [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
            begin = end + 1;
        }
        for (const std::string& word : words)
            text += (text.empty() ? "" : " ") + word;
        return text;
    }

private:
    static void Add(std::string& text, const std::string& word)
    {
        text += (text.empty() ? "" : " ") + word;
    }
    std::string m_calls;
    std::string m_told;
};

class SocketModel {
public:
    SocketModel(Kind kind, long mask) : m_kind(kind), m_mask(mask)
    {
        m_open = true;
        m_selected = true;
    }

    bool IsChannel() const { return m_kind == Kind::channel || m_kind == Kind::channelAccepted; }

    // The set-up: a socket opened and selected; an accepted one is a
    // connection from its start (R2).
    std::string SetUp()
    {
        Seen seen;
        if (m_kind == Kind::accepted || m_kind == Kind::channelAccepted)
            Connected();
        Settle(seen);
        return seen.Text();
    }

    // Whether a step makes sense now (the rest are pruned).
    bool Allows(Step step) const
    {
        const bool stream = m_kind != Kind::listening;
        const bool live = m_link == Link::up && !m_peerGone;
        if (step == Step::reopen)
            return m_kind == Kind::channel && !m_open;
        if (step == Step::take && IsChannel() && !m_open)
            return true;
        if (!m_open)
            return false;
        // The same call twice in a row shows nothing the first did not, but
        // for a frame or a byte that may be taken each time.
        if (step == m_last &&
            (step == Step::send || step == Step::recvCounted || step == Step::connectAgain ||
             (step == Step::take && m_frames.empty() && !Ended())))
            return false;
        if (m_connectPending)
            return step == Step::close || step == Step::timeOut;
        if (m_held) {
            // While the thread is held nothing that waits for it is made.
            switch (step) {
            case Step::take:
            case Step::hold:
            case Step::reselect:
            case Step::otherStarts:
            case Step::accept: return false;
            case Step::connect:
            case Step::refused:
            case Step::unanswered:
            case Step::connectAgain:
                if (IsChannel())
                    return false;
                break;
            default: break;
            }
        }
        switch (step) {
        case Step::bytes:
        case Step::fin:
        case Step::reset:
        case Step::libClose: return stream && live;
        case Step::urgent: return stream && live && !m_mark;
        case Step::dial: return m_kind == Kind::listening && m_listening && m_waiting < 2;
        case Step::connect:
        case Step::refused:
        case Step::unanswered:
            return (m_kind == Kind::connecting || m_kind == Kind::channel) &&
                   m_link == Link::none && m_selected;
        case Step::connectAgain:
            return stream && m_selected && (m_link == Link::up || m_link == Link::pending) &&
                   (m_kind != Kind::channel || m_link == Link::up);
        case Step::recvSome:
            // A receive with nothing to read and the connection alive blocks.
            return !IsChannel() && m_link == Link::up && (NormalBytes() > 0 || m_peerGone);
        case Step::recvCounted: return !IsChannel() && m_link == Link::up;
        case Step::send: return m_link == Link::up;
        case Step::shutDown: return !IsChannel() && m_link == Link::up && !m_shut;
        case Step::deselect: return !IsChannel() && m_selected;
        case Step::reselect: return !IsChannel() && !m_selected;
        case Step::close: return true;
        case Step::listen: return m_kind == Kind::listening && !m_listening;
        case Step::accept: return m_kind == Kind::listening && m_listening && m_selected;
        case Step::otherStarts: return m_kind == Kind::listening && m_listening && m_selected;
        case Step::take: return IsChannel() && m_link == Link::up;
        case Step::hold: return !IsChannel() && m_selected && !m_holdUsed;
        case Step::release: return m_held;
        case Step::timeOut:
        case Step::reopen: return false;
        }
        return false;
    }

    bool Held() const { return m_held; }

    // What the step's calls give and which events (or, for a channel,
    // OnClose calls) come before the socket settles.
    std::string Apply(Step step)
    {
        Seen seen;
        m_last = step;
        switch (step) {
        case Step::bytes:
            (m_mark ? m_after : m_before) += 5;
            m_frames.push_back(m_nextFrame++);
            break;
        case Step::urgent: m_mark = true; break;
        case Step::fin: m_peerGone = true; break;
        case Step::reset:
            m_peerGone = true;
            m_reset = true;
            break;
        case Step::libClose:
            // Its FIN ends a connection whose sending side this socket shut
            // in order (both sides closed), before its reset comes.
            m_peerGone = true;
            m_reset = !m_shut;
            break;
        case Step::dial: ++m_waiting; break;
        case Step::connect:
            if (IsChannel()) {
                seen.Call("Connect", 1);  // C4, whatever the mask
                Connected();
                m_connects.push_back(0);
            } else {
                seen.Call("connect", 0, WSAEWOULDBLOCK);  // R5
                Connected();
                m_connects.push_back(0);
            }
            break;
        case Step::refused:
            if (IsChannel()) {
                seen.Call("Connect", 0, WSAECONNREFUSED);
                m_connects.push_back(WSAECONNREFUSED);
                Settle(seen);
                Closed();
            } else {
                // The system may refuse a loopback connect at once or while it
                // is under way; the driver shows both as WSAEWOULDBLOCK.
                seen.Call("connect", 0, WSAEWOULDBLOCK);
                m_connects.push_back(WSAECONNREFUSED);
                m_link = Link::refused;
            }
            break;
        case Step::unanswered:
            if (IsChannel()) {
                m_connectPending = true;
            } else {
                seen.Call("connect", 0, WSAEWOULDBLOCK);
                m_link = Link::pending;
            }
            break;
        case Step::connectAgain: {
            const int outcome = m_link == Link::pending ? WSAEALREADY : WSAEISCONN;
            m_connects.push_back(outcome);
            if (IsChannel()) {
                seen.Call("Connect", 0, outcome);
                Settle(seen);
                Closed();
            } else {
                seen.Call("connect", 0, outcome);
            }
            break;
        }
        case Step::recvSome: {
            const int got = Receive(1);
            seen.DataCall("recv", got, m_lastError);
            break;
        }
        case Step::recvCounted: {
            // FIONREAD counts the bytes up to an urgent mark.
            const int count = m_before;
            seen.Call("count", count);
            if (count > 0)
                seen.Call("recv", Receive(count));
            break;
        }
        case Step::send: Send(seen); break;
        case Step::shutDown:
            if (m_reset) {
                // The system's answer for a connection that is gone.
                seen.Call("shutdown", 0, WSAENOTCONN);
            } else {
                m_shut = true;
                seen.Call("shutdown", 1);
            }
            break;
        case Step::deselect:
            m_selected = false;
            m_held = false;
            break;
        case Step::reselect:
            m_selected = true;
            Rearm();
            break;
        case Step::close:
            if (m_connectPending) {
                seen.Call("Connect", 0, WSAEINTR);  // C4
                m_connectPending = false;
            }
            Closed();
            break;
        case Step::listen:
            m_listening = true;
            seen.Call("listen", 1);
            break;
        case Step::accept:
            if (m_waiting > 0) {
                --m_waiting;
                seen.Call("accept", 1);
            } else {
                seen.Call("accept", 0, WSAEWOULDBLOCK);  // R4
            }
            m_acceptArmed = true;
            break;
        case Step::otherStarts:
            if (m_mask == FD_ACCEPT || m_mask == (FD_ACCEPT | FD_CLOSE))
                m_acceptArmed = true;
            break;
        case Step::take: Take(seen); break;
        case Step::timeOut:
            seen.Call("Connect", 0, WSAETIMEDOUT);
            m_connectPending = false;
            Closed();
            break;
        case Step::reopen:
            // A new socket; the channel's buffer is not the socket's and stays.
            m_open = true;
            m_selected = true;
            m_link = Link::none;
            m_before = m_after = 0;
            m_mark = m_peerGone = m_reset = m_shut = m_closeTold = false;
            m_readArmed = m_oobArmed = m_acceptArmed = true;
            m_writeDue = false;
            m_connects.clear();
            break;
        case Step::hold:
            m_held = true;
            m_holdUsed = true;
            break;
        case Step::release: m_held = false; break;
        }
        Settle(seen);
        return seen.Text();
    }

private:
    enum class Link { none, pending, refused, up };

    int NormalBytes() const { return m_before + m_after; }
    bool Ended() const { return m_link == Link::up && m_peerGone; }
    int ConnectionError() const { return m_reset ? WSAECONNRESET : 0; }

    void Connected()
    {
        m_link = Link::up;
        m_writeDue = true;  // R2
        m_onCloseTold = false;
    }
    void Closed()
    {
        m_open = false;
        m_selected = false;
        m_held = false;
        m_connects.clear();
    }
    // R1-R4 at a new selection: what is due is told again, except a close
    // already told (R6).
    void Rearm()
    {
        m_readArmed = m_oobArmed = m_acceptArmed = true;
        m_writeDue = m_link == Link::up && !m_reset && !m_closeTold;
    }

    // A receive of up to `length` bytes: the bytes before the mark, or past
    // an urgent byte at the mark the bytes after it (R1, R8).
    int Receive(int length)
    {
        m_readArmed = true;
        m_lastError = 0;
        // At the mark a receive steps over the urgent byte.
        if (m_before == 0 && m_mark) {
            m_mark = false;
            m_before = m_after;
            m_after = 0;
        }
        if (m_before > 0) {
            const int got = length < m_before ? length : m_before;
            m_before -= got;
            return got;
        }
        if (m_reset) {
            m_lastError = WSAECONNRESET;
            return SOCKET_ERROR;
        }
        return 0;
    }

    void Send(Seen& seen)
    {
        int error = 0;
        if (m_shut)
            error = WSAESHUTDOWN;
        else if (m_reset)
            error = WSAECONNRESET;
        if (!IsChannel()) {
            if (error)
                seen.Call("send", SOCKET_ERROR, error);
            else
                seen.Call("send", 5);
            return;
        }
        seen.Call("zsbhdr", error ? -2 : 5);
        if (error)
            TellClose(seen, error);
    }

    void Take(Seen& seen)
    {
        if (!m_open) {
            // The stop comes first, even with frames buffered.
            seen.Call("take", -2);
        } else if (!m_frames.empty()) {
            seen.Call("take", 3000 + m_frames.front());
            m_frames.pop_front();
        } else if (Ended()) {
            seen.Call("take", -2);
        } else {
            seen.Call("take", -1);
        }
    }

    void TellClose(Seen& seen, int error)
    {
        if (m_onCloseTold)
            return;
        m_onCloseTold = true;
        seen.Told("OnClose(" + std::to_string(error) + ")");
    }

    // Tells every event due, lowest bit first, until none is (R1-R7); a
    // channel reacts to each as CCommEth does (C1, C3).
    void Settle(Seen& seen)
    {
        if (!m_open || !m_selected || m_held)
            return;
        for (;;) {
            long due = 0;
            // Every connect call made until now is told, in order, before
            // what comes after it.
            std::vector<int> connectErrors;
            // R7: nothing more of a connection whose close has been told.
            const bool over = m_closeTold;
            if (m_readArmed && NormalBytes() > 0 && !over) {
                due |= FD_READ;
                m_readArmed = false;
            }
            if (m_writeDue && !over) {
                // R2: a connection reset by the time it is told has no room
                // to write.
                if (!m_reset)
                    due |= FD_WRITE;
                m_writeDue = false;
            }
            if (m_oobArmed && m_mark && !over) {
                due |= FD_OOB;
                m_oobArmed = false;
            }
            if (m_acceptArmed && m_listening && m_waiting > 0) {
                due |= FD_ACCEPT;
                m_acceptArmed = false;
            }
            if (!m_connects.empty()) {
                due |= FD_CONNECT;
                connectErrors.swap(m_connects);
            }
            const bool lastByteRead = !(m_mask & FD_READ) || NormalBytes() == 0;
            if (Ended() && !m_closeTold && lastByteRead) {
                due |= FD_CLOSE;
                m_closeTold = true;
            }
            if (due == 0)
                return;
            for (long bit = FD_READ; bit <= FD_CLOSE; bit <<= 1) {
                if (!(due & bit & m_mask))
                    continue;
                if (!IsChannel()) {
                    if (bit == FD_CONNECT) {
                        for (const int error : connectErrors)
                            seen.Event(bit, error);
                    } else {
                        seen.Event(bit, ConnectionError());
                    }
                } else if (bit == FD_READ) {
                    // C1: reads everything, stepping over an urgent byte.
                    m_before = m_after = 0;
                    m_mark = false;
                    m_readArmed = true;
                } else if (bit == FD_CLOSE) {
                    TellClose(seen, ConnectionError());
                }
            }
        }
    }

    Kind m_kind;
    long m_mask;
    bool m_open = false;
    bool m_selected = false;
    bool m_held = false;
    bool m_holdUsed = false;
    Link m_link = Link::none;
    // The stream as this socket reads it: bytes before an urgent mark, the
    // mark (an urgent byte not yet passed), bytes after it.
    int m_before = 0;
    bool m_mark = false;
    int m_after = 0;
    bool m_peerGone = false;
    bool m_reset = false;
    bool m_shut = false;
    bool m_closeTold = false;
    int m_lastError = 0;
    // What may be told: armed events, and FD_CONNECT's outcomes in order.
    bool m_readArmed = true;
    bool m_oobArmed = true;
    bool m_acceptArmed = true;
    bool m_writeDue = false;
    std::vector<int> m_connects;
    // A listener's.
    bool m_listening = false;
    int m_waiting = 0;
    // A channel's.
    std::deque<int> m_frames;
    int m_nextFrame = 0;
    bool m_onCloseTold = false;
    bool m_connectPending = false;
    // The step before, for pruning.
    Step m_last = Step::release;
};

}  // namespace contract
