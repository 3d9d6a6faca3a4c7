/*
 * Reads a panel file into a byte array in one go, through the storage service when there is one
 * and through the plain platform calls otherwise. The short form passes a null report to the long
 * one, which opens, measures, reads and closes in that order. The report still tells whether the
 * file opened, and its size if known, when the reading fails; the array is then left empty.
 */
#include "kernit/storage/WholeFile.h"

#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <new>

using namespace win32;

namespace {

// What a QByteArray can hold, with room to spare.
constexpr DWORD kMaxWholeFile = 0x7FFFFFF0u;

}  // namespace

bool ReadWholeFile(const QString& panelPath, QByteArray* bytes)
{
    return ReadWholeFile(panelPath, bytes, nullptr);
}

bool ReadWholeFile(const QString& panelPath, QByteArray* bytes, WholeFileReport* report)
{
    // Takes the place of a null report, so the code below can write to it without checking.
    WholeFileReport ignored;
    if (!report)
        report = &ignored;
    *report = WholeFileReport();
    bytes->clear();
    CStorageManager* storage = CStorageManager::GetInstance();
    HANDLE file = storage ? storage->NimCreateFile(panelPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                          : CreateFile(panelPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return false;
    report->opened = true;
    const bool ok = [&] {
        DWORD high = 0;
        const DWORD size = GetFileSize(file, &high);
        // The failure value may also be the low half of a real size, so the last error has to
        // confirm it.
        if (size == INVALID_FILE_SIZE && platform::GetLastError() != ERROR_SUCCESS)
            return false;
        report->size = int64_t(uint64_t(high) << 32 | size);
        if (high != 0 || size > kMaxWholeFile) {
            platform::DebugLog(QStringLiteral("%1: too large to be read").arg(panelPath));
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        try {
            bytes->resize(qsizetype(size));
        } catch (const std::bad_alloc&) {
            platform::DebugLog(QStringLiteral("%1: no memory for its %2 bytes").arg(panelPath).arg(size));
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        DWORD got = 0;
        const BOOL read = storage ? storage->NimReadFile(file, bytes->data(), size, &got, nullptr)
                                  : ReadFile(file, bytes->data(), size, &got, nullptr);
        // A file that shrank meanwhile gives what is there.
        bytes->truncate(qsizetype(got));
        return read != 0;
    }();
    // Taken before the file is closed, since closing may change it, and put back below for the
    // caller.
    const uint32_t error = platform::GetLastError();
    // The handle goes back to the side that opened it.
    if (storage)
        storage->NimCloseHandle(file);
    else
        CloseHandle(file);
    if (!ok) {
        bytes->clear();
        platform::SetLastError(error);
    }
    return ok;
}
