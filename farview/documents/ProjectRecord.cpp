#include "farview/documents/ProjectRecord.h"

#include "farview/session/OnlineProject.h"
#include "kadkit/KadArchive.h"
#include "kadkit/ZipHelpers.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

static_assert(CProjectRecord::kStorageBytes == CStorageManager::kLargestFlashBytes,
              "the storages' bound is the one earlier builds unpack them with");

const QString kFlashDisk = QStringLiteral("FlashDisk");
// The record's working files (its zips, the storages being unpacked) stand
// in a folder of the mirror's root made afresh for each save and open under
// a name that nothing in the root has, so no storage, whatever its name,
// can meet them; it goes with all in it whichever way the record ends.
const QString kWorkFolderPattern = QStringLiteral(".document-XXXXXX");
const QString kFlashDiskZip = QStringLiteral("FlashDisk.zip");
const QString kStoragesZip = QStringLiteral("storages.zip");
const QString kStoragesStaging = QStringLiteral("storages");

QString FlashDiskFolder(const QString& root) { return root + QLatin1Char('/') + kFlashDisk; }
QString Child(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

QByteArray StorageTag()
{
    return QByteArray(CProjectRecord::kStorageTag, sizeof CProjectRecord::kStorageTag);
}

QString NameOf(const QTemporaryDir& folder) { return QFileInfo(folder.path()).fileName(); }

// The mirror's folders beside the flash disk: the removable storages the
// upload and the session's engines wrote into; the record's working folder
// work is none of them.
QStringList StorageFolders(const QString& root, const QTemporaryDir& work)
{
    QStringList folders;
    const QDir::Filters filter =
        QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    for (const QString& name : QDir(root).entryList(filter, QDir::Name | QDir::IgnoreCase)) {
        if (name.compare(kFlashDisk, Qt::CaseInsensitive) != 0 && name != NameOf(work))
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
    // One buffer for all the chunks: a zip of any size passes through it.
    QByteArray buffer(CProjectRecord::kChunk, Qt::Uninitialized);
    for (int64_t done = 0; done < length;) {
        const qint64 read = zip.read(buffer.data(), std::min(CProjectRecord::kChunk, length - done));
        if (read <= 0)
            return Fail(CProjectRecord::zipFailed,
                        QStringLiteral("the zip %1 ended early").arg(zipPath));
        ar.WriteBytes(QByteArray::fromRawData(buffer.constData(), read));
        done += read;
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

// Unpacks a zip the record held into target, within bound; the record's
// result for a zip that cannot be unpacked whole. With damaged given, an
// entry that cannot be read back whole is left out and named there.
CProjectRecord::Result UnpackZip(const QString& zipPath, const QString& target, uint64_t bound,
                                 UnZipFault& fault, QStringList* damaged = nullptr)
{
    QStringList names;
    if (_UnZipTo(zipPath, target, names, bound, &fault, damaged) >= 0)
        return CProjectRecord::ok;
    if (fault.kind == UnZipFault::tooLarge || fault.kind == UnZipFault::entryTooLarge)
        return Fail(CProjectRecord::tooLarge,
                    QStringLiteral("the zip %1 unpacks to more than it may").arg(zipPath));
    return Fail(CProjectRecord::badArchive,
                QStringLiteral("the zip %1 cannot be unpacked whole").arg(zipPath));
}

// The storages a zip of them holds: the first component of its entries'
// names, each once, in the zip's order ("FlashDisk", never a storage, left
// out). Empty when the zip cannot be read.
QStringList StorageNames(const QString& zipPath)
{
    QStringList entries;
    QStringList storages;
    if (!_ZipEntryNames(zipPath, entries))
        return storages;
    for (const QString& entry : entries) {
        const QString name = entry.section(QRegularExpression(QStringLiteral("[/\\\\]")), 0, 0);
        if (!name.isEmpty() && name.compare(kFlashDisk, Qt::CaseInsensitive) != 0 &&
            !storages.contains(name))
            storages << name;
    }
    return storages;
}

}  // namespace

CProjectRecord::Outcome CProjectRecord::Serialize(CKadArchive& ar, COnlineProject& project)
{
    Outcome outcome;
    outcome.result = ar.IsStoring() ? Store(ar, project, outcome) : Load(ar, project, outcome);
    return outcome;
}

CProjectRecord::Result CProjectRecord::Store(CKadArchive& ar, COnlineProject& project,
                                             Outcome& outcome)
{
    const QString root = project.GetMirrorRoot();
    if (root.isEmpty())
        return Fail(noMirror, QStringLiteral("no mirror folder to save"));
    const QTemporaryDir work(Child(root, kWorkFolderPattern));
    const QString zipPath = work.filePath(kFlashDiskZip);
    // The flash disk is the project: a document without some of its files
    // is not kept, and one that the open would refuse is not written.
    QStringList flashLeftOut;
    if (!work.isValid() || _ZipFolder(FlashDiskFolder(root), zipPath,
                                      CStorageManager::kLargestFlashBytes, &flashLeftOut)
                               .isEmpty())
        return Fail(zipFailed, QStringLiteral("the mirror cannot be zipped"));
    if (!flashLeftOut.isEmpty()) {
        for (const QString& entry : flashLeftOut)
            outcome.flashDiskLeftOut << kFlashDisk + QLatin1Char('\\') + entry;
        return Fail(tooLarge, QStringLiteral("the flash disk holds more than %1 MiB; not saved")
                                  .arg(CStorageManager::kLargestFlashBytes >> 20));
    }
    // What does not fit into the storages' bound stays out, file by file,
    // so that the document opens again whole.
    const QStringList storages = StorageFolders(root, work);
    const QString storagesPath = work.filePath(kStoragesZip);
    if (!storages.isEmpty() &&
        _ZipFolders(storagesPath, root, storages, kStorageBytes, &outcome.storages.leftOut)
            .isEmpty())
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

CProjectRecord::Result CProjectRecord::Load(CKadArchive& ar, COnlineProject& project,
                                            Outcome& outcome)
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
    const QTemporaryDir work(Child(root, kWorkFolderPattern));
    if (!work.isValid())
        return Fail(zipFailed, QStringLiteral("no working folder in %1").arg(root));
    const QString zipPath = work.filePath(kFlashDiskZip);
    if (const Result loaded = LoadZip(ar, length, zipPath); loaded != ok)
        return loaded;
    // The mirror stands for one panel's flash disk, so it can never need more
    // room than the largest of them. The record names only the panel's model
    // ID, not the hardware model that fixes its flash size, so the bound is
    // the largest model's.
    if (const Result unpacked = UnpackZip(zipPath, FlashDiskFolder(root),
                                          CStorageManager::kLargestFlashBytes, outcome.fault);
        unpacked != ok)
        return unpacked;
    QFile::remove(zipPath);
    LoadStorages(ar, root, work, outcome.storages);
    project.SetDocumentIdentity(modelID, address, stamp);
    return ok;
}

void CProjectRecord::LoadStorages(CKadArchive& ar, const QString& root, const QTemporaryDir& work,
                                  Storages& storages)
{
    // Whatever else follows the flash disk's zip is a tail that a writer
    // which does not shorten its file left behind: not part of this document.
    if (ar.Remaining() < sizeof kStorageTag)
        return;
    if (ar.ReadBytes(sizeof kStorageTag) != StorageTag()) {
        platform::DebugLog(
            QStringLiteral("project record: the bytes after the mirror's zip are ignored"));
        return;
    }
    // From here on a fault costs the storages alone: the flash disk is
    // whole, and nothing is read past the document's end.
    const uint64_t length = ar.Remaining() < sizeof(uint64_t) ? UINT64_MAX : ar.ReadU64();
    if (length > ar.Remaining()) {
        storages.result =
            Fail(tooShort, QStringLiteral("the storages' zip runs past the document's end"));
        return;
    }
    const QString zipPath = work.filePath(kStoragesZip);
    if (const Result loaded = LoadZip(ar, length, zipPath); loaded != ok) {
        storages.result = loaded;
        return;
    }
    storages.names = StorageNames(zipPath);
    const QString staging = work.filePath(kStoragesStaging);
    // A damaged file of the storages costs only itself: the others are what
    // the session wrote there, such as a recipe file beside a damaged log.
    if (const Result unpacked =
            UnpackZip(zipPath, staging, kStorageBytes, storages.fault, &storages.damaged);
        unpacked != ok) {
        storages.result = unpacked;
        return;
    }
    // Only whole storage folders take their place beside the flash disk,
    // which the flash disk's own zip alone fills.
    const QDir::Filters filter =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry :
         QDir(staging).entryInfoList(filter, QDir::Name | QDir::IgnoreCase)) {
        const QString name = entry.fileName();
        if (!entry.isDir() || name.compare(kFlashDisk, Qt::CaseInsensitive) == 0 ||
            name.compare(NameOf(work), Qt::CaseInsensitive) == 0) {
            platform::DebugLog(
                QStringLiteral("project record: \"%1\" is no storage folder; left out").arg(name));
            continue;
        }
        QString failed;
        if (!MoveInto(entry.filePath(), Child(root, EntryNamed(root, name)), failed)) {
            storages.fault = {UnZipFault::writeFailed, QDir(root).relativeFilePath(failed), 0};
            storages.result = Fail(badArchive, QStringLiteral("%1 cannot be written").arg(failed));
            return;
        }
    }
}
