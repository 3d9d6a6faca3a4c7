#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLApp.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace linktest;

namespace {


// Waits, bounded in real time, until the condition holds.
bool Eventually(const std::function<bool()>& condition, uint32_t boundMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// An endpoint as the derived classes make one: its own link and key.
class Endpoint : public CNimLApp {
public:
    Endpoint(uint32_t address, const Node& self, LinkDelivery delivery = LinkDelivery::queued) : m_self(self)
    {
        CNimLLinkManager* m = CNimLLinkManager::GetInstance();
        EXPECT_EQ(m->OpenLink(LINK_TYPE_UDP, LINK_OPEN_RECEIVE | LINK_OPEN_SEND, address, 0, m_linkKey), 0);
        m_self.address = address;
        m_self.port = static_cast<uint16_t>(m_linkKey & 0xFFFF);
        m_appKey = CNimLLinkManager::sGenerateAppInstanceID(self.cCode, self.classId, self.objectId, self.instanceId);
        EXPECT_EQ(m->RegisterAppCallback(m_appKey, &CNimLApp::sCallbackNotify, this, delivery), 0);
        m->StartServer();
    }
    ~Endpoint() override
    {
        CNimLLinkManager::GetInstance()->DeregisterAppCallback(m_appKey);
        CNimLLinkManager::GetInstance()->CloseLink(m_linkKey);
    }
    uint64_t LinkKey() const { return m_linkKey; }
    const Node& Self() const { return m_self; }

private:
    Node m_self;
    uint64_t m_linkKey = 0;
    uint64_t m_appKey = 0;
};

const Node kClientEndpoint{0, 0, LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, 1};
const Node kSessionEndpoint{0, 0, LINK_CCODE_RUNTIME, LINK_CLASS_SESSION, 1, 1};

// A client endpoint on 127.0.0.31 and the helpers its tests share; the
// clock is the fixture's choice.
class EndpointTest : public testing::Test {
protected:
    void SetUp() override
    {
        CNimLLinkManager::Instance()->Init();
        client = std::make_unique<Endpoint>(Loopback(31), kClientEndpoint);
    }
    void TearDown() override
    {
        client.reset();
        CNimLLinkManager::ResetForTesting();
    }
    // A request from the client to a session service at `panel`.
    PayloadPtr Request(const Node& panel) { return MakeSizedRequest(client->Self(), panel, 4); }
    // The answer `as` gives to a request it received from the client, with
    // `value` as its result.
    Bytes Answer(const Bytes& request, const Node& as, uint32_t value = 0)
    {
        PayloadPtr q = Parse(request, client->Self().address);
        CNimLPayloadFactory f;
        PayloadPtr r(f.CreateResponsePayload(q.get()));
        r->GetHeaderInfo()->SetSourceNode(LINK_TYPE_UDP, as.address, as.port, as.cCode, as.classId, as.objectId,
                                          as.instanceId);
        CNimLMethod* m = f.CreateMethod(1, 0);
        const uint8_t result[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        m->SetReturnParameter(f.CreateParameter(LINK_DCODE_BASIC, 2, 4, 1, result));
        r->GetCIDInfo()->AddMethod(m);
        r->WritePayload();
        return BlockOf(*r);
    }
    void RequestsInFlightFromSeveralThreadsEachGetTheirOwnAnswer();
    void ServerAnswersAndClientTakesTheResponse(bool serverReadsItsLink);
    void OnlyTheAddressedNodeCanAnswer(uint32_t panelAddress, uint32_t forgerAddress);

    std::unique_ptr<Endpoint> client;
};

// Time-outs run on a fake clock; waits stay on the events, and the receive
// thread hands every payload over.
class LinkEndpoint : public EndpointTest {
protected:
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
};

// The system clock: a waiting thread reads its link itself when it can.
class LinkEndpointRealTime : public EndpointTest {};

Node At(const LoopbackPeer& peer, const Node& endpoint)
{
    Node n = endpoint;
    n.address = peer.Address();
    n.port = peer.Port();
    return n;
}

}  // namespace

TEST_F(LinkEndpoint, SilentPeerGetsEveryAttemptThenTimeOut)
{
    LoopbackPeer panel(Loopback(32));
    PayloadPtr request = Request(At(panel, kSessionEndpoint));
    client->EnableReceivePayload();
    std::atomic<int> result{99};
    CNimLPayloadInfo* response = nullptr;
    std::thread caller([&] { result = client->SendReceive(client->LinkKey(), request.get(), 1000, 2, response); });
    std::vector<uint32_t> ids;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Bytes d;
        ASSERT_TRUE(panel.Receive(d));
        ids.push_back(U32At(d, 2 + 10));
        EXPECT_TRUE(U16At(d, 2 + 8) & LINK_OPT_RESPONSE_WANTED);
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(1000);
    }
    caller.join();
    EXPECT_EQ(result.load(), LINK_RESULT_TIMEOUT);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(client->GetRetryCounter(), 3);
    EXPECT_EQ(clock.TickCount64(), 3000u);
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[1] + 1);
    EXPECT_TRUE(panel.Quiet());
}

// The caller's own work runs on the calling thread once the request is out
// and before the wait for its answer, and once only: a retry sends again
// without it.
TEST_F(LinkEndpoint, WorkMeanwhileRunsOnceWithTheRequestOut)
{
    LoopbackPeer panel(Loopback(79));
    const Node target = At(panel, kSessionEndpoint);
    PayloadPtr request = Request(target);
    client->EnableReceivePayload();
    std::atomic<int> result{99};
    CNimLPayloadInfo* response = nullptr;
    int runs = 0;
    bool requestWasOut = false;
    std::thread::id ranOn;
    std::thread caller([&] {
        result = client->SendReceive(client->LinkKey(), request.get(), 1000, 1, response, [&] {
            ++runs;
            ranOn = std::this_thread::get_id();
            Bytes first;
            requestWasOut = panel.Receive(first);
        });
    });
    const std::thread::id callerId = caller.get_id();
    // The first attempt goes unanswered.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(1000);
    Bytes second;
    ASSERT_TRUE(panel.Receive(second));
    ASSERT_TRUE(panel.SendTo(Loopback(31), client->Self().port, Answer(second, target)));
    caller.join();
    ASSERT_EQ(result.load(), LINK_RESULT_OK);
    PayloadPtr got(response);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(requestWasOut) << "the request was out when the work ran";
    EXPECT_EQ(ranOn, callerId);
    EXPECT_EQ(client->GetRetryCounter(), 1);
}

void EndpointTest::ServerAnswersAndClientTakesTheResponse(bool serverReadsItsLink)
{
    Endpoint server(Loopback(33), kSessionEndpoint);
    const uint64_t serverLink = serverReadsItsLink ? server.LinkKey() : 0;
    std::thread serving([&] {
        CNimLPayloadInfo* raw = nullptr;
        while (server.Receive(raw, LINK_WAIT_FOREVER, serverLink) == LINK_RESULT_OK) {
            PayloadPtr q(raw);
            CNimLPayloadFactory f;
            PayloadPtr r(f.CreateResponsePayload(q.get()));
            CNimLMethod* m = f.CreateMethod(q->GetCIDInfo()->GetMethod(0)->GetMethodID(), 0);
            const uint8_t result[4] = {42, 0, 0, 0};
            m->SetReturnParameter(f.CreateParameter(LINK_DCODE_BASIC, 2, 4, 1, result));
            r->GetCIDInfo()->AddMethod(m);
            EXPECT_EQ(server.Send(server.LinkKey(), r.get(), 0), LINK_RESULT_OK);
        }
    });
    client->EnableReceivePayload();
    for (int i = 0; i < 2; ++i) {
        PayloadPtr request = Request(server.Self());
        CNimLPayloadInfo* raw = nullptr;
        ASSERT_EQ(client->SendReceive(client->LinkKey(), request.get(), 1000, 0, raw), LINK_RESULT_OK);
        PayloadPtr response(raw);
        EXPECT_EQ(response->GetHeaderInfo()->GetPayloadID(), request->GetHeaderInfo()->GetPayloadID());
        const CNimLParam* ret = response->GetCIDInfo()->GetMethod(0)->GetReturnParameter();
        ASSERT_TRUE(ret);
        EXPECT_EQ(ret->GetData()[0], 42);
    }
    EXPECT_EQ(client->GetRetryCounter(), 0);
    // Ends the server's wait, also one that sits in its link's socket.
    server.DisableReceivePayload();
    serving.join();
}

TEST_F(LinkEndpoint, ServerAnswersAndClientTakesTheResponse)
{
    ServerAnswersAndClientTakesTheResponse(false);
}

TEST_F(LinkEndpointRealTime, ServerLoopAndClientReadTheirLinksThemselves)
{
    // The server's endpoint takes its requests through the manager's queue:
    // the worker's delivery must end the server's read of its socket.
    for (const bool serverReadsItsLink : {false, true}) {
        SCOPED_TRACE(serverReadsItsLink);
        ServerAnswersAndClientTakesTheResponse(serverReadsItsLink);
    }
}

// A serving loop whose endpoint is delivered directly reads its own link:
// each request it reads comes out of its Receive once, in the order sent,
// and a response that reaches the endpoint meanwhile stays for SendReceive.
TEST_F(LinkEndpointRealTime, AServingLoopThatReadsItsLinkTakesEachRequestItReadsOnce)
{
    Endpoint server(Loopback(251), kSessionEndpoint, LinkDelivery::direct);
    LoopbackPeer peer(Loopback(252));
    const Node asker = At(peer, kClientEndpoint);
    const auto datagram = [&](uint32_t payloadId, uint16_t option) {
        PayloadPtr p = MakeSizedRequest(asker, server.Self(), 4);
        p->GetHeaderInfo()->SetPayloadID(payloadId);
        p->GetHeaderInfo()->SetProtocolOption(option);
        EXPECT_GT(p->WritePayload(), 0u);
        return BlockOf(*p);
    };
    const auto receive = [&](uint32_t payloadId) {
        CNimLPayloadInfo* raw = nullptr;
        ASSERT_EQ(server.Receive(raw, 5000, server.LinkKey()), LINK_RESULT_OK);
        PayloadPtr got(raw);
        EXPECT_EQ(got->GetHeaderInfo()->GetPayloadID(), payloadId);
        EXPECT_EQ(got->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_RESPONSE, 0);
    };
    ASSERT_TRUE(peer.SendTo(server.Self().address, server.Self().port, datagram(7, 0)));
    receive(7);
    EXPECT_EQ(server.GetReceivedCount(), 0u);
    ASSERT_TRUE(peer.SendTo(server.Self().address, server.Self().port, datagram(8, LINK_OPT_RESPONSE)));
    ASSERT_TRUE(peer.SendTo(server.Self().address, server.Self().port, datagram(9, 0)));
    ASSERT_TRUE(peer.SendTo(server.Self().address, server.Self().port, datagram(10, 0)));
    receive(9);
    receive(10);
    EXPECT_EQ(server.GetReceivedCount(), 1u) << "the response is kept";
    CNimLPayloadInfo* raw = nullptr;
    EXPECT_EQ(server.Receive(raw, 0, server.LinkKey()), LINK_RESULT_TIMEOUT);
}

TEST_F(LinkEndpoint, OnlyTheAddressedNodeCanAnswer)
{
    OnlyTheAddressedNodeCanAnswer(Loopback(35), Loopback(36));
}

// The waiting thread reads its link itself and delivers what it reads: the
// answer it waits for goes straight to its wait, the rest as before.
TEST_F(LinkEndpointRealTime, OnlyTheAddressedNodeCanAnswerAWaitThatReadsItsLink)
{
    OnlyTheAddressedNodeCanAnswer(Loopback(85), Loopback(86));
}

void EndpointTest::OnlyTheAddressedNodeCanAnswer(uint32_t panelAddress, uint32_t forgerAddress)
{
    LoopbackPeer panel(panelAddress);
    LoopbackPeer forger(forgerAddress);
    const Node target = At(panel, kSessionEndpoint);
    PayloadPtr request = Request(target);
    client->EnableReceivePayload();
    std::atomic<int> result{99};
    CNimLPayloadInfo* response = nullptr;
    std::thread caller([&] { result = client->SendReceive(client->LinkKey(), request.get(), 1000, 0, response); });
    Bytes q;
    ASSERT_TRUE(panel.Receive(q));
    const uint16_t clientPort = client->Self().port;

    Node otherPort = target;
    otherPort.port = static_cast<uint16_t>(target.port + 1);
    Node otherEndpoint = target;
    otherEndpoint.classId = LINK_CLASS_FILE;
    // The right ID and header, but from another address.
    ASSERT_TRUE(forger.SendTo(Loopback(31), clientPort, Answer(q, target)));
    // From the right address, but for another port or another endpoint.
    ASSERT_TRUE(panel.SendTo(Loopback(31), clientPort, Answer(q, otherPort)));
    ASSERT_TRUE(panel.SendTo(Loopback(31), clientPort, Answer(q, otherEndpoint)));
    // The right ID without the response bit is a request, not an answer.
    Bytes notResponse = Answer(q, target);
    PayloadPtr asRequest = Parse(notResponse);
    asRequest->GetHeaderInfo()->SetProtocolOption(0);
    asRequest->SetPayloadBuffer(nullptr);
    ASSERT_GT(asRequest->WritePayload(), 0u);
    ASSERT_TRUE(panel.SendTo(Loopback(31), clientPort, BlockOf(*asRequest)));
    ASSERT_TRUE(Eventually([&] { return client->GetReceivedCount() == 4; }));
    EXPECT_EQ(result.load(), 99);  // still waiting

    ASSERT_TRUE(panel.SendTo(Loopback(31), clientPort, Answer(q, target)));
    caller.join();
    ASSERT_EQ(result.load(), LINK_RESULT_OK);
    PayloadPtr got(response);
    EXPECT_EQ(got->GetHeaderInfo()->GetClientAddr(), panel.Address());
    EXPECT_EQ(client->GetReceivedCount(), 4u);
    // The request-shaped one is Receive's to take.
    CNimLPayloadInfo* raw = nullptr;
    ASSERT_EQ(client->Receive(raw, 0), LINK_RESULT_OK);
    PayloadPtr taken(raw);
    EXPECT_EQ(taken->GetHeaderInfo()->GetProtocolOption(), 0);
}

// One endpoint both asks and serves: a request that reaches it while its
// own request waits for an answer goes to the thread in Receive and leaves
// that wait alone, and the answer ends the wait and not Receive.
TEST_F(LinkEndpoint, ARequestAndAnAnswerCrossingOnOneEndpointEachReachTheirOwnWait)
{
    LoopbackPeer panel(Loopback(42));
    const Node target = At(panel, kSessionEndpoint);
    PayloadPtr request = Request(target);
    PayloadPtr incoming = MakeSizedRequest(target, client->Self(), 6);
    ASSERT_GT(incoming->WritePayload(), 0u);
    client->EnableReceivePayload();
    std::atomic<int> asked{99};
    std::atomic<int> served{99};
    CNimLPayloadInfo* response = nullptr;
    CNimLPayloadInfo* received = nullptr;
    std::thread caller([&] { asked = client->SendReceive(client->LinkKey(), request.get(), 1000, 0, response); });
    std::thread server([&] { served = client->Receive(received, LINK_WAIT_FOREVER); });
    Bytes q;
    ASSERT_TRUE(panel.Receive(q));
    const uint16_t clientPort = client->Self().port;

    const bool requestServed =
        panel.SendTo(Loopback(31), clientPort, BlockOf(*incoming)) && Eventually([&] { return served != 99; });
    const bool callerStillWaits = asked == 99;
    const bool answered =
        panel.SendTo(Loopback(31), clientPort, Answer(q, target)) && Eventually([&] { return asked != 99; });
    // A wait that was never woken is ended, so that the threads finish.
    if (!requestServed || !answered)
        client->DisableReceivePayload();
    caller.join();
    server.join();
    PayloadPtr got(response);
    PayloadPtr taken(received);
    ASSERT_TRUE(requestServed);
    EXPECT_TRUE(callerStillWaits);
    ASSERT_TRUE(answered);
    EXPECT_EQ(served.load(), LINK_RESULT_OK);
    EXPECT_EQ(asked.load(), LINK_RESULT_OK);
    ASSERT_TRUE(taken && got);
    EXPECT_EQ(taken->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_RESPONSE, 0);
    EXPECT_EQ(got->GetHeaderInfo()->GetPayloadID(), request->GetHeaderInfo()->GetPayloadID());
    EXPECT_EQ(client->GetReceivedCount(), 0u);
}

void EndpointTest::RequestsInFlightFromSeveralThreadsEachGetTheirOwnAnswer()
{
    // Each thread's request carries a parameter of its own size, which the
    // panel gives back as the result. The panel holds every request of a
    // round, lets forgeries of each answer arrive first and then answers in
    // the reverse order.
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    LoopbackPeer panel(Loopback(40));
    LoopbackPeer forger(Loopback(41));
    LoopbackPeer samePlaceOtherSocket(Loopback(40));
    const Node target = At(panel, kSessionEndpoint);
    Node otherPort = target;
    otherPort.port = static_cast<uint16_t>(target.port + 1);
    Node otherEndpoint = target;
    otherEndpoint.instanceId = 2;
    client->EnableReceivePayload();

    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                PayloadPtr request = MakeSizedRequest(client->Self(), target, 4 + t);
                CNimLPayloadInfo* raw = nullptr;
                const int result = client->SendReceive(client->LinkKey(), request.get(), 60000, 0, raw);
                PayloadPtr response(raw);
                const CNimLParam* ret = response ? response->GetCIDInfo()->GetMethod(0)->GetReturnParameter() : nullptr;
                if (result != LINK_RESULT_OK || !ret || ret->GetData()[0] != 4 + t ||
                    response->GetHeaderInfo()->GetPayloadID() != request->GetHeaderInfo()->GetPayloadID())
                    ++wrong;
            }
        });
    }
    const uint16_t clientPort = client->Self().port;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Bytes> held(kThreads);
        for (Bytes& q : held)
            ASSERT_TRUE(panel.Receive(q));
        for (const Bytes& q : held) {
            const uint32_t size = Parse(q)->GetCIDInfo()->GetMethod(0)->GetParameter(0)->GetDataSize();
            // A wrong result that no thread may take: the right header from
            // another address, or from the right address for another port or
            // endpoint.
            ASSERT_TRUE(forger.SendTo(Loopback(31), clientPort, Answer(q, target, size + 100)));
            ASSERT_TRUE(samePlaceOtherSocket.SendTo(Loopback(31), clientPort, Answer(q, otherPort, size + 100)));
            ASSERT_TRUE(panel.SendTo(Loopback(31), clientPort, Answer(q, otherEndpoint, size + 100)));
        }
        ASSERT_TRUE(Eventually([&] { return client->GetReceivedCount() == size_t(3 * kThreads * (round + 1)); }));
        for (auto q = held.rbegin(); q != held.rend(); ++q) {
            const uint32_t size = Parse(*q)->GetCIDInfo()->GetMethod(0)->GetParameter(0)->GetDataSize();
            ASSERT_TRUE(panel.SendTo(Loopback(31), clientPort, Answer(*q, target, size)));
        }
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(client->GetRetryCounter(), 0);
    // Every forgery is still there, untaken.
    EXPECT_EQ(client->GetReceivedCount(), size_t(3 * kThreads * kRounds));
}

TEST_F(LinkEndpoint, RequestsInFlightFromSeveralThreadsEachGetTheirOwnAnswer)
{
    RequestsInFlightFromSeveralThreadsEachGetTheirOwnAnswer();
}

TEST_F(LinkEndpointRealTime, RequestsInFlightFromSeveralThreadsEachGetTheirOwnAnswer)
{
    // One caller at a time reads the link and hands the others their answers.
    RequestsInFlightFromSeveralThreadsEachGetTheirOwnAnswer();
}

TEST_F(LinkEndpoint, ZeroTimeOutSendsWithoutAskingForAResponse)
{
    LoopbackPeer panel(Loopback(37));
    PayloadPtr request = Request(At(panel, kSessionEndpoint));
    client->EnableReceivePayload();
    CNimLPayloadInfo* response = nullptr;
    EXPECT_EQ(client->SendReceive(client->LinkKey(), request.get(), 0, 0, response), LINK_RESULT_TIMEOUT);
    Bytes d;
    ASSERT_TRUE(panel.Receive(d));
    EXPECT_EQ(U16At(d, 2 + 8) & LINK_OPT_RESPONSE_WANTED, 0);
}

TEST_F(LinkEndpoint, DisableEndsReceiveAndFailuresAreErrors)
{
    std::atomic<int> result{99};
    std::thread server([&] {
        CNimLPayloadInfo* raw = nullptr;
        result = client->Receive(raw, LINK_WAIT_FOREVER);
    });
    client->DisableReceivePayload();
    server.join();
    EXPECT_EQ(result.load(), LINK_RESULT_ERROR);
    CNimLPayloadInfo* raw = nullptr;
    EXPECT_EQ(client->Receive(raw, 0), LINK_RESULT_ERROR);
    client->EnableReceivePayload();
    EXPECT_EQ(client->Receive(raw, 0), LINK_RESULT_TIMEOUT);

    // An unknown link, or a payload that cannot be written, is an error.
    PayloadPtr request = Request({Loopback(38), 9, 1, 5, 1, 1});
    EXPECT_EQ(client->SendReceive(0xDEAD, request.get(), 100, 1, raw), LINK_RESULT_ERROR);
    EXPECT_EQ(client->Send(0xDEAD, request.get(), 1), LINK_RESULT_ERROR);
    PayloadPtr unwritable = Request({Loopback(38), 9, 1, 5, 1, 1});
    unwritable->GetCIDInfo()->GetMethod(0)->RemoveParameter(0);
    EXPECT_EQ(client->Send(client->LinkKey(), unwritable.get(), 1), LINK_RESULT_ERROR);

    // Without a link manager nothing is sent.
    client.reset();
    CNimLLinkManager::ResetForTesting();
    CNimLApp orphan;
    EXPECT_EQ(orphan.Send(1, request.get(), 0), LINK_RESULT_ERROR);
    EXPECT_EQ(orphan.SendReceive(1, request.get(), 10, 0, raw), LINK_RESULT_ERROR);
}

TEST_F(LinkEndpoint, EveryKeptRequestIsReceivedAnsweredOrNotAndOldEntriesArePurged)
{
    LoopbackPeer panel(Loopback(39));
    auto deliver = [&](uint16_t option) {
        PayloadPtr p = Request(client->Self());
        p->GetHeaderInfo()->SetProtocolOption(option);
        p->WritePayload();
        client->CallbackNotify(Parse(BlockOf(*p)).release());
    };
    // Three requests arrive before the server looks; they set the same
    // auto-reset event once.
    deliver(0);
    deliver(0);
    deliver(0);
    CNimLPayloadInfo* raw = nullptr;
    ASSERT_EQ(client->Receive(raw, 1000), LINK_RESULT_OK);
    PayloadPtr first(raw);
    // The server drops the first without an answer: the second is still taken.
    ASSERT_EQ(client->Receive(raw, 0), LINK_RESULT_OK);
    PayloadPtr second(raw);
    // It answers the second: the answer goes without a pause, and the third is taken.
    CNimLPayloadFactory f;
    PayloadPtr answer(f.CreateResponsePayload(second.get()));
    answer->GetHeaderInfo()->SetDestinationNode(LINK_TYPE_UDP, panel.Address(), panel.Port(), 1, 5, 1, 1);
    answer->GetHeaderInfo()->SetClientAddr(0);
    EXPECT_EQ(client->Send(client->LinkKey(), answer.get(), 0), LINK_RESULT_OK);
    EXPECT_EQ(clock.TickCount64(), 0u) << "the answer went without a pause";
    ASSERT_EQ(client->Receive(raw, 0), LINK_RESULT_OK);
    delete raw;
    EXPECT_EQ(client->Receive(raw, 0), LINK_RESULT_TIMEOUT);
    EXPECT_EQ(client->GetReceivedCount(), 0u);

    // A stray response is dropped at the first arrival after 20000 ms.
    deliver(LINK_OPT_RESPONSE);
    clock.Advance(20000);
    deliver(LINK_OPT_RESPONSE);
    EXPECT_EQ(client->GetReceivedCount(), 2u);
    clock.Advance(1);
    deliver(LINK_OPT_RESPONSE);
    EXPECT_EQ(client->GetReceivedCount(), 2u);
}
