#include "farview/shell/RecentFileList.h"

#include "farview/shell/AppProfile.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString EntryName(int index)
{
    return QStringLiteral("File%1").arg(index + 1);
}

// Keeps the start of the path and the whole file name, with "..." between.
QString Shorten(const QString& path, int length)
{
    if (path.size() <= length)
        return path;
    const QString name = QFileInfo(path).fileName();
    const qsizetype head = length - name.size() - 4;
    if (head <= 0)
        return name;
    return path.left(head) + QStringLiteral(".../") + name;
}

// What a list that is not whole (cut off, or spoilt part way) holds before
// the damage: its paths up to the first that cannot be read whole.
QJsonArray ReadablePaths(const QByteArray& bytes)
{
    QJsonArray paths;
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < bytes.size() &&
               (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
            ++at;
    };
    skipSpace();
    if (at == bytes.size() || bytes[at] != '[')
        return paths;
    for (++at;;) {
        skipSpace();
        if (at == bytes.size() || bytes[at] != '"')
            return paths;
        // The path's end: its closing quote, past escaped characters.
        qsizetype end = at + 1;
        while (end < bytes.size() && bytes[end] != '"')
            end += bytes[end] == '\\' ? 2 : 1;
        if (end >= bytes.size())
            return paths;
        const QJsonArray one =
            QJsonDocument::fromJson('[' + bytes.mid(at, end + 1 - at) + ']').array();
        if (one.isEmpty())
            return paths;
        paths.append(one.first());
        at = end + 1;
        skipSpace();
        if (at == bytes.size() || bytes[at] != ',')
            return paths;
        ++at;
    }
}

// Whether path is a file other than the list (`list`: its status) that holds
// exactly bytes. A name that is the list itself (a link to it, another name of
// its file) holds the bytes only until the list is replaced. Not waiting for
// a writer: a pipe under a kept copy's name would otherwise hold the write.
bool HoldsBytes(const QString& path, const QByteArray& bytes, const struct stat* list)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != bytes.size() ||
        (list && st.st_dev == list->st_dev && st.st_ino == list->st_ino) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.readAll() == bytes;
}

CRecentFileList::ReplaceHook& BeforeReplace()
{
    static CRecentFileList::ReplaceHook hook;
    return hook;
}
}  // namespace

CRecentFileList::CRecentFileList(int size) : m_size(std::clamp(size, 0, kMaxSize)) {}

QString CRecentFileList::FileName()
{
    const QFileInfo settings(CAppProfile::FileName());
    return settings.absolutePath() + QLatin1Char('/') + settings.completeBaseName() +
           QStringLiteral(" recent.json");
}

QString CRecentFileList::DamagedFileName(int n)
{
    return FileName() +
           (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
}

CRecentFileList::Stored CRecentFileList::StoredEntries(QStringList& entries,
                                                       QByteArray& damaged) const
{
    entries.clear();
    damaged.clear();
    const QString name = FileName();
    // Not waiting for a writer: a pipe in the list's place would otherwise
    // hold the start until something writes into it.
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        for (int i = 0; i < m_size; ++i) {
            const QString path = CAppProfile::GetString(kSection, qPrintable(EntryName(i)), QString());
            if (!path.isEmpty())
                entries << path;
        }
        return Stored::readable;
    }
    struct stat st {};
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    QFile file;
    if (!regular || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        platform::DebugLog(
            QStringLiteral("recent list: %1 is not a file that can be read").arg(name));
        return Stored::unreadable;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error{};
    const QJsonDocument stored = QJsonDocument::fromJson(bytes, &error);
    QJsonArray paths = stored.array();
    // Anything but a path among the entries (a number, an object) was not
    // written by the program and would go at the next write.
    const auto notPath = std::find_if(paths.begin(), paths.end(), [](const QJsonValue& value) {
        return value.toString().isEmpty();
    });
    // An empty file holds nothing that could be lost.
    const bool whole = (stored.isArray() && notPath == paths.end()) || bytes.trimmed().isEmpty();
    if (!whole) {
        damaged = bytes;
        if (stored.isArray()) {
            platform::DebugLog(QStringLiteral("recent list: %1 holds an entry that is not a path "
                                              "(entry %2); its paths are read")
                                   .arg(name)
                                   .arg(notPath - paths.begin() + 1));
        } else {
            platform::DebugLog(QStringLiteral("recent list: %1 is damaged (%2); the paths before "
                                              "the damage are read")
                                   .arg(name, error.errorString()));
            paths = ReadablePaths(bytes);
        }
    }
    for (const QJsonValue& value : paths) {
        const QString path = value.toString();
        if (!path.isEmpty() && !entries.contains(path) && entries.size() < m_size)
            entries << path;
    }
    return whole ? Stored::readable : Stored::damaged;
}

bool CRecentFileList::KeepDamaged(const QByteArray& bytes, QString& failure)
{
    // An earlier kept copy stays: each damaged list is kept under a number
    // of its own. A list that the new one cannot replace (on a read-only file
    // system, or immutable) is still there, as damaged, at every write: its
    // bytes are kept once, not once more each time.
    struct stat list {};
    const bool listThere = ::stat(QFile::encodeName(FileName()).constData(), &list) == 0;
    int n = 1;
    for (; QFileInfo::exists(DamagedFileName(n)) || QFileInfo(DamagedFileName(n)).isSymLink();
         ++n) {
        if (HoldsBytes(DamagedFileName(n), bytes, listThere ? &list : nullptr))
            return true;
    }
    QFile kept(DamagedFileName(n));
    if (!kept.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failure = QStringLiteral("the damaged list cannot be kept as %1 (%2)")
                      .arg(kept.fileName(), kept.errorString());
        return false;
    }
    if (kept.write(bytes) != bytes.size() || !kept.flush()) {
        failure = QStringLiteral("the damaged list cannot be kept as %1 (%2)")
                      .arg(kept.fileName(), kept.errorString());
        kept.remove();
        return false;
    }
    return true;
}

void CRecentFileList::ReadList()
{
    QByteArray damaged;
    StoredEntries(m_entries, damaged);
    m_added.clear();
    m_removed.clear();
}

bool CRecentFileList::WriteList(QString* failure) const
{
    const auto fail = [failure](const QString& why) {
        platform::DebugLog(QStringLiteral("recent list: ") + why);
        if (failure)
            *failure = why;
        return false;
    };
    // Two instances each keep the list they read at their start; the one
    // that quits last would otherwise drop what the other added. Instances
    // also quit at one moment (a logout ends them all together), so the
    // stored list is read, merged and written back as one step that the
    // others wait for.
    const QString name = FileName();
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return fail(
            QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(name).absolutePath()));
    // The next writer goes on the moment this one is done, and the lock of
    // an instance that died dies with it. The lock file stays: one removed
    // while another writer waits on it would let a third one in beside it.
    const QString lockName = name + QStringLiteral(".lock");
    const int lock = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const auto unlock = qScopeGuard([lock] {
        if (lock >= 0)
            ::close(lock);
    });
    int locked = -1;
    if (lock >= 0) {
        do
            locked = ::flock(lock, LOCK_EX);
        while (locked != 0 && errno == EINTR);
    }
    if (locked != 0) {
        return fail(QStringLiteral("the lock file %1 cannot be %2 (%3)")
                        .arg(lockName, lock < 0 ? QStringLiteral("opened") : QStringLiteral("locked"),
                             QString::fromLocal8Bit(std::strerror(errno))));
    }
    QStringList merged;
    const auto take = [&](const QString& path) {
        if (merged.size() < m_size && !merged.contains(path) && !m_removed.contains(path))
            merged << path;
    };
    for (const QString& path : m_entries) {
        if (m_added.contains(path))
            take(path);
    }
    QStringList stored;
    QByteArray damaged;
    switch (StoredEntries(stored, damaged)) {
    case Stored::readable: break;
    case Stored::damaged: {
        // What the damaged list still held is read; the rest of it may
        // matter to the user, so its bytes stay beside the new list.
        QString why;
        if (!KeepDamaged(damaged, why))
            return fail(why);
        break;
    }
    case Stored::unreadable:
        return fail(QStringLiteral("%1 is not a file that can be read").arg(name));
    }
    for (const QString& path : stored)
        take(path);
    for (const QString& path : m_entries)
        take(path);
    QSaveFile file(name);
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        file.write(QJsonDocument(QJsonArray::fromStringList(merged)).toJson()) >= 0;
    if (written && BeforeReplace())
        BeforeReplace()(file);
    // The bytes reach the new file as it is flushed. A commit does not tell
    // that flush's failure (a full disk): it would put the empty file in the
    // list's place.
    if (!written || !file.flush() || !file.commit())
        return fail(QStringLiteral("%1 cannot be written (%2)").arg(name, file.errorString()));
    return true;
}

void CRecentFileList::SetBeforeReplaceHookForTesting(ReplaceHook hook)
{
    BeforeReplace() = std::move(hook);
}

void CRecentFileList::Add(const QString& path)
{
    if (m_size == 0 || path.isEmpty())
        return;
    m_entries.removeAll(path);
    m_entries.prepend(path);
    while (m_entries.size() > m_size)
        m_entries.removeLast();
    if (!m_added.contains(path))
        m_added << path;
    m_removed.removeAll(path);
}

void CRecentFileList::SetSize(int size)
{
    m_size = std::clamp(size, 0, kMaxSize);
    while (m_entries.size() > m_size)
        m_entries.removeLast();
}

void CRecentFileList::Remove(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    const QString path = m_entries.takeAt(index);
    m_added.removeAll(path);
    if (!m_removed.contains(path))
        m_removed << path;
}

QString CRecentFileList::MenuText(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    return QStringLiteral("&%1 %2").arg(index + 1).arg(Shorten(m_entries[index], kDisplayLength));
}
