/*
 * Searches and lists the dated backup tree, with the name rules taken from dated. The searches
 * turn a path into level values, compare the names in a folder and go down to the oldest or newest
 * file. The listing takes each kind on each storage, walks its month, day and hour folders and
 * packs the paths into the caller's buffer. The listing steps share size, count and m_listError,
 * which keeps the latest reason for a left-out file until GetFileList hands it to the writer. Init
 * must have supplied that writer for the reason to be reported.
 */
#include "kernit/files/FileManager.h"

#include "include/PathType.h"
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Win32Error.h"

#include <cstring>

kernit::SingletonSlot<CFileManager> CFileManager::t_pFileManager;

namespace {

constexpr QChar kBackslash = QLatin1Char('\\');
// A folder walk stops once the list comes this close to its end.
constexpr uint32_t kWalkMargin = 100;
// The length goes into one byte and counts UTF-16 units, so an entry takes at most 2 + 2 * 255 =
// 512 bytes.
constexpr int kMaxListedPath = 255;

bool IsFolder(const QString& panelPath) { return CStorageManager::IsValidDirectory(panelPath); }

QString WithBackslash(QString path)
{
    if (!path.endsWith(kBackslash))
        path += kBackslash;
    return path;
}

}  // namespace

CFileManager* CFileManager::Instance()
{
    // The lambda stands inside a member because the constructor is protected.
    return t_pFileManager.Instance([] { return new CFileManager(); });
}

CFileManager::~CFileManager()
{
    t_pFileManager.Forget(this);
}

// The writer serves only to report a shortened list; without one the reason stays in m_listError.
void CFileManager::Init(CStorageManager::DeviceWriter writer)
{
    m_writer = std::move(writer);
    for (int& option : m_options)
        option = 1;
}

bool CFileManager::_ConvertStrToTime(const QString& name, uint8_t level, _tagDATEITEMINFO& item) const
{
    return dated::Parse(name, level, item);
}

// Works on the text alone and does not ask the disk. On false, list may be partly filled, while
// kindPrefix and names are unchanged. A backslash after a dated folder leaves an empty last
// component, which Parse refuses.
bool CFileManager::_ConvertPathToTime(const QString& path, _tagDATEITEMINFOLIST& list, QString* kindPrefix,
                                      QStringList* names) const
{
    // The panel's file system ignores case, so the kind folder is found
    // whatever case it was created with.
    qsizetype start = -1;
    for (const char* kind : {t_szDIR_LOG, t_szDIR_RCP, t_szDIR_ALR, t_szDIR_SCR, t_szDIR_MEM, t_szDIR_CAM}) {
        const QString folder = QLatin1String(kind) + kBackslash;
        for (qsizetype at = path.indexOf(folder, 0, Qt::CaseInsensitive); at >= 0;
             at = path.indexOf(folder, at + 1, Qt::CaseInsensitive)) {
            // The kind must be a whole component: in "old-recipe\recipe\202401.15.1f" the first
            // hit follows a '-' and is passed over, the second is taken.
            if (at == 0 || path[at - 1] == kBackslash) {
                start = at + folder.size();
                break;
            }
        }
        if (start >= 0)
            break;
    }
    if (start < 0)
        return false;
    // The first four components are the dated levels; anything below the
    // file is not looked at, and a path may stop above the file.
    const QStringList parts = path.mid(start).split(kBackslash).mid(0, 4);
    const uint8_t levels[4] = {dated::kMonth, dated::kDay, dated::kHour, dated::kFile};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!dated::Parse(parts[i], levels[i], list.items[size_t(i)]))
            return false;
    }
    if (kindPrefix)
        *kindPrefix = path.left(start);
    if (names)
        *names = parts;
    return true;
}

bool CFileManager::IsValidBackupFile(const QString& path)
{
    _tagDATEITEMINFOLIST list;
    QStringList names;
    // A dated folder path converts too, but has fewer than four names.
    return _ConvertPathToTime(path, list, nullptr, &names) && names.size() == 4;
}

// Takes the best name of one folder, adds it to path and repeats one level down, so a start at
// kRoot passes month, day, hour and file. There is no way back: when the chosen folder has nothing
// usable the result is false and path stays partly extended, so callers pass a copy.
bool CFileManager::_FindOldestORNewestRecur(QString& path, uint8_t level, bool newest)
{
    if (path.endsWith(kBackslash))
        path.chop(1);
    const uint8_t below = dated::Below(level);
    bool found = false;
    _tagDATEITEMINFO best;
    QString bestName;
    for (const QString& name : dated::Entries(path + kBackslash)) {
        _tagDATEITEMINFO item;
        if (!dated::Parse(name, below, item))
            break;  // a stray name ends the folder's enumeration
        const int order = found ? dated::Compare(item, best) : 0;
        // Compare gives -1 for a later item. Among equal names the newest search keeps the first
        // and the oldest search takes the last.
        if (!found || (newest ? order < 0 : order >= 0)) {
            best = item;
            bestName = name;
            found = true;
        }
    }
    if (!found)
        return false;
    path += kBackslash + bestName;
    return below == dated::kFile || _FindOldestORNewestRecur(path, below, newest);
}

QString CFileManager::GetFileMostRecentlyCreated(const QString& kindFolder)
{
    QString path = kindFolder;
    return _FindOldestORNewestRecur(path, dated::kRoot, true) ? path : QString();
}

// Looks beside the given name first, then beside the folders above it, up to the month. The
// nearest sibling folder is entered from the side that faces the given file: for next its oldest
// file is taken, for previous its newest. The given path itself comes back when it is not dated or
// no neighbour is found.
QString CFileManager::_FindPreviousOrNextFile(const QString& path, bool next)
{
    _tagDATEITEMINFOLIST list;
    QString prefix;
    QStringList names;
    if (!_ConvertPathToTime(path, list, &prefix, &names))
        return path;
    const uint8_t levels[4] = {dated::kMonth, dated::kDay, dated::kHour, dated::kFile};
    for (int depth = int(names.size()) - 1; depth >= 0; --depth) {
        // With depth 2 this is prefix, month and day, each with its backslash; with depth 0 it is
        // prefix alone, which already ends in one.
        const QString folder = prefix + QStringList(names.mid(0, depth)).join(kBackslash) + (depth ? QString(kBackslash) : QString());
        const _tagDATEITEMINFO& given = list.items[size_t(depth)];
        bool found = false, stray = false;
        _tagDATEITEMINFO best;
        QString bestName;
        for (const QString& name : dated::Entries(folder)) {
            _tagDATEITEMINFO item;
            if (!dated::Parse(name, levels[depth], item)) {
                stray = true;
                break;
            }
            const int toGiven = dated::Compare(item, given);  // 1: item earlier
            // Equal entries are skipped as well, so the given file is not its own neighbour.
            if (next ? toGiven >= 0 : toGiven <= 0)
                continue;
            // Of the names on the wanted side the nearest wins: next keeps the earliest, previous
            // the latest.
            if (!found || (next ? dated::Compare(item, best) > 0 : dated::Compare(item, best) < 0)) {
                best = item;
                bestName = name;
                found = true;
            }
        }
        // A stray name rules out the whole level, even when a neighbour was seen before it.
        if (!found || stray)
            continue;
        QString candidate = folder + bestName;
        // A file needs no descent. When the descent into a folder fails, the search goes on one
        // level up.
        if (depth == 3 || _FindOldestORNewestRecur(candidate, levels[depth], !next))
            return candidate;
    }
    return path;
}

QString CFileManager::GetFilePreviousCreated(const QString& path) { return _FindPreviousOrNextFile(path, false); }
QString CFileManager::GetFileNextCreated(const QString& path) { return _FindPreviousOrNextFile(path, true); }

// ---- the flat list ---------------------------------------------------------------------

bool CFileManager::Append(uint8_t kind, const QString& path, uint8_t* buffer, uint32_t capacity, uint32_t& size,
                          uint32_t& count)
{
    if (path.size() > kMaxListedPath) {
        // The length byte cannot hold it: left out, the walk goes on.
        m_listError = ERROR_FILENAME_EXCED_RANGE;
        return true;
    }
    const uint32_t bytes = 2 + uint32_t(path.size()) * 2;
    const uint32_t limit = std::min(capacity, t_dwMAXSIZE_DATALIST_FILE);
    // size is compared first because limit - size is unsigned and would wrap. With 150 bytes left,
    // a path of 74 units (2 + 148) still fits and one of 75 does not.
    if (!buffer || size > limit || bytes > limit - size) {
        m_listError = ERROR_INSUFFICIENT_BUFFER;
        return false;
    }
    buffer[size] = kind;
    buffer[size + 1] = uint8_t(path.size());
    // Low byte first whatever the machine, and no terminator: a reader has to go by the length
    // byte.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        buffer[size + 2 + 2 * i] = uint8_t(unit & 0xFF);
        buffer[size + 3 + 2 * i] = uint8_t(unit >> 8);
    }
    size += bytes;
    ++count;
    return true;
}

// folder must end with a backslash, because names are joined to it directly. A failed Append ends
// this folder only; later folders may still add shorter paths.
void CFileManager::_MakeFileList(uint8_t kind, const QString& folder, bool datedOnly, uint8_t* buffer,
                                 uint32_t capacity, uint32_t& size, uint32_t& count)
{
    const uint32_t limit = std::min(capacity, t_dwMAXSIZE_DATALIST_FILE);
    for (const QString& name : dated::Entries(folder)) {
        // Past this test a path of up to 49 units (100 bytes) has room; Append checks the longer
        // ones.
        if (size + kWalkMargin > limit) {
            m_listError = ERROR_INSUFFICIENT_BUFFER;  // what is left of the folder is not listed
            return;
        }
        const QString path = folder + name;
        _tagDATEITEMINFO item;
        if (IsFolder(path) || (datedOnly && !dated::Parse(name, dated::kFile, item)))
            continue;
        if (!Append(kind, path, buffer, capacity, size, count))
            return;
    }
}

// Goes down to the hour folders and leaves the dated files in them to _MakeFileList. A stray name
// is skipped here, whereas the searches above stop at it.
void CFileManager::_MakeDirectoryList(uint8_t kind, const QString& folder, uint8_t level, uint8_t* buffer,
                                      uint32_t capacity, uint32_t& size, uint32_t& count)
{
    const uint8_t below = dated::Below(level);
    const uint32_t limit = std::min(capacity, t_dwMAXSIZE_DATALIST_FILE);
    for (const QString& name : dated::Entries(folder)) {
        if (size + kWalkMargin > limit) {
            m_listError = ERROR_INSUFFICIENT_BUFFER;  // what is left of the folder is not listed
            return;
        }
        _tagDATEITEMINFO item;
        const QString path = folder + name + kBackslash;
        if (!dated::Parse(name, below, item) || !IsFolder(path))
            continue;
        if (below == dated::kHour)
            _MakeFileList(kind, path, true, buffer, capacity, size, count);
        else
            _MakeDirectoryList(kind, path, below, buffer, capacity, size, count);
    }
}

// Takes the files directly in the folder and those in its PATH_PRJBAKDIRNAME subfolder, whatever
// their names. A direct call neither clears nor reports m_listError; GetFileList does both.
bool CFileManager::GetLogCumulFileList(const QString& folder, uint8_t* buffer, uint32_t capacity, uint32_t& size,
                                       uint32_t& count)
{
    _MakeFileList(kKindLogging, folder, false, buffer, capacity, size, count);
    _MakeFileList(kKindLogging, folder + CProductInfo::PathText(PATH_PRJBAKDIRNAME), false, buffer, capacity, size,
                  count);
    return true;
}

bool CFileManager::GetFileListInRoot(uint8_t kind, const QString& folder, uint8_t* buffer, uint32_t capacity,
                                     uint32_t& size, uint32_t& count)
{
    _MakeFileList(kind, folder, false, buffer, capacity, size, count);
    return true;
}

// The caller must set size and count beforehand, since both are only added to. The result is true
// even when the list was cut short.
bool CFileManager::GetFileList(const platform::LocalTime*, const platform::LocalTime*, uint8_t* buffer,
                               uint32_t capacity, uint32_t& size, uint32_t& count)
{
    struct Kind {
        uint8_t kind;
        int folderName;
    };
    m_listError = 0;
    const Kind kinds[] = {{kKindLogging, PATH_LOGGINGDIRNAME}, {2, PATH_RECIPEDIRNAME}, {3, PATH_ALARMDIRNAME},
                          {4, PATH_SCRIMGDIRNAME},           {5, PATH_MEMODIRNAME},   {kKindOperationLog, PATH_ULOGDIRNAME}};
    // The kind is the outer loop, so entries come grouped by kind and, within a kind, by storage.
    for (const Kind& kind : kinds) {
        const QString name = CProductInfo::PathText(kind.folderName);
        if (name.isEmpty())
            continue;
        for (const int storage : {PATH_CFCARD, PATH_USB, PATH_SDCARD}) {
            const QString root = CProductInfo::PathText(storage);
            if (root.isEmpty())
                continue;
            const QString folder = WithBackslash(root + name);
            if (!IsFolder(folder))
                continue;
            // Logging has one more folder level than the other kinds: a dated tree starts under
            // each group.
            if (kind.kind == kKindLogging) {
                for (const QString& group : dated::Entries(folder)) {
                    const QString groupFolder = folder + group + kBackslash;
                    if (!IsFolder(groupFolder))
                        continue;
                    GetLogCumulFileList(groupFolder, buffer, capacity, size, count);
                    _MakeDirectoryList(kind.kind, groupFolder, dated::kRoot, buffer, capacity, size, count);
                }
            } else {
                _MakeDirectoryList(kind.kind, folder, dated::kRoot, buffer, capacity, size, count);
                // For these two kinds the files straight in the kind folder are listed too, under
                // any name; the dated walk passes over them.
                if (kind.kind == 3 || kind.kind == kKindOperationLog)
                    GetFileListInRoot(kind.kind, folder, buffer, capacity, size, count);
            }
        }
    }
    // The authoring tool reads why the list is short from the system device.
    if (m_listError != 0 && m_writer)
        m_writer(CAbstractDocumentBuilder::HS_BACKUP_ERROR, &m_listError, sizeof m_listError, true);
    return true;
}
