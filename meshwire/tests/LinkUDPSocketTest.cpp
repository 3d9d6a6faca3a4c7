#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkUDP.h"
#include "platform/Clock.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace linktest;

namespace {

const Node kClient{Loopback(1), 15002, LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, 1};

Node PanelAt(const LoopbackPeer& peer)
{
    return {peer.Address(), peer.Port(), LINK_CCODE_RUNTIME, LINK_CLASS_SESSION, 1, 1};
}

// A written request of exactly `total` bytes to `dst`.
PayloadPtr Written(uint32_t total, const Node& dst)
{
    const uint32_t header = total < 8000 ? LINK_HEADER_SHORT_SIZE : LINK_HEADER_LONG_SIZE;
    uint32_t data = total - header - 4 - 49;
    if (data > 0xFFFF)
        data -= 3;
    PayloadPtr p = MakeSizedRequest(kClient, dst, data);
    p->GetHeaderInfo()->SetPayloadID(5);
    EXPECT_EQ(p->WritePayload(), total);
    return p;
}

// What the scripted sockets do, shared with the test.
struct Script {
    std::vector<size_t> sent;
    int failSend = 0;      // the n-th send (1-based) fails
    int failReceive = 0;   // the n-th receive reports an error
    std::atomic<int> receives{0};
    int made = 0;  // sockets made
};

// Stands in for the network: sends are recorded and may fail on purpose;
// receives go to the real socket but may report an error first.
class ScriptedSocket : public CSocketComm {
public:
    explicit ScriptedSocket(Script& s) : m_script(s) {}
    bool Connect(uint32_t, uint16_t, int, int, uint32_t, uint16_t, uint32_t) override { return true; }
    void CloseSocket() override { CSocketComm::CloseSocket(); }
    int Send(const uint8_t*, uint32_t length, uint32_t) override
    {
        m_script.sent.push_back(length);
        return static_cast<int>(m_script.sent.size()) == m_script.failSend ? -1 : static_cast<int>(length);
    }
    int Receive(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& address, uint16_t& port) override
    {
        if (++m_script.receives == m_script.failReceive)
            return -1;
        return CSocketComm::Receive(buffer, size, timeoutMs, address, port);
    }

private:
    Script& m_script;
};

class ScriptedLink : public CNimLLinkUDP {
public:
    explicit ScriptedLink(Script& s) : m_script(s) {}

protected:
    std::unique_ptr<CSocketComm> CreateSocket() override
    {
        ++m_script.made;
        return std::make_unique<ScriptedSocket>(m_script);
    }

private:
    Script& m_script;
};

class LinkSockets : public testing::Test {
protected:
    void SetUp() override { ReceivedPayloads::Clear(); }
    void TearDown() override { ReceivedPayloads::Clear(); }
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
};

}  // namespace

TEST_F(LinkSockets, PayloadsUpToTheLimitGoAsOneDatagram)
{
    LoopbackPeer peer(Loopback(11));
    CNimLLinkUDP link;
    ASSERT_EQ(link.Open(LINK_OPEN_SEND, Loopback(11), 0), 0);
    struct Case {
        uint32_t total;
        std::vector<size_t> datagrams;
    } cases[] = {{200, {200}}, {32768, {32768}}, {32769, {32768, 87}}, {70000, {32768, 32768, 4636}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        PayloadPtr p = Written(c.total, PanelAt(peer));
        ASSERT_EQ(link.SendData(p.get()), 0);
        for (size_t expected : c.datagrams) {
            Bytes d;
            ASSERT_TRUE(peer.Receive(d));
            EXPECT_EQ(d.size(), expected);
        }
        EXPECT_TRUE(peer.Quiet());
    }
}

TEST_F(LinkSockets, ClientAddressWinsOverDestinationAddress)
{
    LoopbackPeer peer(Loopback(12));
    CNimLLinkUDP link;
    ASSERT_EQ(link.Open(LINK_OPEN_SEND, Loopback(12), 0), 0);
    Node nowhere = PanelAt(peer);
    nowhere.address = Loopback(250);
    PayloadPtr p = Written(300, nowhere);
    p->GetHeaderInfo()->SetClientAddr(peer.Address());
    ASSERT_EQ(link.SendData(p.get()), 0);
    Bytes d;
    uint32_t from = 0;
    ASSERT_TRUE(peer.Receive(d, 5000, &from));
    EXPECT_EQ(d.size(), 300u);
    // The send left from the link's own address.
    EXPECT_EQ(from, Loopback(12));
}

TEST_F(LinkSockets, SendWithoutSourceAddressOrPortFails)
{
    LoopbackPeer peer(Loopback(13));
    CNimLLinkUDP link;
    ASSERT_EQ(link.Open(LINK_OPEN_SEND, 0, 0), 0);
    PayloadPtr p = MakeSizedRequest({0, 0, 1, 2, 3, 4}, PanelAt(peer), 10);
    ASSERT_GT(p->WritePayload(), 0u);
    EXPECT_EQ(link.SendData(p.get()), -1);
    EXPECT_TRUE(peer.Quiet());
    // Not written at all: nothing to send.
    PayloadPtr unwritten = MakeSizedRequest(kClient, PanelAt(peer), 10);
    EXPECT_EQ(link.SendData(unwritten.get()), -1);
}

TEST_F(LinkSockets, OpeningABoundPortFails)
{
    CNimLLinkUDP first;
    ASSERT_EQ(first.Open(LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(14), 0), 0);
    ASSERT_NE(first.GetLocalPort(), 0);
    CNimLLinkUDP second;
    EXPECT_EQ(second.Open(LINK_OPEN_RECEIVE, Loopback(14), first.GetLocalPort()), LINK_OPEN_BIND_FAILED);
    EXPECT_EQ(second.GetLocalPort(), 0);
}

TEST_F(LinkSockets, EmptyDatagramAndReceiveErrorDoNotEndTheReceiver)
{
    Script script;
    script.failReceive = 1;  // the very first receive reports an error
    ScriptedLink link(script);
    link.SetFPRecvByLink(&ReceivedPayloads::Take);
    ASSERT_EQ(link.Open(LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(15), 0), 0);
    link.StartServer();
    LoopbackPeer peer(Loopback(16));
    ASSERT_TRUE(peer.SendTo(Loopback(15), link.GetLocalPort(), Bytes{}));
    PayloadPtr p = Written(150, {Loopback(15), link.GetLocalPort(), 1, 2, 3, 4});
    ASSERT_TRUE(peer.SendTo(Loopback(15), link.GetLocalPort(), BlockOf(*p)));
    ASSERT_TRUE(ReceivedPayloads::WaitFor(1));
    PayloadPtr got = ReceivedPayloads::Pop();
    EXPECT_EQ(got->GetHeaderInfo()->GetClientAddr(), Loopback(16));
    EXPECT_GE(script.receives.load(), 2);
    // Closing the socket is what ends the thread.
    link.Close();
    EXPECT_EQ(link.GetLocalPort(), 0);
}

TEST_F(LinkSockets, FragmentedSendFailsWhenAnyFragmentFails)
{
    struct Case {
        int failSend;
        int result;
        size_t attempts;
    } cases[] = {{0, 0, 3}, {1, -1, 1}, {2, -1, 2}, {3, -1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failSend);
        Script script;
        script.failSend = c.failSend;
        ScriptedLink link(script);
        ASSERT_EQ(link.Open(LINK_OPEN_SEND, 0, 0), 0);
        PayloadPtr p = Written(70000, {Loopback(17), 9, 1, 1, 1, 1});
        const int before = CNimLPayloadInfo::GetLiveCount();
        EXPECT_EQ(link.SendData(p.get()), c.result);
        EXPECT_EQ(script.sent.size(), c.attempts);
        EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);  // every fragment deleted
    }
}

TEST_F(LinkSockets, OneSendSocketServesAPeerUntilASendFails)
{
    Script script;
    script.failSend = 3;
    ScriptedLink link(script);
    ASSERT_EQ(link.Open(LINK_OPEN_SEND, Loopback(14), 0), 0);
    const Node panel{Loopback(15), 9029, LINK_CCODE_RUNTIME, LINK_CLASS_SESSION, 1, 1};
    Node other = panel;
    other.port = 9030;
    PayloadPtr toPanel = Written(200, panel);
    PayloadPtr toOther = Written(200, other);
    EXPECT_EQ(link.SendData(toPanel.get()), 0);
    EXPECT_EQ(link.SendData(toPanel.get()), 0);
    EXPECT_EQ(script.made, 1) << "one socket for the panel";
    // The failed send reports the error and gives its socket up; the next
    // send to that peer connects a new one, and other peers keep theirs.
    EXPECT_EQ(link.SendData(toPanel.get()), -1);
    EXPECT_EQ(link.SendData(toOther.get()), 0);
    EXPECT_EQ(script.made, 2);
    EXPECT_EQ(link.SendData(toPanel.get()), 0);
    EXPECT_EQ(script.made, 3);
    EXPECT_EQ(script.sent.size(), 5u);
}

TEST_F(LinkSockets, AWaitingThreadWithTheReadersTurnReceivesAndDeliversItself)
{
    CNimLLinkUDP link;
    link.SetFPRecvByLink(&ReceivedPayloads::Take);
    ASSERT_EQ(link.Open(LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(18), 0), 0);
    const uint16_t port = link.GetLocalPort();
    LoopbackPeer peer(Loopback(19));
    PayloadPtr p = Written(150, {Loopback(18), port, 1, 2, 3, 4});
    const std::thread::id self = std::this_thread::get_id();

    // Taken before the receive thread starts, so this thread surely has it.
    ASSERT_TRUE(link.TryTakeReading(nullptr));
    link.StartServer();
    platform::Event wake(false, false);
    EXPECT_FALSE(link.TryTakeReading(&wake));  // one reader at a time
    ASSERT_TRUE(peer.SendTo(Loopback(18), port, BlockOf(*p)));
    ASSERT_EQ(link.ReadOnce(5000), 1);
    ASSERT_EQ(ReceivedPayloads::Threads(), std::vector<std::thread::id>{self});
    EXPECT_EQ(ReceivedPayloads::Pop()->GetHeaderInfo()->GetClientAddr(), Loopback(19));
    // A wake-up, or nothing there within the time, ends a read empty.
    link.WakeReading();
    EXPECT_EQ(link.ReadOnce(5000), 0);
    EXPECT_EQ(link.ReadOnce(0), 0);
    EXPECT_FALSE(wake.IsSet());
    // Giving the turn up tells the caller that found it taken.
    link.GiveUpReading();
    EXPECT_TRUE(wake.IsSet());
    link.StopWanting(&wake);

    // With no caller reading, the receive thread takes the socket back.
    ASSERT_TRUE(peer.SendTo(Loopback(18), port, BlockOf(*p)));
    ASSERT_TRUE(ReceivedPayloads::WaitFor(1));
    ASSERT_EQ(ReceivedPayloads::Threads().size(), 2u);
    EXPECT_NE(ReceivedPayloads::Threads()[1], self);
    // A stopped link has no turn to give.
    link.StopServer();
    EXPECT_FALSE(link.TryTakeReading(&wake));
}

TEST_F(LinkSockets, AWakeEndsAReadThatWaitsWithoutTimeOutWhateverAddressTheLinkIsBoundTo)
{
    // Bound to every address the wake-up reaches the link over loopback.
    for (const uint32_t bound : {Loopback(20), 0u}) {
        SCOPED_TRACE(bound);
        CNimLLinkUDP link;
        link.SetFPRecvByLink(&ReceivedPayloads::Take);
        ASSERT_EQ(link.Open(LINK_OPEN_RECEIVE | LINK_OPEN_SEND, bound, 0), 0);
        ASSERT_TRUE(link.TryTakeReading(nullptr));
        std::atomic<int> read{-2};
        std::thread reader([&] { read = link.ReadOnce(platform::kInfinite); });
        link.WakeReading();
        reader.join();
        EXPECT_EQ(read, 0);

        // The wake-up is spent: a datagram that follows is read and delivered.
        LoopbackPeer peer(Loopback(21));
        PayloadPtr p = Written(150, {Loopback(20), link.GetLocalPort(), 1, 2, 3, 4});
        ASSERT_TRUE(peer.SendTo(bound ? bound : Loopback(1), link.GetLocalPort(), BlockOf(*p)));
        EXPECT_EQ(link.ReadOnce(5000), 1);
        EXPECT_NE(ReceivedPayloads::Pop(), nullptr);
        link.GiveUpReading();
    }
}

TEST_F(LinkSockets, EveryReceivedPayloadKeepsItsOwnBytes)
{
    // Small datagrams are copied out of the receive block, large ones keep
    // it: a payload still held must not see the bytes of a later datagram,
    // whichever way either went.
    CNimLLinkUDP link;
    link.SetFPRecvByLink(&ReceivedPayloads::Take);
    ASSERT_EQ(link.Open(LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(22), 0), 0);
    LoopbackPeer peer(Loopback(23));
    const Node self{Loopback(22), link.GetLocalPort(), 1, 2, 3, 4};
    const uint32_t sizes[] = {150, CNimLLinkUDP::kAdoptAtLeast - 1, CNimLLinkUDP::kAdoptAtLeast,
                              16500, LINK_MAX_DATAGRAM, 200, LINK_MAX_DATAGRAM, 9000};
    ASSERT_TRUE(link.TryTakeReading(nullptr));
    std::vector<Bytes> sent;
    std::vector<PayloadPtr> held;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        PayloadPtr p = Written(sizes[i], self);
        // Each datagram its own: the ID differs in every one.
        p->GetHeaderInfo()->SetPayloadID(static_cast<uint32_t>(100 + i));
        ASSERT_EQ(p->WritePayload(), sizes[i]);
        sent.push_back(BlockOf(*p));
        // One at a time, so no datagram waits long enough to be dropped.
        ASSERT_TRUE(peer.SendTo(Loopback(22), self.port, sent.back()));
        ASSERT_EQ(link.ReadOnce(5000), 1);
        held.push_back(ReceivedPayloads::Pop());
        ASSERT_NE(held.back(), nullptr);
    }
    link.GiveUpReading();
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(BlockOf(*held[i]), sent[i]);
        EXPECT_EQ(held[i]->GetHeaderInfo()->GetPayloadID(), 100 + i);
    }
}

TEST_F(LinkSockets, AReadGetsBackOnlyABlockNoPayloadHoldsAnyMore)
{
    // A reader that lets a payload go before its next read gets that
    // payload's block back for it; a payload still held, and the block of a
    // datagram refused as truncated or broken, never lend their bytes to a
    // later one.
    CNimLLinkUDP link;
    link.SetFPRecvByLink(&ReceivedPayloads::Take);
    ASSERT_EQ(link.Open(LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(253), 0), 0);
    LoopbackPeer peer(Loopback(254));
    const Node self{Loopback(253), link.GetLocalPort(), 1, 2, 3, 4};
    enum class Datagram { whole, truncated, broken };
    const struct {
        uint32_t size;
        Datagram form;
        bool held;
    } steps[] = {
        {16500, Datagram::whole, false},
        {CNimLLinkUDP::kAdoptAtLeast, Datagram::whole, true},
        {LINK_MAX_DATAGRAM, Datagram::truncated, false},
        {9000, Datagram::whole, true},
        {CNimLLinkUDP::kAdoptAtLeast, Datagram::whole, false},
        {20000, Datagram::broken, false},
        {LINK_MAX_DATAGRAM, Datagram::whole, true},
        {5000, Datagram::whole, false},
        {CNimLLinkUDP::kAdoptAtLeast + 1, Datagram::whole, true},
    };
    // Written first: between its reads this thread does nothing else with
    // blocks, as an upload's worker does not.
    std::vector<Bytes> datagrams;
    for (size_t i = 0; i < std::size(steps); ++i) {
        PayloadPtr p = Written(steps[i].size, self);
        p->GetHeaderInfo()->SetPayloadID(static_cast<uint32_t>(200 + i));
        ASSERT_EQ(p->WritePayload(), steps[i].size);
        datagrams.push_back(BlockOf(*p));
        if (steps[i].form == Datagram::truncated)
            datagrams.back().resize(datagrams.back().size() - 7);
        else if (steps[i].form == Datagram::broken)
            datagrams.back().back() ^= 0xFF;  // the trailer
    }
    ASSERT_TRUE(link.TryTakeReading(nullptr));
    std::vector<std::pair<Bytes, PayloadPtr>> held;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Bytes& sent = datagrams[i];
        ASSERT_TRUE(peer.SendTo(Loopback(253), self.port, sent));
        ASSERT_EQ(link.ReadOnce(5000), 1);
        PayloadPtr received = ReceivedPayloads::Pop();
        if (steps[i].form != Datagram::whole) {
            EXPECT_EQ(received, nullptr);
            continue;
        }
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(BlockOf(*received), sent);
        if (steps[i].held)
            held.emplace_back(sent, std::move(received));
    }
    link.GiveUpReading();
    for (const auto& [sent, payload] : held) {
        EXPECT_EQ(BlockOf(*payload), sent);
        EXPECT_EQ(payload->ReadPayload(), static_cast<uint32_t>(sent.size()));
    }
}
