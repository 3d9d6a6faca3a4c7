#include "farview/documents/ProjectFile.h"

#include "farview/shell/AppProfile.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/session/OnlineProject.h"
#include "farview/shell/ResManager.h"
#include "farview/shell/WaitCursor.h"
#include "kadkit/ui/FileDialogs.h"
#include "kadkit/FileHelpers.h"
#include "kadkit/ZipHelpers.h"
#include "kernit/storage/StorageManager.h"
#include "platform/SafeCopy.h"
#include "platform/DebugLog.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr uint32_t kNoFile = 101;
constexpr uint32_t kReadOnlyAsk = 102;
constexpr uint32_t kOpenFailed = 105;
constexpr uint32_t kSaveFailed = 106;
constexpr uint32_t kNewerVersion = 107;
constexpr uint32_t kInvalidFile = 108;

int ShowMessage(const QString& text, QMessageBox::Icon icon,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    return FarviewMessageBox(nullptr, text, icon, buttons);
}

// The text of a message about one document, naming it as the "No file." message does.
QString AboutFile(uint32_t id, const QString& path)
{
    return CResManager::LoadString(id) + QLatin1Char('(') + path + QLatin1Char(')');
}

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Why a zip the document holds was not unpacked into folder. part names what
// the zip holds, as a sentence starts ("The project it holds"); bound is the
// most it may unpack to, and bounded says whose bound that is.
QString WhyNotUnpacked(const UnZipFault& fault, const QString& part, uint64_t bound,
                       const QString& bounded, const QString& folder)
{
    const QString& entry = fault.entry;
    switch (fault.kind) {
    case UnZipFault::entryTooLarge:
        return part + QStringLiteral(
                          " is too large: the entry \"%1\" unpacks to more than the %2 bytes the "
                          "document gives it; nothing of it was unpacked.")
                          .arg(entry)
                          .arg(fault.limit);
    case UnZipFault::tooLarge:
        // Less room than the bound: the disk was the limit.
        if (fault.limit < bound)
            return part +
                   QStringLiteral(
                       " would unpack to more than the %1 MiB the disk of the folder %2 has room "
                       "for; nothing of it was unpacked.")
                       .arg(fault.limit >> 20)
                       .arg(folder);
        return part +
               QStringLiteral(
                   " would unpack to more than %1 MiB, more than %2; nothing of it was unpacked.")
                   .arg(bound >> 20)
                   .arg(bounded);
    case UnZipFault::damagedEntry:
        if (!entry.isEmpty())
            return part + QStringLiteral(" is damaged: the entry \"%1\" cannot be read back whole.")
                              .arg(entry);
        break;
    case UnZipFault::refusedEntry:
        return part +
               QStringLiteral(
                   " is damaged: the entry \"%1\" would be written outside the project's folder, "
                   "and was refused.")
                   .arg(entry);
    case UnZipFault::writeFailed:
        return part + (entry.isEmpty()
                           ? QStringLiteral(" cannot be unpacked: the folder %1 cannot be written.")
                                 .arg(folder)
                           : QStringLiteral(
                                 " cannot be unpacked: \"%1\" cannot be written in the folder %2.")
                                 .arg(entry, folder));
    default: break;
    }
    return part + QStringLiteral(" is damaged: its zip archive cannot be read.");
}

// A file's size as a user reads it: "1 byte", "101 bytes", "129.0 MiB".
QString SizeText(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 byte");
    return QLocale::c().formattedDataSize(bytes, 1);
}

// The files of the mirror (as the document's zips name them) that a save
// left out, one a line with its size: the first ten, then how many more.
QString ListOfFiles(const QString& mirrorRoot, const QStringList& leftOut)
{
    constexpr qsizetype kListed = 10;
    QString text;
    for (qsizetype i = 0; i < std::min(leftOut.size(), kListed); ++i) {
        const QString local = mirrorRoot + QLatin1Char('/') +
                              QString(leftOut[i]).replace(QLatin1Char('\\'), QLatin1Char('/'));
        text += QStringLiteral("\n%1 (%2)").arg(leftOut[i], SizeText(QFileInfo(local).size()));
    }
    if (leftOut.size() > kListed)
        text += QStringLiteral("\nand %1 more; the debug log names them all.")
                    .arg(leftOut.size() - kListed);
    return text;
}

// The message for a save that left files of the storages out: which files,
// at what size, and why.
QString LeftOutOfSave(const QString& path, const QString& mirrorRoot, const QStringList& leftOut)
{
    return QStringLiteral(
               "Saved %1, but these files of the storages beside the flash disk were left out "
               "of it: a document keeps no more than %2 MiB of the storages, and they would not "
               "fit.\n")
               .arg(path)
               .arg(CProjectRecord::kStorageBytes >> 20) +
           ListOfFiles(mirrorRoot, leftOut);
}

// The message for a save refused because the flash disk holds more than any
// panel's: the document would not open again.
QString FlashDiskTooLarge(const QString& path, const QString& mirrorRoot,
                          const QStringList& leftOut)
{
    return QStringLiteral(
               "%1 was not saved: this session's copy of the panel's flash disk holds more than "
               "%2 MiB, more than any panel's flash disk holds, and a document that large would "
               "not open again. The document on disk, if there is one, is as it was. These files "
               "of the flash disk would not fit:\n")
               .arg(path)
               .arg(CStorageManager::kLargestFlashBytes >> 20) +
           ListOfFiles(mirrorRoot, leftOut);
}

}  // namespace

CProjectFile::CProjectFile() = default;
CProjectFile::~CProjectFile() = default;

void CProjectFile::SetUp(COnlineProject* project, const QString& filterFormat, const QString& extension,
                         const CProjectDocument::Signature& signature, uint32_t version)
{
    m_project = project;
    m_filterFormat = filterFormat;
    m_extension = extension;
    m_signature = signature;
    m_version = version;
}

QString CProjectFile::RunFileDialog(int open, const QString& extension, const QString& filter,
                                    const QString& initialFolder)
{
    return _FileDialog(open, extension, filter, QString(), initialFolder);
}

QString CProjectFile::FileDialog(int open, const QString& extension, const QString& initialFolder)
{
    QString filter = m_filterFormat;
    filter.replace(QStringLiteral("%s"), extension);
    const QString folder = initialFolder.isEmpty() ? CAppProfile::GetString(profile::kLastestOpenPath) : initialFolder;
    const QString chosen = RunFileDialog(open, extension, filter, folder);
    if (!chosen.isEmpty())
        CAppProfile::WriteString(profile::kLastestOpenPath, FolderOf(chosen) + QLatin1Char('/'));
    return chosen;
}

void CProjectFile::MakeBackups(const QString& path, int count)
{
    if (count < 1)
        return;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = info.absolutePath() + QLatin1Char('/') + (dot < 0 ? name : name.left(dot));
    auto backup = [&base](int k) { return QStringLiteral("%1.bk%2").arg(base).arg(k); };
    for (int k = count - 1; k >= 1; --k)
        platform::CopyFileThroughTemporary(backup(k - 1), backup(k));
    platform::CopyFileThroughTemporary(path, backup(0));
}

QString CProjectFile::Save(bool saveAs, int backups)
{
    if (!m_project)
        return {};
    QString target = m_path;
    if (target.isEmpty() || saveAs || m_mustSaveAs) {
        const QString initial = m_path.isEmpty() ? CAppProfile::GetString(profile::kDefaultProjectPath) : FolderOf(m_path);
        target = FileDialog(0, m_extension, initial);
        if (target.isEmpty())
            return {};
    }

    const WaitCursor wait;
    MakeBackups(target, backups);
    // The document goes into a temporary beside the target as it is made,
    // which takes the target's place only once it is whole.
    QSaveFile file(target);
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        CProjectDocument::Write(*m_project, file, m_signature, m_version) == CProjectDocument::ok &&
        file.commit();
    if (!written) {
        platform::DebugLog(QStringLiteral("project file: %1 cannot be saved").arg(target));
        if (const QStringList& leftOut = m_project->GetRecordFlashDiskLeftOut();
            !leftOut.isEmpty()) {
            ShowMessage(FlashDiskTooLarge(target, m_project->GetMirrorRoot(), leftOut),
                        QMessageBox::Warning);
            return {};
        }
        CResManager res;
        ShowMessage(CResManager::LoadString(kSaveFailed), QMessageBox::Warning);
        return {};
    }
    m_path = QFileInfo(target).absoluteFilePath();
    m_mustSaveAs = false;
    if (const QStringList& leftOut = m_project->GetRecordStorages().leftOut; !leftOut.isEmpty())
        ShowMessage(LeftOutOfSave(m_path, m_project->GetMirrorRoot(), leftOut),
                    QMessageBox::Warning);
    return m_path;
}

QString CProjectFile::Open(const QString& path)
{
    if (!m_project)
        return {};
    QString source = path;
    if (source.isEmpty()) {
        source = FileDialog(1, m_extension, QString());
        if (source.isEmpty())
            return {};
    }

    CResManager res;
    if (!QFileInfo(source).isFile()) {
        ShowMessage(AboutFile(kNoFile, source), QMessageBox::Warning);
        return {};
    }
    QFile file(source);
    bool mustSaveAs = false;
    if (!file.open(QIODevice::ReadWrite)) {
        if (ShowMessage(CResManager::LoadString(kReadOnlyAsk), QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return {};
        if (!file.open(QIODevice::ReadOnly)) {
            ShowMessage(AboutFile(kOpenFailed, source), QMessageBox::Warning);
            return {};
        }
        mustSaveAs = true;
    }

    const WaitCursor wait;
    const QByteArray bytes = file.readAll();
    file.close();
    const CProjectDocument::Result result = CProjectDocument::Read(bytes, *m_project, m_signature, m_version);
    if (result == CProjectDocument::ok) {
        m_path = QFileInfo(source).absoluteFilePath();
        m_mustSaveAs = mustSaveAs;
        if (m_project->GetRecordStorages().result != CProjectRecord::ok)
            ShowMessage(StoragesLeftOut(source), QMessageBox::Warning);
        return m_path;
    }
    ShowMessage(WhyNotOpened(result, source, bytes.size()), QMessageBox::Warning);
    return {};
}

QString CProjectFile::WhyNotOpened(CProjectDocument::Result result, const QString& path, qint64 size) const
{
    switch (result) {
    case CProjectDocument::badSignature:
        return AboutFile(kInvalidFile, path) + QStringLiteral("\nThe file is not a Farview project document.");
    case CProjectDocument::newerVersion:
        return AboutFile(kNewerVersion, path);
    case CProjectDocument::tooShort:
        return AboutFile(kOpenFailed, path) +
               QStringLiteral("\nThe document is too short: it ends after %1 bytes, before the project it holds "
                              "is complete. It may have been cut off while it was copied or saved.")
                   .arg(size);
    case CProjectDocument::tooLarge:
    case CProjectDocument::damagedEntry:
        return AboutFile(kOpenFailed, path) + QLatin1Char('\n') +
               WhyNotUnpacked(m_project->GetRecordFault(), QStringLiteral("The project it holds"),
                              CStorageManager::kLargestFlashBytes,
                              QStringLiteral("any panel's flash disk holds"),
                              m_project->GetMirrorRoot());
    default:
        return AboutFile(kOpenFailed, path);
    }
}

QString CProjectFile::StoragesLeftOut(const QString& path) const
{
    const CProjectRecord::Storages& storages = m_project->GetRecordStorages();
    QStringList quoted;
    for (const QString& name : storages.names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    QString text =
        QStringLiteral("Opened %1, but without the storages kept beside its flash disk").arg(path) +
        (quoted.isEmpty()
             ? QStringLiteral(".")
             : QStringLiteral(": ") + quoted.join(QStringLiteral(", ")) + QLatin1Char('.'));
    const QString part = QStringLiteral("The storages' part of the document");
    if (storages.result == CProjectRecord::tooShort)
        return text + QLatin1Char('\n') + part +
               QStringLiteral(
                   " is cut short: the document may have been cut off while it was copied or "
                   "saved.");
    // A zip that could not even be written out to be unpacked: its folder is at fault.
    const UnZipFault fault = storages.result == CProjectRecord::zipFailed
                                 ? UnZipFault{UnZipFault::writeFailed, QString(), 0}
                                 : storages.fault;
    return text + QLatin1Char('\n') +
           WhyNotUnpacked(fault, part, CProjectRecord::kStorageBytes,
                          QStringLiteral("a document keeps of the storages"),
                          m_project->GetMirrorRoot());
}
