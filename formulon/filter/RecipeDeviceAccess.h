#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>

// How the recipe engine reaches device values: the monitored store for its
// trigger and number devices, the panel's system words for the command words,
// and immediate bulk reads and writes for transfers. The device memory
// answers by default; tests install their own.
class CRecipeDeviceAccess {
public:
    virtual ~CRecipeDeviceAccess() = default;

    // The device's value from the monitored store (registered devices only):
    // true when it was read.
    virtual bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) = 0;
    virtual bool ReadSystemWord(uint32_t address, uint16_t& value) = 0;
    // Reads a system word and leaves 0 in its place in one step.
    virtual bool TakeSystemWord(uint32_t address, uint16_t& value) = 0;
    // Writes a control bit (one byte) or a result word, shown at once.
    virtual bool Write(const CDeviceInfo& device, const void* source, uint16_t length) = 0;
    // count consecutive values of the device's size, each with its status.
    virtual bool ReadBulk(const CDeviceInfo& device, uint32_t count, void* destination, uint8_t* status) = 0;
    virtual bool WriteBulk(const CDeviceInfo& device, uint16_t count, const void* source, uint16_t size) = 0;

    static CRecipeDeviceAccess& Current();
    // Null restores the device memory's access.
    static void Install(CRecipeDeviceAccess* access);
};
