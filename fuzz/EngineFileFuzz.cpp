// Reads one engine file: its head, then its section through the engine that
// claims the code (stand-in engines that read length-led records).
#include "fuzz/EngineFileFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enginefuzz::ParseEngineFile(data, size);
    return 0;
}
