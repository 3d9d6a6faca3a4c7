// The record that announces a file on the authoring-tool link, as a receiver
// reads it.
#include "fuzz/LinkTransferFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    transferfuzz::ReadFileInfo(data, size);
    return 0;
}
