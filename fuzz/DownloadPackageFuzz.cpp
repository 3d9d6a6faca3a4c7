// Unpacks one download package into a temporary project folder.
#include "fuzz/LinkPackageFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkpackagefuzz::UnpackPackage(data, size);
    return 0;
}
