#pragma once

#include "meshwire/NimLPayloadInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

// Builds and parses link payloads. It keeps no state: make one where needed
// and discard it after use.
//
// Building a request: CreatePayload; CreateMethod; SetParameterCount(n) once;
// for every slot CreateParameter then InsertParameter; AddMethod on the
// payload's GetCIDInfo(); then an endpoint (CNimLApp) writes and sends it.
// A response is made with CreateResponsePayload and gets a return parameter
// per method (SetReturnParameter).
class CNimLPayloadFactory {
public:
    // A payload from the source node to the destination node: version 0x0101,
    // option 0, ID 0, and a class-instance element that names the
    // destination's endpoint and holds no method. The caller owns it.
    CNimLPayloadInfo* CreatePayload(uint8_t srcType, uint64_t srcAddr, uint16_t srcPort, uint16_t srcCCode,
                                    uint16_t srcClass, uint8_t srcObject, uint8_t srcInstance, uint8_t dstType,
                                    uint64_t dstAddr, uint16_t dstPort, uint16_t dstCCode, uint16_t dstClass,
                                    uint8_t dstObject, uint8_t dstInstance);
    // A method without parameters; the caller owns it until AddMethod.
    CNimLMethod* CreateMethod(uint16_t methodId, uint16_t subId);
    // A parameter with its own copy of unit size × count bytes of data; the
    // caller owns it until InsertParameter or SetReturnParameter.
    CNimLParam* CreateParameter(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count,
                                const uint8_t* data);
    // The answer to a request: nodes swapped, option exactly 0x0080, the
    // request's payload ID and client address. The caller adds the methods.
    CNimLPayloadInfo* CreateResponsePayload(const CNimLPayloadInfo* request);

    // Parses one received datagram. Returns the bytes the payload occupies,
    // with the payload (owned by the caller) in `payload`; 0 and null when the
    // datagram is refused: a foreign protocol version, a broken trailer or
    // check word, or any length, count or size that reaches past its element
    // or the datagram. The field values are filled by ReadPayload later.
    uint32_t CreateReceivePayloadInfomation(CNimLPayloadInfo*& payload, const uint8_t* data, uint32_t length,
                                            uint32_t senderAddr, uint16_t senderPort);
    // As above, but the payload keeps `block` (made with new[]; its first
    // `length` bytes are the datagram) instead of a copy of it. A block of
    // `capacity` bytes (0: unknown) goes back to the thread that lets go of
    // it for its next block, as a written payload's does.
    uint32_t CreateReceivePayloadInfomation(CNimLPayloadInfo*& payload, std::unique_ptr<uint8_t[]> block,
                                            uint32_t length, uint32_t senderAddr, uint16_t senderPort,
                                            uint32_t capacity = 0);

    // Takes a payload the calling thread is done with (a request answered, a
    // response read), as deleting it would. The next payload this thread
    // parses off the wire is made in its memory (the payload's, its last
    // method's with that method's parameters', and a small datagram's block)
    // instead of in new allocations: a thread that serves or reads block
    // after block allocates nothing per payload. Every object is made anew
    // there, so nothing of this payload's state carries over. A thread keeps
    // the memory of one payload; null is ignored.
    static void Reuse(std::unique_ptr<CNimLPayloadInfo> payload);

    // Cuts a written payload with the long header into fragments of at most
    // `maximum` bytes, appended in order of their offset; the caller deletes
    // them. 0, or -1 (nothing appended) when the payload is not written, has
    // the short header, or `maximum` leaves no room for content.
    int GenerateSubPayloadInformations(std::vector<CNimLPayloadInfo*>& fragments, CNimLPayloadInfo* payload,
                                       uint32_t maximum);

    // Adds one parsed fragment to the payload being put together, making it on
    // the first fragment (merged null). `total` becomes the announced content
    // size and the fragment's slice size is added to `received`. 0, or -1 with
    // nothing changed when the fragment is refused: not the long header, a
    // total of 0 or above LINK_MAX_REASSEMBLY_SIZE, a total other than the one
    // being merged, an empty slice, a slice past the total, or a slice size
    // that is not the bytes the fragment carries.
    int MergeReceivePayloadInformation(CNimLPayloadInfo*& merged, CNimLPayloadInfo* fragment, uint32_t& total,
                                       uint32_t& received);
};
