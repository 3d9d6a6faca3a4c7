#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/SocketComm.h"
#include "platform/Win32Error.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

using namespace linktest;

namespace {

Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// The 16-byte socket address an addressed buffer begins with.
Bytes Address16(uint32_t address, uint16_t port)
{
    Bytes a(16, 0);
    a[0] = 2;  // IPv4
    a[2] = static_cast<uint8_t>(port >> 8);
    a[3] = static_cast<uint8_t>(port);
    for (int i = 0; i < 4; ++i)
        a[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    return a;
}

// Waits (bounded, real time) until the system holds an error for the socket,
// such as the refusal of a datagram sent to a closed port.
bool ErrorPending(int fd, int boundMs = 5000)
{
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, boundMs) == 1 && (p.revents & POLLERR) != 0;
}

}  // namespace

TEST(SocketComm, ARefusalOfAnEarlierDatagramNeverCostsTheNextOne)
{
    // A connected datagram socket learns that its peer's port closed only
    // from the answer to a datagram already sent; the next send returns that
    // refusal and the system drops the datagram it was given. A peer that
    // opened its port again (a program reconnecting from the same port) must
    // still get that datagram, and a send to a closed port is no failure of
    // the sender.
    const struct {
        const char* what;
        bool reopened;
    } cases[] = {{"the port opened again", true}, {"the port still closed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSocketComm socket;
        uint16_t port = 0;
        const Bytes first = Text("first"), lost = Text("lost"), next = Text("next");
        {
            LoopbackPeer peer(Loopback(47));
            port = peer.Port();
            ASSERT_TRUE(socket.Connect(peer.Address(), port, AF_INET, SOCK_DGRAM, Loopback(48), 0, Loopback(48)));
            EXPECT_EQ(socket.Send(first.data(), uint32_t(first.size()), 1000), 5);
            Bytes got;
            ASSERT_TRUE(peer.Receive(got));
        }
        EXPECT_EQ(socket.Send(lost.data(), uint32_t(lost.size()), 1000), 4);
        ASSERT_TRUE(ErrorPending(socket.GetHandle()));

        std::unique_ptr<LoopbackPeer> again;
        if (c.reopened) {
            again = std::make_unique<LoopbackPeer>(Loopback(47), port);
            ASSERT_EQ(again->Port(), port);
        }
        EXPECT_EQ(socket.Send(next.data(), uint32_t(next.size()), 1000), 4);
        if (again) {
            Bytes got;
            ASSERT_TRUE(again->Receive(got));
            EXPECT_EQ(got, next);
            EXPECT_TRUE(again->Quiet());
        }
    }
}

TEST(SocketComm, AddressedBuffersNameTheirPeer)
{
    CSocketComm socket;
    ASSERT_TRUE(socket.Create(0, AF_INET, SOCK_DGRAM, 0, Loopback(41)));
    EXPECT_FALSE(socket.Create(0, AF_INET, SOCK_DGRAM, 0, Loopback(41)));  // one socket at a time
    socket.SetAddressedBuffers(true);
    LoopbackPeer peer(Loopback(42));
    ASSERT_TRUE(peer.SendTo(Loopback(41), socket.GetLocalPort(), Text("hello")));

    uint8_t buffer[64] = {};
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_EQ(socket.Receive(buffer, sizeof buffer, 5000, address, port), 16 + 5);
    EXPECT_EQ(address, peer.Address());
    EXPECT_EQ(port, peer.Port());
    EXPECT_EQ(Bytes(buffer, buffer + 16), Address16(peer.Address(), peer.Port()));
    EXPECT_EQ(Bytes(buffer + 16, buffer + 21), Text("hello"));

    Bytes reply = Address16(peer.Address(), peer.Port());
    const Bytes world = Text("world");
    reply.insert(reply.end(), world.begin(), world.end());
    EXPECT_EQ(socket.Send(reply.data(), uint32_t(reply.size()), 1000), 5);
    Bytes got;
    ASSERT_TRUE(peer.Receive(got));
    EXPECT_EQ(got, world);

    EXPECT_EQ(socket.Send(reply.data(), 15, 1000), -1);
    EXPECT_EQ(platform::GetLastError(), 1784u);
    EXPECT_EQ(socket.Receive(buffer, 15, 0, address, port), -1);
}

TEST(SocketComm, BroadcastModeSendsToEveryPeerHeardFrom)
{
    CSocketComm socket;
    ASSERT_TRUE(socket.Create(0, AF_INET, SOCK_DGRAM, LINK_SOCKET_BROADCAST | LINK_SOCKET_REUSE_ADDRESS, Loopback(43)));
    EXPECT_TRUE(socket.IsBroadcast());
    LoopbackPeer first(Loopback(44)), second(Loopback(45)), silent(Loopback(46));
    uint8_t buffer[64];
    uint32_t address = 0;
    uint16_t port = 0;
    for (LoopbackPeer* p : {&first, &second, &first}) {
        ASSERT_TRUE(p->SendTo(Loopback(43), socket.GetLocalPort(), Text("hi")));
        ASSERT_EQ(socket.Receive(buffer, sizeof buffer, 5000, address, port), 2);
    }
    const Bytes all = Text("all");
    EXPECT_EQ(socket.Send(all.data(), uint32_t(all.size()), 1000), 3);
    for (LoopbackPeer* p : {&first, &second}) {
        Bytes got;
        ASSERT_TRUE(p->Receive(got));
        EXPECT_EQ(got, all);
        EXPECT_TRUE(p->Quiet());  // once each, though `first` was heard twice
    }
    EXPECT_TRUE(silent.Quiet());
    socket.CloseSocket();
    EXPECT_FALSE(socket.IsBroadcast());
    EXPECT_EQ(socket.Send(all.data(), uint32_t(all.size()), 1000), 0);
}
