#pragma once

// Runs one sequence of steps (SocketContractModel.h) against the real socket
// classes on loopback and tells what each step gave, in the model's words.
//
// How each interleaving is forced, never by repetition or a sleep:
//  - Every step starts and ends with the event thread settled: it waits in
//    poll() without a time-out and nothing it waits for is ready
//    (HoldingSocketCalls::Settled), and it has gone through one more round
//    since (a nudge), so nothing queued for it is left untold.
//  - A peer's step is delivered whole while the thread is held (below), and
//    the step waits until the system shows it (the bytes in this socket's
//    receive queue, the FIN or the reset arrived, the connection queued at
//    the listener): the thread sees the step at once, or not at all.
//  - `hold` wakes the thread for a round (a nudge that ends its wait as a
//    signal would) and holds it where the round begins to look at its socket:
//    it has taken the events re-enabled and the connect calls made until then,
//    and sees what the later steps do only when released.
//  - A Close or AsyncSelect(0) while the thread is held runs on another
//    thread; the held thread is let go once its stop event is signalled.
//  - A channel's waits run on the fake clock: a Connect that is not answered
//    and a zgethdr with nothing to take wait until the clock is moved, and it
//    is moved only once they wait (or after a bound, when the code keeps
//    waiting where the model says it returns at once).
//  - An accept that would block in the system is seen before it blocks (a
//    blocking listening socket with nothing waiting); a connection made for
//    the purpose then lets it go.

#include "linkwell/frames/CommEth.h"
#include "linkwell/tests/HoldingSocketCalls.h"
#include "linkwell/tests/contract/SocketContractModel.h"
#include "linkwell/transport/TcpSocketEx.h"
#include "platform/Clock.h"
#include "platform/Win32Error.h"

#include <linux/sockios.h>
#include <linux/tcp.h>  // tcp_info with tcpi_bytes_received
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <future>
#include <algorithm>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace contract {

// Free on the tree's loopback addresses (see the other tests' 127.0.0.x).
inline const QString kContractAddress = QStringLiteral("127.0.0.203");

// What the socket tells, as the model words it, in the order told.
class Told {
public:
    void Add(const std::string& word)
    {
        std::lock_guard lock(m_mutex);
        m_words += (m_words.empty() ? "" : " ") + word;
    }
    std::string Take()
    {
        std::lock_guard lock(m_mutex);
        std::string words;
        words.swap(m_words);
        return words;
    }

private:
    std::mutex m_mutex;
    std::string m_words;
};

inline std::string EventWord(unsigned short event, int error)
{
    Seen seen;
    seen.Event(event, error);
    // "| FD_X": the told half of an observation.
    return seen.Text().substr(3);
}

class EventSocket : public CTcpSocketEx {
public:
    explicit EventSocket(Told& told) : m_told(told) {}
    ~EventSocket() override { Close(); }
    void OnEvent(unsigned short event, int error) override { m_told.Add(EventWord(event, error)); }
    int Fd() const { return Handle(); }

private:
    Told& m_told;
};

class ChannelSocket : public CCommEth {
public:
    explicit ChannelSocket(Told& told) : m_told(told) {}
    ~ChannelSocket() override { Close(); }
    void OnClose(int error) override { m_told.Add("OnClose(" + std::to_string(error) + ")"); }
    int Fd() const { return Handle(); }

private:
    Told& m_told;
};

class SequenceRun {
public:
    SequenceRun(Kind kind, long mask, HoldingSocketCalls& calls, platform::FakeClock& clock)
        : m_kind(kind), m_mask(mask), m_calls(calls), m_clock(clock)
    {
        HoldingSocketCalls::DriverThread();
    }

    ~SequenceRun()
    {
        if (m_held)
            m_calls.Release();
        if (m_channel && m_pendingConnect.valid()) {
            // Whatever the close does for it, the time-out ends it.
            m_channel->Close();
            while (m_pendingConnect.wait_for(std::chrono::milliseconds(10)) !=
                   std::future_status::ready)
                m_clock.Advance(5000);
        }
        if (m_socket)
            m_socket->Close();
        if (m_channel)
            m_channel->Close();
        m_calls.Follow(-1);
    }

    std::string SetUp()
    {
        Seen seen;
        if (!m_listener.CTcpSocket::Create(0, SOCK_STREAM, FD_ALL_EVENTS, kContractAddress) ||
            !m_listener.Listen())
            return "(no listener)";
        m_port = LocalPort(m_listener);
        if (IsChannel())
            m_channel = std::make_unique<ChannelSocket>(m_told);
        else
            m_socket = std::make_unique<EventSocket>(m_told);
        CTcpSocketEx& subject = Subject();
        bool opened = false;
        switch (m_kind) {
        case Kind::connecting:
        case Kind::channel: opened = Open(); break;
        case Kind::listening:
            opened = subject.CTcpSocket::Create(0, SOCK_STREAM, m_mask, kContractAddress) == 1;
            if (opened) {
                m_calls.Follow(Fd());
                opened = subject.AsyncSelect(m_mask) == 1;
            }
            break;
        case Kind::accepted:
            opened = m_peer.Socket(SOCK_STREAM) && m_peer.Connect(kContractAddress, m_port) &&
                     m_listener.CTcpSocket::Accept(subject, nullptr, nullptr);
            if (opened) {
                m_calls.Follow(Fd());
                opened = subject.AsyncSelect(m_mask) == 1;
            }
            break;
        case Kind::channelAccepted:
            // The accepted socket is followed before CCommEth::Accept starts
            // its thread.
            m_calls.FollowAcceptedFrom(static_cast<int>(static_cast<unsigned>(m_listener)));
            opened = m_peer.Socket(SOCK_STREAM) && m_peer.Connect(kContractAddress, m_port) &&
                     m_listener.Accept(subject, nullptr, nullptr);
            break;
        }
        if (!opened)
            return "(no socket)";
        // A second connect call goes where the connection goes.
        if (m_kind == Kind::accepted || m_kind == Kind::channelAccepted)
            m_target = LocalPort(m_peer);
        m_stopped = false;
        return Finish(seen);
    }

    std::string Apply(Step step)
    {
        Seen seen;
        CTcpSocketEx& subject = Subject();
        char buffer[64];
        switch (step) {
        case Step::bytes: {
            QByteArray frame(5, '\0');
            frame[0] = static_cast<char>(zframe::ZACK);
            zframe::stohdr(reinterpret_cast<unsigned char*>(frame.data()) + 1,
                           static_cast<unsigned long>(m_frames++));
            const uint64_t before = BytesReceived();
            PeerStep([&] {
                m_peer.Send(frame.constData(), 5, 0);
                Delivered(before + 5);
            });
            break;
        }
        case Step::urgent: {
            const uint64_t before = BytesReceived();
            PeerStep([&] {
                m_peer.Send("!", 1, MSG_OOB);
                Delivered(before + 1);
            });
            break;
        }
        case Step::fin:
            PeerStep([&] {
                m_peer.ShutDown(SHUT_WR);
                Arrived(POLLRDHUP);
            });
            break;
        case Step::reset:
            PeerStep([&] {
                m_calls.resetOnly = static_cast<int>(static_cast<unsigned>(m_peer));
                m_peer.SocketClose();
                m_calls.resetOnly = -1;
                Arrived(POLLHUP | POLLERR);
            });
            break;
        case Step::libClose:
            // Its FIN and its reset are two segments: the thread sees them
            // together, as the model's one step.
            PeerStep([&] {
                m_peer.SocketClose();
                Arrived(POLLHUP | POLLERR);
            });
            break;
        case Step::dial:
            PeerStep([&] {
                auto dialer = std::make_unique<CTcpSocket>();
                if (dialer->Socket(SOCK_STREAM))
                    dialer->Connect(kContractAddress, LocalPort(subject));
                m_dialers.push_back(std::move(dialer));
                Queued(++m_waiting);
            });
            break;
        case Step::connect:
            // The system answers for the listener: the connection is queued
            // whatever the connect call made of it.
            ConnectTo(seen, m_port);
            m_listener.CTcpSocket::Accept(m_peer, nullptr, nullptr);
            break;
        case Step::refused: ConnectTo(seen, RefusedPort()); break;
        case Step::unanswered: ConnectTo(seen, FullPort()); break;
        case Step::connectAgain: ConnectTo(seen, m_target); break;
        case Step::recvSome: {
            auto received = Bounded([&] {
                const int got = subject.Receive(buffer, 1, 0);
                return std::pair(got, CTcpSocket::GetLastError());
            });
            if (received)
                seen.DataCall("recv", received->first, received->second);
            else
                seen.Call("recv", -99);  // blocked
            break;
        }
        case Step::recvCounted: {
            const int count = subject.CountRecvBuff();
            seen.Call("count", count);
            if (count > 0) {
                const int got = subject.Receive(buffer, std::min<int>(count, sizeof buffer), 0);
                seen.DataCall("recv", got, CTcpSocket::GetLastError());
            }
            break;
        }
        case Step::send:
            if (m_channel) {
                const unsigned char header[4] = {1, 0, 0, 0};
                seen.Call("zsbhdr", m_channel->zsbhdr(4, zframe::ZACK, header));
            } else {
                const int sent = subject.Send("12345", 5, 0);
                seen.DataCall("send", sent, CTcpSocket::GetLastError());
            }
            break;
        case Step::shutDown: {
            const int result = subject.ShutDown(SHUT_WR);
            if (result == 1)
                seen.Call("shutdown", result);
            else
                seen.Call("shutdown", result, CTcpSocket::GetLastError());
            break;
        }
        case Step::deselect:
            Stop([&] { subject.AsyncSelect(0); });
            m_stopped = true;
            break;
        case Step::reselect:
            subject.AsyncSelect(m_mask);
            m_stopped = false;
            break;
        case Step::close:
            Stop([&] { subject.Close(); });
            m_stopped = true;
            if (m_pendingConnect.valid())
                CallResult(seen, "Connect", FinishPendingConnect());
            break;
        case Step::listen: {
            const int result = subject.Listen();
            if (result == 1)
                seen.Call("listen", result);
            else
                seen.Call("listen", result, CTcpSocket::GetLastError());
            break;
        }
        case Step::accept: Accept(seen); break;
        case Step::otherStarts: {
            Told ignored;
            EventSocket other(ignored);
            other.Socket(SOCK_STREAM, FD_READ | FD_CLOSE);
            other.Close();
            break;
        }
        case Step::take: Take(seen); break;
        case Step::timeOut:
            m_clock.Advance(5000);
            CallResult(seen, "Connect", FinishPendingConnect());
            break;
        case Step::reopen:
            if (m_channel->CTcpSocket::Socket(SOCK_STREAM, m_mask)) {
                m_calls.Follow(Fd());
                m_channel->AsyncSelect(m_mask);
                m_stopped = false;
            }
            break;
        case Step::hold:
            m_held = HoldForAMoment();
            if (!m_held)
                m_told.Add("(hold not reached)");
            break;
        case Step::release:
            if (m_held)
                m_calls.Release();
            m_held = false;
            break;
        }
        return Finish(seen);
    }

private:
    static unsigned LocalPort(CTcpSocket& socket)
    {
        QString address;
        unsigned port = 0;
        socket.GetSockName(address, port);
        return port;
    }

    bool IsChannel() const { return m_kind == Kind::channel || m_kind == Kind::channelAccepted; }
    CTcpSocketEx& Subject()
    {
        return m_channel ? static_cast<CTcpSocketEx&>(*m_channel) : *m_socket;
    }
    int Fd() const { return m_channel ? m_channel->Fd() : m_socket->Fd(); }

    // Opens the socket to connect, its thread followed from its start.
    bool Open()
    {
        if (!Subject().CTcpSocket::Socket(SOCK_STREAM, m_mask))
            return false;
        m_calls.Follow(Fd());
        m_stopped = false;
        return Subject().AsyncSelect(m_mask) == 1;
    }

    // A peer's step, delivered whole before the thread looks: the system
    // takes a segment in more than one move (a FIN's sequence number before
    // the shut-down it brings), and a thread that looked in between would
    // see a state that no step of the model makes.
    template <typename Deliver>
    void PeerStep(Deliver deliver)
    {
        const bool holding = !m_held && !m_stopped && Subject().IsOpen() && HoldForAMoment();
        deliver();
        if (holding)
            m_calls.Release();
    }

    // Wakes the settled thread for a round and holds it where it begins to
    // look at its socket.
    bool HoldForAMoment()
    {
        m_calls.HoldNext(HoldingSocketCalls::Point::look);
        m_calls.Nudge();
        if (m_calls.WaitHeld())
            return true;
        m_calls.Release();
        return false;
    }

    // The step ends once the thread has told what it had to: what the
    // calls gave, then what was told.
    std::string Finish(Seen& seen)
    {
        if (!m_held && !m_stopped && Subject().IsOpen() && !m_calls.WaitSettledAfterARound())
            m_told.Add("(no settle)");
        const std::string told = Seen::Canonical(m_told.Take());
        std::string text = seen.Text();
        return text.substr(0, text.size() - 3) + " | " + told;
    }

    // Waits (bounded) until the system shows the condition on the socket.
    bool Arrived(short condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{Fd(), condition, 0};
            if (::poll(&entry, 1, 5) == 1 && (entry.revents & condition))
                return true;
        }
        return false;
    }
    // The bytes this socket's connection has received in order so far.
    uint64_t BytesReceived()
    {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(Fd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            return 0;
        return info.tcpi_bytes_received;
    }
    // Waits (bounded) until the peer's bytes are in this socket's receive queue.
    bool Delivered(uint64_t count)
    {
        for (int i = 0; i < 5000; ++i) {
            if (BytesReceived() >= count)
                return true;
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 1);
        }
        return false;
    }
    // Waits (bounded) until the listener's queue holds `count` connections.
    bool Queued(int count)
    {
        for (int i = 0; i < 5000; ++i) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::getsockopt(Fd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
                static_cast<int>(info.tcpi_unacked) >= count)
                return true;
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 1);
        }
        return false;
    }

    // Runs the call on a thread of the test's; nothing when it has not
    // returned within the bound (it is then left to the socket's close).
    template <typename Call>
    auto Bounded(Call call) -> std::optional<decltype(call())>
    {
        auto result = std::async(std::launch::async, [call] {
            HoldingSocketCalls::DriverThread();
            return call();
        });
        if (result.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
            return result.get();
        Subject().Close();
        result.wait();
        return std::nullopt;
    }

    // Stops the thread from another thread; one held is let go once its stop
    // event is signalled, so that it sees the stop where it was held.
    template <typename Call>
    void Stop(Call call)
    {
        if (!m_held) {
            // The test's thread is already another thread than the event thread.
            call();
            return;
        }
        const uint32_t before = m_calls.SignalledOwnEvents();
        auto stopping = std::async(std::launch::async, [call] {
            HoldingSocketCalls::DriverThread();
            call();
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((m_calls.SignalledOwnEvents() & ~before) == 0 &&
               std::chrono::steady_clock::now() < deadline &&
               stopping.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        }
        m_calls.Release();
        m_held = false;
        stopping.wait();
    }

    static void CallResult(Seen& seen, const char* name, std::pair<int, int> result)
    {
        if (result.first == 1)
            seen.Call(name, 1);
        else
            seen.Call(name, result.first, result.second);
    }

    // A connect call to the port: the socket's own (at once), or the
    // channel's (which waits for its outcome on the fake clock).
    void ConnectTo(Seen& seen, unsigned port)
    {
        m_target = port;
        if (!m_channel) {
            const int result = Subject().CTcpSocket::Connect(kContractAddress, port);
            int error = result == 1 ? 0 : CTcpSocket::GetLastError();
            // A loopback connect may be refused at once or while under way.
            if (port == m_refusedPort && error == WSAECONNREFUSED)
                error = WSAEWOULDBLOCK;
            CallResult(seen, "connect", {result, error});
            if (!IsFull(port))
                Arrived(POLLOUT | POLLERR | POLLHUP);
            return;
        }
        const uint64_t deadline = m_clock.TickCount64() + 5000;
        m_pendingConnect = std::async(std::launch::async, [this, port] {
            HoldingSocketCalls::DriverThread();
            const int result = m_channel->Connect(kContractAddress, port);
            return std::pair(result, result == 1 ? 0 : CTcpSocket::GetLastError());
        });
        if (IsFull(port)) {
            // Left waiting on the clock; it ends with the close or the time-out.
            if (m_clock.WaitForWaiterUntil(deadline, 3000) ||
                m_pendingConnect.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
        }
        CallResult(seen, "Connect", FinishPendingConnect());
    }

    // The result of the channel's Connect: at once, or else (bounded) after
    // the clock has passed its 5,000 ms.
    std::pair<int, int> FinishPendingConnect()
    {
        for (int round = 0; round < 4; ++round) {
            // A loopback connect is answered in milliseconds; the bound only
            // costs time where the code keeps waiting.
            if (m_pendingConnect.wait_for(std::chrono::seconds(round == 0 ? 2 : 1)) ==
                std::future_status::ready)
                return m_pendingConnect.get();
            m_clock.Advance(5000);
        }
        m_pendingConnect.wait();
        return m_pendingConnect.get();
    }

    void Accept(Seen& seen)
    {
        m_calls.ForgetAcceptBlocks();
        CTcpSocket connection;
        auto accepting = std::async(std::launch::async, [&] {
            HoldingSocketCalls::DriverThread();
            const int result = Subject().Accept(connection, nullptr, nullptr);
            return std::pair(result, result == 1 ? 0 : CTcpSocket::GetLastError());
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (accepting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               !m_calls.AcceptBlocks() && std::chrono::steady_clock::now() < deadline) {
        }
        if (m_calls.AcceptBlocks()) {
            seen.Call("accept", -99);  // blocked in the system
            CTcpSocket releasing;
            releasing.Socket(SOCK_STREAM);
            releasing.Connect(kContractAddress, LocalPort(Subject()));
            accepting.wait();
            // What the connection made to let it go brings is not the step's.
            m_calls.WaitSettled();
            m_told.Take();
            return;
        }
        const std::pair<int, int> result = accepting.get();
        if (result.first == 1)
            --m_waiting;
        CallResult(seen, "accept", result);
    }

    // zgethdr: at once, or once it waits on the clock, after its time-out.
    void Take(Seen& seen)
    {
        const uint64_t deadline = m_clock.TickCount64() + m_channel->GetTimeOut();
        auto taking = std::async(std::launch::async, [this] {
            HoldingSocketCalls::DriverThread();
            unsigned char header[4] = {};
            const int type = m_channel->zgethdr(header);
            return type == zframe::ZACK ? 3000 + static_cast<int>(zframe::rclhdr(header)) : type;
        });
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (taking.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < bound) {
            if (m_clock.WaitForWaiterUntil(deadline, 1))
                m_clock.Advance(m_channel->GetTimeOut());
        }
        seen.Call("take", taking.get());
    }

    bool IsFull(unsigned port) const { return m_fullPort != 0 && port == m_fullPort; }

    unsigned RefusedPort()
    {
        if (m_refusedPort == 0) {
            CTcpSocket let;
            let.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kContractAddress);
            m_refusedPort = LocalPort(let);
        }
        return m_refusedPort;
    }
    // A listener whose queue (backlog 0) is full: a new connection's SYN is
    // dropped, as by an address that does not answer.
    unsigned FullPort()
    {
        if (m_fullPort == 0) {
            m_full.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kContractAddress);
            m_full.Listen(0);
            m_filler.Socket(SOCK_STREAM);
            m_fullPort = LocalPort(m_full);
            m_filler.Connect(kContractAddress, m_fullPort);
        }
        return m_fullPort;
    }

    Kind m_kind;
    long m_mask;
    HoldingSocketCalls& m_calls;
    platform::FakeClock& m_clock;
    Told m_told;
    // The peer's side: its listener (a channel's, so that it can accept a
    // channel too) and its end of the connection.
    CCommEth m_listener;
    unsigned m_port = 0;
    CTcpSocket m_peer;
    std::vector<std::unique_ptr<CTcpSocket>> m_dialers;
    CTcpSocket m_full;
    CTcpSocket m_filler;
    unsigned m_fullPort = 0;
    unsigned m_refusedPort = 0;
    unsigned m_target = 0;
    std::unique_ptr<EventSocket> m_socket;
    std::unique_ptr<ChannelSocket> m_channel;
    std::future<std::pair<int, int>> m_pendingConnect;
    int m_frames = 0;
    int m_waiting = 0;
    bool m_held = false;
    bool m_stopped = true;
};

}  // namespace contract
