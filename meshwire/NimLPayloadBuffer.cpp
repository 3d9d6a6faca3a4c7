#include "meshwire/NimLPayloadBuffer.h"

#include <cstring>

CNimLPayloadBuffer::~CNimLPayloadBuffer() { Release(); }

void CNimLPayloadBuffer::Release()
{
    if (!m_reference)
        delete[] m_data;
    m_data = nullptr;
    m_reference = false;
    m_offset = 0;
    m_limit = 0;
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

void CNimLPayloadBuffer::AdoptDataBuffer(std::unique_ptr<uint8_t[]> block, uint32_t len)
{
    Release();
    m_data = block.release();
    m_size = len;
    m_limit = len;
}

void CNimLPayloadBuffer::ReserveBlock(uint32_t len)
{
    if (m_data && !m_reference && m_offset == 0 && m_size == len)
        return;
    Release();
    m_data = new uint8_t[len ? len : 1];
    m_size = len;
    m_limit = len;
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
