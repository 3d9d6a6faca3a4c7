#pragma once

#include <QString>

#include <cstdint>

// The Win32 file functions the storage service wraps, on panel path texts
// (each resolved through CPanelPath::ToLocal). Handles keep the Win32 shape:
// an opaque pointer, INVALID_HANDLE_VALUE on failure, the error number in
// platform::GetLastError(). Share modes, security attributes and templates are
// accepted and ignored: the PC has no other process on the mirror to share with.
namespace win32 {

using HANDLE = void*;
using DWORD = uint32_t;
using BOOL = int;
using LONG = int32_t;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t(0));

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// A found entry that is a symbolic link (its other attributes are its target's).
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

// Times are FILETIME values: 100 ns units since 1601-01-01 UTC.
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes = 0;
    uint64_t ftCreationTime = 0;
    uint64_t ftLastAccessTime = 0;
    uint64_t ftLastWriteTime = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    QString cFileName;
};

HANDLE CreateFile(const QString& path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                  HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* countRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* countWritten, void* overlapped);
// Closes a file or mapping handle.
BOOL CloseHandle(HANDLE handle);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);

// Writes the copy beside the target and renames it into place, so a failed
// copy leaves the old target whole.
BOOL CopyFile(const QString& source, const QString& target, BOOL failIfExists);
// Replaces (or creates) the whole file with the bytes: they go to a temporary
// beside the target that is renamed into place, so a failure leaves the old
// file whole and a shorter text leaves no stale tail.
BOOL SaveFile(const QString& path, const void* data, uint64_t size);
BOOL DeleteFile(const QString& path);
BOOL CreateDirectory(const QString& path, void* security);
BOOL RemoveDirectory(const QString& path);
// Fails with ERROR_ALREADY_EXISTS when the target exists.
BOOL MoveFile(const QString& source, const QString& target);
DWORD GetFileAttributes(const QString& path);
BOOL SetFileAttributes(const QString& path, DWORD attributes);

// The last component of path may hold wildcards (CPanelPath::MatchesPattern);
// entries come in case-insensitive order.
HANDLE FindFirstFile(const QString& path, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);

BOOL GetDiskFreeSpaceEx(const QString& path, uint64_t* availableToCaller, uint64_t* totalBytes,
                        uint64_t* totalFreeBytes);

// A read-write mapping of the whole file; MapViewOfFile maps all of it.
HANDLE CreateFileMapping(HANDLE file);
void* MapViewOfFile(HANDLE mapping);
BOOL UnmapViewOfFile(const void* view);

}  // namespace win32
