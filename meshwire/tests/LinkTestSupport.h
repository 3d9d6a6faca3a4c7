#pragma once

#include "meshwire/NimLPayloadFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Small helpers the link tests share: nodes, payload builders, parsing, and
// the dump of every datagram the tests exchange into the fuzzers' seed corpus.
namespace linktest {

using Bytes = std::vector<uint8_t>;

struct PayloadDeleter {
    void operator()(CNimLPayloadInfo* p) const { delete p; }
};
using PayloadPtr = std::unique_ptr<CNimLPayloadInfo, PayloadDeleter>;

// Little-endian fields of a datagram, for tests that look at or forge bytes.
inline uint32_t U32At(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t U16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline void PutU16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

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

// With FARVIEW_SEED_DIR set, writes the datagram (or framed reassembly input)
// to <dir>/<corpus>/<hash>. Does nothing otherwise.
void DumpSeed(const std::string& corpus, const Bytes& bytes);
// Frames datagrams the way the reassembly fuzzer reads them.
Bytes FrameForReassembly(const std::vector<Bytes>& datagrams, const std::vector<uint8_t>& senders);

// A plain UDP socket on a loopback address and a port the system picks: the
// far side of a link in tests. It records what it receives, so tests can count,
// inspect, drop, reorder or repeat datagrams before passing them on.
class LoopbackPeer {
public:
    // Bound to `port` on the address (0: one the system picks).
    explicit LoopbackPeer(uint32_t address, uint16_t port = 0);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint32_t Address() const { return m_address; }
    uint16_t Port() const { return m_port; }
    // One datagram, waiting at most boundMs of real time; false when none came.
    bool Receive(Bytes& datagram, uint32_t boundMs = 5000, uint32_t* fromAddr = nullptr, uint16_t* fromPort = nullptr);
    // True when no datagram is waiting after a short real-time look.
    bool Quiet(uint32_t lookMs = 50);
    bool SendTo(uint32_t address, uint16_t port, const Bytes& datagram);

private:
    int m_fd = -1;
    uint32_t m_address;
    uint16_t m_port = 0;
};

// Collects what a link hands to its receive function (a plain function, so
// one collector serves the whole test program).
class ReceivedPayloads {
public:
    static void Take(CNimLPayloadInfo* payload, uint32_t);
    static void Clear();
    static size_t Count();
    // Waits (bounded, real time) until at least n payloads arrived.
    static bool WaitFor(size_t n, uint32_t boundMs = 5000);
    // Takes the oldest payload (read), or null.
    static PayloadPtr Pop();
    // The thread that handed over each payload since the last Clear, in order.
    static std::vector<std::thread::id> Threads();
};

}  // namespace linktest
