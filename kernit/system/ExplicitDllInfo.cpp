/*
 * Loads libraries from the program's folder, counts the holders of each library file, and keeps
 * their entry points as untyped pointers. LoadModule adds a holder under the file name and
 * ReleaseModule takes one away, so a module has to pass through both for the count to stay right.
 * A record looks an entry point up on first need and keeps the pointer until its destructor clears
 * it and releases the module.
 */
#include "kernit/system/ExplicitDllInfo.h"

#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QLibrary>

#include <map>
#include <mutex>

namespace {

// How many loaded modules hold each library file.
std::mutex g_holdersMutex;
std::map<QString, int> g_holders;

}  // namespace

CExplicitDllInfo::CExplicitDllInfo(std::unique_ptr<QLibrary> module)
    : m_module(std::move(module))
{
}

CExplicitDllInfo::~CExplicitDllInfo()
{
    if (!m_module)
        return;
    m_createInf = m_deleteInf = m_writeToIO = m_readFromIO = nullptr;
    ReleaseModule(std::move(m_module));
}

std::unique_ptr<QLibrary> CExplicitDllInfo::LoadModule(const QString& windowsName)
{
    const QString path = platform::LibraryPath(windowsName);
    if (path.isEmpty()) {
        platform::DebugLog(QStringLiteral("Library name refused: %1").arg(windowsName));
        return nullptr;
    }
    auto module = std::make_unique<QLibrary>(path);
    if (!module->load()) {
        platform::DebugLog(QStringLiteral("Library not loaded: %1").arg(module->errorString()));
        return nullptr;
    }
    std::lock_guard lock(g_holdersMutex);
    // A file not yet in the map starts at 0, so its first load gives 1. ReleaseModule searches by
    // the same fileName(), so both must use one key.
    ++g_holders[module->fileName()];
    return module;
}

void CExplicitDllInfo::ReleaseModule(std::unique_ptr<QLibrary> module)
{
    if (!module)
        return;
    {
        std::lock_guard lock(g_holdersMutex);
        auto it = g_holders.find(module->fileName());
        // With two holders the first release leaves 1 and returns; the second reaches 0, erases
        // the entry and goes on to unload.
        if (it != g_holders.end() && --it->second > 0)
            return;  // another holder still uses it; the object alone goes
        if (it != g_holders.end())
            g_holders.erase(it);
    }
    module->unload();
}

const char* CExplicitDllInfo::EntryPointName(DllEntryPoint entry)
{
    switch (entry) {
    case DllEntryPoint::CreateInf: return "CreateInfInstance";
    case DllEntryPoint::DeleteInf: return "DeleteInfInstance";
    case DllEntryPoint::WriteToIO: return "WriteToIO";
    case DllEntryPoint::ReadFromIO: return "ReadFromIO";
    }
    return "";
}

void*& CExplicitDllInfo::Slot(DllEntryPoint entry)
{
    switch (entry) {
    case DllEntryPoint::CreateInf: return m_createInf;
    case DllEntryPoint::DeleteInf: return m_deleteInf;
    case DllEntryPoint::WriteToIO: return m_writeToIO;
    case DllEntryPoint::ReadFromIO: break;
    }
    return m_readFromIO;
}

void* CExplicitDllInfo::ResolveEntryPoint(DllEntryPoint entry)
{
    // A reference, so the look-up result lands in the member itself and the matching getter
    // returns it too.
    void*& slot = Slot(entry);
    if (slot || !m_module)
        return slot;
    slot = reinterpret_cast<void*>(m_module->resolve(EntryPointName(entry)));
    if (!slot)
        platform::DebugLog(QStringLiteral("Entry point %1 not found in %2")
                               .arg(QLatin1String(EntryPointName(entry)), m_module->fileName()));
    return slot;
}
