// Feeds a stream of datagrams, fragments among them, to one UDP link.
#include "fuzz/LinkFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkfuzz::Reassemble(data, size);
    return 0;
}
