#include "farview/shell/RunFolders.h"

#include "kadkit/FileHelpers.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {
const QString kLockSuffix = QStringLiteral(".lock");

std::mutex g_mutex;
std::map<QString, int> g_owned;  // folder -> descriptor of its held lock

QString LockOf(const QString& folder)
{
    return folder + kLockSuffix;
}

// The name CreateIn gives a folder: a new id, lower case, '_' for '-'.
bool IsRunFolderName(const QString& name)
{
    static const QRegularExpression id(
        QStringLiteral("^[0-9a-f]{8}_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{12}$"));
    return id.match(name).hasMatch();
}

// A link in a folder's place goes as a link: what it points to is not ours.
void RemoveFolderOrLink(const QString& folder)
{
    if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
    else
        _RemoveFolder(folder);
}

// Makes a new lock file and holds it; -1 when it exists or cannot be made.
// It is locked under a name no sweep looks at and then renamed, so a sweep
// never finds it unlocked.
int TakeNewLock(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray made = target + ".new";
    const int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // The owner's process id, for a person looking at the folder.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    const bool written = ::write(fd, pid.constData(), static_cast<size_t>(pid.size())) == pid.size();
    if (!written || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(made.constData(), target.constData()) != 0) {
        ::close(fd);
        ::unlink(made.constData());
        return -1;
    }
    return fd;
}

// Locks an existing lock file when no process holds it; -1 otherwise.
int TakeFreeLock(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder and then its lock file, while the lock is still held.
void RemoveLocked(const QString& folder, int fd)
{
    RemoveFolderOrLink(folder);
    ::unlink(QFile::encodeName(LockOf(folder)).constData());
    ::close(fd);
}
}  // namespace

QString CRunFolders::Create(const QString& profile)
{
    const QString root = _GetTempRoot(profile);
    return root.isEmpty() ? QString() : CreateIn(root);
}

QString CRunFolders::CreateIn(const QString& tempRoot)
{
    if (!QDir().mkpath(tempRoot))
        return {};
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    id.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString folder = tempRoot + QLatin1Char('/') + id;
    // The lock comes first: a folder never exists without its owner's lock.
    const int fd = TakeNewLock(LockOf(folder));
    if (fd < 0)
        return {};
    if (!QDir().mkdir(folder)) {
        ::unlink(QFile::encodeName(LockOf(folder)).constData());
        ::close(fd);
        return {};
    }
    std::lock_guard lock(g_mutex);
    g_owned[folder] = fd;
    return folder;
}

void CRunFolders::Remove(const QString& folder)
{
    int fd = -1;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_owned.find(folder);
        if (it == g_owned.end())
            return;
        fd = it->second;
        g_owned.erase(it);
    }
    RemoveLocked(folder, fd);
}

void CRunFolders::RemoveAll()
{
    std::map<QString, int> owned;
    {
        std::lock_guard lock(g_mutex);
        owned.swap(g_owned);
    }
    for (const auto& [folder, fd] : owned)
        RemoveLocked(folder, fd);
}

int CRunFolders::RemoveStale(const QString& tempRoot)
{
    if (tempRoot.isEmpty())
        return 0;
    int removed = 0;
    const QDir dir(tempRoot);
    for (const QFileInfo& lock : dir.entryInfoList({QLatin1Char('*') + kLockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString folder = lock.filePath().chopped(kLockSuffix.size());
        const int fd = TakeFreeLock(lock.filePath());
        if (fd < 0)
            continue;  // its owner still runs
        if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
            platform::DebugLog(QStringLiteral("run folder: removing %1, left by a process that is gone").arg(folder));
            ++removed;
        }
        RemoveLocked(folder, fd);
    }
    // A folder of ours has its lock file from before it is made until after
    // it is gone, so one without it has no owner left (an earlier build's run
    // that wrote into its folder after it had removed it, say).
    for (const QFileInfo& folder : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QFileInfo lock(LockOf(folder.filePath()));
        if (!IsRunFolderName(folder.fileName()) || lock.exists() || lock.isSymLink())
            continue;
        platform::DebugLog(
            QStringLiteral("run folder: removing %1, left without its lock file").arg(folder.filePath()));
        RemoveFolderOrLink(folder.filePath());
        if (!folder.isSymLink())
            ++removed;
    }
    return removed;
}
