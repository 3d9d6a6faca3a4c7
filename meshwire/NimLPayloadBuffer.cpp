#include "meshwire/NimLPayloadBuffer.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

// The block of the thread's last written large payload, kept for its next.
// Blocks below kSpareFrom are cheap to allocate, and none above kSpareUpTo
// (a datagram's largest) is held on to.
constexpr uint32_t kSpareFrom = 4096;
constexpr uint32_t kSpareUpTo = 64 * 1024;
struct SpareBlock {
    std::unique_ptr<uint8_t[]> block;
    uint32_t capacity = 0;
};
thread_local SpareBlock t_spare;

// Keeps a large block for the thread's next one, or deletes it. Out of line:
// the thread's slot is looked up only for a large block.
[[gnu::noinline]] void KeepOrDelete(uint8_t* block, uint32_t capacity)
{
    if (capacity <= kSpareUpTo && capacity > t_spare.capacity) {
        t_spare.block.reset(block);
        t_spare.capacity = capacity;
    } else {
        delete[] block;
    }
}

}  // namespace

CNimLPayloadBuffer::~CNimLPayloadBuffer() { Release(); }

void CNimLPayloadBuffer::Release()
{
    if (!m_reference) {
        if (m_capacity >= kSpareFrom)
            KeepOrDelete(m_data, m_capacity);
        else
            delete[] m_data;
    }
    m_data = nullptr;
    m_reference = false;
    m_offset = 0;
    m_limit = 0;
    m_capacity = 0;
    m_size = 0xFFFFFFFFu;
}

void CNimLPayloadBuffer::CreateDataBuffer(uint32_t len)
{
    Release();
    m_data = new uint8_t[len ? len : 1]();
    m_size = len;
    m_limit = len;
}

void CNimLPayloadBuffer::CreateAndCopyDataBuffer(const uint8_t* src, uint32_t len)
{
    if (!src || !len) {
        CreateDataBuffer(len);
        return;
    }
    // Every byte is copied over, so the block is not cleared first.
    Release();
    m_data = new uint8_t[len];
    m_size = len;
    m_limit = len;
    std::memcpy(m_data, src, len);
}

void CNimLPayloadBuffer::AdoptDataBuffer(std::unique_ptr<uint8_t[]> block, uint32_t len, uint32_t capacity)
{
    Release();
    m_data = block.release();
    m_size = len;
    m_limit = len;
    m_capacity = capacity >= len ? capacity : 0;
}

std::unique_ptr<uint8_t[]> CNimLPayloadBuffer::TakeBlock(uint32_t len)
{
    if (t_spare.block && t_spare.capacity >= len) {
        t_spare.capacity = 0;
        return std::move(t_spare.block);
    }
    return std::make_unique_for_overwrite<uint8_t[]>(len ? len : 1);
}

void CNimLPayloadBuffer::ReserveBlock(uint32_t len)
{
    if (m_data && !m_reference && m_offset == 0 && m_size == len)
        return;
    Release();
    if (len >= kSpareFrom && t_spare.capacity >= len) {
        m_capacity = std::exchange(t_spare.capacity, 0);
        m_data = t_spare.block.release();
    } else {
        m_capacity = len ? len : 1;
        m_data = new uint8_t[m_capacity];
    }
    m_size = len;
    m_limit = len;
}

std::unique_ptr<uint8_t[]> CNimLPayloadBuffer::ReleaseBlockBelow(uint32_t below, uint32_t& capacity)
{
    if (!m_data || m_reference || m_capacity == 0 || m_capacity >= below)
        return nullptr;
    capacity = m_capacity;
    std::unique_ptr<uint8_t[]> block(std::exchange(m_data, nullptr));
    Release();
    return block;
}

void CNimLPayloadBuffer::SetDataReference(uint8_t* data, uint32_t len, uint32_t offset)
{
    Release();
    m_reference = true;
    m_data = data;
    m_offset = offset;
    m_limit = len;
    m_size = 0xFFFFFFFFu;
}
