/*
 * Turns the bitmap lent by the memo pad into bitmap-file bytes in memory and hands them to the
 * storage manager in one call. The bitmap pointer has to be set before the build, because the save
 * step only reads it.
 */
#include "kernit/backup/DocBuilderMemBK.h"

#include "include/PathType.h"
#include "kernit/resources/DIBSectionLite.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <QBuffer>

CDocBuilderMemBK::CDocBuilderMemBK()
{
    m_type = FILETYPE_MEMO;
}

unsigned long CDocBuilderMemBK::GetProjectInfo(QString& folder, bool& deleteOldest)
{
    return _DataFolderInfo(PATH_MEMO, folder, deleteOldest);
}

unsigned long CDocBuilderMemBK::_BuildDoc(const QString& path)
{
    return _BuildWholeFile(path, m_encrypted, [this](const QString& working) -> unsigned long {
        CDIBSectionLite dib;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The order matters: the pointer is tested before it is dereferenced, and the buffer is
        // opened before Save writes through it into bytes.
        if (!m_bitmap || m_bitmap->isNull() || !dib.SetBitmap(*m_bitmap) || !buffer.open(QIODevice::WriteOnly) ||
            !dib.Save(buffer)) {
            platform::DebugLog(QStringLiteral("memo document: the bitmap cannot be saved"));
            return kCannotSave;
        }
        return CStorageManager::Instance()->NimSaveFile(working, bytes) ? 0 : kCannotSave;
    });
}
