/*
 * Holds a method call with its parameters and optional return parameter, and turns it into bytes
 * and back. Writing takes two passes: EstimateBufSize fixes the total size, then WriteEstimated
 * fills the shared buffer, each parameter writing its own part in place. ReadPayload fills
 * parameters that are already attached and creates none. The array of parsed parameters lives in
 * raw memory that can pass from one method to the next through a ParsedRoom.
 */
#include "meshwire/NimLMethod.h"

#include <memory>
#include <new>

CNimLMethod::~CNimLMethod()
{
    RemoveAll();
    Drop(m_pReturn);
    ::operator delete(EndParsedParameters());
}

// Ends the objects but not their memory: the caller gets the raw block and must free it or hand it
// on.
void* CNimLMethod::EndParsedParameters()
{
    std::destroy_n(m_parsed, m_parsedCount);
    void* memory = m_parsed;
    m_parsed = nullptr;
    m_parsedCount = 0;
    m_parsedCapacity = 0;
    return memory;
}

CNimLParam* CNimLMethod::MakeParsedParameters(size_t n, ParsedRoom* room)
{
    ::operator delete(EndParsedParameters());
    // The exchange empties the room, so the block has one owner. A room of 8 used for 3 parameters
    // keeps capacity 8, which LetGoOfParameters later hands back in full.
    if (room && room->m_capacity >= n && room->m_memory) {
        m_parsed = static_cast<CNimLParam*>(std::exchange(room->m_memory, nullptr));
        m_parsedCapacity = std::exchange(room->m_capacity, 0);
    } else {
        m_parsed = static_cast<CNimLParam*>(::operator new(n * sizeof(CNimLParam)));
        m_parsedCapacity = n;
    }
    // Each made as a new parameter is: nothing of what the memory held before.
    std::uninitialized_default_construct_n(m_parsed, n);
    // Set only after construction: if a constructor throws, the count stays 0 and no unmade object
    // is destroyed.
    m_parsedCount = n;
    return m_parsed;
}

void CNimLMethod::LetGoOfParameters(ParsedRoom& room)
{
    RemoveAll();
    Drop(m_pReturn);
    m_pReturn = nullptr;
    m_paramsOption &= static_cast<uint16_t>(~0x0001);
    // Read first, because EndParsedParameters zeroes it.
    const size_t capacity = m_parsedCapacity;
    void* memory = EndParsedParameters();
    // The larger block survives: with 4 in the room and 8 here, the 4 is freed. On a tie the room
    // keeps its own.
    if (memory && capacity > room.m_capacity) {
        ::operator delete(room.m_memory);
        room.m_memory = memory;
        room.m_capacity = capacity;
    } else {
        ::operator delete(memory);
    }
}

void CNimLMethod::SetMethodInfo(uint16_t methodId, uint16_t subId)
{
    m_methodId = methodId;
    m_subId = subId;
}

void CNimLMethod::GetMethodInfo(uint16_t& methodId, uint16_t& subId) const
{
    methodId = m_methodId;
    subId = m_subId;
}

void CNimLMethod::SetClassInfo(uint16_t cCode, uint16_t classId, uint8_t objectId, uint8_t instanceId)
{
    m_cCode = cCode;
    m_classId = classId;
    m_objectId = objectId;
    m_instanceId = instanceId;
}

bool CNimLMethod::SetParameterCount(int n)
{
    // The count travels as 16 bits, so 65535 is the limit.
    if (n <= 0 || n > 0xFFFF)
        return false;
    m_paramCount = static_cast<uint16_t>(n);
    m_params.AppendEmpty(static_cast<size_t>(n));
    return false;
}

bool CNimLMethod::InsertParameter(int index, CNimLParam* parameter)
{
    if (index < 0 || index >= m_paramCount || static_cast<size_t>(index) >= m_params.size())
        return false;
    Drop(m_params[index]);
    m_params[index] = parameter;
    return true;
}

CNimLParam* CNimLMethod::GetParameter(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_params.size())
        return nullptr;
    return m_params[index];
}

bool CNimLMethod::RemoveParameter(int index, CNimLParam*)
{
    if (index < 0 || index >= m_paramCount || static_cast<size_t>(index) >= m_params.size())
        return false;
    Drop(m_params[index]);
    // The slot stays, so later indexes don't shift, but WriteEstimated refuses the method until it
    // is filled again.
    m_params[index] = nullptr;
    return true;
}

bool CNimLMethod::RemoveAll()
{
    m_paramCount = 0;
    for (CNimLParam* p : m_params)
        Drop(p);
    m_params.clear();
    return false;
}

void CNimLMethod::KeepData()
{
    if (m_pReturn)
        m_pReturn->KeepData();
    for (CNimLParam* p : m_params)
        if (p)
            p->KeepData();
}

void CNimLMethod::SetReturnParameter(CNimLParam* parameter)
{
    if (!parameter)
        return;
    // Setting the same parameter again must not drop it.
    if (parameter != m_pReturn)
        Drop(m_pReturn);
    m_pReturn = parameter;
    m_paramsOption |= 0x0001;
}

uint32_t CNimLMethod::EstimateBufSize()
{
    // Summed in 64 bits, so large parameters cannot wrap the total before it is clamped.
    uint64_t size = kFixedSize;
    if (HasReturn() && m_pReturn)
        size += m_pReturn->EstimateBufSize();
    size += 2;
    for (CNimLParam* p : m_params)
        if (p)
            size += p->EstimateBufSize();
    size += 4;
    m_estimatedSize = LinkSizeClamp(size);
    return m_estimatedSize;
}

uint32_t CNimLMethod::WritePayload() { return SizeThenWrite(*this); }

uint32_t CNimLMethod::WriteEstimated()
{
    if (!HasData())
        return 0;
    const uint32_t size = m_estimatedSize;
    // Relies on a preceding EstimateBufSize; everything is checked before the first byte is
    // written.
    if (size == kLinkSizeOverflow || m_params.size() != m_paramCount || (HasReturn() && !m_pReturn))
        return 0;
    for (CNimLParam* p : m_params)
        if (!p)
            return 0;
    auto& b = *m_pBuffer;
    // Counts the bytes after the length field itself: a size of 18 gives 8, and a closing word of
    // 0xFFFFFFF7.
    m_length = size - 10;
    uint8_t* to = b.Room(0, kFixedSize);
    if (!to)
        return 0;
    b.StoreLe(to, m_methodId);
    b.StoreLe(to + 2, m_subId);
    b.StoreLe(to + 4, m_methodOption);
    b.StoreLe(to + 6, m_length);
    b.StoreLe(to + 10, m_paramsOption);
    bool ok = true;
    uint32_t at = kFixedSize;
    // Every parameter was sized by this method's estimate.
    auto writeParam = [&](CNimLParam* p) {
        // After one failure nothing more is written, as the offset can no longer be relied on.
        if (!ok)
            return;
        p->ReferInto(b, at);
        const uint32_t written = p->WriteEstimated();
        ok = written != 0;
        at += written;
    };
    if (HasReturn())
        writeParam(m_pReturn);
    ok = ok && b.PutU16(at, m_paramCount);
    at += 2;
    for (CNimLParam* p : m_params)
        writeParam(p);
    // Catches parameters that wrote more or less than they estimated: for a size of 18, the
    // closing word must start at 14.
    ok = ok && at + 4 == size && b.PutU32(at, ~m_length);
    return ok ? size : 0;
}

uint32_t CNimLMethod::ReadPayload()
{
    if (!HasData())
        return 0;
    auto r = m_pBuffer->Reader();
    m_methodId = r.ReadU16();
    m_subId = r.ReadU16();
    m_methodOption = r.ReadU16();
    m_length = r.ReadU32();
    m_paramsOption = r.ReadU16();
    if (!r.Ok())
        return 0;
    uint64_t at = kFixedSize;
    // Depends on the option word just read, so the return parameter must be attached beforehand.
    if (HasReturn()) {
        if (!m_pReturn)
            return 0;
        at += m_pReturn->ReadPayload();
    }
    for (CNimLParam* p : m_params)
        if (p)
            at += p->ReadPayload();
    // Adds the parameter count and closing word, which are not read here.
    return LinkSizeClamp(at + 2 + 4);
}

bool CNimLMethod::VerifyPayload()
{
    if (!HasData())
        return true;
    // 6 is the offset where WriteEstimated stores the length.
    if (!CheckWordHolds(6))
        return false;
    if (m_pReturn && !m_pReturn->VerifyPayload())
        return false;
    for (CNimLParam* p : m_params)
        if (p && !p->VerifyPayload())
            return false;
    return true;
}
