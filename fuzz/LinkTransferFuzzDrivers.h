#pragma once
// What the authoring-tool link reads from its peer outside the session
// states: the record that announces a file, the USB package's manifest and
// the runtime's version text. Shared by the fuzz targets and the replay of
// their kept inputs.
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/link/LinkFileInfo.h"
#include "linkwell/services/UsbManifest.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <span>

namespace transferfuzz {

// What a file record reads is written again and must read back the same.
inline void ReadFileInfo(const uint8_t* data, size_t size)
{
    const auto info = linkwell::LinkFileInfo::Parse(std::span<const uint8_t>(data, size));
    if (!info || info->name.size() > linkwell::LinkFileInfo::kMaxSentName)
        return;
    const auto again = linkwell::LinkFileInfo::Parse(info->Build());
    if (!again || again->name != info->name || again->size != info->size)
        std::abort();
}

// One manifest and one version text, with the panel's folders in a mirror of
// their own.
inline void ReadUsbManifest(const uint8_t* data, size_t size)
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
}

}  // namespace transferfuzz
