/*
 * Checks how a USB package's manifest is read, and the two helpers that take a file name from a
 * path and a version from a runtime's text. The manifest tests serialise known fields, parse the
 * bytes again and compare, including an older form that ends earlier and forms cut short at each
 * possible length. The helpers are tested by tables in which refused input must leave the caller's
 * variables as they were.
 */
#include "linkwell/services/UsbManifest.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "testsupport/DownloadPackage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A manifest as the authoring tool writes it for a package on a stick.
testsupport::UsbManifest ManifestFields()
{
    // Nearly every field gets a value of its own, so that two fields read in the wrong order show
    // up as a mismatch. Fonts are given once with a folder and once without.
    testsupport::UsbManifest manifest;
    manifest.paths = {{1, QStringLiteral("Image")}, {1, QStringLiteral("Backup")}, {1, QStringLiteral("Font")},
                      {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false},
                      {0x01, {}, false}, {1, QStringLiteral("Sound")}, {0x01, {}, false}, {1, QStringLiteral("Rcp")}};
    manifest.project = QStringLiteral("D:\\Out\\project.nimd");
    manifest.backup = QStringLiteral("project.zip");
    manifest.fonts = {QStringLiteral("C:\\Fonts\\ab.ttf"), QStringLiteral("cd.ttf")};
    manifest.images = QStringLiteral("images.pkg");
    manifest.drivers = {QStringLiteral("plc.dll")};
    manifest.sounds = {QStringLiteral("ring.wav")};
    manifest.recipeSize = 0x12345;
    manifest.printers = {QStringLiteral("prn.dll")};
    manifest.languages = {QStringLiteral("de.res"), QStringLiteral("fr.res")};
    return manifest;
}

class UsbManifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        // The path table is shared by the whole program, so it is pointed at this temporary folder
        // here and reset in TearDown, when the folder goes.
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        // The manifest puts its folders on the flash disk, so that disk has to be there for the
        // paths to count as valid.
        ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_FLASHDISK))));
    }
    void TearDown() override { CProductInfo::ResetForTesting(); }

    QTemporaryDir mirror;
    CUsbManifest manifest;
    _tagDOWNLOADINFO info;
    uint32_t status = 0;
    bool pathsValid = false;
};

TEST_F(UsbManifest, EveryFieldIsReadInItsOrder)
{
    ASSERT_TRUE(manifest.Parse(ManifestFields().Bytes(), info, status, pathsValid));
    EXPECT_TRUE(pathsValid);
    EXPECT_EQ(manifest.modelCode, 0x2001);
    EXPECT_EQ(manifest.formatVersion, 2100);
    EXPECT_EQ(manifest.flags, 0x02);
    // Storage number 1 and the name Sound become a full panel folder with a closing backslash,
    // ready for a file name to be appended.
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kSound], CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Sound\\"));
    // Parse keeps the path as it was written; cutting it down to the file name is the work of
    // ExtractFileName.
    EXPECT_EQ(manifest.projectFile, QStringLiteral("D:\\Out\\project.nimd"));
    EXPECT_EQ(manifest.backupFile, QStringLiteral("project.zip"));
    EXPECT_EQ(manifest.fontFiles, (QStringList{QStringLiteral("C:\\Fonts\\ab.ttf"), QStringLiteral("cd.ttf")}));
    EXPECT_EQ(manifest.imagePackage, QStringLiteral("images.pkg"));
    EXPECT_EQ(manifest.driverFiles, QStringList{QStringLiteral("plc.dll")});
    EXPECT_EQ(manifest.soundFiles, QStringList{QStringLiteral("ring.wav")});
    EXPECT_EQ(manifest.recipeBinarySize, 0x12345u);
    EXPECT_EQ(manifest.printerDrivers, QStringList{QStringLiteral("prn.dll")});
    EXPECT_EQ(manifest.languageFiles, (QStringList{QStringLiteral("de.res"), QStringLiteral("fr.res")}));

    // An older manifest ends after the recipe-binary size.
    testsupport::UsbManifest old = ManifestFields();
    // The printer and language fields are still filled but are no longer written to the bytes, so
    // empty lists below show that their absence is accepted.
    old.withLists = false;
    // A fresh object, because lists left over from the first parse would otherwise hide the
    // result.
    CUsbManifest older;
    ASSERT_TRUE(older.Parse(old.Bytes(), info, status, pathsValid));
    EXPECT_TRUE(older.printerDrivers.isEmpty());
    EXPECT_TRUE(older.languageFiles.isEmpty());
}

TEST_F(UsbManifest, AManifestCutShortAnywhereIsRefused)
{
    testsupport::UsbManifest bytes = ManifestFields();
    // The lists have to be off here: with them, a cut right after the recipe size would give a
    // complete older manifest, which Parse accepts.
    bytes.withLists = false;
    const QByteArray whole = bytes.Bytes();
    // Runs from no bytes at all up to one byte less than the whole; the full length is left out
    // because it is valid.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        CUsbManifest cut;
        _tagDOWNLOADINFO record;
        EXPECT_FALSE(cut.Parse(whole.left(size), record, status, pathsValid)) << size << " bytes";
    }
}

TEST(UsbNames, OnlyTheTextAfterTheLastBackslashCounts)
{
    // A closing backslash counts as found and gives an empty name. Without a backslash the result
    // is false and the name keeps its old value; a forward slash does not separate.
    const struct {
        const char* path;
        bool found;
        const char* name;
    } cases[] = {
        {"D:\\Out\\project.nimd", true, "project.nimd"},
        {"\\a\\..\\b.ttf", true, "b.ttf"},
        {"folder\\", true, ""},
        {"project.nimd", false, "kept"},
        {"a/b.ttf", false, "kept"},
    };
    for (const auto& c : cases) {
        QString name = QStringLiteral("kept");
        EXPECT_EQ(ExtractFileName(QLatin1String(c.path), name), c.found) << c.path;
        EXPECT_EQ(name, QLatin1String(c.name)) << c.path;
    }
}

TEST(UsbNames, TheRuntimeVersionIsItsSecondFieldAndItsBuildTheThird)
{
    // The version is the second field times 1000, so 2.10 gives 2100 and 1.20 gives 1200. It needs
    // its dot, and if any field is missing or unreadable both numbers stay 0.
    const struct {
        const char* text;
        bool valid;
        int version;
        int build;
    } cases[] = {
        {"Runtime 2.10 23", true, 2100, 23},
        {"Runtime 2.0 5\r\n", true, 2000, 5},
        {"  Runtime   1.20   7  ", true, 1200, 7},
        {"Runtime 2.10", false, 0, 0},
        {"Runtime two.ten 3", false, 0, 0},
        {"Runtime 2 3", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        int version = 0;
        int build = 0;
        EXPECT_EQ(ParseBuildVersion(QByteArray(c.text), version, build), c.valid) << c.text;
        EXPECT_EQ(version, c.version) << c.text;
        EXPECT_EQ(build, c.build) << c.text;
    }
    // Only the first 99 bytes are read.
    int version = 0;
    int build = 0;
    // The 97 letters and the space fill 98 bytes, so only the 2 of 2.10 is still within the limit.
    // Read in full, the text would be valid, with version 2100 and build 23.
    EXPECT_FALSE(ParseBuildVersion(QByteArray(97, 'x') + " 2.10 23", version, build));
}

}  // namespace
