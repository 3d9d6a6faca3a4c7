#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace linktest;

namespace {

// An endpoint callback that keeps what it is given.
struct Inbox {
    std::mutex lock;
    std::vector<PayloadPtr> payloads;
    platform::Event arrived{false, false};
    static void Take(void* context, CNimLPayloadInfo* payload)
    {
        auto* inbox = static_cast<Inbox*>(context);
        std::lock_guard guard(inbox->lock);
        inbox->payloads.emplace_back(payload);
        inbox->arrived.Set();
    }
};

class LinkManager : public testing::Test {
protected:
    void SetUp() override
    {
        manager = CNimLLinkManager::Instance();
        manager->Init();
    }
    void TearDown() override { CNimLLinkManager::ResetForTesting(); }
    CNimLLinkManager* manager = nullptr;
};

}  // namespace

TEST_F(LinkManager, SameLinkKeyOpenedTwiceSharesOneLink)
{
    uint64_t first = 0;
    ASSERT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(21), 0, first), 0);
    const uint16_t port = static_cast<uint16_t>(first & 0xFFFF);
    ASSERT_NE(port, 0);
    EXPECT_EQ(first, uint64_t(Loopback(21)) << 32 | uint64_t(LINK_TYPE_UDP) << 16 | port);
    uint64_t second = 0;
    ASSERT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(21), port, second), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(manager->GetLinkRefCount(first), 2);
    EXPECT_EQ(manager->CloseLink(first), 0);
    EXPECT_EQ(manager->GetLinkRefCount(first), 1);
    EXPECT_EQ(manager->CloseLink(first), 0);
    EXPECT_EQ(manager->GetLinkRefCount(first), 0);
    EXPECT_EQ(manager->CloseLink(first), -1);
    // The port is free again once the link is gone.
    uint64_t again = 0;
    EXPECT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(21), port, again), 0);
}

TEST_F(LinkManager, OpenLinkFailures)
{
    uint64_t key = 0;
    EXPECT_EQ(manager->OpenLink(2, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(22), 0, key), -1);
    LoopbackPeer squatter(Loopback(22));
    EXPECT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(22), squatter.Port(), key),
              -1);
    EXPECT_EQ(manager->SendData(0x1234, nullptr), -1);
}

TEST_F(LinkManager, EndpointRegistryAndPayloadIds)
{
    Inbox a, b;
    const uint64_t key = CNimLLinkManager::sGenerateAppInstanceID(5, 2, 1, 7);
    EXPECT_EQ(key, 0x0000000500020107ull);
    EXPECT_EQ(manager->RegisterAppCallback(key, &Inbox::Take, &a), 0);
    EXPECT_EQ(manager->RegisterAppCallback(key, &Inbox::Take, &b), -1);
    EXPECT_EQ(manager->DeregisterAppCallback(key), -1);
    EXPECT_EQ(manager->DeregisterAppCallback(key), -1);
    EXPECT_EQ(manager->RegisterAppCallback(key, &Inbox::Take, &b), 0);

    EXPECT_EQ(manager->GetPayloadID(), 1u);
    EXPECT_EQ(manager->GetPayloadID(), 2u);
}

TEST_F(LinkManager, DispatchesToTheNamedEndpointAndDeletesTheRest)
{
    Inbox inbox;
    const Node endpoint{Loopback(23), 0, LINK_CCODE_RUNTIME, LINK_CLASS_SESSION, 1, 1};
    ASSERT_EQ(manager->RegisterAppCallback(CNimLLinkManager::sGenerateAppInstanceID(endpoint.cCode, endpoint.classId,
                                                                                    endpoint.objectId,
                                                                                    endpoint.instanceId),
                                           &Inbox::Take, &inbox),
              0);
    uint64_t key = 0;
    ASSERT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(23), 0, key), 0);
    ASSERT_EQ(manager->StartServer(), 0);
    const uint16_t port = static_cast<uint16_t>(key & 0xFFFF);

    LoopbackPeer peer(Loopback(24));
    Node stranger = endpoint;
    stranger.instanceId = 9;
    PayloadPtr lost = MakeSizedRequest({peer.Address(), peer.Port(), 5, 2, 1, 1}, stranger, 8);
    PayloadPtr kept = MakeSizedRequest({peer.Address(), peer.Port(), 5, 2, 1, 1}, endpoint, 8);
    lost->WritePayload();
    kept->WritePayload();
    const int before = CNimLPayloadInfo::GetLiveCount();
    ASSERT_TRUE(peer.SendTo(Loopback(23), port, BlockOf(*lost)));
    ASSERT_TRUE(peer.SendTo(Loopback(23), port, BlockOf(*kept)));
    ASSERT_EQ(inbox.arrived.Wait(5000), platform::kWaitObject0);
    {
        std::lock_guard guard(inbox.lock);
        ASSERT_EQ(inbox.payloads.size(), 1u);
        const CNimLHeaderInfo* h = inbox.payloads[0]->GetHeaderInfo();
        EXPECT_EQ(h->GetDestInstanceID(), 1);  // read before dispatch
        EXPECT_EQ(h->GetClientAddr(), Loopback(24));
        inbox.payloads.clear();
    }
    // The payload for the unknown endpoint went before, and was deleted.
    EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
}

TEST_F(LinkManager, StoppedManagerKeepsItsQueueUntilClose)
{
    Inbox inbox;
    ASSERT_EQ(manager->RegisterAppCallback(CNimLLinkManager::sGenerateAppInstanceID(1, 5, 1, 1), &Inbox::Take, &inbox),
              0);
    manager->StartServer();
    manager->StopServer();
    PayloadPtr p = MakeSizedRequest({Loopback(1), 1, 5, 2, 1, 1}, {Loopback(2), 2, 1, 5, 1, 1}, 4);
    p->WritePayload();
    const int before = CNimLPayloadInfo::GetLiveCount();
    CNimLLinkManager::sCallbackRecvByLink(Parse(BlockOf(*p)).release(), 0);
    EXPECT_EQ(manager->GetQueuedCount(), 1u);
    EXPECT_EQ(inbox.arrived.Wait(0), platform::kWaitTimeout);
    // Started again, the kept payload is dispatched.
    manager->StartServer();
    ASSERT_EQ(inbox.arrived.Wait(5000), platform::kWaitObject0);
    manager->StopServer();
    CNimLLinkManager::sCallbackRecvByLink(Parse(BlockOf(*p)).release(), 0);
    EXPECT_EQ(manager->GetQueuedCount(), 1u);
    manager->Close();
    EXPECT_EQ(manager->GetQueuedCount(), 0u);
    {
        std::lock_guard guard(inbox.lock);
        inbox.payloads.clear();
    }
    EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
}

TEST_F(LinkManager, ResponsesAndDirectEndpointsTakePayloadsAtOnceTheRestWaitInTheQueue)
{
    // No worker runs: whatever reaches the endpoint came straight from
    // the receiving thread, here the caller's.
    Inbox inbox;
    const int before = CNimLPayloadInfo::GetLiveCount();
    struct Case {
        LinkDelivery delivery;
        uint16_t option;
        uint8_t destInstance;
        size_t queued;
        size_t delivered;
    };
    constexpr LinkDelivery queued = LinkDelivery::queued, direct = LinkDelivery::direct;
    const Case cases[] = {
        {queued, LINK_OPT_RESPONSE, 1, 0, 1},                            // answer: handed over at once
        {queued, LINK_OPT_RESPONSE | LINK_OPT_RESPONSE_WANTED, 1, 0, 1},  // still an answer
        {queued, LINK_OPT_RESPONSE, 9, 0, 0},                            // answer for nobody: deleted
        {queued, 0, 1, 1, 0},                                            // request: queued for the worker
        {queued, LINK_OPT_RESPONSE_WANTED, 1, 1, 0},
        {direct, 0, 1, 0, 1},                                            // a serving loop's request: at once
        {direct, LINK_OPT_RESPONSE_WANTED, 1, 0, 1},
        {direct, LINK_OPT_RESPONSE_WANTED, 9, 1, 0},                     // another endpoint's: queued
        {direct, LINK_OPT_RESPONSE, 1, 0, 1},
    };
    // A link hands over a payload as it parsed it off the wire: checked, its
    // header not yet read into the fields. A test may hand over a read one.
    const auto offTheWire = [](const Bytes& d) {
        CNimLPayloadInfo* p = nullptr;
        CNimLPayloadFactory().CreateReceivePayloadInfomation(p, d.data(), uint32_t(d.size()),
                                                             Loopback(2), 2);
        return p;
    };
    for (const bool read : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (c.delivery == direct ? "direct" : "queued") << " option " << c.option
                         << " instance " << int(c.destInstance)
                         << (read ? " read" : " as received"));
            ASSERT_EQ(
                manager->RegisterAppCallback(CNimLLinkManager::sGenerateAppInstanceID(1, 5, 1, 1),
                                             &Inbox::Take, &inbox, c.delivery),
                0);
            PayloadPtr p = MakeSizedRequest({Loopback(1), 1, 5, 2, 1, 1},
                                            {Loopback(2), 2, 1, 5, 1, c.destInstance}, 4);
            p->GetHeaderInfo()->SetProtocolOption(c.option);
            p->WritePayload();
            CNimLLinkManager::sCallbackRecvByLink(
                read ? Parse(BlockOf(*p)).release() : offTheWire(BlockOf(*p)), 0);
            EXPECT_EQ(manager->GetQueuedCount(), c.queued);
            {
                std::lock_guard guard(inbox.lock);
                EXPECT_EQ(inbox.payloads.size(), c.delivered);
                inbox.payloads.clear();
            }
            manager->Close();
        }
    }
    EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
}

TEST_F(LinkManager, ALinkClosedWhileASenderStillHoldsItIsNotFoundAgain)
{
    uint64_t key = 0;
    ASSERT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(85), 0, key), 0);
    std::shared_ptr<CNimLLink> held = manager->FindLink(key);
    ASSERT_TRUE(held);
    EXPECT_EQ(manager->FindLink(key), held);
    EXPECT_EQ(manager->CloseLink(key), 0);
    // Still alive (held), but closed: neither found nor used to send.
    EXPECT_EQ(manager->FindLink(key), nullptr);
    PayloadPtr p = MakeSizedRequest({Loopback(85), 1, 5, 2, 1, 1}, {Loopback(86), 2, 1, 5, 1, 1}, 4);
    p->WritePayload();
    EXPECT_EQ(manager->SendData(key, p.get()), -1);
    held.reset();
    // The look-ups kept nothing alive: the port binds anew, and the new link
    // under the same key is the one found, on this thread and on another.
    uint64_t again = 0;
    ASSERT_EQ(manager->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, Loopback(85),
                                static_cast<uint16_t>(key & 0xFFFF), again),
              0);
    ASSERT_EQ(again, key);
    const std::shared_ptr<CNimLLink> fresh = manager->FindLink(key);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    std::thread([&] { EXPECT_EQ(manager->FindLink(key), fresh); }).join();
}

TEST_F(LinkManager, PayloadsReadForAnEndpointsOwnWaitGoWhereTheLookUpSends)
{
    // A thread that reads for its endpoint's wait hands that endpoint its
    // payloads without the look-up once one found it; every change to the
    // endpoints sends the next payload through the look-up again.
    Inbox mine, other;
    const uint64_t key = CNimLLinkManager::sGenerateAppInstanceID(1, 5, 1, 1);
    const int before = CNimLPayloadInfo::GetLiveCount();
    const auto deliver = [](uint16_t option, uint8_t destInstance) {
        PayloadPtr p = MakeSizedRequest({Loopback(1), 1, 5, 2, 1, 1}, {Loopback(2), 2, 1, 5, 1, destInstance}, 4);
        p->GetHeaderInfo()->SetProtocolOption(option);
        p->WritePayload();
        const Bytes d = BlockOf(*p);
        CNimLPayloadInfo* received = nullptr;
        CNimLPayloadFactory().CreateReceivePayloadInfomation(received, d.data(), uint32_t(d.size()), Loopback(2), 2);
        CNimLLinkManager::sCallbackRecvByLink(received, 0);
    };
    const auto count = [](Inbox& inbox) {
        std::lock_guard guard(inbox.lock);
        return inbox.payloads.size();
    };
    {
        const CNimLLinkManager::ReadingFor reading(&mine);
        ASSERT_EQ(manager->RegisterAppCallback(key, &Inbox::Take, &mine), 0);
        for (int i = 0; i < 3; ++i)
            deliver(LINK_OPT_RESPONSE, 1);
        EXPECT_EQ(count(mine), 3u);
        // A request for an endpoint that takes its requests through the queue stays queued.
        deliver(LINK_OPT_RESPONSE_WANTED, 1);
        EXPECT_EQ(manager->GetQueuedCount(), 1u);
        // An answer for another endpoint is not this one's.
        deliver(LINK_OPT_RESPONSE, 9);
        EXPECT_EQ(count(mine), 3u);
        // Gone: nothing more reaches it.
        manager->DeregisterAppCallback(key);
        deliver(LINK_OPT_RESPONSE, 1);
        EXPECT_EQ(count(mine), 3u);
        // The key now names another endpoint: it gets the answer.
        ASSERT_EQ(manager->RegisterAppCallback(key, &Inbox::Take, &other), 0);
        deliver(LINK_OPT_RESPONSE, 1);
        EXPECT_EQ(count(other), 1u);
        EXPECT_EQ(count(mine), 3u);
        // Back as a serving loop: its requests come at once.
        manager->DeregisterAppCallback(key);
        ASSERT_EQ(manager->RegisterAppCallback(key, &Inbox::Take, &mine, LinkDelivery::direct), 0);
        deliver(LINK_OPT_RESPONSE_WANTED, 1);
        deliver(LINK_OPT_RESPONSE_WANTED, 1);
        EXPECT_EQ(count(mine), 5u);
        EXPECT_EQ(manager->GetQueuedCount(), 1u);
    }
    // Reading for no endpoint any more: a request again takes the look-up,
    // which finds the serving loop.
    deliver(0, 1);
    EXPECT_EQ(count(mine), 6u);
    manager->Close();
    mine.payloads.clear();
    other.payloads.clear();
    EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
}
