#pragma once

// The frames of the authoring-tool link as its two channels take them apart:
// the Ethernet channel's receive buffer and the serial channel's decoder.
// An input is one mode byte, whose bits pick the reader of each call in turn
// (clear: the header read, set: the data read), then the received bytes.
#include "linkwell/frames/CommEth.h"
#include "linkwell/frames/CommSerial.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linkframefuzz {

// The channels take bytes as their receiving threads would; no time passes
// in a wait (time-out 0) and the 1 ms pauses move a fake clock.
class EthFeed : public CCommEth {
public:
    using CCommEth::AppendReceived;
    bool Drained() { return BufferedBytes() == 0; }
};

class SerialFeed : public CCommSerial {
public:
    using CCommSerial::AppendReceived;
    bool Drained() { return UnreadBytes() == 0; }
};

inline platform::FakeClock& FuzzClock()
{
    static platform::FakeClock clock;
    return clock;
}

template <typename Channel, typename Read>
void Drain(Channel& channel, const uint8_t* data, size_t size, Read read)
{
    if (size == 0)
        return;
    platform::ScopedClock scoped(FuzzClock());
    const uint8_t modes = data[0];
    channel.SetTimeOut(0);
    channel.AppendReceived(data + 1, size - 1);
    // Every call takes at least one byte or finds the buffer empty.
    for (size_t call = 0; call <= size && !channel.Drained(); ++call) {
        const bool dataRead = (modes >> (call % 8)) & 1;
        if (read(channel, dataRead) == zframe::kStopped)
            break;
    }
}

inline void TakeEthFrames(const uint8_t* data, size_t size)
{
    EthFeed channel;
    std::vector<unsigned char> block(zframe::kMaxDataLength);
    Drain(channel, data, size, [&block](EthFeed& c, bool dataRead) {
        unsigned char header[4] = {};
        unsigned long length = 0;
        return dataRead ? c.zrdata(block.data(), length) : c.zgethdr(header);
    });
}

inline void DecodeSerialFrames(const uint8_t* data, size_t size)
{
    SerialFeed channel;
    // Exactly what the serial link gives the decoder: twice the block size.
    std::vector<unsigned char> block(2 * static_cast<size_t>(channel.GetBlockSize()));
    Drain(channel, data, size, [&block](SerialFeed& c, bool dataRead) {
        unsigned char header[4] = {};
        unsigned long length = 0;
        return dataRead ? c.zrdata(block.data(), length) : c.zgethdr(header);
    });
}

}  // namespace linkframefuzz
