#include "farview/documents/ProjectRecord.h"

#include "farview/session/OnlineProject.h"
#include "kadkit/KadArchive.h"
#include "kadkit/ZipHelpers.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace {

QString FlashDiskFolder(const QString& root)
{
    return root + QStringLiteral("/FlashDisk");
}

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
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly))
        return Fail(zipFailed, QStringLiteral("the mirror's zip cannot be read"));

    ar.WriteU32(kVersion);
    ar.WriteU16(project.GetPanelModelID());
    ar.WriteU32(project.GetPanelAddress());
    ar.WriteU32(project.GetProjectStamp());
    const int64_t length = zip.size();
    ar.WriteU64(static_cast<uint64_t>(length));
    for (int64_t done = 0; done < length;) {
        const QByteArray chunk = zip.read(std::min(kChunk, length - done));
        if (chunk.isEmpty())
            return Fail(zipFailed, QStringLiteral("the mirror's zip ended early"));
        ar.WriteBytes(chunk);
        done += chunk.size();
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
    const QString zipPath = root + QStringLiteral("/FlashDisk.zip");
    const ZipFileGuard guard(zipPath);
    {
        QFile zip(zipPath);
        if (!zip.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(zipFailed, QStringLiteral("the mirror's zip cannot be created"));
        for (uint64_t left = length; left > 0;) {
            const QByteArray chunk = ar.ReadBytes(static_cast<size_t>(std::min<uint64_t>(kChunk, left)));
            if (!ar.IsOk())
                return Fail(tooShort, QStringLiteral("the zip is cut short"));
            if (zip.write(chunk) != chunk.size())
                return Fail(zipFailed, QStringLiteral("the mirror's zip cannot be written"));
            left -= static_cast<uint64_t>(chunk.size());
        }
        if (!zip.flush())
            return Fail(zipFailed, QStringLiteral("the mirror's zip cannot be written"));
    }
    // The mirror stands for one panel's flash disk, so it can never need more
    // room than the largest of them. The record names only the panel's model
    // ID, not the hardware model that fixes its flash size, so the bound is
    // the largest model's.
    QStringList names;
    if (_UnZip(zipPath, names, 1, CStorageManager::kLargestFlashBytes, &fault) < 0) {
        if (fault.kind == UnZipFault::tooLarge || fault.kind == UnZipFault::entryTooLarge)
            return Fail(CProjectRecord::tooLarge, QStringLiteral("the mirror's zip unpacks to more than it may"));
        return Fail(badArchive, QStringLiteral("the mirror's zip cannot be unpacked whole"));
    }
    project.SetDocumentIdentity(modelID, address, stamp);
    return ok;
}
