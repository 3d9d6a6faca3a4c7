#pragma once

#include "linkwell/package/HMIDataUnmarshall.h"
#include "testsupport/DownloadPackage.h"
#include "tools/sampleproject/SampleProject.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace linktest {

// The sample project's data files as its writer writes them (name relative
// to the data folder, bytes), the files a link carries when it downloads a
// project; or those of another folder of its flash disk ("PLCDrvs").
inline std::map<QString, QByteArray> SampleProjectFiles(const QString& folder = QStringLiteral("data"))
{
    std::map<QString, QByteArray> files;
    QTemporaryDir dir;
    if (!dir.isValid() || !sampleproject::WriteSample(dir.path()))
        return files;
    const QString data = dir.path() + QLatin1Char('/') + QLatin1String(sampleproject::kPanelFolder) +
                         QStringLiteral("/FlashDisk/") + folder;
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files[path.mid(data.size() + 1)] = file.readAll();
    }
    return files;
}

// The part type each data file travels as (the image index excepted: its
// part carries the images too).
inline std::map<QString, uint16_t> PartTypesByName()
{
    std::map<QString, uint16_t> types;
    for (uint32_t type = 0; type <= 0xFFFF; ++type) {
        const QString name = CHMIDataUnmarshall::PartFileName(static_cast<uint16_t>(type));
        if (!name.isEmpty() && type != CHMIDataUnmarshall::kImageLibraryPart)
            types[name] = static_cast<uint16_t>(type);
    }
    return types;
}

// The sample's data files as one download package, each its own part (the
// image index travels with the images, apart); each file's part goes into
// parts by name.
inline QByteArray SamplePackage(std::map<QString, QByteArray>& parts)
{
    const std::map<QString, uint16_t> types = PartTypesByName();
    QByteArray package;
    for (const auto& [name, bytes] : SampleProjectFiles()) {
        const auto type = types.find(name);
        if (type == types.end())
            continue;
        parts[name] = testsupport::PackagePart(type->second, 1, bytes);
        package += parts[name];
    }
    return package;
}

}  // namespace linktest
