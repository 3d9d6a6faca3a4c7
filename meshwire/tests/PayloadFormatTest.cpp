/*
 * Builds payloads field by field, writes them to a datagram block, and checks that the bytes and
 * the parsed result agree. Most tests start from one rich request, get its bytes from a write,
 * then alter the bytes, the parsed payload or the memory it sits in, and compare with an untouched
 * or freshly built one. Elements nest as payload, class-instance element, method and parameter,
 * and byte offsets are summed in that order. A payload must be written before its block can be
 * copied, and a received one has its header read before the rest. Some state outlives a single
 * payload, namely the blocks and payload memory a thread keeps and the static type-size callback,
 * so those tests control or restore it.
 */
#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLPayloadFactory.h"

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace linktest;

namespace {

// The instance ids differ (3 and 1), so a response that failed to swap source and destination
// shows up in them. The object id is 1 on both nodes and would not reveal such a mistake.
const Node kClient{Loopback(1), 15000, LINK_CCODE_REMOTE, LINK_CLASS_REMOTE_CLIENT, 1, 3};
const Node kPanel{Loopback(2), LINK_PANEL_PORT, LINK_CCODE_RUNTIME, LINK_CLASS_FILE, 1, 1};


// A request with a return parameter, several typed parameters and a second
// method: every kind of element the wire carries.
PayloadPtr RichRequest()
{
    CNimLPayloadFactory f;
    // With 6-byte heads, the four parameters take 10, 16, 6 and 18 bytes on the wire, and the 18
    // fixed bytes bring method 0 to 68. The second method takes 36: 18 fixed, 10 for the return
    // parameter and 8 for the word. Tests below use this layout through offsets, so a change here
    // moves them.
    PayloadPtr p = MakeRequest(kClient, kPanel, 0x21, 0x02,
                               {{LINK_DCODE_BASIC, LINK_TYPE_DWORD, 4, 1},
                                {LINK_DCODE_BASIC, LINK_TYPE_WSTRING, 2, 5},
                                {LINK_DCODE_SPECIAL, 1, 0, 0},
                                {9, 1, 3, 4}});
    CNimLMethod* second = f.CreateMethod(0x22, 0x00);
    // The slots have to exist before anything is inserted, because an index at or past the count
    // is refused and the parameter then stays with the caller.
    second->SetParameterCount(1);
    const uint8_t word[2] = {0x34, 0x12};
    second->InsertParameter(0, f.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 1, word));
    const uint8_t result[4] = {1, 0, 0, 0};
    second->SetReturnParameter(f.CreateParameter(LINK_DCODE_BASIC, 2, 4, 1, result));
    // The payload takes the method over, and the method has taken its parameters, so nothing is
    // deleted here and the local factory may go out of scope.
    p->GetCIDInfo()->AddMethod(second);
    // Four different bytes, so a wrong byte order or a partly written id cannot pass as the right
    // value.
    p->GetHeaderInfo()->SetPayloadID(0x01020304);
    p->GetHeaderInfo()->SetProtocolOption(LINK_OPT_RESPONSE_WANTED);
    return p;
}

Bytes WrittenRich()
{
    // The helper returns a value, so it has to use EXPECT here: a fatal ASSERT expands to a plain
    // return and compiles only in void functions. The bytes are copied out before the payload is
    // destroyed.
    PayloadPtr p = RichRequest();
    EXPECT_GT(p->WritePayload(), 0u);
    Bytes b = BlockOf(*p);
    DumpSeed("link_payload", b);
    return b;
}

// Datagram offsets of the short-form header's and the first elements' fields.
constexpr size_t kHeaderLengthAt = 4;
// The check word is the last 4 bytes of the 60-byte short header, and the 2 in front is the
// preamble. These offsets do not hold for the 72-byte form, so they fit the rich request but not a
// payload whose class-instance element reaches 7990 bytes.
constexpr size_t kHeaderCheckAt = 2 + 56;
constexpr size_t kCidAt = 2 + 60;

}  // namespace

// Pins the size at which the header changes form: a class-instance element of 7989 bytes still
// gets the 60-byte header, one of 7990 gets 72. The cases at 100 and 40000 show that the choice
// holds well away from that edge.
TEST(PayloadFormat, HeaderFormFollowsClassInstanceSize)
{
    struct Case {
        uint32_t cidSize;
        uint32_t headerSize;
    } cases[] = {{7989, 60}, {7990, 72}, {100, 60}, {40000, 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cidSize);
        // 25 for the element, 18 for the method, 6 for the parameter's head.
        PayloadPtr p = MakeSizedRequest(kClient, kPanel, c.cidSize - 49);
        EXPECT_EQ(p->GetCIDInfo()->EstimateBufSize(), c.cidSize);
        // The extra 4 are the 2-byte preamble and the 2-byte trailer. For the 7989 case the whole
        // datagram is 7989 + 60 + 4 = 8053 bytes.
        ASSERT_EQ(p->WritePayload(), c.cidSize + c.headerSize + 4);
        const Bytes b = BlockOf(*p);
        // The stored length leaves out the 2-byte tag and the 4-byte length field itself, so it is
        // 54 for the short form and 66 for the long one. The check word closing the header is the
        // bitwise complement of that length, not a sum over the header's bytes.
        EXPECT_EQ(U32At(b, kHeaderLengthAt), c.headerSize - 6);
        EXPECT_EQ(U32At(b, 2 + c.headerSize - 4), ~(c.headerSize - 6));
        EXPECT_EQ(p->GetHeaderInfo()->GetHeaderSize(), c.headerSize - 6);
        EXPECT_EQ(U16At(b, 0), LINK_PAYLOAD_PREAMBLE);
        EXPECT_EQ(U16At(b, b.size() - 2), LINK_PAYLOAD_TRAILER);
    }
}

// Checks when a parameter gets the 9-byte head instead of the 6-byte one, and that both forms read
// back alike. The long head is needed when the unit size does not fit 16 bits, as 65536, or when
// the count's low byte is 0xFF, as in 255 and 511.
TEST(PayloadFormat, ParameterHeadFormAndReadBack)
{
    struct Case {
        uint32_t unitSize;
        uint16_t count;
        uint32_t head;
    } cases[] = {
        {65535, 1, 6},
        {65536, 1, 9},
        {0, 0, 6},
        {4, 0, 6},
        {1, 254, 6},
        // A count whose low byte is 0xFF would put the long mark at byte 4 in
        // the short head; it goes with the long head and reads back whole.
        {1, 255, 9},
        {2, 511, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unitSize << " x " << c.count);
        PayloadPtr p = MakeRequest(kClient, kPanel, 1, 0, {{LINK_DCODE_BASIC, LINK_TYPE_BYTE, c.unitSize, c.count}});
        CNimLParam* param = p->GetCIDInfo()->GetMethod(0)->GetParameter(0);
        // Widened before multiplying so the product is formed in 64 bits. A zero in either factor
        // means no data, and the data pointer is then expected to be null, although the head is
        // still written.
        const uint64_t data = uint64_t(c.unitSize) * c.count;
        EXPECT_EQ(param->EstimateBufSize(), c.head + data);
        EXPECT_EQ(param->GetData() == nullptr, data == 0);
        ASSERT_GT(p->WritePayload(), 0u);
        const Bytes b = BlockOf(*p);
        // Sums what precedes the first parameter: preamble, header, 21 bytes of class-instance
        // fields and 14 of method fields. The header size is asked for rather than fixed at 60,
        // because the two large cases push the payload into the long form.
        const size_t paramAt = 2 + p->GetHeaderInfo()->EstimateBufSize() + 21 + 12 + 2;
        EXPECT_EQ(b[paramAt + 4] == LINK_PARAM_LONG_MARK, c.head == 9);

        // Read back in full, and as the parse alone leaves it (a payload the
        // link manager hands on is not read again).
        CNimLPayloadFactory f;
        CNimLPayloadInfo* parsed = nullptr;
        ASSERT_GT(f.CreateReceivePayloadInfomation(parsed, b.data(), uint32_t(b.size()), Loopback(9), 4321), 0u);
        // Both ways of reading go through the same checks. The second entry takes ownership of the
        // pointer the factory handed out, so it is released with the array at the end of each
        // case.
        PayloadPtr backs[] = {Parse(b), PayloadPtr(parsed)};
        for (const PayloadPtr& back : backs) {
            ASSERT_TRUE(back);
            CNimLParam* read = back->GetCIDInfo()->GetMethod(0)->GetParameter(0);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->GetTypeID(), LINK_TYPE_BYTE);
            EXPECT_EQ(read->GetUnitSize(), c.unitSize);
            EXPECT_EQ(read->GetCount(), c.count);
            EXPECT_EQ(read->GetData() == nullptr, data == 0);
            // Samples one byte in 997 to keep the large cases quick, starting at byte 0. With no
            // data the loop body does not run, so the null pointer is not touched.
            for (size_t i = 0; i < data; i += 997)
                ASSERT_EQ(read->GetData()[i], Pattern(0, i));
        }
    }
}

// Looks up sizes by D-code and type id, where 0xFFFF comes back for pairs with no size of their
// own and 0 is a real answer for the pair 2/1. The callback supplies a size for a pair such as 3/1
// but does not override a built-in one such as 1/3.
TEST(PayloadFormat, BasicTypeSizes)
{
    struct Case {
        uint8_t dCode, typeId;
        uint16_t size;
    } cases[] = {{1, 1, 1}, {1, 3, 1}, {1, 35, 1}, {1, 4, 2}, {1, 34, 2}, {1, 6, 4}, {1, 8, 4},
                 {1, 9, 8}, {1, 11, 8}, {1, 12, 0xFFFF}, {2, 1, 0}, {2, 2, 4}, {2, 3, 0xFFFF}, {3, 1, 0xFFFF}};
    for (const Case& c : cases)
        EXPECT_EQ(CNimLParam::GetBasicTypeSize(c.dCode, c.typeId), c.size) << int(c.dCode) << "/" << int(c.typeId);
    CNimLParam::SetBasicTypeSizeFunc([](uint8_t, uint8_t) -> uint16_t { return 12; });
    EXPECT_EQ(CNimLParam::GetBasicTypeSize(3, 1), 12);
    EXPECT_EQ(CNimLParam::GetBasicTypeSize(1, 3), 1);
    // The callback is static and shared by the whole process, so it has to be taken out again, or
    // later tests would get 12 for such pairs.
    CNimLParam::SetBasicTypeSizeFunc(nullptr);
    EXPECT_EQ(CNimLParam::GetBasicTypeSize(3, 1), 0xFFFF);
}

// Sends the rich request through a write and a parse, then compares it with the original field by
// field. The parsed payload is checked twice on the same object, which also shows that a second
// read replaces the first result instead of adding methods to it.
TEST(PayloadFormat, WriteParseReadGiveIdenticalFields)
{
    PayloadPtr sent = RichRequest();
    const uint32_t size = sent->WritePayload();
    ASSERT_GT(size, 0u);
    const Bytes b = BlockOf(*sent);
    ASSERT_EQ(b.size(), size);

    CNimLPayloadFactory f;
    CNimLPayloadInfo* raw = nullptr;
    ASSERT_EQ(f.CreateReceivePayloadInfomation(raw, b.data(), uint32_t(b.size()), Loopback(9), 4321), size);
    PayloadPtr got(raw);

    // First as the link manager hands a received payload on: its header read,
    // the rest as the parse filled it; then read again in full from the block.
    for (const bool reread : {false, true}) {
        SCOPED_TRACE(reread ? "read again from the block" : "as parsed");
        if (reread) {
            ASSERT_EQ(got->ReadPayload(), size);
        } else {
            // The header has to be read first, since the second call continues after it. The
            // header read returns its own bytes, the stored length plus 6, while the call after it
            // returns the size of the whole datagram.
            ASSERT_EQ(got->GetHeaderInfo()->ReadPayload(), LINK_HEADER_SHORT_LENGTH + 6);
            ASSERT_EQ(got->ReadAfterHeader(), size);
        }

        const CNimLHeaderInfo& s = *sent->GetHeaderInfo();
        const CNimLHeaderInfo& g = *got->GetHeaderInfo();
        EXPECT_EQ(g.GetTag(), LINK_HEADER_TAG);
        EXPECT_EQ(g.GetProtocolVersion(), LINK_PROTOCOL_VERSION);
        EXPECT_EQ(g.GetProtocolOption(), s.GetProtocolOption());
        EXPECT_EQ(g.GetPayloadID(), 0x01020304u);
        EXPECT_EQ(g.GetSourceType(), LINK_TYPE_UDP);
        EXPECT_EQ(g.GetDestType(), LINK_TYPE_UDP);
        EXPECT_EQ(g.GetSourceAddr(), kClient.address);
        EXPECT_EQ(g.GetSourcePort(), kClient.port);
        EXPECT_EQ(g.GetSourceCCode(), kClient.cCode);
        EXPECT_EQ(g.GetSourceClassID(), kClient.classId);
        EXPECT_EQ(g.GetSourceObjectID(), kClient.objectId);
        EXPECT_EQ(g.GetSourceInstanceID(), kClient.instanceId);
        EXPECT_EQ(g.GetDestAddr(), kPanel.address);
        EXPECT_EQ(g.GetDestPort(), kPanel.port);
        EXPECT_EQ(g.GetDestCCode(), kPanel.cCode);
        EXPECT_EQ(g.GetDestClassID(), kPanel.classId);
        EXPECT_EQ(g.GetDestObjectID(), kPanel.objectId);
        EXPECT_EQ(g.GetDestInstanceID(), kPanel.instanceId);
        // The client address is the one given to the parse, not one from the bytes: the header's
        // source address stays that of the client node, and the two differ here.
        EXPECT_EQ(g.GetClientAddr(), Loopback(9));
        EXPECT_EQ(g.GetHeaderSize(), LINK_HEADER_SHORT_LENGTH);
        EXPECT_EQ(got->GetPreamble(), LINK_PAYLOAD_PREAMBLE);
        EXPECT_EQ(got->GetTrailer(), LINK_PAYLOAD_TRAILER);

        const CNimLCIDInfo& sc = *sent->GetCIDInfo();
        const CNimLCIDInfo& gc = *got->GetCIDInfo();
        EXPECT_EQ(gc.GetCCode(), kPanel.cCode);
        EXPECT_EQ(gc.GetClassID(), kPanel.classId);
        EXPECT_EQ(gc.GetObjectID(), kPanel.objectId);
        EXPECT_EQ(gc.GetInstanceID(), kPanel.instanceId);
        EXPECT_EQ(gc.GetCIDSize(), sc.GetCIDSize());
        ASSERT_EQ(gc.GetMethodCount(), 2);
        // An index equal to the count is out of range and gives null, so a caller can probe past
        // the end without a separate check.
        EXPECT_EQ(gc.GetMethod(2), nullptr);
        for (int m = 0; m < 2; ++m) {
            const CNimLMethod& sm = *sc.GetMethod(m);
            const CNimLMethod& gm = *gc.GetMethod(m);
            SCOPED_TRACE(m);
            EXPECT_EQ(gm.GetMethodID(), sm.GetMethodID());
            EXPECT_EQ(gm.GetMethodSubID(), sm.GetMethodSubID());
            EXPECT_EQ(gm.GetParamsOption(), sm.GetParamsOption());
            EXPECT_EQ(gm.GetLength(), sm.GetLength());
            EXPECT_EQ(gm.GetCCode(), kPanel.cCode);
            EXPECT_EQ(gm.GetInstanceID(), kPanel.instanceId);
            ASSERT_EQ(gm.GetParameterCount(), sm.GetParameterCount());
            // A fatal assertion in this lambda leaves only the lambda, so the remaining parameters
            // and methods are still compared after one mismatch.
            auto same = [](const CNimLParam* a, const CNimLParam* b) {
                ASSERT_TRUE(a && b);
                EXPECT_EQ(b->GetDCode(), a->GetDCode());
                EXPECT_EQ(b->GetTypeID(), a->GetTypeID());
                EXPECT_EQ(b->GetUnitSize(), a->GetUnitSize());
                EXPECT_EQ(b->GetCount(), a->GetCount());
                ASSERT_EQ(b->GetDataSize(), a->GetDataSize());
                // Empty parameters have a null data pointer, and memcmp must not be given null
                // even for a length of zero.
                if (a->GetDataSize()) {
                    EXPECT_EQ(0, memcmp(a->GetData(), b->GetData(), a->GetDataSize()));
                }
            };
            for (int i = 0; i < sm.GetParameterCount(); ++i)
                same(sm.GetParameter(i), gm.GetParameter(i));
            if (sm.GetReturnParameter())
                same(sm.GetReturnParameter(), gm.GetReturnParameter());
            else
                EXPECT_EQ(gm.GetReturnParameter(), nullptr);
        }
    }
    // Without a return parameter the count follows the fixed fields; with one,
    // it follows the return parameter.
    const size_t method0 = kCidAt + 21;
    EXPECT_EQ(U16At(b, method0 + 12), 4);
    // Method 0 starts at 62 + 21 = 83 and is 68 bytes long, so method 1 starts at 151. Its return
    // parameter takes 10 bytes, a 6-byte head and 4 of data, which moves the count from offset 12
    // to 22, that is byte 173 of the datagram.
    const size_t method1 = method0 + sent->GetCIDInfo()->GetMethod(0)->GetEstimatedSize();
    EXPECT_EQ(U16At(b, method1 + 12 + 10), 1);
}

// A parsed parameter shows its data inside the received block. The payload
// may still drop or replace that block (to send it again, say): its
// parameters keep their data and write it out unchanged.
TEST(PayloadFormat, ParsedParametersKeepTheirDataWhenTheBlockGoes)
{
    const Bytes b = WrittenRich();
    // The three orders differ in where the data is when the write needs it. In the plain rewrite
    // the parameters still lie in the very block that is about to be overwritten, while in the
    // others that block has already been dropped.
    enum class Then { dropBlock, writeAgain, dropAndWriteAgain };
    for (Then then : {Then::dropBlock, Then::writeAgain, Then::dropAndWriteAgain}) {
        SCOPED_TRACE(static_cast<int>(then));
        PayloadPtr got = Parse(b);
        ASSERT_TRUE(got);
        // These pointers are taken before the block goes and used afterwards, so the parameter
        // objects have to stay where they are while their data moves.
        const CNimLParam* text = got->GetCIDInfo()->GetMethod(0)->GetParameter(1);
        const CNimLParam* word = got->GetCIDInfo()->GetMethod(1)->GetParameter(0);
        ASSERT_TRUE(text && word);
        ASSERT_EQ(text->GetDataSize(), 10u);
        // No copy of a received block: the data lies inside it.
        EXPECT_GE(text->GetData(), got->GetBlock());
        EXPECT_LE(text->GetData() + text->GetDataSize(), got->GetBlock() + got->GetBlockSize());

        if (then != Then::writeAgain)
            got->SetPayloadBuffer(nullptr);
        if (then != Then::dropBlock) {
            ASSERT_EQ(got->WritePayload(), b.size());
            EXPECT_EQ(BlockOf(*got), b);
        }
        for (size_t i = 0; i < 10; ++i)
            ASSERT_EQ(text->GetData()[i], Pattern(1, i));
        EXPECT_EQ(word->GetData()[0], 0x34);
        EXPECT_EQ(word->GetData()[1], 0x12);
    }
}

// A parsed payload's parameters share one allocation and its lists hold a
// few entries in place; replacing, removing or adding elements of it must
// leave a payload that writes exactly what a freshly built one writes.
TEST(PayloadFormat, AnEditedParsedPayloadWritesAsAFreshOne)
{
    const Bytes b = WrittenRich();
    CNimLPayloadFactory f;
    const uint8_t word[2] = {0xCD, 0xAB};
    // Makes a new parameter on every call, because each inserted one belongs to its method and one
    // object must not sit in two slots.
    const auto wordParam = [&] { return f.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 1, word); };
    const struct {
        const char* what;
        std::function<void(CNimLPayloadInfo&)> edit;
    } cases[] = {
        {"a slot replaced", [&](CNimLPayloadInfo& p) { p.GetCIDInfo()->GetMethod(0)->InsertParameter(1, wordParam()); }},
        {"a slot emptied and filled",
         [&](CNimLPayloadInfo& p) {
             CNimLMethod* m = p.GetCIDInfo()->GetMethod(1);
             m->RemoveParameter(0);
             m->InsertParameter(0, wordParam());
         }},
        {"the return parameter replaced",
         [&](CNimLPayloadInfo& p) { p.GetCIDInfo()->GetMethod(1)->SetReturnParameter(wordParam()); }},
        {"every slot removed and new ones made",
         [&](CNimLPayloadInfo& p) {
             CNimLMethod* m = p.GetCIDInfo()->GetMethod(0);
             // Removing everything leaves the method with no slots at all, so the count has to be
             // set again before the two inserts can succeed.
             m->RemoveAll();
             m->SetParameterCount(2);
             m->InsertParameter(0, wordParam());
             m->InsertParameter(1, wordParam());
         }},
        {"more slots and methods than are held in place",
         [&](CNimLPayloadInfo& p) {
             for (uint16_t id = 0x30; id < 0x33; ++id) {
                 CNimLMethod* m = f.CreateMethod(id, 0);
                 m->SetParameterCount(7);
                 for (int i = 0; i < 7; ++i)
                     m->InsertParameter(i, wordParam());
                 p.GetCIDInfo()->AddMethod(m);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadPtr fresh = RichRequest();
        // The same edit runs on a payload that was never parsed, which gives the expected bytes.
        // Comparing whole blocks also covers lengths, counts and check words that the edit had to
        // change.
        c.edit(*fresh);
        ASSERT_GT(fresh->WritePayload(), 0u);
        PayloadPtr parsed = Parse(b);
        ASSERT_TRUE(parsed);
        c.edit(*parsed);
        ASSERT_GT(parsed->WritePayload(), 0u);
        EXPECT_EQ(BlockOf(*parsed), BlockOf(*fresh));
        // What was written parses back to the same bytes.
        PayloadPtr again = Parse(BlockOf(*parsed));
        ASSERT_TRUE(again);
        ASSERT_GT(again->WritePayload(), 0u);
        EXPECT_EQ(BlockOf(*again), BlockOf(*fresh));
    }
}

TEST(PayloadFormat, ARewrittenPayloadLeavesNoByteOfTheBlockBefore)
{
    // The block of a rewritten payload is reused without clearing: every
    // byte must be written again, or a stale byte would reach the wire.
    const struct {
        const char* what;
        PayloadPtr (*make)();
    } cases[] = {
        {"every kind of element", [] { return RichRequest(); }},
        {"a long header", [] { return MakeSizedRequest(kClient, kPanel, 9000); }},
        {"an empty parameter",
         [] { return MakeRequest(kClient, kPanel, 3, 0, {{LINK_DCODE_BASIC, LINK_TYPE_BYTE, 0, 0}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadPtr p = c.make();
        ASSERT_GT(p->WritePayload(), 0u);
        const Bytes first = BlockOf(*p);
        uint8_t* block = p->GetPayloadBuffer()->GetBufferPtr();
        // Overwrites the whole block with a recognisable byte, so anything the second write skips
        // stays 0xA5 and makes the comparison fail. The pointer check after the write matters as
        // well: a newly allocated block would hide a skipped byte.
        std::fill(block, block + first.size(), uint8_t(0xA5));
        ASSERT_EQ(p->WritePayload(), first.size());
        ASSERT_EQ(p->GetPayloadBuffer()->GetBufferPtr(), block) << "the block was not reused";
        EXPECT_EQ(BlockOf(*p), first);
    }
}

TEST(PayloadFormat, APayloadChangedAfterItsWriteWritesAsAFreshOne)
{
    // A write sizes every element once and lays them out by those sizes: a
    // parameter whose shape changed since the last write must move whatever
    // follows it, exactly as in a payload built with that shape.
    const ParamSpec word{LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 1};
    const struct {
        const char* what;
        ParamSpec to;
    } cases[] = {
        {"the same shape", word},
        {"more data", {LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, 300}},
        {"no data", {LINK_DCODE_BASIC, LINK_TYPE_BYTE, 0, 0}},
        {"the long head by count", {LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, 0x1FF}},
        {"the long head by unit size", {LINK_DCODE_BASIC, LINK_TYPE_BYTE, 0x10000, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data(static_cast<size_t>(c.to.unitSize) * c.to.count);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = Pattern(5, i);
        const auto reshape = [&](CNimLPayloadInfo& p) {
            ASSERT_TRUE(p.GetCIDInfo()->GetMethod(0)->GetParameter(1)->SetDataInfo(
                c.to.dCode, c.to.typeId, c.to.unitSize, c.to.count, data.data()));
        };
        // Three parameters with the reshaped one in the middle, so one stands before the change
        // and must stay in place, and one stands after it and must move.
        PayloadPtr reused = MakeRequest(kClient, kPanel, 7, 0, {word, word, word});
        ASSERT_GT(reused->WritePayload(), 0u);
        reshape(*reused);
        ASSERT_GT(reused->WritePayload(), 0u);
        PayloadPtr fresh = MakeRequest(kClient, kPanel, 7, 0, {word, c.to, word});
        // The fresh payload already has the new shape. It is reshaped too only so that its data
        // bytes come from the same pattern as those in the reused payload.
        reshape(*fresh);
        ASSERT_GT(fresh->WritePayload(), 0u);
        EXPECT_EQ(BlockOf(*reused), BlockOf(*fresh));
    }
}

TEST(PayloadFormat, APayloadWrittenIntoALargeBlockLeftBeforeWritesAsAFreshOne)
{
    // A thread keeps the large block of a payload it deleted for the next one
    // it writes, without clearing it: every byte must be written again.
    const struct {
        uint32_t before;
        uint32_t now;
    } cases[] = {{9000, 9000}, {9000, 5000}, {60000, 9000}, {9000, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.now);
        Bytes fresh;
        // A new thread has no block kept.
        std::thread([&] {
            PayloadPtr p = MakeSizedRequest(kClient, kPanel, c.now);
            ASSERT_GT(p->WritePayload(), 0u);
            fresh = BlockOf(*p);
        }).join();
        const uint8_t* left = nullptr;
        {
            // The inner scope matters: the block is left for the next payload only once this one
            // is deleted. The pointer saved from it is afterwards compared as an address and not
            // read through.
            PayloadPtr before = MakeSizedRequest(kClient, kPanel, c.before);
            ASSERT_GT(before->WritePayload(), 0u);
            uint8_t* block = before->GetPayloadBuffer()->GetBufferPtr();
            std::fill(block, block + before->GetBlockSize(), uint8_t(0xA5));
            left = block;
        }
        PayloadPtr now = MakeSizedRequest(kClient, kPanel, c.now);
        ASSERT_GT(now->WritePayload(), 0u);
        EXPECT_EQ(BlockOf(*now), fresh);
        // Small blocks are made new; a large one takes the block left.
        EXPECT_EQ(now->GetBlock() == left, fresh.size() >= 4096);
    }
}

TEST(PayloadFormat, ParametersCopyOrShowTheirDataUntilKept)
{
    // A few bytes live inside the parameter, more in a block of its own; a
    // shown parameter follows its caller's data until KeepData copies it.
    const struct {
        uint32_t size;
        bool shown;
    } cases[] = {{4, false}, {8, false}, {9, false}, {300, false}, {4, true}, {300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.shown ? " shown" : " copied"));
        Bytes source(c.size);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = Pattern(2, i);
        // The bytes as first set are saved, because the source is changed below and a copied
        // parameter must go on giving these.
        const Bytes original = source;
        PayloadPtr p = MakeRequest(kClient, kPanel, 7, 0, {{LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, 1}});
        CNimLParam* param = p->GetCIDInfo()->GetMethod(0)->GetParameter(0);
        ASSERT_TRUE(c.shown ? param->SetDataView(LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, c.size, source.data())
                            : param->SetDataInfo(LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, c.size, source.data()));
        EXPECT_EQ(param->GetData() == source.data(), c.shown);

        // Written twice into the same block: each time the data as it is now.
        ASSERT_GT(p->WritePayload(), 0u);
        PayloadPtr first = Parse(BlockOf(*p));
        ASSERT_TRUE(first);
        // Changes the caller's data between the two writes. A shown parameter has to send the
        // changed byte in the second write, and a copied one the old byte both times. The first
        // parse result keeps its own bytes, although its sender's block is written over.
        source[0] ^= 0xFF;
        ASSERT_GT(p->WritePayload(), 0u);
        PayloadPtr second = Parse(BlockOf(*p));
        ASSERT_TRUE(second);
        const auto dataOf = [](const PayloadPtr& q) {
            const CNimLParam* read = q->GetCIDInfo()->GetMethod(0)->GetParameter(0);
            return Bytes(read->GetData(), read->GetData() + read->GetDataSize());
        };
        EXPECT_EQ(dataOf(first), original);
        EXPECT_EQ(dataOf(second), c.shown ? source : original);

        param->KeepData();
        const Bytes kept = c.shown ? source : original;
        // Assigning the same number of elements keeps the vector's storage, so a parameter still
        // following the source would now show zeros. After KeepData it must hold what it showed at
        // that moment, including the changed byte.
        source.assign(source.size(), 0);
        EXPECT_EQ(Bytes(param->GetData(), param->GetData() + param->GetDataSize()), kept);
    }
}

// The high byte of the version is the major number and has to be 1, while the low byte may be
// anything: 0x01FF passes, 0x0201 and 0x0001 do not.
TEST(PayloadFormat, VersionsOfTheSameMajorAreAccepted)
{
    struct Case {
        uint16_t version;
        bool accepted;
    } cases[] = {{0x0101, true}, {0x0100, true}, {0x01FF, true}, {0x0201, false}, {0x0001, false}, {0xFF01, false}};
    const Bytes good = WrittenRich();
    for (const Case& c : cases) {
        Bytes b = good;
        // The version can be patched in place without touching the check word, which covers only
        // the header's length.
        PutU16(b, 2 + 6, c.version);
        PayloadPtr p = Parse(b);
        EXPECT_EQ(p != nullptr, c.accepted) << std::hex << c.version;
        if (p) {
            EXPECT_EQ(p->GetHeaderInfo()->GetProtocolVersion(), c.version);
        }
    }
}

// Changes one place at a time to pin down which fields the parser verifies. Tags may hold any
// value, whereas each element's check word must match its length and the trailer must match the
// preamble.
TEST(PayloadFormat, TagsAreNotCheckedButCheckWordsAndTrailerAre)
{
    const Bytes good = WrittenRich();
    const size_t method0 = kCidAt + 21;
    struct Case {
        const char* what;
        size_t at;
        bool accepted;
    } cases[] = {
        {"header tag", 2, true},
        {"class-instance tag", kCidAt, true},
        {"preamble and trailer together", 0, true},
        {"header check word", kHeaderCheckAt, false},
        {"class-instance check word", good.size() - 2 - 4, false},
        {"method check word", method0 + 6 + U32At(good, method0 + 6), false},
        {"trailer", good.size() - 2, false},
        {"preamble", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        if (std::string(c.what) == "preamble and trailer together") {
            // The trailer is compared with the complement of the preamble that arrived, not with a
            // constant, so 0x1234 with 0xEDCB is accepted. Changing either one alone breaks the
            // pair and is refused.
            PutU16(b, 0, 0x1234);
            PutU16(b, b.size() - 2, static_cast<uint16_t>(~0x1234));
        } else {
            b[c.at] ^= 0x01;
        }
        EXPECT_EQ(Parse(b) != nullptr, c.accepted);
    }
}

// Cuts the datagram at each length from zero bytes to one short of complete and expects a refusal
// every time. The parse of the full datagram comes first, so the refusals cannot be due to bad
// input.
TEST(PayloadFormat, EveryTruncationIsRefusedWithoutOverRead)
{
    const Bytes good = WrittenRich();
    ASSERT_TRUE(Parse(good));
    for (size_t n = 0; n < good.size(); ++n) {
        // Each prefix is copied to a vector of its own, so a memory checker can see a read past
        // the cut. Reading within the full datagram would go unnoticed.
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(Parse(cut), nullptr) << n;
    }
}

// Overwrites one length or count with a value its element cannot hold. 0xFFFFFFF0 is chosen to
// tempt a 32-bit sum to wrap: 89 + 0xFFFFFFF0 comes out as 73, which looks like a valid offset, so
// bounds have to be checked against the bytes remaining.
TEST(PayloadFormat, LengthsReachingPastTheirElementAreRefused)
{
    const Bytes good = WrittenRich();
    const size_t method0 = kCidAt + 21;
    const size_t param0 = method0 + 14;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
    } cases[] = {
        {"header length", kHeaderLengthAt, 0xFFFFFFF0u, 4},
        {"header length too small", kHeaderLengthAt, 10, 4},
        {"class-instance length", kCidAt + 2, 0x7FFFFFFFu, 4},
        {"method count", kCidAt + 19, 0xFFFF, 2},
        {"method length", method0 + 6, 0xFFFFFFF0u, 4},
        {"parameter count", method0 + 12, 0xFFFF, 2},
        {"parameter count one past the slots", method0 + 12, 5, 2},
        {"parameter unit size", param0 + 2, 0xFFFF, 2},
        {"parameter count field", param0 + 4, 0x7FFF, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        // Puts the value in low byte first, as the wire has it, over the 2 or 4 bytes of the
        // field. The check words are left alone, so for the length fields the mismatch there is a
        // second ground for refusal, while the counts and unit sizes have no such cover.
        for (int i = 0; i < c.width; ++i)
            b[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_FALSE(Parse(b));
    }
}

// Covers the return values and ownership rules of a method's slots. A successful insert hands the
// parameter to the method and a failed one leaves it with the caller, so the same pointer may be
// tried again at a valid index.
TEST(PayloadFormat, MethodSlotsAndMethodList)
{
    CNimLPayloadFactory f;
    CNimLMethod* m = f.CreateMethod(1, 2);
    // False here does not mean that an error occurred: the method simply has no slots afterwards,
    // and RemoveAll below answers the same way.
    EXPECT_FALSE(m->SetParameterCount(0));
    EXPECT_EQ(m->GetParameterCount(), 0);
    m->SetParameterCount(2);
    EXPECT_EQ(m->GetParameterCount(), 2);
    CNimLParam* p = f.CreateParameter(1, LINK_TYPE_BYTE, 1, 1, nullptr);
    EXPECT_FALSE(m->InsertParameter(2, p));  // the caller keeps p
    EXPECT_TRUE(m->InsertParameter(1, p));
    EXPECT_EQ(m->GetParameter(1), p);
    EXPECT_EQ(m->GetParameter(2), nullptr);
    EXPECT_TRUE(m->InsertParameter(1, f.CreateParameter(1, LINK_TYPE_WORD, 2, 1, nullptr)));  // replaces p
    EXPECT_FALSE(m->RemoveParameter(2));
    EXPECT_TRUE(m->RemoveParameter(1));
    EXPECT_EQ(m->GetParameter(1), nullptr);
    m->SetReturnParameter(nullptr);
    EXPECT_EQ(m->GetParamsOption(), 0);

    // A payload with an empty slot is not written, so it is never sent.
    PayloadPtr payload = MakeRequest(kClient, kPanel, 1, 0, {});
    // From here on the payload owns the method, and the raw pointer stays usable only as long as
    // the payload lives. Both slots are empty at this point, slot 0 because it was never filled
    // and slot 1 because it was removed.
    payload->GetCIDInfo()->AddMethod(m);
    EXPECT_EQ(payload->WritePayload(), 0u);
    EXPECT_EQ(payload->GetBlock(), nullptr);
    m->InsertParameter(0, f.CreateParameter(1, LINK_TYPE_BYTE, 1, 1, nullptr));
    m->InsertParameter(1, f.CreateParameter(1, LINK_TYPE_BYTE, 1, 1, nullptr));
    EXPECT_GT(payload->WritePayload(), 0u);

    EXPECT_FALSE(m->RemoveAll());
    EXPECT_EQ(m->GetParameterCount(), 0);
    EXPECT_EQ(m->GetParameter(0), nullptr);
    EXPECT_EQ(payload->GetCIDInfo()->GetMethod(payload->GetCIDInfo()->GetMethodCount()), nullptr);
}

// A response is built from the parsed request alone. Its class-instance element names the client,
// since that is now the destination, and it starts with no methods. The client address is the one
// the request was received from, here Loopback(7), and is kept apart from the address in the
// header.
TEST(PayloadFormat, ResponseSwapsNodesAndCarriesIdAndClientAddress)
{
    PayloadPtr request = Parse(WrittenRich(), Loopback(7));
    ASSERT_TRUE(request);
    ASSERT_EQ(request->GetHeaderInfo()->GetProtocolOption(), LINK_OPT_RESPONSE_WANTED);
    CNimLPayloadFactory f;
    PayloadPtr response(f.CreateResponsePayload(request.get()));
    const CNimLHeaderInfo& h = *response->GetHeaderInfo();
    EXPECT_EQ(h.GetProtocolOption(), LINK_OPT_RESPONSE);
    EXPECT_EQ(h.GetPayloadID(), 0x01020304u);
    EXPECT_EQ(h.GetClientAddr(), Loopback(7));
    EXPECT_EQ(h.GetSourceAddr(), kPanel.address);
    EXPECT_EQ(h.GetSourcePort(), kPanel.port);
    EXPECT_EQ(h.GetSourceClassID(), kPanel.classId);
    EXPECT_EQ(h.GetDestAddr(), kClient.address);
    EXPECT_EQ(h.GetDestPort(), kClient.port);
    EXPECT_EQ(h.GetDestInstanceID(), kClient.instanceId);
    EXPECT_EQ(response->GetCIDInfo()->GetClassID(), kClient.classId);
    EXPECT_EQ(response->GetCIDInfo()->GetMethodCount(), 0);
}

// Changes the id inside a block that is already written, without laying the payload out again.
// Before the first write there is no block to change, and the call returns 0.
TEST(PayloadFormat, UpdateRewritesOnlyThePayloadId)
{
    PayloadPtr p = RichRequest();
    EXPECT_EQ(p->GetHeaderInfo()->UpdatePayloadToBuffer(), 0u);  // not written yet
    ASSERT_GT(p->WritePayload(), 0u);
    Bytes before = BlockOf(*p);
    p->GetHeaderInfo()->SetPayloadID(0xA0B0C0D0);
    // The id lies at offset 10 of the header and is 4 bytes long, so 14 is the header offset where
    // it ends. With the preamble that is bytes 12 to 15 of the datagram, which are put back below
    // to show that nothing else changed.
    EXPECT_EQ(p->GetHeaderInfo()->UpdatePayloadToBuffer(), 14u);
    Bytes after = BlockOf(*p);
    EXPECT_EQ(U32At(after, 2 + 10), 0xA0B0C0D0u);
    for (size_t i = 0; i < 4; ++i)
        after[12 + i] = before[12 + i];
    EXPECT_EQ(after, before);
}

namespace {

// Every field a reader can see of a payload as the link hands it on (its
// header read, the rest as the parse filled it), then the bytes it writes.
std::string Describe(CNimLPayloadInfo& p)
{
    std::string d;
    const auto add = [&d](std::initializer_list<uint64_t> values) {
        for (uint64_t v : values)
            d += std::to_string(v) + ' ';
        d += '\n';
    };
    const auto addParam = [&](const CNimLParam* q) {
        if (!q) {
            d += "none\n";
            return;
        }
        add({q->GetDCode(), q->GetTypeID(), q->GetUnitSize(), q->GetCount(), q->GetEstimatedSize()});
        for (uint64_t i = 0; i < q->GetDataSize(); ++i)
            d += std::to_string(q->GetData()[i]) + ',';
        d += '\n';
    };
    const CNimLHeaderInfo& h = *p.GetHeaderInfo();
    add({h.GetTag(), h.GetProtocolVersion(), h.GetProtocolOption(), h.GetPayloadID(), h.GetSourceType(),
         h.GetSourceAddr(), h.GetSourcePort(), h.GetSourceCCode(), h.GetSourceClassID(), h.GetSourceObjectID(),
         h.GetSourceInstanceID(), h.GetDestType(), h.GetDestAddr(), h.GetDestPort(), h.GetDestCCode(),
         h.GetDestClassID(), h.GetDestObjectID(), h.GetDestInstanceID(), h.GetTotalCIDSize(),
         h.GetCIDPayloadOffset(), h.GetFrameSize(), h.GetClientAddr(), h.GetForcedForm(), h.GetHeaderSize(),
         h.GetEstimatedSize()});
    add({p.GetPreamble(), p.GetTrailer(), p.GetBlockSize(), p.GetEstimatedSize()});
    const CNimLCIDInfo& c = *p.GetCIDInfo();
    add({c.GetCCode(), c.GetClassID(), c.GetObjectID(), c.GetInstanceID(), c.GetOption(), c.GetCIDResult(),
         c.GetCIDSize(), c.IsFragment(), c.GetMethodCount(), c.GetEstimatedSize()});
    for (int i = 0; i < c.GetMethodCount(); ++i) {
        const CNimLMethod& m = *c.GetMethod(i);
        add({m.GetMethodID(), m.GetMethodSubID(), m.GetMethodOption(), m.GetParamsOption(), m.GetLength(),
             m.GetCCode(), m.GetClassID(), m.GetObjectID(), m.GetInstanceID(), m.GetParameterCount(),
             m.GetEstimatedSize()});
        addParam(m.GetReturnParameter());
        // Goes one past the last slot on purpose: that index must give null and print as none, so
        // a slot left over from an earlier payload would show.
        for (int k = 0; k <= m.GetParameterCount(); ++k)
            addParam(m.GetParameter(k));
    }
    // Writing comes last because it can change the block and the sizes that were described above.
    d += p.WritePayload() ? "written\n" : "not written\n";
    for (uint8_t byte : BlockOf(p))
        d += std::to_string(byte) + ',';
    return d;
}

// Parses a datagram as the link does on this thread: null when refused.
PayloadPtr Receive(const Bytes& datagram)
{
    CNimLPayloadFactory f;
    CNimLPayloadInfo* p = nullptr;
    if (!f.CreateReceivePayloadInfomation(p, datagram.data(), uint32_t(datagram.size()), Loopback(9), 4321))
        return nullptr;
    // The header is read before the rest, as the second call relies on it. The raw pointer passes
    // to the caller's smart pointer only on success, as a refused datagram returns earlier.
    p->GetHeaderInfo()->ReadPayload();
    p->ReadAfterHeader();
    return PayloadPtr(p);
}

// Takes the payload over and returns only its bytes, so the test below starts from plain data with
// no payload left alive behind it.
Bytes Written(PayloadPtr p)
{
    EXPECT_GT(p->WritePayload(), 0u);
    return BlockOf(*p);
}

}  // namespace

// A thread that gives its payloads back parses the next ones in their memory.
// Whatever the last payload held or was changed into, the next one shows the
// fields and writes the bytes that a thread with nothing given back gets.
TEST(PayloadFormat, APayloadGivenBackLeavesNothingOfItselfInTheNextOneParsed)
{
    const Bytes rich = WrittenRich();
    const Bytes small = Written(MakeRequest(kClient, kPanel, 0x05, 0, {{LINK_DCODE_BASIC, LINK_TYPE_DWORD, 4, 1}}));
    const Bytes large = Written(MakeSizedRequest(kClient, kPanel, 3000));
    const Bytes manyParameters = Written(MakeRequest(kClient, kPanel, 0x06, 0,
                                                     {{LINK_DCODE_BASIC, LINK_TYPE_BYTE, 1, 1},
                                                      {LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 3},
                                                      {LINK_DCODE_BASIC, LINK_TYPE_DWORD, 4, 2},
                                                      {LINK_DCODE_BASIC, LINK_TYPE_BYTE, 7, 1},
                                                      {LINK_DCODE_BASIC, LINK_TYPE_BYTE, 0, 0},
                                                      {LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 1}}));
    CNimLPayloadFactory f;
    // The parsed request is a temporary that lives until the end of this statement, so it is still
    // there while the response is made from it and written.
    const Bytes noMethod = Written(PayloadPtr(f.CreateResponsePayload(Parse(small).get())));
    Bytes broken = rich;
    // Only the low byte of the count changes, so 2 methods become 255. The datagram is refused
    // after part of it has been parsed, which is the state the reused memory must recover from.
    broken[kCidAt + 19] = 0xFF;  // more methods than the element holds
    const uint8_t word[2] = {0xCD, 0xAB};
    const std::function<void(CNimLPayloadInfo&)> untouched = [](CNimLPayloadInfo&) {};
    // Leaves a trace in each kind of state that could survive: extra parameters and a third
    // method, a dropped block, fragment fields, a forced header form and a foreign trailer.
    // Describe prints all of these, so a field not reset would differ from the fresh thread's
    // text.
    const std::function<void(CNimLPayloadInfo&)> everythingReplaced = [&](CNimLPayloadInfo& p) {
        CNimLMethod* m = p.GetCIDInfo()->GetMethod(0);
        for (int i = 0; i < m->GetParameterCount(); ++i)
            m->InsertParameter(i, f.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 1, word));
        m->SetReturnParameter(f.CreateParameter(LINK_DCODE_BASIC, LINK_TYPE_WORD, 2, 1, word));
        p.GetCIDInfo()->AddMethod(f.CreateMethod(0x40, 0));
        p.GetCIDInfo()->KeepData();
        p.SetPayloadBuffer(nullptr);
        p.GetHeaderInfo()->SetFragmentInfo(1, 2, 3);
        p.GetHeaderInfo()->ForcePayloadHeader(LINK_HEADER_FORM_SHORT);
        p.SetTrailer(0x1234);
    };
    const std::function<void(CNimLPayloadInfo&)> elementsSwapped = [&](CNimLPayloadInfo& p) {
        // The payload takes over both new objects, so the memory given back no longer holds the
        // elements it was parsed with.
        p.SetHeaderInfo(new CNimLHeaderInfo);
        p.SetCIDInfo(new CNimLCIDInfo);
        p.GetCIDInfo()->AddMethod(f.CreateMethod(0x41, 0));
    };
    const struct {
        const char* what;
        // References and pointers to the byte vectors above, which outlive the table, so the large
        // datagrams are not copied for each case.
        const Bytes& last;
        std::function<void(CNimLPayloadInfo&)> change;
        std::vector<const Bytes*> next;
    } cases[] = {
        {"a rich request, then a small one", rich, untouched, {&small}},
        {"a rich request changed throughout, then a small one", rich, everythingReplaced, {&small, &rich}},
        {"elements swapped for others", rich, elementsSwapped, {&rich}},
        {"a large block, then a small request in it", large, untouched, {&small, &large}},
        {"a small request, then more parameters than it held", small, untouched, {&manyParameters, &rich}},
        {"a refused datagram between", rich, untouched, {&broken, &small}},
        {"no method after methods", manyParameters, untouched, {&noMethod, &manyParameters}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What a thread that never gave a payload back parses.
        std::vector<std::string> fresh;
        std::thread([&] {
            for (const Bytes* next : c.next) {
                PayloadPtr p = Receive(*next);
                // One entry is stored per datagram, refused ones included, so the index used below
                // stays in step with the list.
                fresh.push_back(p ? Describe(*p) : "refused");
            }
        }).join();

        PayloadPtr last = Receive(c.last);
        ASSERT_TRUE(last);
        c.change(*last);
        // Kept for its address alone. The object is handed over to Reuse right after this and must
        // not be used through this pointer.
        const CNimLPayloadInfo* memory = last.get();
        const int live = CNimLPayloadInfo::GetLiveCount();
        CNimLPayloadFactory::Reuse(std::unique_ptr<CNimLPayloadInfo>(last.release()));
        // A payload given back no longer counts as live, even though its memory is kept for the
        // next parse.
        EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), live - 1);
        for (size_t i = 0; i < c.next.size(); ++i) {
            SCOPED_TRACE(i);
            PayloadPtr p = Receive(*c.next[i]);
            EXPECT_EQ(p ? Describe(*p) : "refused", fresh[i]);
            // Only the first parse is checked for its address, and only if it was accepted. In the
            // case with a refused datagram first there is no payload to compare, and the one after
            // it is judged by its contents.
            if (i == 0 && p)
                EXPECT_EQ(p.get(), memory);  // made where the last one was
            // Giving each payload back lets the next datagram of the list be parsed in used memory
            // too, so what one leaves behind can be seen in the one after.
            if (p)
                CNimLPayloadFactory::Reuse(std::unique_ptr<CNimLPayloadInfo>(p.release()));
        }
    }
}
