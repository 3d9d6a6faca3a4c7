#pragma once

#include "platform/ByteReader.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The bytes behind one payload element. A buffer either owns a block or refers
// into a block that another buffer owns (the payload's datagram block), at an
// offset. Every read and write goes through the bounds of that block.
class CNimLPayloadBuffer {
public:
    // A new buffer holds no data; its size reads as the largest 32-bit value.
    CNimLPayloadBuffer() = default;
    virtual ~CNimLPayloadBuffer();
    CNimLPayloadBuffer(const CNimLPayloadBuffer&) = delete;
    CNimLPayloadBuffer& operator=(const CNimLPayloadBuffer&) = delete;

    // Owns a new zeroed block of len bytes (offset 0).
    virtual void CreateDataBuffer(uint32_t len);
    // Owns a new copy of len bytes of src (zeroes when src is null).
    virtual void CreateAndCopyDataBuffer(const uint8_t* src, uint32_t len);
    // Owns `block` (made with new[], at least len bytes) and its first len
    // bytes as its data, without a copy. A block of a known capacity (at
    // least len; 0 when unknown) is kept for the thread's next block, as
    // ReserveBlock's blocks are.
    void AdoptDataBuffer(std::unique_ptr<uint8_t[]> block, uint32_t len, uint32_t capacity = 0);
    // A block of at least len bytes, not cleared: the one the thread kept
    // when it is large enough, else a new one.
    static std::unique_ptr<uint8_t[]> TakeBlock(uint32_t len);
    // Refers to data + offset inside a block of len bytes owned elsewhere. The
    // size then reads as the largest 32-bit value; len only bounds the access.
    virtual void SetDataReference(uint8_t* data, uint32_t len, uint32_t offset);
    // Refers to the byte `at` past parent's GetBufferPtr(), inside parent's
    // block. Inline: every element of a payload does it on each write and parse.
    void SetReferenceInto(const CNimLPayloadBuffer& parent, uint32_t at)
    {
        if (!m_reference)
            delete[] m_data;
        // A place beyond the parent's block leaves nothing available, never a
        // pointer outside it.
        m_offset = at <= parent.GetAvailable() ? parent.m_offset + at : parent.m_limit;
        m_reference = true;
        m_data = parent.m_data;
        m_limit = parent.m_limit;
        m_capacity = 0;
        m_size = 0xFFFFFFFFu;
    }
    // Owns a block of len bytes whose contents the caller writes in full: the
    // block it owns already when that has the size, else a new one, not cleared.
    // A large block such a buffer lets go of is kept for the thread's next
    // one: a thread that writes a payload per file block (a server's answers)
    // does not allocate a block per answer.
    void ReserveBlock(uint32_t len);
    // Holds no data again.
    void Clear() { Release(); }
    // Lets go of a block it owns whose capacity is known and below `below`
    // bytes, for the caller to use again, and then holds no data; null (the
    // buffer as it was) for any other block. `capacity` is the block's size.
    std::unique_ptr<uint8_t[]> ReleaseBlockBelow(uint32_t below, uint32_t& capacity);

    uint8_t* GetBufferPtr() const { return m_data ? m_data + m_offset : nullptr; }
    uint32_t GetBufSize() const { return m_size; }
    bool IsReference() const { return m_reference; }
    // Bytes that lie in the block from GetBufferPtr() on.
    uint32_t GetAvailable() const { return m_data && m_limit > m_offset ? m_limit - m_offset : 0; }

    // A bounds-checked reader over the available bytes, placed at `at`.
    platform::ByteReader Reader(uint32_t at = 0) const
    {
        platform::ByteReader r(GetBufferPtr(), GetAvailable());
        r.Seek(at);
        return r;
    }

    // Bounds-checked little-endian stores at `at` from GetBufferPtr(); false
    // (and nothing written) when the field does not fit. Inline: writing a
    // payload makes dozens.
    bool PutU8(uint32_t at, uint8_t v) { return PutLe(at, v); }
    bool PutU16(uint32_t at, uint16_t v) { return PutLe(at, v); }
    bool PutU32(uint32_t at, uint32_t v) { return PutLe(at, v); }
    bool PutU64(uint32_t at, uint64_t v) { return PutLe(at, v); }
    bool PutBytes(uint32_t at, const uint8_t* src, uint32_t len)
    {
        uint8_t* to = Room(at, len);
        if (!to)
            return false;
        if (len)
            std::memcpy(to, src, len);
        return true;
    }
    // Where `len` bytes from `at` lie when they fit in the block, else null. An
    // element that checked its whole room once stores its fields with StoreLe.
    uint8_t* Room(uint32_t at, uint32_t len) const
    {
        const uint32_t avail = GetAvailable();
        if (at > avail || len > avail - at)
            return nullptr;
        return GetBufferPtr() + at;
    }
    template <typename T>
    static void StoreLe(uint8_t* to, T v)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            to[i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    template <typename T>
    bool PutLe(uint32_t at, T v)
    {
        uint8_t* to = Room(at, sizeof(T));
        if (!to)
            return false;
        StoreLe(to, v);
        return true;
    }
    void Release();

    uint32_t m_size = 0xFFFFFFFFu;
    bool m_reference = false;
    uint8_t* m_data = nullptr;
    uint32_t m_offset = 0;
    uint32_t m_limit = 0;
    // The size of a block made by ReserveBlock (which may be larger than the
    // data); 0 for every other block.
    uint32_t m_capacity = 0;
};
