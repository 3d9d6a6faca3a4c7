// Reads the bytes as the runtime view reads its boot-command file, line by line.
#include "fuzz/BootFileFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bootfuzz::ReadLines(data, size);
    return 0;
}
