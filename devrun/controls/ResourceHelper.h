#pragma once

#include "kernit/resources/ResourceModule.h"

// Makes a module's resources current for as long as it lives, and puts the
// module that was current before back when it goes. A dialog of the
// collector library runs inside one, so its resources come from the library.
class CResourceHelper {
public:
    explicit CResourceHelper(const ResourceModule& module);
    virtual ~CResourceHelper();
    // A copy puts back the same module as the original.
    CResourceHelper(const CResourceHelper&) = default;
    CResourceHelper& operator=(const CResourceHelper&) = default;

private:
    ResourceModule m_hSaved;
};

// The collector library's own resources.
ResourceModule GetCollectorResourceModule();
