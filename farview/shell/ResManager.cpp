#include "farview/shell/ResManager.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/shell/LanguageResources.h"

#include <atomic>

namespace {
std::atomic<const CLanguageBundle*> g_current{nullptr};

// The texts the program shows before its language bundle is loaded.
QString OwnString(uint32_t id)
{
    switch (id) {
    case 100:
        return QStringLiteral("Cannot initialize drag and drop and the clipboard. Check the desktop session.");
    case 104:
        return QStringLiteral("Cannot initialize the network sockets.");
    default:
        return {};
    }
}
}  // namespace

CResManager::CResManager() : m_saved(g_current.load())
{
    const CLanguageResources* res = CLanguageResources::GetInstance();
    if (res && res->Text().IsLoaded())
        g_current.store(&res->Text());
}

CResManager::~CResManager()
{
    g_current.store(m_saved);
}

const CLanguageBundle* CResManager::Current()
{
    return g_current.load();
}

QString CResManager::LoadString(uint32_t id)
{
    const CLanguageBundle* bundle = Current();
    return bundle ? bundle->LoadString(id) : OwnString(id);
}
