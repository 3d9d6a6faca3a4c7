/*
 * Turns the script bindings of one screen into conditions and hands them to the manager. Each
 * binding's trigger type picks the condition class, and the script it names becomes the
 * condition's single action. The result is 0 whether or not anything was added.
 */
#include "timekeep/scripts/LocalScriptFactory.h"

#include "kernit/project/ScrScriptInfo.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "timekeep/exec/ScriptSchExec.h"
#include "timekeep/scripts/LSConditions.h"
#include "timekeep/scripts/LocalScriptManager.h"

#include <vector>

namespace {

constexpr int kScreenCaller = 1;

CCondition* MakeCondition(const CScrScriptInfo& binding)
{
    switch (binding.GetTriggerType()) {
    case 1: return new CLSContinuousCondition;
    // The bit conditions keep this pointer without owning it, so the trigger device has to outlive
    // them.
    case 2: return new CLSBitCondition(LS_EDGE_RISING, binding.GetTriggerDevInfo());
    case 3: return new CLSBitCondition(LS_EDGE_FALLING, binding.GetTriggerDevInfo());
    case 4: return new CLSBitCondition(LS_EDGE_ANY, binding.GetTriggerDevInfo());
    // The timer value is passed on unchanged and counts as milliseconds.
    case 5: return new CLSTimerCondition(binding.GetTimerValue());
    default: return nullptr;
    }
}

}  // namespace

int CLocalScriptFactory::CreateLocalScriptFilter(CLocalScriptManager* manager, uint32_t screenKey)
{
    const CScreenList* screens = CScreenList::GetInstance();
    const CScreenInfo* screen = screens ? screens->GetScreenInfoObj(screenKey) : nullptr;
    if (!manager || !screen)
        return 0;
    std::vector<CScrScriptInfo*> bindings;
    screen->GetScrScriptInfo(bindings);
    for (const CScrScriptInfo* binding : bindings) {
        CCondition* condition = MakeCondition(*binding);
        if (!condition)
            continue;
        // The condition owns its action by default and the manager owns the condition, so deleting
        // the condition frees both.
        condition->AddExecObj(new CScriptSchExec(binding->GetExecScriptID(), kScreenCaller));
        manager->InsertCondObj(condition);
    }
    return 0;
}
