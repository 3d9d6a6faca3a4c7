#include "devrun/controls/TextBitmapCache.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/SafeCopy.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool EnsureFolder(const QString& path)
{
    return QFileInfo(path).isDir() || QDir().mkdir(path);
}

QString Child(const QString& localFolder, const QString& name)
{
    return name.isEmpty() ? localFolder : localFolder + QLatin1Char('/') + name;
}

}  // namespace

QString CTextBitmapCache::FileName(uint32_t textId)
{
    return QStringLiteral("%1").arg(textId, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".bmp");
}

bool CTextBitmapCache::Find(const QString& language, uint32_t textId, QString* cachedFile)
{
    // The language becomes a folder name under both folders: anything but
    // one plain component could reach outside them.
    if (!language.isEmpty() && !platform::IsSinglePathComponent(language)) {
        platform::DebugLog(QStringLiteral("text bitmap: language folder refused: ") + language);
        return false;
    }
    // The temporary folder's path may come without its closing separator
    // (the per-run root is kept so); the cache is a folder inside it.
    QString temp = CProductInfo::PathText(PATH_TEMP);
    if (!temp.isEmpty() && !temp.endsWith(u'\\') && !temp.endsWith(u'/'))
        temp += u'\\';
    const QString cacheFolder = QDir::cleanPath(CPanelPath::ToLocal(temp + QStringLiteral("__tempLOC\\")));
    const QString sourceFolder = QDir::cleanPath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_RESLOC) + language));
    if (cacheFolder.isEmpty() || sourceFolder.isEmpty())
        return false;

    const QString languageFolder = Child(cacheFolder, language);
    EnsureFolder(cacheFolder);
    EnsureFolder(languageFolder);

    const QString name = FileName(textId);
    const QString cached = Child(languageFolder, name);
    bool found = QFileInfo::exists(cached);
    if (!found) {
        const QString source = Child(sourceFolder, name);
        found = QFileInfo::exists(source) && platform::CopyFileThroughTemporary(source, cached);
    }
    if (found && cachedFile)
        *cachedFile = cached;
    return found;
}
