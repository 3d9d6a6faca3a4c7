#include "fuzz/LinkFuzzDrivers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Every input the fuzzers once crashed on (and a few hostile ones written by
// hand) must now be taken calmly; the sanitizers of the test build watch.
QStringList Inputs(const char* parser)
{
    QDir dir(QStringLiteral(FARVIEW_SOURCE_DIR "/fuzz/regressions/") + QLatin1String(parser));
    QStringList files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QByteArray Contents(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

}  // namespace

TEST(FuzzRegressions, KeptInputsReplayCalmly)
{
    struct Parser {
        const char* name;
        void (*run)(const uint8_t*, size_t);
    } parsers[] = {{"link_payload", &linkfuzz::ParseDatagram}, {"link_reassembly", &linkfuzz::Reassemble}};
    for (const Parser& p : parsers) {
        const QStringList files = Inputs(p.name);
        EXPECT_FALSE(files.isEmpty()) << p.name;
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString());
            const QByteArray bytes = Contents(file);
            const int before = CNimLPayloadInfo::GetLiveCount();
            p.run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
            EXPECT_EQ(CNimLPayloadInfo::GetLiveCount(), before);
        }
    }
}
