/*
 * Keeps one optional menu resource in a function-local static; a pointer from
 * InstalledMenuResource dangles once SetMenuResource has removed the resource.
 */
#include "kernit/resources/MenuResource.h"

namespace kernit {

namespace {

std::optional<MenuResource>& MenuResourceSlot()
{
    static std::optional<MenuResource> resource;
    return resource;
}

}  // namespace

void SetMenuResource(std::optional<MenuResource> resource)
{
    MenuResourceSlot() = std::move(resource);
}

const MenuResource* InstalledMenuResource()
{
    const auto& slot = MenuResourceSlot();
    return slot ? &*slot : nullptr;
}

}  // namespace kernit
