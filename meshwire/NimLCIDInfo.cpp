/*
 * Sizes, writes, reads and checks the class-instance element of a payload, passing each step on to
 * the methods it owns. Sizing comes before writing: EstimateBufSize stores the total that
 * WriteEstimated then fills and checks itself against. ReadPayload creates no methods, so they
 * must be attached before it runs, and a fragment is taken by its length field alone.
 */
#include "meshwire/NimLCIDInfo.h"

#include "meshwire/LinkConstants.h"

CNimLCIDInfo::~CNimLCIDInfo()
{
    for (CNimLMethod* m : m_methods)
        delete m;
}

bool CNimLCIDInfo::AddMethod(CNimLMethod* method)
{
    if (!method)
        return false;
    method->SetClassInfo(m_cCode, m_classId, m_objectId, m_instanceId);
    m_methods.push_back(method);
    return false;
}

void CNimLCIDInfo::KeepData()
{
    for (CNimLMethod* m : m_methods)
        m->KeepData();
}

CNimLMethod* CNimLCIDInfo::GetMethod(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_methods.size())
        return nullptr;
    return m_methods[index];
}

// Changes this element only: methods added earlier keep the values AddMethod copied into them
// until ReadPayload hands them new ones.
void CNimLCIDInfo::SetClassInfo(uint16_t cCode, uint16_t classId, uint8_t objectId, uint8_t instanceId)
{
    m_cCode = cCode;
    m_classId = classId;
    m_objectId = objectId;
    m_instanceId = instanceId;
}

uint32_t CNimLCIDInfo::EstimateBufSize()
{
    // Summed in 64 bits so that large methods cannot wrap the total before it is clamped; with no
    // methods it is 21 + 4 = 25.
    uint64_t size = kFixedSize;
    for (CNimLMethod* m : m_methods)
        size += m->EstimateBufSize();
    size += 4;
    m_estimatedSize = LinkSizeClamp(size);
    return m_estimatedSize;
}

uint32_t CNimLCIDInfo::WritePayload() { return SizeThenWrite(*this); }

uint32_t CNimLCIDInfo::WriteEstimated()
{
    if (!HasData())
        return 0;
    const uint32_t size = m_estimatedSize;
    if (size == kLinkSizeOverflow || m_methods.size() > 0xFFFF)
        return 0;
    auto& b = *m_pBuffer;
    // The length counts what follows its own field, check word included: an element of 25 bytes
    // stores 19, and its check word sits at 2 + 19 = 21.
    m_length = size - 6;
    uint8_t* to = b.Room(0, kFixedSize);
    if (!to)
        return 0;
    b.StoreLe(to, LINK_CID_TAG);
    b.StoreLe(to + 2, m_length);
    b.StoreLe(to + 6, m_option);
    b.StoreLe(to + 8, m_cidResult);
    b.StoreLe(to + 12, m_cCode);
    b.StoreLe(to + 14, m_classId);
    to[16] = m_objectId;
    to[17] = m_instanceId;
    to[18] = 0;
    b.StoreLe(to + 19, static_cast<uint16_t>(m_methods.size()));
    bool ok = true;
    uint32_t at = kFixedSize;
    // Every method was sized by this element's estimate.
    for (CNimLMethod* m : m_methods) {
        if (!ok)
            break;
        m->ReferInto(b, at);
        const uint32_t written = m->WriteEstimated();
        ok = written != 0;
        at += written;
    }
    // The write counts only if the methods filled exactly the estimated space, which leaves the
    // last four bytes for the check word.
    ok = ok && at + 4 == size && b.PutU32(at, ~m_length);
    return ok ? size : 0;
}

uint32_t CNimLCIDInfo::ReadPayload()
{
    if (!HasData())
        return 0;
    auto r = m_pBuffer->Reader(2);
    m_length = r.ReadU32();
    m_option = r.ReadU16();
    m_cidResult = r.ReadU32();
    m_cCode = r.ReadU16();
    m_classId = r.ReadU16();
    m_objectId = r.ReadU8();
    m_instanceId = r.ReadU8();
    if (!r.Ok())
        return 0;
    if (m_fragment)
        return LinkSizeClamp(static_cast<uint64_t>(m_length) + 6);
    uint64_t size = kFixedSize;
    for (CNimLMethod* m : m_methods) {
        m->SetClassInfo(m_cCode, m_classId, m_objectId, m_instanceId);
        size += m->ReadPayload();
    }
    return LinkSizeClamp(size + 4);
}

bool CNimLCIDInfo::VerifyPayload()
{
    if (!HasData())
        return true;
    if (!CheckWordHolds(2))
        return false;
    if (m_fragment)
        return true;
    for (CNimLMethod* m : m_methods)
        if (!m->VerifyPayload())
            return false;
    return true;
}
