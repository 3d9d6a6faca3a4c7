// The storage service's operations on whole folder trees, its size and
// free-space figures and its path utilities.
#include "kernit/storage/StorageManager.h"

#include "include/PathType.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/storage/FileType.h"
#include "kernit/storage/LastErrorKeeper.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/files/WriteDebug.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"

using namespace win32;

namespace {

// Taken once at the start of each folder level of a copy or move and again before a failed file is
// tried a second time, so a tree of 50 folders spends at least 5 seconds here.
constexpr uint32_t kRetryPauseMs = 100;
// Stands in when the model query answers 0. It is 0x103, so bit 0x100 is set and
// GetFlashTotalAsByte gives it kLargestFlashBytes.
constexpr uint32_t kPcModelCode = 259;
constexpr int kTokenBufferChars = 1024;

const QChar kBackslash = QLatin1Char('\\');

// Guards the two query functions below. It is held only while one is copied or replaced, never
// while one runs.
std::mutex g_modelMutex;
std::function<uint32_t()> g_modelCode;
std::function<uint32_t()> g_osVersion;

// One listed name with the figures the search gave for it. The size and attributes are those of
// the moment of listing and are not read again later.
struct Entry {
    QString name;
    bool folder = false;
    uint64_t size = 0;
    DWORD attributes = 0;
};

// The entries of folder that match pattern, without "." and "..". A name that
// is not one plain component (a listed name may hold a backslash on this
// file system) is left out: joined to the folder it would point elsewhere. So
// is a symbolic link: the panel's file system has none, and a walk through one
// could reach, copy or delete what lies outside the tree.
std::vector<Entry> ListEntries(const QString& folder, const QString& pattern)
{
    // The whole listing is gathered and the search closed before a caller acts on it, so deleting
    // or adding entries cannot disturb a running search, and no open search handle stands in the
    // way of removing the folder.
    std::vector<Entry> entries;
    const QString search = CPanelPath::Join(folder, pattern);
    if (search.isEmpty())
        return entries;
    WIN32_FIND_DATA data;
    HANDLE find = CStorageManager::NimFindFirstFile(search, &data);
    // A search that fails gives the same empty list as a folder without matches, so callers that
    // must tell the two apart check the folder first.
    if (find == INVALID_HANDLE_VALUE)
        return entries;
    do {
        if (data.cFileName == QLatin1String(".") || data.cFileName == QLatin1String(".."))
            continue;
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (link || !platform::IsSinglePathComponent(data.cFileName)) {
            platform::DebugLog(QStringLiteral("entry left out of a tree walk: ") + data.cFileName);
            continue;
        }
        // The size comes in two 32-bit halves. The high one is widened before the shift, or its
        // bits would be lost: high 1 and low 5 give 4294967301.
        entries.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow, data.dwFileAttributes});
    } while (FindNextFile(find, &data));
    FindClose(find);
    return entries;
}

// folder + name; the name is one plain component (ListEntries saw to that).
QString Child(const QString& folder, const QString& name) { return CPanelPath::Join(folder, name); }

// An empty path stays empty, because a lone backslash would name the root instead of nothing. A
// path that already ends in a separator is not given a second one.
QString WithBackslash(const QString& folder)
{
    if (folder.isEmpty() || CPanelPath::IsSeparator(folder.back()))
        return folder;
    return folder + kBackslash;
}

// True for a file and for a folder alike; IsValidDirectory is the test that tells them apart.
bool Exists(const QString& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

void PauseBeforeRetry() { platform::CurrentClock().Sleep(kRetryPauseMs); }

bool OnUsbOrCf(const QString& path)
{
    const uint8_t storage = CStorageManager::GetStorageCodeByPath(path);
    return storage == STORAGE_USB || storage == STORAGE_CF;
}

// The query is copied under the lock and called after it is released, so a slow query blocks
// nobody and one that calls SetPanelModelQuery does not deadlock. Without a query the engine
// settings are asked, and a 0 from either source becomes kPcModelCode.
uint32_t ModelCode()
{
    std::function<uint32_t()> query;
    {
        std::lock_guard lock(g_modelMutex);
        query = g_modelCode;
    }
    uint32_t code = 0;
    if (query) {
        code = query();
    } else {
        QString name;
        CEngineEnvSettings::GetModelNameInfo(code, name);
    }
    return code == 0 ? kPcModelCode : code;
}

// Works like ModelCode, but the answer is passed on as it is, 0 included.
uint32_t OsVersion()
{
    std::function<uint32_t()> query;
    {
        std::lock_guard lock(g_modelMutex);
        query = g_osVersion;
    }
    return query ? query() : static_cast<uint32_t>(CEngineEnvSettings::GetOSVersion());
}

// Joins plain text and puts in no separator, so the flash root's own text has to end with one.
QString FlashChild(const QString& name) { return CProductInfo::PathText(PATH_FLASHDISK) + name; }

// The folders whose contents the flash figures leave out of the project's room.
uint64_t SystemFolderBytes()
{
    // GetDirSize counts only the files directly in the folder, while GetNestedDirSize below takes
    // in the whole tree. A folder that does not exist adds 0.
    uint64_t sum = CStorageManager::GetDirSize(CProductInfo::PathText(PATH_BGIMAGE));
    for (const char* name : {"Nim_WebRoot\\", "drivers\\", "monitor\\", "Netwatch\\"})
        sum += CStorageManager::GetNestedDirSize(FlashChild(QString::fromLatin1(name)));
    // This path names a single file, for which GetDirSize returns the file's own size.
    sum += CStorageManager::GetDirSize(CProductInfo::PathText(PATH_NIMLINK) + QStringLiteral("nimlink.dat"));
    return sum;
}

// Stops at 0. With a total of 10 and 12 used, the unsigned subtraction would otherwise wrap round
// to a huge amount of free space.
uint64_t Remaining(uint64_t total, uint64_t used) { return used > total ? 0 : total - used; }

}  // namespace

// ---- folders ---------------------------------------------------------------------

int CStorageManager::CreateNested(const QString& path, CStorageManager* notifier)
{
    if (path.isEmpty())
        return 0;
    // Asked once for the full path and used for each level above it too, when the new folders are
    // reported.
    const uint8_t storage = GetStorageCodeByPath(path);
    auto created = [&](const QString& folder) {
        if (notifier) {
            LastErrorKeeper keep;
            notifier->NotifyKnown(folder, storage, FSEVT_FOLDER_ADDED);
        }
    };
    // What is already there counts as success and is not reported as added.
    if (Exists(path))
        return 1;
    // Tried on the full path first, since one call is enough when only the last level is missing.
    if (CreateDirectory(path, nullptr)) {
        created(path);
        return 1;
    }
    // Only a missing parent leads on to the level-by-level walk. An "already exists" here means
    // the folder appeared after the check above, which is as good as having made it.
    const uint32_t error = platform::GetLastError();
    if (error != ERROR_PATH_NOT_FOUND)
        return error == ERROR_ALREADY_EXISTS ? 1 : 0;

    // Makes each level from the top down, as a folder can only be created inside an existing one.
    // The search starts at 1 so that a leading backslash does not yield an empty prefix. For
    // \a\b\c the loop makes \a and \a\b, and the call after it makes the full path.
    for (qsizetype i = 1; i < path.size(); ++i) {
        if (path.at(i) != kBackslash)
            continue;
        const QString prefix = path.left(i);
        if (notifier && prefix.endsWith(QLatin1Char(':')))
            continue;
        const BOOL ok = CreateDirectory(prefix, nullptr);
        if (notifier)
            WriteDebug(0, L"CreateDirectory[%d] : %s", ok, prefix);
        // Upper levels usually exist, so that error is passed over. Any other one ends the walk,
        // and the levels made so far stay in place.
        if (ok)
            created(prefix);
        else if (platform::GetLastError() != ERROR_ALREADY_EXISTS)
            return 0;
    }
    if (CreateDirectory(path, nullptr)) {
        created(path);
        return 1;
    }
    // A path with a trailing backslash was already completed by the loop, so "already exists" is a
    // success here as well.
    return platform::GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

// Passes itself as the notifier, so each folder really created is reported on its own, parents
// before children.
int CStorageManager::NimCreateNestedDirectory(const QString& path, void*, int, int)
{
    return CreateNested(path, this);
}

// Makes the same folders without reporting them and without the debug line for each level.
int CStorageManager::NimCreateNestedDirectoryEx(const QString& path, void*) { return CreateNested(path, nullptr); }

// Climbs from the full path to the first level that exists, noting the missing ones, then creates
// them in the opposite order. With only \S present, \S\a\b notes \S\a\b and \S\a, and then makes
// \S\a before \S\a\b. The results of the creations are not handed back.
void CStorageManager::MakeDirectoryReverse(const QString& path, int, int)
{
    if (path.isEmpty())
        return;
    std::vector<QString> missing;
    QString current = path;
    while (!IsValidDirectory(current)) {
        missing.push_back(current);
        const qsizetype cut = current.lastIndexOf(kBackslash);
        if (cut < 0)
            break;
        current.truncate(cut);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        NimCreateDirectory(*it, nullptr);
}

// ---- removal -----------------------------------------------------------------------

int CStorageManager::NimDeleteFiles(const QString& folder, const QString& pattern, DWORD& freed, bool font, int, int)
{
    if (folder.isEmpty())
        return 0;
    // A folder that is not there has nothing left to delete, so this is a success, unlike the
    // empty path above.
    if (!Exists(folder))
        return 1;
    const uint8_t storage = GetStorageCodeByPath(folder);
    // Starts as success, so a pattern that matches nothing also returns 1.
    BOOL result = 1;
    for (const Entry& entry : ListEntries(folder, pattern)) {
        const QString path = Child(folder, entry.name);
        result = DeleteFile(path);
        if (result) {
            LastErrorKeeper keep;
            NotifyKnown(path, storage, FSEVT_FILE_REMOVED);
        } else if (font) {
            // A font in use would be released first; nothing holds font files open here.
            result = DeleteFile(path);
        }
        if (!result)
            break;
        // Added to the caller's running figure, which is not cleared here; the caller sets its
        // starting value.
        freed += DWORD(entry.size);
    }
    {
        // Reached after a failed deletion too, because files removed before it have already
        // changed the free space.
        LastErrorKeeper keep;
        RefreshStorageInfo(storage);
    }
    return result;
}

// Works depth first: a folder's contents go before the folder, since RemoveDirectory takes only an
// empty one. The first failure stops this level and each level above it, and what was deleted
// until then stays deleted. freed runs on through the recursion as one sum.
bool CStorageManager::NimRemoveNestedDirectory(const QString& folder, DWORD& freed, int a, int b, int clearAttributes)
{
    if (folder.isEmpty())
        return false;
    const QString root = WithBackslash(folder);
    // An absent folder counts as removed.
    if (!Exists(root))
        return true;
    const uint8_t storage = GetStorageCodeByPath(root);
    bool result = true;
    for (const Entry& entry : ListEntries(root, QStringLiteral("*.*"))) {
        const QString path = Child(root, entry.name);
        if (entry.folder) {
            if (!NimRemoveNestedDirectory(path, freed, a, b, clearAttributes)) {
                result = false;
                break;
            }
            continue;
        }
        // A read-only file cannot be deleted, so the attributes are reset first, but only when the
        // caller passes exactly 1. Dropping all the other attributes as well does no harm to a
        // file about to go.
        if (clearAttributes == 1 && (entry.attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY)))
            SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
        if (!NimDeleteFile(path)) {
            WriteDebug(0, L"Cannot Delete File : %s || Error Code : %d\n", path, platform::GetLastError());
            result = false;
            break;
        }
        NotifyKnown(path, storage, FSEVT_FILE_REMOVED);
        freed += DWORD(entry.size);
    }
    if (result) {
        if (clearAttributes == 1) {
            const DWORD attributes = GetFileAttributes(root);
            // Here only the read-only bit is taken off, because the folder stays with its other
            // attributes should its removal fail.
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                SetFileAttributes(root, attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (RemoveDirectory(root)) {
            LastErrorKeeper keep;
            NotifyKnown(root, storage, FSEVT_FOLDER_REMOVED);
        } else {
            WriteDebug(0, L"Cannot Delete Directory : %s || Error Code : %d\n", root, platform::GetLastError());
            result = false;
        }
    }
    // Runs on success and on failure, and once in each recursive call, so the storage figures are
    // refreshed once for each folder visited.
    LastErrorKeeper keep;
    RefreshStorageInfo(storage);
    return result;
}

// The quieter removal: it sends no notifications, refreshes no figures and counts no freed bytes,
// but it can spare files named in keep. Unless removeFolder is 1 it deletes the files and leaves
// the empty folder structure standing. Like its sibling it works depth first and stops at the
// first failure.
bool CStorageManager::NimRemoveNestedDirectoryEx(const QString& folder, int removeFolder,
                                                 const std::vector<QString>* keep, std::vector<QString>* failures)
{
    if (folder.isEmpty())
        return false;
    const QString root = WithBackslash(folder);
    if (!Exists(root))
        return true;
    bool result = true;
    for (const Entry& entry : ListEntries(root, QStringLiteral("*.*"))) {
        const QString path = Child(root, entry.name);
        if (entry.folder) {
            if (!NimRemoveNestedDirectoryEx(path, removeFolder, keep, failures)) {
                result = false;
                break;
            }
            continue;
        }
        // A kept file is passed over without touching its attributes and does not count as a
        // failure.
        if (FileExistsInList(path, keep))
            continue;
        if (entry.attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributes(path, entry.attributes & ~FILE_ATTRIBUTE_READONLY);
        if (!DeleteFile(path)) {
            // Read at once, before the logging below can change it.
            const uint32_t error = platform::GetLastError();
            platform::DebugLog(QStringLiteral("Cannot Delete File : %1 [%2]\n").arg(path).arg(error));
            // The walk ends at the first file that cannot be deleted, so one outer call adds at
            // most one path to the list.
            if (failures)
                failures->push_back(path);
            result = false;
            break;
        }
    }
    if (result && removeFolder == 1) {
        const DWORD attributes = GetFileAttributes(root);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributes(root, attributes & ~FILE_ATTRIBUTE_READONLY);
        // Kept files may stand in the way of the folder's removal.
        if (!RemoveDirectory(root) && (!keep || keep->empty()))
            result = false;
    }
    return result;
}

// Compares last path components only, in upper case, so an item spares files of that name in
// whatever folder they lie. In an item with a star, the text after the first star has to occur in
// the name: \S\*.log spares a.LOG.
bool CStorageManager::FileExistsInList(const QString& path, const std::vector<QString>* list)
{
    if (!list || list->empty())
        return false;
    const QString delimiters = QStringLiteral("/\\");
    const QString name = GetToken(-1, path, delimiters).toUpper();
    for (const QString& item : *list) {
        const QString entry = GetToken(-1, item, delimiters).toUpper();
        const qsizetype star = entry.indexOf(QLatin1Char('*'));
        if (star >= 0 ? name.contains(entry.mid(star + 1)) : name == entry)
            return true;
    }
    return false;
}

// With n of -1 the result is what follows the last delimiter, the whole text if it has none, and
// empty if it ends in one. From 0 upward n counts the pieces, and a run of delimiters separates
// only once: piece 1 of a//b is b. A piece that does not exist gives a null string.
QString CStorageManager::GetToken(int n, const QString& text, const QString& delimiters)
{
    if (n == -1) {
        qsizetype last = -1;
        for (QChar d : delimiters)
            last = std::max(last, text.lastIndexOf(d));
        return text.mid(last + 1);
    }
    if (n < 0)
        return QString();
    // The panel splits in a buffer of 1024 characters: a longer text is cut there.
    const QString bounded = text.left(kTokenBufferChars - 1);
    int index = 0;
    qsizetype i = 0;
    while (i < bounded.size()) {
        // Skips the whole run of delimiters, which is why no empty piece is ever counted.
        while (i < bounded.size() && delimiters.contains(bounded.at(i)))
            ++i;
        if (i >= bounded.size())
            break;
        const qsizetype start = i;
        while (i < bounded.size() && !delimiters.contains(bounded.at(i)))
            ++i;
        // Compares first and counts afterwards, so the first piece has index 0.
        if (index++ == n)
            return bounded.mid(start, i - start);
    }
    return QString();
}

// ---- copy and move ---------------------------------------------------------------------

int CStorageManager::CopyOrMoveTree(const QString& source, const QString& target, const QString& pattern,
                                    BOOL failIfExists, int continueOnError, int createTarget, bool move)
{
    // The source has to be an existing folder; a single file is refused.
    if (source.isEmpty() || !IsValidDirectory(source))
        return 0;
    QString from = source;
    QString to = target;
    // Only the outermost call may ask for this. The recursion passes 0, as it has just created the
    // subfolder itself and hands on paths that already end in a backslash.
    if (createTarget) {
        from = WithBackslash(from);
        to = WithBackslash(to);
        // When the target cannot be created, the work still goes on if overwriting is allowed and
        // the target turns out to be a folder.
        if (!NimCreateNestedDirectory(to, nullptr) && (failIfExists || !IsValidDirectory(to)))
            return 0;
    }
    PauseBeforeRetry();
    // The pattern selects subfolders as well as files, so a subfolder is entered only if its own
    // name matches.
    for (const Entry& entry : ListEntries(from, pattern)) {
        const QString s = Child(from, entry.name);
        const QString t = Child(to, entry.name);
        // Without a usable target name the whole operation ends, and files transferred before it
        // stay where they are.
        if (t.isEmpty())
            return 0;
        if (entry.folder) {
            // A copy may merge into a subfolder that is already there; a move stops at one.
            if (!NimCreateDirectory(t, nullptr) && (move || platform::GetLastError() != ERROR_ALREADY_EXISTS))
                return 0;
            if (!CopyOrMoveTree(s + kBackslash, t + kBackslash, pattern, failIfExists, continueOnError, 0, move))
                return 0;
            continue;
        }
        auto transfer = [&] {
            return move ? NimMoveFileEx(s, t, failIfExists, 0, 0, 0, 0) : NimCopyFile(s, t, failIfExists);
        };
        // Each file gets two attempts with a pause between them, which gives a short-lived lock
        // time to clear.
        if (transfer())
            continue;
        PauseBeforeRetry();
        if (transfer())
            continue;
        // A move ends at the first file that fails twice, whatever continueOnError says. A copy
        // with continueOnError set to 1 skips that file and goes on.
        if (move || continueOnError != 1)
            return 0;
    }
    return 1;
}

// With continueOnError set to 1 the result can be 1 although some files were skipped, so it does
// not prove a complete copy.
int CStorageManager::NimCopyNestedDirectory(const QString& source, const QString& target, const QString& pattern,
                                            BOOL failIfExists, int continueOnError, int createTarget, int, int, int)
{
    return CopyOrMoveTree(source, target, pattern, failIfExists, continueOnError, createTarget, false);
}

// Moves the files one by one; the source folders themselves are not removed.
int CStorageManager::NimMoveNestedDirectory(const QString& source, const QString& target, const QString& pattern,
                                            BOOL failIfExists, int continueOnError, int createTarget, int, int, int)
{
    return CopyOrMoveTree(source, target, pattern, failIfExists, continueOnError, createTarget, true);
}

// Handles the entries of one folder without descending. Each is copied and, for a move, the source
// is deleted afterwards, so an interrupted move leaves a file twice rather than not at all. moved
// and overwritten count bytes, not files, and are added to without being cleared.
bool CStorageManager::NimMoveFiles(const QString& source, const QString& target, const QString& pattern,
                                   uint64_t& moved, uint64_t& overwritten, bool move, int, int, int)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    const uint8_t from = GetStorageCodeByPath(source);
    const uint8_t to = GetStorageCodeByPath(target);
    const QString ttf = QStringLiteral(".ttf");
    BOOL ok = 1;
    for (const Entry& entry : ListEntries(source, pattern)) {
        const QString s = Child(source, entry.name);
        QString name = entry.name;
        // Fonts are stored under the hexadecimal codes of their name's characters.
        if (pattern == QLatin1String("*.ttf") && name.contains(ttf)) {
            // Four hex digits for each character: Ab.ttf becomes 00410062.ttf. Only the part
            // before the last .ttf is encoded, and the extension is put back as plain text.
            QString hex;
            for (QChar c : name.left(name.lastIndexOf(ttf)))
                hex += QString::asprintf("%04x", unsigned(c.unicode()));
            name = hex + ttf;
        }
        const QString t = Child(target, name);
        // Has to be asked before the copy, after which the target exists in any case.
        const bool existed = Exists(t);
        // The 0 lets the copy replace an existing target.
        ok = CopyFile(s, t, 0);
        if (!ok)
            break;
        {
            LastErrorKeeper keep;
            NotifyKnown(t, to, FSEVT_FILE_ADDED);
        }
        if (move) {
            ok = DeleteFile(s);
            if (ok) {
                LastErrorKeeper keep;
                NotifyKnown(s, from, FSEVT_FILE_REMOVED);
            }
        }
        // Counted once the copy has succeeded, even if deleting the source then failed. The check
        // below ends the loop in that case.
        moved += entry.size;
        if (existed)
            overwritten += entry.size;
        if (!ok)
            break;
    }
    LastErrorKeeper keep;
    // A plain copy leaves the source storage unchanged, so only a move refreshes its figures.
    if (move)
        RefreshStorageInfo(from);
    RefreshStorageInfo(to);
    return ok != 0;
}

// ---- listing ---------------------------------------------------------------------------

bool CStorageManager::CollectNames(const QString& folder, std::vector<QString>* files)
{
    // Adds the full path of each file, going into a subfolder at the point where it is listed.
    // Folders themselves get no entry, so an empty one leaves no trace in the list.
    for (const Entry& entry : ListEntries(folder, QStringLiteral("*.*"))) {
        const QString path = Child(folder, entry.name);
        if (!entry.folder)
            files->push_back(path);
        else if (!CollectNames(path, files))
            return false;
    }
    return true;
}

// Builds matching lists: sourceFiles[i] belongs to targetFiles[i], so both must always grow
// together. A folder is noted before its contents, so creating targetFolders in list order makes
// each parent before its children. Nothing is created or copied here.
bool CStorageManager::CollectNames(const QString& source, std::vector<QString>* sourceFiles, const QString& target,
                                   std::vector<QString>* targetFiles, std::vector<QString>* targetFolders)
{
    for (const Entry& entry : ListEntries(source, QStringLiteral("*.*"))) {
        const QString s = Child(source, entry.name);
        const QString t = Child(target, entry.name);
        if (entry.folder) {
            targetFolders->push_back(t);
            if (!CollectNames(s, sourceFiles, t, targetFiles, targetFolders))
                return false;
        } else {
            sourceFiles->push_back(s);
            targetFiles->push_back(t);
        }
    }
    return true;
}

// Names are added behind whatever the list already holds. The result is 0 only for an empty folder
// text or a null list.
int CStorageManager::NimGetNestedFileNames(const QString& folder, std::vector<QString>* files, int, int)
{
    if (folder.isEmpty() || !files)
        return 0;
    if (!CollectNames(folder, files) && OnUsbOrCf(folder) && WaitRecoveryIfError() == 1)
        CollectNames(folder, files);
    return 1;
}

int CStorageManager::NimGetNestedFileNames(const QString& sourceFolder, std::vector<QString>* sourceFiles,
                                           const QString& targetFolder, std::vector<QString>* targetFiles,
                                           std::vector<QString>* targetFolders, int, int, int)
{
    // Only the source has to exist. The target paths are put together as text and may name folders
    // still to be created.
    if (sourceFolder.isEmpty() || !sourceFiles || !targetFiles || !targetFolders || !IsValidDirectory(sourceFolder))
        return 0;
    if (!CollectNames(sourceFolder, sourceFiles, targetFolder, targetFiles, targetFolders) &&
        (OnUsbOrCf(sourceFolder) || OnUsbOrCf(targetFolder)) && WaitRecoveryIfError() == 1)
        CollectNames(sourceFolder, sourceFiles, targetFolder, targetFiles, targetFolders);
    return 1;
}

// ---- sizes -------------------------------------------------------------------------------

namespace {

// The entry a path names, a folder named with its trailing backslash
// included; false when there is none.
bool FindSelf(const QString& path, QString& self, WIN32_FIND_DATA& data)
{
    self = path;
    while (self.size() > 1 && CPanelPath::IsSeparator(self.back()))
        self.chop(1);
    HANDLE find = CStorageManager::NimFindFirstFile(self, &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // Only the data of the first match is wanted, so the search is closed straight away.
    FindClose(find);
    return true;
}

// Adds up in 64 bits over all levels; a folder counts only through the files in it.
uint64_t NestedSize(const QString& folder)
{
    uint64_t total = 0;
    for (const Entry& entry : ListEntries(folder, QStringLiteral("*.*")))
        total += entry.folder ? NestedSize(WithBackslash(Child(folder, entry.name))) : entry.size;
    return total;
}

}  // namespace

// For a file this is its own size, for a folder the sum of the files directly in it that match
// pattern. The low 32 bits are returned and the rest goes to high, if given: 5 GB gives high 1 and
// a result of 1073741824. A caller that passes no high sees only the low part.
win32::DWORD CStorageManager::GetDirSize(const QString& path, DWORD* high, const QString& pattern)
{
    // Cleared first, so a path that names nothing yields 0 in both halves.
    if (high)
        *high = 0;
    QString self;
    WIN32_FIND_DATA data;
    if (!FindSelf(path, self, data))
        return 0;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (high)
            *high = data.nFileSizeHigh;
        return data.nFileSizeLow;
    }
    uint64_t total = 0;
    // A null pattern means all files; an empty but non-null one is used as it stands.
    for (const Entry& entry : ListEntries(WithBackslash(self), pattern.isNull() ? QStringLiteral("*") : pattern)) {
        if (!entry.folder)
            total += entry.size;
    }
    if (high)
        *high = DWORD(total >> 32);
    return DWORD(total);
}

// The sum of each file's low 32 bits, cut to 32 bits, is the low 32 bits of
// the full sum.
win32::DWORD CStorageManager::GetNestedDirSize(const QString& folder) { return DWORD(NestedSize(folder)); }

// The full 64-bit size of a file or a whole tree, and 0 when the path names nothing.
uint64_t CStorageManager::GetTreeSize(const QString& path)
{
    QString self;
    WIN32_FIND_DATA data;
    if (!FindSelf(path, self, data))
        return 0;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return NestedSize(WithBackslash(self));
}

// Counts files on all levels. Folders are not counted themselves, so a tree of empty folders gives
// 0.
int CStorageManager::GetFileCount(const QString& folder)
{
    int count = 0;
    for (const Entry& entry : ListEntries(folder, QStringLiteral("*.*")))
        count += entry.folder ? GetFileCount(WithBackslash(Child(folder, entry.name))) : 1;
    return count;
}

uint64_t CStorageManager::GetStorageAvailableAsByte(const QString& path, int)
{
    uint64_t free = 0;
    // A missing path and a failed query both give 0, which a caller cannot tell from a full
    // storage.
    if (!Exists(path) || !GetDiskFreeSpaceEx(path, nullptr, nullptr, &free))
        return 0;
    return free;
}

// Replaces both queries under one lock. An empty function brings back the engine settings as the
// source of that value.
void CStorageManager::SetPanelModelQuery(std::function<uint32_t()> modelCode, std::function<uint32_t()> osVersion)
{
    std::lock_guard lock(g_modelMutex);
    g_modelCode = std::move(modelCode);
    g_osVersion = std::move(osVersion);
}

// Exact model codes are matched first, then single bits. The order of the bit tests matters: 0x300
// has both 0x100 and 0x200 set and gets kLargestFlashBytes, while 0x201 gets 64 MB.
uint64_t CStorageManager::GetFlashTotalAsByte()
{
    const uint32_t model = ModelCode();
    switch (model) {
    case 1:
    case 8:
    case 10:
    case 11: return 4ull << 20;
    case 7: return 20ull << 20;
    default: break;
    }
    if (model & (0x1000 | 0x100))
        return kLargestFlashBytes;
    if (model & 0x200)
        return 64ull << 20;
    // For the models left over the system version decides: 8 MB for version 3, otherwise 10 MB.
    return OsVersion() == 3 ? 8ull << 20 : 10ull << 20;
}

// A calculated figure, not one asked of the file system: the model's total less the project files
// and the system folders. The project's folders are counted without their subfolders.
uint64_t CStorageManager::GetFlashAvailableAsByte()
{
    uint64_t used = GetDirSize(CProductInfo::PathText(PATH_PRJSAVE));
    for (int name : {PATH_PRJBAKDIRNAME, PATH_IMGDIRNAME, PATH_FNTDIRNAME, PATH_SNDDIRNAME})
        used += GetDirSize(FlashChild(CProductInfo::PathText(name)));
    used += SystemFolderBytes();
    return Remaining(GetFlashTotalAsByte(), used);
}

// Leaves the project's own files out of the used space, so for the same files it is never smaller
// than GetFlashAvailableAsByte.
uint64_t CStorageManager::GetFlashAvailableAsByteForProject()
{
    return Remaining(GetFlashTotalAsByte(), SystemFolderBytes());
}

bool CStorageManager::GetMemInfo(uint32_t&, _tagHMIMemInfo& info)
{
    info = _tagHMIMemInfo{};
    info.flashTotal = uint32_t(GetFlashTotalAsByte()) >> 10;
    // All figures are in KB. The free space is rounded down, so a begun KB counts as used: with a
    // 10 MB total and 1 byte used, 10240 less 10239 gives 1.
    info.flashUsed = info.flashTotal - uint32_t(GetFlashAvailableAsByte()) / 1024;
    struct Card {
        int root;
        uint32_t* total;
        uint32_t* used;
    };
    // Pairs each root with the two fields it fills, so one loop serves all the cards.
    const Card cards[] = {
        {PATH_CFCARD, &info.cfTotal, &info.cfUsed},
        {PATH_USB, &info.usbTotal, &info.usbUsed},
        {PATH_SDCARD, &info.sdTotal, &info.sdUsed},
    };
    for (const Card& card : cards) {
        uint64_t total = 0, free = 0;
        // A card that cannot be queried keeps the zeros set at the top and does not make the call
        // fail.
        if (!NimGetDiskFreeSpaceEx(CProductInfo::PathText(card.root), nullptr, &total, &free))
            continue;
        *card.total = uint32_t(total / 1024);
        *card.used = uint32_t(total / 1024 - free / 1024);
    }
    return true;
}

// ---- path utilities ------------------------------------------------------------------------

bool CStorageManager::IsValidDirectory(const QString& path, int)
{
    const DWORD attributes = GetFileAttributes(path);
    // The failure value has all bits set and would pass the folder test, so it has to be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An existing folder has no file name, so it gives an empty one and still returns true. Otherwise
// the name is what follows the last backslash, and false is returned only for an empty path.
bool CStorageManager::GetFileName(const QString& path, QString& name, int)
{
    if (path.isEmpty())
        return false;
    if (IsValidDirectory(path)) {
        name.clear();
        return true;
    }
    const qsizetype cut = path.lastIndexOf(kBackslash);
    // With no backslash beyond the first position there is nothing to split, so the file system
    // decides: an existing entry is its own name, a missing one gives none.
    if (cut <= 0)
        name = Exists(path) ? path : QString();
    else
        name = path.mid(cut + 1);
    return true;
}

bool CStorageManager::GetFilePath(const QString& path, QString& folder, int)
{
    if (path.isEmpty())
        return false;
    if (IsValidDirectory(path)) {
        folder = path;
        return true;
    }
    const qsizetype cut = path.lastIndexOf(kBackslash);
    // The counterpart of GetFileName: an existing bare name has no folder part, while a missing
    // one is taken to be a folder text itself.
    if (cut <= 0)
        folder = Exists(path) ? QString() : path;
    else
        folder = path.left(cut);
    return true;
}

// Splits in one call without the existence check of the two methods above. A text without a
// backslash that names no folder leaves both outputs as the caller set them, and the result is
// still true.
bool CStorageManager::GetFilePathName(const QString& path, QString& folder, QString& name, int)
{
    if (path.isEmpty())
        return false;
    if (IsValidDirectory(path)) {
        folder = path;
        name.clear();
        return true;
    }
    const qsizetype cut = path.lastIndexOf(kBackslash);
    if (cut >= 0) {
        folder = path.left(cut);
        name = path.mid(cut + 1);
    }
    return true;
}

// Works on the text alone and never asks the file system, so it also suits folders that do not
// exist. \S\a\b gives \S\a and b; a trailing backslash gives an empty name.
bool CStorageManager::GetFolderName(const QString& path, QString& parent, QString& name)
{
    if (path.isEmpty())
        return false;
    const qsizetype cut = path.lastIndexOf(kBackslash);
    if (cut >= 0) {
        parent = path.left(cut);
        name = path.mid(cut + 1);
    }
    return true;
}

bool CStorageManager::GetParentPath(const QString& path, QString& parent, int)
{
    if (path.isEmpty())
        return false;
    // For anything but an existing folder, the parent is the folder part of the path.
    if (!IsValidDirectory(path))
        return GetFilePath(path, parent);
    QString folder = path;
    if (folder.endsWith(kBackslash))
        folder.chop(1);
    const qsizetype cut = folder.lastIndexOf(kBackslash);
    parent = cut < 0 ? QString() : folder.left(cut);
    return true;
}

// Slashes are turned round in any case; keep only stops the closing backslash from being added.
// With a capacity of 5, a/b becomes a\b\, which fills four places and leaves one for the
// terminator; with 4 it stays a\b.
void CStorageManager::NormalizePath(bool keep, QString& path, int capacity)
{
    path.replace(QLatin1Char('/'), kBackslash);
    // The terminator needs its place too: the backslash goes in only when both fit.
    if (!keep && !path.isEmpty() && !path.endsWith(kBackslash) && path.size() + 1 < capacity)
        path += kBackslash;
}

// Judges by the name alone, without opening the file. The extension runs from the last dot and is
// compared in upper case, so clip.old.avi is a movie.
uint8_t CStorageManager::GetFileType(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(kBackslash) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return FILETYPE_NONE;
    const QString extension = name.mid(dot).toUpper();
    auto is = [&](const char* e) { return extension == QLatin1String(e); };
    // The two CSV kinds are told apart by the rest of the name, and a CSV file that fits neither
    // is FILETYPE_NONE.
    if (name.startsWith(QLatin1String("FVR"), Qt::CaseInsensitive) && (is(".CSV") || is(".CSVE")))
        return FILETYPE_RECIPE;
    // The 16 characters include the extension: an R, 11 more characters and .CSV.
    if (name.size() == 16 && name.startsWith(QLatin1Char('R'), Qt::CaseInsensitive) && is(".CSV"))
        return FILETYPE_RECIPE_RECORD;
    if (is(".AVI"))
        return FILETYPE_MOVIE;
    if (is(".JPG") || is(".JPEG"))
        return FILETYPE_MOVIESTILL;
    if (is(".MP3") || is(".WAV"))
        return FILETYPE_SOUND;
    if (is(".PDF"))
        return FILETYPE_PDF;
    return FILETYPE_NONE;
}

// Only the two movie types set the outputs. For other types they keep the caller's values, and
// true is returned all the same. The extensions come without a dot.
bool CStorageManager::GetFilePrefixPostfix(uint8_t type, QString& prefix, QString& extension)
{
    if (type == FILETYPE_MOVIE) {
        prefix = QStringLiteral("MOV");
        extension = QStringLiteral("avi");
    } else if (type == FILETYPE_MOVIESTILL) {
        prefix = QStringLiteral("STL");
        extension = QStringLiteral("jpg");
    }
    return true;
}
