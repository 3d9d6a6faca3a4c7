/*
 * Exercises CTcpSocket against real sockets, mostly on the loopback address, and against a
 * recording layer of system calls. Sockets are opened with port 0 and the port the system picked
 * is read back, so no fixed port has to be free. Where a call must be counted, made to fail or
 * kept from the network, a RecordingSocketCalls object is put in place by ScopedSocketCalls, and
 * the test then inspects what it noted. Failures are checked by return value and mostly also by
 * CTcpSocket::GetLastError, which is expected to give Winsock codes.
 */
#include "linkwell/transport/TcpSocket.h"

#include "linkwell/tests/RecordingSocketCalls.h"
#include "testsupport/DebugLines.h"
#include "platform/Event.h"
#include "platform/Win32Error.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <thread>

#include <cstring>

namespace {

using testsupport::DebugLines;

// Gives the port the system assigned to a socket bound to port 0, which a peer needs to address
// it. It uses EXPECT because gtest's fatal ASSERT macros only compile in functions that return
// void.
unsigned LocalPort(CTcpSocket& socket)
{
    QString address;
    unsigned port = 0;
    EXPECT_EQ(socket.GetSockName(address, port), 1);
    return port;
}

// Polls the raw descriptor that the conversion to unsigned yields. A timeout (0) and a poll error
// (-1) both come back as false.
bool WaitReadable(CTcpSocket& socket, int timeoutMs = 5000)
{
    pollfd entry{static_cast<int>(static_cast<unsigned>(socket)), POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) == 1;
}

// Bounds receives to five seconds, so that a lost datagram fails the test instead of hanging it. A
// failed ASSERT in here returns from this helper only; the calling test goes on.
void SetReceiveTimeout(CTcpSocket& socket)
{
    const timeval bound{5, 0};
    ASSERT_EQ(socket.SetSockOpt(SO_RCVTIMEO, &bound, sizeof bound, SOL_SOCKET), 1);
}

TEST(TcpSocketBind, TextsThatAreNoUsableAddressFailWithInvalidAndNeverBind)
{
    for (const char* text : {"255.255.255.255", "300.1.1.1", "panel.local", "", "1.2.3.4.5"}) {
        SCOPED_TRACE(text);
        RecordingSocketCalls calls;
        linkwell::ScopedSocketCalls scope(calls);
        CTcpSocket socket;
        ASSERT_EQ(socket.Socket(SOCK_DGRAM), 1);
        // Clears the error left by earlier calls, so that the code checked below can only come
        // from Bind.
        platform::SetLastError(0);
        EXPECT_EQ(socket.Bind(0, QString::fromLatin1(text)), 0);
        EXPECT_EQ(CTcpSocket::GetLastError(), WSAEINVAL);
        // No recorded bind shows that the text was turned down before the system was asked, and
        // the socket stays open for another try.
        EXPECT_EQ(calls.Count("bind"), 0);
        EXPECT_TRUE(socket.IsOpen());
    }
}

TEST(TcpSocketBind, NullAddressBindsAnyAddressAndDottedTextBindsThatAddress)
{
    CTcpSocket any;
    ASSERT_EQ(any.Socket(SOCK_DGRAM), 1);
    // With the address left out, the socket listens on all interfaces; port 0 lets the system
    // choose, hence the check for a nonzero port.
    ASSERT_EQ(any.Bind(0), 1);
    QString address;
    unsigned port = 0;
    ASSERT_EQ(any.GetSockName(address, port), 1);
    EXPECT_EQ(address, QStringLiteral("0.0.0.0"));
    EXPECT_NE(port, 0u);

    CTcpSocket loopback;
    ASSERT_EQ(loopback.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    ASSERT_EQ(loopback.GetSockName(address, port), 1);
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
}

// Create opens and binds in one call. When the bind half fails, closing the half-made socket must
// not overwrite the error that explains the failure.
TEST(TcpSocketCreate, FailedBindClosesTheSocketAndKeepsTheBindError)
{
    CTcpSocket socket;
    EXPECT_EQ(socket.Create(0, SOCK_STREAM, FD_ALL_EVENTS, QStringLiteral("no address")), 0);
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAEINVAL);
    EXPECT_EQ(static_cast<unsigned>(socket), INVALID_SOCKET);
}

TEST(TcpSocketClosed, DataCallsAnswerMinusOneAndCloseChangesNothing)
{
    RecordingSocketCalls calls;
    linkwell::ScopedSocketCalls scope(calls);
    {
        // The inner block ends the socket's life while the recorder is still in place, so a system
        // call made by the destructor would show up in the final check as well.
        CTcpSocket socket;
        char buffer[8] = {};
        EXPECT_EQ(socket.Read(buffer, sizeof buffer), -1);
        EXPECT_EQ(socket.Write(buffer, sizeof buffer), -1);
        EXPECT_EQ(socket.CountRecvBuff(), -1);
        // Close on a closed socket returns the last error as it stands: the seeded WSAECONNRESET
        // comes back unchanged.
        platform::SetLastError(WSAECONNRESET);
        EXPECT_EQ(socket.Close(), WSAECONNRESET);
        EXPECT_FALSE(socket.IsOpen());
    }
    EXPECT_TRUE(calls.Calls().empty());
}

TEST(TcpSocketCountRecvBuff, OnlyTimeoutAndWouldBlockKeepTheSocketOpen)
{
    // One injected errno with the answer and the open state expected after it.
    struct Case {
        int error;
        int result;
        bool open;
    };
    for (const Case& c : {Case{EWOULDBLOCK, 0, true}, Case{ETIMEDOUT, 0, true}, Case{ECONNRESET, -1, false},
                          Case{EBADF, -1, false}}) {
        SCOPED_TRACE(c.error);
        RecordingSocketCalls calls;
        linkwell::ScopedSocketCalls scope(calls);
        CTcpSocket socket;
        ASSERT_EQ(socket.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
        // The error is injected only after Create has succeeded, so that it strikes the byte count
        // and not the setup. ETIMEDOUT, for example, must give 0 and an open socket, ECONNRESET
        // must give -1 and a closed one.
        calls.ioctlErrno = c.error;
        EXPECT_EQ(socket.CountRecvBuff(), c.result);
        EXPECT_EQ(socket.IsOpen() != 0, c.open);
    }
}

TEST(TcpSocketDatagram, SendToAndReceiveFromReportTheSenderOverLoopback)
{
    CTcpSocket receiver;
    CTcpSocket sender;
    ASSERT_EQ(receiver.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    SetReceiveTimeout(receiver);

    // sizeof counts the terminating zero, so 15 characters travel as 16 bytes and the received
    // buffer can be compared as a C string.
    const char probe[] = "probe-16-bytes!";
    ASSERT_EQ(sender.SendTo(probe, sizeof probe, LocalPort(receiver), QStringLiteral("127.0.0.1")),
              static_cast<int>(sizeof probe));
    // CountRecvBuff reports only what is there at the moment, so the datagram must have arrived
    // before it is asked.
    ASSERT_TRUE(WaitReadable(receiver));
    EXPECT_EQ(receiver.CountRecvBuff(), static_cast<int>(sizeof probe));

    char buffer[64] = {};
    QString from;
    unsigned fromPort = 0;
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), static_cast<int>(sizeof probe));
    EXPECT_STREQ(buffer, probe);
    EXPECT_EQ(from, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fromPort, LocalPort(sender));
    // Taking the one datagram out leaves nothing to count.
    EXPECT_EQ(receiver.CountRecvBuff(), 0);
}

// A SendTo without a host goes to the limited broadcast address. The test first sees it refused,
// then delivered once SO_BROADCAST is set, and last looks at the address handed to the system.
TEST(TcpSocketDatagram, NullHostBroadcastsOnlyWithTheBroadcastOption)
{
    CTcpSocket receiver;
    ASSERT_EQ(receiver.Create(0, SOCK_DGRAM), 1);  // any address: broadcasts arrive there
    SetReceiveTimeout(receiver);
    CTcpSocket sender;
    // Bound to loopback, the limited broadcast leaves through the loopback device only.
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    const unsigned port = LocalPort(receiver);

    {
        // The log lives in its own block, so it covers the refused send alone; one failure must
        // write exactly one line.
        DebugLines log;
        EXPECT_EQ(sender.SendTo("x", 1, port), SOCKET_ERROR);
        EXPECT_EQ(CTcpSocket::GetLastError(), WSAEACCES);
        ASSERT_EQ(log.Lines().size(), 1);
        EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("The requested address is a broadcast address")));
    }

    const int on = 1;
    ASSERT_EQ(sender.SetSockOpt(SO_BROADCAST, &on, sizeof on, SOL_SOCKET), 1);
    ASSERT_EQ(sender.SendTo("hello", 5, port), 5);
    char buffer[16] = {};
    QString from;
    unsigned fromPort = 0;
    ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 5);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("hello"));
    EXPECT_EQ(fromPort, LocalPort(sender));

    RecordingSocketCalls calls;
    // This send is only recorded and not passed on, so the destination can be read back without
    // another broadcast going out.
    calls.swallowSendTo = true;
    linkwell::ScopedSocketCalls scope(calls);
    ASSERT_EQ(sender.SendTo("x", 1, 1234), 1);
    // The address and port are stored in network byte order and must be converted before
    // comparing; 0xFFFFFFFF is 255.255.255.255.
    EXPECT_EQ(ntohl(calls.lastSendTo.sin_addr.s_addr), 0xFFFFFFFFu);
    EXPECT_EQ(ntohs(calls.lastSendTo.sin_port), 1234);
}

TEST(TcpSocketDatagram, CloseReleasesAThreadWaitingInReceiveFromAndClosesOnlyAfterItLeft)
{
    // Tells when the receiver is about to wait in the system call, and notes
    // when it came back, so that the close can be seen to follow it.
    struct EnteringCalls : RecordingSocketCalls {
        platform::Event entered{true, false};
        int receiveFd = -1;
        ssize_t RecvFrom(int fd, void* buffer, size_t length, int flags, sockaddr* from,
                         socklen_t* fromLength) override
        {
            receiveFd = fd;
            // Signalled just before the blocking call, since nothing can be signalled from within
            // it. Close may therefore run shortly before the wait begins or during it, and the
            // expected outcome is the same.
            entered.Set();
            const ssize_t n = RecordingSocketCalls::RecvFrom(fd, buffer, length, flags, from, fromLength);
            Note("recvfrom returned");
            return n;
        }
    } calls;
    linkwell::ScopedSocketCalls scope(calls);
    CTcpSocket socket;
    ASSERT_EQ(socket.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    // The number is taken now because the conversion no longer yields it once the socket is
    // closed.
    const int fd = static_cast<int>(static_cast<unsigned>(socket));
    platform::Event returned(true, false);
    // Both start with values the checks below reject, so a receiver that never stored its outcome
    // cannot pass.
    int result = 1;
    int error = 0;
    std::thread receiver([&] {
        char buffer[16];
        QString from;
        unsigned port = 0;
        result = socket.ReceiveFrom(buffer, sizeof buffer, from, port);
        error = CTcpSocket::GetLastError();
        returned.Set();
    });
    // This is EXPECT and not ASSERT because leaving the test with an unjoined std::thread would
    // terminate the whole program.
    EXPECT_EQ(calls.entered.Wait(5000), platform::kWaitObject0);
    socket.Close();
    const uint32_t wait = returned.Wait(5000);
    // result and error are written by the receiver thread without a lock; the join is what makes
    // reading them here well defined.
    receiver.join();
    EXPECT_EQ(wait, platform::kWaitObject0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
    EXPECT_EQ(calls.receiveFd, fd);
    // The number was given back only once the reader had left the call.
    const std::vector<std::string> made = calls.Calls();
    const auto left = std::find(made.begin(), made.end(), "recvfrom returned");
    const auto closed = std::find(made.begin(), made.end(), "close");
    ASSERT_NE(left, made.end());
    ASSERT_NE(closed, made.end());
    // The calls are recorded in the order they were made, so the smaller index happened first.
    EXPECT_LT(left - made.begin(), closed - made.begin());
    // On Linux closing a descriptor does not wake a thread blocked on it; shutting the socket down
    // does, and once is enough.
    EXPECT_EQ(std::count(made.begin(), made.end(), "shutdown"), 1);

    // A call after the close never reaches a socket that got the number since.
    CTcpSocket reuser;
    // The system hands out the lowest free descriptor, so this socket is likely to get the number
    // just released.
    ASSERT_EQ(reuser.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    char buffer[16];
    QString from;
    unsigned port = 0;
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from, port), SOCKET_ERROR);
    // The late call did reach RecvFrom, which overwrote the earlier fd, but with -1 instead of the
    // old number.
    EXPECT_EQ(calls.receiveFd, -1);
}

TEST(TcpSocketDatagram, HostNamesGoThroughTheResolverAndUnknownNamesAreInvalid)
{
    // Knows one name only, so no test asks a real name service.
    struct OneNameCalls : RecordingSocketCalls {
        bool ResolveHost(const QByteArray& name, in_addr* address) override
        {
            // The address is filled in even for unknown names, so a caller that ignored the false
            // result would send to loopback and be caught by the counts below.
            address->s_addr = htonl(INADDR_LOOPBACK);
            return name == "panel-one";
        }
    } calls;
    linkwell::ScopedSocketCalls scope(calls);
    CTcpSocket receiver;
    ASSERT_EQ(receiver.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    SetReceiveTimeout(receiver);
    CTcpSocket sender;
    ASSERT_EQ(sender.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);

    ASSERT_EQ(sender.SendTo("n", 1, LocalPort(receiver), QStringLiteral("panel-one")), 1);
    char buffer[4] = {};
    QString from;
    unsigned fromPort = 0;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 1);

    // The count is compared before and after, as the successful send above has already been
    // recorded.
    const int sendsBefore = calls.Count("sendto");
    EXPECT_EQ(sender.SendTo("n", 1, LocalPort(receiver), QStringLiteral("panel-two")), SOCKET_ERROR);
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAEINVAL);
    EXPECT_EQ(calls.Count("sendto"), sendsBefore);

    CTcpSocket stream;
    ASSERT_EQ(stream.Socket(SOCK_STREAM), 1);
    EXPECT_EQ(stream.Connect(QStringLiteral("panel-two"), 9), 0);
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAEINVAL);
    // A null host is an error for Connect, unlike SendTo, where it means broadcast.
    EXPECT_EQ(stream.Connect(QString(), 9), 0);
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAEINVAL);
    // Covers both attempts: neither the unknown name nor the null host got as far as the system
    // call.
    EXPECT_EQ(calls.Count("connect"), 0);
}

TEST(TcpSocketStream, ConnectAcceptAndExchangeOverLoopback)
{
    CTcpSocket listener;
    ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    ASSERT_EQ(listener.Listen(), 1);
    CTcpSocket client;
    ASSERT_EQ(client.Socket(SOCK_STREAM), 1);
    // The system completes the connection from the listen queue, so Connect can succeed before
    // Accept is called and one thread is enough for both ends.
    ASSERT_EQ(client.Connect(QStringLiteral("127.0.0.1"), LocalPort(listener)), 1);

    CTcpSocket server;
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    ASSERT_EQ(listener.Accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLength), 1);
    EXPECT_EQ(peerLength, static_cast<int>(sizeof peer));
    // The peer as seen by the accepting side is the client's own local end, both here and through
    // GetPeerName.
    EXPECT_EQ(ntohs(peer.sin_port), LocalPort(client));
    QString peerText;
    unsigned peerPort = 0;
    ASSERT_EQ(server.GetPeerName(peerText, peerPort), 1);
    EXPECT_EQ(peerText, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(peerPort, LocalPort(client));

    SetReceiveTimeout(server);
    ASSERT_EQ(client.Write("frame", 5), 5);
    char buffer[8] = {};
    // Room for 8 bytes is offered and 5 arrive: Read returns what is there and does not wait for a
    // full buffer.
    ASSERT_EQ(server.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("frame"));

    client.Close();
    EXPECT_FALSE(client.IsOpen());
}

TEST(TcpSocketStream, FailedAcceptLeavesTheConnectionClosedEvenIfItWasOpen)
{
    CTcpSocket notListening;
    ASSERT_EQ(notListening.Create(0, SOCK_STREAM, FD_ALL_EVENTS, QStringLiteral("127.0.0.1")), 1);
    CTcpSocket connection;
    // Opened on purpose with another socket type, to show that Accept discards what the object
    // held even when it has nothing to put in its place.
    ASSERT_EQ(connection.Socket(SOCK_DGRAM), 1);

    DebugLines log;
    // Accepting on a socket that was never told to listen makes the system answer EINVAL.
    EXPECT_EQ(notListening.Accept(connection, nullptr, nullptr), 0);
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAEINVAL);
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_EQ(static_cast<unsigned>(connection), INVALID_SOCKET);
    EXPECT_EQ(log.Lines().size(), 1);
}

TEST(TcpSocketErrorText, NamesSentencesAndSilentCodes)
{
    struct Case {
        int code;
        const char* text;  // null: nothing written
    };
    // Three kinds of answer are covered: some codes print their constant's name, some a sentence,
    // and some nothing at all.
    for (const Case& c : {Case{10009, "WSAEBADF"}, Case{10112, "WSAEREFUSED"},
                          Case{10057, "The socket is not connected."}, Case{10048, nullptr},
                          Case{10044, nullptr}}) {
        SCOPED_TRACE(c.code);
        DebugLines log;
        CTcpSocket::DisplaySockError(c.code);
        if (c.text)
            EXPECT_EQ(log.Lines(), QStringList{QString::fromLatin1(c.text)});
        else
            EXPECT_TRUE(log.Lines().isEmpty());
    }
    // This text is long, so only a telling part of it is compared.
    DebugLines log;
    CTcpSocket::DisplaySockError(10054);
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].contains(QStringLiteral("with a \"Port Unreachable\" ICMP packet.")));
}

}  // namespace
