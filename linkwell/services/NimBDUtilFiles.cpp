// The install utility's remote file services: the authoring tool browses,
// renames, deletes, reads and writes single files of the panel. Every path
// it names is the peer's, so each is checked before it reaches the disk.
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/files/FileManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/package/RecordBytes.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <QFileInfo>

#include <cstdio>
#include <vector>

namespace {

using linkwell::PutU16;
using linkwell::PutU32;

// The whole list is built in memory first. This 3,145,728 byte buffer is both the room GetFileList
// is given and the upper limit of the file written.
constexpr uint32_t kMonitorListBytes = 3u << 20;
// Bytes kept for the head: the engine state in 0 and 1, the file count in 4 and 5. Bytes 2 and 3
// are not set here.
constexpr uint32_t kMonitorListHead = 6;

uint16_t EngineState() { return CCommManager::GetInstance()->GetEngineState(); }

// Adds bits to a 32-bit field and keeps those already set, which DeleteFiles needs as it marks one
// file after another. The record must already reach offset + 4, so callers run Ensure first.
void OrU32(QByteArray& record, qsizetype offset, uint32_t bits)
{
    platform::ByteReader in(record.constData() + offset, 4);
    PutU32(record, offset, in.ReadU32() | bits);
}

// A reply record of at least the given size, zero-filled where it was not.
void Ensure(QByteArray& reply, size_t size)
{
    // Only grows the reply; a longer one keeps its length and contents.
    if (reply.size() < qsizetype(size))
        reply.append(qsizetype(size) - reply.size(), '\0');
}

// The peer's text as the panel's fixed buffers held it: up to its first NUL.
QString UpToNul(const QString& text)
{
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

// A path reply: UTF-16 with a terminator.
QByteArray PathReply(const QString& path)
{
    platform::ByteWriter out;
    out.WriteUtf16(path);
    out.WriteU16(0);
    return out.Data();
}

// QFileInfo::exists follows links, so a link whose target is gone would count as missing. The
// second test keeps such a link visible, and it can still be renamed or deleted.
bool Exists(const QString& local)
{
    const QFileInfo info(local);
    return info.exists() || info.isSymLink();
}

// Writes one of the list files into the download folder; failures go to the
// standard output, as the tool's support staff read them there.
bool WriteListFile(const QString& name, const QByteArray& bytes, QString& path)
{
    const QString folder = CProductInfo::PathText(PATH_DOWNLOADTEMP);
    // Set before the save, so the caller has the file's name even when writing fails.
    // WriteFileLists relies on this, as it replies with the path in either case.
    path = folder + name;
    CStorageManager* storage = CStorageManager::Instance();
    storage->NimCreateNestedDirectory(folder, nullptr);
    if (!storage->NimSaveFile(path, bytes)) {
        // The error code is read directly after the failed save, before another call can replace
        // it.
        std::printf("Could not open file (error %u)\n", unsigned(platform::GetLastError()));
        std::fflush(stdout);
        return false;
    }
    return true;
}

}  // namespace

// Turns a path from the peer into a local one. An empty result is the only sign of refusal, so
// callers must test for it before they touch the disk.
QString CNimBDUtil::PeerPathToLocal(const QString& panelPath)
{
    // Logs the reason and gives the empty result. The logged text is cut to kMaxPath characters,
    // since the path may be refused for its very length.
    auto refuse = [&](const char* why) {
        platform::DebugLog(QStringLiteral("Path from the authoring tool refused (%1): \"%2\"")
                               .arg(QLatin1String(why), panelPath.left(CPanelPath::kMaxPath)));
        return QString();
    };
    if (panelPath.isEmpty())
        return refuse("empty");
    // A path of exactly kMaxPath characters is refused too; the longest one accepted has kMaxPath
    // - 1.
    if (panelPath.size() >= CPanelPath::kMaxPath)
        return refuse("too long");
    if (panelPath.contains(QChar(0)))
        return refuse("NUL");
    // The path table's own texts start with the mirror's folder; every
    // other path the panel knows starts at a storage ("\FlashDisk\...").
    const QString root = CProductInfo::PathText(PATH_PRJROOT);
    // The root must be the whole path or be followed by a separator. With a root "R", "R\a" is in
    // table form but "R2\a" is not. Table form skips the three tests below, because the mirror's
    // own folder may well be an absolute local path or contain a drive.
    const bool tableForm = !root.isEmpty() && panelPath.startsWith(root) &&
                           (panelPath.size() == root.size() || CPanelPath::IsSeparator(panelPath[root.size()]));
    if (!tableForm) {
        if (panelPath.size() >= 2 && CPanelPath::IsSeparator(panelPath[0]) && CPanelPath::IsSeparator(panelPath[1]))
            return refuse("network path");
        if (panelPath.startsWith(QLatin1Char('/')))
            return refuse("local absolute path");
        // A colon is refused at any position, not just after a drive letter.
        if (panelPath.contains(QLatin1Char(':')))
            return refuse("drive");
    }
    // The translator refuses ".." and keeps everything else in the mirror.
    const QString local = CPanelPath::ToLocal(panelPath);
    return local.isEmpty() ? refuse("outside the mirror") : local;
}

bool CNimBDUtil::WriteMonitorDataFiles(QString& path) const
{
    EnsureProjectProperty();
    std::vector<uint8_t> list(kMonitorListBytes, 0);
    // GetFileList is given these start values and changes both. Starting at 6 leaves the head free
    // for the values filled in afterwards.
    uint32_t size = kMonitorListHead;
    uint32_t count = 0;
    CFileManager::Instance()->GetFileList(nullptr, nullptr, list.data(), kMonitorListBytes, size, count);
    // The byte array below copies size bytes out of the buffer, so a larger value would read past
    // its end.
    size = std::min(size, kMonitorListBytes);
    const uint16_t state = EngineState();
    list[0] = uint8_t(state & 0xFF);
    list[1] = uint8_t(state >> 8);
    // Low byte first, and only the low 16 bits of the count are stored: 300 files give 2C 01.
    list[4] = uint8_t(count & 0xFF);
    list[5] = uint8_t((count >> 8) & 0xFF);
    return WriteListFile(QStringLiteral("MonitorDataFiles.dat"),
                         QByteArray(reinterpret_cast<const char*>(list.data()), qsizetype(size)), path);
}

// The request holds four skipped bytes, then source and target, each led by a 16-bit character
// count. The return value is 0 in either case; failure shows as bit 0 of the field at reply offset
// 8.
int CNimBDUtil::RenameFile(const QByteArray& request, QByteArray& reply) const
{
    Ensure(reply, kFileReplyBytes);
    platform::ByteReader in(request.constData(), size_t(request.size()));
    in.Skip(4);
    const QString source = UpToNul(in.ReadUtf16(in.ReadU16()));
    const QString target = UpToNul(in.ReadUtf16(in.ReadU16()));
    const QString localSource = in.Failed() ? QString() : PeerPathToLocal(source);
    const QString localTarget = in.Failed() ? QString() : PeerPathToLocal(target);
    // The order matters: the move runs only after both paths were accepted and the source was
    // found. It gets the panel's paths; the local ones serve the checks alone.
    if (localSource.isEmpty() || localTarget.isEmpty() || !Exists(localSource) ||
        !CStorageManager::Instance()->NimMoveFile(source, target))
        OrU32(reply, 8, 0x1);
    return 0;
}

// Deletes in request order and stops at the first failure, leaving the rest untouched. If the
// third of three files fails, offset 8 holds 0x3 and offset 2 holds kFileNotDeleted. Without bit 0
// in the options nothing is deleted.
int CNimBDUtil::DeleteFiles(const QByteArray& request, QByteArray& reply) const
{
    Ensure(reply, kFileReplyBytes);
    platform::ByteReader in(request.constData(), size_t(request.size()));
    const uint32_t options = in.ReadU32();
    if (in.Failed() || !(options & 0x1))
        return 0;
    const uint8_t count = in.ReadU8();
    for (unsigned i = 0; i < count; ++i) {
        const QString path = UpToNul(in.ReadUtf16(in.ReadU16()));
        if (in.Failed())
            break;
        // A path the panel may not touch is a file that cannot be deleted.
        const QString local = PeerPathToLocal(path);
        // A file that is already gone counts as deleted and gets its bit.
        if (local.isEmpty() || (Exists(local) && !CStorageManager::Instance()->NimDeleteFile(path))) {
            PutU16(reply, 2, kFileNotDeleted);
            break;
        }
        // The field has 32 bits and a longer shift would be undefined. Files from the 33rd on are
        // still deleted, but have no bit.
        if (i < 32)
            OrU32(reply, 8, 1u << i);
    }
    return 0;
}

int CNimBDUtil::GetFileInfo(const QByteArray& request, QByteArray& reply) const
{
    Ensure(reply, kFileReplyBytes);
    platform::ByteReader in(request.constData(), size_t(request.size()));
    in.Skip(4);
    QString path;
    // This path has no length in front; it ends at a NUL or at the end of the request.
    for (uint16_t unit = in.ReadU16(); !in.Failed() && unit != 0; unit = in.ReadU16()) {
        // Stopping here leaves exactly kMaxPath characters, which PeerPathToLocal refuses, so a
        // cut path is never looked up.
        if (path.size() >= CPanelPath::kMaxPath)
            break;
        path.append(QChar(unit));
    }
    const QString local = PeerPathToLocal(path);
    if (local.isEmpty() || !Exists(local))
        return 0;
    // Set before the search, so a reply with kEntryUnreadable still says that the entry exists.
    OrU32(reply, 4, 0x1);
    win32::WIN32_FIND_DATA data;
    const win32::HANDLE search = CStorageManager::NimFindFirstFile(path, &data);
    if (search == win32::INVALID_HANDLE_VALUE) {
        PutU16(reply, 2, kEntryUnreadable);
        return 0;
    }
    win32::FindClose(search);
    PutU32(reply, 8, data.dwFileAttributes);
    return 0;
}

void CNimBDUtil::GetDirectory(const QByteArray& request, uint32_t length, QByteArray& reply) const
{
    static constexpr int kFolders[] = {PATH_PLCDRVS, PATH_PRINTERDRV, PATH_RESLOC, PATH_RESLOCTMP,
                                       PATH_FLASHDISK, PATH_USB,       PATH_CFCARD, PATH_SDCARD};
    const qsizetype available = std::min<qsizetype>(request.size(), qsizetype(length));
    // The selector is the fifth byte. A shorter request reads as 0, which takes the unknown folder
    // branch.
    const uint8_t selector = available > 4 ? uint8_t(request[4]) : 0;
    platform::ByteWriter out;
    out.WriteU16(EngineState());
    if (selector < 1 || selector > std::size(kFolders)) {
        out.WriteU16(kFolderUnknown);
        out.WriteU32(0);
        out.WriteU16(0);
    } else {
        // The tool gets the panel's own form ("\FlashDisk\"), never where
        // the mirror lies on this computer.
        QString path = CProductInfo::PathText(kFolders[selector - 1]);
        const QString root = CProductInfo::PathText(PATH_PRJROOT);
        // The length test must come before the index into path. "R\FlashDisk\" with root "R"
        // becomes "\FlashDisk\".
        if (!root.isEmpty() && path.startsWith(root) && path.size() > root.size() &&
            CPanelPath::IsSeparator(path[root.size()]))
            path.remove(0, root.size());
        out.WriteU16(0);
        out.WriteU32(0);
        // Counted in bytes and without a terminator: the 11 characters of "\FlashDisk\" give 22.
        out.WriteU16(uint16_t(path.size() * 2));
        out.WriteUtf16(path);
    }
    reply = out.Data();
}

int CNimBDUtil::WriteFileLists(const QByteArray& request, QByteArray& reply) const
{
    platform::ByteReader in(request.constData(), size_t(request.size()));
    in.Skip(1);
    const uint8_t bytes = in.ReadU8();
    // The length byte counts bytes, so it is halved; GetUploadPath takes its length byte as
    // characters.
    const QString path = UpToNul(in.ReadUtf16(bytes / 2));
    const QString local = in.Failed() ? QString() : PeerPathToLocal(path);
    platform::ByteWriter list;
    list.WriteU32(EngineState());
    list.WriteU32(!local.isEmpty() && Exists(local) ? 1 : 0);
    list.WriteU16(0);
    QString listPath;
    WriteListFile(QStringLiteral("FileLists.dat"), list.Data(), listPath);
    reply = PathReply(listPath);
    return 0;
}

QString CNimBDUtil::GetUploadPath(QString& path, const QByteArray& request, uint32_t length, QByteArray& reply) const
{
    const qsizetype available = std::min<qsizetype>(request.size(), qsizetype(length));
    platform::ByteReader in(request.constData(), size_t(available));
    in.Skip(1);
    const QString asked = UpToNul(in.ReadUtf16(in.ReadU8()));
    // Both results are emptied first, so a refused request leaves no earlier path behind.
    path.clear();
    reply.clear();
    if (!in.Failed() && !PeerPathToLocal(asked).isEmpty()) {
        path = asked;
        reply = PathReply(path);
    }
    return path;
}

void CNimBDUtil::GetDownloadPath(const QByteArray& request, uint32_t length, QByteArray& reply) const
{
    reply.clear();
    const qsizetype available = std::min<qsizetype>(request.size(), qsizetype(length));
    platform::ByteReader in(request.constData(), size_t(available));
    in.Skip(1);
    const uint16_t folderBytes = in.ReadU16();
    const QString folder = UpToNul(in.ReadUtf16(folderBytes / 2u));
    const uint16_t nameBytes = in.ReadU16();
    const QString name = UpToNul(in.ReadUtf16(nameBytes / 2u));
    if (in.Failed() || folder.size() >= CPanelPath::kMaxPath || name.size() >= CPanelPath::kMaxPath)
        return;
    // The name must be one plain component of that folder.
    const QString target = CPanelPath::Join(folder, name);
    // The folder is checked by itself because it is created below, and the target again because
    // the added name can make the path too long.
    if (target.isEmpty() || PeerPathToLocal(folder).isEmpty() || PeerPathToLocal(target).isEmpty()) {
        platform::DebugLog(QStringLiteral("Download target refused: \"%1\" in \"%2\"").arg(name, folder));
        return;
    }
    // The result is not looked at; ValidateFolder decides whether the folder can be used.
    CStorageManager::Instance()->NimCreateDirectory(folder, nullptr);
    if (!ValidateFolder(folder, 0))
        return;
    reply = PathReply(target);
}
