#include "fuzz/ScreenDataFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    screenfuzz::BuildScreen(data, size);
    return 0;
}
