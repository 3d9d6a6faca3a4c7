/*
 * Saves the current resource module before replacing it, so helpers nested in scope order unwind
 * to the first module.
 */
#include "devrun/controls/ResourceHelper.h"

CResourceHelper::CResourceHelper(const ResourceModule& module) : m_hSaved(GetCurrentResourceModule())
{
    SetCurrentResourceModule(module);
}

CResourceHelper::~CResourceHelper()
{
    SetCurrentResourceModule(m_hSaved);
}

ResourceModule GetCollectorResourceModule()
{
    return ResourceModule{QStringLiteral(":/devrun")};
}
