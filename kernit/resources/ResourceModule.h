#pragma once

#include <QString>

// A module whose resources the program looks in, in place of a module
// handle: the folder under which the module's resource bundle is mapped
// (":/devrun" for a library's own bundle, the root at which a language
// folder's bundle was registered). Resources inside are files named by kind
// and number, so they keep the numbers their callers use: bitmap 136 is
// "<root>/bitmaps/136.bmp".
struct ResourceModule {
    QString root;
    bool operator==(const ResourceModule&) const = default;
};

// The program's own resources: where resources are looked up unless a module
// is made current.
ResourceModule GetProgramResourceModule();
// Tests point the program's resources elsewhere; an empty root restores them.
void SetProgramResourceModuleForTesting(const ResourceModule& module);

// The module resources are looked up in now (the program's own until one is
// made current). Windows and their resources live on the user-interface
// thread, and so does this.
ResourceModule GetCurrentResourceModule();
void SetCurrentResourceModule(const ResourceModule& module);

// The file of bitmap `id` in module.
QString BitmapResourcePath(const ResourceModule& module, unsigned id);
// The file of the resource of type "FILE" with number `id` in module.
QString FileResourcePath(const ResourceModule& module, unsigned id);
