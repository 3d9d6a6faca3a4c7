/*
 * Opens and saves recipe files in UTF-16. Reading requires a readable head, and Open fails without
 * one. Saving goes through Open in write mode to reserve the storage, then joins byte-order mark,
 * head, m_lines and a closing zero, and writes them in one call. Each save ends closed and with
 * its lines cleared, so values must be set again before the next.
 */
#include "formulon/csv/CSVRecipeUnicode.h"

#include "formulon/csv/CSVRecipeLines.h"

#include "kernit/storage/StorageManager.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

CCSVRecipeUnicode::~CCSVRecipeUnicode() = default;

int CCSVRecipeUnicode::Open(const QString& path, int mode)
{
    Close();
    if (!OccupyStorage(path))
        return kOpenFailed;
    if (mode != kModeWrite) {
        CCSVRecipeLines lines;
        if (!lines.Open(path)) {
            platform::DebugLog(QStringLiteral("recipe file %1 cannot be read").arg(path));
            Close();
            return kOpenFailed;
        }
        m_hasText = true;
    }
    m_path = path;
    m_opened = true;
    return 0;
}

QString CCSVRecipeUnicode::NewHead() const
{
    return QStringLiteral("Date\t") + DateText() + QStringLiteral("\r\nTitle\t") + m_title +
           QStringLiteral("\r\nItem count\t") + QString::number(m_itemCount) + QStringLiteral("\r\n");
}

int CCSVRecipeUnicode::Save(const QString& path)
{
    // Asked before anything is written, as it decides between keeping the file's head and making a
    // new one.
    const bool exists = CStorageManager::NimGetFileAttributes(path) != win32::INVALID_FILE_ATTRIBUTES;
    int result = Open(path, kModeWrite);
    QString content;
    if (result == 0 && exists) {
        // The head stays as it is (an old date, a title edited by hand).
        content = CCSVRecipeLines::HeadOf(path);
        if (content.isEmpty()) {
            platform::DebugLog(QStringLiteral("recipe file %1 has no three-line head").arg(path));
            result = kSaveFailed;
        } else {
            // HeadOf leaves the byte-order mark out, so it is put back.
            content.prepend(QChar(0xFEFF));
        }
    } else if (result == 0) {
        content = QChar(0xFEFF) + NewHead();
    }
    if (result == 0) {
        content += m_lines;
        // The reader stops at the first zero character, so this must stay the last one.
        content += QChar(0);
        platform::ByteWriter bytes;
        bytes.WriteUtf16(content);
        if (!CStorageManager::Instance()->NimSaveFile(path, bytes.Data())) {
            platform::DebugLog(QStringLiteral("recipe file %1 cannot be written").arg(path));
            result = kSaveFailed;
        }
    }
    Close();
    ClearWritten();
    return result;
}
