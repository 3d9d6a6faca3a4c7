#include "farview/runtime/ScreenManager.h"

#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"

namespace {

// Screen kinds: display 0 shows base screens, display d > 0 its own kind.
constexpr uint32_t kBaseScreenKind = 0x6;
constexpr uint32_t kExtScreenKind = 0x10;

}  // namespace

uint32_t CScreenManager::ScreenId(uint32_t number) const
{
    const uint32_t kind = m_displayId == 0 ? kBaseScreenKind : (kExtScreenKind | m_displayId);
    return (number & 0xFFFF) | kind << 16;
}

CScreenManager* CScreenManager::CreateForDisplay(uint8_t display, std::recursive_mutex* screenChangeLock,
                                                 QWidget* parent)
{
    auto* manager = new CScreenManager(parent);
    manager->SetMouseMoveEvent(nullptr);
    manager->SetScreenChangeLock(screenChangeLock);
    manager->SetDisplay(display);
    manager->resize(int(manager->m_width), int(manager->m_height));
    manager->Init();
    if (CScreenList* list = CScreenList::GetInstance())
        list->UpdateDispHandle(display, manager->WindowId());
    manager->CreateBackBuffer();
    return manager;
}

int CScreenManager::ShowFirstScreen(uint32_t number)
{
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->SetCurBaseScreen(m_displayId, number);
    OnGotoScreen(number, kGotoPrepare);
    return ShowScreen(ScreenId(number));
}

// The change itself comes next; until then a goto does nothing.
intptr_t CScreenManager::OnGotoScreen(uintptr_t, intptr_t)
{
    return 0;
}

intptr_t CScreenManager::OnPauseRuntime(uintptr_t, intptr_t)
{
    return 0;
}

intptr_t CScreenManager::OnResumeRuntime(uintptr_t, intptr_t)
{
    return 0;
}
