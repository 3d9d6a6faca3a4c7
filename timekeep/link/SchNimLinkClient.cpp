/*
 * Builds requests for the methods CSchLinkService serves and exchanges them with a target station.
 * Each maker lists its parameters in the order in which the service reads them by index, and
 * MakeMethod turns the list into a link method. Request wraps a method in a payload from the own
 * node to the target and hands it to SendReceive. The own node and the link key must be set before
 * that, since both are used for each exchange.
 */
#include "timekeep/link/SchNimLinkClient.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLPayloadFactory.h"
#include "meshwire/NimLPayloadInfo.h"
#include "timekeep/link/SchDeviceEntry.h"
#include "timekeep/link/SchLinkService.h"

namespace {

// The same object and instance numbers stand in the scheduler's ServerKey and ClientKey, under
// which the endpoints are registered, so both places must change together.
constexpr uint8_t kObject = 1;
constexpr uint8_t kInstance = 1;

std::vector<uint8_t> Entries(const std::vector<CDeviceInfo>& devices)
{
    std::vector<uint8_t> out;
    for (const CDeviceInfo& device : devices)
        AppendDeviceEntry(out, device);
    return out;
}

uint32_t SizeSum(const std::vector<CDeviceInfo>& devices)
{
    // The server adds up the sizes in the entries again and refuses a total that differs.
    uint32_t sum = 0;
    for (const CDeviceInfo& device : devices)
        sum += device.m_Device.m_nSize;
    return sum;
}

}  // namespace

CSchNimLinkClient::Param CSchNimLinkClient::Param::Number(uint32_t value)
{
    // Low byte first, as the server reads it: 300 becomes 2C 01 00 00.
    return {{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)},
            LINK_TYPE_DWORD};
}

CSchNimLinkClient::Param CSchNimLinkClient::Param::Block(std::vector<uint8_t> bytes)
{
    return {std::move(bytes), LINK_TYPE_BYTE};
}

CNimLMethod* CSchNimLinkClient::MakeMethod(uint16_t methodId, uint16_t subId,
                                           const std::vector<Param>& params)
{
    CNimLPayloadFactory factory;
    CNimLMethod* method = factory.CreateMethod(methodId, subId);
    if (params.empty())
        return method;
    method->SetParameterCount(static_cast<int>(params.size()));
    for (size_t k = 0; k < params.size(); ++k) {
        const Param& p = params[k];
        uint32_t unit = CNimLParam::GetBasicTypeSize(LINK_DCODE_BASIC, p.typeId);
        size_t count = p.bytes.size() / unit;
        // More units than the count field holds: the block goes as one unit.
        if (count > 0xFFFF) {
            // Of 70000 one-byte units the 16-bit count would keep only 4464; one unit of 70000
            // bytes keeps the whole size.
            unit = static_cast<uint32_t>(p.bytes.size());
            count = 1;
        }
        method->InsertParameter(static_cast<int>(k),
                                factory.CreateParameter(LINK_DCODE_BASIC, p.typeId, unit,
                                                        uint16_t(count), p.bytes.data()));
    }
    return method;
}

CNimLPayloadInfo* CSchNimLinkClient::CreateRequest(const _tagCONN_SETTING& target,
                                                   CNimLMethod* method) const
{
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* request = factory.CreatePayload(
        m_node.nodeType, m_node.address, m_node.port, LINK_CCODE_RUNTIME,
        LINK_CLASS_SCHEDULE_CLIENT, kObject, kInstance, target.nodeType, target.address,
        target.port, LINK_CCODE_RUNTIME, LINK_CLASS_SCHEDULE_SERVER, kObject, kInstance);
    request->GetCIDInfo()->AddMethod(method);
    return request;
}

int CSchNimLinkClient::Request(const _tagCONN_SETTING& target, CNimLMethod* method,
                               uint32_t timeoutMs, int retries, CNimLPayloadInfo*& response)
{
    // Cleared first, so a failed exchange leaves no pointer from an earlier call with the caller.
    response = nullptr;
    CNimLPayloadInfo* request = CreateRequest(target, method);
    const int result = SendReceive(m_linkKey, request, timeoutMs, retries, response);
    // The request must last through all retries, so it goes only after SendReceive has returned. A
    // response is left to the caller.
    delete request;
    return result;
}

CNimLMethod* CSchNimLinkClient::ReadDevices(const std::vector<CDeviceInfo>& devices)
{
    return MakeMethod(SCH_LINK_READ_DEVICES, SCH_LINK_SUB_PLAIN,
                      {Param::Number(uint32_t(devices.size())), Param::Block(Entries(devices)),
                       Param::Number(SizeSum(devices))});
}

CNimLMethod* CSchNimLinkClient::ReadBlock(const CDeviceInfo& device, uint32_t count, int option)
{
    // The length is the smallest the server accepts: 3 units of 2 bytes give 6.
    std::vector<Param> params = {Param::Number(count), Param::Block(Entries({device})),
                                 Param::Number(count * device.m_Device.m_nSize)};
    // A negative option means none, while 0 is sent like any other. Parameter and sub-ID must
    // change together, because the server looks for the option only under the extended sub-ID.
    if (option >= 0)
        params.push_back(Param::Number(uint32_t(option)));
    return MakeMethod(SCH_LINK_READ_BLOCK, option >= 0 ? SCH_LINK_SUB_EXTENDED : SCH_LINK_SUB_PLAIN,
                      params);
}

CNimLMethod* CSchNimLinkClient::WriteDevices(const std::vector<CDeviceInfo>& devices,
                                             const std::vector<uint8_t>& data)
{
    // The data must hold the values in entry order and be exactly SizeSum bytes long, or the
    // server refuses the request.
    return MakeMethod(SCH_LINK_WRITE_DEVICES, SCH_LINK_SUB_PLAIN,
                      {Param::Number(uint32_t(devices.size())), Param::Block(Entries(devices)),
                       Param::Number(SizeSum(devices)), Param::Block(data)});
}

CNimLMethod* CSchNimLinkClient::WriteBlock(const CDeviceInfo& device, uint32_t count,
                                           const std::vector<uint8_t>& data, int bitFlag)
{
    // The length comes from the data, so the two agree; without bit flag 1 it must also equal
    // count times device size.
    std::vector<Param> params = {Param::Number(count), Param::Block(Entries({device})),
                                 Param::Number(uint32_t(data.size())), Param::Block(data)};
    if (bitFlag >= 0)
        params.push_back(Param::Number(uint32_t(bitFlag)));
    return MakeMethod(SCH_LINK_WRITE_BLOCK,
                      bitFlag >= 0 ? SCH_LINK_SUB_EXTENDED : SCH_LINK_SUB_PLAIN, params);
}

CNimLMethod* CSchNimLinkClient::DeviceName(const CDeviceInfo& device, uint32_t bufferBytes)
{
    // This method has no count, so the entry comes first.
    return MakeMethod(SCH_LINK_DEVICE_NAME, SCH_LINK_SUB_PLAIN,
                      {Param::Block(Entries({device})), Param::Number(bufferBytes)});
}

CNimLMethod* CSchNimLinkClient::DeviceNames(const std::vector<CDeviceInfo>& devices)
{
    // The server takes at most 256 devices in one request, so a longer list has to be split by the
    // caller.
    return MakeMethod(SCH_LINK_DEVICE_NAMES, SCH_LINK_SUB_PLAIN,
                      {Param::Number(uint32_t(devices.size())), Param::Block(Entries(devices))});
}
