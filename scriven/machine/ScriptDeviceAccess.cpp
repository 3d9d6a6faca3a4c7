#include "scriven/machine/ScriptDeviceAccess.h"

#include <atomic>

namespace {

// Without device memory every access fails, as a device that cannot be
// reached does.
class CNoDeviceAccess final : public CScriptDeviceAccess {
public:
    bool ReadMonitored(const CDeviceInfo&, void*, int) override { return false; }
    bool ReadDirect(const CDeviceInfo&, void*, bool) override { return false; }
    bool Write(const CDeviceInfo&, const void*, int) override { return false; }
};

std::atomic<CScriptDeviceAccess*> t_installed{nullptr};

}  // namespace

CScriptDeviceAccess& CScriptDeviceAccess::Current()
{
    static CNoDeviceAccess none;
    CScriptDeviceAccess* installed = t_installed.load(std::memory_order_acquire);
    return installed ? *installed : none;
}

void CScriptDeviceAccess::Install(CScriptDeviceAccess* access)
{
    t_installed.store(access, std::memory_order_release);
}
