// Hands one command of the authoring tool to the session machine.
#include "fuzz/SessionTokenFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sessionfuzz::HandToken(data, size);
    return 0;
}
