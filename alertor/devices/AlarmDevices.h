#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <vector>

// The one door through which the alarm engine reads and writes device values
// and registers the devices it watches. Production goes through the device
// memory wrappers; tests install devices of their own, so that a scan, a
// count device or a backup trigger can be driven without a panel.
class CAlarmDevices {
public:
    virtual ~CAlarmDevices() = default;

    // The value registered for monitoring: the status byte, 1 when valid.
    virtual uint8_t Read(const CDeviceInfo& device, void* destination, uint16_t length) = 0;
    // The device read at once: 1 when read.
    virtual uint8_t ReadDirect(const CDeviceInfo& device, void* destination, uint16_t length) = 0;
    // The device's whole size read at once; true when read.
    virtual bool ReadUrgently(const CDeviceInfo& device, void* destination) = 0;
    // Writes with the store flag set, so the value shows before the next scan.
    virtual bool Write(const CDeviceInfo& device, const void* source, uint16_t length) = 0;
    // Sets or clears a bit of the panel's system devices.
    virtual bool WriteSystemBit(uint32_t address, bool on) = 0;
    // Hands devices to shared memory for monitoring.
    virtual void Register(std::vector<CDeviceInfo>& devices) = 0;

    // The devices in force; SetCurrent(nullptr) restores the production ones.
    static CAlarmDevices& Current();
    static void SetCurrent(CAlarmDevices* devices);

    // Readers in the form conditions take.
    static uint8_t ReadMonitored(CDeviceInfo device, void* destination, uint16_t length);
    static uint8_t ReadAtOnce(CDeviceInfo device, void* destination, uint16_t length);

    // Writes a value of `length` bytes (1, 2 or 4) to the device, when there is one.
    static bool WriteValue(const CDeviceInfo* device, uint32_t value, uint16_t length);
};
