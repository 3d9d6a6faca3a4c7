// One method of a request to the remote schedule link's server, served
// against devices that answer everything.
#include "fuzz/RemoteLinkFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    remotelinkfuzz::ServeRequest(data, size);
    return 0;
}
