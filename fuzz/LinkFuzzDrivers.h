#pragma once

// What the link fuzzers do with one input. The fuzz targets call these, and
// the meshwire tests replay every kept crash input through them.

#include "meshwire/NimLLinkUDP.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace linkfuzz {

// An exact-size copy, so that a read past the end of a datagram is caught
// even when more input follows it.
inline std::unique_ptr<uint8_t[]> Copy(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    return copy;
}

// One datagram: parse it; a payload that is taken must read, answer and write
// itself again, and what it writes must parse.
inline void ParseDatagram(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return;
    auto copy = Copy(data, size);
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* payload = nullptr;
    if (!factory.CreateReceivePayloadInfomation(payload, copy.get(), static_cast<uint32_t>(size), 0x7F000001, 1))
        return;
    std::unique_ptr<CNimLPayloadInfo> owned(payload);
    payload->ReadPayload();
    std::unique_ptr<CNimLPayloadInfo> response(factory.CreateResponsePayload(payload));
    response->WritePayload();
    if (payload->GetHeaderInfo()->GetProtocolOption() & 0x0200)
        return;  // a fragment's content is not parsed, so it cannot be written again
    if (!payload->WritePayload())
        return;
    CNimLPayloadInfo* again = nullptr;
    if (!factory.CreateReceivePayloadInfomation(again, payload->GetBlock(), payload->GetBlockSize(), 0x7F000001, 1))
        __builtin_trap();  // we wrote something we refuse to read
    delete again;
}

inline void ReadAndDelete(CNimLPayloadInfo* payload, uint32_t)
{
    payload->ReadPayload();
    delete payload;
}

// A stream of datagrams to one link, each framed as a sender byte and a
// 16-bit length. Sender byte bits 0-1 pick one of four addresses, bit 2 one of
// two ports, and bit 7 moves the clock past the reassembly time-out first.
inline void Reassemble(const uint8_t* data, size_t size)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    CNimLLinkUDP link;
    link.SetFPRecvByLink(&ReadAndDelete);
    platform::ByteReader r(data, size);
    while (!r.AtEnd()) {
        const uint8_t sender = r.ReadU8();
        const size_t length = std::min<size_t>(r.ReadU16(), r.Remaining());
        const auto bytes = r.Take(length);
        if (!r.Ok())
            break;
        if (sender & 0x80)
            clock.Advance(20001);
        auto copy = Copy(bytes.data(), bytes.size());
        link.OnReceiveDatagram(copy.get(), static_cast<uint32_t>(bytes.size()), 0x7F000001u + (sender & 3),
                               static_cast<uint16_t>(40000 + ((sender >> 2) & 1)));
    }
}

}  // namespace linkfuzz
