#pragma once

#include <QByteArray>
#include <QString>

// Writes of the small settings, log and version files through the storage
// service (panel path texts); ReadWholeFile reads them. Failures leave the
// Win32 error number in platform::GetLastError().
namespace kernit {

// Replaces (or creates) the whole file through a temporary and a rename, so
// nothing of an older, longer content stays behind.
bool SaveStoredFile(const QString& panelPath, const QByteArray& bytes);

// Appends the bytes at the end of the file, creating it when missing.
bool AppendStoredFile(const QString& panelPath, const QByteArray& bytes);

// True when the path names an existing file or folder.
bool StoredFileExists(const QString& panelPath);

}  // namespace kernit
