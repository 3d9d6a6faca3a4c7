#pragma once
// The discovery datagrams on both sides: the panel's answerer takes the bytes
// as a probe and builds its reply, and the scan reads the bytes (and that
// reply) as a panel's answer.
#include "farview/discovery/DiscoveryAnswer.h"
#include "linkwell/link/HMIEcho.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace discoveryfuzz {

inline void ProbeAndAnswer(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // The first 16 bytes are the probe, the rest the host's announcement and
    // the connection types of the panel state.
    const size_t probeSize = std::min<size_t>(size, 16);
    CHMIEcho::PanelState state;
    for (size_t i = probeSize; i + 4 <= size && state.connectionTypes.size() < 64; i += 4)
        state.connectionTypes.push_back(static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8));
    bool answer = false;
    const std::vector<uint8_t> reply =
        CHMIEcho::BuildReply(bytes.first(probeSize), bytes.subspan(probeSize), state, &answer);
    DiscoveryAnswer parsed;
    DiscoveryAnswer::Parse(reply.data(), reply.size(), parsed);
    DiscoveryAnswer::Parse(data, size, parsed);
}

}  // namespace discoveryfuzz
