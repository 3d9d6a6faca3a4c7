#include "farview/shell/RecentFileList.h"

#include "farview/shell/AppProfile.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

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

QStringList CRecentFileList::StoredEntries(
    const std::function<QString(const char* entry)>& value) const
{
    QStringList entries;
    for (int i = 0; i < m_size; ++i) {
        const QString path = value(qPrintable(EntryName(i)));
        if (!path.isEmpty())
            entries << path;
    }
    return entries;
}

void CRecentFileList::ReadList()
{
    m_entries = StoredEntries(
        [](const char* entry) { return CAppProfile::GetString(kSection, entry, QString()); });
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
    return CAppProfile::Edit([this](QSettings& settings) {
        QStringList merged;
        const auto take = [&](const QString& path) {
            if (merged.size() < m_size && !merged.contains(path) && !m_removed.contains(path))
                merged << path;
        };
        for (const QString& path : m_entries) {
            if (m_added.contains(path))
                take(path);
        }
        const QStringList stored = StoredEntries([&](const char* entry) {
            return settings.value(CAppProfile::Key(kSection, entry)).toString();
        });
        for (const QString& path : stored)
            take(path);
        for (const QString& path : m_entries)
            take(path);
        for (int i = 0; i < m_size; ++i)
            settings.setValue(CAppProfile::Key(kSection, qPrintable(EntryName(i))),
                              merged.value(i));
    });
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
