#pragma once

#include <QString>
#include <QStringList>

// The one place where the panel's path text becomes a local path.
//
// The path table and every caller keep the panel's own text (backslashes,
// drive-less "\FlashDisk\..." forms, "D:\..." drive paths), because they compare
// and classify that text. Whatever touches the disk turns it into a local path
// here first:
// - a text that starts with the mirror root (PATH_PRJROOT) is taken relative to
//   that root; so is every other absolute panel path ("\FlashDisk\",
//   "\Windows\", ...) and a relative one: nothing lands outside the mirror;
// - a drive path ("D:\debug.txt") lands under the program's state folder;
// - each component is matched case-insensitively against what exists (the
//   panel's file system ignores case); a component that does not exist keeps
//   the case given, so a new entry is created as named;
// - a component ".." or one that holds a drive colon or a NUL is refused, as is
//   a text of 260 characters or more (the panel's paths hold at most 259).
// Failures leave the Win32 error number in platform::GetLastError().
class CPanelPath {
public:
    static constexpr int kMaxPath = 260;

    // The local path of a panel path text; empty (and the last error set to
    // ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE, ...) when refused.
    static QString ToLocal(const QString& panelPath);

    // folder + name as the panel joins them (with a backslash between unless
    // the folder ends in one), but only when name is one plain
    // component (no separator, "..", drive or NUL); empty otherwise, with
    // ERROR_INVALID_NAME. Use it for every name that comes from outside.
    static QString Join(const QString& panelFolder, const QString& name);

    // The folder the mirror lives in: PATH_PRJROOT, or a folder under the
    // program's state folder while no root has been set.
    static QString MirrorRoot();

    // The names in a local folder (no "." or ".."), sorted case-insensitively;
    // with a pattern, only the names that match it.
    static QStringList ListFolder(const QString& localFolder, const QString& pattern = QString());

    // Windows wildcard rules, letter case ignored: '*' any run of characters,
    // '?' one character, a pattern ending in ".*" also matches the name without
    // any dot ("*.*" matches every name), one ending in a plain "." matches a
    // name without a dot.
    static bool MatchesPattern(const QString& name, const QString& pattern);

    static bool IsSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }
};
