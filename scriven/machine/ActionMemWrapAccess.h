#pragma once

#include "scriven/machine/ScriptDeviceAccess.h"
#include "tagpool/access/DeviceRoute.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"

// The machine's device access through the device-memory wrappers, as the
// running project uses it. The resolved accesses with their wait are inline:
// the machine's loop calls them by name on every pass when this is the
// access it has.
class CActionMemWrapAccess final : public CScriptDeviceAccess {
public:
    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override;
    bool ReadDirect(const CDeviceInfo& device, void* destination, bool forStep) override;
    bool Write(const CDeviceInfo& device, const void* source, int length) override;
    bool ReadResolvedMonitored(const CResolvedDevice& device, void* destination) override;
    bool ReadResolvedDirect(const CResolvedDevice& device, void* destination,
                            bool forStep) override;
    bool WriteResolved(const CResolvedDevice& device, const void* source) override;
    bool MayWait(const CResolvedDevice& device) override;
    // A value with a place in the internal memory is read and written there
    // as the wrappers do, and may have waited only where
    // ReachesOnlyLocalMemory says so: the system area, a screen device of the
    // PC, a mirrored panel.
    bool ReadResolvedNoting(const CResolvedDevice& device, void* destination, bool direct,
                            bool forStep, bool& mayWait, CInternalMemory::Hold* hold) override
    {
        CInternalMemory* internal = direct ? PlacedInternally(device) : nullptr;
        if (!internal)
            return CScriptDeviceAccess::ReadResolvedNoting(device, destination, direct, forStep,
                                                           mayWait, hold);
        mayWait = device.place.area == DEV_AREA_HS || CInternalMemoryCollectorBase::GetActive() ||
                  tagpool::route::IsPcScreenDevice(device.info);
        return hold ? internal->ReadPlace(device.info, device.place, destination, *hold)
                    : internal->ReadPlace(device.info, device.place, destination);
    }
    bool WriteResolvedNoting(const CResolvedDevice& device, const void* source, bool& mayWait,
                             CInternalMemory::Hold* hold) override
    {
        CInternalMemory* internal = PlacedInternally(device);
        if (!internal)
            return CScriptDeviceAccess::WriteResolvedNoting(device, source, mayWait, hold);
        const bool screen = tagpool::route::IsPcScreenDevice(device.info);
        mayWait = screen || device.place.area == DEV_AREA_HS ||
                  CInternalMemoryCollectorBase::GetActive();
        if (screen)
            return WriteScreen(device, source, hold);
        return hold ? internal->WritePlace(device.info, device.place, source, *hold)
                    : internal->WritePlace(device.info, device.place, source);
    }
    bool ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, void* destination,
                   uint16_t unit) override;
    bool WriteBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, const void* source,
                    uint16_t unit) override;
    bool WriteAt(const CDeviceInfo& device, uint16_t offset, const void* source,
                 uint16_t length) override;
    bool ReadAt(const CDeviceInfo& device, uint16_t offset, void* destination) override;

private:
    // The internal memory when the device's value has a place of its own
    // there (the quick forms above serve it), else null.
    static CInternalMemory* PlacedInternally(const CResolvedDevice& device)
    {
        if (!device.info.m_bInternal ||
            device.place.form == CInternalMemory::Place::Form::Record)
            return nullptr;
        return CInternalMemory::GetInstance();
    }
    static bool WriteScreen(const CResolvedDevice& device, const void* source,
                            CInternalMemory::Hold* hold);
};
