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

#include <fcntl.h>
#include <sys/file.h>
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
}  // namespace

CRecentFileList::CRecentFileList(int size) : m_size(std::clamp(size, 0, kMaxSize)) {}

QString CRecentFileList::FileName()
{
    const QFileInfo settings(CAppProfile::FileName());
    return settings.absolutePath() + QLatin1Char('/') + settings.completeBaseName() +
           QStringLiteral(" recent.json");
}

bool CRecentFileList::StoredEntries(QStringList& entries) const
{
    entries.clear();
    QFile file(FileName());
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists()) {
            platform::DebugLog(QStringLiteral("recent list: %1 cannot be read").arg(file.fileName()));
            return false;
        }
        for (int i = 0; i < m_size; ++i) {
            const QString path = CAppProfile::GetString(kSection, qPrintable(EntryName(i)), QString());
            if (!path.isEmpty())
                entries << path;
        }
        return true;
    }
    QJsonParseError error{};
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll(), &error);
    if (!stored.isArray()) {
        platform::DebugLog(QStringLiteral("recent list: %1 is not a list of paths (%2); it starts anew")
                               .arg(file.fileName(), error.errorString()));
        return true;
    }
    for (const QJsonValue& value : stored.array()) {
        const QString path = value.toString();
        if (!path.isEmpty() && !entries.contains(path) && entries.size() < m_size)
            entries << path;
    }
    return true;
}

void CRecentFileList::ReadList()
{
    StoredEntries(m_entries);
    m_added.clear();
    m_removed.clear();
}

bool CRecentFileList::WriteList() const
{
    // Two instances each keep the list they read at their start; the one
    // that quits last would otherwise drop what the other added. Instances
    // also quit at one moment (a logout ends them all together), so the
    // stored list is read, merged and written back as one step that the
    // others wait for.
    const QString name = FileName();
    if (!QDir().mkpath(QFileInfo(name).absolutePath())) {
        platform::DebugLog(QStringLiteral("recent list: no folder for %1").arg(name));
        return false;
    }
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
        platform::DebugLog(QStringLiteral("recent list: %1 cannot be locked").arg(lockName));
        return false;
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
    if (!StoredEntries(stored))
        return false;
    for (const QString& path : stored)
        take(path);
    for (const QString& path : m_entries)
        take(path);
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonArray::fromStringList(merged)).toJson()) < 0 || !file.commit()) {
        platform::DebugLog(QStringLiteral("recent list: %1 cannot be written").arg(name));
        return false;
    }
    return true;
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
