#pragma once

// File and path helpers around the flash-disk mirror. Local paths use "/";
// the path splitters also accept the panel's "\\" so that they work on panel
// path text as well.

#include <QString>

// The current user's documents folder, without a trailing separator; "" when
// the system names none.
QString _GetMyDocumentPath();

// Creates the folder of path after making sure its parent chain exists
// (missing folders are made from the top down). Non-zero when the parent
// chain exists, also when the last folder itself could not be made; 0 for a
// bare name without a separator. "\\" separates folders like "/".
int _MakePath(const QString& path);

// The folder that holds the per-run folders: documents/Tovu/<subFolder>/Temp;
// "" when the system names no documents folder. It may not exist yet.
QString _GetTempRoot(const QString& subFolder);

// A new, empty folder documents/Tovu/<subFolder>/Temp/<guid with "_">, made
// for one run (the mirror root); "" when it cannot be made. The caller
// removes it with _RemoveFolder when done.
QString _GetNewUniqueTempPath(const QString& subFolder);

// Removes a folder with everything below it. A symbolic link is removed as a
// link; what it points to is never touched. A file that cannot be deleted
// stays, and so does every folder above it. An empty path does nothing.
void _RemoveFolder(const QString& folder);

// The running program's folder, with a trailing "/".
QString _GetWorkingDirectory();

// The file name with extension: the text after the last "/" or "\\".
QString _GetFileName(const QString& path);
// The drive and folder part, with its trailing separator ("" without one).
QString _GetFilePath(const QString& path);
// The file name without extension and the extension with its dot.
void _GetFileNameExt(const QString& path, QString& name, QString& ext);

namespace kadkit {
// Tests point the documents folder elsewhere; an empty text restores the real one.
void SetDocumentsFolderForTesting(const QString& folder);
}  // namespace kadkit
