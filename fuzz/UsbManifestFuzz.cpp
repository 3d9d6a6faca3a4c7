// Reads one USB package manifest and one runtime version text.
#include "fuzz/LinkTransferFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    transferfuzz::ReadUsbManifest(data, size);
    return 0;
}
