/*
 * Runs the last stage of a project download against a temporary mirror and compares the files,
 * posted messages and status left behind. ProjectInstall places a package in the download folder
 * beside an installed project, fills in kind and transfer status, and lets
 * InstallDownloadedProject replace, merge, keep or remove the project. DataFolders covers steps
 * that work on folders and image parts: preparing the folders, clearing the previous project and
 * writing images with their index. Both rest on process-wide paths and singletons, set up and
 * reset around each test, so tests must not run side by side in one process.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/backup/PrinterManager.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/package/HMIDataUnmarshall.h"
#include "linkwell/tests/SampleFiles.h"
#include "platform/Poster.h"
#include "testsupport/DownloadPackage.h"
#include "testsupport/ProjectFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

using testsupport::PackageImage;
using testsupport::PackagePart;

constexpr auto Le = &testsupport::LittleEndian;
constexpr auto ScreenRecord = &testsupport::PackageScreenRecord;

// The handed-back part that lists the received data entries.
QByteArray ReceivedList(const std::vector<std::pair<uint8_t, uint16_t>>& entries)
{
    // Three bytes an entry: one for the type, two little-endian ones for the number. The part's
    // count is the number of entries, so {{2, 1}, {2, 2}} gives the data 02 01 00 02 02 00 and the
    // count 2.
    QByteArray data;
    for (const auto& [type, number] : entries)
        data += Le(type, 1) + Le(number, 2);
    return PackagePart(CHMIDataUnmarshall::kHandBackPart, static_cast<uint16_t>(entries.size()), data);
}

QByteArray ReadFile(const QString& path)
{
    // A file that cannot be opened reads as empty, so a match with non-empty bytes also proves
    // that the file is there.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The parent folders are made first, so writing a package also creates the download folder. A
    // failed ASSERT ends only this helper; the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

using Message = std::pair<uint32_t, std::pair<uintptr_t, intptr_t>>;

// A temporary mirror with an installed project, the main window's messages
// and a flash disk with as much room as a test gives it.
class ProjectInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        CProductInfo::SetMainWindow(0x31);
        CNimBDUtil::SetFreeSpaceQuery([this](uint64_t& bytes) {
            bytes = freeBytes;
            return true;
        });
        project = Local(PATH_PRJSAVE);
        download = Local(PATH_DOWNLOADTEMP);
        ASSERT_FALSE(project.isEmpty());
        ASSERT_FALSE(download.isEmpty());
        WriteFile(project + QStringLiteral("/property.dat"), PackagePart(0xFF02, 1, "old property"));
        WriteFile(project + QStringLiteral("/Completed"), {});
        info.folders[_tagDOWNLOADINFO::kImage] = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Image\\");
        // The installed project's image folder.
        CProductInfo::SetPath(PATH_IMAGE, info.folders[_tagDOWNLOADINFO::kImage]);
        WriteFile(CPanelPath::ToLocal(info.folders[_tagDOWNLOADINFO::kImage]) + QStringLiteral("/00000001"), "old");
        // A download is going on while the runtime runs.
        CCommManager::GetInstance()->SetEngineState(CCommManager::kProjectDownload);
        CCommManager::GetInstance()->SetEngineState(CCommManager::kRunRunning);
    }
    void TearDown() override
    {
        // The query holds a pointer to this fixture, which is about to be destroyed.
        CNimBDUtil::SetFreeSpaceQuery({});
        CCommManager::ResetForTesting();
        CProductInfo::ResetForTesting();
    }

    static QString Local(int pathType) { return CPanelPath::ToLocal(CProductInfo::PathText(pathType)); }

    void WritePackage(const QByteArray& package) { WriteFile(download + QStringLiteral("/project.hmi"), package); }

    bool Install()
    {
        // Only the status starts afresh. The record is left as the test set it, so a loop has to
        // set each field it depends on.
        status = 0;
        return CNimBDUtil().InstallDownloadedProject(status, info);
    }

    std::vector<Message> Messages() const
    {
        std::vector<Message> messages;
        for (const platform::PostedMessage& m : poster.Messages())
            messages.push_back({m.message, {m.wParam, m.lParam}});
        return messages;
    }
    static Message Progress(uintptr_t step, intptr_t value) { return {UM_DOWNLOAD_PROGRESS, {step, value}}; }

    QTemporaryDir mirror;
    QString project;
    QString download;
    _tagDOWNLOADINFO info;
    uint32_t status = 0;
    uint64_t freeBytes = UINT64_MAX;
    platform::RecordingPoster poster;
    // Declared behind poster because it is built from it: members are built in this order and
    // destroyed in reverse, so the recording poster outlives the object that installs it.
    platform::ScopedPoster scopedPoster{poster};
};

TEST_F(ProjectInstall, AWholeDownloadReplacesTheProjectWithThePackage)
{
    // The sample project's files travel as parts, with one image.
    std::map<QString, QByteArray> expected;
    // SamplePackage fills the map with the name and bytes of each file the package should turn
    // into.
    QByteArray package = linktest::SamplePackage(expected);
    // Without this, an empty map would let the loop over the expected files pass without a check.
    ASSERT_GE(expected.size(), 10u);
    const PackageImage image{0x2A, "image bytes", {}, false, -1};
    package += PackagePart(CHMIDataUnmarshall::kImageLibraryPart, 1, testsupport::PackageImageLibrary({image}));
    WritePackage(package);
    info.downloadKind = CNimBDUtil::kWholeDownload;
    info.transferStatus = CNimBDUtil::kTransferComplete;

    ASSERT_TRUE(Install());
    EXPECT_EQ(status, 0u);
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(ReadFile(project + QLatin1Char('/') + name), bytes) << name.toStdString();
    const QString images = CPanelPath::ToLocal(info.folders[_tagDOWNLOADINFO::kImage]);
    EXPECT_EQ(ReadFile(images + QStringLiteral("/0000002A")), QByteArray("image bytes"));
    EXPECT_TRUE(QFile::exists(project + QStringLiteral("/Completed")));
    EXPECT_FALSE(QFileInfo::exists(download));
    // A complete install reports 4, then 5, then asks for the reload. The failing runs in the
    // tests below break off this sequence, post no reload and close with 9 instead.
    EXPECT_EQ(Messages(), (std::vector<Message>{Progress(100, 4), Progress(100, 5), {UM_RELOAD_PROJECT, {0, 1}}}));
    // The download is over: only the run state is left.
    EXPECT_EQ(CCommManager::GetInstance()->GetEngineState(), CCommManager::kRunRunning);
}

TEST_F(ProjectInstall, APartialDownloadMergesItsDataFilesIntoTheInstalledOnes)
{
    const QByteArray old1 = ScreenRecord(1, "old one"), old2 = ScreenRecord(2, "old two");
    const QByteArray old3 = ScreenRecord(3, "old three"), new2 = ScreenRecord(2, "new two");
    // Three records, of which the merge should keep the first, replace the second and drop the
    // third.
    WriteFile(project + QStringLiteral("/subscreen.dat"), PackagePart(0x0200, 3, old1 + old2 + old3));
    WriteFile(project + QStringLiteral("/01subscreen.dat"), PackagePart(0x0200, 1, ScreenRecord(5, "five")));
    WriteFile(project + QStringLiteral("/extscreen.dat"), "installed ext");
    // The project still has sub-screens 1 and 2: screen 3 was deleted.
    WritePackage(PackagePart(0xFF02, 1, "new property") + PackagePart(0x0200, 1, new2) +
                 ReceivedList({{2, 1}, {2, 2}, {9, 3}}));
    // Files that no part type names reach the download folder beside the package.
    WriteFile(download + QStringLiteral("/01subscreen.dat"), PackagePart(0x0200, 1, ScreenRecord(6, "six")));
    WriteFile(download + QStringLiteral("/extscreen.dat"), "downloaded ext");
    info.downloadKind = 3;
    info.transferStatus = CNimBDUtil::kTransferComplete;

    ASSERT_TRUE(Install());
    EXPECT_EQ(ReadFile(project + QStringLiteral("/property.dat")), PackagePart(0xFF02, 1, "new property"));
    // The list names type 2, the high byte of 0x0200, with the numbers 1 and 2. Screen 1 comes
    // from the installed file, screen 2 from the download, and 3 is left out: its number appears
    // only under type 9, which does not count for this file. The part's count falls from 3 to 2.
    EXPECT_EQ(ReadFile(project + QStringLiteral("/subscreen.dat")), PackagePart(0x0200, 2, old1 + new2));
    // The leading number names the kind: the merged file is of type 0x100,
    // and the list names no screen of that type, so every installed one stays.
    EXPECT_EQ(ReadFile(project + QStringLiteral("/01subscreen.dat")),
              PackagePart(0x0100, 2, ScreenRecord(5, "five") + ScreenRecord(6, "six")));
    // This file is not merged from the download folder; the copy there is discarded with the
    // folder.
    EXPECT_EQ(ReadFile(project + QStringLiteral("/extscreen.dat")), QByteArray("installed ext"));
    EXPECT_TRUE(QFile::exists(project + QStringLiteral("/Completed")));
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_FALSE(QFileInfo::exists(Local(PATH_SCRFILETEMP)));
    EXPECT_EQ(Messages(), (std::vector<Message>{Progress(100, 4), Progress(100, 5), {UM_RELOAD_PROJECT, {0, 1}}}));
}

TEST_F(ProjectInstall, APartialDownloadsImageIndexIsMergedWithTheInstalledOne)
{
    const auto Index = [](const std::vector<PackageImage>& images) {
        QByteArray records;
        for (const PackageImage& image : images)
            records += testsupport::PackageImageRecord(image);
        // One part whose count is the number of images, so the expected index holds the count 2
        // although each of the two source files says 1.
        return PackagePart(CHMIDataUnmarshall::kImageLibraryPart, static_cast<uint16_t>(images.size()), records);
    };
    const PackageImage installed{0x01, "old", {}, false, -1};
    const PackageImage downloaded{0x2A, "new", {{3}}, false, -1};
    WriteFile(project + QStringLiteral("/imageLib.dat"), Index({installed}));
    // Where the download state leaves a partial download's image index.
    WriteFile(download + QStringLiteral("/imageLib.dat"), Index({downloaded}));
    WritePackage(PackagePart(0xFF02, 1, "new property"));
    info.downloadKind = 3;
    info.transferStatus = CNimBDUtil::kTransferComplete;

    ASSERT_TRUE(Install());
    // The installed record comes first and the downloaded one behind it, each unchanged.
    EXPECT_EQ(ReadFile(project + QStringLiteral("/imageLib.dat")), Index({installed, downloaded}));
}

TEST_F(ProjectInstall, TooLittleRoomForAWholeFileStopsTheMerge)
{
    // 992 bytes of data behind the part's 8-byte header make 1000, so with the reserve of 500
    // bytes the merge needs 1500 free.
    const QByteArray text = PackagePart(0xFF03, 1, QByteArray(992, 't'));
    ASSERT_EQ(text.size(), 1000);
    struct Case {
        uint64_t free;
        bool installed;
    };
    for (const Case c : {Case{1499, false}, Case{1500, true}}) {
        SCOPED_TRACE(c.free);
        poster.Clear();
        QFile::remove(project + QStringLiteral("/Completed"));
        QFile::remove(project + QStringLiteral("/text.dat"));
        WritePackage(text);
        info.downloadKind = 3;
        info.transferStatus = CNimBDUtil::kTransferComplete;
        freeBytes = c.free;

        EXPECT_EQ(Install(), c.installed);
        EXPECT_EQ(QFile::exists(project + QStringLiteral("/text.dat")), c.installed);
        EXPECT_EQ(QFile::exists(project + QStringLiteral("/Completed")), c.installed);
        if (!c.installed) {
            EXPECT_EQ(status, CNimBDUtil::kMergeFailed << 16);
            // The failure comes after the 5, unlike a missing package, which already fails after
            // the 4. The second parameter of the 101 message carries its number above the lower
            // sixteen bits, as the status does.
            EXPECT_EQ(Messages(), (std::vector<Message>{Progress(100, 4), Progress(100, 5),
                                                        Progress(101, intptr_t{27} << 16), Progress(100, 9)}));
            // The installed project is as it was.
            EXPECT_EQ(ReadFile(project + QStringLiteral("/property.dat")), PackagePart(0xFF02, 1, "old property"));
        }
    }
}

TEST_F(ProjectInstall, ADownloadFolderWithoutAPackageInstallsNothing)
{
    WriteFile(download + QStringLiteral("/notes.txt"), "no package");
    // The worker owns its record; the failure reaches only the main window.
    auto* record = new _tagDOWNLOADINFO(info);
    record->downloadKind = CNimBDUtil::kWholeDownload;
    record->transferStatus = CNimBDUtil::kTransferComplete;
    // Called directly, so it runs in the test's own thread and has finished when the checks begin.
    // It returns kInstallThreadExit even though the install failed, so that value must not be
    // taken for success.
    EXPECT_EQ(CNimBDUtil::ProjectInstallThread(record), CNimBDUtil::kInstallThreadExit);
    EXPECT_EQ(Messages(), (std::vector<Message>{Progress(100, 4), Progress(101, intptr_t{25} << 16), Progress(100, 9)}));
    EXPECT_EQ(ReadFile(project + QStringLiteral("/property.dat")), PackagePart(0xFF02, 1, "old property"));
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_EQ(CCommManager::GetInstance()->GetEngineState(), CCommManager::kRunRunning);
}

TEST_F(ProjectInstall, AnAbandonedTransferRemovesTheProjectAndAnUnfinishedOneKeepsIt)
{
    struct Case {
        uint32_t transfer;
        bool removed;
    };
    // Status 1 leaves the project in place; 3, 4 and 6 remove it together with the image folder.
    // Install fails for all four, and neither 4 nor 5 is reported, only the closing 9.
    for (const Case c : {Case{1, false}, Case{3, true}, Case{4, true}, Case{6, true}}) {
        SCOPED_TRACE(c.transfer);
        poster.Clear();
        // The previous pass may have removed these files, and it has removed the download folder,
        // so the whole scene is built again.
        WriteFile(project + QStringLiteral("/property.dat"), "installed");
        WriteFile(project + QStringLiteral("/Completed"), {});
        const QString images = CPanelPath::ToLocal(info.folders[_tagDOWNLOADINFO::kImage]);
        WriteFile(images + QStringLiteral("/00000001"), "image");
        WritePackage("half a package");
        info.transferStatus = c.transfer;

        EXPECT_FALSE(Install());
        EXPECT_EQ(QFile::exists(project + QStringLiteral("/property.dat")), !c.removed);
        EXPECT_EQ(QFile::exists(project + QStringLiteral("/Completed")), !c.removed);
        EXPECT_EQ(QFileInfo::exists(images), !c.removed);
        EXPECT_FALSE(QFileInfo::exists(download));
        EXPECT_EQ(Messages(), std::vector<Message>{Progress(100, 9)});
    }
}

TEST_F(ProjectInstall, ThePrinterServiceIsReinitialisedWhenTheDownloadAsksForIt)
{
    struct Case {
        const char* what;
        uint32_t transfer;
        bool asked;
    };
    // The second case shows that the request is honoured even when the install itself fails.
    const Case cases[] = {
        {"installed, asked", CNimBDUtil::kTransferComplete, true},
        {"abandoned, asked", 3, true},
        {"abandoned, not asked", 3, false},
    };
    const QString drivers = Local(PATH_PRINTERDRV);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPrinterManager* printer = CPrinterManager::Instance();
        // The flag serves as a marker: a new initialisation clears it, so a value still true means
        // that the service was left alone. The removed driver folder works the same way, since a
        // reinitialisation makes it again.
        printer->SetPrinterInUse(true);
        ASSERT_TRUE(QDir(drivers).removeRecursively());
        WritePackage(PackagePart(0xFF02, 1, "new property"));
        info.downloadKind = CNimBDUtil::kWholeDownload;
        info.transferStatus = c.transfer;
        info.options = c.asked ? CNimBDUtil::kReinitPrinter : 0;

        EXPECT_EQ(Install(), c.transfer == CNimBDUtil::kTransferComplete);
        // Still the service the program prints through, afresh when asked.
        EXPECT_EQ(CPrinterManager::GetInstance(), printer);
        EXPECT_EQ(printer->IsPrinterInUse(), !c.asked);
        EXPECT_EQ(QFileInfo(drivers).isDir(), c.asked);
    }
    CPrinterManager::ResetForTesting();
}

TEST_F(ProjectInstall, TheDownloadFolderIsMadeOrEmptied)
{
    uint32_t prepared = 0;
    // SetUp makes no download folder, so the first call has to create it; the second finds it with
    // a file inside and has to empty it.
    ASSERT_TRUE(CNimBDUtil().PrepareDownloadFolder(prepared));
    EXPECT_TRUE(QFileInfo(download).isDir());
    WriteFile(download + QStringLiteral("/old.hmi"), "old package");
    ASSERT_TRUE(CNimBDUtil().PrepareDownloadFolder(prepared));
    EXPECT_TRUE(QDir(download).isEmpty());
    EXPECT_EQ(prepared, 0u);
}

}  // namespace

namespace {

// The folders of a download against an installed project whose folders
// carry their usual names.
class DataFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        flash = CProductInfo::PathText(PATH_FLASHDISK);
        // Folders are stored in panel form with a trailing backslash, the form ParseStoragePaths
        // produces. No project is installed at this point; tests that need one call
        // InstallProject.
        for (const auto& [slot, name] : {std::pair{_tagDOWNLOADINFO::kImage, "Image"}, {_tagDOWNLOADINFO::kBackup, "Backup"},
                                         {_tagDOWNLOADINFO::kFont, "Font"}, {_tagDOWNLOADINFO::kSound, "Sound"},
                                         {_tagDOWNLOADINFO::kRecipeBinary, "Nim_Recipe_Bin"}})
            info.folders[slot] = flash + QLatin1String(name) + QLatin1Char('\\');
    }
    void TearDown() override
    {
        CProjectProperty::ResetForTesting();
        CProductInfo::ResetForTesting();
    }

    void InstallProject()
    {
        testsupport::Project project;
        auto& entries = project.property.pathEntries;
        // The indexes follow the order of the twelve storage entries: image 0, backup 1, font 2,
        // sound 9, recipe binary 11.
        entries[0] = {1, QStringLiteral("Image")};
        entries[1] = {1, QStringLiteral("Backup")};
        entries[2] = {1, QStringLiteral("Font")};
        entries[9] = {1, QStringLiteral("Sound")};
        entries[11] = {1, QStringLiteral("Nim_Recipe_Bin")};
        ASSERT_TRUE(testsupport::WriteProject(CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE)), project));
        // These two files are witnesses: whether they survive Prepare tells if the old folders
        // were cleared or kept.
        WriteFile(CPanelPath::ToLocal(flash + QStringLiteral("Font\\old.fnt")), "old font");
        WriteFile(CPanelPath::ToLocal(flash + QStringLiteral("Image\\00000001")), "old image");
    }

    bool Prepare(uint8_t kind)
    {
        info.downloadKind = kind;
        status = 0;
        return CNimBDUtil().PrepareDataFolders(status, info);
    }

    QTemporaryDir mirror;
    QString flash;
    _tagDOWNLOADINFO info;
    uint32_t status = 0;
};

TEST_F(DataFolders, APartialDownloadNeedsAnInstalledProject)
{
    // The record already names its folders, so the refusal can only come from the missing project.
    EXPECT_FALSE(Prepare(3));
    EXPECT_EQ(status, CNimBDUtil::kNoInstalledProject << 16);
    // A whole download brings its own.
    EXPECT_TRUE(Prepare(CNimBDUtil::kWholeDownload));
    EXPECT_EQ(status, 0u);
}

TEST_F(DataFolders, AWholeDownloadNeedsItsFoldersAndReplacesTheOldOnes)
{
    InstallProject();
    info.folders[_tagDOWNLOADINFO::kFont].clear();
    EXPECT_FALSE(Prepare(CNimBDUtil::kWholeDownload));
    EXPECT_EQ(status, CNimBDUtil::kFolderMissing << 16);
    // The missing folder is noticed before the old font folder is touched, so the font survives
    // the refusal.
    EXPECT_TRUE(QFile::exists(CPanelPath::ToLocal(flash + QStringLiteral("Font\\old.fnt"))));

    // Without a sound folder it goes on; the old folders go even though the
    // new project names the same ones.
    info.folders[_tagDOWNLOADINFO::kFont] = flash + QStringLiteral("Font\\");
    info.folders[_tagDOWNLOADINFO::kSound].clear();
    ASSERT_TRUE(Prepare(CNimBDUtil::kWholeDownload));
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(QFile::exists(CPanelPath::ToLocal(flash + QStringLiteral("Font\\old.fnt"))));
    EXPECT_FALSE(QFile::exists(CPanelPath::ToLocal(flash + QStringLiteral("Image\\00000001"))));
    EXPECT_TRUE(QFileInfo(CPanelPath::ToLocal(flash + QStringLiteral("Font"))).isDir());
}

TEST_F(DataFolders, APartialDownloadKeepsTheInstalledFolders)
{
    InstallProject();
    // An empty record, so the folder name checked below has to come from the installed project.
    info = _tagDOWNLOADINFO();
    ASSERT_TRUE(Prepare(3));
    EXPECT_EQ(info.folders[_tagDOWNLOADINFO::kFont].toUpper(), (flash + QStringLiteral("Font\\")).toUpper());
    EXPECT_TRUE(QFile::exists(CPanelPath::ToLocal(flash + QStringLiteral("Font\\old.fnt"))));
}

}  // namespace

namespace {

TEST_F(DataFolders, ThePreviousProjectsBackupsGoAndAWholeDownloadTakesItsDataFiles)
{
    const QString backup = flash + QStringLiteral("Backup\\");
    // The record is emptied in each pass, so the backup folder is found through this path setting
    // and not through info.
    CProductInfo::SetPath(PATH_BACKUPFILE, backup);
    const QString data = CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE));
    for (const uint8_t kind : {uint8_t{3}, CNimBDUtil::kWholeDownload}) {
        SCOPED_TRACE(kind);
        WriteFile(CPanelPath::ToLocal(backup + QStringLiteral("project.zip")), QByteArray(10, 'z'));
        WriteFile(data + QStringLiteral("/property.dat"), QByteArray(20, 'p'));
        info = _tagDOWNLOADINFO();
        info.downloadKind = kind;
        status = 0;
        ASSERT_TRUE(CNimBDUtil().ClearPreviousProject(status, info));
        EXPECT_FALSE(QFile::exists(CPanelPath::ToLocal(backup + QStringLiteral("project.zip"))));
        const bool whole = kind == CNimBDUtil::kWholeDownload;
        EXPECT_EQ(QFile::exists(data + QStringLiteral("/property.dat")), !whole);
        // byteCounter adds up the sizes of the removed files: 10 for the zip alone, 10 + 20 = 30
        // when property.dat goes too.
        EXPECT_EQ(info.byteCounter, whole ? 30u : 10u);
    }
}

TEST_F(DataFolders, ImagePartsBecomeImageFilesAndExtendTheIndex)
{
    const QString images = CPanelPath::ToLocal(info.folders[_tagDOWNLOADINFO::kImage]);
    const QString index = CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("imageLib.dat"));
    const PackageImage a{0x1A, "aaa", {}, false, -1};
    const PackageImage b{0x0B, "bb", {{1, 2}}, true, -1};
    // The first part arrives with this 8-byte header in front: the type, four zero bytes, and the
    // count 2, which covers the images of both parts.
    const QByteArray header = Le(0xFF08, 2) + Le(0, 4) + Le(2, 2);
    // The counter tells the first part, which carries the header, from a later one, which starts
    // directly with image data. The result is the number of image bytes written: 3 for a, 2 for b.
    info.imagePartCounter = 1;
    EXPECT_EQ(CNimBDUtil().WriteImagePart(header + testsupport::PackageImageLibrary({a}), info), 3);
    info.imagePartCounter = 2;
    EXPECT_EQ(CNimBDUtil().WriteImagePart(testsupport::PackageImageLibrary({b}), info), 2);
    EXPECT_EQ(ReadFile(images + QStringLiteral("/0000001A")), QByteArray("aaa"));
    EXPECT_EQ(ReadFile(images + QStringLiteral("/0000000B")), QByteArray("bb"));
    // The index takes over the header and then one record per image in order of arrival, so the
    // count 2 is right only once both parts are in.
    const QByteArray whole = header + testsupport::PackageImageRecord(a) + testsupport::PackageImageRecord(b);
    EXPECT_EQ(ReadFile(index), whole);

    // An image without bytes is a failed write; one that runs past its part
    // fails the part. The index keeps what it had.
    const PackageImage empty{0x0C, {}, {}, false, -1};
    EXPECT_EQ(CNimBDUtil().WriteImagePart(testsupport::PackageImageLibrary({empty}), info), 0);
    // The last field, -1 in the other images, makes this one claim 50 bytes where only two follow.
    const PackageImage cut{0x0D, "dd", {}, false, 50};
    EXPECT_EQ(CNimBDUtil().WriteImagePart(testsupport::PackageImageLibrary({cut}), info), -1);
    EXPECT_FALSE(QFile::exists(images + QStringLiteral("/0000000D")));
    EXPECT_TRUE(ReadFile(index).startsWith(whole));
    // Each image written counts in the record.
    EXPECT_EQ(info.byteCounter, 5u);

    // A download told to stop writes no image and leaves the index as it was.
    const QByteArray before = ReadFile(index);
    // The flag is false from the start, so the part is refused before its first image, with the
    // same -1 as a part that is cut short.
    const std::atomic<bool> goOn{false};
    const PackageImage late{0x0E, "ee", {}, false, -1};
    EXPECT_EQ(CNimBDUtil().WriteImagePart(testsupport::PackageImageLibrary({late}), info, QString(), &goOn), -1);
    EXPECT_FALSE(QFile::exists(images + QStringLiteral("/0000000E")));
    EXPECT_EQ(ReadFile(index), before);
    EXPECT_EQ(info.byteCounter, 5u);
}

}  // namespace
