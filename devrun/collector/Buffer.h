#pragma once

#include <cstdint>
#include <memory>

// A frame buffer of fixed capacity: request frames are put together in it and
// answers assembled. Appends that do not fit are refused whole, so a frame is
// never left half-built: the result shows it (the size is unchanged) and the
// buffer stays as it was. Nothing is ever written or read past the storage.
class CBuffer {
public:
    CBuffer() = default;
    explicit CBuffer(int capacity);
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;

    // Replaces the contents with a NUL-terminated text (without the NUL); a
    // text longer than the capacity is refused.
    CBuffer& operator=(const unsigned char* text);
    // Replaces the contents with one byte.
    CBuffer& operator=(unsigned char byte);
    // Copies as much of the other's contents as fits; the storage beyond is
    // left as it was.
    CBuffer& operator=(const CBuffer& other);

    // Appends length bytes; the size afterwards.
    int Add(const void* data, int length);
    // Appends one byte; the size before the call.
    int Add(unsigned char byte);
    // Appends the bytes with the two of every pair exchanged (an odd last byte
    // as it is); the size afterwards.
    int ByteSwapAdd(const unsigned char* data, int length);
    // Appends the byte, doubling a DLE (0x10); the size before the byte itself
    // was appended (its position), or the unchanged size when refused.
    int Add_DLE(unsigned char byte);
    // The same for every byte; the size afterwards.
    int Add_DLE(const unsigned char* data, int length);
    // Appends the low `count` bytes of value, least significant first (bytes
    // beyond the value's own are 0); the size afterwards.
    int BinaryAdd(unsigned long value, int count);

    // Append the 8-bit sum as two upper-case hexadecimal digits, high first;
    // each returns the size afterwards. CalculateSum sums bytes 1 to the end,
    // CalculateSumFromTo bytes from..to-1, CalculateSumFromTo_DLE bytes
    // from..to with every other DLE left out, so that a stuffed pair counts
    // once. Ranges are cut to the storage.
    int CalculateSum();
    int CalculateSumFromTo(int from, int to);
    int CalculateSumFromTo_DLE(int from, int to);

    void ResetMemory();
    // Opens a gap of length bytes at position (0 to the size) and copies the
    // data into it; the size afterwards.
    int InsertAt(int position, const void* data, int length);
    // Overwrites bytes inside the storage without changing the size.
    bool SetAt(int position, const unsigned char* data, int length);
    // Removes length bytes at position and zeroes the freed tail.
    bool RemoveData(int position, int length);

    int GetSize() const { return m_nSize; }
    int GetBufferSize() const { return m_nCapacity; }
    unsigned char* GetBuffer() { return m_pData.get(); }
    const unsigned char* GetBuffer() const { return m_pData.get(); }

private:
    bool Fits(int64_t more) const { return more >= 0 && m_nSize + more <= m_nCapacity; }
    int AppendSumDigits(uint8_t sum);
    void Zero();

    std::unique_ptr<unsigned char[]> m_pData;
    int m_nSize = 0;
    int m_nCapacity = 0;
};
