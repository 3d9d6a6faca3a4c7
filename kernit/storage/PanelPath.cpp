/*
 * Turns the panel's path text into paths on the local disk and keeps the name rules that go with
 * it. ToLocal picks a base folder from the form of the text, then walks the rest component by
 * component, asking MatchExisting for an entry that may differ in case. Join builds panel text
 * that ToLocal can take later, while ListFolder works on a local folder and filters through
 * MatchesPattern. No state is kept here: ToLocal asks for its base folders on each call, so a new
 * mirror root counts from the next call on.
 */
#include "kernit/storage/PanelPath.h"

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string_view>

#include <dirent.h>

namespace {

QString WithoutTrailingSeparators(QString path)
{
    // At least one character stays, so a root of a single separator does not turn into an empty
    // text.
    while (path.size() > 1 && CPanelPath::IsSeparator(path.back()))
        path.chop(1);
    return path;
}

// The rest of text after base when text lies in base (whole components only).
bool StripBase(const QString& text, const QString& base, QString* rest)
{
    if (base.isEmpty() || !text.startsWith(base))
        return false;
    // The base must end at a component border: with the base "\FlashDisk", the text
    // "\FlashDisk2\a" goes on with '2' and is not inside it.
    if (text.size() > base.size() && !CPanelPath::IsSeparator(text.at(base.size())) && !CPanelPath::IsSeparator(base.back()))
        return false;
    *rest = text.mid(base.size());
    return true;
}

bool IsDrivePath(const QString& text)
{
    // isLetter() accepts letters of other scripts too, so the test below 128 narrows it to A to Z
    // in either case.
    return text.size() >= 2 && text.at(0).isLetter() && text.at(0).unicode() < 128 && text.at(1) == QLatin1Char(':');
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The existing entry of folder whose name equals name when case is ignored;
// the exact name wins, then the first in sorted order.
QString MatchExisting(const QString& folder, const QString& name)
{
    if (QFileInfo::exists(folder + QLatin1Char('/') + name))
        return name;
    // The entries that match differ only in case, so the first of them in
    // sorted order is the least by plain comparison. The folder is read once
    // with the system's own calls, not sorted, and an ASCII entry is compared
    // as its bytes: a folder may hold thousands of files.
    QString found;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be read gives the null string, which ToLocal takes as a missing
    // component.
    if (!dir)
        return found;
    const QByteArray encoded = QFile::encodeName(name);
    const bool asciiName = std::all_of(encoded.begin(), encoded.end(), [](char c) { return uchar(c) < 0x80; });
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry == "." || entry == "..")
            continue;
        const bool asciiEntry = std::all_of(entry.begin(), entry.end(), [](char c) { return uchar(c) < 0x80; });
        if (asciiEntry && asciiName) {
            if (entry.size() != size_t(encoded.size()) ||
                !std::equal(entry.begin(), entry.end(), encoded.begin(),
                            [](char x, char y) { return AsciiLower(x) == AsciiLower(y); }))
                continue;
        }
        const QString text = QFile::decodeName(QByteArray(entry.data(), qsizetype(entry.size())));
        // With "Data.txt" and "data.txt" both there, a request for "DATA.TXT" yields "Data.txt",
        // as 'D' sorts before 'd'.
        if (text.size() == name.size() && text.compare(name, Qt::CaseInsensitive) == 0 &&
            (found.isNull() || text < found))
            found = text;
    }
    ::closedir(dir);
    return found;
}

bool Glob(const QChar* name, qsizetype nameLen, const QChar* pat, qsizetype patLen)
{
    // Only the latest '*' is kept to fall back on. For "abcbd" against "a*bd" the star first
    // covers nothing and 'b' matches, then 'c' fails against 'd'; the star grows until it covers
    // "bc", and "bd" matches the end.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < nameLen) {
        if (p < patLen && pat[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < patLen && (pat[p] == QLatin1Char('?') || pat[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over stand for empty runs; anything else left in the pattern is unmatched.
    while (p < patLen && pat[p] == QLatin1Char('*'))
        ++p;
    return p == patLen;
}

bool Glob(const QString& name, const QString& pattern)
{
    return Glob(name.constData(), name.size(), pattern.constData(), pattern.size());
}

}  // namespace

QString CPanelPath::MirrorRoot()
{
    const QString root = WithoutTrailingSeparators(CProductInfo::PathText(PATH_PRJROOT));
    if (!root.isEmpty())
        return root;
    return platform::StateDir() + QStringLiteral("/mirror");
}

QString CPanelPath::ToLocal(const QString& panelPath)
{
    if (panelPath.size() >= kMaxPath) {
        platform::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return QString();
    }
    if (panelPath.isEmpty() || panelPath.contains(QChar(0))) {
        platform::SetLastError(panelPath.isEmpty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return QString();
    }

    const QString root = MirrorRoot();
    const QString state = platform::StateDir();
    QString base = root;
    QString rest;
    // A text that already starts with the mirror root is not put below it a second time.
    if (StripBase(panelPath, root, &rest)) {
        base = root;
    } else if (StripBase(panelPath, state, &rest)) {
        base = state;
    } else if (IsDrivePath(panelPath)) {
        base = state;
        rest = panelPath.mid(2);
        QDir().mkpath(state);
    } else {
        rest = panelPath;
    }

    QString local = base;
    bool missing = false;
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QString& part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // ".." is refused rather than resolved, since a step up could leave the base folder.
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':'))) {
            platform::DebugLog(QStringLiteral("path refused: ") + panelPath);
            platform::SetLastError(ERROR_INVALID_NAME);
            return QString();
        }
        QString name = part;
        // Nothing can exist below a missing component, so the rest is taken as given without
        // reading more folders.
        if (!missing) {
            const QString found = MatchExisting(local, part);
            if (found.isEmpty())
                missing = true;
            else
                name = found;
        }
        local += QLatin1Char('/') + name;
    }
    return local;
}

QString CPanelPath::Join(const QString& panelFolder, const QString& name)
{
    if (!platform::IsSinglePathComponent(name)) {
        platform::DebugLog(QStringLiteral("name refused: ") + name);
        platform::SetLastError(ERROR_INVALID_NAME);
        return QString();
    }
    // The panel's separator whatever the folder ends in: a folder text
    // ending in "/" still joins into one panel path.
    if (panelFolder.isEmpty() || panelFolder.back() == QLatin1Char('\\'))
        return panelFolder + name;
    return panelFolder + QLatin1Char('\\') + name;
}

QStringList CPanelPath::ListFolder(const QString& localFolder, const QString& pattern)
{
    QStringList names = QDir(localFolder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // A null pattern means no filter, while an empty one that is not null matches no name and
    // gives an empty list.
    if (!pattern.isNull())
        names.removeIf([&](const QString& n) { return !MatchesPattern(n, pattern); });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool CPanelPath::MatchesPattern(const QString& name, const QString& pattern)
{
    if (pattern.isEmpty())
        return false;
    if (Glob(name, pattern))
        return true;
    // "*.*" needs a dot, so "readme" fails above and is tried again with "*", the pattern without
    // its last two characters.
    if (name.contains(QLatin1Char('.')))
        return false;
    // A trailing ".*" or "." may stand for "no extension at all".
    if (pattern.endsWith(QLatin1String(".*")))
        return Glob(name, pattern.chopped(2));
    if (pattern.endsWith(QLatin1Char('.')))
        return Glob(name, pattern.chopped(1));
    return false;
}
