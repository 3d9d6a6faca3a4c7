/*
 * Forwards numbered calls to a library that is looked up at the first call needing it. Call hands
 * everything to the test hook when one is set; otherwise it loads once and goes through the table
 * of resolved entries, where a missing library or entry leaves a null that ends the call quietly.
 */
#include "farview/shell/Softkeys.h"

#include "kernit/system/ExplicitDllInfo.h"
#include "outside/softkeys/Softkeys.h"

namespace {

constexpr const char* kEntryNames[3] = {"Ordinal1", "Ordinal2", "Ordinal3"};

CSoftkeys::CallHook& Hook()
{
    static CSoftkeys::CallHook hook;
    return hook;
}

}  // namespace

CSoftkeys& CSoftkeys::Instance()
{
    static CSoftkeys softkeys;
    return softkeys;
}

// The library stays loaded until the program ends: the frame's last call
// comes as the program goes down.
CSoftkeys::~CSoftkeys() = default;

void CSoftkeys::SetCallHookForTesting(CallHook hook)
{
    Hook() = std::move(hook);
}

void CSoftkeys::Load()
{
    // Set before the attempt, so a failed load is not tried again at each later call.
    m_tried = true;
    m_library = CExplicitDllInfo::LoadModule(QStringLiteral("Softkeys.dll"));
    if (!m_library)
        return;
    for (int i = 0; i < 3; ++i)
        m_entries[i] = reinterpret_cast<void*>(m_library->resolve(kEntryNames[i]));
}

void CSoftkeys::Call(int ordinal, uint64_t window)
{
    if (Hook()) {
        Hook()(ordinal, window);
        return;
    }
    if (ordinal < 1 || ordinal > 3)
        return;
    if (!m_tried)
        Load();
    // Ordinals count from 1, the table from 0: ordinal 3 uses m_entries[2].
    void* entry = m_entries[ordinal - 1];
    if (!entry)
        return;
    if (ordinal == 1)
        reinterpret_cast<PFN_SoftkeysInit>(entry)(window);
    else
        reinterpret_cast<PFN_SoftkeysStart>(entry)();
}
