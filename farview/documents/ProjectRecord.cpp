#include "farview/documents/ProjectRecord.h"

#include "farview/session/OnlineProject.h"
#include "kadkit/KadArchive.h"
#include "kadkit/ZipHelpers.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

const QString kFlashDisk = QStringLiteral("FlashDisk");
// Where the storages' zip is written and unpacked, beside the mirror's
// folders; never taken for one of them.
const QString kStorageStaging = QStringLiteral(".document storages");

QString FlashDiskFolder(const QString& root) { return root + QLatin1Char('/') + kFlashDisk; }

QByteArray StorageTag()
{
    return QByteArray(CProjectRecord::kStorageTag, sizeof CProjectRecord::kStorageTag);
}

// The mirror's folders beside the flash disk: the removable storages the
// upload and the session's engines wrote into.
QStringList StorageFolders(const QString& root)
{
    QStringList folders;
    const QDir::Filters filter =
        QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    for (const QString& name : QDir(root).entryList(filter, QDir::Name | QDir::IgnoreCase)) {
        if (name.compare(kFlashDisk, Qt::CaseInsensitive) != 0 && name != kStorageStaging)
            folders << name;
    }
    return folders;
}

// The entry of folder whose name is name but for letter case (the panel's
// file system ignores case), else name as given.
QString EntryNamed(const QString& folder, const QString& name)
{
    const QDir::Filters filter =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& existing : QDir(folder).entryList(filter)) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return existing;
    }
    return name;
}

// Moves the tree at from to the path to, into what stands there already: a
// file replaces the file of its name. False, with the path that could not be
// written, when something could not be moved.
bool MoveInto(const QString& from, const QString& to, QString& failed)
{
    if (!QFileInfo::exists(to)) {
        if (QDir().rename(from, to))
            return true;
        failed = to;
        return false;
    }
    if (const QFileInfo there(to); !there.isDir() || there.isSymLink()) {
        failed = to;
        return false;
    }
    const QDir::Filters filter =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(from).entryInfoList(filter)) {
        const QString target = to + QLatin1Char('/') + EntryNamed(to, entry.fileName());
        if (entry.isDir()) {
            if (!MoveInto(entry.filePath(), target, failed))
                return false;
        } else if (QFileInfo(target).isDir() ||
                   ::rename(QFile::encodeName(entry.filePath()).constData(),
                            QFile::encodeName(target).constData()) != 0) {
            failed = target;
            return false;
        }
    }
    return true;
}

// Removes a folder and all below it whichever way the record ends.
class FolderGuard {
public:
    explicit FolderGuard(QString path) : m_path(std::move(path)) {}
    ~FolderGuard() { QDir(m_path).removeRecursively(); }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    QString m_path;
};

// Removes the temporary zip whichever way the record ends.
class ZipFileGuard {
public:
    explicit ZipFileGuard(QString path) : m_path(std::move(path)) {}
    ~ZipFileGuard()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    ZipFileGuard(const ZipFileGuard&) = delete;
    ZipFileGuard& operator=(const ZipFileGuard&) = delete;

private:
    QString m_path;
};

CProjectRecord::Result Fail(CProjectRecord::Result result, const QString& why)
{
    platform::DebugLog(QStringLiteral("project record: ") + why);
    return result;
}

// Writes a zip's length (64 bits) and then its bytes.
CProjectRecord::Result StoreZip(CKadArchive& ar, const QString& zipPath)
{
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly))
        return Fail(CProjectRecord::zipFailed,
                    QStringLiteral("the zip %1 cannot be read").arg(zipPath));
    const int64_t length = zip.size();
    ar.WriteU64(static_cast<uint64_t>(length));
    for (int64_t done = 0; done < length;) {
        const QByteArray chunk = zip.read(std::min(CProjectRecord::kChunk, length - done));
        if (chunk.isEmpty())
            return Fail(CProjectRecord::zipFailed,
                        QStringLiteral("the zip %1 ended early").arg(zipPath));
        ar.WriteBytes(chunk);
        done += chunk.size();
    }
    return CProjectRecord::ok;
}

// Reads length bytes of a zip into a new file at zipPath.
CProjectRecord::Result LoadZip(CKadArchive& ar, uint64_t length, const QString& zipPath)
{
    QFile zip(zipPath);
    if (!zip.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail(CProjectRecord::zipFailed,
                    QStringLiteral("the zip %1 cannot be created").arg(zipPath));
    for (uint64_t left = length; left > 0;) {
        const QByteArray chunk =
            ar.ReadBytes(static_cast<size_t>(std::min<uint64_t>(CProjectRecord::kChunk, left)));
        if (!ar.IsOk())
            return Fail(CProjectRecord::tooShort,
                        QStringLiteral("the zip %1 is cut short").arg(zipPath));
        if (zip.write(chunk) != chunk.size())
            return Fail(CProjectRecord::zipFailed,
                        QStringLiteral("the zip %1 cannot be written").arg(zipPath));
        left -= static_cast<uint64_t>(chunk.size());
    }
    if (!zip.flush())
        return Fail(CProjectRecord::zipFailed,
                    QStringLiteral("the zip %1 cannot be written").arg(zipPath));
    return CProjectRecord::ok;
}

// Unpacks a zip the record held; the record's result for a zip that cannot
// be unpacked whole.
CProjectRecord::Result UnpackZip(const QString& zipPath, UnZipFault& fault)
{
    // The mirror stands for one panel's flash disk, so it can never need more
    // room than the largest of them. The record names only the panel's model
    // ID, not the hardware model that fixes its flash size, so the bound is
    // the largest model's. What a session keeps of the removable storages
    // (the project's recipe files and pictures, the engines' backups) takes
    // the same bound.
    QStringList names;
    if (_UnZip(zipPath, names, 1, CStorageManager::kLargestFlashBytes, &fault) >= 0)
        return CProjectRecord::ok;
    if (fault.kind == UnZipFault::tooLarge || fault.kind == UnZipFault::entryTooLarge)
        return Fail(CProjectRecord::tooLarge,
                    QStringLiteral("the zip %1 unpacks to more than it may").arg(zipPath));
    return Fail(CProjectRecord::badArchive,
                QStringLiteral("the zip %1 cannot be unpacked whole").arg(zipPath));
}

}  // namespace

CProjectRecord::Result CProjectRecord::Serialize(CKadArchive& ar, COnlineProject& project, UnZipFault* fault)
{
    UnZipFault ignored;
    UnZipFault& why = fault ? *fault : ignored;
    why = {};
    return ar.IsStoring() ? Store(ar, project) : Load(ar, project, why);
}

CProjectRecord::Result CProjectRecord::Store(CKadArchive& ar, COnlineProject& project)
{
    const QString root = project.GetMirrorRoot();
    if (root.isEmpty())
        return Fail(noMirror, QStringLiteral("no mirror folder to save"));
    const QString zipPath = _Zip(FlashDiskFolder(root));
    const ZipFileGuard guard(zipPath);
    if (zipPath.isEmpty())
        return Fail(zipFailed, QStringLiteral("the mirror cannot be zipped"));
    const QStringList storages = StorageFolders(root);
    const QString storagesPath = root + QLatin1Char('/') + kStorageStaging + QStringLiteral(".zip");
    const ZipFileGuard storagesGuard(storagesPath);
    if (!storages.isEmpty() && _ZipFolders(storagesPath, root, storages).isEmpty())
        return Fail(zipFailed, QStringLiteral("the mirror's storages cannot be zipped"));

    ar.WriteU32(kVersion);
    ar.WriteU16(project.GetPanelModelID());
    ar.WriteU32(project.GetPanelAddress());
    ar.WriteU32(project.GetProjectStamp());
    if (const Result stored = StoreZip(ar, zipPath); stored != ok)
        return stored;
    if (!storages.isEmpty()) {
        ar.WriteBytes(StorageTag());
        if (const Result stored = StoreZip(ar, storagesPath); stored != ok)
            return stored;
    }
    return ar.IsOk() ? ok : Fail(zipFailed, QStringLiteral("the record cannot be written"));
}

CProjectRecord::Result CProjectRecord::Load(CKadArchive& ar, COnlineProject& project, UnZipFault& fault)
{
    const uint32_t version = ar.ReadU32();
    if (!ar.IsOk())
        return Fail(tooShort, QStringLiteral("no record version"));
    if (version > kVersion)
        return Fail(newerVersion, QStringLiteral("record version %1 is newer than %2").arg(version).arg(kVersion));
    const uint16_t modelID = ar.ReadU16();
    const uint32_t address = ar.ReadU32();
    const uint32_t stamp = ar.ReadU32();
    const uint64_t length = ar.ReadU64();
    if (!ar.IsOk())
        return Fail(tooShort, QStringLiteral("the record head is cut short"));
    // The zip can be no longer than what the document still holds.
    if (length > ar.Remaining())
        return Fail(tooShort, QStringLiteral("zip length %1 runs past the document's end").arg(length));

    const QString root = project.GetMirrorRoot();
    if (root.isEmpty())
        return Fail(noMirror, QStringLiteral("no mirror folder to open into"));
    {
        const QString zipPath = FlashDiskFolder(root) + QStringLiteral(".zip");
        const ZipFileGuard guard(zipPath);
        if (const Result loaded = LoadZip(ar, length, zipPath); loaded != ok)
            return loaded;
        if (const Result unpacked = UnpackZip(zipPath, fault); unpacked != ok)
            return unpacked;
    }
    if (const Result storages = LoadStorages(ar, root, fault); storages != ok)
        return storages;
    project.SetDocumentIdentity(modelID, address, stamp);
    return ok;
}

CProjectRecord::Result CProjectRecord::LoadStorages(CKadArchive& ar, const QString& root,
                                                    UnZipFault& fault)
{
    // Whatever else follows the flash disk's zip is a tail that a writer
    // which does not shorten its file left behind: not part of this document.
    if (ar.Remaining() < sizeof kStorageTag)
        return ok;
    if (ar.ReadBytes(sizeof kStorageTag) != StorageTag()) {
        platform::DebugLog(
            QStringLiteral("project record: the bytes after the mirror's zip are ignored"));
        return ok;
    }
    const uint64_t length = ar.ReadU64();
    if (!ar.IsOk() || length > ar.Remaining())
        return Fail(tooShort, QStringLiteral("the storages' zip runs past the document's end"));

    const QString staging = root + QLatin1Char('/') + kStorageStaging;
    QDir(staging).removeRecursively();
    const FolderGuard stagingGuard(staging);
    const QString zipPath = staging + QStringLiteral(".zip");
    const ZipFileGuard guard(zipPath);
    if (const Result loaded = LoadZip(ar, length, zipPath); loaded != ok)
        return loaded;
    if (const Result unpacked = UnpackZip(zipPath, fault); unpacked != ok)
        return unpacked;
    // Only whole storage folders take their place beside the flash disk,
    // which the flash disk's own zip alone fills.
    const QDir::Filters filter =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry :
         QDir(staging).entryInfoList(filter, QDir::Name | QDir::IgnoreCase)) {
        const QString name = entry.fileName();
        if (!entry.isDir() || name.compare(kFlashDisk, Qt::CaseInsensitive) == 0) {
            platform::DebugLog(
                QStringLiteral("project record: \"%1\" is no storage folder; left out").arg(name));
            continue;
        }
        QString failed;
        if (!MoveInto(entry.filePath(), root + QLatin1Char('/') + EntryNamed(root, name), failed)) {
            fault = {UnZipFault::writeFailed, QDir(root).relativeFilePath(failed), 0};
            return Fail(badArchive, QStringLiteral("%1 cannot be written").arg(failed));
        }
    }
    return ok;
}
