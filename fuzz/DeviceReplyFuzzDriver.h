#pragma once

// Takes the values out of a device-service answer as the device client does:
// one datagram, the first method's return code, data and announced length,
// for an expected length from the datagram's last two bytes.
#include "fuzz/LinkFuzzDrivers.h"
#include "meshwire/NimLCIDInfo.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace devicefuzz {

inline void TakeReply(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 0xFFFFFFFFu)
        return;
    const int expected = data[size - 2] | data[size - 1] << 8;
    auto copy = linkfuzz::Copy(data, size - 2);
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* payload = nullptr;
    if (!factory.CreateReceivePayloadInfomation(payload, copy.get(), static_cast<uint32_t>(size - 2), 0x7F000001, 1))
        return;
    std::unique_ptr<CNimLPayloadInfo> owned(payload);
    if (!payload->ReadPayload() || !payload->GetCIDInfo())
        return;
    std::vector<uint8_t> answer(static_cast<size_t>(expected) + 1);
    CNimLinkDeviceClient::TakeValues(payload->GetCIDInfo()->GetMethod(0), answer.data(), expected);
}

}  // namespace devicefuzz
