#pragma once

#include "meshwire/PayloadFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Small helpers the link tests share: nodes, payload builders, parsing, and
// the dump of every datagram the tests exchange into the fuzzers' seed corpus.
namespace linktest {

using Bytes = std::vector<uint8_t>;

struct PayloadDeleter {
    void operator()(CNimLPayloadInfo* p) const { delete p; }
};
using PayloadPtr = std::unique_ptr<CNimLPayloadInfo, PayloadDeleter>;

// 127.0.0.x as a link address.
constexpr uint32_t Loopback(uint8_t last) { return 0x7F000000u | last; }

struct Node {
    uint64_t address = 0;
    uint16_t port = 0;
    uint16_t cCode = 0;
    uint16_t classId = 0;
    uint8_t objectId = 0;
    uint8_t instanceId = 0;
};

// A request from `src` to `dst` with one method (id, sub) holding the given
// parameters: each a (DCode, TypeID, unit size, count) and data of that size
// filled with a pattern.
struct ParamSpec {
    uint8_t dCode;
    uint8_t typeId;
    uint32_t unitSize;
    uint16_t count;
};
PayloadPtr MakeRequest(const Node& src, const Node& dst, uint16_t methodId, uint16_t subId,
                       const std::vector<ParamSpec>& params);
// A request whose one parameter carries `dataSize` pattern bytes.
PayloadPtr MakeSizedRequest(const Node& src, const Node& dst, uint32_t dataSize);
// The pattern byte at index i of parameter k.
inline uint8_t Pattern(size_t k, size_t i) { return static_cast<uint8_t>(i * 7 + k * 31 + 1); }

Bytes BlockOf(const CNimLPayloadInfo& payload);
// Parses and reads a datagram; null when refused.
PayloadPtr Parse(const Bytes& datagram, uint32_t senderAddr = Loopback(1), uint16_t senderPort = 1);

// With MESHWIRE_SEED_DIR set, writes the datagram (or framed reassembly input)
// to <dir>/<corpus>/<hash>. Does nothing otherwise.
void DumpSeed(const std::string& corpus, const Bytes& bytes);
// Frames datagrams the way the reassembly fuzzer reads them.
Bytes FrameForReassembly(const std::vector<Bytes>& datagrams, const std::vector<uint8_t>& senders);

}  // namespace linktest
