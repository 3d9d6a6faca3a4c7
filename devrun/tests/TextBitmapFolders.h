#pragma once

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A mirror of the flash disk inside a test's own folder, with the path
// table's temporary folder at "<root>/Windows" and the language resources at
// "<root>/FlashDisk/resources/LOC"; language "L" has a folder there.
class TextBitmapFolders {
public:
    explicit TextBitmapFolders(const QTemporaryDir& dir) : m_root(dir.filePath("run"))
    {
        CProductInfo::ResetForTesting();
        CProductInfo::SetPath(PATH_PRJROOT, m_root);
        CProductInfo::SetPath(PATH_TEMP, m_root + "\\Windows\\");
        QDir().mkpath(Temp());
        QDir().mkpath(ResLoc() + "/L");
    }
    ~TextBitmapFolders() { CProductInfo::ResetForTesting(); }
    TextBitmapFolders(const TextBitmapFolders&) = delete;
    TextBitmapFolders& operator=(const TextBitmapFolders&) = delete;

    // The same folders on the disk.
    QString Temp() const { return m_root + "/Windows"; }
    QString ResLoc() const { return m_root + "/FlashDisk/resources/LOC"; }

    // Writes a file at a path relative to the resource folder.
    void Provide(const QString& relative, const QByteArray& bytes = "BM") const
    {
        QFile f(ResLoc() + "/" + relative);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

private:
    QString m_root;
};
