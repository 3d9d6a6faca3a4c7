/*
 * Saves, appends to and looks up panel files through the single CStorageManager instance. A full
 * save is left to NimSaveFile, while an append opens or creates the file, moves to its end and
 * writes, with StoredHandle closing it on each way out. The existence test reads attributes and
 * opens nothing.
 */
#include "kernit/storage/StoredFile.h"

#include "kernit/storage/StorageManager.h"
#include "kernit/storage/StoredHandle.h"
#include "platform/Win32Error.h"

using namespace win32;

using kernit::StoredHandle;

bool kernit::SaveStoredFile(const QString& panelPath, const QByteArray& bytes)
{
    return CStorageManager::Instance()->NimSaveFile(panelPath, bytes) != 0;
}

bool kernit::AppendStoredFile(const QString& panelPath, const QByteArray& bytes)
{
    CStorageManager& storage = *CStorageManager::Instance();
    StoredHandle file(storage, storage.NimCreateFile(panelPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        return false;
    // The failure value can also be the low half of a valid position, so only the last error
    // settles it.
    if (SetFilePointer(file.Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        platform::GetLastError() != ERROR_SUCCESS)
        return false;
    DWORD put = 0;
    if (!storage.NimWriteFile(file.Get(), bytes.constData(), DWORD(bytes.size()), &put, nullptr))
        return false;
    if (put != DWORD(bytes.size())) {
        platform::SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool kernit::StoredFileExists(const QString& panelPath)
{
    return CStorageManager::NimGetFileAttributes(panelPath) != INVALID_FILE_ATTRIBUTES;
}
