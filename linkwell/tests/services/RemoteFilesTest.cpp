/*
 * Sends hand-built binary requests for deleting, renaming, describing, listing and transferring
 * files to CNimBDUtil, then checks the reply bytes at fixed offsets and the files on disk. The
 * fixture places a victim file outside the mirror, and many cases try to reach it by climbing with
 * "..", by its absolute path or through a changed count. A refusal looks different per operation:
 * code 106 for a delete, a flag of 1 for a rename, twelve zero bytes for file information and an
 * empty reply for a transfer path. The engine state is set to running beforehand because several
 * replies and list files begin with it.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/files/FileManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/tests/MirrorFixture.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using linktest::PathReply;
using linktest::U16At;
using linktest::U32At;

// A u16 count of characters and the characters.
void WriteCounted(platform::ByteWriter& out, const QString& text)
{
    // The count is in characters, not bytes: "a.txt" gives 5, followed by 10 bytes of UTF-16.
    out.WriteU16(uint16_t(text.size()));
    out.WriteUtf16(text);
}

// Four option bytes, a count byte at offset 4, then the counted paths from offset 5. Cases below
// cut and patch requests by these offsets. The count is one byte, so a request can announce at
// most 255 paths.
QByteArray DeleteRequest(const std::vector<QString>& paths, uint32_t options = 1)
{
    platform::ByteWriter out;
    out.WriteU32(options);
    out.WriteU8(uint8_t(paths.size()));
    for (const QString& path : paths)
        WriteCounted(out, path);
    return out.Data();
}

// The source's count sits at offsets 4 and 5, after the leading four bytes, and its characters
// start at 6. The target follows directly, so its offset depends on the source's length.
QByteArray RenameRequest(const QString& source, const QString& target)
{
    platform::ByteWriter out;
    out.WriteU32(0xAAAAAAAA);
    WriteCounted(out, source);
    WriteCounted(out, target);
    return out.Data();
}

// A mirror and, beside it, a file that no peer may reach.
class RemoteFiles : public linktest::MirrorTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the victim's path is built from the mirror it
        // prepares.
        MirrorTest::SetUp();
        victim = mirror.path() + QStringLiteral("/victim.txt");
        Write(victim);
        // The directory reply and the list files are checked for this state in their first field.
        CCommManager::GetInstance()->SetEngineState(CCommManager::kRunRunning);
    }
    // The monitor-data list makes the file manager.
    void TearDown() override { CFileManager::ResetForTesting(); }

    QString victim;
};

TEST_F(RemoteFiles, PeerPathsStayInTheMirror)
{
    const QString root = CProductInfo::PathText(PATH_PRJROOT);
    // Four spellings are accepted: a panel path with or without its leading backslash, one with a
    // "." step, and a local path that already lies below the project root.
    for (const QString& accepted :
         {flash + QStringLiteral("a.txt"), QStringLiteral("\\FlashDisk\\a.txt"), QStringLiteral("\\Storage Card\\x\\y.csv"),
          QStringLiteral("FlashDisk\\a.txt"), QStringLiteral("\\FlashDisk\\.\\a.txt"), root + QStringLiteral("/FlashDisk/b")}) {
        const QString local = CNimBDUtil::PeerPathToLocal(accepted);
        // The slash belongs to the comparison: without it a sibling folder whose name merely
        // begins with the root's name would pass too.
        EXPECT_TRUE(local.startsWith(root + QLatin1Char('/'))) << accepted.toStdString() << " -> " << local.toStdString();
    }
    // Refusal is an empty string. The root followed by "x/../victim.txt" begins with the root's
    // text yet names a file next to it, so a bare prefix test would let it through. The embedded
    // null character would end the path early in C calls, and the last entry is 11 + 260 = 271
    // characters long.
    const QString refused[] = {
        QString(),
        QStringLiteral("..\\victim.txt"),
        QStringLiteral("\\FlashDisk\\..\\..\\victim.txt"),
        QStringLiteral("\\FlashDisk/../../victim.txt"),
        QStringLiteral("C:\\victim.txt"),
        QStringLiteral("D:debug.txt"),
        QStringLiteral("\\\\server\\share\\victim.txt"),
        QStringLiteral("//server/share/victim.txt"),
        victim,
        root + QStringLiteral("x/../victim.txt"),
        QStringLiteral("\\FlashDisk\\a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("\\FlashDisk\\") + QString(260, QLatin1Char('a')),
    };
    for (const QString& path : refused)
        EXPECT_EQ(CNimBDUtil::PeerPathToLocal(path), QString()) << path.toStdString();
    // Climbing out fails even with 0 as the second argument, while a folder in the mirror passes
    // with 1 << 30 = 1073741824.
    EXPECT_FALSE(CNimBDUtil::ValidateFolder(QStringLiteral("..\\.."), 0));
    EXPECT_TRUE(CNimBDUtil::ValidateFolder(flash + QStringLiteral("Logging\\"), 1u << 30));
}

TEST_F(RemoteFiles, DeletingStopsAtTheFirstFileThatStays)
{
    const QString a = flash + QStringLiteral("a.txt");
    const QString b = flash + QStringLiteral("b.txt");
    const QString c = flash + QStringLiteral("c.txt");
    Write(Local(a));
    // A folder that holds a file cannot be deleted as a file.
    Write(Local(b) + QStringLiteral("/inner"));
    Write(Local(c));
    QByteArray reply;
    EXPECT_EQ(util.DeleteFiles(DeleteRequest({a, b, c}), reply), 0);
    // The size is asserted before the fields are read: the code is at offset 2 and the result bits
    // at offset 8.
    ASSERT_EQ(reply.size(), 12);
    EXPECT_EQ(U16At(reply, 2), 106);
    // Bit n stands for the nth path. Only a was deleted, so bit 0 is set; b failed, and c was not
    // tried and still exists.
    EXPECT_EQ(U32At(reply, 8), 0x1u);
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Exists(c));

    struct Case {
        const char* what;
        QByteArray request;
        uint16_t code;
        // One bit for each path that is gone afterwards, the first path in bit 0.
        uint32_t bits;
        bool cDeleted;
    };
    // The first case relies on a having been deleted above: a and "none" are both absent and c is
    // deleted, which gives 0x1 + 0x2 + 0x4 = 0x7. A path that runs past the request ends the work
    // without an error code, whereas a refused path gives 106.
    const Case cases[] = {
        {"files that are not there are gone", DeleteRequest({a, flash + QStringLiteral("none"), c}), 0, 0x7, true},
        {"option bit 0 clear does nothing", DeleteRequest({c}, 2), 0, 0, false},
        {"a path out of the mirror", DeleteRequest({QStringLiteral("\\FlashDisk\\..\\..\\victim.txt"), c}), 106, 0,
         false},
        {"the victim by its own path", DeleteRequest({victim, c}), 106, 0, false},
        {"a count beyond the files", DeleteRequest({c}).left(5) + DeleteRequest({c}).mid(5).chopped(2), 0, 0, false},
        {"more files than the request holds", [&] {
             QByteArray r = DeleteRequest({c});
             // Nine paths are announced but one is supplied, so the first is deleted and the
             // reading ends there with code 0.
             r[4] = 9;
             return r;
         }(),
         0, 0x1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Written anew each time, because some cases delete it and the others must find it in
        // place.
        Write(Local(c));
        reply.clear();
        util.DeleteFiles(k.request, reply);
        EXPECT_EQ(U16At(reply, 2), k.code);
        EXPECT_EQ(U32At(reply, 8), k.bits);
        EXPECT_EQ(Exists(c), !k.cDeleted);
        EXPECT_TRUE(QFileInfo::exists(victim));
    }
}

TEST_F(RemoteFiles, RenamingReportsFailureInItsFlag)
{
    const QString a = flash + QStringLiteral("a.txt");
    const QString b = flash + QStringLiteral("b.txt");
    Write(Local(a), "content");
    QByteArray reply;
    util.RenameFile(RenameRequest(a, b), reply);
    // Zero in the flag at offset 8 means the file was renamed.
    EXPECT_EQ(U32At(reply, 8), 0u);
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Exists(b));

    struct Case {
        const char* what;
        QByteArray request;
    };
    // The source of the first case is gone because of the rename above. The cut request keeps the
    // source's count but only one 16-bit unit of its text, so the count reaches past the end. In
    // each case b must keep its name.
    const Case cases[] = {
        {"a source that is not there", RenameRequest(a, flash + QStringLiteral("c.txt"))},
        {"a target out of the mirror", RenameRequest(b, QStringLiteral("\\FlashDisk\\..\\..\\moved.txt"))},
        {"a source out of the mirror", RenameRequest(victim, flash + QStringLiteral("stolen.txt"))},
        {"a count past the request", RenameRequest(b, a).left(6) + QByteArray("\xff\xff", 2)},
        {"a path of 300 characters", RenameRequest(b, flash + QString(300, QLatin1Char('n')))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply.clear();
        util.RenameFile(c.request, reply);
        EXPECT_EQ(U32At(reply, 8), 0x1u);
        EXPECT_TRUE(Exists(b));
        EXPECT_TRUE(QFileInfo::exists(victim));
    }
    EXPECT_FALSE(QFileInfo::exists(mirror.path() + QStringLiteral("/moved.txt")));
}

TEST_F(RemoteFiles, FileInformationAndFolders)
{
    const QString file = flash + QStringLiteral("Logging\\l.csv");
    Write(Local(file));
    // This request carries no length: the path starts at offset 4 and ends at a zero character.
    auto request = [](const QString& path) {
        platform::ByteWriter out;
        out.WriteU32(0);
        out.WriteUtf16(path);
        out.WriteU16(0);
        return out.Data();
    };
    QByteArray reply;
    util.GetFileInfo(request(file), reply);
    EXPECT_EQ(U32At(reply, 4), 1u);
    // 0x10 is the Win32 directory attribute, clear for the file and set for its folder below.
    EXPECT_EQ(U32At(reply, 8) & 0x10, 0u);
    reply.clear();
    util.GetFileInfo(request(flash + QStringLiteral("Logging")), reply);
    EXPECT_EQ(U32At(reply, 8) & 0x10, 0x10u);
    // The victim exists but gets the same twelve zero bytes as a missing file, so the reply does
    // not reveal it.
    for (const QString& absent : {flash + QStringLiteral("none"), victim, QStringLiteral("..\\victim.txt")}) {
        reply.clear();
        util.GetFileInfo(request(absent), reply);
        EXPECT_EQ(reply, QByteArray(12, '\0')) << absent.toStdString();
    }
    // No terminator: the path runs to the request's end.
    reply.clear();
    util.GetFileInfo(request(file).chopped(2), reply);
    EXPECT_EQ(U32At(reply, 4), 1u);

    struct Case {
        QByteArray request;
        uint16_t code;
        QString path;
    };
    // The fifth byte selects the folder. The literals need explicit sizes because they contain
    // zero bytes, at which a plain conversion would stop. Unknown selectors and a request of two
    // bytes both give code 105 and no path.
    const Case cases[] = {
        // The panel's own paths, not the mirror's place on this computer.
        {QByteArray("\0\0\0\0\x05", 5), 0, QStringLiteral("\\FlashDisk\\")},
        {QByteArray("\0\0\0\0\x08", 5), 0, QStringLiteral("\\SD Storage\\")},
        {QByteArray("\0\0\0\0\x03", 5), 0, QStringLiteral("\\FlashDisk\\resources\\LOC\\")},
        {QByteArray("\0\0\0\0\x09", 5), 105, {}},
        {QByteArray("\0\0\0\0\x00", 5), 105, {}},
        {QByteArray("\0\0", 2), 105, {}},
    };
    for (const Case& c : cases) {
        QByteArray directory;
        util.GetDirectory(c.request, uint32_t(c.request.size()), directory);
        // Ten header bytes, then the path in UTF-16: "\FlashDisk\" has 11 characters, so the reply
        // takes 10 + 22 = 32 bytes.
        ASSERT_EQ(directory.size(), 10 + 2 * c.path.size()) << c.code;
        EXPECT_EQ(U16At(directory, 0), CCommManager::kRunRunning);
        EXPECT_EQ(U16At(directory, 2), c.code);
        EXPECT_EQ(U16At(directory, 8), 2 * c.path.size());
        platform::ByteReader in(directory.constData() + 10, size_t(directory.size() - 10));
        EXPECT_EQ(in.ReadUtf16(size_t(c.path.size())), c.path);
    }
}

TEST_F(RemoteFiles, ListFilesGoToTheDownloadFolder)
{
    const QString listPath = CProductInfo::PathText(PATH_DOWNLOADTEMP) + QStringLiteral("FileLists.dat");
    auto request = [](const QString& path) {
        platform::ByteWriter out;
        out.WriteU8(1);
        // Here the length is in bytes, twice the character count.
        out.WriteU8(uint8_t(path.size() * 2));
        out.WriteUtf16(path);
        return out.Data();
    };
    struct Case {
        QString path;
        uint32_t exists;
    };
    // The victim is on disk but is listed as absent, like the folder that was never made.
    for (const Case& c : {Case{flash, 1}, Case{flash + QStringLiteral("none"), 0}, Case{victim, 0}}) {
        QByteArray reply;
        EXPECT_EQ(util.WriteFileLists(request(c.path), reply), 0);
        EXPECT_EQ(reply, PathReply(listPath));
        QFile file(Local(listPath));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray list = file.readAll();
        ASSERT_EQ(list.size(), 10);
        EXPECT_EQ(U32At(list, 0), CCommManager::kRunRunning);
        EXPECT_EQ(U32At(list, 4), c.exists) << c.path.toStdString();
    }

    QString monitorPath;
    ASSERT_TRUE(util.WriteMonitorDataFiles(monitorPath));
    EXPECT_EQ(monitorPath, CProductInfo::PathText(PATH_DOWNLOADTEMP) + QStringLiteral("MonitorDataFiles.dat"));
    QFile monitor(Local(monitorPath));
    ASSERT_TRUE(monitor.open(QIODevice::ReadOnly));
    const QByteArray head = monitor.readAll();
    // The fields read below end at offset 6; entries may follow them, so only a minimum is
    // required.
    ASSERT_GE(head.size(), 6);
    EXPECT_EQ(U16At(head, 0), CCommManager::kRunRunning);
    EXPECT_EQ(U16At(head, 4), 0);
}

TEST_F(RemoteFiles, TransferPathsAreRepliedOnlyInsideTheMirror)
{
    auto upload = [&](const QString& path) {
        platform::ByteWriter out;
        out.WriteU8(0);
        // The upload request counts characters, unlike the download request below, which counts
        // bytes.
        out.WriteU8(uint8_t(path.size()));
        out.WriteUtf16(path);
        QString result;
        QByteArray reply;
        util.GetUploadPath(result, out.Data(), uint32_t(out.Size()), reply);
        // The reply and the returned path must be filled together or stay empty together.
        EXPECT_EQ(reply.isEmpty(), result.isEmpty());
        return result;
    };
    EXPECT_EQ(upload(flash + QStringLiteral("Logging\\l.csv")), flash + QStringLiteral("Logging\\l.csv"));
    EXPECT_EQ(upload(QStringLiteral("\\FlashDisk\\..\\..\\victim.txt")), QString());
    EXPECT_EQ(upload(victim), QString());

    auto download = [&](const QString& folder, const QString& name) {
        platform::ByteWriter out;
        out.WriteU8(0);
        out.WriteU16(uint16_t(folder.size() * 2));
        out.WriteUtf16(folder);
        out.WriteU16(uint16_t(name.size() * 2));
        out.WriteUtf16(name);
        QByteArray reply;
        util.GetDownloadPath(out.Data(), uint32_t(out.Size()), reply);
        return reply;
    };
    const QString folder = flash + QStringLiteral("Recipe");
    EXPECT_EQ(download(folder, QStringLiteral("r.csv")), PathReply(folder + QStringLiteral("\\r.csv")));
    // Asking for the download path also creates its folder, so the file can be written right away.
    EXPECT_TRUE(QFileInfo(Local(folder)).isDir());
    // A name with a backslash is refused even when it stays in the mirror, as "sub\r.csv" would.
    // The folder and the name are checked separately, so neither can carry the path out.
    for (const auto& [f, n] : {std::pair{folder, QStringLiteral("..\\..\\..\\victim.txt")},
                               std::pair{folder, QStringLiteral("sub\\r.csv")},
                               std::pair{QStringLiteral("\\FlashDisk\\..\\.."), QStringLiteral("victim.txt")},
                               std::pair{QStringLiteral("C:\\"), QStringLiteral("r.csv")},
                               std::pair{folder, QString(300, QLatin1Char('n'))}})
        EXPECT_TRUE(download(f, n).isEmpty()) << f.toStdString() << " " << n.toStdString();
    EXPECT_FALSE(QDir(mirror.path() + QStringLiteral("/Recipe")).exists());
}

}  // namespace
