#pragma once

#include <QString>

namespace platform {

// The folder that holds the running program (and the libraries it loads by name).
QString ProgramDir();
// Tests point the program's folder elsewhere; an empty text restores the real one.
void SetProgramDirForTesting(const QString& dir);

// The program's own state folder ($XDG_STATE_HOME/farview, by default
// ~/.local/state/farview). Panel drive paths ("D:\\...") resolve under it.
QString StateDir();

// "Name.dll" -> "libName.so": the platform file of a library the system names
// the Windows way. A name that holds a folder separator is refused (empty).
QString LibraryFileName(const QString& windowsName);
// The absolute path of that file in the program's folder; empty when refused.
// Libraries are loaded by this absolute path only, never by a search.
QString LibraryPath(const QString& windowsName);

// True when name is one plain path component: not empty, not "." or "..",
// no separator of either kind, no drive colon and no NUL. Every name from
// outside that becomes part of a local path must pass this.
bool IsSinglePathComponent(QStringView name);

}  // namespace platform
