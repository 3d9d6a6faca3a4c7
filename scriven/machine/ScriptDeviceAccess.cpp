/*
 * Holds the process-wide device access in one atomic pointer, where null selects the wrappers.
 */
#include "scriven/machine/ScriptDeviceAccess.h"

#include "scriven/machine/ActionMemWrapAccess.h"

#include <atomic>

namespace {

std::atomic<CScriptDeviceAccess*> t_installed{nullptr};

}  // namespace

CScriptDeviceAccess& CScriptDeviceAccess::Current()
{
    static CActionMemWrapAccess wrappers;
    CScriptDeviceAccess* installed = t_installed.load(std::memory_order_acquire);
    return installed ? *installed : wrappers;
}

void CScriptDeviceAccess::Install(CScriptDeviceAccess* access)
{
    // Pairs with the acquire in Current: a thread that sees the new pointer also sees the object's
    // setup before it.
    t_installed.store(access, std::memory_order_release);
}
