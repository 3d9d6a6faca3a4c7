// Reads one property.dat, then the PC-runtime block and the display list it
// carries.
#include "fuzz/ProjectFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    projectfuzz::ReadPropertyFile(data, size);
    return 0;
}
