#include "kernit/system/GPIOManager.h"

CGPIOManager* CGPIOManager::t_pGPIOManager = nullptr;

CGPIOManager* CGPIOManager::Instance()
{
    if (!t_pGPIOManager)
        t_pGPIOManager = new CGPIOManager;
    return t_pGPIOManager;
}

void CGPIOManager::ResetForTesting()
{
    delete t_pGPIOManager;
}

CGPIOManager::~CGPIOManager()
{
    if (t_pGPIOManager == this)
        t_pGPIOManager = nullptr;
}
