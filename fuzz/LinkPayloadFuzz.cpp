// Parses one datagram of the link protocol.
#include "fuzz/LinkFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkfuzz::ParseDatagram(data, size);
    return 0;
}
