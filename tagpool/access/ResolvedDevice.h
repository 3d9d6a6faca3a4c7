#pragma once

#include "include/DeviceInfo.h"
#include "tagpool/memory/InternalMemory.h"

#include <cstdint>

// A device resolved once for a caller that reaches it again and again (a
// script's device inside its loop): the record, the length of the value the
// caller reads and writes, and for an internal device where that value lies
// in its area. CActionMemWrap reads and writes through it exactly as through
// the record, without working the place out each time.
struct CResolvedDevice {
    CDeviceInfo info;
    uint16_t length = 0;
    CInternalMemory::Place place;

    static CResolvedDevice Resolve(const CDeviceInfo& device, uint16_t length)
    {
        CResolvedDevice resolved;
        resolved.info = device;
        resolved.length = length;
        if (device.m_bInternal)
            resolved.place = CInternalMemory::Resolve(device, length);
        return resolved;
    }
};
