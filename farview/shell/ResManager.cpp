#include "farview/shell/ResManager.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/shell/LanguageResources.h"
#include "kadkit/KadResourceUtil.h"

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

namespace {
// The common controls read resources named without a module (the progress
// pictures) from the same bundle.
void MakeCurrent(const CLanguageBundle* bundle)
{
    g_current.store(bundle);
    kadkit::SetCurrentResourceModule(bundle ? bundle->ResourceRoot() : QString());
}
}  // namespace

CResManager::CResManager() : m_saved(g_current.load())
{
    const CLanguageResources* res = CLanguageResources::GetInstance();
    if (res && res->Text().IsLoaded())
        MakeCurrent(&res->Text());
}

CResManager::~CResManager()
{
    MakeCurrent(m_saved);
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
