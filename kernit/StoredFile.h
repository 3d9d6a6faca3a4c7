#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Whole-file reads and writes of the small settings, log and version files,
// through the storage service (panel path texts). Failures leave the Win32
// error number in platform::GetLastError().
namespace kernit {

// The whole file, or false when it cannot be opened or read, or holds more
// than maxBytes.
bool ReadStoredFile(const QString& panelPath, QByteArray& bytes, uint32_t maxBytes = 0x4000000);

// Replaces (or creates) the whole file through a temporary and a rename, so
// nothing of an older, longer content stays behind.
bool SaveStoredFile(const QString& panelPath, const QByteArray& bytes);

// Appends the bytes at the end of the file, creating it when missing.
bool AppendStoredFile(const QString& panelPath, const QByteArray& bytes);

// True when the path names an existing file or folder.
bool StoredFileExists(const QString& panelPath);

}  // namespace kernit
