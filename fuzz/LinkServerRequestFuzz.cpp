// One method of a request to the PC's NVRAM or file server.
#include "fuzz/LinkServerFuzzDriver.h"
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Writes land in a mirror of the run's own.
    static QTemporaryDir mirror;
    CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    linkserverfuzz::ServeRequest(data, size);
    return 0;
}
