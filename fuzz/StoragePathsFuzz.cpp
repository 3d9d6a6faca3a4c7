// Reads the storage-path entries of a package header into a download record.
#include "fuzz/LinkPackageFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkpackagefuzz::ReadStoragePaths(data, size);
    return 0;
}
