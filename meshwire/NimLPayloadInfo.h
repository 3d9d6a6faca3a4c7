#pragma once

#include "meshwire/NimLCIDInfo.h"
#include "meshwire/NimLHeaderInfo.h"
#include "meshwire/NimLPayloadElement.h"

#include <cstdint>

// One payload of the link protocol, as one datagram: preamble, header element,
// class-instance element, trailer. Its own buffer owns the whole datagram
// block; the buffers of the header and of the class-instance element refer
// into it. Deleting a payload deletes the whole element tree.
class CNimLPayloadInfo : public CNimLPayloadElement {
public:
    // A payload with an empty header and class-instance element.
    CNimLPayloadInfo();
    ~CNimLPayloadInfo() override;

    // The header's size plus the class-instance element's plus 4; chooses the
    // short header when the class-instance element is small enough.
    uint32_t EstimateBufSize() override;
    // Writes the whole payload into a new block it owns; the payload's size,
    // or 0 when it cannot be written (an empty parameter slot, say).
    uint32_t WritePayload() override;
    // Takes the block; parameters that show their data in the block it
    // replaces keep a copy of it first.
    void SetPayloadBuffer(CNimLPayloadBuffer* buffer) override;
    // Fills every field from the datagram block.
    uint32_t ReadPayload() override;
    // The same once the header's own ReadPayload has filled the header: the
    // rest is read, the header not again; nothing when the parse that made
    // the payload filled those fields already.
    uint32_t ReadAfterHeader();
    // Said by the parse that filled every field behind the header from the
    // block as it is, with the payload's size.
    void SetReadAfterHeader(uint32_t size) { m_readSize = size; }
    // Trailer against preamble and every check word against its length.
    bool VerifyPayload() override;

    CNimLHeaderInfo* GetHeaderInfo() const { return m_pHeader; }
    CNimLCIDInfo* GetCIDInfo() const { return m_pCID; }
    // Take the element (the old one is deleted).
    void SetHeaderInfo(CNimLHeaderInfo* header);
    void SetCIDInfo(CNimLCIDInfo* cid);
    void SetPreamble(uint16_t preamble) { m_preamble = preamble; }
    void SetTrailer(uint16_t trailer) { m_trailer = trailer; }
    uint16_t GetPreamble() const { return m_preamble; }
    uint16_t GetTrailer() const { return m_trailer; }

    // The written or received datagram bytes (null before writing) and their count.
    const uint8_t* GetBlock() const;
    uint32_t GetBlockSize() const;

    // Payload objects alive in the process; lets tests prove that every
    // payload handed around is deleted exactly once.
    static int GetLiveCount();

private:
    // Reads the preamble, the class-instance element and the trailer behind
    // a header of `header` bytes (0: unreadable).
    uint32_t ReadAround(uint32_t header);

    uint16_t m_preamble = 0;
    uint16_t m_trailer = 0;
    // The size a parse that filled the fields behind the header found; 0
    // when they are to be read from the block.
    uint32_t m_readSize = 0;
    // The payload's own header and class-instance element live inside it: a
    // payload is one allocation less per element. An element given by
    // SetHeaderInfo or SetCIDInfo is held by pointer instead.
    CNimLHeaderInfo m_header;
    CNimLCIDInfo m_cid;
    CNimLHeaderInfo* m_pHeader = &m_header;
    CNimLCIDInfo* m_pCID = &m_cid;
};
