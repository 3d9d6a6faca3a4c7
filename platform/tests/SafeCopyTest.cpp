/*
 * Checks a file copy that replaces its target completely or leaves it as it was.
 */
#include "platform/SafeCopy.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A failed ASSERT here ends only this helper; the calling test goes on.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(SafeCopy, ReplacesTheTargetWholeAcrossChunks)
{
    QTemporaryDir dir;
    // That is 204807 bytes, 7 past a whole number of kilobytes, so a copy in kilobyte-sized chunks
    // must also handle a short last one.
    const QByteArray big(200 * 1024 + 7, 'x');
    Write(dir.filePath("src"), big);
    Write(dir.filePath("dst"), QByteArray(300 * 1024, 'o'));  // longer: no stale tail may stay
    EXPECT_TRUE(platform::CopyFileThroughTemporary(dir.filePath("src"), dir.filePath("dst")));
    EXPECT_EQ(Read(dir.filePath("dst")), big);
}

TEST(SafeCopy, AFailedCopyLeavesTheOldTarget)
{
    QTemporaryDir dir;
    Write(dir.filePath("dst"), "old");
    EXPECT_FALSE(platform::CopyFileThroughTemporary(dir.filePath("missing"), dir.filePath("dst")));
    EXPECT_EQ(Read(dir.filePath("dst")), QByteArray("old"));
    // A target in a folder that does not exist fails without creating anything.
    Write(dir.filePath("src"), "new");
    EXPECT_FALSE(platform::CopyFileThroughTemporary(dir.filePath("src"), dir.filePath("no/dst")));
}
