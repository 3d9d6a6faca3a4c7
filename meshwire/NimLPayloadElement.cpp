/*
 * Switches an element between a separately allocated buffer and its embedded one, and checks a
 * length against its complement.
 */
#include "meshwire/NimLPayloadElement.h"

CNimLPayloadElement::~CNimLPayloadElement()
{
    // The embedded buffer is a member and must not be deleted.
    if (m_pBuffer != &m_ownBuffer)
        delete m_pBuffer;
}

void CNimLPayloadElement::DropBuffer()
{
    if (m_pBuffer == &m_ownBuffer)
        m_ownBuffer.Clear();
    else
        delete m_pBuffer;
    m_pBuffer = nullptr;
}

void CNimLPayloadElement::SetPayloadBuffer(CNimLPayloadBuffer* buffer)
{
    // Otherwise the buffer would be dropped and then stored again.
    if (buffer == m_pBuffer)
        return;
    DropBuffer();
    m_pBuffer = buffer;
}

void CNimLPayloadElement::TakeOwnBuffer()
{
    SetPayloadBuffer(nullptr);
    m_pBuffer = &m_ownBuffer;
}

bool CNimLPayloadElement::CheckWordHolds(uint32_t lengthAt) const
{
    auto r = m_pBuffer->Reader(lengthAt);
    const uint32_t length = r.ReadU32();
    // Length 8 at offset 4 puts the check word at 12, expected to be 0xFFFFFFF7.
    if (!r.Ok() || !r.Seek(static_cast<size_t>(lengthAt) + length))
        return false;
    const uint32_t check = r.ReadU32();
    return r.Ok() && check == static_cast<uint32_t>(~length);
}
