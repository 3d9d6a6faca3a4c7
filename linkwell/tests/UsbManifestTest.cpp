/*
 * Checks the manifest parser against bytes put together by hand, and two text helpers against
 * tables of cases. ManifestBytes holds the values and writes them in the order the parser must
 * read them, so a test can change a member, serialise, and look at what Parse makes of it. The
 * fixture points the project root at a temporary folder, since the folders Parse fills in are
 * compared with flash disk paths. The helper tests work on text alone and use no fixture.
 */
#include "linkwell/UsbManifest.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/ByteWriter.h"
#include "testsupport/DownloadPackage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::StoragePathEntry;

// A count byte of UTF-16 units, then the units without a terminator: "images.pkg" becomes the byte
// 10 and 20 more. The single byte limits a name to 255 units.
void Name(platform::ByteWriter& out, const QString& name)
{
    out.WriteU8(static_cast<uint8_t>(name.size()));
    out.WriteUtf16(name);
}

// A count byte, then each name in turn. The two default fonts, of 15 and 6 units, take 1 + 31 + 13
// = 45 bytes.
void Names(platform::ByteWriter& out, const QStringList& names)
{
    out.WriteU8(static_cast<uint8_t>(names.size()));
    for (const QString& name : names)
        Name(out, name);
}

// A manifest as the authoring tool writes it for a package on a stick.
struct ManifestBytes {
    uint16_t model = 0x2001;
    uint16_t format = 2100;
    uint8_t flags = 0x02;
    QString project = QStringLiteral("D:\\Out\\project.nimd");
    QString backup = QStringLiteral("project.zip");
    QStringList fonts{QStringLiteral("C:\\Fonts\\ab.ttf"), QStringLiteral("cd.ttf")};
    QString images = QStringLiteral("images.pkg");
    QStringList drivers{QStringLiteral("plc.dll")};
    QStringList sounds{QStringLiteral("ring.wav")};
    uint32_t recipeSize = 0x12345;
    bool withLists = true;

    QByteArray Bytes() const
    {
        platform::ByteWriter out;
        out.WriteU16(model);
        // No test compares these 20 filler bytes, but their length places everything after them:
        // the path entries start at offset 27.
        out.WriteBytes(QByteArray(20, 'x').constData(), 20);
        out.WriteU16(0);
        out.WriteU16(format);
        out.WriteU8(flags);
        // The order of the entries matters: the tenth of the twelve, Sound, is the one the first
        // test looks up as kSound.
        const QByteArray paths = testsupport::StoragePathEntries(
            {{1, QStringLiteral("Image")}, {1, QStringLiteral("Backup")}, {1, QStringLiteral("Font")},
             {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false},
             {0x01, {}, false}, {1, QStringLiteral("Sound")}, {0x01, {}, false}, {1, QStringLiteral("Rcp")}});
        out.WriteBytes(paths.constData(), static_cast<size_t>(paths.size()));
        Name(out, project);
        Name(out, backup);
        Names(out, fonts);
        Name(out, images);
        Names(out, drivers);
        Names(out, sounds);
        out.WriteU32(recipeSize);
        // Written in both forms, so a manifest without the lists ends after these eight bytes.
        out.WriteBytes(QByteArray(8, '\0').constData(), 8);
        if (withLists) {
            Names(out, {QStringLiteral("prn.dll")});
            Names(out, {QStringLiteral("de.res"), QStringLiteral("fr.res")});
        }
        return out.Data();
    }
};

class UsbManifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_FLASHDISK))));
    }
    // The path setting is shared by the whole process, so it must not outlast the test. The
    // temporary folder goes later, with the fixture's members.
    void TearDown() override { CProductInfo::ResetForTesting(); }

    QTemporaryDir mirror;
    CUsbManifest manifest;
    _tagDOWNLOADINFO info;
    uint32_t status = 0;
    // Starts false, so that the first test's check shows that Parse set it.
    bool pathsValid = false;
};

TEST_F(UsbManifest, EveryFieldIsReadInItsOrder)
{
    ASSERT_TRUE(manifest.Parse(ManifestBytes().Bytes(), info, status, pathsValid));
    EXPECT_TRUE(pathsValid);
    EXPECT_EQ(manifest.modelCode, 0x2001);
    EXPECT_EQ(manifest.formatVersion, 2100);
    EXPECT_EQ(manifest.flags, 0x02);
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kSound], CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Sound\\"));
    EXPECT_EQ(manifest.projectFile, QStringLiteral("D:\\Out\\project.nimd"));
    EXPECT_EQ(manifest.backupFile, QStringLiteral("project.zip"));
    // The outer parentheses keep the comma between the names from splitting the macro's arguments.
    EXPECT_EQ(manifest.fontFiles, (QStringList{QStringLiteral("C:\\Fonts\\ab.ttf"), QStringLiteral("cd.ttf")}));
    EXPECT_EQ(manifest.imagePackage, QStringLiteral("images.pkg"));
    EXPECT_EQ(manifest.driverFiles, QStringList{QStringLiteral("plc.dll")});
    EXPECT_EQ(manifest.soundFiles, QStringList{QStringLiteral("ring.wav")});
    EXPECT_EQ(manifest.recipeBinarySize, 0x12345u);
    EXPECT_EQ(manifest.printerDrivers, QStringList{QStringLiteral("prn.dll")});
    EXPECT_EQ(manifest.languageFiles, (QStringList{QStringLiteral("de.res"), QStringLiteral("fr.res")}));

    // An older manifest ends after the recipe-binary size.
    ManifestBytes old;
    old.withLists = false;
    CUsbManifest older;
    ASSERT_TRUE(older.Parse(old.Bytes(), info, status, pathsValid));
    EXPECT_TRUE(older.printerDrivers.isEmpty());
    EXPECT_TRUE(older.languageFiles.isEmpty());
}

TEST_F(UsbManifest, AManifestCutShortAnywhereIsRefused)
{
    ManifestBytes bytes;
    // The form without lists is needed here: with them, a cut just after the eight zero bytes
    // would leave a complete older manifest, which Parse accepts, and the loop would fail at that
    // length.
    bytes.withLists = false;
    const QByteArray whole = bytes.Bytes();
    for (qsizetype size = 0; size < whole.size(); ++size) {
        // New objects for each length, so that nothing read from a shorter cut is carried into the
        // next.
        CUsbManifest cut;
        _tagDOWNLOADINFO record;
        EXPECT_FALSE(cut.Parse(whole.left(size), record, status, pathsValid)) << size << " bytes";
    }
}

TEST(UsbNames, OnlyTheTextAfterTheLastBackslashCounts)
{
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
        // A marker that shows whether the name was touched: with no backslash it must stay "kept",
        // while "folder\" succeeds and empties it. A forward slash does not separate.
        QString name = QStringLiteral("kept");
        EXPECT_EQ(ExtractFileName(QLatin1String(c.path), name), c.found) << c.path;
        EXPECT_EQ(name, QLatin1String(c.name)) << c.path;
    }
}

TEST(UsbNames, TheRuntimeVersionIsItsSecondFieldAndItsBuildTheThird)
{
    // The version is the dotted number times 1000, so "2.10" gives 2100 and "1.20" gives 1200. A
    // version without a dot is refused, as is a missing build; extra blanks and a line end do no
    // harm. Refused rows expect both results to be zero.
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
    // The 97 letters and the blank take 98 bytes, so the 99th is the "2": the version loses its
    // ".10" and the build is not seen at all.
    EXPECT_FALSE(ParseBuildVersion(QByteArray(97, 'x') + " 2.10 23", version, build));
}

}  // namespace
