#include "tagpool/memory/InternalMemoryCollectorBase.h"

#include <atomic>

namespace {
std::atomic<CInternalMemoryCollectorBase*> g_active{nullptr};
}

CInternalMemoryCollectorBase::~CInternalMemoryCollectorBase()
{
    // A collector that goes away must not stay reachable from the areas.
    CInternalMemoryCollectorBase* self = this;
    g_active.compare_exchange_strong(self, nullptr);
}

CInternalMemoryCollectorBase* CInternalMemoryCollectorBase::GetActive()
{
    return g_active.load();
}

void CInternalMemoryCollectorBase::SetActive(CInternalMemoryCollectorBase* collector)
{
    g_active.store(collector);
}
