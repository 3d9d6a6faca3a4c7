/*
 * Runs the path and folder helpers against real folders under a temporary directory, and the path
 * splitters against a table of strings. The fixture points the documents folder into that
 * directory before each test and resets it afterwards, so the unique-path test writes nothing to
 * the user's own documents. P builds the absolute paths that the tests hand to the helpers and
 * then look up on disk.
 */
#include "kadkit/FileHelpers.h"

#include "kadkit/tests/QtPrint.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override { kadkit::SetDocumentsFolderForTesting(m_tmp.path() + "/Documents"); }
    void TearDown() override { kadkit::SetDocumentsFolderForTesting(QString()); }
    QString P(const QString& rel) const { return m_tmp.path() + QLatin1Char('/') + rel; }
    QTemporaryDir m_tmp;
};

TEST_F(FileHelpers, MakePathBuildsTheChainFromTheTop)
{
    EXPECT_EQ(_MakePath(P("a/b/c")), 1);
    EXPECT_TRUE(QFileInfo(P("a/b/c")).isDir());

    // A name without any separator gives 0 and leaves the current directory as it was.
    EXPECT_EQ(_MakePath("bare"), 0);
    EXPECT_FALSE(QFileInfo::exists("bare"));

    // The parent exists but the last folder cannot be made (a file is in the way).
    QFile f(P("a/file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The result is 1 although a file holds the last name, so 1 alone does not prove that the
    // folder exists.
    EXPECT_EQ(_MakePath(P("a/file")), 1);
    // Below a file the chain cannot exist.
    EXPECT_EQ(_MakePath(P("a/file/x/y")), 0);
}

TEST_F(FileHelpers, MakePathTakesBackslashesAsSeparators)
{
    // Panel path text, or a mix of both: the same folders, never a folder
    // whose name holds a backslash.
    EXPECT_EQ(_MakePath(P("m") + "\\n\\o"), 1);
    EXPECT_TRUE(QFileInfo(P("m/n/o")).isDir());
    EXPECT_EQ(_MakePath(P("m/n") + "\\p/q"), 1);
    EXPECT_TRUE(QFileInfo(P("m/n/p/q")).isDir());
    // Where a backslash is an ordinary file name character, an unsplit path would have made this
    // one folder.
    EXPECT_FALSE(QFileInfo::exists(P("m\\n")));
}

TEST_F(FileHelpers, UniqueTempPathIsAFreshFolderUnderTheDocuments)
{
    const QString first = _GetNewUniqueTempPath("Farview 2.10");
    const QString prefix = P("Documents/Tovu/Farview 2.10/Temp/");
    ASSERT_TRUE(first.startsWith(prefix)) << first.toStdString();
    const QString id = first.mid(prefix.size());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{12}$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_NE(_GetNewUniqueTempPath("Farview 2.10"), first);
}

TEST_F(FileHelpers, RemoveFolderRemovesTheTreeButNotWhatLinksPointTo)
{
    QDir().mkpath(P("keep"));
    QFile kept(P("keep/precious.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    QDir().mkpath(P("root/sub/deeper"));
    // The hidden file matters because directory listings commonly skip such names, and one left
    // behind would keep root from being removed.
    for (const char* name : {"root/a.txt", "root/.hidden", "root/sub/deeper/b.txt"}) {
        QFile f(P(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Following this link while deleting would empty keep, which lies outside the tree.
    ASSERT_TRUE(QFile::link(P("keep"), P("root/sub/link")));

    _RemoveFolder(P("root"));
    EXPECT_FALSE(QFileInfo::exists(P("root")));
    EXPECT_TRUE(QFileInfo::exists(P("keep/precious.txt")));
    _RemoveFolder(QString());  // does nothing
}

TEST_F(FileHelpers, WorkingDirectoryIsTheProgramFolderWithASeparator)
{
    platform::SetProgramDirForTesting(P("bin"));
    EXPECT_EQ(_GetWorkingDirectory(), P("bin/"));
    platform::SetProgramDirForTesting(QString());
}

TEST(PathSplitters, SplitPanelAndLocalPaths)
{
    // folder keeps its closing separator and ext its dot, so folder + name + ext gives back the
    // path. The last dot splits: a.b.txt becomes a.b and .txt.
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
        const char* name;
        const char* ext;
    };
    const std::vector<Case> cases = {
        {"\\FlashDisk\\Data\\recipe.dat", "\\FlashDisk\\Data\\", "recipe.dat", "recipe", ".dat"},
        {"D:\\logs\\a.b.txt", "D:\\logs\\", "a.b.txt", "a.b", ".txt"},
        {"/home/u/mirror/FlashDisk.zip", "/home/u/mirror/", "FlashDisk.zip", "FlashDisk", ".zip"},
        {"mixed/dir\\file", "mixed/dir\\", "file", "file", ""},
        {"D:name.bmp", "D:", "name.bmp", "name", ".bmp"},
        {"plain", "", "plain", "plain", ""},
        {"folder\\", "folder\\", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_GetFilePath(c.path), QString(c.folder)) << c.path;
        EXPECT_EQ(_GetFileName(c.path), QString(c.file)) << c.path;
        // Junk start values show that both outputs are overwritten, even when the part is empty.
        QString name = "x", ext = "y";
        _GetFileNameExt(c.path, name, ext);
        EXPECT_EQ(name, QString(c.name)) << c.path;
        EXPECT_EQ(ext, QString(c.ext)) << c.path;
    }
}

}  // namespace
