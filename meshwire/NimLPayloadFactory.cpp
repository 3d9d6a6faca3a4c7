#include "meshwire/NimLPayloadFactory.h"

#include "meshwire/LinkConstants.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define MESHWIRE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESHWIRE_ASAN 1
#endif
#endif
#ifdef MESHWIRE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Where the class-instance element and its content lie in a datagram whose
// header length field is h.
constexpr uint32_t CidAt(uint32_t h) { return 2 + h + 6; }
constexpr uint32_t ContentAt(uint32_t h) { return CidAt(h) + 6; }
// Bytes of a fragment or merged block besides its content.
constexpr uint32_t FrameOverhead(uint32_t h) { return h + 20; }

// A datagram below this size is copied into a block of its own, which the
// thread's next small datagram may use again; larger ones are received into
// blocks of a datagram's largest size, kept apart (CNimLPayloadBuffer).
constexpr uint32_t kSmallBlockBelow = 4096;
// Small blocks are made in steps of this, so that requests whose texts
// differ by a few characters fit in the same block.
constexpr uint32_t kSmallBlockStep = 256;

// A block holds a datagram of `length` bytes in its first bytes. Nothing is
// ever read past them: under the address sanitizer the rest is marked so, as
// the end of a block of the datagram's exact size would be.
void MarkDatagram(uint8_t* block, uint32_t length, uint32_t capacity)
{
#ifdef MESHWIRE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, capacity);
    ASAN_POISON_MEMORY_REGION(block + length, capacity - length);
#else
    (void)block;
    (void)length;
    (void)capacity;
#endif
}

// The memory a thread's last payload left for its next parse (Reuse). It
// holds no objects: each is made anew in it.
struct ReusedMemory {
    ReusedMemory() = default;
    ReusedMemory(const ReusedMemory&) = delete;
    ReusedMemory& operator=(const ReusedMemory&) = delete;
    ~ReusedMemory()
    {
        ::operator delete(payload);
        ::operator delete(method);
    }

    CNimLPayloadInfo* NewPayload()
    {
        void* room = std::exchange(payload, nullptr);
        return room ? new (room) CNimLPayloadInfo : new CNimLPayloadInfo;
    }
    CNimLMethod* NewMethod()
    {
        void* room = std::exchange(method, nullptr);
        return room ? new (room) CNimLMethod : new CNimLMethod;
    }

    void* payload = nullptr;  // room for a CNimLPayloadInfo
    void* method = nullptr;   // room for a CNimLMethod
    CNimLMethod::ParsedRoom parameters;
    std::unique_ptr<uint8_t[]> block;
    uint32_t blockCapacity = 0;
};
thread_local ReusedMemory t_reused;

void Refuse(const char* why)
{
    platform::DebugLog(QStringLiteral("link: datagram refused: %1").arg(QString::fromLatin1(why)));
}

// Locates the elements of one datagram inside `block` (the payload's own
// copy) and builds the element tree, every element referring to its bytes.
// Each element must lie inside its parent, and its check word where its
// length puts it; false on anything else. Every length is read once and its
// check word looked at right there, so the tree is not walked again to verify.
class DatagramParser {
public:
    DatagramParser(const CNimLPayloadBuffer& block, ReusedMemory& reused)
        : m_block(block), m_reused(reused), m_data(block.GetBufferPtr()), m_size(block.GetAvailable()) {}

    // True when the 32-bit check word at `at` is the complement of `length`.
    bool CheckWordAt(uint64_t at, uint32_t length) const
    {
        return at + 4 <= m_size && U32(static_cast<uint32_t>(at)) == static_cast<uint32_t>(~length);
    }

    // The size of the parameter at `at`, which must end at or before `end`
    // (inside the block); 0 when it does not fit. With `param`, its fields
    // are filled as its ReadPayload would.
    uint64_t ParamSize(uint32_t at, uint32_t end, CNimLParam* param = nullptr) const
    {
        if (at > end || end - at < CNimLParam::kShortHeadSize)
            return 0;
        const uint8_t* p = m_data + at;
        uint64_t unit = U16(p + 2);
        uint16_t count = U16(p + 4);
        uint32_t head = CNimLParam::kShortHeadSize;
        if (p[4] == LINK_PARAM_LONG_MARK) {
            if (end - at < CNimLParam::kLongHeadSize)
                return 0;
            unit |= static_cast<uint64_t>(U16(p + 5)) << 16;
            count = U16(p + 7);
            head = CNimLParam::kLongHeadSize;
        }
        const uint64_t size = head + unit * count;
        if (size > end - at)
            return 0;
        const uint64_t data = unit * count;
        // A parameter too large to hold keeps its fields, as its read does.
        if (param && data <= CNimLParam::kMaxDataSize)
            param->SetParsed(p[0], p[1], static_cast<uint32_t>(unit), count, data ? p + head : nullptr);
        return size;
    }

    uint64_t ParseMethod(CNimLMethod& method, uint32_t at, uint32_t end)
    {
        // The fixed fields; the check word lies `length` bytes after the length field.
        if (at > end || end - at < CNimLMethod::kFixedSize)
            return 0;
        const uint32_t length = U32(at + 6);
        const uint16_t paramsOption = U16(m_data + at + 10);
        const uint64_t checkAt = static_cast<uint64_t>(at) + 6 + length;
        if (length < 8 || checkAt + 4 > end || !CheckWordAt(checkAt, length))
            return 0;
        method.ReferInto(m_block, at);
        method.SetParsedFields(U16(m_data + at), U16(m_data + at + 2), U16(m_data + at + 4), length);
        method.SetParamsOption(paramsOption);
        uint64_t pos = static_cast<uint64_t>(at) + CNimLMethod::kFixedSize;
        const bool hasReturn = (paramsOption & LINK_PARAMS_OPT_RETURN) != 0;
        uint64_t returnSize = 0;
        if (hasReturn) {
            returnSize = ParamSize(static_cast<uint32_t>(pos), static_cast<uint32_t>(checkAt));
            if (!returnSize)
                return 0;
        }
        const uint64_t countAt = pos + returnSize;
        if (countAt + 2 > checkAt)
            return 0;
        const uint16_t count = U16(m_data + countAt);
        // Every parameter takes at least a short head: a count that cannot fit
        // is refused before anything is made for it.
        if (static_cast<uint64_t>(count) * CNimLParam::kShortHeadSize > checkAt - countAt - 2)
            return 0;
        CNimLParam* params = method.MakeParsedParameters(count + (hasReturn ? 1 : 0), &m_reused.parameters);
        if (hasReturn) {
            params->ReferInto(m_block, static_cast<uint32_t>(pos));
            ParamSize(static_cast<uint32_t>(pos), static_cast<uint32_t>(checkAt), params);
            method.SetReturnParameter(params++);
        }
        pos = countAt + 2;
        method.SetParameterCount(count);
        for (int i = 0; i < count; ++i) {
            const uint64_t size =
                ParamSize(static_cast<uint32_t>(pos), static_cast<uint32_t>(checkAt), &params[i]);
            if (!size)
                return 0;
            params[i].ReferInto(m_block, static_cast<uint32_t>(pos));
            method.InsertParameter(i, &params[i]);
            pos += size;
        }
        return pos == checkAt ? checkAt + 4 - at : 0;
    }

    // The class-instance element's size, 0 when it is refused.
    uint64_t ParseCid(CNimLCIDInfo& cid, uint32_t at, bool fragment)
    {
        if (at > m_size || m_size - at < 6)
            return 0;
        const uint32_t length = U32(at + 2);
        const uint64_t checkAt = static_cast<uint64_t>(at) + 2 + length;
        // Room for the check word and the trailer behind it, and for the fixed
        // fields unless this is a fragment (whose last slice may be one byte).
        const uint32_t least = fragment ? 4 : CNimLCIDInfo::kFixedSize - 2;
        if (length < least || checkAt + 4 + 2 > m_size || !CheckWordAt(checkAt, length))
            return 0;
        cid.ReferInto(m_block, at);
        cid.SetFragment(fragment);
        if (fragment)
            return static_cast<uint64_t>(length) + 6;
        // The fixed fields, before the methods take the class instance.
        cid.SetParsedLength(length);
        cid.SetOption(U16(m_data + at + 6));
        cid.SetCIDResult(U32(at + 8));
        cid.SetClassInfo(U16(m_data + at + 12), U16(m_data + at + 14), m_data[at + 16], m_data[at + 17]);
        const uint16_t count = U16(m_data + at + 19);
        uint64_t pos = static_cast<uint64_t>(at) + CNimLCIDInfo::kFixedSize;
        for (int i = 0; i < count; ++i) {
            CNimLMethod* method = m_reused.NewMethod();
            cid.AddMethod(method);
            const uint64_t size = ParseMethod(*method, static_cast<uint32_t>(pos), static_cast<uint32_t>(checkAt));
            if (!size)
                return 0;
            pos += size;
        }
        return pos == checkAt ? checkAt + 4 - at : 0;
    }

private:
    static uint16_t U16(const uint8_t* p) { return platform::detail::LoadLe<uint16_t>(p); }
    uint32_t U32(uint32_t at) const { return platform::detail::LoadLe<uint32_t>(m_data + at); }

    const CNimLPayloadBuffer& m_block;
    ReusedMemory& m_reused;
    const uint8_t* m_data;
    uint32_t m_size;
};

}  // namespace

CNimLPayloadInfo* CNimLPayloadFactory::CreatePayload(uint8_t srcType, uint64_t srcAddr, uint16_t srcPort,
                                                     uint16_t srcCCode, uint16_t srcClass, uint8_t srcObject,
                                                     uint8_t srcInstance, uint8_t dstType, uint64_t dstAddr,
                                                     uint16_t dstPort, uint16_t dstCCode, uint16_t dstClass,
                                                     uint8_t dstObject, uint8_t dstInstance)
{
    auto* payload = new CNimLPayloadInfo;
    CNimLHeaderInfo* h = payload->GetHeaderInfo();
    h->SetProtocolVersion(LINK_PROTOCOL_VERSION);
    h->SetProtocolOption(0);
    h->SetPayloadID(0);
    h->SetClientAddr(0);
    h->SetSourceNode(srcType, srcAddr, srcPort, srcCCode, srcClass, srcObject, srcInstance);
    h->SetDestinationNode(dstType, dstAddr, dstPort, dstCCode, dstClass, dstObject, dstInstance);
    CNimLCIDInfo* cid = payload->GetCIDInfo();
    cid->SetClassInfo(dstCCode, dstClass, dstObject, dstInstance);
    cid->SetOption(0);
    cid->SetCIDResult(0);
    return payload;
}

CNimLMethod* CNimLPayloadFactory::CreateMethod(uint16_t methodId, uint16_t subId)
{
    auto* method = new CNimLMethod;
    method->SetMethodInfo(methodId, subId);
    return method;
}

CNimLParam* CNimLPayloadFactory::CreateParameter(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count,
                                                 const uint8_t* data)
{
    auto* param = new CNimLParam;
    param->SetDataInfo(dCode, typeId, unitSize, count, data);
    return param;
}

CNimLPayloadInfo* CNimLPayloadFactory::CreateResponsePayload(const CNimLPayloadInfo* request)
{
    if (!request)
        return nullptr;
    const CNimLHeaderInfo* q = request->GetHeaderInfo();
    CNimLPayloadInfo* response =
        CreatePayload(q->GetDestType(), q->GetDestAddr(), q->GetDestPort(), q->GetDestCCode(), q->GetDestClassID(),
                      q->GetDestObjectID(), q->GetDestInstanceID(), q->GetSourceType(), q->GetSourceAddr(),
                      q->GetSourcePort(), q->GetSourceCCode(), q->GetSourceClassID(), q->GetSourceObjectID(),
                      q->GetSourceInstanceID());
    CNimLHeaderInfo* h = response->GetHeaderInfo();
    h->SetProtocolOption(LINK_OPT_RESPONSE);
    h->SetPayloadID(q->GetPayloadID());
    h->SetClientAddr(static_cast<uint32_t>(q->GetClientAddr()));
    return response;
}

namespace {
uint32_t ParseDatagram(ReusedMemory& reused, CNimLPayloadInfo*& payload, std::unique_ptr<uint8_t[]> data,
                       uint32_t length, uint32_t senderAddr, uint32_t capacity);
}  // namespace

uint32_t CNimLPayloadFactory::CreateReceivePayloadInfomation(CNimLPayloadInfo*& payload, const uint8_t* data,
                                                             uint32_t length, uint32_t senderAddr, uint16_t)
{
    std::unique_ptr<uint8_t[]> block;
    uint32_t capacity = 0;
    ReusedMemory& reused = t_reused;
    if (data && length >= 2) {
        if (reused.block && reused.blockCapacity >= length) {
            block = std::move(reused.block);
            capacity = std::exchange(reused.blockCapacity, 0);
        } else {
            const uint32_t stepped = (length + kSmallBlockStep - 1) / kSmallBlockStep * kSmallBlockStep;
            capacity = length < kSmallBlockBelow && stepped < kSmallBlockBelow ? stepped : 0;
            block = std::make_unique_for_overwrite<uint8_t[]>(capacity ? capacity : length);
        }
        if (capacity)
            MarkDatagram(block.get(), length, capacity);
        std::memcpy(block.get(), data, length);
    }
    return ParseDatagram(reused, payload, std::move(block), length, senderAddr, capacity);
}

void CNimLPayloadFactory::Reuse(std::unique_ptr<CNimLPayloadInfo> payload)
{
    if (!payload)
        return;
    ReusedMemory& reused = t_reused;
    if (CNimLMethod* method = payload->GetCIDInfo() ? payload->GetCIDInfo()->TakeLastMethod() : nullptr) {
        method->LetGoOfParameters(reused.parameters);
        std::destroy_at(method);
        if (reused.method)
            ::operator delete(method);
        else
            reused.method = method;
    }
    // The elements refer into the block but never read it once it went.
    if (CNimLPayloadBuffer* buffer = payload->GetPayloadBuffer()) {
        uint32_t capacity = 0;
        std::unique_ptr<uint8_t[]> block = buffer->ReleaseBlockBelow(kSmallBlockBelow, capacity);
        if (block && capacity > reused.blockCapacity) {
            reused.block = std::move(block);
            reused.blockCapacity = capacity;
        }
    }
    CNimLPayloadInfo* done = payload.release();
    std::destroy_at(done);
    if (reused.payload)
        ::operator delete(done);
    else
        reused.payload = done;
}

uint32_t CNimLPayloadFactory::CreateReceivePayloadInfomation(CNimLPayloadInfo*& payload,
                                                             std::unique_ptr<uint8_t[]> data,
                                                             uint32_t length, uint32_t senderAddr, uint16_t,
                                                             uint32_t capacity)
{
    return ParseDatagram(t_reused, payload, std::move(data), length, senderAddr, capacity);
}

namespace {

// The parse of both CreateReceivePayloadInfomation; `reused` is the calling
// thread's, looked up once per datagram.
uint32_t ParseDatagram(ReusedMemory& reused, CNimLPayloadInfo*& payload, std::unique_ptr<uint8_t[]> data,
                       uint32_t length, uint32_t senderAddr, uint32_t capacity)
{
    payload = nullptr;
    if (!data || length < 2) {
        Refuse("too short");
        return 0;
    }
    auto* p = reused.NewPayload();
    CNimLPayloadBuffer* block = &p->OwnBuffer();
    block->AdoptDataBuffer(std::move(data), length, capacity);

    auto fail = [&](const char* why) {
        delete p;
        Refuse(why);
        return 0u;
    };

    auto r = block->Reader();
    p->SetPreamble(r.ReadU16());
    r.Skip(2);  // header tag, never checked
    const uint32_t headerLength = r.ReadU32();
    const uint16_t version = r.ReadU16();
    const uint16_t option = r.ReadU16();
    const uint32_t payloadId = r.ReadU32();
    if (!r.Ok() || headerLength < LINK_HEADER_SHORT_LENGTH ||
        static_cast<uint64_t>(CidAt(0)) + headerLength > length)
        return fail("header past the datagram");

    CNimLHeaderInfo* header = p->GetHeaderInfo();
    header->SetClientAddr(senderAddr);
    header->SetProtocolVersion(version);
    header->SetProtocolOption(option);
    header->SetPayloadID(payloadId);
    header->SetParsedLength(headerLength);
    header->ReferInto(*block, 2);

    if ((version & LINK_PROTOCOL_MAJOR_MASK) != (LINK_PROTOCOL_VERSION & LINK_PROTOCOL_MAJOR_MASK))
        return fail("foreign protocol version");

    // The header's check word lies inside the datagram: the header's length
    // was checked against it above.
    DatagramParser parser(*block, reused);
    if (!parser.CheckWordAt(4 + static_cast<uint64_t>(headerLength), headerLength))
        return fail("check word or trailer broken");
    const uint32_t cidAt = CidAt(headerLength);
    const uint64_t cidSize = parser.ParseCid(*p->GetCIDInfo(), cidAt, (option & LINK_OPT_FRAGMENT) != 0);
    if (!cidSize)
        return fail("class-instance element does not fit");

    auto t = block->Reader(static_cast<uint32_t>(cidAt + cidSize));
    p->SetTrailer(t.ReadU16());
    if (!t.Ok())
        return fail("no trailer");
    if (p->GetTrailer() != static_cast<uint16_t>(~p->GetPreamble()))
        return fail("check word or trailer broken");
    const auto size = static_cast<uint32_t>(headerLength + 6 + cidSize + 4);
    // The walk above filled every field behind the header (a fragment's
    // class-instance content is read once the whole payload is there).
    if (!(option & LINK_OPT_FRAGMENT))
        p->SetReadAfterHeader(size);
    payload = p;
    return size;
}

}  // namespace

int CNimLPayloadFactory::GenerateSubPayloadInformations(std::vector<CNimLPayloadInfo*>& fragments,
                                                        CNimLPayloadInfo* payload, uint32_t maximum)
{
    if (!payload || !payload->GetBlock())
        return -1;
    const uint32_t blockSize = payload->GetBlockSize();
    platform::ByteReader r(payload->GetBlock(), blockSize);
    r.Seek(4);
    const uint32_t h = r.ReadU32();
    if (!r.Ok() || h < LINK_HEADER_LONG_LENGTH || h > blockSize || maximum <= FrameOverhead(h))
        return -1;
    r.Seek(2 + CNimLHeaderInfo::kOptionAt);
    const uint16_t option = r.ReadU16();
    r.Seek(CidAt(h) + 2);
    const uint32_t cidLength = r.ReadU32();
    const uint32_t c = cidLength - 4;
    const auto content = cidLength >= 4 ? r.Take(c) : std::span<const uint8_t>();
    r.Skip(4);
    const uint16_t trailer = r.ReadU16();
    if (!r.Ok() || cidLength < 4)
        return -1;
    const auto prefix = platform::ByteReader(payload->GetBlock(), blockSize).Take(h + 10);
    const uint32_t chunk = maximum - FrameOverhead(h);
    for (uint32_t o = 0; o < c; o += chunk) {
        const uint32_t s = std::min(chunk, c - o);
        platform::ByteWriter w;
        w.WriteBytes(prefix);
        w.Seek(2 + CNimLHeaderInfo::kOptionAt);
        w.WriteU16(option | LINK_OPT_FRAGMENT);
        w.Seek(2 + CNimLHeaderInfo::kTotalCidAt);
        w.WriteU32(c);
        w.WriteU32(o);
        w.WriteU32(s);
        w.Seek(h + 10);
        w.WriteU32(s + 4);
        w.WriteBytes(content.subspan(o, s));
        w.WriteU32(~(s + 4));
        w.WriteU16(trailer);
        auto* fragment = new CNimLPayloadInfo;
        auto* fb = new CNimLPayloadBuffer;
        fb->CreateAndCopyDataBuffer(reinterpret_cast<const uint8_t*>(w.Data().constData()),
                                    static_cast<uint32_t>(w.Size()));
        fragment->SetPayloadBuffer(fb);
        fragment->SetPreamble(payload->GetPreamble());
        fragment->SetTrailer(trailer);
        fragments.push_back(fragment);
    }
    return 0;
}

int CNimLPayloadFactory::MergeReceivePayloadInformation(CNimLPayloadInfo*& merged, CNimLPayloadInfo* fragment,
                                                        uint32_t& total, uint32_t& received)
{
    if (!fragment || !fragment->GetBlock())
        return -1;
    CNimLHeaderInfo* fh = fragment->GetHeaderInfo();
    if (!fh->ReadPayload()) {
        Refuse("fragment header unreadable");
        return -1;
    }
    const uint32_t h = fh->GetHeaderSize();
    const uint32_t c = fh->GetTotalCIDSize();
    const uint32_t o = fh->GetCIDPayloadOffset();
    const uint32_t s = fh->GetFrameSize();
    auto r = platform::ByteReader(fragment->GetBlock(), fragment->GetBlockSize());
    r.Seek(CidAt(h) + 2);
    const uint32_t cidLength = r.ReadU32();
    const auto slice = r.Take(s);
    r.Skip(4);
    const uint16_t trailer = r.ReadU16();
    if (!r.Ok() || h < LINK_HEADER_LONG_LENGTH || c == 0 || c > LINK_MAX_REASSEMBLY_SIZE || s == 0 ||
        static_cast<uint64_t>(o) + s > c || cidLength != static_cast<uint64_t>(s) + 4) {
        Refuse("fragment does not fit its announced total");
        return -1;
    }
    if (merged) {
        auto m = platform::ByteReader(merged->GetBlock(), merged->GetBlockSize());
        m.Seek(4);
        const uint32_t mergedH = m.ReadU32();
        if (total != c || mergedH != h || merged->GetBlockSize() != c + FrameOverhead(h)) {
            Refuse("fragment announces another total");
            return -1;
        }
    } else {
        auto* p = new CNimLPayloadInfo;
        auto* block = new CNimLPayloadBuffer;
        block->CreateDataBuffer(c + FrameOverhead(h));
        block->PutBytes(0, fragment->GetBlock(), h + 10);
        block->PutU32(h + 10, c + 4);
        block->PutU32(ContentAt(h) + c, ~(c + 4));
        block->PutU16(ContentAt(h) + c + 4, trailer);
        p->SetPayloadBuffer(block);
        merged = p;
    }
    merged->GetPayloadBuffer()->PutBytes(ContentAt(h) + o, slice.data(), s);
    total = c;
    received += s;
    return 0;
}
