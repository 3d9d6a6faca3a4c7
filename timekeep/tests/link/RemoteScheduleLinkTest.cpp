/*
 * Exercises the remote schedule link end to end over UDP on loopback. Most tests fill the device
 * store, start a scheduler through Serve, open a client endpoint and send a request through Ask,
 * then compare the answer with what the store recorded. Others send hostile or foreign datagrams,
 * or leave the wire alone and check how the scheduler makes, binds, suspends and closes its
 * endpoints. The scheduler and the link manager are singletons shared with the fixture, so a test
 * must finish its setup in order: targets and conditions before Init, then the node, then Resume,
 * then the client.
 */
#include "fuzz/RemoteLinkFuzzDriver.h"
#include "include/LinkMethods.h"
#include "testsupport/DebugLines.h"
#include "testsupport/SeedDump.h"
#include "timekeep/exec/BitSchExec.h"
#include "timekeep/link/SchDeviceEntry.h"
#include "timekeep/link/SchLinkService.h"
#include "timekeep/scripts/LSConditions.h"
#include "timekeep/tests/link/RemoteLinkFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Param = CSchNimLinkClient::Param;

namespace {

// Gives the bytes of a single device entry, so that a test can put a correct entry beside a wrong
// count or length. The cases below reckon with 10 bytes an entry.
std::vector<uint8_t> Entry(const CDeviceInfo& device)
{
    std::vector<uint8_t> bytes;
    AppendDeviceEntry(bytes, device);
    return bytes;
}

// Writes each UTF-16 unit low byte first whatever the byte order of the host. "HW70" gives 48 00
// 57 00 37 00 30 00 in hex: four units, eight bytes.
std::vector<uint8_t> Utf16(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

}  // namespace

// No condition is inserted before Init, and that is what makes the scheduler standalone. With the
// network texts empty the address comes out as 0, while node type and port are still filled in.
TEST_F(RemoteLinkTest, StandaloneInitTakesThePanelAddressAndPort9029)
{
    CNimLinkScheduler* scheduler = CNimLinkScheduler::Instance();
    scheduler->Init();
    EXPECT_TRUE(scheduler->IsStandalone());
    EXPECT_EQ(scheduler->GetMyNode().nodeType, 1);
    EXPECT_EQ(scheduler->GetMyNode().address, 0u)
        << "no hardware library: the network texts are empty";
    EXPECT_EQ(scheduler->GetMyNode().port, 9029);
    ASSERT_NE(scheduler->GetServer(), nullptr);
    EXPECT_EQ(scheduler->GetServer()->GetMyNode().port, 9029);
    EXPECT_EQ(scheduler->GetClient(), nullptr) << "a standalone scheduler only serves";
}

// One request mixes three kinds of device: one held in the screen copy, one that nobody monitors
// and one whose read fails. The failure must not spoil the values of its neighbours.
TEST_F(RemoteLinkTest, ReadsDevicesFromTheScreenCopyAndTheUnmonitoredOnesAtOnce)
{
    const CDeviceInfo monitored = Word(10, 2, true), unmonitored = Word(20, 4),
                      failing = Word(30, 2);
    store.Set(10, {0x34, 0x12});
    // The last argument marks the device as not monitored, so the server has to fetch it with a
    // group read while the request is being handled.
    store.Set(20, {0xEF, 0xBE, 0xAD, 0xDE}, DEV_STATUS_VALID, false);
    store.Set(30, {0x99, 0x99}, DEV_STATUS_ERROR);
    Serve(Loopback(71), {Loopback(81)});
    OpenClient(Loopback(81));

    const auto answer = Ask({CSchNimLinkClient::ReadDevices({monitored, unmonitored, failing})});
    const CNimLMethod* read = Method(answer, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetMethodID(), SCH_LINK_READ_DEVICES);
    EXPECT_EQ(Result(read), 0u);
    // Values are packed in request order without padding: 2 + 4 + 2 = 8 bytes. The failed device
    // still takes up its two bytes, but as zeros and not as the stored 0x99, so the offsets of
    // later devices would not shift.
    EXPECT_EQ(Data(read, 0), (std::vector<uint8_t>{0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0}));
    // One status byte per device: 1 for the two good reads, 2 for the failed one. The return value
    // stays 0 all the same, so a caller has to look here to find a failed device.
    EXPECT_EQ(Data(read, 1), (std::vector<uint8_t>{1, 1, 2}));
    EXPECT_EQ(store.GroupReads(), std::vector<uint32_t>{20}) << "only the device nobody monitors";
}

// A write that fails for one device must show in that device's result byte, not in the return
// value of the method.
TEST_F(RemoteLinkTest, WritesDevicesAndReportsEachResult)
{
    store.FailWritesTo(20);
    Serve(Loopback(72), {Loopback(82)});
    OpenClient(Loopback(82));

    // The data are one run of bytes, cut up by the device sizes: the first two go to device 10,
    // the next four to device 20.
    const auto answer = Ask({CSchNimLinkClient::WriteDevices({Word(10, 2, true), Word(20, 4)},
                                                             {0x78, 0x56, 1, 2, 3, 4})});
    const CNimLMethod* write = Method(answer, 0);
    EXPECT_EQ(Result(write), 0u);
    EXPECT_EQ(Data(write, 0), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(store.Bytes(10), (std::vector<uint8_t>{0x78, 0x56}));
    // The store lists the failed write too, hence two entries: the server did try device 20 and
    // passed it the right four bytes.
    const auto writes = store.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].address, 20u);
    EXPECT_EQ(writes[1].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(writes[0].bit || writes[1].bit);
}

// Seven methods travel in one request and their answers are looked up by position, so the indexes
// used below follow the order of the list given to Ask.
TEST_F(RemoteLinkTest, ServesBlocksAndDeviceNames)
{
    const CDeviceInfo block = Word(40, 2), target = Word(50, 2), named = Word(70, 2),
                      unnamed = Word(71, 2);
    const CDeviceInfo bit = testsupport::MakeDevice(1, 0, 1, DEV_TYPE_BIT, 60, 1);
    store.Set(40, {1, 2, 3, 4, 5, 6});
    store.SetName(70, u"HW70");
    Serve(Loopback(73), {Loopback(83)});
    OpenClient(Loopback(83));

    const auto answer = Ask({
        CSchNimLinkClient::ReadBlock(block, 3),
        CSchNimLinkClient::ReadBlock(block, 2, 5),
        CSchNimLinkClient::WriteBlock(target, 2, {9, 8, 7, 6}),
        CSchNimLinkClient::WriteBlock(bit, 1, {1}, 1),
        CSchNimLinkClient::DeviceName(named, 64),
        CSchNimLinkClient::DeviceName(unnamed, 64),
        CSchNimLinkClient::DeviceNames({named, unnamed}),
    });
    // Method gives null for a missing answer, but the count on the next line goes through the
    // pointer itself, so a failed exchange has to stop the test here.
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->GetCIDInfo()->GetMethodCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Result(Method(answer, i)), 0u) << "method " << i;

    EXPECT_EQ(Data(Method(answer, 0), 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Data(Method(answer, 0), 1), std::vector<uint8_t>{1});
    // Two units of two bytes each: the first four of the six bytes stored at device 40.
    EXPECT_EQ(Data(Method(answer, 1), 0), (std::vector<uint8_t>{1, 2, 3, 4}));
    const auto reads = store.BlockReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].count, 3u);
    EXPECT_EQ(reads[0].option, 0);
    EXPECT_EQ(reads[1].option, 5) << "the extended read passes its option";

    const auto writes = store.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].count, 2) << "a block write of two units";
    EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_TRUE(writes[1].bit) << "the bit flag asks for a bit write";
    EXPECT_EQ(Data(Method(answer, 2), 0), std::vector<uint8_t>{1});

    EXPECT_EQ(Data(Method(answer, 4), 0), Utf16(u"HW70"));
    EXPECT_EQ(Data(Method(answer, 4), 1), std::vector<uint8_t>{1});
    // A device without a name is no error: the method still returns 0, with an empty text and the
    // flag 0.
    EXPECT_TRUE(Data(Method(answer, 5), 0).empty());
    EXPECT_EQ(Data(Method(answer, 5), 1), std::vector<uint8_t>{0});

    // The expected list holds, for each device, its index, the length of its name in bytes and
    // then the name: 0, 8 and eight bytes for device 70, followed by 1, 0 for the nameless device
    // 71.
    std::vector<uint8_t> items = {0, 8};
    const std::vector<uint8_t> name = Utf16(u"HW70");
    items.insert(items.end(), name.begin(), name.end());
    items.insert(items.end(), {1, 0});
    const CNimLMethod* names = Method(answer, 6);
    EXPECT_EQ(Data(names, 0), items);
    ASSERT_NE(names->GetParameter(1), nullptr);
    EXPECT_EQ(names->GetParameter(1)->GetTypeID(), LINK_TYPE_DWORD2);
    // The length of the list as a 32-bit number, low byte first: 2 + 8 for the first item and 2
    // for the second make 12.
    EXPECT_EQ(Data(names, 1), (std::vector<uint8_t>{12, 0, 0, 0}));
}

// All the malformed methods go out in one request together with a good one. This shows that a
// refusal concerns a single method and does not stop the methods after it.
TEST_F(RemoteLinkTest, RequestsWhoseCountsAndLengthsDisagreeAreRefusedAndTouchNothing)
{
    const CDeviceInfo word = Word(10, 2);
    const auto entry = Param::Block(Entry(word));
    // An entry with device size 0. Any count times 0 is 0, so a length of 0 agrees with it and a
    // check of the product alone would let it pass.
    const auto sizeless = Param::Block(Entry(Word(10, 0)));
    const auto bytes = [](size_t n) { return Param::Block(std::vector<uint8_t>(n, 0xAB)); };
    const auto number = [](uint32_t n) { return Param::Number(n); };
    // Holds the raw method ID, sub-ID and parameters, because the client's own helpers such as
    // ReadDevices take devices and data and derive the counts themselves.
    struct Case {
        const char* name;
        uint16_t method;
        uint16_t sub;
        std::vector<Param> params;
    };
    // Several cases agree in their numbers, so that another limit has to refuse them: 40000 units
    // of 2 bytes do make 80000, and 300 entries do fill 3000 bytes. The count 0xFFFFFFFF times 10
    // does not fit in 32 bits and would wrap to 0xFFFFFFF6, so a product must not be trusted
    // before the count is bounded.
    const std::vector<Case> cases = {
        {"n entries in fewer than n x 10 bytes", 1, 1, {number(2), bytes(15), number(4)}},
        {"more entry bytes than the count", 1, 1, {number(1), bytes(20), number(2)}},
        {"a total other than the sizes' sum", 1, 1, {number(1), entry, number(100)}},
        {"a count without its entries", 1, 1, {number(3)}},
        {"a number of 3 bytes", 1, 1, {bytes(3), entry, number(2)}},
        {"no parameters at all", 1, 1, {}},
        {"a count past any answer", 4, 1, {number(0xFFFFFFFF), bytes(10), number(2), bytes(2)}},
        {"write data shorter than the total", 4, 1, {number(1), entry, number(2), bytes(1)}},
        {"write data longer than the total", 4, 1, {number(1), entry, number(2), bytes(3)}},
        {"a block length that does not cover the units", 2, 1, {number(4), entry, number(7)}},
        {"a block larger than an answer carries", 2, 1, {number(40000), entry, number(80000)}},
        {"an extended read without its option", 2, 2, {number(1), entry, number(2)}},
        {"a block read of a device without size", 2, 1, {number(3), sizeless, number(0)}},
        {"a block write to a sizeless device", 5, 1, {number(3), sizeless, number(0), bytes(0)}},
        {"a block length not the units' size", 5, 1, {number(2), entry, number(3), bytes(3)}},
        {"block data other than the length", 5, 1, {number(2), entry, number(4), bytes(2)}},
        {"a bit write too short", 5, 2, {number(1), entry, number(1), bytes(1), number(1)}},
        {"a name buffer of 0 bytes", 10, 1, {entry, number(0)}},
        {"a name buffer larger than an answer", 10, 1, {entry, number(0x10000)}},
        {"names of more devices than an index byte counts", 11, 1, {number(300), bytes(3000)}},
        {"a method that is not served", 7, 1, {number(1)}},
        {"sub-ID 2 of a method that has none", 1, 2, {number(1), entry, number(2)}},
        {"sub-ID 3 of a block method", 2, 3, {number(1), entry, number(2)}},
    };
    store.Set(10, {0x11, 0x22});
    // Set up before the server runs, since the refusals are logged while the request is being
    // handled.
    testsupport::DebugLines log;
    Serve(Loopback(74), {Loopback(84)});
    OpenClient(Loopback(84));

    std::vector<CNimLMethod*> methods;
    for (const Case& c : cases) {
        // MakeMethod puts the parameters together as given. The same case is also encoded as a
        // seed for the fuzz driver, so a case added to the table reaches both.
        methods.push_back(CSchNimLinkClient::MakeMethod(c.method, c.sub, c.params));
        const auto seed = remotelinkfuzz::Encode(c.method, c.sub, c.params);
        testsupport::DumpSeed("remote_link_request", seed.data(), seed.size());
    }
    // The good method comes last, at index cases.size(), so it is reached after every refusal. Ask
    // takes the methods over, and the test must not use the pointers afterwards.
    methods.push_back(CSchNimLinkClient::ReadDevices({word}));
    const auto answer = Ask(methods);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->GetCIDInfo()->GetMethodCount(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const CNimLMethod* refused = Method(answer, int(i));
        EXPECT_EQ(refused->GetMethodID(), cases[i].method);
        EXPECT_EQ(Result(refused), LINK_DEVICE_RESULT_BAD_REQUEST);
        // A refused method answers with its own ID and the error code but without any parameter,
        // so Data on it would be empty.
        EXPECT_EQ(refused->GetParameterCount(), 0);
    }
    // The good method is a device read, neither a write nor a block read, so both lists must stay
    // empty if the refused ones stopped before the store.
    EXPECT_TRUE(store.Writes().empty());
    EXPECT_TRUE(store.BlockReads().empty());
    EXPECT_TRUE(
        log.Lines().contains(QStringLiteral("remote schedule link: method 4 (sub-ID 1) refused: "
                                            "the data are not of the total size")));
    const CNimLMethod* served = Method(answer, int(cases.size()));
    EXPECT_EQ(Result(served), 0u) << "the good method of the same request is served";
    EXPECT_EQ(Data(served, 0), (std::vector<uint8_t>{0x11, 0x22}));
}

// A plain socket is used because the client endpoint would build proper requests.
TEST_F(RemoteLinkTest, DatagramsThatAreNoRequestsAreDroppedAndServingGoesOn)
{
    Serve(Loopback(75), {Loopback(85)});
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(LINK_PANEL_PORT);
    to.sin_addr.s_addr = htonl(Loopback(75));
    // Both datagrams start with the same two bytes. This one ends after the third, the other goes
    // on with 198 bytes of 0x5A.
    const uint8_t shortOne[3] = {0xA5, 0x78, 0x10};
    std::vector<uint8_t> noise(200, 0x5A);
    noise[0] = 0xA5;
    noise[1] = 0x78;
    // A successful sendto tells nothing about the receiver. That the server survived shows in the
    // read further down, which reaches it after the two datagrams.
    for (const auto& [data, size] : {std::pair<const uint8_t*, size_t>{shortOne, sizeof shortOne},
                                     {noise.data(), noise.size()}})
        EXPECT_EQ(sendto(raw, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(size));
    close(raw);

    store.Set(10, {5, 6});
    OpenClient(Loopback(85));
    const auto answer = Ask({CSchNimLinkClient::ReadDevices({Word(10)})});
    EXPECT_EQ(Data(Method(answer, 0), 0), (std::vector<uint8_t>{5, 6}));
}

// The scheduler knows station 86 as its target, while the first client sits at 87. The same kind
// of write is then repeated from 86 to show that the address made the difference.
TEST_F(RemoteLinkTest, OnlyTheTargetNodesMayReadOrWrite)
{
    CNimLinkScheduler* scheduler = Serve(Loopback(76), {Loopback(86)});
    OpenClient(Loopback(87));
    CNimLPayloadInfo* request =
        client->CreateRequest(server, CSchNimLinkClient::WriteDevices({Word(10)}, {0xEE, 0xEE}));
    // Send is used and not Ask, because a dropped request gets no answer and Ask would report a
    // failure. The request still belongs to the test and is deleted after sending.
    EXPECT_EQ(client->Send(client->GetLinkKey(), request, 1), LINK_RESULT_OK);
    delete request;
    // Send does not wait for the server. Without this wait the counters and the store could be
    // checked before the datagram was handled, and an empty write list would prove nothing.
    ASSERT_TRUE(scheduler->GetServer()->WaitForHandled(1, 10000));
    EXPECT_EQ(scheduler->GetServer()->GetDroppedCount(), 1u);
    EXPECT_EQ(scheduler->GetServer()->GetAnsweredCount(), 0u);
    EXPECT_TRUE(store.Writes().empty()) << "a station that is no target node wrote a device";

    // OpenClient registers its endpoint under a fixed key, so the old one has to be deregistered
    // before the new one takes its place.
    CloseClient();
    OpenClient(Loopback(86));
    const auto answer = Ask({CSchNimLinkClient::WriteDevices({Word(10)}, {0x01, 0x02})});
    EXPECT_EQ(Data(Method(answer, 0), 0), std::vector<uint8_t>{1});
    EXPECT_EQ(store.Bytes(10), (std::vector<uint8_t>{0x01, 0x02}));
}

TEST_F(RemoteLinkTest, SuspendEndsTheServerThreadAndResumeServesAgainOnTheSameLink)
{
    CNimLinkScheduler* scheduler = Serve(Loopback(77), {Loopback(88)});
    OpenClient(Loopback(88));
    store.Set(10, {1, 0});
    EXPECT_EQ(Data(Method(Ask({CSchNimLinkClient::ReadDevices({Word(10)})}), 0), 0),
              (std::vector<uint8_t>{1, 0}));
    // Kept from before the suspension, so that the count at the end is asked for the link first
    // opened.
    const uint64_t serverLink = scheduler->GetServer()->GetLinkKey();

    scheduler->Suspend();
    EXPECT_FALSE(scheduler->GetServer()->HasThread());
    scheduler->Resume();
    // A new value, so that the second answer cannot be mistaken for the first.
    store.Set(10, {2, 0});
    EXPECT_EQ(Data(Method(Ask({CSchNimLinkClient::ReadDevices({Word(10)})}), 0), 0),
              (std::vector<uint8_t>{2, 0}));
    EXPECT_EQ(links->GetLinkRefCount(serverLink), 1)
        << "the link is opened once however often it resumes";
}

// With a condition the scheduler has work of its own and makes a client endpoint beside the
// server. Close must then undo both.
TEST_F(RemoteLinkTest, CloseDeregistersBothEndpointsAndJoinsTheServerThread)
{
    CNimLinkScheduler* scheduler = CNimLinkScheduler::Instance();
    scheduler->InsertCondObj(new CLSContinuousCondition);
    // Set before Init, unlike in Serve: a standalone Init fills in the node itself and would
    // replace an earlier one, while a scheduler with conditions keeps it.
    scheduler->SetMyNode({1, Loopback(78), LINK_PANEL_PORT});
    scheduler->Init();
    ASSERT_FALSE(scheduler->IsStandalone());
    EXPECT_EQ(scheduler->GetMyNode().address, Loopback(78))
        << "a scheduler with conditions keeps its node";
    scheduler->Resume();
    EXPECT_EQ(scheduler->GetCurrentStatus(), 1);
    // Taken before Close, because the scheduler returns null for both afterwards and the link
    // manager still has to be asked about them.
    CSchNimLinkServer* serverEndpoint = scheduler->GetServer();
    CSchNimLinkClient* clientEndpoint = scheduler->GetClient();
    ASSERT_NE(clientEndpoint, nullptr);
    EXPECT_EQ(links->GetAppCount(), 2u);
    // One link for the server at port 9029 and one for the client at a port of its own.
    EXPECT_EQ(links->GetLinkCount(), 2u);
    EXPECT_EQ(clientEndpoint->GetMyNode().address, Loopback(78));
    EXPECT_NE(clientEndpoint->GetMyNode().port, 0) << "the port its own link got";
    EXPECT_TRUE(serverEndpoint->HasThread());

    scheduler->Close();
    EXPECT_EQ(scheduler->GetCurrentStatus(), 3);
    EXPECT_EQ(links->GetAppCount(), 0u);
    EXPECT_EQ(links->GetLinkCount(), 0u);
    EXPECT_FALSE(links->HasAppContext(serverEndpoint));
    EXPECT_FALSE(links->HasAppContext(clientEndpoint));
    EXPECT_EQ(scheduler->GetServer(), nullptr);
    EXPECT_EQ(scheduler->GetClient(), nullptr);
    EXPECT_FALSE(scheduler->HasThreads());
}

// Runs once with a condition and once standalone. In the standalone pass there is no client, so
// the actions must be bound to a null client too.
TEST_F(RemoteLinkTest, InitBindsEveryActionToTheEndpointsItMade)
{
    for (const bool standalone : {false, true}) {
        SCOPED_TRACE(standalone ? "standalone" : "with a condition");
        CNimLinkScheduler* scheduler = CNimLinkScheduler::Instance();
        if (!standalone)
            scheduler->InsertCondObj(new CLSContinuousCondition);
        auto* first = new CBitSchExec(1);
        auto* second = new CBitSchExec(0);
        scheduler->AddExecObj(first);
        scheduler->AddExecObj(second);
        EXPECT_EQ(first->GetLinkServer(), nullptr) << "unbound before Init";
        scheduler->Init();
        ASSERT_NE(scheduler->GetServer(), nullptr);
        EXPECT_EQ(scheduler->GetClient() == nullptr, standalone);
        for (CScheduleExec* action : {first, second}) {
            EXPECT_EQ(action->GetLinkServer(), scheduler->GetServer());
            EXPECT_EQ(action->GetLinkClient(), scheduler->GetClient());
        }
        // Init may be called twice. The server is read from the scheduler again, since an action
        // still holding the earlier endpoint would be bound to one the scheduler no longer uses.
        scheduler->Init();
        EXPECT_EQ(first->GetLinkServer(), scheduler->GetServer()) << "a second Init binds the new endpoints";
        scheduler->Close();
        // From here on first and second point to deleted objects and must not be touched.
        EXPECT_EQ(scheduler->GetExecObj(size_t(0)), nullptr) << "Close deletes the actions";
        // Gives the next pass a fresh instance, so that no condition of this pass can keep it from
        // being standalone.
        CNimLinkScheduler::ResetForTesting();
    }
}
