#include "tagpool/memory/InternalMemoryCollectorBase.h"

std::atomic<CInternalMemoryCollectorBase*> CInternalMemoryCollectorBase::t_active{nullptr};

CInternalMemoryCollectorBase::~CInternalMemoryCollectorBase()
{
    // A collector that goes away must not stay reachable from the areas.
    CInternalMemoryCollectorBase* self = this;
    t_active.compare_exchange_strong(self, nullptr);
}

void CInternalMemoryCollectorBase::SetActive(CInternalMemoryCollectorBase* collector)
{
    t_active.store(collector);
}
