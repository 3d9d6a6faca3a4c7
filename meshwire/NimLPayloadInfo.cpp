#include "meshwire/NimLPayloadInfo.h"

#include "meshwire/LinkConstants.h"

#include <atomic>
#include <cstddef>

namespace {

// The live count is kept in slots, each thread counting in one of its own:
// the two ends of an exchange make and delete payloads on every exchange,
// and one shared counter would move between their processors each time. A
// payload deleted on another thread than the one that made it is counted
// down in that thread's slot; the sum stays right.
struct alignas(64) LiveSlot {
    std::atomic<int> count{0};
};
constexpr size_t kLiveSlots = 16;
LiveSlot g_liveSlots[kLiveSlots];
std::atomic<size_t> g_nextLiveSlot{0};

std::atomic<int>& LiveCounter()
{
    thread_local std::atomic<int>& slot = g_liveSlots[g_nextLiveSlot++ % kLiveSlots].count;
    return slot;
}

}  // namespace

int CNimLPayloadInfo::GetLiveCount()
{
    int live = 0;
    for (const LiveSlot& slot : g_liveSlots)
        live += slot.count.load();
    return live;
}

CNimLPayloadInfo::CNimLPayloadInfo() { LiveCounter().fetch_add(1, std::memory_order_relaxed); }

CNimLPayloadInfo::~CNimLPayloadInfo()
{
    // The children refer into this payload's block: they go first.
    SetHeaderInfo(&m_header);
    SetCIDInfo(&m_cid);
    LiveCounter().fetch_sub(1, std::memory_order_relaxed);
}

void CNimLPayloadInfo::SetHeaderInfo(CNimLHeaderInfo* header)
{
    if (header != m_pHeader && m_pHeader != &m_header)
        delete m_pHeader;
    m_pHeader = header;
}

void CNimLPayloadInfo::SetCIDInfo(CNimLCIDInfo* cid)
{
    if (cid != m_pCID && m_pCID != &m_cid)
        delete m_pCID;
    m_pCID = cid;
}

void CNimLPayloadInfo::SetPayloadBuffer(CNimLPayloadBuffer* buffer)
{
    if (buffer != m_pBuffer)
        m_readSize = 0;
    if (buffer != m_pBuffer && m_pBuffer && m_pCID)
        m_pCID->KeepData();
    CNimLPayloadElement::SetPayloadBuffer(buffer);
}

const uint8_t* CNimLPayloadInfo::GetBlock() const { return m_pBuffer ? m_pBuffer->GetBufferPtr() : nullptr; }

uint32_t CNimLPayloadInfo::GetBlockSize() const { return m_pBuffer ? m_pBuffer->GetAvailable() : 0; }

uint32_t CNimLPayloadInfo::EstimateBufSize()
{
    if (!m_pHeader || !m_pCID)
        return 0;
    const uint64_t cid = m_pCID->EstimateBufSize();
    if (cid + 2 < LINK_SHORT_HEADER_LIMIT)
        m_pHeader->ForcePayloadHeader(LINK_HEADER_FORM_SHORT);
    m_estimatedSize = LinkSizeClamp(cid + m_pHeader->EstimateBufSize() + 4);
    return m_estimatedSize;
}

uint32_t CNimLPayloadInfo::WritePayload()
{
    const uint32_t size = EstimateBufSize();
    if (size == 0 || size == kLinkSizeOverflow)
        return 0;
    m_readSize = 0;
    // Parameters that show their data in the block written over keep a copy.
    if (m_pBuffer)
        m_pCID->KeepData();
    // The block is not cleared: the elements write every byte of it, or the
    // write fails and the block goes.
    CNimLPayloadBuffer& block = OwnBuffer();
    block.ReserveBlock(size);
    m_preamble = LINK_PAYLOAD_PREAMBLE;
    block.PutU16(0, m_preamble);

    m_pHeader->ReferInto(block, 2);
    const uint32_t header = m_pHeader->WritePayload();

    // The estimate above sized every element of the class-instance element.
    m_pCID->ReferInto(block, 2 + header);
    const uint32_t cid = header ? m_pCID->WriteEstimated() : 0;

    m_trailer = LINK_PAYLOAD_TRAILER;
    if (!header || !cid || !block.PutU16(2 + header + cid, m_trailer)) {
        // Nothing half-written is left behind to be sent.
        m_pHeader->SetPayloadBuffer(nullptr);
        m_pCID->SetPayloadBuffer(nullptr);
        SetPayloadBuffer(nullptr);
        return 0;
    }
    return size;
}

uint32_t CNimLPayloadInfo::ReadPayload()
{
    if (!HasData())
        return 0;
    return ReadAround(m_pHeader->ReadPayload());
}

uint32_t CNimLPayloadInfo::ReadAfterHeader()
{
    if (!HasData())
        return 0;
    if (m_readSize)
        return m_readSize;
    const uint32_t length = m_pHeader->GetHeaderSize();
    return ReadAround(length ? length + 6 : 0);
}

uint32_t CNimLPayloadInfo::ReadAround(uint32_t header)
{
    auto r = m_pBuffer->Reader();
    m_preamble = r.ReadU16();
    const uint32_t cid = m_pCID->ReadPayload();
    if (!header || !cid || !r.Seek(2 + static_cast<size_t>(header) + cid))
        return 0;
    m_trailer = r.ReadU16();
    return r.Ok() ? header + cid + 4 : 0;
}

bool CNimLPayloadInfo::VerifyPayload()
{
    if (m_trailer != static_cast<uint16_t>(~m_preamble))
        return false;
    if (!m_pHeader->VerifyPayload())
        return false;
    if (m_pHeader->GetProtocolOption() & LINK_OPT_FRAGMENT)
        m_pCID->SetFragment(true);
    return m_pCID->VerifyPayload();
}
