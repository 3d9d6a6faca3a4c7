/*
 * Finds, creates, splits and removes the local folders and paths that a run works with. The
 * documents folder is the base: _GetTempRoot builds on it, and _GetNewUniqueTempPath adds a fresh
 * id and creates the chain through _MakePath. An empty string travels up this chain as the sign of
 * failure. The path splitters share LastSeparator and work on text alone, without touching the
 * disk. The only shared state is the test override of the documents folder, guarded by a mutex.
 */
#include "kadkit/FileHelpers.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <mutex>

namespace {
// A standard mutex rather than QMutex: a contended QMutex waits and wakes
// inside Qt's library, where ThreadSanitizer does not see the hand-over.
std::mutex g_mutex;
QString g_documentsOverride;

// The end of the drive and folder part: the last "/" or "\\", else the colon
// of a drive ("D:name"), else -1.
qsizetype LastSeparator(const QString& path)
{
    // The result is used as index + 1, so -1 gives an empty folder part and the whole text as the
    // name, while "D:name" splits into "D:" and "name".
    const qsizetype sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (sep < 0 && path.size() >= 2 && path[1] == QLatin1Char(':'))
        return 1;
    return sep;
}

bool MakeOneFolder(const QString& path)
{
    // mkdir also fails when the folder is already there, so an existing folder is accepted by the
    // second test.
    return QDir().mkdir(path) || QFileInfo(path).isDir();
}
}  // namespace

namespace kadkit {
void SetDocumentsFolderForTesting(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_documentsOverride = folder;
}
}  // namespace kadkit

QString _GetMyDocumentPath()
{
    QString path;
    {
        std::lock_guard lock(g_mutex);
        path = g_documentsOverride;
    }
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The size test keeps a bare "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

int _MakePath(const QString& panelOrLocalPath)
{
    // Panel text names folders with "\\"; on this file system that character
    // would become part of a folder name, so both separators mean "/".
    QString path = panelOrLocalPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
    if (sep < 0)
        return 0;
    const QString parent = sep == 0 ? QStringLiteral("/") : path.left(sep);
    if (QFileInfo(parent).isDir()) {
        MakeOneFolder(path);
        return 1;
    }
    // The recursion climbs until a parent exists and creates folders on the way back: for "/a/b/c"
    // with only "/a" present, the inner call makes "/a/b" and this one then makes "c".
    if (sep == 0 || _MakePath(parent) == 0)
        return 0;
    return MakeOneFolder(path) ? 1 : 0;
}

QString _GetTempRoot(const QString& subFolder)
{
    const QString documents = _GetMyDocumentPath();
    if (documents.isEmpty())
        return {};
    return documents + QStringLiteral("/Tovu/") + subFolder + QStringLiteral("/Temp");
}

QString _GetNewUniqueTempPath(const QString& subFolder)
{
    const QString root = _GetTempRoot(subFolder);
    if (root.isEmpty())
        return {};
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    id.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString path = root + QLatin1Char('/') + id;
    if (_MakePath(path) == 0)
        return {};
    return path;
}

void _RemoveFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // The link test must come first, since isDir() follows a link and the recursion would then
        // empty its target.
        if (!entry.isSymLink() && entry.isDir())
            _RemoveFolder(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
    // rmdir removes only an empty folder, so one with a leftover entry stays.
    QDir().rmdir(folder);
}

QString _GetWorkingDirectory()
{
    return platform::ProgramDir() + QLatin1Char('/');
}

QString _GetFileName(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}

QString _GetFilePath(const QString& path)
{
    return path.left(LastSeparator(path) + 1);
}

void _GetFileNameExt(const QString& path, QString& name, QString& ext)
{
    const QString file = _GetFileName(path);
    // The last dot decides: "a.tar.gz" gives "a.tar" and ".gz", and ".cfg" gives an empty name and
    // ".cfg".
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        name = file;
        ext.clear();
    } else {
        name = file.left(dot);
        ext = file.mid(dot);
    }
}
