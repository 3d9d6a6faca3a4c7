// The dated folder tree of the document builders: month, day and hour
// folders below the document folder, open while they receive documents and
// renamed to their closed names when a later document needs a new folder at
// their level or when they are full.
#include "kernit/backup/AbstractDocumentBuilder.h"

#include "kernit/storage/PanelPath.h"
#include "platform/Win32Error.h"

namespace {

constexpr QChar kBackslash = QLatin1Char('\\');

CStorageManager& Storage() { return *CStorageManager::Instance(); }
uint32_t LastError() { return platform::GetLastError(); }

// The sign follows right minus left, so Compare(3, 5) is 1 and Compare(5, 3) is -1, the reverse of
// the usual comparison functions.
int Compare(uint32_t a, uint32_t b) { return a < b ? 1 : (a > b ? -1 : 0); }

}  // namespace

uint8_t CAbstractDocumentBuilder::_GetCurrentDepth(uint8_t mask) { return dated::Depth(mask); }

int CAbstractDocumentBuilder::_LeftEarlierThanRight(const _tagDATEITEMINFO& left, const _tagDATEITEMINFO& right)
{
    return dated::Compare(left, right);
}

int CAbstractDocumentBuilder::_LeftEarlierThanRight(const _tagDATEITEMINFO& left, const platform::LocalTime& time)
{
    // For a month folder first holds year and month as one number, so March 2024 is 202403. Day
    // and hour folders compare only their own number, which is enough because the folders above
    // them were already matched to the time stamp.
    switch (left.level) {
    case kLevelMonth: return Compare(left.first, uint32_t(time.year) * 100 + time.month);
    case kLevelDay: return Compare(left.first, time.day);
    case kLevelHour: return Compare(left.first, time.hour);
    default: return 0;
    }
}

bool CAbstractDocumentBuilder::_ConvertStrToTime(const QString& name, uint8_t level, _tagDATEITEMINFO& item) const
{
    return dated::Parse(name, level, item);
}

QString CAbstractDocumentBuilder::_ConvertTimeToStr(uint8_t level, const platform::LocalTime& t) const
{
    // A folder name holds its own time, then the next finer unit of the time stamp, then the open
    // marker in hex. With the default marker, 7 March 2024 14:05 gives 202403.07.ff, 07.14.ff and
    // 14.05.ff. The closing methods cut the marker off by its length, so it has to stay two hex
    // digits.
    switch (level) {
    case kLevelMonth: return QString::asprintf("%.4d%.2d.%.2d.%.2x", t.year, t.month, t.day, m_openMarker);
    case kLevelDay: return QString::asprintf("%.2d.%.2d.%.2x", t.day, t.hour, m_openMarker);
    case kLevelHour: return QString::asprintf("%.2d.%.2d.%.2x", t.hour, t.minute, m_openMarker);
    case kLevelFile: return FileLetterName(t);
    default: return QString();
    }
}

QString CAbstractDocumentBuilder::FileLetterName(const platform::LocalTime& t) const
{
    char letter = 'U';
    const char* extension = "CSV";
    switch (m_type) {
    case FILETYPE_LOGGING: letter = 'L'; break;
    case FILETYPE_RECIPE: letter = 'R'; break;
    case FILETYPE_ALARM: letter = 'A'; break;
    case FILETYPE_SCREENCAPTURE: letter = 'S'; extension = "BMP"; break;
    case FILETYPE_MEMO: letter = 'M'; extension = "BMP"; break;
    default: break;
    }
    // The last number comes from the milliseconds field, which _GetFilePath also uses for its
    // sequence digit. An alarm document of 14:05:09 with 0 there becomes A1405090.CSV.
    return QString::asprintf("%c%.2d%.2d%.2d%.1d.%s", letter, t.hour, t.minute, t.second, t.milliseconds, extension);
}

// One pass keeps the two latest items. An item equal to the newest so far takes its place and
// pushes it down to second, so both can carry the same time. count includes names that do not
// parse, because it is held against m_maxDirEntries. When there is no second item a default one is
// returned, which callers recognise by its level 0.
bool CAbstractDocumentBuilder::_GetMostRecentlyItem(const QString& folder, uint8_t level, _tagDATEITEMINFO* newest,
                                                    _tagDATEITEMINFO* second, QString* newestName,
                                                    QString* secondName, uint32_t* count)
{
    bool hasNewest = false, hasSecond = false;
    _tagDATEITEMINFO n, s;
    QString nName, sName;
    uint32_t entries = 0;
    for (const QString& name : dated::Entries(folder)) {
        ++entries;
        _tagDATEITEMINFO item;
        if (!_ConvertStrToTime(name, level, item))
            continue;
        if (!hasNewest || _LeftEarlierThanRight(item, n) <= 0) {
            if (hasNewest) {
                s = n;
                sName = nName;
                hasSecond = true;
            }
            n = item;
            nName = name;
            hasNewest = true;
        } else if (!hasSecond || _LeftEarlierThanRight(s, item) > 0) {
            s = item;
            sName = name;
            hasSecond = true;
        }
    }
    if (newest)
        *newest = hasNewest ? n : _tagDATEITEMINFO{};
    if (second)
        *second = hasSecond ? s : _tagDATEITEMINFO{};
    if (newestName)
        *newestName = nName;
    if (secondName)
        *secondName = sName;
    if (count)
        *count = entries;
    return hasNewest;
}

bool CAbstractDocumentBuilder::CreateOpenFolder(QString& folder, uint8_t level, uint32_t& error)
{
    // folder is extended only after the directory was created, so on failure it still names the
    // parent.
    const QString path = folder + _ConvertTimeToStr(level, m_timeStamp);
    if (!Storage().NimCreateDirectory(path, nullptr)) {
        error = 0x30000 + LastError();
        return false;
    }
    folder = path + kBackslash;
    return true;
}

bool CAbstractDocumentBuilder::_MakeDirectoryAsTime(QString& folder, uint8_t level, uint32_t& error)
{
    return CreateOpenFolder(folder, level, error);
}

// Handles one level per call and recurses into the level below until the file name can be
// appended. A false result has two meanings: with full set, this folder was closed and the caller
// has to open another one; without it, the placement failed. folder changes only on success. error
// has to be 0 on entry, because a closing step that merely declines is told from a failed one by
// error staying 0.
bool CAbstractDocumentBuilder::_GetFilePath(QString& folder, uint8_t level, uint32_t& error, bool& full)
{
    full = false;
    // 2 * level + 1 selects the level directly under level, here and in the other methods of the
    // tree.
    const uint8_t below = _GetCurrentDepth(uint8_t(2 * level + 1));
    _tagDATEITEMINFO newest, second;
    QString newestName, secondName;
    uint32_t count = 0;
    const bool hasNewest = _GetMostRecentlyItem(folder, below, &newest, &second, &newestName, &secondName, &count);
    const bool hasSecond = second.level != 0;

    // A full folder is closed and reported upwards; the document folder itself
    // is never renamed.
    auto reportFull = [&]() {
        if (level == kLevelRoot) {
            error = 0x30000 + ERROR_DISK_FULL;
            return false;
        }
        if (!_CloseUpperDirAsThis(folder, level, error))
            return false;
        full = true;
        return false;
    };

    if (below == kLevelFile) {
        if (hasNewest && count >= m_maxDirEntries)
            return reportFull();
        platform::LocalTime stamp = m_timeStamp;
        // The hour folder already fixes the hour, so minute and second are enough to detect a
        // clash. If the newest document ends in 0, this one gets 1.
        if (hasNewest && newest.first == stamp.minute && newest.second == stamp.second) {
            // The digit is read back as one character: a tenth document in
            // the same second is refused rather than overwriting another.
            if (newest.sequence >= 9) {
                error = 0x30000 + ERROR_ALREADY_EXISTS;
                return false;
            }
            stamp.milliseconds = uint16_t(newest.sequence + 1);
        }
        folder += FileLetterName(stamp);
        return true;
    }

    QString chosen = folder;
    bool descend = false;
    // Only a closed newest folder makes this level full at once, since a new folder would be
    // needed. An open one may still take the document without adding an entry here.
    if (hasNewest && newest.closed && count >= m_maxDirEntries)
        return reportFull();
    if (hasNewest && !newest.closed) {
        const int order = _LeftEarlierThanRight(newest, m_timeStamp);
        // The open folder is later than the time stamp, for example 202404 open and a document
        // from March 2024. Such a document is refused.
        if (order < 0) {
            error = 0x10000;
            return false;
        }
        if (order == 0) {
            chosen = folder + newestName + kBackslash;
            descend = true;
        } else if (!_CloseRecursivelyOpenedDir(folder, newestName, newest, hasSecond ? &second : nullptr, error) &&
                   error != 0) {
            return false;
        }
    }
    if (!descend && !CreateOpenFolder(chosen, below, error))
        return false;
    bool belowFull = false;
    if (_GetFilePath(chosen, below, error, belowFull)) {
        folder = chosen;
        return true;
    }
    if (!belowFull)
        return false;
    // Counted again because the steps above may have removed an empty folder and created a new
    // one.
    uint32_t now = 0;
    _GetMostRecentlyItem(folder, below, nullptr, nullptr, nullptr, nullptr, &now);
    if (now >= m_maxDirEntries)
        return reportFull();
    // chosen still points into the folder that was just closed under a new name, so the path
    // starts again from folder. This second attempt is the last one.
    chosen = folder;
    if (!CreateOpenFolder(chosen, below, error) || !_GetFilePath(chosen, below, error, belowFull))
        return false;
    folder = chosen;
    return true;
}

// Closes an outdated open folder and then the open folders inside it, from the outside in. If a
// deeper rename fails, the outer ones stay closed. A false result with error untouched means there
// was no open folder inside to close, which _GetFilePath does not treat as a failure.
bool CAbstractDocumentBuilder::_CloseRecursivelyOpenedDir(const QString& parent, const QString& name,
                                                          const _tagDATEITEMINFO& item,
                                                          const _tagDATEITEMINFO* previous, uint32_t& error)
{
    const QString path = parent + name + kBackslash;
    const uint8_t below = _GetCurrentDepth(uint8_t(2 * item.level + 1));
    _tagDATEITEMINFO newest, second;
    QString newestName, secondName;
    uint32_t count = 0;
    const bool hasNewest = _GetMostRecentlyItem(path, below, &newest, &second, &newestName, &secondName, &count);
    // An empty folder has no newest entry to name it after, so it is removed instead of renamed.
    if (count == 0) {
        Storage().NimRemoveDirectory(parent + name);
        return true;
    }
    const bool hourFolder = item.level == kLevelHour;
    if (!hourFolder && (!hasNewest || newest.closed))
        return false;
    uint32_t sequence = 1;
    if (previous && _LeftEarlierThanRight(*previous, item) < 0)
        sequence = previous->sequence + 1;
    // The dot and the marker give way to the number of the newest entry and a sequence. With 19 as
    // the newest day and sequence 1, 202403.07.ff becomes 202403.07.19.1.
    const QString closedName = name.left(name.size() - 3) + QString::asprintf(".%.2u.%1u", newest.first, sequence);
    if (!Storage().NimMoveFile(parent + name, parent + closedName)) {
        error = 0x40000 + LastError();
        return false;
    }
    if (hourFolder)
        return true;
    // The path has to use closedName, as the old name no longer exists after the move.
    return _CloseRecursivelyOpenedDir(parent + closedName + kBackslash, newestName, newest,
                                      second.level ? &second : nullptr, error);
}

// Closes a full folder under its parent. If it is not the newest item there, nothing is renamed
// and the result is still true, so the caller reports it as full all the same.
bool CAbstractDocumentBuilder::_CloseUpperDirAsThis(const QString& folder, uint8_t level, uint32_t& error)
{
    QString path = folder;
    if (path.endsWith(kBackslash))
        path.chop(1);
    const qsizetype cut = path.lastIndexOf(kBackslash);
    const QString parent = path.left(cut + 1);
    const QString name = path.mid(cut + 1);
    _tagDATEITEMINFO newest, second, self;
    QString newestName;
    if (!_GetMostRecentlyItem(parent, level, &newest, &second, &newestName, nullptr, nullptr) ||
        newestName.compare(name, Qt::CaseInsensitive) != 0 || !_ConvertStrToTime(name, level, self))
        return true;
    // The sequence starts at 0 and only rises when the second newest folder is not earlier than
    // this one: a second with sequence 0 then gives 1.
    const uint32_t sequence = (second.level == 0 || _LeftEarlierThanRight(second, self) > 0) ? 0 : second.sequence + 1;
    _tagDATEITEMINFO child;
    _GetMostRecentlyItem(folder, _GetCurrentDepth(uint8_t(2 * level + 1)), &child, nullptr, nullptr, nullptr, nullptr);
    // Only the two marker digits are cut and the dot stays. 07.14.ff with 16 as its newest hour
    // and sequence 0 becomes 07.14.16.0.
    const QString closedName = name.left(name.size() - 2) + QString::asprintf("%.2u.%1u", child.first, sequence);
    if (!Storage().NimMoveFile(parent + name, parent + closedName)) {
        error = 0x40000 + LastError();
        return false;
    }
    return true;
}

// Follows the oldest item down level by level and removes one thing per call. Deleting the last
// document of an hour folder leaves that folder empty; the next call that reaches it removes the
// folder itself. A caller that needs space therefore has to repeat the call.
bool CAbstractDocumentBuilder::_DeleteOldestFile(const QString& folder, uint8_t level, uint32_t& error)
{
    const uint8_t below = _GetCurrentDepth(uint8_t(2 * level + 1));
    const QStringList names = dated::Entries(folder);
    bool found = false;
    _tagDATEITEMINFO oldest;
    QString oldestName;
    for (const QString& name : names) {
        _tagDATEITEMINFO item;
        if (!_ConvertStrToTime(name, below, item))
            continue;
        if (!found || _LeftEarlierThanRight(item, oldest) > 0) {
            oldest = item;
            oldestName = name;
            found = true;
        }
    }
    if (found) {
        if (below == kLevelFile) {
            if (!Storage().NimDeleteFile(folder + oldestName)) {
                error = 0x70000 + LastError();
                return false;
            }
            return true;
        }
        return _DeleteOldestFile(folder + oldestName + kBackslash, below, error);
    }
    // Entries whose names do not parse are left alone, and they also keep the folder from being
    // removed as empty.
    if (!names.isEmpty()) {
        error = 0x60000;
        return false;
    }
    if (level == kLevelRoot) {
        error = 0x150000;
        return false;
    }
    QString path = folder;
    path.chop(1);
    if (!Storage().NimRemoveDirectory(path)) {
        error = 0x160000 + LastError();
        return false;
    }
    return true;
}
