#pragma once

#include "include/DeviceInfo.h"

#include <atomic>
#include <cstdint>

// What the internal memory asks of the collector that mirrors the panel's
// internal devices: enrol a device for the poll, send a local write on to the
// panel, tell whether values are being copied in from the panel, and which
// system devices are the panel's. The collector registers itself as the
// active one while it exists; with none active, the local areas are all there
// is and nothing is enrolled or sent.
class CInternalMemoryCollectorBase {
public:
    virtual ~CInternalMemoryCollectorBase();

    // Enrols (or refreshes) the device; 1 when it was enrolled already, so a
    // value has been fetched for it, 0 otherwise.
    virtual int AddDevice(CDeviceInfo device, int permanent) = 0;
    // Sends count values of the device to the panel; 1 on success.
    virtual int WriteDevice(CDeviceInfo device, int count, const void* source, int length) = 0;
    // 1 while a poll writes panel values into the local areas.
    virtual int IsCopingData() = 0;
    // 1 when the system device is the panel's.
    virtual int IsSyncHSDevice(CDeviceInfo device) = 0;
    // Told before a global window's screen word (HS 11 or 12) is stored.
    virtual void ChangeGlobalScreen(CDeviceInfo device, const void* source, int length) = 0;

    // Inline: every access to the internal areas asks it.
    static CInternalMemoryCollectorBase* GetActive() { return t_active.load(); }
    // The collector in force; null withdraws it.
    static void SetActive(CInternalMemoryCollectorBase* collector);

private:
    static std::atomic<CInternalMemoryCollectorBase*> t_active;
};
