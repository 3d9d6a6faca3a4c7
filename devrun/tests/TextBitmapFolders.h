#pragma once

#include "devrun/TextBitmapCache.h"

#include <QDir>
#include <QTemporaryDir>

// The path table's temporary and language-resource folders inside a test's
// own folder ("Temp" and "LOC"), installed for the test's lifetime.
class TextBitmapFolders {
public:
    explicit TextBitmapFolders(const QTemporaryDir& dir) : m_temp(dir.filePath("Temp")), m_resLoc(dir.filePath("LOC"))
    {
        QDir().mkpath(m_temp);
        QDir().mkpath(m_resLoc + "/L");
        CTextBitmapCache::SetFolderSource([temp = m_temp, resLoc = m_resLoc](PATH_TYPE type) {
            return type == PATH_TEMP ? temp : type == PATH_RESLOC ? resLoc : QString();
        });
    }
    ~TextBitmapFolders() { CTextBitmapCache::ResetForTesting(); }
    TextBitmapFolders(const TextBitmapFolders&) = delete;
    TextBitmapFolders& operator=(const TextBitmapFolders&) = delete;

    const QString& Temp() const { return m_temp; }
    const QString& ResLoc() const { return m_resLoc; }

private:
    QString m_temp;
    QString m_resLoc;
};
