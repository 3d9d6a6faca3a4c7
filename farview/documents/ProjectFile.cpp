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
#include <QSaveFile>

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
    QByteArray bytes;
    bool written = CProjectDocument::Write(*m_project, bytes, m_signature, m_version) == CProjectDocument::ok;
    if (written) {
        QSaveFile file(target);
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }
    if (!written) {
        platform::DebugLog(QStringLiteral("project file: %1 cannot be saved").arg(target));
        CResManager res;
        ShowMessage(CResManager::LoadString(kSaveFailed), QMessageBox::Warning);
        return {};
    }
    m_path = QFileInfo(target).absoluteFilePath();
    m_mustSaveAs = false;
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
        return m_path;
    }
    ShowMessage(WhyNotOpened(result, source, bytes.size()), QMessageBox::Warning);
    return {};
}

QString CProjectFile::WhyNotOpened(CProjectDocument::Result result, const QString& path, qint64 size) const
{
    const UnZipFault& fault = m_project->GetRecordFault();
    const QString& entry = fault.entry;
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
        if (fault.kind == UnZipFault::entryTooLarge)
            return AboutFile(kOpenFailed, path) +
                   QStringLiteral("\nThe project it holds is too large: the entry \"%1\" unpacks to more than "
                                  "the %2 bytes the document gives it; nothing of it was unpacked.")
                       .arg(entry)
                       .arg(fault.limit);
        return AboutFile(kOpenFailed, path) +
               QStringLiteral("\nThe project it holds would unpack to more than %1 MiB, more than "
                              "any panel's flash disk holds; nothing of it was unpacked.")
                   .arg(CStorageManager::kLargestFlashBytes >> 20);
    case CProjectDocument::damagedEntry:
        switch (fault.kind) {
        case UnZipFault::damagedEntry:
            if (!entry.isEmpty())
                return AboutFile(kOpenFailed, path) +
                       QStringLiteral("\nThe project it holds is damaged: the entry \"%1\" cannot be read back "
                                      "whole.")
                           .arg(entry);
            break;
        case UnZipFault::refusedEntry:
            return AboutFile(kOpenFailed, path) +
                   QStringLiteral("\nThe project it holds is damaged: the entry \"%1\" would be written outside "
                                  "the project's folder, and was refused.")
                       .arg(entry);
        case UnZipFault::writeFailed:
            return AboutFile(kOpenFailed, path) +
                   (entry.isEmpty() ? QStringLiteral("\nThe project it holds cannot be unpacked: the folder %1 "
                                                     "cannot be written.")
                                          .arg(m_project->GetMirrorRoot())
                                    : QStringLiteral("\nThe project it holds cannot be unpacked: \"%1\" cannot be "
                                                     "written in the folder %2.")
                                          .arg(entry, m_project->GetMirrorRoot()));
        default:
            break;
        }
        return AboutFile(kOpenFailed, path) +
               QStringLiteral("\nThe project it holds is damaged: its zip archive cannot be read.");
    default:
        return AboutFile(kOpenFailed, path);
    }
}
