/*
 * Runs CNimBDUtil against a temporary mirror of the panel's storages, where Local turns a panel
 * path into a real file. The tests write module files and INF files there, call util, and then
 * check the returned value, the status word and what is left on disk. In the errors checked here,
 * the upper half of status holds the service's own code and the lower half a system error, if
 * there is one. The status is shared by the calls of a test, so it is set back to 0 where an old
 * value could hide the result. Messages to the main window end in a recording poster.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/files/IniEx.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/tests/MirrorFixture.h"
#include "platform/ByteReader.h"
#include "platform/Poster.h"
#include "platform/Win32Error.h"
#include "testsupport/ServiceFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// The part of an installed-module record that the tests compare; the version words are checked
// while reading and not kept.
struct Entry {
    uint8_t id;
    uint32_t flags;
    bool operator==(const Entry&) const = default;
};

// Walks the packed records: one byte of ID, four 16-bit version words and 32 bits of flags, 13
// bytes in all. A rest shorter than one record is ignored, so the 126-byte list is read as nine
// records with nine bytes left over.
std::vector<Entry> Entries(std::span<const uint8_t> bytes)
{
    std::vector<Entry> entries;
    platform::ByteReader in(bytes.data(), bytes.size());
    while (in.Remaining() >= CNimBDUtil::kInstalledModuleBytes) {
        const uint8_t id = in.ReadU8();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(in.ReadU16(), 0) << "no version resource on this system";
        const uint32_t flags = in.ReadU32();
        // An ID of 0 marks an unused slot of the zero-filled buffer. Its other fields are still
        // read first, or the next record would start at the wrong byte.
        if (id != 0)
            entries.push_back({id, flags});
    }
    return entries;
}

// A mirror and, beside it, a file that no INF may reach.
class ModuleFiles : public linktest::MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        // The climbing paths in the tests below name this folder, so a path that got past the
        // checks would leave its trace here.
        outside = mirror.path() + QStringLiteral("/outside");
        Write(outside + QStringLiteral("/keep.dll"));
    }

    // The module INF written at a panel path and opened as the install does.
    std::unique_ptr<CIniEx> Inf(const QString& panelPath, const testsupport::ModuleInf& inf)
    {
        // Each call replaces the INF at that path, so one test can go through many variants under
        // the same name.
        Write(Local(panelPath), testsupport::WriteModuleInf(inf));
        return util.OpenInf(status, panelPath);
    }

    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    QString outside;
};

TEST_F(ModuleFiles, InstalledModulesAreListedByTheirFiles)
{
    // These five files give only the entries 1 and 8. Another extension, an unknown name or a
    // further suffix such as .bak adds nothing.
    for (const char* name : {"EYECAST.DLL", "Eyecast.txt", "NimWebServer.exe", "other.dll", "Quickwire.dll.bak"})
        Write(Local(flash + QStringLiteral("drivers\\") + QLatin1String(name)));
    Write(Local(CProductInfo::PathText(PATH_NIMLINK) + QStringLiteral("nimlink.dat")));
    Write(Local(flash + QStringLiteral("resources\\LOC\\Menupack.inf")));

    std::array<uint8_t, 126> list{};
    util.CollectModuleVersions(status, list);
    // The order is that of the collecting code, not of the IDs, and the comparison depends on it.
    EXPECT_EQ(Entries(list), (std::vector<Entry>{{1, 3}, {8, 3}, {6, 3}, {4, 3}}));
    EXPECT_EQ(status, 0u);

    // Entries that do not fit are left out, never written past the buffer.
    std::array<uint8_t, 30> small{};
    small.fill(0xEE);
    // Twenty bytes hold one 13-byte record but not two, which need 26. The array itself has 30, so
    // a second record written by mistake would still land inside it and change byte 13.
    util.CollectModuleVersions(status, std::span<uint8_t>(small).first(20));
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[13], 0xEE);

    // The device record carries the same list.
    QByteArray device;
    ASSERT_TRUE(util.GetDeviceInfo(status, 25 + 112, device));
    // The list starts at byte 144 of the device record, and 130 bytes are room for ten records of
    // 13 bytes.
    EXPECT_EQ(Entries(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(device.constData()) + 144, 130)),
              (std::vector<Entry>{{1, 3}, {8, 3}, {6, 3}, {4, 3}}));
}

TEST_F(ModuleFiles, InfPathsAndRunningModules)
{
    // The storage picks the root of the path: 3 is the flash disk, 2 the CF card, and 255 leaves
    // the choice to the module. Module 9 gets the download folder even with storage 9, while the
    // module numbers 0 and 11 give an empty path.
    struct Case {
        uint8_t module;
        uint8_t storage;
        QString path;
    };
    const Case cases[] = {
        {1, 255, flash + QStringLiteral("drivers\\Eyecast.inf")},
        {4, 2, cf + QStringLiteral("resources\\LOC\\Menupack.inf")},
        {8, 3, flash + QStringLiteral("drivers\\NimWebConfig.inf")},
        {5, 255, CProductInfo::PathText(PATH_DOWNLOADTEMP)},
        {5, 3, flash},
        {9, 9, CProductInfo::PathText(PATH_DOWNLOADTEMP) + QStringLiteral("Netwatch\\Netwatch.inf")},
        // The program monitor's own storage is the flash disk by default.
        {3, 255, flash + QStringLiteral("monitor\\monitor.inf")},
        {0, 3, QString()},
        {11, 3, QString()},
    };
    for (const Case& c : cases) {
        // The old text shows whether the out parameter is really overwritten, also when the result
        // is empty.
        QString path = QStringLiteral("stale");
        EXPECT_EQ(util.GetModuleInfPath(path, status, c.module, c.storage), c.path) << int(c.module);
        EXPECT_EQ(path, c.path);
    }

    // Modules 1 to 10 are the known range; the numbers on either side of it, 0 and 11, are refused
    // below.
    for (uint8_t module = 1; module <= 10; ++module)
        EXPECT_TRUE(util.CheckModuleStopped(status, module)) << int(module);
    EXPECT_FALSE(util.CheckModuleStopped(status, 0));
    EXPECT_FALSE(util.CheckModuleStopped(status, 11));
    // Only the second driver's update is announced to the main window.
    // Posted: the caller may hold the session's lock, and the answer is not used.
    ASSERT_EQ(poster.Count(UM_MODULE_UPDATE_NOTICE), 1u);
    // sent tells a synchronous send from a post; a send would make the caller wait for the main
    // window.
    EXPECT_FALSE(poster.Messages().back().sent);
    EXPECT_EQ(poster.Messages().back().wParam, 1u);
    EXPECT_EQ(poster.Messages().back().lParam, 7);
}

TEST_F(ModuleFiles, ModuleFilesResolveBelowTheirStorageOnly)
{
    const QString infPath = flash + QStringLiteral("drivers\\Cam.inf");
    // The second byte selects the storage, here 2 for the CF card, although the INF itself lies on
    // the flash disk.
    const std::array<uint8_t, 2> onCard{0, 2};
    testsupport::ModuleInf inf;
    inf.savePath = QStringLiteral("\\Modules\\.\\Cam\\");
    // Only what stands before the last separator counts as the folder. "sub\x" therefore gives sub
    // and drops x, while "/sub/deeper/" ends in a separator and keeps both levels. Slashes of
    // either kind are accepted, and the "." in the save path disappears.
    inf.destinationDirs = {{QStringLiteral("a.dll"), QStringLiteral("sub\\x")},
                           {QStringLiteral("b.dll"), QStringLiteral("/sub/deeper/")}};
    auto opened = Inf(infPath, inf);
    ASSERT_TRUE(opened);
    QString path;
    EXPECT_EQ(util.ResolveModuleFilePath(path, *opened, onCard, QStringLiteral("a.dll")),
              cf + QStringLiteral("Modules\\Cam\\sub\\a.dll"));
    // Resolving also creates the folders on the way to the file. That is why a refused path must
    // be caught before anything is made.
    for (const char* folder : {"Modules", "Modules/Cam", "Modules/Cam/sub"})
        EXPECT_TRUE(QFileInfo(Local(cf) + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;
    EXPECT_EQ(util.ResolveModuleFilePath(path, *opened, onCard, QStringLiteral("b.dll")),
              cf + QStringLiteral("Modules\\Cam\\sub\\deeper\\b.dll"));

    struct Case {
        const char* what;
        QString savePath;
        QString file;
        QString folder;
        std::array<uint8_t, 2> entry;
    };
    const Case refused[] = {
        {"a save path that climbs out", QStringLiteral("\\..\\..\\..\\outside\\"), QStringLiteral("a.dll"),
         QStringLiteral("\\"), onCard},
        {"a file folder that climbs out", QStringLiteral("\\Modules\\"), QStringLiteral("a.dll"),
         QStringLiteral("..\\..\\..\\outside\\"), onCard},
        {"a drive", QStringLiteral("C:\\Windows\\"), QStringLiteral("a.dll"), QStringLiteral("\\"), onCard},
        {"a file name with folders", QStringLiteral("\\Modules\\"), QStringLiteral("..\\..\\keep.dll"),
         QStringLiteral("\\"), onCard},
        {"no folder for the file", QStringLiteral("\\Modules\\"), QStringLiteral("a.dll"), QString(), onCard},
        {"no save path", QString(), QStringLiteral("a.dll"), QStringLiteral("\\"), onCard},
        {"an unknown storage", QStringLiteral("\\Modules\\"), QStringLiteral("a.dll"), QStringLiteral("\\"), {0, 9}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        testsupport::ModuleInf hostile;
        hostile.savePath = c.savePath;
        // A null folder means that the INF has no entry for the file at all, which differs from an
        // entry of "\", the save path itself.
        if (!c.folder.isNull())
            hostile.destinationDirs = {{c.file, c.folder}};
        auto file = Inf(infPath, hostile);
        ASSERT_TRUE(file);
        path = QStringLiteral("stale");
        EXPECT_EQ(util.ResolveModuleFilePath(path, *file, c.entry, c.file), QString());
        // A refusal clears the out parameter too, so a caller that looks only at path does not go
        // on with an old one.
        EXPECT_EQ(path, QString());
    }
    // Since resolving creates folders, an unchanged listing shows that none of the refused paths
    // made one here.
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("keep.dll")});

    // INF files that are not there or say nothing.
    EXPECT_FALSE(util.OpenInf(status, flash + QStringLiteral("drivers\\none.inf")));
    // A missing INF gives code 61 and an empty one, below, gives 62; the lower half stays 0 in
    // both cases.
    EXPECT_EQ(status, 61u << 16);
    Write(Local(flash + QStringLiteral("drivers\\empty.inf")), QByteArray());
    EXPECT_FALSE(util.OpenInf(status, flash + QStringLiteral("drivers\\empty.inf")));
    EXPECT_EQ(status, 62u << 16);
}

TEST_F(ModuleFiles, UninstallRemovesWhatTheInstallPutThereAndNothingElse)
{
    // Module 1's INF on the flash disk; its files on the CF card.
    const QString infPath = flash + QStringLiteral("drivers\\Eyecast.inf");
    // Without an INF there is nothing to remove: the call succeeds, and only code 59 in the status
    // tells that the INF was not found.
    EXPECT_TRUE(util.UninstallModule(status, 1, 255));
    EXPECT_EQ(status, 59u << 16);

    const QString module = cf + QStringLiteral("Modules\\Cam\\");
    // The folders as the panel's INF files name them.
    const QString panelModule = QStringLiteral("\\Storage Card\\Modules\\Cam\\");
    // Puts the module's files and a file of somebody else back in place. It runs again before each
    // removal, because the one before may have deleted some of them.
    auto install = [&] {
        for (const char* file : {"sub\\a.dll", "sub\\b.dll", "c.dll", "cache\\1.tmp", "cache\\deep\\2.tmp"})
            Write(Local(module + QLatin1String(file)));
        Write(Local(cf + QStringLiteral("Other\\data.csv")));
    };
    testsupport::ModuleInf inf;
    inf.savePath = QStringLiteral("\\Modules\\Cam\\");
    // The files are looked for on the storage named here, 2 for the CF card, and not on the one
    // that holds the INF.
    inf.storageCode = QStringLiteral("2");
    inf.destinationDirs = {{QStringLiteral("a.dll"), QStringLiteral("\\sub\\")},
                           {QStringLiteral("b.dll"), QStringLiteral("sub\\x")},
                           {QStringLiteral("c.dll"), QStringLiteral("\\")},
                           {QStringLiteral("gone.dll"), QStringLiteral("\\")}};
    // An additional folder goes with everything below it, here cache with cache\deep. It is
    // written as a full panel path, unlike the file folders, which are relative to the save path.
    inf.additionalDirs = {{QStringLiteral("1"), panelModule + QStringLiteral("cache")}};
    install();
    Write(Local(infPath), testsupport::WriteModuleInf(inf));
    status = 0;
    EXPECT_TRUE(util.UninstallModule(status, 1, 255));
    // gone.dll is listed in the INF but was never written; a file that is already absent is no
    // error.
    EXPECT_EQ(status, 0u);
    for (const char* file : {"sub\\a.dll", "sub\\b.dll", "c.dll", "cache"})
        EXPECT_FALSE(Exists(module + QLatin1String(file))) << file;
    EXPECT_TRUE(Exists(cf + QStringLiteral("Other\\data.csv")));

    struct Case {
        const char* what;
        std::vector<std::pair<QString, QString>> files;
        std::vector<std::pair<QString, QString>> folders;
        uint32_t error;
    };
    // The climbing paths lead from Modules\Cam up two levels to Other, where data.csv really
    // exists, so following one would delete it. Modules\Camera shows that the check has to compare
    // whole folder names, since as plain text it begins with Modules\Cam.
    const Case cases[] = {
        {"a folder beside the module", {}, {{QStringLiteral("1"), QStringLiteral("\\Storage Card\\Other")}},
         ERROR_INVALID_NAME},
        {"a folder that climbs out", {}, {{QStringLiteral("1"), panelModule + QStringLiteral("..\\..\\Other")}},
         ERROR_INVALID_NAME},
        {"a folder that only starts like the module's",
         {},
         {{QStringLiteral("1"), QStringLiteral("\\Storage Card\\Modules\\Camera")}},
         ERROR_INVALID_NAME},
        {"the module's own folder", {}, {{QStringLiteral("1"), panelModule}}, ERROR_INVALID_NAME},
        {"the whole mirror", {}, {{QStringLiteral("1"), QStringLiteral("\\")}}, ERROR_INVALID_NAME},
        {"a file folder that climbs out", {{QStringLiteral("data.csv"), QStringLiteral("\\..\\..\\Other\\")}}, {},
         ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install();
        testsupport::ModuleInf hostile = inf;
        // The entries of the good INF are replaced, not extended, so the removal meets nothing but
        // the entry under test.
        hostile.destinationDirs = c.files;
        hostile.additionalDirs = c.folders;
        Write(Local(infPath), testsupport::WriteModuleInf(hostile));
        status = 0;
        EXPECT_FALSE(util.UninstallModule(status, 1, 255));
        // For ERROR_INVALID_NAME, which is 123, this is 60 * 65536 + 123 = 3932283.
        EXPECT_EQ(status, (60u << 16) + c.error);
        EXPECT_TRUE(Exists(cf + QStringLiteral("Other\\data.csv")));
        // A refused entry must not cost the module its own files either; the deepest one stands
        // for them.
        EXPECT_TRUE(Exists(module + QStringLiteral("cache\\deep\\2.tmp")));
    }

    // A file that cannot be deleted stops the removal.
    install();
    QFile::remove(Local(module + QStringLiteral("c.dll")));
    // Writing a file below c.dll turns that name into a folder that is not empty, which cannot be
    // deleted as a file.
    Write(Local(module + QStringLiteral("c.dll\\inner")));
    Write(Local(infPath), testsupport::WriteModuleInf(inf));
    EXPECT_FALSE(util.UninstallModule(status, 1, 255));
    EXPECT_EQ(status >> 16, 60u);
    EXPECT_NE(status & 0xFFFF, 0u);
}

TEST_F(ModuleFiles, StoragesAndServerCommands)
{
    struct Case {
        // The second byte names the storage. The length is passed explicitly because the leading
        // zero byte would otherwise end the literal and leave the request empty.
        QByteArray request;
        bool present;
        uint32_t status;
    };
    const Case cases[] = {
        {QByteArray("\0\x03", 2), true, 0},       {QByteArray("\0\x02", 2), true, 0},
        {QByteArray("\0\x04", 2), false, 56u << 16}, {QByteArray("\0\x01", 2), false, 53u << 16},
        {QByteArray("\0\x07", 2), false, 59u << 16}, {QByteArray("\0", 1), false, 52u << 16},
    };
    for (const Case& c : cases) {
        status = 0;
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(c.request.constData()), size_t(c.request.size()));
        EXPECT_EQ(util.CheckStorage(status, bytes), c.present) << c.request.toHex().toStdString();
        EXPECT_EQ(status, c.status) << c.request.toHex().toStdString();
    }

    poster.SetSendHandler([](const platform::PostedMessage& m) {
        // The window's answer carries its result in the upper half, so 0x00050000 stands for a
        // result of 5.
        return m.message == UM_SERVICE_COMMAND ? intptr_t(0x00050000) : intptr_t(0);
    });
    // Sends one request and returns the 16-bit result at bytes 2 and 3 of the reply. The reply
    // starts as eight zero bytes and must keep that size, so a result that is never written reads
    // as 0.
    auto control = [&](std::vector<uint8_t> request) {
        QByteArray reply(8, '\0');
        util.ControlServer(request, reply);
        EXPECT_EQ(reply.size(), 8);
        platform::ByteReader in(reply.constData() + 2, 2);
        return in.ReadU16();
    };
    EXPECT_EQ(control({2, 0, 0, 0}), 5);
    EXPECT_EQ(poster.Messages().back().wParam, 2u);
    // Command 5 with a last byte of 1 needs the server's program file. The same request gives 0
    // once the file is in the drivers folder.
    EXPECT_EQ(control({5, 0, 0, 1}), CNimBDUtil::kVncServerMissing);
    Write(Local(flash + QStringLiteral("drivers\\NimVNCServer.exe")));
    EXPECT_EQ(control({5, 0, 0, 1}), 0);
    // Requests that are too short or carry an unknown command must neither be read past their end
    // nor report an error: the result stays 0.
    EXPECT_EQ(control({5}), 0);
    EXPECT_EQ(control({9, 0, 0, 1}), 0);
    EXPECT_EQ(control({}), 0);
}

}  // namespace
