// The discovery datagrams on both sides.
#include "fuzz/DiscoveryFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    discoveryfuzz::ProbeAndAnswer(data, size);
    return 0;
}
