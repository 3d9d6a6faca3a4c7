#pragma once

// A download package as the project install unpacks it: parts written as
// data files, the image library split into image files and its index; and
// the same bytes as a data file read by each of the merges' readers.
#include "linkwell/HMIDataFileInfo.h"
#include "linkwell/HMIDataUnmarshall.h"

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

}  // namespace linkpackagefuzz
