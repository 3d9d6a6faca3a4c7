/*
 * Gives the process-wide slot a way to create the manager, and has the destructor tell it to
 * forget.
 */
#include "kernit/system/GPIOManager.h"

kernit::SingletonSlot<CGPIOManager> CGPIOManager::t_pGPIOManager;

CGPIOManager* CGPIOManager::Instance()
{
    return t_pGPIOManager.Instance([] { return new CGPIOManager; });
}

void CGPIOManager::ResetForTesting()
{
    t_pGPIOManager.ResetForTesting();
}

CGPIOManager::~CGPIOManager()
{
    t_pGPIOManager.Forget(this);
}
