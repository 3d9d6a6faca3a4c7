/*
 * Passes screen script calls on to one CLocalScriptManager, which the CScreenScripts object
 * creates and owns. Suspend comes before a new screen is built, BuildFor fills the same manager
 * for the new screen id, and Resume follows. InstallScreenScripts registers the maker through
 * which CScreenManager obtains such objects.
 */
#include "farview/runtime/ScreenScripts.h"

#include "timekeep/scripts/LocalScriptFactory.h"
#include "timekeep/scripts/LocalScriptManager.h"

namespace {

// The manager's status while its threads run.
constexpr int kScriptsRunning = 1;

}  // namespace

CScreenScripts::CScreenScripts() : m_manager(std::make_unique<CLocalScriptManager>()) {}

// Defined where CLocalScriptManager is a complete type, since unique_ptr cannot delete a
// forward-declared one.
CScreenScripts::~CScreenScripts() = default;

void CScreenScripts::Init()
{
    m_manager->Init();
}

void CScreenScripts::Close()
{
    m_manager->Close();
}

void CScreenScripts::SetScanDrawing(bool drawing)
{
    m_manager->SetScanDrawing(drawing);
}

void CScreenScripts::Suspend()
{
    // Parking needs running threads; a manager without them only drops the
    // old screen's conditions.
    if (m_manager->GetCurrentStatus() == kScriptsRunning)
        m_manager->Suspend();
    else
        m_manager->ClearCondObjList();
}

void CScreenScripts::BuildFor(uint32_t screenId)
{
    CLocalScriptFactory::CreateLocalScriptFilter(m_manager.get(), screenId);
}

void CScreenScripts::Resume()
{
    m_manager->Resume();
}

void InstallScreenScripts(bool replace)
{
    if (!replace && CScreenManager::HasLocalScriptMaker())
        return;
    CScreenManager::SetLocalScriptMaker([] { return std::make_unique<CScreenScripts>(); });
}
