/*
 * Turns a payload's header, with its source and destination nodes, option, payload ID and fragment
 * values, into little-endian bytes at fixed offsets and back. The setters change fields only;
 * WritePayload picks the short or long form and stores everything, and ReadPayload tells the forms
 * apart by the length field. Once a header is written, UpdatePayloadToBuffer can replace its
 * payload ID in place, which is enough to send the same bytes again under a new ID.
 */
#include "meshwire/NimLHeaderInfo.h"

#include "meshwire/LinkConstants.h"

void CNimLHeaderInfo::SetSourceNode(uint8_t type, uint64_t address, uint16_t port, uint16_t cCode,
                                    uint16_t classId, uint8_t objectId, uint8_t instanceId)
{
    m_srcType = type;
    m_srcAddr = address;
    m_srcPort = port;
    m_srcCCode = cCode;
    m_srcClass = classId;
    m_srcObject = objectId;
    m_srcInstance = instanceId;
}

void CNimLHeaderInfo::SetDestinationNode(uint8_t type, uint64_t address, uint16_t port, uint16_t cCode,
                                         uint16_t classId, uint8_t objectId, uint8_t instanceId)
{
    m_dstType = type;
    m_dstAddr = address;
    m_dstPort = port;
    m_dstCCode = cCode;
    m_dstClass = classId;
    m_dstObject = objectId;
    m_dstInstance = instanceId;
}

// These three values reach the buffer only in the long form; the short form has zero bytes where
// the first two would be.
void CNimLHeaderInfo::SetFragmentInfo(uint32_t totalCidSize, uint32_t cidPayloadOffset, uint32_t frameSize)
{
    m_totalCidSize = totalCidSize;
    m_cidPayloadOffset = cidPayloadOffset;
    m_frameSize = frameSize;
}

uint32_t CNimLHeaderInfo::EstimateBufSize()
{
    m_estimatedSize = IsShortForm() ? LINK_HEADER_SHORT_SIZE : LINK_HEADER_LONG_SIZE;
    return m_estimatedSize;
}

uint32_t CNimLHeaderInfo::WritePayload()
{
    if (!HasData())
        return 0;
    // Estimated again here, so the size matches the form that the fields call for now, not at some
    // earlier estimate.
    const uint32_t size = EstimateBufSize();
    const bool shortForm = IsShortForm();
    m_tag = LINK_HEADER_TAG;
    m_length = shortForm ? LINK_HEADER_SHORT_LENGTH : LINK_HEADER_LONG_LENGTH;
    auto& b = *m_pBuffer;
    // One bounds check for the whole header (its check word is its last
    // field), then plain stores.
    uint8_t* to = b.Room(0, size);
    if (!to)
        return 0;
    b.StoreLe(to, m_tag);
    b.StoreLe(to + 2, m_length);
    b.StoreLe(to + 6, m_version);
    b.StoreLe(to + kOptionAt, m_option);
    b.StoreLe(to + kPayloadIdAt, m_payloadId);
    to[14] = m_srcType;
    to[15] = m_dstType;
    b.StoreLe(to + 16, m_srcAddr);
    b.StoreLe(to + 24, m_srcPort);
    b.StoreLe(to + 26, m_srcCCode);
    b.StoreLe(to + 28, m_srcClass);
    to[30] = m_srcObject;
    to[31] = m_srcInstance;
    b.StoreLe(to + 32, m_dstAddr);
    b.StoreLe(to + 40, m_dstPort);
    b.StoreLe(to + 42, m_dstCCode);
    b.StoreLe(to + 44, m_dstClass);
    to[46] = m_dstObject;
    to[47] = m_dstInstance;
    // Both forms share the first 48 bytes. The eight reserved bytes follow at once in the short
    // form; in the long form three four-byte fields come first, which puts them at 48 + 12 = 60.
    uint32_t reservedAt = kTotalCidAt;
    if (!shortForm) {
        b.StoreLe(to + kTotalCidAt, m_totalCidSize);
        b.StoreLe(to + kCidOffsetAt, m_cidPayloadOffset);
        b.StoreLe(to + kFrameSizeAt, m_frameSize);
        reservedAt = 60;
    }
    b.StoreLe(to + reservedAt, uint64_t{0});
    // The length counts the bytes after its own field, check word included, so the check word
    // starts at 2 + length and the header ends at 6 + length.
    b.StoreLe(to + 2 + m_length, ~m_length);
    return size;
}

uint32_t CNimLHeaderInfo::ReadPayload()
{
    if (!HasData())
        return 0;
    // Every header a link takes in is read here: with room for the long
    // form's fields (any whole header has it, its check word and the
    // payload's trailer lie behind), one bounds check and plain loads.
    if (const uint8_t* p = m_pBuffer->Room(0, kFrameSizeAt + 4)) {
        using platform::detail::LoadLe;
        m_tag = LoadLe<uint16_t>(p);
        m_length = LoadLe<uint32_t>(p + 2);
        m_version = LoadLe<uint16_t>(p + 6);
        m_option = LoadLe<uint16_t>(p + kOptionAt);
        m_payloadId = LoadLe<uint32_t>(p + kPayloadIdAt);
        m_srcType = p[14];
        m_dstType = p[15];
        m_srcAddr = LoadLe<uint64_t>(p + 16);
        m_srcPort = LoadLe<uint16_t>(p + 24);
        m_srcCCode = LoadLe<uint16_t>(p + 26);
        m_srcClass = LoadLe<uint16_t>(p + 28);
        m_srcObject = p[30];
        m_srcInstance = p[31];
        m_dstAddr = LoadLe<uint64_t>(p + 32);
        m_dstPort = LoadLe<uint16_t>(p + 40);
        m_dstCCode = LoadLe<uint16_t>(p + 42);
        m_dstClass = LoadLe<uint16_t>(p + 44);
        m_dstObject = p[46];
        m_dstInstance = p[47];
        // Loaded for both forms: in a short header written here these are the zeroed reserved
        // bytes, so both values come out as 0.
        m_totalCidSize = LoadLe<uint32_t>(p + kTotalCidAt);
        m_cidPayloadOffset = LoadLe<uint32_t>(p + kCidOffsetAt);
        // In a short header the reserved bytes end at 56 and the check word starts there, so
        // loading it unconditionally would take the check word for a frame size.
        m_frameSize = m_length >= LINK_HEADER_LONG_LENGTH ? LoadLe<uint32_t>(p + kFrameSizeAt) : 0;
        return m_length + 6;
    }
    // Reached when the buffer has less than 60 bytes. A short header needs only the 56 bytes up to
    // its check word here, so it can still be read. Fields are assigned before the reader is asked
    // whether it ran out, so after a return of 0 they may be partly replaced.
    auto r = m_pBuffer->Reader();
    m_tag = r.ReadU16();
    m_length = r.ReadU32();
    m_version = r.ReadU16();
    m_option = r.ReadU16();
    m_payloadId = r.ReadU32();
    m_srcType = r.ReadU8();
    m_dstType = r.ReadU8();
    m_srcAddr = r.ReadU64();
    m_srcPort = r.ReadU16();
    m_srcCCode = r.ReadU16();
    m_srcClass = r.ReadU16();
    m_srcObject = r.ReadU8();
    m_srcInstance = r.ReadU8();
    m_dstAddr = r.ReadU64();
    m_dstPort = r.ReadU16();
    m_dstCCode = r.ReadU16();
    m_dstClass = r.ReadU16();
    m_dstObject = r.ReadU8();
    m_dstInstance = r.ReadU8();
    m_totalCidSize = r.ReadU32();
    m_cidPayloadOffset = r.ReadU32();
    // In the short form those two are the reserved bytes; only the long form has a frame size.
    m_frameSize = m_length >= LINK_HEADER_LONG_LENGTH ? r.ReadU32() : 0;
    if (!r.Ok())
        return 0;
    return m_length + 6;
}

bool CNimLHeaderInfo::VerifyPayload()
{
    if (!HasData())
        return true;
    return CheckWordHolds(2);
}

uint32_t CNimLHeaderInfo::UpdatePayloadToBuffer()
{
    // The check word is the complement of the length alone, so a new ID leaves it valid. The
    // result is the offset just past the ID, 14, not the header's size.
    if (!HasData() || !m_pBuffer->PutU32(kPayloadIdAt, m_payloadId))
        return 0;
    return kPayloadIdAt + 4;
}
