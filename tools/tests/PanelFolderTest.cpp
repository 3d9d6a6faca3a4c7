// The simulator's storages: block reads keep their file and folder open
// between calls, and still never reach past the root or through a link.

#include "tools/panelsim/PanelFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

using panelsim::PanelFolder;

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class PanelFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        root = scratch.filePath(QStringLiteral("panel"));
        Write(root + QStringLiteral("/FlashDisk/data/a.dat"), "AAAA");
        Write(root + QStringLiteral("/FlashDisk/data/b.dat"), "BBBB");
        Write(root + QStringLiteral("/FlashDisk/Other/c.dat"), "CCCC");
        Write(root + QStringLiteral("/top.dat"), "TTTT");
        Write(scratch.filePath(QStringLiteral("outside/secret.dat")), "SSSS");
        ASSERT_EQ(
            ::symlink(
                QFile::encodeName(scratch.filePath(QStringLiteral("outside/secret.dat")))
                    .constData(),
                QFile::encodeName(root + QStringLiteral("/FlashDisk/data/link.dat")).constData()),
            0);
        ASSERT_EQ(
            ::symlink(QFile::encodeName(scratch.filePath(QStringLiteral("outside"))).constData(),
                      QFile::encodeName(root + QStringLiteral("/FlashDisk/linked")).constData()),
            0);
    }

    QTemporaryDir scratch;
    QString root;
};

}  // namespace

TEST_F(PanelFolderTest, BlocksComeFromTheNamedFileOnlyInsideTheRoot)
{
    Write(root + QStringLiteral("/FlashDisk/data/\u00E9t\u00E9.dat"), "EEEE");
    const PanelFolder folder(root);
    struct Case {
        const char* path;
        const char* block;  // nullptr: refused
    } cases[] = {
        {"\\FlashDisk\\data\\a.dat", "AAAA"},
        {"\\FlashDisk\\data\\b.dat", "BBBB"},   // the next file of the kept folder
        {"\\flashdisk\\DATA\\A.DAT", "AAAA"},   // the panel ignores case
        {"\\FlashDisk\\data\\B.dat", "BBBB"},   // another case inside the kept folder
        {"\\FlashDisk\\data\\\xE9t\xE9.dat", "EEEE"},  // a name beyond ASCII
        {"\\FlashDisk\\data\\\xC9T\xC9.DAT", "EEEE"},  // the same in another case
        {"\\FlashDisk\\Other\\c.dat", "CCCC"},  // another folder
        {"\\top.dat", "TTTT"},                  // a file of the root
        {"\\FlashDisk\\data\\missing.dat", nullptr},
        {"\\FlashDisk\\data\\link.dat", nullptr},      // a link to a file outside
        {"\\FlashDisk\\linked\\secret.dat", nullptr},  // a link to a folder outside
        {"\\FlashDisk\\data\\..\\..\\..\\outside\\secret.dat", nullptr},
        {"\\FlashDisk\\data", nullptr},        // a folder is no file
        {"\\FlashDisk\\data\\a.dat", "AAAA"},  // refusals leave nothing behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QByteArray out;
        const bool read = folder.ReadBlock(QString::fromLatin1(c.path), 0, 4, out);
        ASSERT_EQ(read, c.block != nullptr);
        if (read) {
            EXPECT_EQ(out, QByteArray(c.block));
        }
    }
}

TEST_F(PanelFolderTest, AFolderMadeAgainBetweenFilesIsFoundAgain)
{
    const PanelFolder folder(root);
    QByteArray out;
    ASSERT_TRUE(folder.ReadBlock(QStringLiteral("\\FlashDisk\\data\\a.dat"), 0, 4, out));
    // The project is written anew: the folder kept open is gone.
    ASSERT_TRUE(QDir(root + QStringLiteral("/FlashDisk/data")).removeRecursively());
    Write(root + QStringLiteral("/FlashDisk/data/b.dat"), "bbbb");
    ASSERT_TRUE(folder.ReadBlock(QStringLiteral("\\FlashDisk\\data\\b.dat"), 0, 4, out));
    EXPECT_EQ(out, QByteArray("bbbb"));
    // A block past the end of the file is refused.
    EXPECT_FALSE(folder.ReadBlock(QStringLiteral("\\FlashDisk\\data\\b.dat"), 2, 4, out));
}

// A folder's list: every file below it with its size, the files of a folder
// before its sub-folders, each by name ignoring case; links are not
// followed, to a file or to a folder.
TEST_F(PanelFolderTest, ListsFilesBeforeFoldersByNameIgnoringCaseWithoutLinks)
{
    Write(root + QStringLiteral("/FlashDisk/data/Zeta/z.dat"), "Z");
    Write(root + QStringLiteral("/FlashDisk/data/alpha/A2.dat"), "22");
    Write(root + QStringLiteral("/FlashDisk/data/alpha/a1.dat"), "1");
    Write(root + QStringLiteral("/FlashDisk/data/C.dat"), "CCC");
    Write(root + QStringLiteral("/FlashDisk/data/.hidden"), "HH");
    // Names that only a case-insensitive order puts in place: '_' lies
    // between the upper- and lower-case letters, two names may differ in
    // case alone, and a name beyond ASCII comes after every plain one.
    Write(root + QStringLiteral("/FlashDisk/data/a_.dat"), "__");
    Write(root + QStringLiteral("/FlashDisk/data/aB.dat"), "BB");
    Write(root + QStringLiteral("/FlashDisk/data/A.DAT"), "D");
    Write(root + QStringLiteral("/FlashDisk/data/\u00E4.dat"), "E");
    const PanelFolder folder(root);
    std::vector<std::pair<QString, uint32_t>> listed;
    for (const PanelFolder::Entry& e : folder.List(QStringLiteral("\\FlashDisk\\data\\")))
        listed.emplace_back(e.name, e.size);
    const std::vector<std::pair<QString, uint32_t>> expected = {
        {QStringLiteral(".hidden"), 2},        {QStringLiteral("A.DAT"), 1},
        {QStringLiteral("a.dat"), 4},          {QStringLiteral("a_.dat"), 2},
        {QStringLiteral("aB.dat"), 2},         {QStringLiteral("b.dat"), 4},
        {QStringLiteral("C.dat"), 3},          {QStringLiteral("\u00E4.dat"), 1},
        {QStringLiteral("alpha\\a1.dat"), 1},  {QStringLiteral("alpha\\A2.dat"), 2},
        {QStringLiteral("Zeta\\z.dat"), 1},
    };
    EXPECT_EQ(listed, expected);
    // The root's list reaches through FlashDisk but not into the linked folder.
    bool throughLink = false;
    for (const PanelFolder::Entry& e : folder.List(QStringLiteral("\\")))
        throughLink = throughLink || e.name.contains(QStringLiteral("secret"));
    EXPECT_FALSE(throughLink);
}

// The recipe-file folder the panel names: the first removable storage (card,
// USB, SD) that holds a recipe folder, found whatever its case.
TEST_F(PanelFolderTest, TheRecipeFileFolderIsTheFirstStorageThatHoldsOne)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* folder;
    };
    const Case cases[] = {
        {"no storage holds one", {"FlashDisk/Nim_Recipe/Fvr00001.CSV", "Storage Card/Nim_UserImage/a.bmp"}, ""},
        {"the card before USB", {"USB Storage/Nim_Recipe/x", "Storage Card/Nim_Recipe/x"},
         "\\Storage Card\\Nim_Recipe\\"},
        {"another case on SD", {"sd storage/NIM_RECIPE/x"}, "\\SD Storage\\Nim_Recipe\\"},
        {"a file of that name is no folder", {"Storage Card/Nim_Recipe", "USB Storage/Nim_Recipe/x"},
         "\\USB Storage\\Nim_Recipe\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir panel;
        ASSERT_TRUE(panel.isValid());
        for (const char* file : c.files)
            Write(panel.filePath(QLatin1String(file)), "x");
        EXPECT_EQ(PanelFolder(panel.path()).RecipeFileFolder(), QLatin1String(c.folder));
    }
}
