/*
 * Checks how a large payload is cut into fragments and put back together, with no socket or thread
 * involved. A request of an exact size is written, the factory slices it, and the tests pass the
 * resulting bytes straight to the link's receive entry in whatever order, number or damaged form a
 * case needs. Finished payloads reach the static collector, where their parameter data is compared
 * with what was sent. That collector is shared by the whole program, so it has to be emptied
 * between tests. Time comes from a fake clock, so the expiry of unfinished records is tested
 * without waiting.
 */
#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkUDP.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace linktest;

namespace {


const Node kSender{Loopback(1), 15001, LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, 1};
const Node kPanel{Loopback(2), LINK_PANEL_PORT, LINK_CCODE_RUNTIME, LINK_CLASS_NVRAM, 1, 1};

// A written request of `total` bytes (at least 8066, so that it takes the long
// header fragments need) whose one parameter carries pattern data.
PayloadPtr WrittenOfSize(uint32_t total, uint32_t id = 77, const Node& dst = kPanel)
{
    // Long header (72), 4 for preamble and trailer, 25 + 18 for the elements,
    // and the parameter's head.
    uint32_t data = total - 72 - 4 - 43 - 6;
    // Data beyond 65535 bytes makes the parameter's head 3 bytes longer, so the data shrinks by as
    // much to keep the total exact: for 70000, 69875 becomes 69872.
    if (data > 0xFFFF)
        data -= 3;
    PayloadPtr p = MakeSizedRequest(kSender, dst, data);
    // Set before the write, so that the written block, and the fragments cut from it, carry this
    // ID.
    p->GetHeaderInfo()->SetPayloadID(id);
    EXPECT_EQ(p->WritePayload(), total);
    return p;
}

// Cuts an already written payload into datagrams of at most `maximum` bytes and returns their
// bytes in slice order. The factory hands over raw pointers that the caller owns, so each one is
// deleted once its block is copied.
std::vector<Bytes> FragmentsOf(CNimLPayloadInfo& written, uint32_t maximum)
{
    CNimLPayloadFactory f;
    std::vector<CNimLPayloadInfo*> parts;
    EXPECT_EQ(f.GenerateSubPayloadInformations(parts, &written, maximum), 0);
    std::vector<Bytes> out;
    for (CNimLPayloadInfo* p : parts) {
        out.push_back(BlockOf(*p));
        delete p;
    }
    return out;
}

// Compares the first parameter byte for byte, then checks that the rebuilt header has lost the
// fragment flag but kept the ID. A failed ASSERT leaves only this helper; the calling test carries
// on.
void ExpectSameData(const CNimLPayloadInfo& got, const CNimLPayloadInfo& sent)
{
    const CNimLParam* a = sent.GetCIDInfo()->GetMethod(0)->GetParameter(0);
    ASSERT_TRUE(got.GetCIDInfo()->GetMethod(0));
    const CNimLParam* b = got.GetCIDInfo()->GetMethod(0)->GetParameter(0);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->GetDataSize(), a->GetDataSize());
    EXPECT_EQ(0, std::memcmp(a->GetData(), b->GetData(), a->GetDataSize()));
    EXPECT_EQ(got.GetHeaderInfo()->GetProtocolOption() & LINK_OPT_FRAGMENT, 0);
    EXPECT_EQ(got.GetHeaderInfo()->GetPayloadID(), sent.GetHeaderInfo()->GetPayloadID());
}

// A link that receives only what the test hands to OnReceiveDatagram.
class Reassembly : public testing::Test {
protected:
    void SetUp() override
    {
        ReceivedPayloads::Clear();
        link.SetFPRecvByLink(&ReceivedPayloads::Take);
    }
    void TearDown() override { ReceivedPayloads::Clear(); }
    // Runs the receive path on the test's own thread, so the collector can be checked right after
    // the call. The address and port given here stand for the datagram's source, whatever sender
    // the payload's header names.
    void Deliver(const Bytes& d, uint32_t addr = Loopback(2), uint16_t port = 40000)
    {
        link.OnReceiveDatagram(d.data(), static_cast<uint32_t>(d.size()), addr, port);
    }

    // The order of these members matters: the link is built after the fake clock is in place and
    // destroyed before it is taken away.
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    CNimLLinkUDP link;
};

}  // namespace

TEST(Fragmentation, LargePayloadIsCutAtTheDatagramLimit)
{
    PayloadPtr p = WrittenOfSize(70000);
    const std::vector<Bytes> parts = FragmentsOf(*p, LINK_MAX_DATAGRAM);
    ASSERT_EQ(parts.size(), 3u);
    // Each fragment spends 86 bytes on framing, so a full one carries 32768 - 86 = 32682 content
    // bytes. The content is 70000 - 86 = 69914 bytes, which leaves 69914 - 65364 = 4550 for the
    // last, or 4636 with framing.
    const size_t sizes[] = {32768, 32768, 4636};
    const uint32_t offsets[] = {0, 32682, 65364};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Bytes& f = parts[k];
        EXPECT_EQ(f.size(), sizes[k]);
        EXPECT_EQ(U32At(f, 2 + 48), 69914u);          // the whole content
        EXPECT_EQ(U32At(f, 2 + 52), offsets[k]);      // where this slice begins
        EXPECT_EQ(U32At(f, 2 + 56), f.size() - 86);   // the slice's length
        EXPECT_EQ(U32At(f, 2 + 10), 77u);             // every fragment carries the ID
        // The options are little-endian, so byte 11 is their high half and the flag is shifted
        // down to match.
        EXPECT_EQ(f[11] & (LINK_OPT_FRAGMENT >> 8), LINK_OPT_FRAGMENT >> 8);
        EXPECT_TRUE(Parse(f)) << "a fragment is a valid datagram";
    }
}

TEST_F(Reassembly, FragmentsInAnyOrderGiveThePayloadBack)
{
    PayloadPtr sent = WrittenOfSize(70000);
    const std::vector<Bytes> parts = FragmentsOf(*sent, LINK_MAX_DATAGRAM);
    // Starts sorted, so that next_permutation goes through all six orders before it returns false.
    // Every round reuses the same ID and source, which works only because a completed record is
    // removed.
    std::vector<size_t> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        for (size_t k : order)
            Deliver(parts[k]);
        ASSERT_EQ(ReceivedPayloads::Count(), 1u);
        ExpectSameData(*ReceivedPayloads::Pop(), *sent);
        EXPECT_EQ(link.GetReassemblyCount(), 0u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(Reassembly, SmallFragmentsShuffledAndRepeated)
{
    PayloadPtr sent = WrittenOfSize(8200, 5);
    std::vector<Bytes> parts = FragmentsOf(*sent, 2100);
    ASSERT_EQ(parts.size(), 5u);
    // Reverse order, each fragment twice: the repeats add nothing.
    std::vector<Bytes> wire;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        wire.push_back(*it);
        wire.push_back(*it);
    }
    DumpSeed("link_reassembly", FrameForReassembly(wire, {}));
    // Stops one short of the end: the wire order is 4 4 3 3 2 2 1 1 0 0, so the ninth delivery is
    // the first copy of fragment 0 and the tenth is kept for later.
    for (size_t i = 0; i + 1 < wire.size(); ++i)
        Deliver(wire[i]);
    ASSERT_EQ(ReceivedPayloads::Count(), 1u);  // completed by the first copy of fragment 0
    ExpectSameData(*ReceivedPayloads::Pop(), *sent);
    Deliver(wire.back());  // a late repeat starts a record that never completes
    EXPECT_EQ(ReceivedPayloads::Count(), 0u);
    EXPECT_EQ(link.GetReassemblyCount(), 1u);
}

TEST_F(Reassembly, LastSliceOfAnySizeCompletes)
{
    // Fragments of at most 2100 bytes carry 2014 content bytes; the content
    // is the payload less 86 bytes. These leave 1, 14, 15 and 2013 bytes last.
    for (uint32_t total : {8143u, 8156u, 8157u, 10155u}) {
        // For example, 8143 - 86 = 8057 = 4 * 2014 + 1. Delivery runs backwards, so the odd-sized
        // last slice is the one that opens the record.
        SCOPED_TRACE(total);
        PayloadPtr sent = WrittenOfSize(total, 21);
        const std::vector<Bytes> parts = FragmentsOf(*sent, 2100);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            Deliver(*it);
        ASSERT_EQ(ReceivedPayloads::Count(), 1u);
        ExpectSameData(*ReceivedPayloads::Pop(), *sent);
    }
}

// The sizes make this a real trap: 32682 + 32682 + 4550 is exactly the total of 69914, so merely
// adding up received bytes would take the payload for complete.
TEST_F(Reassembly, RepeatedFragmentCannotFillAHole)
{
    PayloadPtr sent = WrittenOfSize(70000);
    const std::vector<Bytes> parts = FragmentsOf(*sent, LINK_MAX_DATAGRAM);
    // Two copies of the first slice and the last one add up to the total, but
    // the middle is still missing.
    Deliver(parts[0]);
    Deliver(parts[0]);
    Deliver(parts[2]);
    EXPECT_EQ(ReceivedPayloads::Count(), 0u);
    Deliver(parts[1]);
    ASSERT_EQ(ReceivedPayloads::Count(), 1u);
    ExpectSameData(*ReceivedPayloads::Pop(), *sent);
}

// The content here is 8114 bytes in slices of 2014, and each case spoils one field of fragment 1.
// The forged fragment must neither fill the hole nor spoil the record. All cases share one link
// and one ID, so each relies on the one before having completed.
TEST_F(Reassembly, FragmentsThatDoNotFitTheirTotalAreDropped)
{
    PayloadPtr sent = WrittenOfSize(8200, 9);
    const std::vector<Bytes> parts = FragmentsOf(*sent, 2100);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"another total", 2 + 48, 9000},
        {"total above the cap", 2 + 48, LINK_MAX_REASSEMBLY_SIZE + 1},
        {"zero total", 2 + 48, 0},
        {"slice past the total", 2 + 52, 8100},
        {"slice size other than carried", 2 + 56, 10},
        {"empty slice", 2 + 56, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Goes first so that a record with the true total exists before the forged fragment
        // arrives.
        Deliver(parts[0]);
        Bytes forged = parts[1];
        PutU32(forged, c.at, c.value);  // the header's check word covers only its length
        Deliver(forged);
        for (size_t k = 2; k < parts.size(); ++k)
            Deliver(parts[k]);
        EXPECT_EQ(ReceivedPayloads::Count(), 0u);
        Deliver(parts[1]);  // the genuine fragment still completes it
        ASSERT_EQ(ReceivedPayloads::Count(), 1u);
        ExpectSameData(*ReceivedPayloads::Pop(), *sent);
    }
}

// All three streams carry the same ID and the same sender in their headers, so only the source
// address and port of the datagrams can keep them apart.
TEST_F(Reassembly, SameIdFromTwoSendersOrTwoPortsStaysApart)
{
    struct Source {
        uint32_t addr;
        uint16_t port;
        uint32_t size;
    } sources[] = {{Loopback(2), 40000, 8200}, {Loopback(3), 40000, 8300}, {Loopback(2), 40001, 8400}};
    std::vector<PayloadPtr> sent;
    std::vector<std::vector<Bytes>> parts;
    for (const Source& s : sources) {
        sent.push_back(WrittenOfSize(s.size, 300));
        parts.push_back(FragmentsOf(*sent.back(), 2100));
    }
    // Interleave the three streams fragment by fragment.
    for (size_t k = 0; k < 8; ++k)
        for (size_t s = 0; s < 3; ++s)
            if (k < parts[s].size())
                Deliver(parts[s][k], sources[s].addr, sources[s].port);
    ASSERT_EQ(ReceivedPayloads::Count(), 3u);
    std::vector<PayloadPtr> got;
    while (PayloadPtr p = ReceivedPayloads::Pop())
        got.push_back(std::move(p));
    for (size_t s = 0; s < 3; ++s) {
        // Completion order is not assumed. The three totals differ, so the parameter's data size
        // tells which payload is which.
        auto match = std::find_if(got.begin(), got.end(), [&](const PayloadPtr& p) {
            return p->GetCIDInfo()->GetMethod(0)->GetParameter(0)->GetDataSize() ==
                   sent[s]->GetCIDInfo()->GetMethod(0)->GetParameter(0)->GetDataSize();
        });
        ASSERT_NE(match, got.end());
        ExpectSameData(**match, *sent[s]);
    }
}

TEST_F(Reassembly, StaleReassemblyIsSweptOnTheClock)
{
    struct Case {
        uint32_t gapMs;
        bool completes;
    } cases[] = {{19999, true}, {20000, true}, {20001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gapMs);
        // A link of its own for each case, so that a record left unfinished cannot affect the
        // count in another.
        CNimLLinkUDP fresh;
        fresh.SetFPRecvByLink(&ReceivedPayloads::Take);
        PayloadPtr sent = WrittenOfSize(8200, 12);
        const std::vector<Bytes> parts = FragmentsOf(*sent, 4200);
        ASSERT_EQ(parts.size(), 2u);
        // The reassembly fuzzer reads bit 7 of a sender byte as "time out first".
        if (c.gapMs > 20000)
            DumpSeed("link_reassembly", FrameForReassembly(parts, {0, 0x80}));
        fresh.OnReceiveDatagram(parts[0].data(), uint32_t(parts[0].size()), Loopback(2), 1);
        // A gap of exactly 20000 ms still completes; one millisecond more and the first fragment
        // is gone when the second arrives.
        clock.Advance(c.gapMs);
        fresh.OnReceiveDatagram(parts[1].data(), uint32_t(parts[1].size()), Loopback(2), 1);
        EXPECT_EQ(ReceivedPayloads::Count(), c.completes ? 1u : 0u);
        // A late fragment starts a new record of its own.
        EXPECT_EQ(fresh.GetReassemblyCount(), c.completes ? 0u : 1u);
        ReceivedPayloads::Clear();
    }
}

TEST_F(Reassembly, BrokenDatagramsAreDropped)
{
    // The live count covers the whole program, so it is compared with its earlier value, not with
    // zero. A refused datagram must not leave a payload object behind.
    const int before = CNimLPayloadInfo::GetLiveCount();
    const Bytes garbage = {0xA5, 0x78, 0x10, 0x80, 0xFF, 0xFF};
    Deliver(garbage);
    Deliver(Bytes{});
    EXPECT_EQ(ReceivedPayloads::Count(), 0u);
    EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
}
