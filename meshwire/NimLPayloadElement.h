#pragma once

#include "meshwire/NimLPayloadBuffer.h"

#include <cstdint>

// The common shape of every element of a link payload: it sizes itself, writes
// itself into its buffer, reads its fields back from it and verifies its check
// words. The buffer is null until the element is written or parsed; the
// element owns it. A buffer that refers into a parent's block lives inside
// the element itself: writing or parsing a payload allocates no buffer per
// element.
class CNimLPayloadElement {
public:
    CNimLPayloadElement() = default;
    virtual ~CNimLPayloadElement();
    CNimLPayloadElement(const CNimLPayloadElement&) = delete;
    CNimLPayloadElement& operator=(const CNimLPayloadElement&) = delete;

    // The element's size on the wire; also kept as its estimated size.
    virtual uint32_t EstimateBufSize() = 0;
    // Writes the element into its buffer; its size, or 0 when it has no buffer
    // or cannot be written.
    virtual uint32_t WritePayload() = 0;
    // Fills the fields from the buffer; the element's size on the wire.
    virtual uint32_t ReadPayload() = 0;
    // True when the element's check words hold.
    virtual bool VerifyPayload() = 0;

    CNimLPayloadBuffer* GetPayloadBuffer() const { return m_pBuffer; }
    // Takes the buffer (the old one is deleted, or emptied when it is the
    // element's own).
    virtual void SetPayloadBuffer(CNimLPayloadBuffer* buffer);
    uint32_t GetEstimatedSize() const { return m_estimatedSize; }
    // Gives the element a buffer referring to `at` past the parent's data.
    void ReferInto(const CNimLPayloadBuffer& parent, uint32_t at) { OwnBuffer().SetReferenceInto(parent, at); }
    // The element's own buffer, made the current one (what it held stays).
    CNimLPayloadBuffer& OwnBuffer()
    {
        // A new element (every one a parse makes) has no buffer to let go of.
        if (!m_pBuffer)
            m_pBuffer = &m_ownBuffer;
        else if (m_pBuffer != &m_ownBuffer)
            TakeOwnBuffer();
        return m_ownBuffer;
    }

protected:
    bool HasData() const { return m_pBuffer && m_pBuffer->GetBufferPtr(); }
    // The check word lies `length` bytes after the length field at `lengthAt`;
    // true when it is the complement of that length.
    bool CheckWordHolds(uint32_t lengthAt) const;
    // WritePayload of an element whose WriteEstimated writes it once sized
    // (a parent's write sizes its children itself): an element without a
    // buffer is neither sized nor written.
    template <typename Element>
    static uint32_t SizeThenWrite(Element& element)
    {
        if (!element.HasData())
            return 0;
        element.EstimateBufSize();
        return element.WriteEstimated();
    }

    CNimLPayloadBuffer* m_pBuffer = nullptr;
    uint32_t m_estimatedSize = 0;

private:
    // Deletes the current buffer, or empties it when it is m_ownBuffer.
    void DropBuffer();
    // Makes m_ownBuffer the current buffer (another one is deleted).
    void TakeOwnBuffer();

    CNimLPayloadBuffer m_ownBuffer;
};

// Sizes are added in 64 bits and kept at the largest 32-bit value once they
// pass it; a payload of that size is never written.
inline constexpr uint32_t kLinkSizeOverflow = 0xFFFFFFFFu;
inline uint32_t LinkSizeClamp(uint64_t size) { return size >= kLinkSizeOverflow ? kLinkSizeOverflow : static_cast<uint32_t>(size); }
