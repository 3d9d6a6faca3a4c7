// Takes frames out of the Ethernet channel's receive buffer.
#include "fuzz/LinkFrameFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkframefuzz::TakeEthFrames(data, size);
    return 0;
}
