#pragma once

#include "include/DeviceInfo.h"
#include "meshwire/NimLApp.h"
#include "timekeep/link/ConnSetting.h"

#include <cstdint>
#include <vector>

class CNimLMethod;
class CNimLPayloadInfo;

// The client endpoint of the remote schedule link: builds requests from this
// station's client endpoint to the schedule server of a target station and
// sends them. The method builders lay the requests out as the server reads
// them (SchLinkService.h).
class CSchNimLinkClient : public CNimLApp {
public:
    CSchNimLinkClient() = default;

    void SetMyNode(const _tagCONN_SETTING& node) { m_node = node; }
    const _tagCONN_SETTING& GetMyNode() const { return m_node; }
    void SetLinkKey(uint64_t key) { m_linkKey = key; }
    uint64_t GetLinkKey() const { return m_linkKey; }

    // A request to the target's server holding the method (taken); the
    // caller owns the payload.
    CNimLPayloadInfo* CreateRequest(const _tagCONN_SETTING& target, CNimLMethod* method) const;
    // Sends a request holding the method (taken) and waits for its answer:
    // LINK_RESULT_OK with the answer in `response` (the caller owns it),
    // LINK_RESULT_TIMEOUT or LINK_RESULT_ERROR.
    int Request(const _tagCONN_SETTING& target, CNimLMethod* method, uint32_t timeoutMs,
                int retries, CNimLPayloadInfo*& response);

    // The methods the server knows; the caller owns each until it is sent.
    static CNimLMethod* ReadDevices(const std::vector<CDeviceInfo>& devices);
    // option < 0: the plain read; else the extended one with that option.
    static CNimLMethod* ReadBlock(const CDeviceInfo& device, uint32_t count, int option = -1);
    static CNimLMethod* WriteDevices(const std::vector<CDeviceInfo>& devices,
                                     const std::vector<uint8_t>& data);
    // bitFlag < 0: the plain write; else the extended one with that flag.
    static CNimLMethod* WriteBlock(const CDeviceInfo& device, uint32_t count,
                                   const std::vector<uint8_t>& data, int bitFlag = -1);
    static CNimLMethod* DeviceName(const CDeviceInfo& device, uint32_t bufferBytes);
    static CNimLMethod* DeviceNames(const std::vector<CDeviceInfo>& devices);

    // A method of the given IDs holding these parameters, each a number (4
    // bytes) or a byte block: the building block of the builders above, and
    // of requests that are laid out wrongly on purpose.
    struct Param {
        static Param Number(uint32_t value);
        static Param Block(std::vector<uint8_t> bytes);
        std::vector<uint8_t> bytes;
        uint8_t typeId = 0;
    };
    static CNimLMethod* MakeMethod(uint16_t methodId, uint16_t subId,
                                   const std::vector<Param>& params);

private:
    _tagCONN_SETTING m_node;
    uint64_t m_linkKey = 0;
};
