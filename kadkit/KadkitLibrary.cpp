#include "kadkit/KadkitLibrary.h"

#include "kadkit/KadResourceUtil.h"

namespace kadkit {

CKadResourceUtil& KadkitResources()
{
    static CKadResourceUtil loader;
    return loader;
}

void KadkitAttach()
{
    const QString name = QStringLiteral("KadkitRes.dll");
    if (!KadkitResources().LoadResource(nullptr, QStringLiteral("Farview 2.10"), name))
        KadkitResources().LoadResource(name);
}

void KadkitDetach()
{
    KadkitResources().UnloadResource();
}

}  // namespace kadkit
