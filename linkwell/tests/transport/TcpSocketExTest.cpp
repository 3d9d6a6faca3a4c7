#include "linkwell/transport/TcpSocketEx.h"

#include "linkwell/tests/GatedSocketCalls.h"
#include "linkwell/tests/RecordingSocketCalls.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Win32Error.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kBoundMs = 5000;

// Records the events in the order the event thread reports them and lets a
// test wait for one of them; a handler may act on the event thread.
class RecordingSocket : public CTcpSocketEx {
public:
    ~RecordingSocket() override { Close(); }

    std::function<void(RecordingSocket&, unsigned short)> handler;

    int Fd() const { return Handle(); }

    void OnEvent(unsigned short event, int error) override
    {
        if (handler)
            handler(*this, event);
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_errors.push_back(error);
        m_seen |= event;
        m_changed.Set();
    }

    // Waits until every bit of `events` has been reported.
    bool WaitFor(unsigned short events)
    {
        return WaitUntil([&] { return (m_seen & events) == events; });
    }
    // Waits until `event` has been reported `count` times in all.
    bool WaitForCount(unsigned short event, long count)
    {
        return WaitUntil([&] { return std::count(m_events.begin(), m_events.end(), event) >= count; });
    }

    std::vector<unsigned short> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The error told with each `event`, in order.
    std::vector<int> ErrorsOf(unsigned short event)
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> errors;
        for (size_t i = 0; i < m_events.size(); ++i) {
            if (m_events[i] == event)
                errors.push_back(m_errors[i]);
        }
        return errors;
    }

private:
    bool WaitUntil(const std::function<bool()>& done)
    {
        const uint64_t deadline = platform::CurrentClock().TickCount64() + kBoundMs;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (done())
                    return true;
            }
            const uint64_t now = platform::CurrentClock().TickCount64();
            if (now >= deadline || m_changed.Wait(static_cast<uint32_t>(deadline - now)) != platform::kWaitObject0)
                return false;
        }
    }

    std::mutex m_mutex;
    std::vector<unsigned short> m_events;
    std::vector<int> m_errors;
    unsigned short m_seen = 0;
    platform::Event m_changed{false, false};
};

unsigned LocalPort(CTcpSocket& socket)
{
    QString address;
    unsigned port = 0;
    EXPECT_EQ(socket.GetSockName(address, port), 1);
    return port;
}

int FdOf(const CTcpSocket& socket) { return static_cast<int>(static_cast<unsigned>(socket)); }

// A listening socket on loopback with one accepted connection to `client`.
struct LoopbackPair {
    CTcpSocket listener;
    CTcpSocket server;

    void Connect(CTcpSocket& client)
    {
        ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
        ASSERT_EQ(listener.Listen(), 1);
        // A socket with an event thread connects in the background.
        if (client.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)) != 1)
            ASSERT_EQ(CTcpSocket::GetLastError(), WSAEWOULDBLOCK);
        ASSERT_EQ(listener.Accept(server, nullptr, nullptr), 1);
    }

    // The other way round: `server` connects, and the connection is accepted
    // into `accepted`, whose events are then selected.
    void Accept(CTcpSocketEx& accepted, long eventMask)
    {
        ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
        ASSERT_EQ(listener.Listen(), 1);
        ASSERT_EQ(server.Socket(SOCK_STREAM), 1);
        ASSERT_EQ(server.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)), 1);
        ASSERT_EQ(listener.Accept(accepted, nullptr, nullptr), 1);
        ASSERT_EQ(accepted.AsyncSelect(eventMask), 1);
    }
};

TEST(TcpSocketEx, AReaderOfAFewBytesAtATimeGetsEveryByteBeforeThePeersClose)
{
    // A peer sends 100 bytes and closes; each FD_READ takes 10 of them.
    QByteArray received;
    int leftAtClose = -1;
    RecordingSocket client;
    client.handler = [&](RecordingSocket& socket, unsigned short event) {
        char buffer[10];
        if (event == FD_READ) {
            const int got = socket.Receive(buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                received.append(buffer, got);
        } else if (event == FD_CLOSE) {
            leftAtClose = socket.CountRecvBuff();
        }
    };
    ASSERT_EQ(client.Socket(SOCK_STREAM, FD_READ | FD_CLOSE), 1);
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Connect(client));

    QByteArray sent;
    for (int i = 0; i < 100; ++i)
        sent.append(static_cast<char>('0' + i % 43));
    ASSERT_EQ(pair.server.Send(sent.constData(), 100, 0), 100);
    ASSERT_EQ(pair.server.ShutDown(SHUT_WR), 1);
    ASSERT_TRUE(client.WaitFor(FD_CLOSE));
    // Read again after each receive that left data; the close once nothing
    // was left, and only then.
    EXPECT_EQ(received, sent);
    EXPECT_EQ(leftAtClose, 0);
    std::vector<unsigned short> events(10, FD_READ);
    events.push_back(FD_CLOSE);
    EXPECT_EQ(client.Events(), events);
}

TEST(TcpSocketEx, ReceiveReenablesReadForDataThatArrivesLater)
{
    RecordingSocket client;
    client.handler = [](RecordingSocket& socket, unsigned short event) {
        char buffer[16];
        if (event == FD_READ)
            socket.Receive(buffer, sizeof buffer, 0);
    };
    ASSERT_EQ(client.Socket(SOCK_STREAM, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 1);
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Connect(client));
    ASSERT_TRUE(client.WaitFor(FD_CONNECT));

    ASSERT_EQ(pair.server.Send("one", 3, 0), 3);
    ASSERT_TRUE(client.WaitFor(FD_READ));
    ASSERT_EQ(pair.server.Send("two", 3, 0), 3);
    pair.server.ShutDown(SHUT_WR);
    ASSERT_TRUE(client.WaitFor(FD_CLOSE));

    // Connect and the first write room come once; a read per receive; close last.
    const std::vector<unsigned short> events = client.Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], FD_WRITE);
    EXPECT_EQ(events[1], FD_CONNECT);
    EXPECT_EQ(events.back(), FD_CLOSE);
    EXPECT_GE(std::count(events.begin(), events.end(), FD_READ), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), FD_WRITE), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), FD_CLOSE), 1);
}

TEST(TcpSocketEx, AnEventThatClosesTheSocketEndsItsRound)
{
    // A connect's completion tells the first room to write and the connect
    // in one round; the socket closed on the first, the second is not told.
    RecordingSocket client;
    client.handler = [](RecordingSocket& socket, unsigned short event) {
        if (event == FD_WRITE)
            socket.Close();
    };
    ASSERT_EQ(client.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Connect(client));
    ASSERT_TRUE(client.WaitFor(FD_WRITE));
    // Waits for the event thread to end.
    client.AsyncSelect(0);
    EXPECT_EQ(client.Events(), std::vector<unsigned short>{FD_WRITE});
}

TEST(TcpSocketEx, ListeningSocketReportsAcceptAfterListenIsCalled)
{
    CTcpSocket accepted;
    RecordingSocket listener;
    listener.handler = [&accepted](RecordingSocket& socket, unsigned short event) {
        if (event == FD_ACCEPT)
            socket.Accept(accepted, nullptr, nullptr);
    };
    // The thread starts before the socket listens and must notice it later.
    ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ACCEPT | FD_CLOSE, QStringLiteral("127.0.0.1")), 1);
    ASSERT_EQ(listener.Listen(), 1);

    CTcpSocket client;
    ASSERT_EQ(client.Socket(SOCK_STREAM), 1);
    ASSERT_EQ(client.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)), 1);
    ASSERT_TRUE(listener.WaitFor(FD_ACCEPT));
    EXPECT_EQ(listener.Events(), std::vector<unsigned short>{FD_ACCEPT});
    ASSERT_TRUE(accepted.IsOpen());
    QString peer;
    unsigned peerPort = 0;
    ASSERT_EQ(accepted.GetPeerName(peer, peerPort), 1);
    EXPECT_EQ(peerPort, LocalPort(client));
}

TEST(TcpSocketEx, AnAcceptSelectionIsRecordedAndSelectedAgainByOtherSockets)
{
    using Selection = CTcpSocketEx::ListeningSelection;
    {
        // The listener leaves its connection pending, so FD_ACCEPT comes once
        // until something selects the listener's mask again.
        RecordingSocket listener;
        ASSERT_EQ(listener.Socket(SOCK_STREAM, FD_ACCEPT | FD_CLOSE), 1);
        const Selection recorded = CTcpSocketEx::GetListeningSelection();
        EXPECT_EQ(recorded.socket, listener.Fd());
        EXPECT_NE(recorded.event, -1);
        EXPECT_EQ(recorded.mask, FD_ACCEPT | FD_CLOSE);
        ASSERT_EQ(listener.Bind(0, QStringLiteral("127.0.0.1")), 1);
        ASSERT_EQ(listener.Listen(), 1);
        CTcpSocket client;
        ASSERT_EQ(client.Socket(SOCK_STREAM), 1);
        ASSERT_EQ(client.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)), 1);
        ASSERT_TRUE(listener.WaitForCount(FD_ACCEPT, 1));

        // Other masks leave the record alone and re-select the listener.
        for (const long mask : {long(FD_READ | FD_CLOSE), long(FD_ALL_EVENTS)}) {
            RecordingSocket other;
            ASSERT_EQ(other.Socket(SOCK_STREAM, mask), 1);
            ASSERT_TRUE(listener.WaitForCount(FD_ACCEPT, mask == FD_ALL_EVENTS ? 3 : 2)) << mask;
            EXPECT_EQ(CTcpSocketEx::GetListeningSelection(), recorded);
        }
        listener.Close();
        EXPECT_EQ(CTcpSocketEx::GetListeningSelection(), Selection{}) << "a closed listener is forgotten";
    }
    // With no listener recorded, a socket's start reaches no one.
    RecordingSocket alone;
    ASSERT_EQ(alone.Socket(SOCK_STREAM, FD_READ), 1);
    EXPECT_EQ(CTcpSocketEx::GetListeningSelection(), Selection{});
}

TEST(TcpSocketEx, FailedCountOnTheEventThreadClosesWithoutWaitingForItself)
{
    RecordingSocketCalls calls;
    linkwell::ScopedSocketCalls scope(calls);
    platform::Event closed(true, false);
    int countResult = 0;
    RecordingSocket client;
    client.handler = [&](RecordingSocket& socket, unsigned short event) {
        if (event != FD_READ || countResult != 0)
            return;
        calls.ioctlErrno = ECONNRESET;
        countResult = socket.CountRecvBuff();
        closed.Set();
    };
    ASSERT_EQ(client.Socket(SOCK_STREAM, FD_READ), 1);
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Connect(client));
    ASSERT_EQ(pair.server.Send("x", 1, 0), 1);

    ASSERT_EQ(closed.Wait(kBoundMs), platform::kWaitObject0);
    EXPECT_EQ(countResult, -1);
    EXPECT_FALSE(client.IsOpen());
    // Opened again at once, the socket gets a new event thread.
    calls.ioctlErrno.reset();
    ASSERT_EQ(client.Create(0, SOCK_DGRAM, FD_READ, QStringLiteral("127.0.0.1")), 1);
    CTcpSocket sender;
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    ASSERT_EQ(sender.SendTo("y", 1, LocalPort(client), QStringLiteral("127.0.0.1")), 1);
    EXPECT_TRUE(client.WaitForCount(FD_READ, 2));
}

TEST(TcpSocketEx, DatagramReadEventsAndCloseFromAnotherThread)
{
    RecordingSocket receiver;
    ASSERT_EQ(receiver.Create(0, SOCK_DGRAM, FD_READ | FD_WRITE, QStringLiteral("127.0.0.1")), 1);
    ASSERT_TRUE(receiver.WaitFor(FD_WRITE));
    CTcpSocket sender;
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    ASSERT_EQ(sender.SendTo("ping", 4, LocalPort(receiver), QStringLiteral("127.0.0.1")), 4);
    ASSERT_TRUE(receiver.WaitFor(FD_READ));
    EXPECT_EQ(receiver.Events(), (std::vector<unsigned short>{FD_WRITE, FD_READ}));

    // A new mask while the thread runs is only stored.
    EXPECT_EQ(receiver.AsyncSelect(FD_CLOSE), 1);
    receiver.Close();
    EXPECT_FALSE(receiver.IsOpen());
    EXPECT_EQ(static_cast<unsigned>(receiver), INVALID_SOCKET);
}

// A connection whose events are selected again (AsyncSelect(0), then a mask)
// goes on as its thread before left it: what comes after is told, and a close
// told before is not told again.
TEST(TcpSocketEx, AConnectionSelectedAgainGoesOnAsItsThreadLeftIt)
{
    GatedSocketCalls calls;
    const linkwell::ScopedSocketCalls scope(calls);
    constexpr long kMask = FD_READ | FD_CONNECT | FD_CLOSE;
    for (const bool accepted : {false, true}) {
        for (const bool closedBefore : {false, true}) {
            SCOPED_TRACE(std::string(accepted ? "accepted" : "connected") +
                         (closedBefore ? ", its close told before" : ", open"));
            QByteArray received;
            RecordingSocket socket;
            socket.handler = [&received](RecordingSocket& self, unsigned short event) {
                char buffer[16];
                const int got = event == FD_READ ? self.Receive(buffer, sizeof buffer, 0) : 0;
                if (got > 0)
                    received.append(buffer, got);
            };
            LoopbackPair pair;
            if (accepted) {
                ASSERT_NO_FATAL_FAILURE(pair.Accept(socket, kMask));
            } else {
                ASSERT_EQ(socket.Socket(SOCK_STREAM, kMask), 1);
                ASSERT_NO_FATAL_FAILURE(pair.Connect(socket));
                ASSERT_TRUE(socket.WaitFor(FD_CONNECT));
            }
            if (closedBefore) {
                ASSERT_EQ(pair.server.ShutDown(SHUT_WR), 1);
                ASSERT_TRUE(socket.WaitFor(FD_CLOSE));
            }
            ASSERT_EQ(socket.AsyncSelect(0), 1);
            ASSERT_EQ(socket.AsyncSelect(kMask), 1);
            if (closedBefore) {
                // The new thread knows of no connection: it waits, with
                // nothing to tell, without watching the socket.
                ASSERT_GE(calls.WaitIdle(-1), 0);
            } else {
                ASSERT_EQ(pair.server.Send("abc", 3, 0), 3);
                ASSERT_TRUE(socket.WaitFor(FD_READ));
                ASSERT_EQ(pair.server.ShutDown(SHUT_WR), 1);
                ASSERT_TRUE(socket.WaitFor(FD_CLOSE));
                EXPECT_EQ(received, QByteArray("abc"));
            }
            EXPECT_EQ(socket.ErrorsOf(FD_CLOSE), std::vector<int>{0});
        }
    }
}

// The peer's last byte is a stray urgent byte, then it closes. The count of
// bytes waiting stops at the urgent mark, so a reader that takes what it
// counts reads up to the mark; with nothing after the mark, the close is
// told, with its error.
TEST(TcpSocketEx, APeersCloseAfterAStrayUrgentByteIsTold)
{
    GatedSocketCalls calls;
    const linkwell::ScopedSocketCalls scope(calls);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        QByteArray received;
        RecordingSocket client;
        client.handler = [&received](RecordingSocket& self, unsigned short event) {
            const int waiting = event == FD_READ ? self.CountRecvBuff() : 0;
            QByteArray bytes(waiting > 0 ? waiting : 0, '\0');
            if (waiting > 0 && self.Receive(bytes.data(), waiting, 0) == waiting)
                received += bytes;
        };
        ASSERT_EQ(client.Socket(SOCK_STREAM, FD_READ | FD_CLOSE), 1);
        LoopbackPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.Connect(client));
        ASSERT_EQ(pair.server.Send("abcd", 4, 0), 4);
        ASSERT_EQ(pair.server.Send("!", 1, MSG_OOB), 1);
        if (reset) {
            calls.resetOnly = FdOf(pair.server);
            pair.server.SocketClose();
        } else {
            ASSERT_EQ(pair.server.ShutDown(SHUT_WR), 1);
        }
        ASSERT_TRUE(client.WaitFor(FD_CLOSE));
        EXPECT_EQ(received, QByteArray("abcd"));
        EXPECT_EQ(client.ErrorsOf(FD_CLOSE), std::vector<int>{reset ? WSAECONNRESET : 0});
    }
}

// A connect call on a socket whose connect made its connection is refused,
// whether the connection stands or its close has been told: FD_CONNECT tells
// the refusal, and no second connection (nor its close) comes of it.
TEST(TcpSocketEx, AConnectOnASocketWhoseConnectMadeItsConnectionIsRefused)
{
    GatedSocketCalls calls;
    const linkwell::ScopedSocketCalls scope(calls);
    for (const bool closeTold : {false, true}) {
        SCOPED_TRACE(closeTold ? "its close told" : "the connection standing");
        RecordingSocket client;
        ASSERT_EQ(client.Socket(SOCK_STREAM, FD_CONNECT | FD_CLOSE), 1);
        LoopbackPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.Connect(client));
        ASSERT_TRUE(client.WaitFor(FD_CONNECT));
        if (closeTold) {
            ASSERT_EQ(pair.server.ShutDown(SHUT_WR), 1);
            ASSERT_TRUE(client.WaitFor(FD_CLOSE));
        }
        // Whether the thread still watches the socket.
        const int watched = closeTold ? -1 : client.Fd();
        const int idle = calls.WaitIdle(watched);
        ASSERT_GE(idle, 0);

        EXPECT_EQ(client.Connect(QStringLiteral("127.0.0.1"), LocalPort(pair.listener)), 0);
        EXPECT_EQ(CTcpSocket::GetLastError(), WSAEISCONN);
        ASSERT_TRUE(calls.WaitIdleAfter(watched, idle));
        EXPECT_EQ(client.ErrorsOf(FD_CONNECT), (std::vector<int>{0, WSAEISCONN}));
        EXPECT_EQ(client.ErrorsOf(FD_CLOSE), closeTold ? std::vector<int>{0} : std::vector<int>{});
    }
}

// What ends a connection is kept for the calls after it. A send that meets
// the reset that follows the peer's own close (this library's close: a FIN,
// then an abortive close) keeps it, and FD_CLOSE and a later receive carry
// it; so does a reset told by FD_CLOSE. A send after this socket shut its own
// sending side is refused as such and ends nothing.
TEST(TcpSocketEx, TheErrorThatEndsAConnectionIsKeptForTheCallsAfterIt)
{
    enum class PeerEnd { libraryClose, orderly, bareReset };
    struct Case {
        const char* name;
        PeerEnd end;
        bool shutOwnSide;
        int sendError;  // 0: no send
        int closeError;
        int receiveError;  // 0: the receive gives 0
    };
    const Case cases[] = {
        {"a send meets the reset after the peer's close", PeerEnd::libraryClose, false,
         WSAECONNRESET, WSAECONNRESET, WSAECONNRESET},
        {"a send after the socket's own shutdown", PeerEnd::orderly, true, WSAESHUTDOWN, 0, 0},
        {"a bare reset", PeerEnd::bareReset, false, 0, WSAECONNRESET, WSAECONNRESET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedSocketCalls calls;
        const linkwell::ScopedSocketCalls scope(calls);
        RecordingSocket client;
        ASSERT_EQ(client.Socket(SOCK_STREAM, FD_CONNECT | FD_CLOSE), 1);
        LoopbackPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.Connect(client));
        ASSERT_TRUE(client.WaitFor(FD_CONNECT));
        if (c.shutOwnSide)
            ASSERT_EQ(client.ShutDown(SHUT_WR), 1);
        // The thread's first look after it has seen the peer's end waits
        // there: the send comes before the thread takes the close.
        ASSERT_GE(calls.WaitIdle(client.Fd()), 0);
        calls.HoldLookAt(client.Fd());
        switch (c.end) {
        case PeerEnd::libraryClose: pair.server.Close(); break;
        case PeerEnd::orderly: ASSERT_EQ(pair.server.ShutDown(SHUT_WR), 1); break;
        case PeerEnd::bareReset:
            calls.resetOnly = FdOf(pair.server);
            pair.server.SocketClose();
            break;
        }
        ASSERT_TRUE(calls.WaitHeld());
        if (c.end != PeerEnd::orderly)
            ASSERT_TRUE(ResetArrived(client.Fd()));
        if (c.sendError != 0) {
            EXPECT_EQ(client.Send("x", 1, 0), SOCKET_ERROR);
            EXPECT_EQ(CTcpSocket::GetLastError(), c.sendError);
        }
        calls.Release();
        ASSERT_TRUE(client.WaitFor(FD_CLOSE));
        EXPECT_EQ(client.ErrorsOf(FD_CLOSE), std::vector<int>{c.closeError});
        char byte = 0;
        EXPECT_EQ(client.Receive(&byte, 1, 0), c.receiveError != 0 ? SOCKET_ERROR : 0);
        if (c.receiveError != 0)
            EXPECT_EQ(CTcpSocket::GetLastError(), c.receiveError);
    }
}

// A listener tells a waiting connection once, however its thread's looks
// fall around Listen, and tells the next only after an accept. An accept with
// no connection waiting fails at once with WSAEWOULDBLOCK; the accepted
// socket blocks like any other.
TEST(TcpSocketEx, AListenerTellsAConnectionOnceAndASurplusAcceptDoesNotWait)
{
    GatedSocketCalls calls;
    const linkwell::ScopedSocketCalls scope(calls);
    RecordingSocket listener;
    ASSERT_EQ(listener.Socket(SOCK_STREAM, 0), 1);
    ASSERT_EQ(listener.Bind(0, QStringLiteral("127.0.0.1")), 1);
    // The thread takes what calls re-enabled and stops before its first
    // look; the socket then listens, and a connection waits when it looks.
    calls.HoldLookAt(listener.Fd());
    ASSERT_EQ(listener.AsyncSelect(FD_ALL_EVENTS), 1);
    ASSERT_TRUE(calls.WaitHeld());
    ASSERT_EQ(listener.Listen(), 1);
    CTcpSocket first;
    ASSERT_EQ(first.Socket(SOCK_STREAM), 1);
    ASSERT_EQ(first.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)), 1);
    const int idle = calls.IdleWaits(listener.Fd());
    calls.Release();
    ASSERT_TRUE(calls.WaitIdleAfter(listener.Fd(), idle));
    EXPECT_EQ(listener.Events(), std::vector<unsigned short>{FD_ACCEPT});

    CTcpSocket accepted;
    ASSERT_EQ(listener.Accept(accepted, nullptr, nullptr), 1);
    CTcpSocket surplus;
    auto accepting = std::async(std::launch::async, [&] {
        const int result = listener.Accept(surplus, nullptr, nullptr);
        return std::pair(result, CTcpSocket::GetLastError());
    });
    const bool returned = accepting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned)
        listener.Close();  // wakes an accept that waits
    EXPECT_TRUE(returned);
    EXPECT_EQ(accepting.get(), std::pair(0, WSAEWOULDBLOCK));
    EXPECT_FALSE(surplus.IsOpen());
    EXPECT_EQ(::fcntl(FdOf(accepted), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(listener.Fd(), F_GETFL) & O_NONBLOCK, 0);

    // The accept armed FD_ACCEPT again for the next connection.
    CTcpSocket second;
    ASSERT_EQ(second.Socket(SOCK_STREAM), 1);
    ASSERT_EQ(second.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)), 1);
    EXPECT_TRUE(listener.WaitForCount(FD_ACCEPT, 2));
}

}  // namespace
