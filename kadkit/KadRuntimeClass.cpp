/*
 * Creates items through class descriptors, walks their chain of bases and finds them by name in
 * one mutex-guarded list. The list holds plain pointers, so a registered descriptor must outlive
 * its use.
 */
#include "kadkit/KadRuntimeClass.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
std::mutex& ListMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Built on first use, because other files register during static initialisation, when a plain
// global here might not exist yet.
std::vector<const CKadRuntimeClass*>& List()
{
    static std::vector<const CKadRuntimeClass*> list;
    return list;
}
}  // namespace

CKadkitItem* CKadRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// A class counts as derived from itself; a null base gives false.
bool CKadRuntimeClass::IsDerivedFrom(const CKadRuntimeClass* base) const
{
    for (const CKadRuntimeClass* cls = this; cls; cls = cls->m_pBaseClass) {
        if (cls == base)
            return true;
    }
    return false;
}

void CKadRuntimeClass::Register(const CKadRuntimeClass* cls)
{
    std::lock_guard lock(ListMutex());
    if (std::find(List().begin(), List().end(), cls) == List().end())
        List().push_back(cls);
}

const CKadRuntimeClass* CKadRuntimeClass::FromName(const QString& name)
{
    std::lock_guard lock(ListMutex());
    // If two descriptors share a name, the one registered first is found.
    for (const CKadRuntimeClass* cls : List()) {
        if (name == QLatin1String(cls->m_lpszClassName))
            return cls;
    }
    return nullptr;
}
