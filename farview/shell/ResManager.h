#pragma once

#include <QString>

#include <cstdint>

class CLanguageBundle;

// Resource scope: while one exists, texts and templates come from the loaded
// FarviewText bundle; outside every scope they come from the program's own
// small table. Constructing one saves the current resource bundle and makes
// FarviewText current when it is loaded; destroying it puts the saved one back.
class CResManager {
public:
    CResManager();
    virtual ~CResManager();
    CResManager(const CResManager&) = delete;
    CResManager& operator=(const CResManager&) = delete;

    // The current resource bundle; null means the program's own resources.
    static const CLanguageBundle* Current();
    // The string with that number from the current resources; empty when none.
    static QString LoadString(uint32_t id);

private:
    const CLanguageBundle* m_saved;
};
