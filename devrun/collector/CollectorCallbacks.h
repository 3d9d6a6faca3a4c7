#pragma once

// The numbered callbacks through which a collector reaches device memory. The
// device-acquisition layer installs plain function pointers in a collector's
// member container (SetFunctionPointer); the collector calls a slot only when
// it is installed.

#include "include/DeviceInfo.h"
#include "wireport/CommDriver.h"

#include <cstdint>
#include <mutex>

// Where one device value lives for a collector: the value lies at value +
// *offset and its status byte at status + *offset (status is null for panel
// internal devices). A caller's own buffer is used from its first byte.
struct _tabSHAREDMEM_PARAM {
    uint8_t* value = nullptr;
    uint8_t* status = nullptr;
    uint32_t* offset = nullptr;
};

inline constexpr int DCFN_SHAREDMEM_LOCK = 1;
inline constexpr int DCFN_SHAREDMEM_UNLOCK = 2;
inline constexpr int DCFN_INS_TO_SHAREDMEM = 3;
inline constexpr int DCFN_SET_COMM_ALL_ERROR = 4;
inline constexpr int DCFN_WRITE_HS_DEVICE = 5;
inline constexpr int DCFN_GET_OFFSET_DEV_DATA = 6;
inline constexpr int DCFN_SET_OFFSET_OBJ_DATA = 7;
inline constexpr int DCFN_UPDATE_COMM_STATUS = 8;
// Number 9 is never installed.
inline constexpr int DCFN_SET_DEV_DATA = 10;
inline constexpr int DCFN_GET_DEV_DATA = 11;
inline constexpr int DCFN_NOTIFY_RCV_EVENT = 12;
inline constexpr int DCFN_READ_HS_DEVICE = 13;
inline constexpr int DCFN_FIRST = 1;
inline constexpr int DCFN_LAST = 13;

// Enter and leave the shared device memory's lock.
using PFN_SHAREDMEM_LOCK = void (*)();
using PFN_SHAREDMEM_UNLOCK = void (*)();
// Store a value (length bytes, only when status is 1) and its status.
using PFN_INS_TO_SHAREDMEM = void (*)(CDevice& device, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value,
                                      int32_t length);
// Status 2 for every value of the connection.
using PFN_SET_COMM_ALL_ERROR = void (*)(int32_t connection);
// Write / read a system (HS) device: address, data, bytes, word access.
using PFN_WRITE_HS_DEVICE = Write2HSDeviceFunc;
using PFN_READ_HS_DEVICE = void (*)(uint32_t address, void* data, uint32_t byteCount, bool word);
// Read an index device's 16-bit value; returns its status.
using PFN_GET_OFFSET_DEV_DATA = uint8_t (*)(_tabSHAREDMEM_PARAM* where, uint16_t& value);
// Store an indexed device's value under the destination's lock (when not null).
using PFN_SET_OFFSET_OBJ_DATA = void (*)(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                                         std::recursive_mutex* lock);
// Set (set != 0) or clear the mask's bits of connections whose scan completed.
using PFN_UPDATE_COMM_STATUS = void (*)(uint32_t mask, int32_t set);
// Write / read a panel internal device; true on success.
using PFN_SET_DEV_DATA = uint8_t (*)(CDeviceInfo device, void* data, uint32_t length);
using PFN_GET_DEV_DATA = uint8_t (*)(CDeviceInfo device, void* data, uint32_t length);
// Handed to the drivers as their data-received function.
using PFN_NOTIFY_RCV_EVENT = DataReceivedFunc;

// The system (HS) word n of the panel's internal memory.
constexpr uint32_t HSWordAddress(uint32_t word)
{
    return MakeInternalAddress(DEV_AREA_HS, word);
}
