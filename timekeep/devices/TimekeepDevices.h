#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <vector>

// The one door through which the screen scripts and the remote schedule link
// reach device values. Production goes through the device-memory wrappers;
// tests install a store of their own, so that a trigger bit or a remote read
// can be driven without a panel.
class CTimekeepDevices {
public:
    virtual ~CTimekeepDevices() = default;

    // The copy kept for monitoring: the status byte, the value copied with 1.
    virtual uint8_t ReadMonitored(const CDeviceInfo& device, void* destination,
                                  uint16_t length) = 0;
    // The current screen's copy: the status byte, the value copied with 1.
    virtual uint8_t ReadScreen(const CDeviceInfo& device, void* destination, uint16_t length) = 0;
    // Whether the device is registered globally or for the current screen.
    virtual bool IsRegistered(const CDeviceInfo& device) = 0;
    // Reads the devices at once, grouped by connection; each status byte says
    // whether its value was read.
    virtual void ReadGroup(std::vector<CDeviceInfo>& devices, std::vector<void*>& values,
                           std::vector<uint8_t*>& statuses) = 0;
    // count consecutive values of the device's size, read at once; option 0
    // is the ordinary read. True when read; *status the read's status byte.
    virtual bool ReadBlock(const CDeviceInfo& device, uint32_t count, void* destination,
                           uint8_t* status, int option) = 0;
    // Writes length bytes, stored at once; bitWrite asks for a bit write.
    virtual bool Write(const CDeviceInfo& device, const void* source, uint16_t length,
                       bool bitWrite) = 0;
    // count consecutive values of length bytes from the device on.
    virtual bool WriteBlock(const CDeviceInfo& device, uint16_t count, const void* source,
                            uint16_t length) = 0;
    // The device's name as NUL-ended UTF-16 in a buffer of `bytes` bytes;
    // nonzero when named.
    virtual int Name(const CDeviceInfo& device, char16_t* text, unsigned int bytes) = 0;

    // The devices in force; SetCurrent(nullptr) restores the production ones.
    static CTimekeepDevices& Current();
    static void SetCurrent(CTimekeepDevices* devices);
};
