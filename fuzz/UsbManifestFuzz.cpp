// Reads one USB package manifest and one runtime version text.
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/UsbManifest.h"

#include <QByteArray>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir mirror;
    static const bool rooted = [] {
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        return true;
    }();
    static_cast<void>(rooted);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CUsbManifest manifest;
    _tagDOWNLOADINFO info;
    uint32_t status = 0;
    bool pathsValid = false;
    manifest.Parse(bytes, info, status, pathsValid);
    int version = 0;
    int build = 0;
    ParseBuildVersion(bytes, version, build);
    return 0;
}
