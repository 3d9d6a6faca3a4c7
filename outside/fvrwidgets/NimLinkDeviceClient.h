#pragma once

#include "include/DeviceInfo.h"
#include "include/LinkMethods.h"
#include "meshwire/NimLApp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CNimLLinkManager;
class CNimLPayloadFactory;
class CNimLMethod;
class CNimLPayloadInfo;

#define FVRWIDGETS_EXPORT __attribute__((visibility("default")))

// The client of the panel's device service: reads a list of internal devices
// in one request and writes consecutive values of one device, and reads and
// writes blocks of PLC devices for the connection module. It speaks to the
// panel address it is given over the link manager that exists when Init
// runs, as an endpoint of its own. Results are 0 on success.
//
// An answer counts only when it comes from the panel's address and port with
// the request's ID (the endpoint sees to that) and carries exactly the bytes
// asked for; anything else fails and leaves the caller's buffer as it was.
class FVRWIDGETS_EXPORT CNimLinkDeviceClient : public CNimLApp {
public:
    static constexpr int kRecordSize = LINK_DEVICE_RECORD_SIZE;
    static constexpr uint16_t kDefaultTimeoutMs = 5000;
    static constexpr int kDefaultRetries = 7;

    CNimLinkDeviceClient();
    ~CNimLinkDeviceClient() override;

    // Opens the client's link and registers it with the link manager; 0 when done.
    virtual int Init();
    virtual void Exit();

    // The panel, and this side (port 0: the link's own).
    void SetRemoteAddress(uint32_t address, uint16_t port);
    void SetLocalAddress(uint32_t address, uint16_t port);
    uint32_t GetRemoteAddress() const { return m_remoteAddress; }
    uint16_t GetRemotePort() const { return m_remotePort; }
    void SetOption(uint8_t option) { m_option = option; }
    // The time-out of one attempt in ms, kept as given.
    void _SetBeingTimeout(uint16_t timeoutMs) { m_timeoutMs = timeoutMs; }
    uint16_t GetBeingTimeout() const { return m_timeoutMs; }
    void SetRetryCount(int retries) { m_retries = retries; }
    int GetRetryCount() const { return m_retries; }

    // count records of kRecordSize bytes; answer receives the values in
    // record order, length bytes in all. 0 on success; anything else leaves
    // answer as it was.
    virtual int ReadMultipleDevice(const uint8_t* records, int count, uint8_t* answer, int length);
    // count values of the device from source; *status receives the panel's
    // code. 0 on success.
    virtual int WriteContinuousDevice(const CDevice& device, uint16_t count, const void* source, uint8_t* status,
                                      bool wait);
    // count values of a PLC device into answer (length bytes), and from source.
    int ReadPlcDevice(const CDevice& device, uint16_t count, uint8_t* answer, int length);
    int WritePlcDevice(const CDevice& device, uint16_t count, const void* source, int length);

    // The values of an answer method: its return code, and the data block
    // when it holds exactly `expected` bytes (else LINK_RESULT_ERROR).
    static int TakeValues(const CNimLMethod* method, uint8_t* answer, int expected);

private:
    struct Param {
        uint8_t typeId;
        uint32_t unitSize;
        uint16_t count;
        const void* data;
    };
    int Exchange(uint16_t methodId, std::initializer_list<Param> params, uint8_t* answer, int expected);
    // The request of the exchange, written, with the parameters' values in
    // place (under m_lock); null when it cannot be written.
    CNimLPayloadInfo* Request(uint16_t methodId, std::initializer_list<Param> params, uint16_t option);
    // Whether the kept request has this method, these parameter shapes and
    // the nodes and option the exchange would write now.
    bool KeptFits(uint16_t methodId, std::initializer_list<Param> params, uint16_t option) const;
    int Write(uint16_t methodId, const CDevice& device, uint16_t count, const void* source, int length);
    uint16_t RemotePort() const;

    std::mutex m_lock;
    CNimLLinkManager* m_pManager = nullptr;
    CNimLPayloadFactory* m_pFactory = nullptr;
    uint64_t m_endpointKey = 0;
    uint8_t m_instanceNo = 0;
    uint32_t m_remoteAddress = 0;
    uint16_t m_remotePort = 0;
    uint32_t m_localAddress = 0;
    uint16_t m_localPort = 0;
    uint8_t m_option = 0;
    // The internal-memory monitor sets them from the options on its thread
    // while a write from the user-interface thread sends with them.
    std::atomic<uint16_t> m_timeoutMs{kDefaultTimeoutMs};
    std::atomic<int> m_retries{kDefaultRetries};
    uint64_t m_linkKey = 0;
    // The last small request, kept written: a scan reads device after device
    // with requests of one shape, and each then changes only its values and
    // payload ID in the written block instead of building, writing and
    // deleting a payload per device.
    std::unique_ptr<CNimLPayloadInfo> m_kept;
    // The most parameters an exchange of this client has.
    static constexpr size_t kKeptParams = 3;
    // What the kept request was written for, and where its parameters'
    // values lie in its written block.
    struct KeptShape {
        uint16_t methodId = 0;
        uint16_t option = 0;
        uint32_t localAddress = 0;
        uint16_t localPort = 0;
        uint8_t instance = 0;
        uint32_t remoteAddress = 0;
        uint16_t remotePort = 0;
        const uint8_t* block = nullptr;
        size_t count = 0;
        struct {
            uint8_t typeId;
            uint32_t unitSize;
            uint16_t count;
            uint8_t* at;
        } params[kKeptParams] = {};
    } m_shape;
    // The last exchange's answer, deleted while the next one is under way.
    std::unique_ptr<CNimLPayloadInfo> m_spent;
};
