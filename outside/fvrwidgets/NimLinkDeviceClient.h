#pragma once

#include "include/DeviceInfo.h"
#include "meshwire/NimLApp.h"

#include <cstdint>

#define FVRWIDGETS_EXPORT __attribute__((visibility("default")))

// The client of the panel's internal-memory service: reads a list of internal
// devices in one request and writes consecutive values of one device. It
// speaks to the panel address it is given over the link, as an endpoint of
// its own. Results are 0 on success.
class FVRWIDGETS_EXPORT CNimLinkDeviceClient : public CNimLApp {
public:
    // One read record: address (little-endian), 0, network, station, access
    // type with bit 7, size in bytes, 0 for a bit or 18.
    static constexpr int kRecordSize = 10;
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

private:
    uint32_t m_remoteAddress = 0;
    uint16_t m_remotePort = 0;
    uint32_t m_localAddress = 0;
    uint16_t m_localPort = 0;
    uint8_t m_option = 0;
    uint16_t m_timeoutMs = kDefaultTimeoutMs;
    int m_retries = kDefaultRetries;
    uint64_t m_linkKey = 0;
    bool m_open = false;
};
