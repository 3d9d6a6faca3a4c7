#pragma once

#include "scriven/machine/ScriptDeviceAccess.h"

// The machine's device access through the device-memory wrappers, as the
// running project uses it.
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
    bool ReadResolvedNoting(const CResolvedDevice& device, void* destination, bool direct,
                            bool forStep, bool& mayWait, CInternalMemory::Hold* hold) override;
    bool WriteResolvedNoting(const CResolvedDevice& device, const void* source, bool& mayWait,
                             CInternalMemory::Hold* hold) override;
    bool ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, void* destination,
                   uint16_t unit) override;
    bool WriteBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, const void* source,
                    uint16_t unit) override;
    bool WriteAt(const CDeviceInfo& device, uint16_t offset, const void* source,
                 uint16_t length) override;
    bool ReadAt(const CDeviceInfo& device, uint16_t offset, void* destination) override;
};
