#pragma once

#include "kernit/system/Singleton.h"

#include <cstdint>

// Selects a general-purpose I/O line of the panel.
using GPIO_TYPE = int32_t;

// The panel's general-purpose I/O. The PC has none: every operation does
// nothing, reads give 0 and writes succeed.
class CGPIOManager {
public:
    static CGPIOManager* Instance();
    static CGPIOManager* GetInstance() { return t_pGPIOManager.GetInstance(); }
    static void ResetForTesting();

    ~CGPIOManager();

    void Init() {}
    void Close() {}
    uint32_t Read(GPIO_TYPE, uint32_t) { return 0; }
    bool Write(GPIO_TYPE, uint32_t) { return true; }

private:
    CGPIOManager() = default;

    static kernit::SingletonSlot<CGPIOManager> t_pGPIOManager;
};
