#pragma once

// A download package as the project install unpacks it: parts written as
// data files, the image library split into image files and its index; the
// same bytes as a data file read by each of the merges' readers; and the
// storage-path entries of a package header.
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/package/HMIDataFileInfo.h"
#include "linkwell/package/HMIDataUnmarshall.h"
#include "linkwell/services/NimBDUtil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace linkpackagefuzz {

inline void UnpackPackage(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        return;
    const QString package = dir.filePath(QStringLiteral("package.bin"));
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    CScrDataFileInfo screens;
    CImageLibFileInfo images;
    CScrMonDevDataFileInfo monitors;
    for (CHMIDataFileInfo* reader : {static_cast<CHMIDataFileInfo*>(&screens), static_cast<CHMIDataFileInfo*>(&images),
                                     static_cast<CHMIDataFileInfo*>(&monitors)}) {
        if (!reader->Open(package))
            continue;
        for (reader->First(); !reader->AtEnd(); reader->Next())
            reader->Record(reader->CurrentKey());
    }
    // Each input starts from empty folders.
    QDir(dir.filePath(QStringLiteral("data"))).removeRecursively();
    QDir(dir.filePath(QStringLiteral("images"))).removeRecursively();
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    CHMIDataUnmarshall unmarshall(dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("images")));
    QByteArray handedBack;
    unmarshall.Unmarshall(package, handedBack);
}

// The entries into a download record, in a mirror whose flash disk exists so
// that entries get past the root test.
inline void ReadStoragePaths(const uint8_t* data, size_t size)
{
    static QTemporaryDir mirror;
    const QString previous = CProductInfo::PathText(PATH_PRJROOT);
    CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
    QDir(mirror.path()).mkpath(QStringLiteral("FlashDisk"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    uint32_t status = 0;
    size_t cursor = 0;
    _tagDOWNLOADINFO info;
    CNimBDUtil().ParseStoragePaths(status, bytes, cursor, info);
    CProductInfo::SetPath(PATH_PRJROOT, previous);
}

}  // namespace linkpackagefuzz
