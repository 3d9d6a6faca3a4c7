/*
 * Builds and edits byte frames in a block of memory that is allocated once and does not grow. Most
 * writers first ask Fits whether the whole change has room, then copy and move m_nSize; a refused
 * change is logged and leaves bytes and size alone. The checksum methods add up bytes already in
 * the block and append the result through AppendSumDigits. Bytes from m_nSize up to the capacity
 * still belong to the block, and SetAt and the ranged sums can reach them.
 */
#include "devrun/collector/Buffer.h"

#include "platform/DebugLog.h"

#include <algorithm>
#include <cstring>

namespace {

// Takes a value from 0 to 15: 9 gives '9' and 10 gives 'A'.
char HexDigit(unsigned value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

void LogRefused(const char* what, int size, int capacity)
{
    platform::DebugLog(QStringLiteral("Frame buffer: %1 refused at %2 of %3 bytes.")
                           .arg(QLatin1String(what))
                           .arg(size)
                           .arg(capacity));
}

}  // namespace

CBuffer::CBuffer(int capacity)
{
    // With a capacity of zero or less the storage stays null and the capacity 0, so Fits refuses
    // every append of one byte or more.
    if (capacity > 0) {
        m_pData = std::make_unique<unsigned char[]>(static_cast<size_t>(capacity));  // zeroed
        m_nCapacity = capacity;
    }
}

CBuffer::~CBuffer() = default;

void CBuffer::Zero()
{
    if (m_nCapacity > 0)
        std::memset(m_pData.get(), 0, static_cast<size_t>(m_nCapacity));
}

CBuffer& CBuffer::operator=(const unsigned char* text)
{
    // A null text counts as an empty one: it clears the buffer and sets the size to 0.
    const size_t length = text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
    if (length > static_cast<size_t>(m_nCapacity)) {
        LogRefused("text", m_nSize, m_nCapacity);
        return *this;
    }
    // Clearing comes before the copy, so the bytes behind a shorter text are 0 and not left over
    // from the former contents.
    Zero();
    if (length > 0)
        std::memcpy(m_pData.get(), text, length);
    m_nSize = static_cast<int>(length);
    return *this;
}

CBuffer& CBuffer::operator=(unsigned char byte)
{
    if (m_nCapacity < 1) {
        LogRefused("byte", m_nSize, m_nCapacity);
        return *this;
    }
    Zero();
    m_pData[0] = byte;
    m_nSize = 1;
    return *this;
}

CBuffer& CBuffer::operator=(const CBuffer& other)
{
    if (this == &other)
        return *this;
    // Unlike the other writers this one cuts instead of refusing: with a capacity of 8 and 12
    // bytes in the other buffer, 8 are copied and the size becomes 8.
    const int count = std::min(m_nCapacity, other.m_nSize);
    if (count > 0)
        std::memcpy(m_pData.get(), other.m_pData.get(), static_cast<size_t>(count));
    m_nSize = std::max(count, 0);
    return *this;
}

int CBuffer::Add(const void* data, int length)
{
    if (length <= 0 || !data)
        return m_nSize;
    if (!Fits(length)) {
        LogRefused("append", m_nSize, m_nCapacity);
        return m_nSize;
    }
    std::memcpy(m_pData.get() + m_nSize, data, static_cast<size_t>(length));
    m_nSize += length;
    return m_nSize;
}

int CBuffer::Add(unsigned char byte)
{
    // A refused byte returns the same number as a stored one, so a caller that must know the
    // difference has to compare GetSize.
    const int before = m_nSize;
    if (!Fits(1)) {
        LogRefused("byte", m_nSize, m_nCapacity);
        return before;
    }
    m_pData[m_nSize++] = byte;
    return before;
}

int CBuffer::ByteSwapAdd(const unsigned char* data, int length)
{
    if (length <= 0 || !data)
        return m_nSize;
    if (!Fits(length)) {
        LogRefused("swapped append", m_nSize, m_nCapacity);
        return m_nSize;
    }
    unsigned char* out = m_pData.get() + m_nSize;
    int i = 0;
    // The bytes 1 2 3 4 5 are appended as 2 1 4 3 5; the loop stops before a last byte without a
    // partner.
    for (; i + 1 < length; i += 2) {
        out[i] = data[i + 1];
        out[i + 1] = data[i];
    }
    if (i < length)
        out[i] = data[i];
    m_nSize += length;
    return m_nSize;
}

int CBuffer::Add_DLE(unsigned char byte)
{
    // Both bytes of a doubled DLE are asked for at once, so a frame cannot end with half a pair.
    const int needed = byte == 0x10 ? 2 : 1;
    if (!Fits(needed)) {
        LogRefused("DLE append", m_nSize, m_nCapacity);
        return m_nSize;
    }
    if (byte == 0x10)
        m_pData[m_nSize++] = 0x10;
    // Taken after the doubling: at size 4 a DLE fills places 4 and 5, the result is 5 and the size
    // 6.
    const int position = m_nSize;
    m_pData[m_nSize++] = byte;
    return position;
}

int CBuffer::Add_DLE(const unsigned char* data, int length)
{
    if (length <= 0 || !data)
        return m_nSize;
    // Room for the whole stuffed block is checked first, so the loop below cannot be refused
    // halfway. The bytes 01 10 02 need 4 places.
    const int64_t needed = length + std::count(data, data + length, static_cast<unsigned char>(0x10));
    if (!Fits(needed)) {
        LogRefused("DLE append", m_nSize, m_nCapacity);
        return m_nSize;
    }
    for (int i = 0; i < length; ++i)
        Add_DLE(data[i]);
    return m_nSize;
}

int CBuffer::BinaryAdd(unsigned long value, int count)
{
    if (count <= 0)
        return m_nSize;
    if (!Fits(count)) {
        LogRefused("number append", m_nSize, m_nCapacity);
        return m_nSize;
    }
    for (int i = 0; i < count; ++i) {
        // Shifting by the full width of the type or more is undefined in C++, and unsigned long
        // has 4 or 8 bytes depending on the platform. The value 0x1234 with a count of 4 gives 34
        // 12 00 00.
        const unsigned shift = 8u * static_cast<unsigned>(i);
        m_pData[m_nSize++] = shift < 8 * sizeof value ? static_cast<unsigned char>(value >> shift) : 0;
    }
    return m_nSize;
}

int CBuffer::AppendSumDigits(uint8_t sum)
{
    if (!Fits(2)) {
        LogRefused("checksum", m_nSize, m_nCapacity);
        return m_nSize;
    }
    // A sum of 0x3A is appended as the characters '3' and 'A'.
    m_pData[m_nSize++] = static_cast<unsigned char>(HexDigit(sum / 16));
    m_pData[m_nSize++] = static_cast<unsigned char>(HexDigit(sum % 16));
    return m_nSize;
}

int CBuffer::CalculateSum()
{
    // Byte 0 is left out of the sum.
    return CalculateSumFromTo(1, m_nSize);
}

int CBuffer::CalculateSumFromTo(int from, int to)
{
    from = std::max(from, 0);
    // The limit is the capacity and not the size, so a range that reaches past the size also adds
    // the bytes stored there.
    to = std::min(to, m_nCapacity);
    uint8_t sum = 0;
    for (int i = from; i < to; ++i)
        sum = static_cast<uint8_t>(sum + m_pData[i]);
    return AppendSumDigits(sum);
}

int CBuffer::CalculateSumFromTo_DLE(int from, int to)
{
    from = std::max(from, 0);
    // This range includes its last byte, hence the capacity less one; with no storage that is -1
    // and the loop does not run.
    to = std::min(to, m_nCapacity - 1);
    uint8_t sum = 0;
    // The flag turns only at a DLE: the first is skipped, the second counted, the third skipped
    // again. The bytes 10 10 05 therefore add up to 0x15.
    bool skipNextDle = true;
    for (int i = from; i <= to; ++i) {
        if (m_pData[i] == 0x10) {
            const bool skip = skipNextDle;
            skipNextDle = !skipNextDle;
            if (skip)
                continue;
        }
        sum = static_cast<uint8_t>(sum + m_pData[i]);
    }
    return AppendSumDigits(sum);
}

void CBuffer::ResetMemory()
{
    Zero();
    m_nSize = 0;
}

int CBuffer::InsertAt(int position, const void* data, int length)
{
    if (length <= 0 || !data)
        return m_nSize;
    if (position < 0 || position > m_nSize || !Fits(length)) {
        LogRefused("insert", m_nSize, m_nCapacity);
        return m_nSize;
    }
    unsigned char* at = m_pData.get() + position;
    // The tail must move before the new bytes overwrite it, and memmove is needed because the old
    // and new places can overlap.
    std::memmove(at + length, at, static_cast<size_t>(m_nSize - position));
    std::memcpy(at, data, static_cast<size_t>(length));
    m_nSize += length;
    return m_nSize;
}

bool CBuffer::SetAt(int position, const unsigned char* data, int length)
{
    // Nothing to write counts as success, even with null data; a negative length, or null data
    // with a positive one, gives false.
    if (length <= 0 || !data)
        return length == 0;
    // The sum is formed in 64 bits, so a large position and length cannot overflow an int and slip
    // past the check.
    if (position < 0 || static_cast<int64_t>(position) + length > m_nCapacity) {
        LogRefused("overwrite", m_nSize, m_nCapacity);
        return false;
    }
    std::memcpy(m_pData.get() + position, data, static_cast<size_t>(length));
    return true;
}

bool CBuffer::RemoveData(int position, int length)
{
    if (position < 0 || length < 0 || static_cast<int64_t>(position) + length > m_nSize)
        return false;
    if (length == 0)
        return true;
    unsigned char* at = m_pData.get() + position;
    // With size 6, removing 2 bytes at position 1 moves bytes 3 to 5 down to 1 to 3; the size
    // becomes 4 and bytes 4 and 5 are zeroed.
    std::memmove(at, at + length, static_cast<size_t>(m_nSize - position - length));
    m_nSize -= length;
    std::memset(m_pData.get() + m_nSize, 0, static_cast<size_t>(length));
    return true;
}
