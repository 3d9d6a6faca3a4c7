// Reads one screen file, or a script or screen monitor list (the first byte
// chooses), into a fresh screen list.
#include "fuzz/ProjectFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    projectfuzz::ReadScreenFile(data, size);
    return 0;
}
