/*
 * Saves a test's input bytes as a file named after their hash, so dumping the same bytes again
 * replaces one file instead of adding another.
 */
#include "testsupport/SeedDump.h"

#include <QDir>
#include <QSaveFile>

#include <cstdlib>

namespace testsupport {

void DumpSeed(const std::string& corpus, const uint8_t* data, size_t size)
{
    const char* dir = std::getenv("FARVIEW_SEED_DIR");
    if (!dir || !*dir || !data)
        return;
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    const QString folder = QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(corpus);
    QDir().mkpath(folder);
    QSaveFile file(folder + QStringLiteral("/seed-%1").arg(hash, 16, 16, QLatin1Char('0')));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        // QSaveFile writes to a temporary file and puts it under the final name here, so a reader
        // never meets a half-written seed.
        file.commit();
    }
}

}  // namespace testsupport
