#pragma once

// The kept inputs of one fuzz target, for the library tests that replay them:
// every input a fuzzer once crashed on (and a few hostile ones written by
// hand) must now be taken calmly, with the sanitizers of the test build watching.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

namespace fuzzreplay {

// (file path, bytes) of every file in fuzz/regressions/<target>/, by name;
// dot files (the folder's keeper while it holds no input) are left out.
inline std::vector<std::pair<QString, QByteArray>> KeptInputs(const char* sourceDir, const char* target)
{
    const QDir dir(QLatin1String(sourceDir) + QStringLiteral("/fuzz/regressions/") + QLatin1String(target));
    std::vector<std::pair<QString, QByteArray>> inputs;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        inputs.emplace_back(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return inputs;
}

// True when the target's folder exists, so a moved or misnamed folder is noticed.
inline bool HasFolder(const char* sourceDir, const char* target)
{
    return QDir(QLatin1String(sourceDir) + QStringLiteral("/fuzz/regressions/") + QLatin1String(target)).exists();
}

}  // namespace fuzzreplay
