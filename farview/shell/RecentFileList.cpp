#include "farview/shell/RecentFileList.h"

#include "farview/shell/AppProfile.h"

#include <QFileInfo>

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

void CRecentFileList::ReadList()
{
    m_entries.clear();
    for (int i = 0; i < m_size; ++i) {
        const QString path = CAppProfile::GetString(kSection, qPrintable(EntryName(i)), QString());
        if (!path.isEmpty())
            m_entries << path;
    }
}

bool CRecentFileList::WriteList() const
{
    bool ok = true;
    for (int i = 0; i < m_size; ++i)
        ok = CAppProfile::WriteString(kSection, qPrintable(EntryName(i)), m_entries.value(i)) && ok;
    return ok;
}

void CRecentFileList::Add(const QString& path)
{
    if (m_size == 0 || path.isEmpty())
        return;
    m_entries.removeAll(path);
    m_entries.prepend(path);
    while (m_entries.size() > m_size)
        m_entries.removeLast();
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < m_entries.size())
        m_entries.removeAt(index);
}

QString CRecentFileList::MenuText(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    return QStringLiteral("&%1 %2").arg(index + 1).arg(Shorten(m_entries[index], kDisplayLength));
}
