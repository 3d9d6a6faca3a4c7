#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <functional>

class CDataCollector;
class CDeviceAcq;

// The steps that both access wrappers take to route a device: the PC's own
// screen devices, the moved address of offset forms, and the connection's
// collector with its N:1 link token.
namespace tagpool::route {

// Whether a write to the device stays in the PC's screen-state manager: a
// project screen device while screen synchronisation is off or the PC holds
// no control authority.
bool IsPcScreenDevice(const CDeviceInfo& device);
// Hands the write to the screen-state manager.
bool WriteScreenDevice(const CDeviceInfo& device, uint16_t offset, const void* source, int length);

// The device moved by offset units in the low 24 address bits, area byte kept.
CDeviceInfo MovedBy(CDeviceInfo device, uint32_t offset);

// Waits up to ms for the data-ready event (no wait without the utility).
void WaitDataReady(uint32_t ms);

// The collector of a PLC device's connection, or null (no acquisition, a
// connection of 16 or more, or none bound).
CDataCollector* CollectorOf(const CDeviceInfo& device);

// Runs an access on the device's collector: takes the link token when asked
// (false when refused), waits for the data-ready event when waitMs is not 0,
// runs the access, gives the token back. False without a collector.
bool WithCollector(const CDeviceInfo& device, bool token, uint32_t waitMs,
                   const std::function<void(CDeviceAcq& acq, CDataCollector& collector)>& access);

}  // namespace tagpool::route
