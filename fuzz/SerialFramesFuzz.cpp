// Decodes headers and blocks of the serial channel's line code.
#include "fuzz/LinkFrameFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkframefuzz::DecodeSerialFrames(data, size);
    return 0;
}
