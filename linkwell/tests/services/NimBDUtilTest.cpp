/*
 * Checks CNimBDUtil on two jobs: turning a run of twelve storage entries into the folders of a
 * _tagDOWNLOADINFO, and deciding whether files fit on the flash disk. Both fixtures move
 * PATH_PRJROOT into a temporary mirror, so that panel paths resolve to local folders there. The
 * storage tests build bytes from an entry list, parse them and look at status, cursor and record
 * together. The space tests put their own answer in place of the disk's. TearDown undoes these
 * process-wide settings, so that no test inherits them.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "testsupport/DownloadPackage.h"
#include "testsupport/SeedDump.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using testsupport::StoragePathEntry;

// A mirror with a flash disk and a CF card, and the entries of a whole
// project: image, backup, font on the flash disk; logging on the CF card;
// recipe, alarm, capture, memo, still and movie without folders; sound and
// recipe binary on the flash disk.
class StoragePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        // Both roots have to exist, because an entry whose root is absent fails with kBadPath. The
        // USB root is not made, so that one case can show this.
        ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_FLASHDISK))));
        ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_CFCARD))));
        entries = {{1, QStringLiteral("Image")}, {1, QStringLiteral("Backup")}, {1, QStringLiteral("Font")},
                   {0x02, QStringLiteral("Logging")}, {0x01, {}, false}, {0x01, {}, false},
                   {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false},
                   {1, QStringLiteral("Sound")}, {0x01, {}, false}, {1, QStringLiteral("Nim_Recipe_Bin")}};
    }
    void TearDown() override { CProductInfo::ResetForTesting(); }

    bool Parse(const QByteArray& prefix = QByteArray())
    {
        // The trailing bytes belong to no entry. They show that parsing ends with the last entry
        // and not with the end of the data.
        const QByteArray data = prefix + testsupport::StoragePathEntries(entries) + QByteArray("rest");
        testsupport::DumpSeed("storage_paths", reinterpret_cast<const uint8_t*>(data.constData()),
                              static_cast<size_t>(data.size()));
        cursor = static_cast<size_t>(prefix.size());
        status = 0;
        // A fresh record for each call, so that a folder stored by an earlier Parse cannot pass
        // for one stored now.
        info = _tagDOWNLOADINFO();
        return CNimBDUtil().ParseStoragePaths(status, data, cursor, info);
    }

    QTemporaryDir mirror;
    std::vector<StoragePathEntry> entries;
    _tagDOWNLOADINFO info;
    uint32_t status = 0;
    size_t cursor = 0;
};

TEST_F(StoragePaths, EntriesFillTheirSlotsUnderTheirRoots)
{
    // The four bytes in front make the parser start at the given cursor instead of at zero.
    ASSERT_TRUE(Parse(QByteArray("head")));
    const QString flash = CProductInfo::PathText(PATH_FLASHDISK);
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kImage], flash + QStringLiteral("Image\\"));
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kSound], flash + QStringLiteral("Sound\\"));
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kRecipeBinary], flash + QStringLiteral("Nim_Recipe_Bin\\"));
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kLogging], CProductInfo::PathText(PATH_CFCARD) + QStringLiteral("Logging\\"));
    EXPECT_TRUE(info.folders[_tagDOWNLOADINFO::kRecipe].isEmpty());
    EXPECT_EQ(info.storageCodes[_tagDOWNLOADINFO::kImage], CNimBDUtil::kFlash);
    EXPECT_EQ(info.storageCodes[_tagDOWNLOADINFO::kLogging], CNimBDUtil::kCfCard);
    // The cursor stands behind the entries.
    EXPECT_EQ(cursor, static_cast<size_t>(4 + testsupport::StoragePathEntries(entries).size()));
    EXPECT_EQ(status, 0u);
}

TEST_F(StoragePaths, FailuresStopStoringButNotReading)
{
    struct Case {
        const char* what;
        int entry;  // 1-based
        StoragePathEntry changed;
        uint32_t code;
    };
    // An unusable root code gives kBadStorage; a root that is absent, or a name that would leave
    // it or add nothing to it, gives kBadPath.
    const Case cases[] = {
        {"a root code out of range", 2, {7, QStringLiteral("Backup")}, CNimBDUtil::kBadStorage},
        {"a root that does not exist (USB)", 3, {3, QStringLiteral("Font")}, CNimBDUtil::kBadPath},
        {"no storage bit", 4, {0x40, QStringLiteral("Logging")}, CNimBDUtil::kBadStorage},
        {"a name that climbs out", 1, {1, QStringLiteral("..")}, CNimBDUtil::kBadPath},
        {"a name with a separator", 2, {1, QStringLiteral("a\\..\\..\\Windows")}, CNimBDUtil::kBadPath},
        {"a drive", 10, {1, QStringLiteral("C:")}, CNimBDUtil::kBadPath},
        {"an empty name (the root itself)", 1, {1, QString()}, CNimBDUtil::kBadPath},
    };
    const std::vector<StoragePathEntry> good = entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries = good;
        entries[c.entry - 1] = c.changed;
        EXPECT_FALSE(Parse());
        // The code sits in the upper sixteen bits of the status, and the lower ones stay zero.
        EXPECT_EQ(status, c.code << 16);
        // Entries before the failure are stored, none after it; the cursor
        // is behind all twelve.
        if (c.entry > 1)
            EXPECT_FALSE(info.folders[_tagDOWNLOADINFO::kImage].isEmpty());
        EXPECT_TRUE(info.folders[_tagDOWNLOADINFO::kRecipeBinary].isEmpty());
        EXPECT_EQ(cursor, static_cast<size_t>(testsupport::StoragePathEntries(entries).size()));
    }
}

TEST_F(StoragePaths, TheRecipeBinaryFolderMayGoWithoutARoot)
{
    // Code 0 is accepted in this last slot and leaves the name without a root in front. Code 9 is
    // refused, with kBadPath and not the kBadStorage that 7 gives in the second slot.
    entries[11] = {0, QStringLiteral("Nim_Recipe_Bin")};
    ASSERT_TRUE(Parse());
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kRecipeBinary], QStringLiteral("Nim_Recipe_Bin\\"));
    entries[11] = {9, QStringLiteral("Nim_Recipe_Bin")};
    EXPECT_FALSE(Parse());
    EXPECT_EQ(status, CNimBDUtil::kBadPath << 16);
}

TEST_F(StoragePaths, EntriesCutShortFail)
{
    const QByteArray whole = testsupport::StoragePathEntries(entries);
    // The cuts run from no byte at all to one byte short of the whole. In each case the parser
    // uses up what there is, so the cursor stands at the end of the data.
    for (const qsizetype cut : {qsizetype{0}, qsizetype{1}, qsizetype{5}, whole.size() - 1}) {
        status = 0;
        cursor = 0;
        EXPECT_FALSE(CNimBDUtil().ParseStoragePaths(status, whole.left(cut), cursor, info)) << cut;
        EXPECT_EQ(status, CNimBDUtil::kBadPackage << 16);
        EXPECT_EQ(cursor, static_cast<size_t>(cut));
    }
}

}  // namespace

namespace {

// A downloaded file of 1000 bytes and a folder of three, against a flash
// disk whose free space the test sets.
class FlashSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        temp = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Temp\\");
        const QString local = CPanelPath::ToLocal(temp);
        ASSERT_TRUE(QDir().mkpath(local));
        // The two .dat files come to 1200 bytes. The larger .txt file is there to be left out by
        // the pattern.
        for (const auto& [name, size] : {std::pair{"a.dat", 1000}, std::pair{"b.dat", 200}, std::pair{"c.txt", 5000}}) {
            QFile file(QDir(local).filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        }
        // The query reads the fixture's fields at each call, so a test can change the answer
        // between checks. It holds this, so TearDown has to replace it before the fixture goes.
        CNimBDUtil::SetFreeSpaceQuery([this](uint64_t& bytes) {
            bytes = freeBytes;
            return queryWorks;
        });
    }
    void TearDown() override
    {
        CNimBDUtil::SetFreeSpaceQuery({});
        CProductInfo::ResetForTesting();
    }

    QTemporaryDir mirror;
    QString temp;
    uint64_t freeBytes = 0;
    bool queryWorks = true;
};

TEST_F(FlashSpace, AFileNeedsItsSizeAndFiveHundredBytesMore)
{
    const CNimBDUtil util;
    const QString file = temp + QStringLiteral("a.dat");
    struct Case {
        uint64_t free;
        bool fits;
    };
    // 1000 + 500 = 1500 is the least that fits. The extreme values guard the unsigned arithmetic:
    // 499 - 500 or UINT64_MAX + 500 would wrap round and turn the answer over.
    for (const Case c : {Case{1500, true}, Case{1499, false}, Case{0, false}, Case{499, false}, Case{UINT64_MAX, true}}) {
        freeBytes = c.free;
        EXPECT_EQ(util.CheckFlashSpace(file, false), c.fits) << c.free;
    }
    // The files of a pattern count together.
    freeBytes = 1700;
    // 1000 + 200 + 500 = 1700: the reserve is added once for the whole pattern, not for each file.
    EXPECT_TRUE(util.CheckFlashSpace(temp + QStringLiteral("*.dat"), true));
    freeBytes = 1699;
    EXPECT_FALSE(util.CheckFlashSpace(temp + QStringLiteral("*.dat"), true));
    // No answer from the disk, or no file, is no room.
    freeBytes = UINT64_MAX;
    queryWorks = false;
    EXPECT_FALSE(util.CheckFlashSpace(file, false));
    queryWorks = true;
    EXPECT_FALSE(util.CheckFlashSpace(temp + QStringLiteral("missing.dat"), false));
    // By default the file system under the mirror answers.
    CNimBDUtil::SetFreeSpaceQuery({});
    EXPECT_TRUE(util.CheckFlashSpace(file, false));
}

}  // namespace
