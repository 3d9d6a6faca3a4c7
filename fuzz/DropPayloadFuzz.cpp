/*
 * Hands the fuzzer's bytes to ReadDropBlock as one drop block.
 */
#include "fuzz/KadkitFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kadkitfuzz::ReadDropBlock(data, size);
    return 0;
}
