// Builds a mirror from the bytes, saves it as a project document, opens the
// document into a fresh mirror and aborts where what came back breaks the
// document's promise.
#include "fuzz/ProjectRoundTripFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    roundtripfuzz::SaveAndOpen(data, size);
    return 0;
}
