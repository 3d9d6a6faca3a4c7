/*
 * Turns one typed value into a head plus data bytes and back. The setters pass through SetShape,
 * which drops the old data and bounds unit size × count, and then differ in where the bytes live:
 * in m_small, in a heap block, in the caller's memory, or nowhere until the write is done. A write
 * needs EstimateBufSize first, since WriteEstimated takes its data length from the stored size.
 * ReadPayload leaves m_pData pointing into the buffer's block, and KeepData turns such borrowed
 * bytes into a copy.
 */
#include "meshwire/NimLParam.h"

#include "meshwire/LinkConstants.h"

#include <cstring>

// One pointer shared by all threads, not one per thread.
CNimLParam::TypeSizeFunc CNimLParam::t_fpGetUserDefinedTypeSize = nullptr;

CNimLParam::~CNimLParam() { FreeData(); }

void CNimLParam::FreeData()
{
    // m_pData may also point at m_small or at borrowed memory, so only the flag tells whether
    // there is a block to delete.
    if (m_ownsData)
        delete[] m_pData;
    m_pData = nullptr;
    m_ownsData = false;
    m_dataAfterWrite = false;
}

// Overwrites m_pData without freeing it, so callers must hold no block of their own: SetDataInfo
// comes after SetShape's FreeData, KeepData after its m_ownsData check.
void CNimLParam::CopyData(const uint8_t* data, size_t size)
{
    if (size <= sizeof m_small) {
        // Cleared only when nothing is copied over it.
        if (data)
            std::memmove(m_small, data, size);
        else
            std::memset(m_small, 0, size);
        m_pData = m_small;
        m_ownsData = false;
        return;
    }
    auto* own = data ? new uint8_t[size] : new uint8_t[size]();
    if (data)
        std::memcpy(own, data, size);
    m_pData = own;
    m_ownsData = true;
}

void CNimLParam::KeepData()
{
    if (m_ownsData || !m_pData || m_pData == m_small)
        return;
    CopyData(m_pData, static_cast<size_t>(GetDataSize()));
}

uint32_t CNimLParam::EstimateBufSize()
{
    // With unit size 4, count 255 takes the long head (9 + 1020 = 1029 bytes), while count 256
    // takes the short one (6 + 1024 = 1030).
    const uint64_t head = UsesLongHead(m_unitSize, m_count) ? kLongHeadSize : kShortHeadSize;
    m_estimatedSize = LinkSizeClamp(head + GetDataSize());
    return m_estimatedSize;
}

bool CNimLParam::SetShape(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count)
{
    FreeData();
    m_dCode = dCode;
    m_typeId = typeId;
    m_unitSize = unitSize;
    m_count = count;
    // The product of 32 and 16 bits cannot overflow the 64-bit size. Count 0 makes the data size
    // 0, which matches the null m_pData.
    if (GetDataSize() > kMaxDataSize) {
        m_count = 0;
        return false;
    }
    return true;
}

bool CNimLParam::SetDataInfo(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count, const uint8_t* data)
{
    if (!SetShape(dCode, typeId, unitSize, count))
        return false;
    if (const uint64_t size = GetDataSize())
        CopyData(data, static_cast<size_t>(size));
    return true;
}

bool CNimLParam::SetDataView(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count, const uint8_t* data)
{
    if (!SetShape(dCode, typeId, unitSize, count))
        return false;
    // No data to show reads as zeroes, as SetDataInfo's.
    if (!data)
        return SetDataInfo(dCode, typeId, unitSize, count, nullptr);
    m_pData = GetDataSize() ? data : nullptr;
    return true;
}

bool CNimLParam::SetDataSpace(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count)
{
    if (!SetShape(dCode, typeId, unitSize, count))
        return false;
    // m_pData stays null here; the flag is what lets WriteEstimated accept missing data.
    m_dataAfterWrite = GetDataSize() != 0;
    return true;
}

uint8_t* CNimLParam::WrittenData() const
{
    // Worked out from the current unit size and count, so it matches the last write only while
    // those are unchanged.
    const uint32_t head = UsesLongHead(m_unitSize, m_count) ? kLongHeadSize : kShortHeadSize;
    if (!HasData() || m_pBuffer->GetAvailable() < head + GetDataSize())
        return nullptr;
    return m_pBuffer->GetBufferPtr() + head;
}

uint32_t CNimLParam::WritePayload() { return SizeThenWrite(*this); }

uint32_t CNimLParam::WriteEstimated()
{
    if (!HasData())
        return 0;
    const uint32_t size = m_estimatedSize;
    const bool longHead = UsesLongHead(m_unitSize, m_count);
    const uint32_t head = longHead ? kLongHeadSize : kShortHeadSize;
    // Holds only if the shape has not changed since EstimateBufSize; a stored size below head
    // would wrap.
    const uint32_t dataSize = size - head;
    auto& b = *m_pBuffer;
    // One bounds check for the whole head, then plain stores.
    uint8_t* to = b.Room(0, head);
    if (!to)
        return 0;
    to[0] = m_dCode;
    to[1] = m_typeId;
    b.StoreLe(to + 2, static_cast<uint16_t>(m_unitSize));
    // Unit size 0x12345 is split into 0x2345 at byte 2 and 1 at byte 5, around the mark.
    if (longHead) {
        to[4] = LINK_PARAM_LONG_MARK;
        b.StoreLe(to + 5, static_cast<uint16_t>(m_unitSize >> 16));
        b.StoreLe(to + 7, m_count);
    } else {
        b.StoreLe(to + 4, m_count);
    }
    if (dataSize && m_dataAfterWrite)
        return b.Room(head, dataSize) ? size : 0;
    if (dataSize)
        return m_pData && b.PutBytes(head, m_pData, dataSize) ? size : 0;
    return size;
}

uint32_t CNimLParam::ReadPayload()
{
    if (!HasData())
        return 0;
    // The head is read straight from the block once its room is known.
    const uint32_t avail = m_pBuffer->GetAvailable();
    const uint8_t* p = m_pBuffer->GetBufferPtr();
    if (avail < kShortHeadSize)
        return 0;
    uint32_t unitSize = platform::detail::LoadLe<uint16_t>(p + 2);
    uint16_t count = platform::detail::LoadLe<uint16_t>(p + 4);
    uint32_t head = kShortHeadSize;
    // In a short head this byte is the count's low byte, which UsesLongHead keeps from being 0xFF.
    if (p[4] == LINK_PARAM_LONG_MARK) {
        if (avail < kLongHeadSize)
            return 0;
        unitSize |= static_cast<uint32_t>(platform::detail::LoadLe<uint16_t>(p + 5)) << 16;
        count = platform::detail::LoadLe<uint16_t>(p + 7);
        head = kLongHeadSize;
    }
    const uint64_t size = static_cast<uint64_t>(unitSize) * count;
    // avail is at least head by now, so the subtraction cannot wrap. Fields are set only after
    // this check, so a failed read leaves the parameter as it was.
    if (size > kMaxDataSize || size > avail - head)
        return 0;
    // The data stays where it lies in the block: a block read off the wire
    // is not copied again.
    SetParsed(p[0], p[1], unitSize, count, size ? p + head : nullptr);
    return LinkSizeClamp(head + size);
}

uint16_t CNimLParam::GetBasicTypeSize(uint8_t dCode, uint8_t typeId)
{
    if (dCode == LINK_DCODE_BASIC) {
        switch (typeId) {
        case 1: case 2: case 3: case 15: case 33: case 35:
            return 1;
        case 4: case 5: case 34:
            return 2;
        case 6: case 7: case 8:
            return 4;
        case 9: case 10: case 11:
            return 8;
        default:
            return LINK_TYPE_SIZE_NONE;
        }
    }
    if (dCode == LINK_DCODE_SPECIAL) {
        switch (typeId) {
        case 1:
            return 0;
        case 2:
            return 4;
        default:
            return LINK_TYPE_SIZE_NONE;
        }
    }
    // Unlisted type IDs of the two built-in DCodes never get here.
    return t_fpGetUserDefinedTypeSize ? t_fpGetUserDefinedTypeSize(dCode, typeId) : LINK_TYPE_SIZE_NONE;
}

void CNimLParam::SetBasicTypeSizeFunc(TypeSizeFunc func) { t_fpGetUserDefinedTypeSize = func; }
