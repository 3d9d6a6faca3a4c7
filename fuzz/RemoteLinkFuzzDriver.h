#pragma once

// What the remote-link fuzzer does with one input: the input is one method of
// a request to the remote schedule link's server, laid out as a 16-bit method
// ID, a 16-bit sub-ID and then parameters, each a 16-bit length and that many
// bytes (a short last one ends the list). The method is served against
// devices that answer every read and take every write, and the answer is
// dropped. The fuzz target calls it, the timekeep tests replay every kept
// input through it and write their requests in this layout as seeds.

#include "meshwire/NimLMethod.h"
#include "meshwire/NimLParam.h"
#include "platform/ByteReader.h"
#include "timekeep/devices/TimekeepDevices.h"
#include "timekeep/link/SchLinkService.h"
#include "timekeep/link/SchNimLinkClient.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace remotelinkfuzz {

// Devices that read as zeros with a name and take every write.
class AnsweringDevices final : public CTimekeepDevices {
public:
    uint8_t ReadMonitored(const CDeviceInfo&, void* destination, uint16_t length) override
    {
        std::memset(destination, 0, length);
        return DEV_STATUS_VALID;
    }
    uint8_t ReadScreen(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        // Odd addresses are nobody's: they go to the read at once.
        return device.m_Device.m_nAddress & 1 ? DEV_STATUS_NONE
                                              : ReadMonitored(device, destination, length);
    }
    bool IsRegistered(const CDeviceInfo& device) override
    {
        return (device.m_Device.m_nAddress & 1) == 0;
    }
    void ReadGroup(std::vector<CDeviceInfo>& devices, std::vector<void*>& values,
                   std::vector<uint8_t*>& statuses) override
    {
        for (size_t i = 0; i < devices.size(); ++i) {
            std::memset(values[i], 0, devices[i].m_Device.m_nSize);
            *statuses[i] = DEV_STATUS_VALID;
        }
    }
    bool ReadBlock(const CDeviceInfo& device, uint32_t count, void* destination, uint8_t* status,
                   int) override
    {
        std::memset(destination, 0, size_t(count) * device.m_Device.m_nSize);
        *status = DEV_STATUS_VALID;
        return true;
    }
    bool Write(const CDeviceInfo&, const void*, uint16_t, bool) override { return true; }
    bool WriteBlock(const CDeviceInfo&, uint16_t, const void*, uint16_t) override { return true; }
    int Name(const CDeviceInfo&, char16_t* text, unsigned int bytes) override
    {
        static const char16_t kName[] = u"LW100";
        if (sizeof kName <= bytes)
            std::memcpy(text, kName, sizeof kName);
        return 1;
    }
};

// The input layout of a method with these parameters.
inline std::vector<uint8_t> Encode(uint16_t methodId, uint16_t subId,
                                   const std::vector<CSchNimLinkClient::Param>& params)
{
    std::vector<uint8_t> out = {uint8_t(methodId), uint8_t(methodId >> 8), uint8_t(subId),
                                uint8_t(subId >> 8)};
    for (const CSchNimLinkClient::Param& param : params) {
        const size_t size = param.bytes.size();
        out.push_back(uint8_t(size));
        out.push_back(uint8_t(size >> 8));
        out.insert(out.end(), param.bytes.begin(), param.bytes.end());
    }
    return out;
}

inline void ServeRequest(const uint8_t* data, size_t size)
{
    platform::ByteReader in(data, size);
    const uint16_t methodId = in.ReadU16();
    const uint16_t subId = in.ReadU16();
    std::vector<CSchNimLinkClient::Param> params;
    while (in.Ok() && !in.AtEnd()) {
        const uint16_t length = in.ReadU16();
        const auto bytes = in.Take(length);
        if (!in.Ok())
            break;
        params.push_back(CSchNimLinkClient::Param::Block({bytes.begin(), bytes.end()}));
    }
    AnsweringDevices devices;
    CTimekeepDevices::SetCurrent(&devices);
    const std::unique_ptr<CNimLMethod> request(
        CSchNimLinkClient::MakeMethod(methodId, subId, params));
    CNimLMethod response;
    response.SetMethodInfo(methodId, subId);
    CSchLinkService::Serve(*request, response);
    CTimekeepDevices::SetCurrent(nullptr);
}

}  // namespace remotelinkfuzz
