#include "outside/softkeys/Softkeys.h"

// The PC has a real keyboard: the virtual one has nothing to do, and every
// entry point returns at once.

extern "C" {

__attribute__((visibility("default"))) int Ordinal1(uint64_t)
{
    return 0;
}

__attribute__((visibility("default"))) int Ordinal2()
{
    return 0;
}

__attribute__((visibility("default"))) int Ordinal3()
{
    return 0;
}
}
