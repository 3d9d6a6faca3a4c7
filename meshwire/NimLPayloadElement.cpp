#include "meshwire/NimLPayloadElement.h"

CNimLPayloadElement::~CNimLPayloadElement() { delete m_pBuffer; }

void CNimLPayloadElement::SetPayloadBuffer(CNimLPayloadBuffer* buffer)
{
    if (buffer == m_pBuffer)
        return;
    delete m_pBuffer;
    m_pBuffer = buffer;
}

void CNimLPayloadElement::ReferInto(const CNimLPayloadBuffer& parent, uint32_t at)
{
    auto* buffer = new CNimLPayloadBuffer;
    buffer->SetReferenceInto(parent, at);
    SetPayloadBuffer(buffer);
}

bool CNimLPayloadElement::CheckWordHolds(uint32_t lengthAt) const
{
    auto r = m_pBuffer->Reader(lengthAt);
    const uint32_t length = r.ReadU32();
    if (!r.Ok() || !r.Seek(static_cast<size_t>(lengthAt) + length))
        return false;
    const uint32_t check = r.ReadU32();
    return r.Ok() && check == static_cast<uint32_t>(~length);
}
