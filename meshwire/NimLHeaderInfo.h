#pragma once

#include "meshwire/NimLPayloadElement.h"

#include <cstdint>

// The header element of a payload: protocol version, option bits, payload ID,
// the source and destination nodes and, in the long form, where a fragment's
// slice lies in the whole class-instance content. A node is (type, address,
// port, CCode, class ID, object ID, instance ID); an address holds an IPv4
// address, first octet most significant, in its low 32 bits.
class CNimLHeaderInfo : public CNimLPayloadElement {
public:
    CNimLHeaderInfo() = default;

    // 60 in the short form, 72 in the long form.
    uint32_t EstimateBufSize() override;
    uint32_t WritePayload() override;
    uint32_t ReadPayload() override;
    bool VerifyPayload() override;

    void SetProtocolVersion(uint16_t version) { m_version = version; }
    void SetProtocolOption(uint16_t option) { m_option = option; }
    void SetPayloadID(uint32_t id) { m_payloadId = id; }
    void SetSourceNode(uint8_t type, uint64_t address, uint16_t port, uint16_t cCode, uint16_t classId,
                       uint8_t objectId, uint8_t instanceId);
    void SetDestinationNode(uint8_t type, uint64_t address, uint16_t port, uint16_t cCode, uint16_t classId,
                            uint8_t objectId, uint8_t instanceId);
    // The sender's IPv4 address as the receiver saw it; never on the wire.
    // A link sends to it in preference to the destination address.
    void SetClientAddr(uint32_t address) { m_clientAddr = address; }
    // 1..256: short form; 0 or above 256: long form.
    void ForcePayloadHeader(uint16_t form) { m_forcedForm = form; }
    // The fragment fields of the long form.
    void SetFragmentInfo(uint32_t totalCidSize, uint32_t cidPayloadOffset, uint32_t frameSize);

    uint16_t GetTag() const { return m_tag; }
    uint16_t GetProtocolVersion() const { return m_version; }
    uint16_t GetProtocolOption() const { return m_option; }
    uint32_t GetPayloadID() const { return m_payloadId; }
    uint8_t GetSourceType() const { return m_srcType; }
    uint64_t GetSourceAddr() const { return m_srcAddr; }
    uint16_t GetSourcePort() const { return m_srcPort; }
    uint16_t GetSourceCCode() const { return m_srcCCode; }
    uint16_t GetSourceClassID() const { return m_srcClass; }
    uint8_t GetSourceObjectID() const { return m_srcObject; }
    uint8_t GetSourceInstanceID() const { return m_srcInstance; }
    uint8_t GetDestType() const { return m_dstType; }
    uint64_t GetDestAddr() const { return m_dstAddr; }
    uint16_t GetDestPort() const { return m_dstPort; }
    uint16_t GetDestCCode() const { return m_dstCCode; }
    uint16_t GetDestClassID() const { return m_dstClass; }
    uint8_t GetDestObjectID() const { return m_dstObject; }
    uint8_t GetDestInstanceID() const { return m_dstInstance; }
    uint32_t GetTotalCIDSize() const { return m_totalCidSize; }
    uint32_t GetCIDPayloadOffset() const { return m_cidPayloadOffset; }
    uint32_t GetFrameSize() const { return m_frameSize; }
    uint64_t GetClientAddr() const { return m_clientAddr; }
    uint16_t GetForcedForm() const { return m_forcedForm; }
    // The length field as last read or written (54 or 66).
    uint32_t GetHeaderSize() const { return m_length; }
    bool IsShortForm() const { return m_forcedForm >= 1 && m_forcedForm <= 256; }

    // Rewrites the payload ID inside the written block: 14, or 0 without a buffer.
    uint32_t UpdatePayloadToBuffer();

    // Where fields lie, from the element's first byte.
    static constexpr uint32_t kOptionAt = 8;
    static constexpr uint32_t kPayloadIdAt = 10;
    static constexpr uint32_t kTotalCidAt = 48;
    static constexpr uint32_t kCidOffsetAt = 52;
    static constexpr uint32_t kFrameSizeAt = 56;

    // Set by the parser: the length field, version, option and ID it read.
    void SetParsedLength(uint32_t length) { m_length = length; }

private:
    uint16_t m_forcedForm = 0;
    uint16_t m_tag = 0;
    uint32_t m_length = 0;
    uint16_t m_version = 0;
    uint16_t m_option = 0;
    uint32_t m_payloadId = 0;
    uint8_t m_srcType = 0;
    uint8_t m_dstType = 0;
    uint64_t m_srcAddr = 0;
    uint16_t m_srcPort = 0;
    uint16_t m_srcCCode = 0;
    uint16_t m_srcClass = 0;
    uint8_t m_srcObject = 0;
    uint8_t m_srcInstance = 0;
    uint64_t m_dstAddr = 0;
    uint16_t m_dstPort = 0;
    uint16_t m_dstCCode = 0;
    uint16_t m_dstClass = 0;
    uint8_t m_dstObject = 0;
    uint8_t m_dstInstance = 0;
    uint32_t m_totalCidSize = 0;
    uint32_t m_cidPayloadOffset = 0;
    uint32_t m_frameSize = 0;
    uint64_t m_clientAddr = 0;
};
