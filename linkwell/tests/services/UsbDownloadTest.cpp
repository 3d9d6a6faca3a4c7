/*
 * Runs the USB project install inside a mirror folder and judges it by the files it leaves and the
 * messages it gives the main window. SetUp prepares a package folder, a manifest with usable
 * fields and two callbacks, one answering for free space and one for the question put to the user.
 * A test changes the fields, writes them with PutManifest, starts the install and reads the
 * recorded messages through ErrorText, Got and GotStep. The callbacks read freeBytes and answer
 * while the install runs, so both must be set before it starts. Some messages carry heap texts
 * that the receiver has to free, and the tests do this in the main window's place.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/HWWrap.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/package/HMIDataUnmarshall.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/SampleFiles.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "testsupport/DownloadPackage.h"
#include "tools/sampleproject/SampleScreens.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

using testsupport::PackagePart;

constexpr platform::WindowId kMainWindow = 0x91;

// Gives an empty array for a file that cannot be opened as well as for an empty one, so a
// comparison proves that the file exists only when the expected bytes are not empty.
QByteArray ReadFile(const QString& local)
{
    QFile file(local);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A project package on the USB stick: its manifest names the files that
// lie beside it; the project goes to the flash disk, its sounds where the
// test says.
class UsbDownload : public linktest::MirrorTest {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        // gtest calls only this override, so the base fixture has to be set up by hand, and before
        // any panel path is used.
        MirrorTest::SetUp();
        usb = CProductInfo::PathText(PATH_USB);
        sd = CProductInfo::PathText(PATH_SDCARD);
        // Only the stick's folder is made here. The SD card's folder is left out, and a case that
        // wants a card creates it.
        ASSERT_TRUE(QDir().mkpath(Local(usb)));
        package = usb + QStringLiteral("pkg\\");
        ASSERT_TRUE(QDir().mkpath(Local(package)));
        CProductInfo::SetMainWindow(kMainWindow);
        // The answer is false both for a path type without an entry and for an entry without a
        // value. In either case bytes is left untouched.
        CNimBDUtil::SetStorageSpaceQuery([this](int pathType, uint64_t& bytes) {
            const auto found = freeBytes.find(pathType);
            if (found == freeBytes.end() || !found->second)
                return false;
            bytes = *found->second;
            return true;
        });
        // Plays the main window for sent messages. The boot text is copied while the message is
        // handled, so the test needs no pointer afterwards; the return value matters only for
        // progress 106, the question to the user, and is 0 otherwise.
        poster.SetSendHandler([this](const platform::PostedMessage& m) -> intptr_t {
            if (m.message == UM_BOOTUP_INF)
                bootLine = QString::fromUtf16(reinterpret_cast<const char16_t*>(m.lParam));
            return m.message == UM_DOWNLOAD_PROGRESS && m.wParam == 106 ? answer : 0;
        });
        // Has to stay empty: ExpectReleased takes any entry in it as a file written to the wrong
        // place.
        outside = mirror.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(outside));

        // An entry is known by its position. Counting from 0, Sound is at 9 and Rcp at 11, and the
        // tests overwrite these two by index, so an entry inserted before them would redirect the
        // wrong folder. Storage number 1 puts a folder on the flash disk, 4 on the SD card.
        manifest.paths = {{1, QStringLiteral("Image")}, {1, QStringLiteral("Backup")}, {1, QStringLiteral("Font")},
                          {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false}, {0x01, {}, false},
                          {0x01, {}, false}, {0x01, {}, false}, {1, QStringLiteral("Sound")}, {0x01, {}, false},
                          {1, QStringLiteral("Rcp")}};
        // The folder belongs to the machine that built the package. What is looked for beside the
        // manifest is the name after the last backslash, here project.nimd.
        manifest.project = QStringLiteral("C:\\Out\\project.nimd");
        // A small project file that is enough for an install to complete, so a test that is not
        // about the project's content need not write one.
        PutFile(QStringLiteral("project.nimd"), PackagePart(0xFF02, 1, "property"));
    }
    void TearDown() override
    {
        // The main window frees what the install hands it.
        for (const platform::PostedMessage& m : poster.Messages()) {
            // The error text travels in lParam, the runtime folder below in wParam. A test that
            // frees such a text itself has to clear the poster afterwards, or it would be freed
            // here a second time.
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == 104)
                delete[] reinterpret_cast<char16_t*>(m.lParam);
            if (m.message == UM_RUN_MODULE_UPDATE)
                delete[] reinterpret_cast<char16_t*>(m.wParam);
        }
        // The query captures this fixture, so it is replaced before the fixture is destroyed.
        CNimBDUtil::SetStorageSpaceQuery({});
        // These objects outlive a single test; without the resets, engine state or project
        // properties of one test would reach the next.
        CCommManager::ResetForTesting();
        CDetachSwitchManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        CProjectProperty::ResetForTesting();
    }

    // The name is appended to the panel path before it is turned into a local one, so it may
    // include a subfolder such as Nim-Runtime/.
    void PutFile(const QString& name, const QByteArray& bytes) { Write(Local(package + name), bytes); }
    // Writes the fields as they stand at this moment. A change made to manifest later does not
    // reach the stick until this is called again.
    void PutManifest() { PutFile(QStringLiteral("project_inf.inf"), manifest.Bytes()); }

    void Install(const QString& path, uint32_t options = 0)
    {
        // Calls the thread's body directly on the test's own thread, so the install is over when
        // this returns and nothing has to be waited for.
        CNimBDUtil::UsbProjectDownloadThread(CNimBDUtil::MakeUsbDownloadArgument(options, path));
    }

    // The error text the main window was given; empty when none.
    QString ErrorText() const
    {
        // Takes the first error message only and copies its text; the buffer still belongs to the
        // message and is freed later.
        for (const platform::PostedMessage& m : poster.Messages())
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == 104)
                return QString::fromUtf16(reinterpret_cast<const char16_t*>(m.lParam));
        return QString();
    }
    // The sent flag is part of the match: a message the install waits on and one it merely posts
    // are different results, even with equal parameters.
    bool Got(uint32_t message, uintptr_t wParam, bool sent) const
    {
        for (const platform::PostedMessage& m : poster.Messages())
            if (m.message == message && m.wParam == wParam && m.sent == sent)
                return true;
        return false;
    }
    // Progress 100 carries the step number in lParam. The step is therefore compared there, while
    // Got looks at wParam alone.
    bool GotStep(intptr_t step, bool sent) const
    {
        for (const platform::PostedMessage& m : poster.Messages())
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == 100 && m.lParam == step && m.sent == sent)
                return true;
        return false;
    }
    // The file Completed in the project folder is the mark of an installed project. It stays on
    // disk, so a test that installs repeatedly has to remove it in between.
    bool Installed() const { return Exists(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("Completed")); }

    // What every install leaves behind: the download's activity bit and
    // the shared files released, nothing outside the mirror.
    void ExpectReleased()
    {
        // The mask looks at the high byte only; a state such as 0x0002 passes, while 0x0100 fails.
        EXPECT_EQ(CCommManager::GetInstance()->GetEngineState() & 0xFF00, 0);
        uint32_t error = 0;
        std::array<_tagHMIResource*, 2> held{};
        const uint8_t ids[] = {32, 80};
        // Being able to take resources 32 and 80 is the proof that the install let go of them.
        // They are given back at once, because this check also runs between the installs of one
        // test.
        EXPECT_TRUE(CCommUtility::Instance()->OccupyResource(error, 10, ids, 1, held));
        CCommUtility::Instance()->ReleaseResource(error, held);
        EXPECT_TRUE(QDir(outside).isEmpty());
    }

    // The order of these four members matters: each scoped object takes a reference to the one
    // before it, so it must be built after that one and destroyed before it.
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    QString usb;
    QString sd;
    QString package;
    QString outside;
    testsupport::UsbManifest manifest;
    // 1ull << 40 is 1 TiB, so space is no concern unless a test says so. An entry without a value
    // stands for a card whose free space cannot be read.
    std::map<int, std::optional<uint64_t>> freeBytes{
        {PATH_CFCARD, 1ull << 40}, {PATH_USB, 1ull << 40}, {PATH_SDCARD, 1ull << 40}};
    // The reply to the question whether an older runtime may be installed: 6 accepts, 7 refuses.
    // Refusing is the default.
    intptr_t answer = 7;
    QString bootLine;
};

// Takes the whole way through the manager and its worker rather than through Install, and compares
// each kind of packaged file with what arrives on the panel.
TEST_F(UsbDownload, TheSampleProjectIsInstalledFromItsPackage)
{
    // The sample's data files travel as the package's parts, its library
    // images as the image package, its connection files as drivers; a
    // runtime of the same version is packed beside them.
    std::map<QString, QByteArray> expected;
    QByteArray data = linktest::SamplePackage(expected);
    // The comparisons below loop over this map, so a sample that came back nearly empty would let
    // them pass without checking much.
    ASSERT_GE(expected.size(), 10u);
    PutFile(QStringLiteral("project.nimd"), data);
    std::vector<testsupport::PackageImage> images;
    for (const sampleproject::LibraryImage& image : sampleproject::LibraryImages())
        images.push_back({image.id, image.file, {}, false, -1});
    ASSERT_FALSE(images.empty());
    PutFile(QStringLiteral("images.pkg"),
            PackagePart(CHMIDataUnmarshall::kImageLibraryPart, static_cast<uint16_t>(images.size()),
                        testsupport::PackageImageLibrary(images)));
    const std::map<QString, QByteArray> drivers = linktest::SampleProjectFiles(QStringLiteral("PLCDrvs"));
    ASSERT_FALSE(drivers.empty());
    for (const auto& [name, bytes] : drivers) {
        PutFile(name, bytes);
        // The manifest names the driver with a folder of the authoring machine, while the file
        // itself lies beside the manifest under its bare name.
        manifest.drivers.append(QStringLiteral("D:\\Drivers\\") + name);
    }
    PutFile(QStringLiteral("AB.ttf"), "font");
    PutFile(QStringLiteral("backup.zip"), "backup");
    PutFile(QStringLiteral("ring.wav"), "ring");
    // This reads as version 2100, build 22. The version equals the manifest's format, and build 22
    // is not yet too new, whereas the runtime test below has build 23 handed on.
    PutFile(QStringLiteral("Nim-Runtime/buildversion.txt"), "Runtime 2.10 22\r\n");
    // 0x04 says that a runtime is packed. 0x08, which asks for its installation, is left out, so
    // the project itself is installed.
    manifest.flags = 0x02 | 0x04;
    manifest.fonts = {QStringLiteral("C:\\Fonts\\AB.ttf")};
    manifest.backup = QStringLiteral("backup.zip");
    manifest.images = QStringLiteral("images.pkg");
    manifest.sounds = {QStringLiteral("ring.wav")};
    // Comes after the last change to the fields, since the manifest is serialised here.
    PutManifest();
    // The previous project goes.
    Write(Local(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("old.dat")));

    // The manager's message starts the install with the body the session
    // machine registers.
    CStatemachineNimBD machine{0x92, QStringLiteral("CStatemachineNimBD"), 1, false};
    CCommManager* manager = CCommManager::GetInstance();
    // The argument crosses the message interface as an integer. The result 0 says only that the
    // start was accepted; how the install went is known after the worker has ended.
    EXPECT_EQ(manager->OnUSBProjectDownload(
                  reinterpret_cast<uintptr_t>(CNimBDUtil::MakeUsbDownloadArgument(0, package)), 0),
              0);
    manager->WaitForWorkers();

    // Checked first so that a failed install shows its reason before the file comparisons are
    // reached.
    EXPECT_EQ(ErrorText(), QString());
    ASSERT_TRUE(Installed());
    const QString project = Local(CProductInfo::PathText(PATH_PRJSAVE));
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(ReadFile(project + QLatin1Char('/') + name), bytes) << name.toStdString();
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/old.dat")));
    // An image is stored under its id as eight upper-case hex digits without an extension: id
    // 0x1A2B becomes 00001A2B.
    for (const testsupport::PackageImage& image : images)
        EXPECT_EQ(ReadFile(Local(flash + QStringLiteral("Image\\") + QString::asprintf("%08X", image.id))),
                  image.bytes);
    // Only its presence and some content are required; a missing file reads as empty and fails as
    // well.
    EXPECT_FALSE(ReadFile(project + QStringLiteral("/imageLib.dat")).isEmpty());
    for (const auto& [name, bytes] : drivers)
        EXPECT_EQ(ReadFile(Local(CProductInfo::PathText(PATH_PLCDRVS) + name)), bytes) << name.toStdString();
    // The font's name is spelled out in character codes, four hex digits each: A is 0041 and B is
    // 0042, so AB.ttf becomes 00410042.ttf.
    EXPECT_EQ(ReadFile(Local(flash + QStringLiteral("Font\\00410042.ttf"))), QByteArray("font"));
    // The backup does not keep its own name: backup.zip arrives as project.zip.
    EXPECT_EQ(ReadFile(Local(flash + QStringLiteral("Backup\\project.zip"))), QByteArray("backup"));
    EXPECT_EQ(ReadFile(Local(flash + QStringLiteral("Sound\\ring.wav"))), QByteArray("ring"));
    // The steps the main window waits for and those it only hears of.
    for (const intptr_t step : {8, 1, 2, 3, 4, 5})
        EXPECT_TRUE(GotStep(step, true)) << step;
    // Step 6 and the reload are posted, so the install does not wait for the main window to deal
    // with them.
    EXPECT_TRUE(GotStep(6, false));
    EXPECT_TRUE(Got(UM_RELOAD_PROJECT, 0, false));
    // A package folder of the user's stays.
    EXPECT_TRUE(Exists(package + QStringLiteral("project_inf.inf")));
    ExpectReleased();
}

// Each row spoils one thing in an otherwise usable package and names the text the user must see.
// Some rows spoil two things, and the expected text then shows which check comes first.
TEST_F(UsbDownload, APackageThatDoesNotFitIsRefusedWithItsReason)
{
    const QString tool = CProductInfo::ProductName(2);
    // Named like an unpacked package, which the install removes when done.
    const QString elsewhere = mirror.path() + QStringLiteral("/elsewhere/pkg_temp101112");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString path;  // empty: the package folder
        QString text;
    };
    // The rows share one mirror, and only the manifest and the runtime folder are removed between
    // them. The row with the missing SD card therefore has to stand before the rows that create
    // the card's folder.
    const Case cases[] = {
        {"a zip file is no package", [this] { PutFile(QStringLiteral("p.zip"), "zip"); },
         usb + QStringLiteral("pkg\\p.zip"), QStringLiteral("Cannot find project data in selected path.")},
        {"a packed package cannot be unpacked here",
         [this] { PutFile(QStringLiteral("p.NIMDZ"), "packed"); }, usb + QStringLiteral("pkg\\p.NIMDZ"),
         QStringLiteral("Failed to extract project files.")},
        {"a package folder outside the mirror",
         [this, elsewhere] { Write(elsewhere + QStringLiteral("/project_inf.inf"), manifest.Bytes()); },
         QStringLiteral("\\..\\elsewhere\\pkg_temp101112\\"),
         QStringLiteral("Cannot find project data in selected path.")},
        {"no manifest", [] {}, {}, QStringLiteral("Project information file is not in selected path.")},
        {"a manifest cut short",
         [this] { PutFile(QStringLiteral("project_inf.inf"), manifest.Bytes().left(40)); }, {},
         QStringLiteral("Failed to read project information file.")},
        {"another panel model",
         [this] {
             // The manifest carries 0x2001 unless told otherwise, so this is a different model.
             manifest.model = 0x2002;
             PutManifest();
         },
         {}, QStringLiteral("Device type is not matched.")},
        {"an older data format without a runtime names the tool",
         [this] {
             // Format 2000 is older than the usual 2100, and without flag 0x04 there is no runtime
             // to offer instead. The user is sent to the tool, whose product name fills %1.
             manifest.format = 2000;
             PutManifest();
         },
         {}, QStringLiteral("Download data format version is not matched.\r\nPlease update %1.").arg(tool)},
        {"a packed runtime without its version file",
         [this] {
             // The flag promises a runtime, but the loop has removed the Nim-Runtime folder before
             // this runs.
             manifest.flags = 0x04;
             PutManifest();
         },
         {}, QStringLiteral("Runtime for current project doesn't exist")},
        {"a packed runtime of another version than the format",
         [this] {
             // 2.00 reads as 2000 while the manifest still says 2100, so installing the packed
             // runtime would not help this project.
             manifest.flags = 0x04 | 0x08;
             PutFile(QStringLiteral("Nim-Runtime/buildversion.txt"), "Runtime 2.00 5");
             PutManifest();
         },
         {}, QStringLiteral("Runtime should be updated for the project.\r\nRuntime in storage device is not compatible "
                            "with the project.")},
        {"sounds on an SD card that is missing, before any file is looked for",
         [this] {
             // Two things are wrong here, the storage and the project file. The path error has to
             // win, which pins the order of the two checks.
             manifest.paths[9] = {4, QStringLiteral("Sound")};
             manifest.project = QStringLiteral("missing.nimd");
             PutManifest();
         },
         {}, QStringLiteral("Data file path is invalid.")},
        {"a project file that is not there",
         [this] {
             manifest.project = QStringLiteral("missing.nimd");
             PutManifest();
         },
         {}, QStringLiteral("Cannot find download file.")},
        {"no project file named",
         [this] {
             manifest.project.clear();
             PutManifest();
         },
         {}, QStringLiteral("Download file name length is invalid.")},
        {"a font whose name leaves the package",
         [this] {
             // After the last backslash only .. is left, which would name the parent of the
             // package folder instead of a file in it.
             manifest.fonts = {QStringLiteral("C:\\..")};
             PutManifest();
         },
         {}, QStringLiteral("Font file is not downloaded.")},
        {"sounds on an SD card whose free space cannot be read",
         [this] {
             // A failing ASSERT leaves only this lambda; the loop still goes on to run the
             // install.
             ASSERT_TRUE(QDir().mkpath(Local(sd)));
             // With no value the space query returns false. An unknown amount of space counts as
             // too little, hence the same text as for a full card.
             freeBytes[PATH_SDCARD].reset();
             manifest.paths[9] = {4, QStringLiteral("Sound")};
             manifest.sounds = {QStringLiteral("ring.wav")};
             PutFile(QStringLiteral("ring.wav"), "ring");
             PutManifest();
         },
         {}, QStringLiteral("Project data configured to be saved in SD Storage is too big.")},
        {"needs on one card that pass 4 GiB only together",
         [this] {
             ASSERT_TRUE(QDir().mkpath(Local(sd)));
             freeBytes[PATH_SDCARD] = 1ull << 30;
             manifest.paths[9] = {4, QStringLiteral("Sound")};
             manifest.paths[11] = {4, QStringLiteral("Rcp")};
             // With the 16 bytes of ring.wav this makes 0xFFFFFFFF + 16 = 4294967311 bytes. A
             // 32-bit sum would wrap to 15 and seem to fit into the 1 GiB that is free, so the
             // total has to be kept in 64 bits.
             manifest.recipeSize = 0xFFFFFFFF;
             manifest.sounds = {QStringLiteral("ring.wav")};
             PutFile(QStringLiteral("ring.wav"), QByteArray(16, 'r'));
             PutManifest();
         },
         {}, QStringLiteral("Project data configured to be saved in SD Storage is too big.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poster.Clear();
        // The arrange functions write to the fixture's own members, so both are saved here and put
        // back at the end of the round.
        const testsupport::UsbManifest fields = manifest;
        const auto saved = freeBytes;
        // Removes what the previous row wrote; otherwise the row without a manifest would find an
        // old one.
        QFile::remove(Local(package + QStringLiteral("project_inf.inf")));
        QDir(Local(package + QStringLiteral("Nim-Runtime"))).removeRecursively();
        c.arrange();
        Install(c.path.isEmpty() ? package : c.path);
        EXPECT_EQ(ErrorText(), c.text);
        EXPECT_FALSE(Installed());
        EXPECT_FALSE(Got(UM_RELOAD_PROJECT, 0, false));
        ExpectReleased();
        // A packed package that could not be unpacked leaves no folder.
        EXPECT_EQ(QDir(Local(package)).entryList(QStringList{QStringLiteral("*_temp*")}, QDir::Dirs), QStringList());
        for (const platform::PostedMessage& m : poster.Messages())
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == 104)
                delete[] reinterpret_cast<char16_t*>(m.lParam);
        // The texts have just been freed, so their messages must not stay behind for TearDown to
        // free again.
        poster.Clear();
        manifest = fields;
        freeBytes = saved;
    }

    // The path with .. was refused before the clean-up could act on it, although the folder's name
    // is of the kind that gets removed.
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/project_inf.inf")));

    // Without sounds the unreadable SD card is never asked.
    ASSERT_TRUE(QDir().mkpath(Local(sd)));
    // The fields are back to those of SetUp, so no sound is listed, even though ring.wav still
    // lies in the package from the rows above.
    freeBytes[PATH_SDCARD].reset();
    manifest.paths[9] = {4, QStringLiteral("Sound")};
    PutManifest();
    Install(package);
    EXPECT_EQ(ErrorText(), QString());
    EXPECT_TRUE(Installed());
}

// Covers the choice between installing the project, handing the packed runtime on, and doing
// neither when the user refuses an older runtime.
TEST_F(UsbDownload, APackedRuntimeIsHandedOnInsteadOfTheProjectWhenItMust)
{
    // The last three fields are the expected outcome: whether the user was asked, whether the
    // runtime was handed on, and whether the project was installed. A null buildVersion means that
    // no runtime folder is written.
    struct Case {
        const char* what;
        uint8_t flags;
        uint16_t format;
        const char* buildVersion;
        uint32_t options;
        intptr_t answer;
        bool asked;
        bool runtime;
        bool project;
    };
    // Build 23 is too new for the running program and is handed on unasked, while build 3 goes on
    // only because 0x08 asks for it, and kSkipRuntime overrides that. Version 2.0 with format 2000
    // is older, so the answer decides.
    const Case cases[] = {
        {"a later build than the runtime knows", 0x04, 2100, "Runtime 2.10 23", 0, 7, false, true, false},
        {"asked for, and the same version", 0x04 | 0x08, 2100, "Runtime 2.10 3", 0, 7, false, true, false},
        {"asked for, but the sender says never", 0x04 | 0x08, 2100, "Runtime 2.10 3", CNimBDUtil::kSkipRuntime, 7,
         false, false, true},
        {"install bit alone, no runtime packed", 0x08, 2100, nullptr, 0, 7, false, false, true},
        {"an older runtime the user accepts", 0x04, 2000, "Runtime 2.0 5", 0, 6, true, true, false},
        {"an older runtime the user refuses", 0x04, 2000, "Runtime 2.0 5", 0, 7, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poster.Clear();
        bootLine.clear();
        // Installed looks for this file, and one left by the previous row would pass for a new
        // install.
        QFile::remove(Local(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("Completed")));
        QDir(Local(package + QStringLiteral("Nim-Runtime"))).removeRecursively();
        if (c.buildVersion)
            PutFile(QStringLiteral("Nim-Runtime/buildversion.txt"), c.buildVersion);
        manifest.flags = c.flags;
        manifest.format = c.format;
        PutManifest();
        // Has to be set before the install, which gets it back from the send handler while it
        // runs.
        answer = c.answer;
        Install(package, c.options);
        EXPECT_EQ(ErrorText(), QString());
        EXPECT_EQ(Got(UM_DOWNLOAD_PROGRESS, 106, true), c.asked);
        EXPECT_EQ(Installed(), c.project);
        EXPECT_EQ(Got(UM_RELOAD_PROJECT, 0, false), c.project);
        // Step 9 is posted only when the user was asked and refused.
        EXPECT_EQ(GotStep(9, false), c.asked && !c.runtime);
        std::optional<QString> handed;
        for (const platform::PostedMessage& m : poster.Messages()) {
            if (m.message == UM_RUN_MODULE_UPDATE) {
                handed = QString::fromUtf16(reinterpret_cast<const char16_t*>(m.wParam));
                // The text has been copied into handed, so its buffer can go. The poster is
                // cleared further down before TearDown could meet the dangling pointer.
                delete[] reinterpret_cast<char16_t*>(m.wParam);
            }
        }
        EXPECT_EQ(handed.has_value(), c.runtime);
        if (c.runtime) {
            EXPECT_EQ(*handed, package + QStringLiteral("Nim-Runtime\\"));
            EXPECT_EQ(bootLine, QStringLiteral("Project Download>") + package + QStringLiteral("\n"));
        }
        poster.Clear();
        ExpectReleased();
    }
}

// The folder is recognised by the _temp ending of its name, which the plain package folder lacks.
TEST_F(UsbDownload, AnUnpackedPackageFolderIsRemovedAfterwards)
{
    const QString unpacked = usb + QStringLiteral("pkg_temp101112\\");
    // A wrong model ends the install early, so this shows that the folder is removed after a
    // refusal too.
    manifest.model = 0x2002;
    Write(Local(unpacked + QStringLiteral("project_inf.inf")), manifest.Bytes());
    Install(unpacked);
    EXPECT_EQ(ErrorText(), QStringLiteral("Device type is not matched."));
    EXPECT_TRUE(GotStep(13, false));
    EXPECT_FALSE(QFileInfo::exists(Local(unpacked)));
    EXPECT_TRUE(QFileInfo::exists(Local(package)));
    ExpectReleased();
}

}  // namespace
