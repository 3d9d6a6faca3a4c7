/*
 * Checks how the text bitmap cache names its files, copies a language's bitmap from the resource
 * folder into the temporary folder, and refuses language names that are not a single folder. Each
 * test lays out files under its own temporary directory, calls the static functions and looks at
 * what is on disk afterwards.
 */
#include "devrun/controls/TextBitmapCache.h"

#include "devrun/tests/TextBitmapFolders.h"

#include "platform/DebugLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TextBitmapCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every file and folder under the temporary folder.
    QStringList Everything() const
    {
        QStringList all;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(dir.path()).relativeFilePath(it.next());
        // The iterator promises no order, and two listings are compared as a whole.
        all.sort();
        return all;
    }

    // Members are built in this order and each one needs those above it: the folders use dir, and
    // the two paths come from the folders.
    QTemporaryDir dir;
    TextBitmapFolders folders{dir};
    const QString temp = folders.Temp();
    const QString resLoc = folders.ResLoc();
};

// Four digits are the least, not the most: 0x1A is padded to 001A, while 0x10000 keeps all five.
TEST_F(TextBitmapCacheTest, FileNamesAreTheIdInUpperCaseHex)
{
    EXPECT_EQ(CTextBitmapCache::FileName(0x1A), "001A.bmp");
    EXPECT_EQ(CTextBitmapCache::FileName(0), "0000.bmp");
    EXPECT_EQ(CTextBitmapCache::FileName(0xABCD), "ABCD.bmp");
    EXPECT_EQ(CTextBitmapCache::FileName(0x10000), "10000.bmp");
    EXPECT_EQ(CTextBitmapCache::FileName(0xFFFFFFFF), "FFFFFFFF.bmp");
}

TEST_F(TextBitmapCacheTest, CopiesTheLanguagesBitmapIntoTheCacheOnce)
{
    Write(resLoc + "/L/001A.bmp", "first");
    QString cached;
    ASSERT_TRUE(CTextBitmapCache::Find("L", 0x1A, &cached));
    EXPECT_EQ(cached, temp + "/__tempLOC/L/001A.bmp");
    EXPECT_EQ(Read(cached), "first");

    // The cached file is used from now on, whatever the source holds.
    Write(resLoc + "/L/001A.bmp", "second");
    ASSERT_TRUE(CTextBitmapCache::Find("L", 0x1A, &cached));
    EXPECT_EQ(Read(cached), "first");

    // A bitmap the language does not have is not found, and nothing is left
    // behind for it.
    EXPECT_FALSE(CTextBitmapCache::Find("L", 0x1B, &cached));
    EXPECT_FALSE(QFile::exists(temp + "/__tempLOC/L/001B.bmp"));

    // Without a language the folders themselves are used.
    Write(resLoc + "/10000.bmp", "plain");
    ASSERT_TRUE(CTextBitmapCache::Find("", 0x10000, &cached));
    EXPECT_EQ(cached, temp + "/__tempLOC/10000.bmp");
    EXPECT_EQ(Read(cached), "plain");
}

TEST_F(TextBitmapCacheTest, ALanguageMustBeOneFolderName)
{
    Write(resLoc + "/L/001A.bmp", "bitmap");
    // Named for id 1, which is looked up below, so that a language leading out of its folder would
    // find a bitmap.
    Write(dir.filePath("0001.bmp"), "outside");
    Write(temp + "/0001.bmp", "outside");
    QStringList lines;
    auto old = platform::SetDebugSink([&](const QString& line) { lines << line; });
    // Taken after the files are written, so any difference later comes from the lookups.
    const QStringList before = Everything();
    const QString refused[] = {"..", ".", "../..", "L/..", "..\\..", "C:", QString("L") + QChar(0) + "x", "/tmp"};
    for (const QString& language : refused) {
        SCOPED_TRACE(language.toStdString());
        QString cached;
        EXPECT_FALSE(CTextBitmapCache::Find(language, 1, &cached));
        EXPECT_TRUE(cached.isEmpty());
    }
    // The sink refers to the local list, so the old one must be back before the test ends.
    platform::SetDebugSink(old);
    EXPECT_EQ(Everything(), before);
    // Each refusal writes one debug line.
    EXPECT_EQ(lines.size(), std::size(refused));
}

}  // namespace
