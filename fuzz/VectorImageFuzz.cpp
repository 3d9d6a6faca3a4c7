/*
 * Plays each input as a vector image: first byte orientation, the rest the file.
 */
#include "fuzz/VectorImageFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vectorfuzz::PlayImage(data, size);
    return 0;
}
