/*
 * Keeps the program's and the current resource module and turns a resource number into a path
 * beneath a module's root.
 */
#include "kernit/resources/ResourceModule.h"

#include <optional>

namespace {

const ResourceModule kProgramResources{QStringLiteral(":/farview")};

ResourceModule g_programOverride;
std::optional<ResourceModule> g_current;

}  // namespace

ResourceModule GetProgramResourceModule()
{
    // An empty root marks the override as unset.
    return g_programOverride.root.isEmpty() ? kProgramResources : g_programOverride;
}

void SetProgramResourceModuleForTesting(const ResourceModule& module)
{
    g_programOverride = module;
    // Dropping the current module lets GetCurrentResourceModule follow the new program module at
    // once, not one set earlier.
    g_current.reset();
}

ResourceModule GetCurrentResourceModule()
{
    return g_current ? *g_current : GetProgramResourceModule();
}

void SetCurrentResourceModule(const ResourceModule& module)
{
    g_current = module;
}

QString BitmapResourcePath(const ResourceModule& module, unsigned id)
{
    return module.root + QStringLiteral("/bitmaps/") + QString::number(id) + QStringLiteral(".bmp");
}

QString FileResourcePath(const ResourceModule& module, unsigned id)
{
    return module.root + QStringLiteral("/files/") + QString::number(id);
}
