#pragma once

// A mirror folder for the recipe fuzz targets, made once per process: the
// recipe memory file and the CSV files land there.

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace recipefuzz {

inline void EnsureMirror()
{
    static QTemporaryDir root;
    static const bool made = [] {
        CProductInfo::SetPath(PATH_PRJROOT, root.path());
        CProductInfo::SetPath(PATH_RCPBIN, root.path() + QStringLiteral("\\FlashDisk\\RcpBin\\"));
        QDir().mkpath(root.path() + QStringLiteral("/FlashDisk/RcpBin"));
        QDir().mkpath(root.path() + QStringLiteral("/FlashDisk/data"));
        QDir().mkpath(root.path() + QStringLiteral("/Storage Card/Nim_Recipe"));
        return true;
    }();
    (void)made;
}

}  // namespace recipefuzz
