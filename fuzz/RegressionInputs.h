#pragma once

// The kept inputs of one fuzz target, for the library tests that replay them:
// every input a fuzzer once crashed on (and a few hostile ones written by
// hand) must now be taken calmly, with the sanitizers of the test build watching.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <initializer_list>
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

// One fuzz target's parser and the name of its kept-inputs folder.
struct Parser {
    const char* name;
    void (*run)(const uint8_t*, size_t);
};

// Replays every kept input of each target through its parser, with the
// sanitizers of the test build watching; a missing folder fails the test.
inline void ReplayKeptInputs(const char* sourceDir, std::initializer_list<Parser> parsers)
{
    for (const Parser& p : parsers) {
        EXPECT_TRUE(HasFolder(sourceDir, p.name)) << p.name;
        for (const auto& [file, bytes] : KeptInputs(sourceDir, p.name)) {
            SCOPED_TRACE(file.toStdString());
            p.run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
        }
    }
}

}  // namespace fuzzreplay
