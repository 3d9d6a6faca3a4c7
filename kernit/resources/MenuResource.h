#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kernit {

// What the font manager hands the dialogs: the face name and size of the
// system dialogs and its menu-resource INI (a value by section and key,
// nothing when the key is absent). The font manager publishes it from the
// core; the dialogs read it, so neither needs the other's library part.
struct MenuResource {
    QString faceName;
    int fontSize = 0;
    std::function<std::optional<QString>(const QString& section, const QString& key)> value;
};

// Installs (or, with nothing, removes) the published resources.
void SetMenuResource(std::optional<MenuResource> resource);
// The installed resources, or null when none are.
const MenuResource* InstalledMenuResource();

}  // namespace kernit
