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
#include <memory>

#include <sys/stat.h>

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

// A message's text, and the box's details part for what the text leaves
// out (empty: none).
struct Message {
    QString text;
    QString details;
};

int ShowMessage(const Message& message, QMessageBox::Icon icon,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    return FarviewMessageBoxWithDetails(nullptr, message.text, message.details, icon, buttons);
}

// Lines a message lists after head: the first ten, one a line; when there
// are more, the text says how many and the details part lists every line.
Message Listing(const QString& head, const QStringList& lines)
{
    constexpr qsizetype kListed = 10;
    Message message{head, QString()};
    for (qsizetype i = 0; i < std::min(lines.size(), kListed); ++i)
        message.text += QLatin1Char('\n') + lines[i];
    if (lines.size() > kListed) {
        message.text += QStringLiteral("\nand %1 more: Show Details lists every one.")
                            .arg(lines.size() - kListed);
        message.details = lines.join(QLatin1Char('\n'));
    }
    return message;
}

// The files of the mirror (as the document's zips name them, relative to
// its root), each with its size.
QStringList WithSizes(const QString& mirrorRoot, const QStringList& files)
{
    QStringList lines;
    for (const QString& name : files) {
        const QString local = mirrorRoot + QLatin1Char('/') +
                              QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        lines << QStringLiteral("%1 (%2)").arg(name, SizeText(QFileInfo(local).size()));
    }
    return lines;
}

QStringList Quoted(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted;
}

// The message for a save that left files of the storages out: which files,
// at what size, and why.
Message LeftOutOfSave(const QString& path, const QString& mirrorRoot, const QStringList& leftOut)
{
    return Listing(
        QStringLiteral(
            "Saved %1, but these files of the storages beside the flash disk were left out "
            "of it: a document keeps no more than %2 MiB of the storages, and they would not "
            "fit.\n")
            .arg(path)
            .arg(CProjectRecord::kStorageBytes >> 20),
        WithSizes(mirrorRoot, leftOut));
}

// The message for a save refused because the flash disk holds more than any
// panel's: the document would not open again.
Message FlashDiskTooLarge(const QString& path, const QString& mirrorRoot,
                          const QStringList& leftOut)
{
    return Listing(
        QStringLiteral(
            "%1 was not saved: this session's copy of the panel's flash disk holds more than "
            "%2 MiB, more than any panel's flash disk holds, and a document that large would "
            "not open again. The document on disk, if there is one, is as it was. These files "
            "of the flash disk would not fit:\n")
            .arg(path)
            .arg(CStorageManager::kLargestFlashBytes >> 20),
        WithSizes(mirrorRoot, leftOut));
}

// What an open left out of the document's storages, as the question before
// saving over it names it.
QString WhatWasLeftOut(const CProjectRecord::Storages& storages)
{
    if (storages.result != CProjectRecord::ok)
        return QStringLiteral("the storages kept beside its flash disk") +
               (storages.names.isEmpty()
                    ? QString()
                    : QStringLiteral(": ") + Quoted(storages.names).join(QStringLiteral(", ")));
    return storages.damaged.size() == 1
               ? QStringLiteral("a damaged file of its storages")
               : QStringLiteral("%1 damaged files of its storages").arg(storages.damaged.size());
}

// Whether a name still reaches the file held open (none when it was removed,
// or replaced by a save), and its identity.
bool HeldOnDisk(const QFile& file, struct stat& held)
{
    return ::fstat(file.handle(), &held) == 0 && held.st_nlink > 0;
}

// The question before a save over the file that opened without part of what
// it holds; true when the user chose to save over it. Return, Escape and a
// box that ends unanswered keep the file as it is.
bool SaveOverChosen(const QString& target, const QString& without)
{
    const QString text = QStringLiteral(
                             "Save over %1?\nIt opened without %2. Saved over, the "
                             "document loses for good what it opened without; saved "
                             "under a new name, it stays as it is.")
                             .arg(target, without);
    return FarviewMessageBox(nullptr, text, QMessageBox::Question,
                             QMessageBox::Yes | QMessageBox::No, QString(), [](QMessageBox& box) {
                                 box.setDefaultButton(QMessageBox::No);
                                 box.setEscapeButton(QMessageBox::No);
                                 return box.exec();
                             }) == QMessageBox::Yes;
}

// The message for a document that opened without some of its storages:
// which storages or files, why, and that it stays as it is.
Message StoragesLeftOut(const COnlineProject& project, const QString& path)
{
    const CProjectRecord::Storages& storages = project.GetRecordStorages();
    // The document stays as it is unless the user says otherwise.
    const QString keep =
        QStringLiteral("Save asks for a new name, so that this document stays as it is.");
    if (storages.result == CProjectRecord::ok) {
        Message message = Listing(
            QStringLiteral("Opened %1, but without these files of the storages kept beside its "
                           "flash disk: their entries in the document are damaged and cannot be "
                           "read back whole. The rest of the storages opened.\n")
                .arg(path),
            Quoted(storages.damaged));
        message.text += QStringLiteral("\n\n") + keep;
        return message;
    }
    const QStringList quoted = Quoted(storages.names);
    QString text =
        QStringLiteral("Opened %1, but without the storages kept beside its flash disk").arg(path) +
        (quoted.isEmpty()
             ? QStringLiteral(".")
             : QStringLiteral(": ") + quoted.join(QStringLiteral(", ")) + QLatin1Char('.'));
    const QString part = QStringLiteral("The storages' part of the document");
    if (storages.result == CProjectRecord::tooShort)
        return {text + QLatin1Char('\n') + part +
                    QStringLiteral(
                        " is cut short: the document may have been cut off while it was copied "
                        "or saved.\n") +
                    keep,
                QString()};
    // A zip that could not even be written out to be unpacked: its folder is at fault.
    const UnZipFault fault = storages.result == CProjectRecord::zipFailed
                                 ? UnZipFault{UnZipFault::writeFailed, QString(), 0}
                                 : storages.fault;
    return {text + QLatin1Char('\n') +
                WhyNotUnpacked(fault, part, CProjectRecord::kStorageBytes,
                               QStringLiteral("a document keeps of the storages"),
                               project.GetMirrorRoot()) +
                QLatin1Char('\n') + keep,
            QString()};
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
    if (target.isEmpty() || saveAs || IsMustSaveAs()) {
        const QString initial = m_path.isEmpty() ? CAppProfile::GetString(profile::kDefaultProjectPath) : FolderOf(m_path);
        target = FileDialog(0, m_extension, initial);
        if (target.isEmpty())
            return {};
    }
    // Saved over, the file this session opened without part of it would
    // lose that part for good: only when the user says so. Whatever name
    // the save reaches it by: its own, another spelling of it, the name it
    // was renamed to, or its own again after a save under another name.
    if (IsFullerFile(target) && !SaveOverChosen(target, m_openedWithout))
        return {};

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
    // Saved over, the fuller file is gone from the disk: nothing is left to
    // ask about, and its room on the disk is given back.
    if (struct stat held{}; m_fuller && !HeldOnDisk(*m_fuller, held))
        ForgetFullerFile();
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
    auto file = std::make_unique<QFile>(source);
    bool mustSaveAs = false;
    if (!file->open(QIODevice::ReadWrite)) {
        if (ShowMessage(CResManager::LoadString(kReadOnlyAsk), QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return {};
        if (!file->open(QIODevice::ReadOnly)) {
            ShowMessage(AboutFile(kOpenFailed, source), QMessageBox::Warning);
            return {};
        }
        mustSaveAs = true;
    }

    const WaitCursor wait;
    const QByteArray bytes = file->readAll();
    const CProjectDocument::Result result = CProjectDocument::Read(bytes, *m_project, m_signature, m_version);
    if (result == CProjectDocument::ok) {
        m_path = QFileInfo(source).absoluteFilePath();
        ForgetFullerFile();
        const CProjectRecord::Storages& storages = m_project->GetRecordStorages();
        m_mustSaveAs = mustSaveAs || storages.AnyLeftOut();
        if (storages.AnyLeftOut()) {
            // The very file that was read, kept open: by it, the file is
            // known under any name it is reached by, and while it is held
            // no other file can come to be taken for it.
            m_fuller = std::move(file);
            m_openedWithout = WhatWasLeftOut(storages);
            ShowMessage(StoragesLeftOut(*m_project, source), QMessageBox::Warning);
        }
        return m_path;
    }
    ShowMessage(WhyNotOpened(result, source, bytes.size()), QMessageBox::Warning);
    return {};
}

bool CProjectFile::IsFullerFile(const QString& target)
{
    if (!m_fuller)
        return false;
    struct stat held {};
    if (!HeldOnDisk(*m_fuller, held)) {
        // Removed, or saved over by another program: no name reaches it.
        ForgetFullerFile();
        return false;
    }
    struct stat named {};
    return ::stat(QFile::encodeName(target).constData(), &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void CProjectFile::ForgetFullerFile()
{
    m_fuller.reset();
    m_openedWithout.clear();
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
