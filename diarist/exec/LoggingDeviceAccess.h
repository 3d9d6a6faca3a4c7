#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>

// The device operations of the logging engine. Filters and jobs reach devices
// only through this door, so a test or a fuzzer can run them against devices
// of its own, and the device-memory wrappers are bound in one place.
class CLoggingDeviceAccess {
public:
    virtual ~CLoggingDeviceAccess() = default;

    // The monitored copy of a registered device; true only when it is valid.
    virtual bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) = 0;
    // An immediate read of the device's whole size; true when it was read.
    virtual bool ReadNow(const CDeviceInfo& device, void* destination) = 0;
    // count consecutive units of the first device's size, read at once; each
    // unit gets its own status (DEV_STATUS_VALID when read).
    virtual void ReadUnits(const CDeviceInfo& first, unsigned count, uint8_t* values, uint8_t* statuses) = 0;
    // A one-value write that is stored at once; true when written.
    virtual bool Write(const CDeviceInfo& device, const void* source, int length) = 0;
    // A panel system word (the backup builder's failure code).
    virtual void WriteSystemWord(uint32_t address, const void* source, uint32_t size, bool word) = 0;

    // The access in force: the one installed, or else the device-memory wrappers.
    static CLoggingDeviceAccess& Current();
    // Installs an access for the whole process (nullptr restores the
    // default). The caller keeps ownership.
    static void Install(CLoggingDeviceAccess* access);
};
