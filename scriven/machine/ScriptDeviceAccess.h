#pragma once

#include "include/DeviceInfo.h"
#include "tagpool/access/ResolvedDevice.h"

#include <cstdint>

// The few device operations the script machine makes. The machine reaches
// devices only through this door, so its loops can be run against a store of
// their own (tests, fuzzing) and the device-memory wrappers are bound in one
// place.
class CScriptDeviceAccess {
public:
    virtual ~CScriptDeviceAccess() = default;

    // The registered (monitored) copy of the value; true only when its status
    // says valid.
    virtual bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) = 0;
    // An immediate read from the device. `forStep` is the read of an increment
    // or decrement, which waits for the link like any other caller; a plain
    // value read does not.
    virtual bool ReadDirect(const CDeviceInfo& device, void* destination, bool forStep) = 0;
    // A write that is also stored at once, so the next drawing shows it.
    virtual bool Write(const CDeviceInfo& device, const void* source, int length) = 0;

    // The same three for a device of the machine's own instructions: a
    // script names its devices as constants, so the machine resolves each once
    // (its value's length, and where an internal value lies) and reads and
    // writes it through these. An access that keeps its own store takes them
    // as the plain forms, which is what these do unless overridden.
    virtual bool ReadResolvedMonitored(const CResolvedDevice& device, void* destination)
    {
        return ReadMonitored(device.info, destination, device.length);
    }
    virtual bool ReadResolvedDirect(const CResolvedDevice& device, void* destination, bool forStep)
    {
        return ReadDirect(device.info, destination, forStep);
    }
    virtual bool WriteResolved(const CResolvedDevice& device, const void* source)
    {
        return Write(device.info, source, device.length);
    }
    // Whether an access to the device may have waited (for a link, another
    // program, a slow store), so that the machine looks at its watchdog's
    // clock at once after it. Only an access that knows its device lies in
    // this process's memory says no.
    virtual bool MayWait(const CResolvedDevice&) { return true; }
    // A resolved read (immediate when `direct`, else of the monitored copy)
    // or write, with MayWait's answer for it taken before the access: the
    // machine's loop asks both on every pass, and an access that knows where
    // its devices lie answers them with one look. `hold`, when given, is the
    // loop's hold of the internal memory's lock over its run of accesses: an
    // access that reaches the internal memory's quick places may keep it,
    // any other gives it back first. By default, the two calls, the hold
    // given back.
    virtual bool ReadResolvedNoting(const CResolvedDevice& device, void* destination, bool direct,
                                    bool forStep, bool& mayWait, CInternalMemory::Hold* hold)
    {
        if (hold)
            hold->Release();
        mayWait = MayWait(device);
        return direct ? ReadResolvedDirect(device, destination, forStep)
                      : ReadResolvedMonitored(device, destination);
    }
    virtual bool WriteResolvedNoting(const CResolvedDevice& device, const void* source, bool& mayWait,
                                     CInternalMemory::Hold* hold)
    {
        if (hold)
            hold->Release();
        mayWait = MayWait(device);
        return WriteResolved(device, source);
    }

    // The standard functions' device blocks: `count` consecutive values of
    // `unit` bytes each (count x unit bytes in all), starting `offset` units
    // after the device. A read is immediate and true only when the whole
    // block was read.
    virtual bool ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count,
                           void* destination, uint16_t unit) = 0;
    virtual bool WriteBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count,
                            const void* source, uint16_t unit) = 0;
    // One value `offset` units after the device: written (and stored at
    // once), or read at once into a destination of the device's size.
    virtual bool WriteAt(const CDeviceInfo& device, uint16_t offset, const void* source,
                         uint16_t length) = 0;
    virtual bool ReadAt(const CDeviceInfo& device, uint16_t offset, void* destination) = 0;

    // The access every machine uses: the one installed, or else the
    // device-memory wrappers.
    static CScriptDeviceAccess& Current();
    // Installs an access for the whole process (nullptr restores the
    // default). The caller keeps ownership.
    static void Install(CScriptDeviceAccess* access);
};
