/*
 * Opens and saves recipe files in the ANSI code page. Opening for reading only probes the head and
 * notes the outcome in m_hasText, while saving builds the whole file in memory from a head and the
 * prepared m_lines and writes it in one call. Every save, failed or not, ends by leaving the
 * storage, closing and clearing what was to be written.
 */
#include "formulon/csv/CSVRecipeMultiByte.h"

#include "formulon/csv/CSVRecipeLines.h"

#include "kernit/storage/StorageManager.h"
#include "platform/AnsiCodePage.h"
#include "platform/DebugLog.h"

namespace {

// The byte that ends a file of this kind.
constexpr char kEndByte = char(0xFF);

}  // namespace

CCSVRecipeMultiByte::~CCSVRecipeMultiByte() = default;

int CCSVRecipeMultiByte::Open(const QString& path, int mode)
{
    Close();
    if (!OccupyStorage(path))
        return kOpenFailed;
    if (mode != kModeWrite) {
        // A file that cannot be read leaves no text, and nothing is read from it.
        CCSVRecipeLines lines;
        m_hasText = lines.Open(path);
        LeaveStorage();
    }
    m_path = path;
    m_opened = true;
    return 0;
}

int CCSVRecipeMultiByte::Save(const QString& path)
{
    int result = 0;
    QString head;
    if (CStorageManager::NimGetFileAttributes(path) != win32::INVALID_FILE_ATTRIBUTES) {
        head = CCSVRecipeLines::HeadOf(path);
        // HeadOf wants a line feed after each of the three lines, so a file of two lines fails
        // here and is left as it is.
        if (head.isEmpty()) {
            platform::DebugLog(QStringLiteral("recipe file %1 has no three-line head").arg(path));
            result = kSaveFailed;
        }
    } else {
        head = QStringLiteral("Date,") + DateText() + QStringLiteral("\r\nTitle,") + m_title +
               QStringLiteral("\r\nItem count,") + QString::number(m_itemCount) + QStringLiteral("\r\n");
    }
    if (result == 0 && !OccupyStorage(path))
        result = kSaveFailed;
    if (result == 0) {
        QByteArray bytes = platform::WideToAnsi(head + m_lines);
        // Added after the conversion, so that it stays one raw byte. CCSVRecipeLines::Next drops
        // it again.
        bytes.append(kEndByte);
        if (!CStorageManager::Instance()->NimSaveFile(path, bytes)) {
            platform::DebugLog(QStringLiteral("recipe file %1 cannot be written").arg(path));
            result = kSaveFailed;
        }
    }
    LeaveStorage();
    Close();
    ClearWritten();
    return result;
}
