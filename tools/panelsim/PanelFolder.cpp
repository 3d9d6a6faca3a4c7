#include "tools/panelsim/PanelFolder.h"

#include "include/LinkMethods.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace panelsim {

namespace {

constexpr QDir::Filters kVisible = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System |
                                   QDir::NoSymLinks;

// The name in dir that matches part, ignoring case; empty when none does.
// The name as given is looked up first, which spares listing a large folder
// for every file of it; only a name in another case needs the list.
QString FindName(const QString& dir, const QString& part)
{
    const QFileInfo exact(dir + QLatin1Char('/') + part);
    if (exact.exists() && !exact.isSymLink())
        return part;
    for (const QString& name : QDir(dir).entryList(kVisible)) {
        if (name.compare(part, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

}  // namespace

PanelFolder::PanelFolder(const QString& root) : m_root(QFileInfo(root).canonicalFilePath()) {}

QString PanelFolder::Resolve(const QString& panelPath) const
{
    if (m_root.isEmpty())
        return {};
    QString current = m_root;
    for (const QString& part : panelPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (!platform::IsSinglePathComponent(part)) {
            platform::DebugLog(QStringLiteral("panel simulator: path \"%1\" refused").arg(panelPath));
            return {};
        }
        const QString found = FindName(current, part);
        if (found.isEmpty())
            return {};
        current += QLatin1Char('/') + found;
    }
    const QString canonical = QFileInfo(current).canonicalFilePath();
    if (canonical != m_root && !canonical.startsWith(m_root + QLatin1Char('/'))) {
        platform::DebugLog(QStringLiteral("panel simulator: path \"%1\" leaves the project folder").arg(panelPath));
        return {};
    }
    return canonical;
}

void PanelFolder::Walk(const QString& dir, const QString& prefix, std::vector<Entry>& entries) const
{
    const QFileInfoList infos = QDir(dir).entryInfoList(kVisible, QDir::Name | QDir::IgnoreCase | QDir::DirsLast);
    for (const QFileInfo& info : infos) {
        if (info.isDir()) {
            Walk(info.filePath(), prefix + info.fileName() + QLatin1Char('\\'), entries);
        } else if (info.isFile() && info.size() <= 0xFFFFFFFFll) {
            entries.push_back({prefix + info.fileName(), LINK_FILE_ATTRIBUTE_ARCHIVE, static_cast<uint32_t>(info.size())});
        }
    }
}

std::vector<PanelFolder::Entry> PanelFolder::List(const QString& panelFolder) const
{
    std::vector<Entry> entries;
    const QString dir = Resolve(panelFolder);
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        Walk(dir, QString(), entries);
    return entries;
}

bool PanelFolder::ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length, QByteArray& out) const
{
    std::lock_guard lock(m_open.mutex);
    if (!m_open.file || m_open.panelPath != panelPath) {
        m_open.file.reset();
        m_open.panelPath.clear();
        const QString local = Resolve(panelPath);
        if (local.isEmpty() || !QFileInfo(local).isFile())
            return false;
        auto opened = std::make_unique<QFile>(local);
        if (!opened->open(QIODevice::ReadOnly))
            return false;
        m_open.file = std::move(opened);
        m_open.panelPath = panelPath;
    }
    QFile& file = *m_open.file;
    const uint64_t size = static_cast<uint64_t>(file.size());
    if (size == 0 || length == 0 || offset + length > size || !file.seek(static_cast<qint64>(offset)))
        return false;
    out = file.read(length);
    return out.size() == static_cast<qsizetype>(length);
}

bool PanelFolder::ReadWhole(const QString& panelPath, QByteArray& out) const
{
    const QString local = Resolve(panelPath);
    if (local.isEmpty() || !QFileInfo(local).isFile())
        return false;
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > 0xFFFFFFFFll)
        return false;
    out = file.readAll();
    return out.size() == file.size();
}

}  // namespace panelsim
