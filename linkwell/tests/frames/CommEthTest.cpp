#include "linkwell/frames/CommEth.h"

#include "linkwell/tests/FrameClient.h"
#include "linkwell/tests/FrameSeeds.h"
#include "linkwell/tests/GatedSocketCalls.h"
#include "linkwell/tests/HoldingSocketCalls.h"
#include "linkwell/tests/SampleFiles.h"
#include "platform/Clock.h"
#include "platform/Win32Error.h"
#include "testsupport/Eventually.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

using testsupport::Eventually;

const QString kAddress = QStringLiteral("127.0.0.101");

// A channel whose buffered byte count a test can watch.
class Channel : public CCommEth {
public:
    ~Channel() override { Close(); }
    std::atomic<int> closes{0};
    void OnClose(int error) override
    {
        static_cast<void>(error);
        ++closes;
    }
    size_t Buffered() { return BufferedBytes(); }
};

QByteArray Header(uint8_t type, uint32_t value)
{
    QByteArray frame(5, '\0');
    frame[0] = static_cast<char>(type);
    zframe::stohdr(reinterpret_cast<unsigned char*>(frame.data()) + 1, value);
    return frame;
}

QByteArray DataFrame(uint8_t type, const QByteArray& block, uint32_t announced)
{
    return Header(type, announced) + block;
}

QByteArray DataFrame(uint8_t type, const QByteArray& block)
{
    return DataFrame(type, block, static_cast<uint32_t>(block.size()));
}

unsigned LocalPort(CTcpSocket& socket)
{
    QString address;
    unsigned port = 0;
    EXPECT_EQ(socket.GetSockName(address, port), 1);
    return port;
}

// A channel connected over loopback to a plain socket that plays the peer:
// it writes raw bytes to the channel and reads what the channel sends.
class EthChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_listener.CTcpSocket::Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
        ASSERT_EQ(m_listener.Listen(), 1);
        ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
        ASSERT_EQ(channel.Connect(kAddress, LocalPort(m_listener)), 1);
        ASSERT_EQ(m_listener.CTcpSocket::Accept(peer, nullptr, nullptr), 1);
    }

    // Sends the bytes in one write and waits until the channel holds them.
    void Deliver(const QByteArray& bytes)
    {
        linktest::DumpFrameSeeds("eth_frames", bytes);
        const size_t before = channel.Buffered();
        ASSERT_EQ(peer.Send(bytes.constData(), static_cast<int>(bytes.size()), 0), bytes.size());
        ASSERT_TRUE(Eventually([&] { return channel.Buffered() >= before + static_cast<size_t>(bytes.size()); }));
    }

    void ExpectHeader(int type, uint32_t value)
    {
        unsigned char header[4] = {};
        EXPECT_EQ(channel.zgethdr(header), type);
        EXPECT_EQ(zframe::rclhdr(header), value);
    }

    QByteArray PeerReads(int count)
    {
        QByteArray got(count, '\0');
        int done = 0;
        while (done < count) {
            const int n = peer.Receive(got.data() + done, count - done, 0);
            if (n <= 0)
                break;
            done += n;
        }
        return got.left(done);
    }

    // Installed by a test that moves time. The sockets' event threads read
    // the clock in force until the sockets go, after the test: declared
    // before them, the clock outlives them.
    platform::FakeClock clock;
    std::optional<platform::ScopedClock> fakeTime;
    CCommEth m_listener;
    Channel channel;
    CTcpSocket peer;
};

TEST_F(EthChannel, TwoHeadersOfOneSegmentComeFromTwoCallsWithoutANewWait)
{
    ASSERT_NO_FATAL_FAILURE(Deliver(Header(zframe::ZACK, 0x01020304) + Header(zframe::ZCOMMAND, 500)));
    ExpectHeader(zframe::ZACK, 0x01020304);
    // No time to wait: the second header must come from what is buffered.
    channel.SetTimeOut(0);
    unsigned char value[4] = {};
    unsigned long length = 0;
    EXPECT_EQ(channel.zrdata(value, length), zframe::ZCOMMAND);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(zframe::rclhdr(value), 500u);
    EXPECT_EQ(channel.Buffered(), 0u);
}

TEST_F(EthChannel, ADataFrameSplitOverSegmentsIsReturnedWhole)
{
    // The largest of the sample project's files, or its first 3000 bytes.
    QByteArray block;
    for (const auto& [name, bytes] : linktest::SampleProjectFiles()) {
        if (bytes.size() > block.size())
            block = bytes.left(3000);
    }
    ASSERT_EQ(block.size(), 3000);
    const QByteArray frame = DataFrame(zframe::ZCRCW, block);
    // The rest goes out only once the first part waits in the channel.
    std::thread rest;
    ASSERT_NO_FATAL_FAILURE(Deliver(frame.left(1000)));
    rest = std::thread([&] { peer.Send(frame.constData() + 1000, static_cast<int>(frame.size() - 1000), 0); });
    std::vector<unsigned char> buffer(zframe::kMaxDataLength);
    unsigned long length = 0;
    EXPECT_EQ(channel.zrdata(buffer.data(), length), zframe::ZCRCW);
    rest.join();
    ASSERT_EQ(length, 3000u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 3000), block);
}

TEST_F(EthChannel, BlocksUpToTheLimitPassAndLongerOnesDropTheBuffer)
{
    const QByteArray whole(static_cast<int>(zframe::kMaxDataLength), '\x5A');
    ASSERT_NO_FATAL_FAILURE(Deliver(DataFrame(zframe::ZCRCG, whole)));
    std::vector<unsigned char> buffer(zframe::kMaxDataLength);
    unsigned long length = 0;
    EXPECT_EQ(channel.zrdata(buffer.data(), length), zframe::ZCRCG);
    EXPECT_EQ(length, zframe::kMaxDataLength);

    // One byte more: refused before anything is copied, and everything
    // buffered behind it goes too.
    ASSERT_NO_FATAL_FAILURE(Deliver(DataFrame(zframe::ZCRCG, QByteArray(), zframe::kMaxDataLength + 1) +
                                    Header(zframe::ZACK, 1)));
    EXPECT_EQ(channel.zrdata(buffer.data(), length), zframe::kBadFrame);
    EXPECT_EQ(channel.Buffered(), 0u);

    // The channel goes on with the next frame.
    ASSERT_NO_FATAL_FAILURE(Deliver(Header(zframe::ZACK, 2)));
    ExpectHeader(zframe::ZACK, 2);
}

TEST_F(EthChannel, ATypeOfNoFrameGives16FromTheHeaderReadAnd67FromTheDataRead)
{
    unsigned char header[4] = {};
    ASSERT_NO_FATAL_FAILURE(Deliver(Header(5, 7) + Header(zframe::ZACK, 0)));
    EXPECT_EQ(channel.zgethdr(header), zframe::kBadHeader);
    EXPECT_EQ(channel.Buffered(), 0u);

    std::vector<unsigned char> buffer(zframe::kMaxDataLength);
    unsigned long length = 0;
    ASSERT_NO_FATAL_FAILURE(Deliver(Header(5, 7)));
    EXPECT_EQ(channel.zrdata(buffer.data(), length), zframe::kBadFrame);
    EXPECT_EQ(channel.Buffered(), 0u);
}

TEST_F(EthChannel, ATimeOutDropsAHalfFrameAndTheNextReadStartsAfresh)
{
    fakeTime.emplace(clock);
    ASSERT_NO_FATAL_FAILURE(Deliver(QByteArray("\x03\x01\x02", 3)));
    const uint64_t deadline = clock.TickCount64() + channel.GetTimeOut();
    auto read = std::async(std::launch::async, [&] {
        unsigned char header[4] = {};
        return channel.zgethdr(header);
    });
    ASSERT_TRUE(clock.WaitForWaiterUntil(deadline));
    clock.Advance(channel.GetTimeOut());
    EXPECT_EQ(read.get(), zframe::kTimedOut);
    EXPECT_EQ(channel.Buffered(), 0u);

    ASSERT_NO_FATAL_FAILURE(Deliver(Header(zframe::ZFIN, 9)));
    ExpectHeader(zframe::ZFIN, 9);
}

TEST_F(EthChannel, SendsWriteOneFrameEach)
{
    EXPECT_EQ(channel.SendZFILE(0x11223344, nullptr, 0), 0);
    EXPECT_EQ(PeerReads(5), Header(zframe::ZFILE, 0x11223344));
    EXPECT_EQ(channel.SendZNAK(77), 5);
    EXPECT_EQ(PeerReads(5), Header(zframe::ZNAK, 77));

    const QByteArray command("\x01\x00\x02", 3);
    EXPECT_EQ(channel.SendZCOMMAND(3, reinterpret_cast<const unsigned char*>(command.constData()), 3), 8);
    EXPECT_EQ(PeerReads(13), Header(zframe::ZCOMMAND, 3) + DataFrame(zframe::ZCRCW, command));
    // A block the peer would refuse is not sent.
    std::vector<unsigned char> big(zframe::kMaxDataLength + 1);
    EXPECT_EQ(channel.zsdata(big.data(), static_cast<int>(big.size()), zframe::ZCRCG), zframe::kStopped);
}

TEST_F(EthChannel, AWaitEndsWithMinusTwoWhenTheChannelCloses)
{
    fakeTime.emplace(clock);
    const uint64_t deadline = clock.TickCount64() + channel.GetTimeOut();
    auto read = std::async(std::launch::async, [&] {
        unsigned char header[4] = {};
        return channel.zgethdr(header);
    });
    ASSERT_TRUE(clock.WaitForWaiterUntil(deadline));
    // Closing stops the event thread; the waiting link thread gives up, and
    // so does every send and wait after it.
    channel.Close();
    EXPECT_EQ(read.get(), zframe::kStopped);
    unsigned char header[4] = {};
    EXPECT_EQ(channel.zgethdr(header), zframe::kStopped);
    EXPECT_EQ(channel.SendZACK(0), zframe::kStopped);
    EXPECT_EQ(channel.closes.load(), 0);
}

TEST_F(EthChannel, APeerThatClosesEndsTheWaitOnceItsWholeFramesAreTaken)
{
    // Far beyond the test's bound: only the close can end the second wait.
    channel.SetTimeOut(600000);
    // A whole header, then half a block: the peer is gone mid-frame.
    const QByteArray bytes = Header(zframe::ZACK, 7) + Header(zframe::ZCRCW, 100) + QByteArray(10, 'x');
    ASSERT_NO_FATAL_FAILURE(Deliver(bytes));
    peer.Close();
    auto read = std::async(std::launch::async, [&] {
        std::vector<int> types;
        unsigned char header[4] = {};
        types.push_back(channel.zgethdr(header));
        types.push_back(channel.zgethdr(header));
        return types;
    });
    const bool ended = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended)
        channel.Close();
    EXPECT_TRUE(ended);
    EXPECT_EQ(read.get(), (std::vector<int>{zframe::ZACK, zframe::kStopped}));
    // The wait ends as the close is told, before OnClose is called.
    EXPECT_TRUE(Eventually([&] { return channel.closes.load() > 0; }));
    channel.Close();
    EXPECT_EQ(channel.closes.load(), 1);
}

TEST_F(EthChannel, APeerStreamingWhileNothingIsTakenIsHeldBackAtAFewFrames)
{
    const size_t frameSize = 5 + zframe::kMaxDataLength;
    const size_t bound = 4 * frameSize;
    const QByteArray frame = DataFrame(zframe::ZCRCG, QByteArray(zframe::kMaxDataLength, 'y'));
    // The peer sends until a send makes no progress for 2 s.
    const timeval stall{2, 0};
    ASSERT_EQ(peer.SetSockOpt(SO_SNDTIMEO, &stall, sizeof stall), 1);
    size_t whole = 0;
    while (whole < 2048 && peer.Send(frame.constData(), static_cast<int>(frame.size()), 0) == frame.size())
        ++whole;
    EXPECT_LT(whole, 2048u);
    EXPECT_LE(channel.Buffered(), bound);
    // Taking frames lets the rest in, every frame whole and in order.
    std::vector<unsigned char> block(zframe::kMaxDataLength);
    for (size_t taken = 0; taken < whole; ++taken) {
        unsigned long length = 0;
        ASSERT_EQ(channel.zrdata(block.data(), length), zframe::ZCRCG) << taken;
        ASSERT_EQ(length, zframe::kMaxDataLength);
        EXPECT_LE(channel.Buffered(), bound);
    }
}

// A peer that sends more than the channel buffers and closes: what waits in
// the socket then is read by the link thread, while the event thread may be
// reading too. Every frame comes once and in order, then the wait ends.
TEST(EthChannelClose, EveryFrameOfAPeerThatSendsPastTheBoundAndClosesIsTakenInOrder)
{
    constexpr int kFrames = 30;
    QByteArray stream;
    for (int i = 0; i < kFrames; ++i) {
        // Every third block as large as a block can be: about 320 KiB in all.
        const int size = i % 3 == 0 ? static_cast<int>(zframe::kMaxDataLength) : 100 + i;
        stream += DataFrame(zframe::ZCRCG, QByteArray(size, static_cast<char>('a' + i)));
        stream += Header(zframe::ZACK, static_cast<uint32_t>(i));
    }
    CCommEth listener;
    ASSERT_EQ(listener.CTcpSocket::Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(listener.Listen(), 1);
    // Taken once the peer has closed, or while it sends and closes.
    for (int round = 0; round < 20; ++round) {
        const bool afterTheClose = round % 2 == 0;
        SCOPED_TRACE(round);
        Channel channel;
        // Far beyond the test's bound: only the close can end the last wait.
        channel.SetTimeOut(600000);
        CTcpSocket peer;
        ASSERT_EQ(peer.Socket(SOCK_STREAM), 1);
        ASSERT_EQ(peer.Connect(kAddress, LocalPort(listener)), 1);
        ASSERT_EQ(listener.Accept(channel, nullptr, nullptr), 1);
        std::atomic<bool> closed{false};
        std::thread sending([&] {
            linktest::SendBytes(peer, linktest::Bytes(stream.begin(), stream.end()));
            // An orderly close: what is sent still comes (a close of this
            // socket would reset the connection and drop it).
            peer.ShutDown(SHUT_WR);
            closed = true;
        });
        // The socket may not hold all of it: the peer is then still sending
        // when the channel is full.
        if (afterTheClose)
            EXPECT_TRUE(Eventually([&] { return closed.load() || channel.Buffered() >= 4 * (5 + zframe::kMaxDataLength); }));
        std::vector<int> got;
        std::vector<unsigned char> block(zframe::kMaxDataLength);
        bool inOrder = true;
        auto read = std::async(std::launch::async, [&] {
            for (int i = 0; i < kFrames && inOrder; ++i) {
                unsigned long length = 0;
                const int type = channel.zrdata(block.data(), length);
                inOrder = type == zframe::ZCRCG && length > 0 && block[0] == static_cast<unsigned char>('a' + i) &&
                          block[length - 1] == block[0];
                unsigned char header[4] = {};
                inOrder = inOrder && channel.zgethdr(header) == zframe::ZACK && zframe::rclhdr(header) == uint32_t(i);
                if (inOrder)
                    got.push_back(i);
            }
            unsigned char header[4] = {};
            return channel.zgethdr(header);
        });
        const bool ended = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // A peer still sending what was not taken fails once the channel closes.
        channel.Close();
        EXPECT_TRUE(ended);
        EXPECT_EQ(read.get(), zframe::kStopped);
        sending.join();
        EXPECT_EQ(got.size(), size_t{kFrames});
    }
}

// Two channels carry the sample project's files in blocks of the channel's
// block size, as a file download does.
TEST(EthChannelPair, CarryTheSampleProjectFiles)
{
    const auto files = linktest::SampleProjectFiles();
    ASSERT_FALSE(files.empty());
    CCommEth listener;
    ASSERT_EQ(listener.CTcpSocket::Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(listener.Listen(), 1);
    Channel sender;
    Channel receiver;
    ASSERT_EQ(sender.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    ASSERT_EQ(sender.Connect(kAddress, LocalPort(listener)), 1);
    ASSERT_EQ(listener.Accept(receiver, nullptr, nullptr), 1);

    auto sent = std::async(std::launch::async, [&] {
        for (const auto& [name, bytes] : files) {
            const QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
            if (sender.SendZFILE(static_cast<unsigned long>(bytes.size()),
                                 reinterpret_cast<const unsigned char*>(utf16.constData()),
                                 static_cast<unsigned long>(utf16.size())) < 0)
                return false;
            for (qsizetype at = 0; at < bytes.size(); at += sender.GetBlockSize()) {
                const QByteArray block = bytes.mid(at, sender.GetBlockSize());
                const bool last = at + block.size() >= bytes.size();
                if (sender.zsdata(reinterpret_cast<const unsigned char*>(block.constData()),
                                  static_cast<int>(block.size()), last ? zframe::ZCRCE : zframe::ZCRCG) < 0)
                    return false;
            }
        }
        return sender.SendZFIN(0) == 5;
    });

    std::vector<unsigned char> buffer(zframe::kMaxDataLength);
    std::map<QString, QByteArray> received;
    for (;;) {
        unsigned char header[4] = {};
        const int type = receiver.zgethdr(header);
        if (type == zframe::ZFIN)
            break;
        ASSERT_EQ(type, zframe::ZFILE);
        const unsigned long size = zframe::rclhdr(header);
        unsigned long length = 0;
        ASSERT_EQ(receiver.zrdata(buffer.data(), length), zframe::ZCRCW);
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()),
                                                static_cast<qsizetype>(length / 2));
        QByteArray& bytes = received[name];
        while (static_cast<unsigned long>(bytes.size()) < size) {
            const int end = receiver.zrdata(buffer.data(), length);
            ASSERT_TRUE(end == zframe::ZCRCG || end == zframe::ZCRCE) << end;
            bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(length));
        }
    }
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(received, files);
}

// The protocol sends no urgent data. A stray urgent byte costs that byte: the
// frames before and after it come whole and in order, and so do those around
// the next one.
TEST_F(EthChannel, AStrayUrgentByteCostsNeitherFrameAroundIt)
{
    auto send = [&](const QByteArray& bytes, int flags) {
        ASSERT_EQ(peer.Send(bytes.constData(), static_cast<int>(bytes.size()), flags),
                  bytes.size());
    };
    const QByteArray block(300, 'b');
    std::vector<unsigned char> buffer(zframe::kMaxDataLength);
    unsigned long length = 0;

    ASSERT_NO_FATAL_FAILURE(send(Header(zframe::ZACK, 1), 0));
    ASSERT_NO_FATAL_FAILURE(send(QByteArray(1, '!'), MSG_OOB));
    ASSERT_NO_FATAL_FAILURE(send(DataFrame(zframe::ZCRCW, block), 0));
    ExpectHeader(zframe::ZACK, 1);
    ASSERT_EQ(channel.zrdata(buffer.data(), length), zframe::ZCRCW);
    ASSERT_EQ(length, static_cast<unsigned long>(block.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), block.size()), block);

    // Sent only once the channel has read past the first mark: TCP keeps one
    // urgent byte at a time and would put an earlier one back into the stream.
    ASSERT_NO_FATAL_FAILURE(send(QByteArray(1, '?'), MSG_OOB));
    ASSERT_NO_FATAL_FAILURE(send(Header(zframe::ZACK, 2), 0));
    ExpectHeader(zframe::ZACK, 2);
    EXPECT_EQ(channel.Buffered(), 0u);
    EXPECT_EQ(channel.closes.load(), 0);
}

// The peer's close comes once the frame past a stray urgent byte is read: at
// the byte's mark the socket counts nothing waiting, yet the frame is there.
TEST_F(EthChannel, AFramePastAStrayUrgentByteIsTakenBeforeThePeersClose)
{
    const QByteArray block(300, 'c');
    const QByteArray before = Header(zframe::ZACK, 1);
    const QByteArray after = DataFrame(zframe::ZCRCW, block);
    ASSERT_EQ(peer.Send(before.constData(), static_cast<int>(before.size()), 0), before.size());
    ASSERT_EQ(peer.Send("!", 1, MSG_OOB), 1);
    ASSERT_EQ(peer.Send(after.constData(), static_cast<int>(after.size()), 0), after.size());
    ASSERT_EQ(peer.ShutDown(SHUT_WR), 1);

    std::vector<unsigned char> buffer(zframe::kMaxDataLength);
    unsigned long length = 0;
    ExpectHeader(zframe::ZACK, 1);
    ASSERT_EQ(channel.zrdata(buffer.data(), length), zframe::ZCRCW);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(length)), block);
    EXPECT_EQ(channel.zgethdr(buffer.data()), zframe::kStopped);
    EXPECT_TRUE(Eventually([&] { return channel.closes.load() == 1; }));
}

// A channel that records what it is told of its connection: each close with
// its error and the bytes the socket still held then, each connect's outcome,
// and its first room to write. Its few-bytes reader takes at most 7 bytes for
// each FD_READ.
class WatchedChannel : public CCommEth {
public:
    struct Ending {
        int error;
        int leftInSocket;
        bool operator==(const Ending&) const = default;
    };

    ~WatchedChannel() override { Close(); }

    bool fewBytes = false;
    std::atomic<bool> writable{false};

    void OnReceive(int error) override
    {
        if (!fewBytes) {
            CCommEth::OnReceive(error);
            return;
        }
        uint8_t bytes[7];
        const int got = Receive(bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0)
            AppendReceived(bytes, static_cast<size_t>(got));
    }
    void OnSend(int) override { writable = true; }
    void OnConnect(int error) override
    {
        std::lock_guard lock(m_lock);
        m_connects.push_back(error);
    }
    void OnClose(int error) override
    {
        int left = -1;
        ::ioctl(Handle(), FIONREAD, &left);
        std::lock_guard lock(m_lock);
        m_closes.push_back({error, left});
    }
    std::vector<int> Connects()
    {
        std::lock_guard lock(m_lock);
        return m_connects;
    }
    std::vector<Ending> Closes()
    {
        std::lock_guard lock(m_lock);
        return m_closes;
    }
    int Fd() const { return Handle(); }

private:
    std::mutex m_lock;
    std::vector<int> m_connects;
    std::vector<Ending> m_closes;
};

// The peer's abortive close as a bare reset, without a FIN before it.
void ResetPeer(HoldingSocketCalls& calls, CTcpSocket& peer)
{
    calls.resetOnly = static_cast<int>(static_cast<unsigned>(peer));
    peer.SocketClose();
    calls.resetOnly = -1;
}

enum class Made { byConnect, accepted };
enum class End {
    orderlyWithDataUnread,
    resetBeforeTheFirstLook,
    resetAfterIt,
    resetAfterAStaleConnect,
    resetWhileTheChannelSends,
    resetAfterAStrayUrgentByte
};

const char* Name(Made made) { return made == Made::byConnect ? "connected by Connect" : "accepted"; }
const char* Name(End end)
{
    switch (end) {
    case End::orderlyWithDataUnread: return "orderly close with data unread";
    case End::resetBeforeTheFirstLook: return "reset before the event thread's first look";
    case End::resetAfterIt: return "reset after it";
    case End::resetAfterAStaleConnect: return "reset after a stale FD_CONNECT";
    case End::resetWhileTheChannelSends: return "reset while the channel sends";
    case End::resetAfterAStrayUrgentByte: return "reset after a stray urgent byte";
    }
    return "";
}

// One connection made as given and ended as given; the peer sends 40 header
// frames before its end. The channel takes every frame the system kept, hears
// of the close once with the connection's error, and its next frame wait ends
// at once.
void EndOneConnection(Made made, End end)
{
    HoldingSocketCalls calls;
    const linkwell::ScopedSocketCalls scope(calls);
    CCommEth listener;
    ASSERT_EQ(listener.CTcpSocket::Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(listener.Listen(), 1);
    const unsigned port = LocalPort(listener);
    CTcpSocket peer;
    WatchedChannel channel;
    // Far beyond the test's bound: only the close can end the last wait.
    channel.SetTimeOut(600000);
    channel.fewBytes = end == End::orderlyWithDataUnread;
    constexpr int kFrames = 40;
    QByteArray frames;
    for (int i = 0; i < kFrames; ++i)
        frames += Header(zframe::ZACK, static_cast<uint32_t>(i));

    if (end == End::resetBeforeTheFirstLook)
        calls.HoldNext(HoldingSocketCalls::Point::look);
    std::future<int> connecting;
    if (made == Made::byConnect) {
        ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
        connecting = std::async(std::launch::async, [&] { return channel.Connect(kAddress, port); });
        ASSERT_EQ(listener.CTcpSocket::Accept(peer, nullptr, nullptr), 1);
    } else {
        ASSERT_EQ(peer.Socket(SOCK_STREAM), 1);
        ASSERT_EQ(peer.Connect(kAddress, port), 1);
        ASSERT_EQ(listener.Accept(channel, nullptr, nullptr), 1);
    }
    std::vector<int> connects = made == Made::byConnect ? std::vector<int>{0} : std::vector<int>{};

    if (end == End::resetBeforeTheFirstLook) {
        ASSERT_TRUE(calls.WaitHeld());
        ASSERT_EQ(peer.Send(frames.constData(), static_cast<int>(frames.size()), 0), frames.size());
        ResetPeer(calls, peer);
        EXPECT_TRUE(ResetArrived(channel.Fd()));
        calls.Release();
        if (made == Made::byConnect)
            EXPECT_EQ(connecting.get(), 1);
    } else {
        // The event thread knows the connection and has told its room to write.
        if (made == Made::byConnect)
            ASSERT_EQ(connecting.get(), 1);
        ASSERT_TRUE(Eventually([&] { return channel.writable.load(); }));
        ASSERT_TRUE(calls.WaitIdle());
        switch (end) {
        case End::orderlyWithDataUnread:
            ASSERT_EQ(peer.Send(frames.constData(), static_cast<int>(frames.size()), 0), frames.size());
            ASSERT_EQ(peer.ShutDown(SHUT_WR), 1);
            break;
        case End::resetAfterIt:
            ASSERT_EQ(peer.Send(frames.constData(), static_cast<int>(frames.size()), 0), frames.size());
            ResetPeer(calls, peer);
            break;
        case End::resetAfterAStaleConnect:
            // A connect call on the connection is refused as connected, and
            // answered by an FD_CONNECT of its own; the reset comes before
            // the thread looks again.
            calls.HoldNext(HoldingSocketCalls::Point::look);
            EXPECT_EQ(channel.CTcpSocket::Connect(kAddress, port), 0);
            connects.push_back(CTcpSocket::GetLastError());
            EXPECT_EQ(connects.back(), WSAEISCONN);
            ASSERT_TRUE(calls.WaitHeld());
            ASSERT_EQ(peer.Send(frames.constData(), static_cast<int>(frames.size()), 0), frames.size());
            ResetPeer(calls, peer);
            EXPECT_TRUE(ResetArrived(channel.Fd()));
            calls.Release();
            break;
        case End::resetWhileTheChannelSends:
            // The channel's send meets the reset first, and the system tells
            // the error to that send alone.
            calls.HoldNext(HoldingSocketCalls::Point::seen);
            ASSERT_EQ(peer.Send(frames.constData(), static_cast<int>(frames.size()), 0), frames.size());
            ResetPeer(calls, peer);
            ASSERT_TRUE(calls.WaitHeld());
            EXPECT_TRUE(ResetArrived(channel.Fd()));
            EXPECT_EQ(channel.SendZACK(1), zframe::kStopped);
            calls.Release();
            break;
        case End::resetAfterAStrayUrgentByte:
            // Nothing follows the urgent byte: the frames before it are in
            // the channel when the close is told, before anything is taken.
            ASSERT_EQ(peer.Send(frames.constData(), static_cast<int>(frames.size()), 0),
                      frames.size());
            ASSERT_EQ(peer.Send("!", 1, MSG_OOB), 1);
            ResetPeer(calls, peer);
            ASSERT_TRUE(Eventually([&] { return !channel.Closes().empty(); }));
            break;
        case End::resetBeforeTheFirstLook: break;
        }
    }

    auto taking = std::async(std::launch::async, [&] {
        std::vector<long> got;
        for (int i = 0; i <= kFrames; ++i) {
            unsigned char header[4] = {};
            const int type = channel.zgethdr(header);
            got.push_back(type == zframe::ZACK ? static_cast<long>(zframe::rclhdr(header)) : type);
            if (type != zframe::ZACK)
                break;
        }
        return got;
    });
    const bool ended = taking.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Stops the event thread: whatever it was to tell has been told.
    channel.Close();
    EXPECT_TRUE(ended);
    std::vector<long> expected;
    for (int i = 0; i < kFrames; ++i)
        expected.push_back(i);
    expected.push_back(zframe::kStopped);
    EXPECT_EQ(taking.get(), expected);
    const int error = end == End::orderlyWithDataUnread ? 0 : WSAECONNRESET;
    const std::vector<WatchedChannel::Ending> closes = channel.Closes();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].error, error);
    // An orderly close is told once nothing is left to read; a reset may be
    // told at once.
    if (end == End::orderlyWithDataUnread)
        EXPECT_EQ(closes[0].leftInSocket, 0);
    EXPECT_EQ(channel.Connects(), connects);
}

TEST(EthChannelEnd, EveryEndOfAKnownConnectionIsToldOnceAfterItsLastByte)
{
    for (const Made made : {Made::byConnect, Made::accepted}) {
        for (const End end : {End::orderlyWithDataUnread, End::resetBeforeTheFirstLook,
                              End::resetAfterIt, End::resetAfterAStaleConnect,
                              End::resetWhileTheChannelSends, End::resetAfterAStrayUrgentByte}) {
            SCOPED_TRACE(std::string(Name(made)) + ", " + Name(end));
            EndOneConnection(made, end);
        }
    }
}

// A listener whose accept queue is full: it drops a new connection's SYN, as
// an address that does not answer would. A backlog of 0 holds one
// connection, `waiting`, which is never accepted.
void ListenUnanswered(CTcpSocket& listener, CTcpSocket& waiting)
{
    ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(listener.Listen(0), 1);
    ASSERT_EQ(waiting.Socket(SOCK_STREAM), 1);
    ASSERT_EQ(waiting.Connect(kAddress, LocalPort(listener)), 1);
}

// A connect that is not answered gives up at the channel's bound.
TEST(EthChannelConnect, AnUnansweredConnectGivesUpAtTheBound)
{
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    CTcpSocket listener;
    CTcpSocket waiting;
    ASSERT_NO_FATAL_FAILURE(ListenUnanswered(listener, waiting));

    WatchedChannel channel;
    ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    const uint64_t deadline = clock.TickCount64() + 5000;
    auto connecting = std::async(std::launch::async, [&] {
        const int result = channel.Connect(kAddress, LocalPort(listener));
        return std::pair(result, CTcpSocket::GetLastError());
    });
    // The caller waits on the channel's clock, not in the system.
    const bool waitsForTheBound = clock.WaitForWaiterUntil(deadline);
    if (!waitsForTheBound)
        channel.Close();  // ends a connect that blocks in the system
    EXPECT_TRUE(waitsForTheBound);
    clock.Advance(5000);
    EXPECT_EQ(connecting.get(), std::pair(0, WSAETIMEDOUT));
    EXPECT_FALSE(channel.IsOpen());
    channel.Close();
    EXPECT_TRUE(channel.Connects().empty());
}

TEST(EthChannelConnect, ARefusedConnectIsToldAsRefused)
{
    // A port that was just let go: nothing listens there.
    unsigned port = 0;
    {
        CTcpSocket closed;
        ASSERT_EQ(closed.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
        port = LocalPort(closed);
    }
    WatchedChannel channel;
    ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    EXPECT_EQ(channel.Connect(kAddress, port), 0);
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAECONNREFUSED);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.Connects(), std::vector<int>{WSAECONNREFUSED});
    EXPECT_TRUE(channel.Closes().empty());
}

// The outcome of a connect that runs in the background reaches it whatever
// events the channel selected: nothing moves the clock, so a connect that
// does not hear its outcome waits.
TEST(EthChannelConnect, TheOutcomeReachesTheConnectWhateverEventsAreSelected)
{
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    CTcpSocket listener;
    ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(listener.Listen(), 1);
    unsigned refusing = 0;
    {
        CTcpSocket closed;
        ASSERT_EQ(closed.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
        refusing = LocalPort(closed);
    }
    for (const long mask : {FD_READ | FD_CLOSE, FD_WRITE, FD_CONNECT}) {
        for (const bool answered : {true, false}) {
            SCOPED_TRACE(std::to_string(mask) + (answered ? ", answered" : ", refused"));
            WatchedChannel channel;
            ASSERT_EQ(channel.Socket(SOCK_STREAM, mask), 1);
            auto connecting = std::async(std::launch::async, [&] {
                const int result =
                    channel.Connect(kAddress, answered ? LocalPort(listener) : refusing);
                // A success leaves the last error as it was.
                return std::pair(result, result ? 0 : CTcpSocket::GetLastError());
            });
            const bool returned =
                connecting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            if (!returned)
                clock.Advance(5000);
            EXPECT_TRUE(returned);
            EXPECT_EQ(connecting.get(), answered ? std::pair(1, 0) : std::pair(0, WSAECONNREFUSED));
            EXPECT_EQ(channel.IsOpen() != 0, answered);
        }
    }
}

// A Close from another thread ends a connect that waits for its outcome at
// once. The channel opened and connected again right after is the new
// call's alone: it hears its own outcome, and the first call's bound passing
// leaves it open.
TEST(EthChannelConnect, ACloseEndsAWaitingConnectAndTheNextConnectionIsItsOwn)
{
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    CTcpSocket full;
    CTcpSocket waiting;
    ASSERT_NO_FATAL_FAILURE(ListenUnanswered(full, waiting));
    CTcpSocket answering;
    ASSERT_EQ(answering.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(answering.Listen(), 1);

    WatchedChannel channel;
    auto connectTo = [&channel](CTcpSocket& listener) {
        return std::async(std::launch::async, [&channel, port = LocalPort(listener)] {
            const int result = channel.Connect(kAddress, port);
            return std::pair(result, result ? 0 : CTcpSocket::GetLastError());
        });
    };
    ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    auto first = connectTo(full);
    ASSERT_TRUE(clock.WaitForWaiterUntil(clock.TickCount64() + 5000));
    channel.Close();
    EXPECT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    auto second = connectTo(answering);
    EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A call still waiting would give up now.
    clock.Advance(5000);
    EXPECT_EQ(first.get(), std::pair(0, WSAEINTR));
    EXPECT_EQ(second.get(), std::pair(1, 0));
    ASSERT_TRUE(channel.IsOpen());
    CTcpSocket peer;
    ASSERT_EQ(answering.Accept(peer, nullptr, nullptr), 1);
    EXPECT_EQ(channel.SendZACK(5), 5);
    const timeval bound{10, 0};
    ASSERT_EQ(peer.SetSockOpt(SO_RCVTIMEO, &bound, sizeof bound), 1);
    char frame[5] = {};
    EXPECT_EQ(peer.Receive(frame, 5, MSG_WAITALL), 5);
    EXPECT_TRUE(Eventually([&] { return !channel.Connects().empty(); }));
    channel.Close();
    EXPECT_EQ(channel.Connects(), std::vector<int>{0});
    EXPECT_TRUE(channel.Closes().empty());
}

// A connect on a channel whose connection's close has been told is refused
// as connected, and the close is not told again.
TEST(EthChannelConnect, AConnectAfterTheCloseWasToldIsRefusedAndTellsNoSecondClose)
{
    CTcpSocket listener;
    ASSERT_EQ(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
    ASSERT_EQ(listener.Listen(), 1);
    WatchedChannel channel;
    ASSERT_EQ(channel.Socket(SOCK_STREAM, FD_ALL_EVENTS), 1);
    ASSERT_EQ(channel.Connect(kAddress, LocalPort(listener)), 1);
    CTcpSocket peer;
    ASSERT_EQ(listener.Accept(peer, nullptr, nullptr), 1);
    ASSERT_EQ(peer.ShutDown(SHUT_WR), 1);
    ASSERT_TRUE(Eventually([&] { return !channel.Closes().empty(); }));

    EXPECT_EQ(channel.Connect(kAddress, LocalPort(listener)), 0);
    EXPECT_EQ(CTcpSocket::GetLastError(), WSAEISCONN);
    channel.Close();
    EXPECT_EQ(channel.Closes(), (std::vector<WatchedChannel::Ending>{{0, 0}}));
}

}  // namespace
