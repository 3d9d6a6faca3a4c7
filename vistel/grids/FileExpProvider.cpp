/*
 * Lists the folders and files of the panel's storages for the file explorer and the recipe list.
 * ChangeFolder works out the next folder, refuses one outside the mirror, moves the storage
 * observer to it and calls List, which fills m_entries; Fetch then copies a window of the entries
 * into the page's records. IsDataChanged asks the observer for changes and either patches one
 * entry through ApplyEvent or starts again from the top. The entries, the folder and the observer
 * are shared between threads under m_lock. Favourites are kept in a list and a file of their own.
 */
#include "vistel/grids/FileExpProvider.h"

#include "include/PathType.h"
#include "kernit/storage/FileType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"
#include "vistel/grids/RecordFileObj.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

using namespace win32;

namespace {

constexpr QChar kBackslash = QLatin1Char('\\');

QString DirName(int code) { return CProductInfo::PathText(code); }

// A name as the list shows it: long names are cut.
QString ShownName(const QString& name)
{
    // Only the shown text is cut; the entry keeps the full name for opening and comparing.
    if (name.size() <= CFileExpProvider::kMaxNameChars)
        return name;
    return name.left(CFileExpProvider::kShownChars) + QStringLiteral("...");
}

// A name orders before another when its 16-bit codes do, one by one.
bool NameBefore(const QString& a, const QString& b)
{
    // Upper case therefore comes before lower case: "Z" (0x5A) orders before "a" (0x61).
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
}

// Resolves links of an existing path, so that a link inside the mirror that leads elsewhere counts
// as being elsewhere. A path that does not exist can only have its "." and ".." parts removed.
QString LocalCanonical(const QString& local)
{
    const QFileInfo info(local);
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(local);
}

}  // namespace

CFileExpProvider::CFileExpProvider(uint32_t pageSize, uint8_t kind) : CDataProvider(pageSize), m_kind(kind) {}

CFileExpProvider::~CFileExpProvider()
{
    Deregister();
}

QString CFileExpProvider::TopFolder()
{
    return CPanelPath::MirrorRoot();
}

bool CFileExpProvider::IsInsideMirror(const QString& panelPath)
{
    if (panelPath.isEmpty())
        return false;
    const QString local = CPanelPath::ToLocal(panelPath);
    if (local.isEmpty())
        return false;
    const QString root = LocalCanonical(CPanelPath::MirrorRoot());
    const QString path = LocalCanonical(local);
    // The separator is part of the comparison, because a sibling folder such as "/mirror2" would
    // otherwise pass as lying inside "/mirror".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Writes a folder in the form a favourite holds, with kPanelTop in place of the mirror root, so
// that the file does not depend on where the mirror lies. An empty folder stands for the top. A
// folder outside the mirror is returned unchanged. FavoriteFolder goes the other way.
QString CFileExpProvider::FavoritePath(const QString& folder)
{
    const QString top = TopFolder();
    if (folder.isEmpty() || folder == top)
        return QLatin1String(kPanelTop);
    if (folder.startsWith(top + kBackslash))
        return QLatin1String(kPanelTop) + folder.mid(top.size());
    return folder;
}

// Turns a favourite's path back into a folder; an empty result stands for the top. A path that
// begins with kPanelTop or with a backslash is placed below the mirror root. Any other path is
// returned as it is, so callers still have to test the result with IsInsideMirror.
QString CFileExpProvider::FavoriteFolder(const QString& favorite)
{
    const QString panelTop = QLatin1String(kPanelTop);
    QString rest;
    // The prefix must be followed by a backslash or the end, so a longer name that merely begins
    // the same does not match. The size is compared first because at() may not be asked for the
    // position past the end.
    if (favorite.startsWith(panelTop, Qt::CaseInsensitive) &&
        (favorite.size() == panelTop.size() || favorite.at(panelTop.size()) == kBackslash))
        rest = favorite.mid(panelTop.size());
    else if (favorite.startsWith(kBackslash))
        rest = favorite;
    else
        return favorite;
    // Without trailing backslashes a path naming only the top ends up empty, as the top is
    // expected to be.
    while (rest.endsWith(kBackslash))
        rest.chop(1);
    return rest.isEmpty() ? QString() : TopFolder() + rest;
}

bool CFileExpProvider::Open()
{
    // Set before the folder is listed: List stops at its first entry while this is 0.
    m_running = 1;
    return ChangeFolder(QString());
}

void CFileExpProvider::Close()
{
    Deregister();
    m_running = 0;
}

// Gives the observer back, if there is one. ChangeFolder calls this with m_lock already held, so
// the lock has to be a recursive one.
void CFileExpProvider::Deregister()
{
    // A file task's worker changes the folder while the refresh thread asks
    // the observer for changes: the observer is kept under the lock.
    std::lock_guard lock(m_lock);
    if (m_observer == CStorageManager::kNoObserver)
        return;
    if (CStorageManager* storage = CStorageManager::GetInstance())
        storage->DeregisterObserver(m_observer);
    // Forgotten even when there is no storage manager, so a second call does nothing.
    m_observer = CStorageManager::kNoObserver;
}

uint32_t CFileExpProvider::GetEntryCount()
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_entries.size());
}

bool CFileExpProvider::SetSortOrder(uint16_t key, uint8_t descending)
{
    // Other keys leave the order as it was. The entries are not rearranged here; a new key or
    // direction takes effect at the next List.
    if (key == 1 || key == 2 || key == 4 || key == 5 || key == 7) {
        m_sortKey = uint8_t(key);
        m_sortDirection = descending ? 1 : 0;
    }
    return false;
}

void CFileExpProvider::ResetSortOrder()
{
    // Only a change back from descending is flagged. The sort key itself is kept.
    if (m_sortDirection != 0)
        m_sortChanged = 1;
    m_sortDirection = 0;
}

void CFileExpProvider::SetFilter(uint16_t kind, uint8_t value)
{
    m_filterKind = uint8_t(kind);
    m_filterValue = value;
}

bool CFileExpProvider::SetFilterText(const QString& pattern)
{
    // A pattern is matched against names in the listed folder; one that
    // names another folder would list it instead.
    if (pattern.isEmpty() || !platform::IsSinglePathComponent(pattern)) {
        platform::DebugLog(QStringLiteral("file filter refused (not a name pattern): ") + pattern);
        return false;
    }
    // Used by the next List, and only while a sort key is set; without one every name is searched
    // for.
    m_pattern = pattern;
    return true;
}

void CFileExpProvider::SelectAll()
{
    std::lock_guard lock(m_lock);
    // Counts down with the test before the decrement, so the unsigned index does not wrap and an
    // empty list selects nothing.
    for (size_t i = m_entries.size(); i-- > 0;)
        SelectRecord(true, uint32_t(i));
}

// Goes to the folder named by given: empty for the top, "." to reload, ".." for the parent,
// otherwise a name below the current folder, or a whole path when m_absoluteNext is set. False
// means that the folder was refused or that favourites were listed instead. The observer is
// registered before the listing is read, so a change made in between is still reported.
bool CFileExpProvider::ChangeFolder(const QString& given)
{
    QString name = given;
    // Recipe files are shown at most one step below the storages, so going up always ends at the
    // top.
    if (m_kind == kRecipeFiles && name == QLatin1String(".."))
        name.clear();

    const QString top = TopFolder();
    QString next;
    if (name.isEmpty()) {
        next = top;
    } else if (name == QLatin1String(".")) {
        if (m_kind != kFiles)
            return false;
        next = m_folder.isEmpty() ? top : m_folder;
    } else if (name == QLatin1String("..")) {
        // Above a storage folder lies the list of storages, never the
        // folder that holds the mirror.
        const QString rest = m_folder.startsWith(top) ? m_folder.mid(top.size()) : QString();
        const qsizetype cut = m_folder.lastIndexOf(kBackslash);
        // With top T, "T\USB\a" leaves the rest "\USB\a" with two backslashes and goes up to
        // "T\USB"; "T\USB" leaves only one and goes to T itself.
        next = rest.count(kBackslash) <= 1 || cut < top.size() ? top : m_folder.left(cut);
    } else if (m_absoluteNext) {
        // The flag holds for one change only; the next name is again taken relative to the current
        // folder.
        m_absoluteNext = false;
        next = name;
        while (next.size() > 1 && CPanelPath::IsSeparator(next.back()))
            next.chop(1);
    } else {
        next = CPanelPath::Join(m_folder.isEmpty() ? top : m_folder, name);
        if (next.isEmpty())
            return false;
        // For recipes, entering a storage leads straight to its recipe folder.
        if (m_kind == kRecipeFiles && (name.contains(DirName(PATH_USBDIRNAME)) ||
                                       name.contains(DirName(PATH_CFDIRNAME)) || name.contains(DirName(PATH_SDDIRNAME))))
            next = CPanelPath::Join(next, QLatin1String(kRecipeFolder));
    }
    // Every route above ends here, so a whole path or a name with ".." in it is held to the same
    // limit before anything is observed or listed.
    if (!IsInsideMirror(next)) {
        platform::DebugLog(QStringLiteral("explorer folder refused (outside the storages): ") + next);
        return false;
    }

    if (CStorageManager::IsValidDirectory(next)) {
        // Held over both the observer and the folder, so that a refresh never matches an event of
        // the new folder against the name of the old one.
        std::lock_guard lock(m_lock);
        // m_observer holds a single id, so the old observer must be given back before the new id
        // is stored.
        Deregister();
        // Favourites come from several folders, so this view has no observer, and m_folder stays
        // as it was.
        if (m_favoritesView) {
            ListFavorites();
            return false;
        }
        if (CStorageManager* storage = CStorageManager::GetInstance()) {
            const uint8_t id = storage->RegisterObserver(next, m_kind != kFiles, false, 0, 0, nullptr);
            if (id == CStorageManager::kNoObserver)
                return false;
            m_observer = id;
        }
        // The selection names entries of the old listing by their place in
        // it: kept, it would select whatever stands there in the new folder.
        // A reload of the same folder (a file task's worker reloads after
        // each file) leaves the folder text alone, which others read.
        if (next != m_folder) {
            ClearSelection();
            m_folder = next;
        }
    } else if (m_kind == kFiles) {
        return false;
    }
    if (m_folder.isEmpty()) {
        std::lock_guard lock(m_lock);
        m_folder = top;
    }
    List();
    return true;
}

// Copies what the search found into the entry. The title is left to the caller, because reading it
// means opening the file.
void CFileExpProvider::FillEntry(Entry& entry, const WIN32_FIND_DATA& data) const
{
    entry.attributes = data.dwFileAttributes;
    entry.created = data.ftCreationTime;
    entry.accessed = data.ftLastAccessTime;
    entry.written = data.ftLastWriteTime;
    // The size comes in two halves: high 1 and low 0 make 4294967296 bytes.
    entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.name = data.cFileName;
    entry.display = ShownName(data.cFileName);
    entry.folder = m_folder;
}

// Decides whether an entry belongs in the listing, and may set its shown name. At the top only
// storage folders pass, so anything else lying in the mirror root stays out of sight. A kind other
// than recipes and files accepts nothing.
bool CFileExpProvider::Accept(Entry& entry) const
{
    const bool folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool atTop = IsAtTop();
    if (m_kind == kRecipeFiles) {
        if (!folder)
            return CStorageManager::GetFileType(entry.name) == FILETYPE_RECIPE;
        if (!atTop)
            return false;
        for (int code : {PATH_USBDIRNAME, PATH_CFDIRNAME}) {
            const QString storageName = DirName(code);
            if (!entry.name.contains(storageName))
                continue;
            uint8_t storage = 0, attached = 0;
            CStorageManager::CheckPath(storageName, 0, 0, storage, attached);
            // The storage must be attached and the name must match exactly; a longer name that
            // only contains it is refused rather than tried against the next storage.
            if (attached == 1 && entry.name == storageName) {
                entry.display = storageName;
                return true;
            }
            return false;
        }
        return entry.name.contains(DirName(PATH_SDDIRNAME));
    }
    if (m_kind == kFiles) {
        if (entry.attributes & FILE_ATTRIBUTE_HIDDEN)
            return false;
        if (!atTop)
            return true;
        if (!folder)
            return false;
        // Relies on the storage codes between these two being consecutive numbers.
        for (int code = PATH_CFDIRNAME; code <= PATH_USB3DIRNAME; ++code) {
            if (entry.name == DirName(code))
                return true;
        }
        return false;
    }
    return false;
}

// Reads the title a recipe file gives near its start, as the third and fourth of its tokens. The
// result is empty for other file types, for files that cannot be read and for files without a
// title there.
QString CFileExpProvider::ReadTitle(const QString& name) const
{
    if (CStorageManager::GetFileType(name) != FILETYPE_RECIPE)
        return QString();
    const QString path = CPanelPath::Join(m_folder, name);
    if (path.isEmpty() || CStorageManager::NimGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES)
        return QString();
    // The engine writes "Date"; files made by hand may say "DATE".
    static const uint8_t kSignatures[2][4] = {{'D', 'a', 't', 'e'}, {'D', 'A', 'T', 'E'}};
    QByteArray buffer;
    // The second spelling is tried only if the first gives less than one 16-bit unit.
    for (const uint8_t* signature : kSignatures) {
        if ((buffer = CStorageManager::GetFileBuffer(path, signature, 1)).size() >= 2)
            break;
    }
    // An empty buffer must not go on: its length below would be -1, which fromUtf16 takes as text
    // running up to a null character.
    if (buffer.size() < 2)
        return QString();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.constData()),
                                            buffer.size() / 2 - 1);
    // Date, its value, Title, its value, and more after it: a title cut
    // off by the end of the file is not taken.
    QStringList tokens;
    const int count = CStorageManager::XTokenString(text, QStringLiteral("\t,"), tokens, 5, 1, 1, 0, 1);
    if (count > 4 && tokens[2].compare(QLatin1String("TITLE"), Qt::CaseInsensitive) == 0)
        return ShownName(tokens[3]);
    return QString();
}

// Reads m_folder anew into m_entries and tells whether the search ran to its end. Without a sort
// key the entries stay in the order found; with one, folders come before files.
bool CFileExpProvider::List()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
    const bool sorted = m_sortKey != 0;
    const QString search = CPanelPath::Join(m_folder, sorted ? m_pattern : QStringLiteral("*"));
    std::vector<Entry> folders, files;
    bool complete = true;
    WIN32_FIND_DATA data;
    HANDLE find = search.isEmpty() ? INVALID_HANDLE_VALUE : CStorageManager::NimFindFirstFile(search, &data);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty folder is a complete listing.
        complete = platform::GetLastError() == ERROR_FILE_NOT_FOUND;
    } else {
        do {
            // Lets a closed provider stop in the middle of a long folder.
            if (!m_running)
                break;
            // This also drops the "." and ".." entries of the search.
            if (data.cFileName.startsWith(QLatin1Char('.')))
                continue;
            // The panel has no links; one here could lead out of the
            // storages, so it is never shown, opened or copied.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                !platform::IsSinglePathComponent(data.cFileName))
                continue;
            Entry entry;
            FillEntry(entry, data);
            // A kind other than kFiles is filtered only while a sort key is set.
            if ((sorted || m_kind == kFiles) && !Accept(entry))
                continue;
            if (m_readTitles == 1)
                entry.title = ReadTitle(entry.name);
            if (!sorted) {
                m_entries.push_back(std::move(entry));
                continue;
            }
            std::vector<Entry>& list = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : files;
            auto at = list.begin();
            for (; at != list.end(); ++at) {
                const bool before = m_sortKey == 1 && NameBefore(entry.name, at->name);
                // Ascending stops at the first name the new one precedes, descending at the first
                // it does not precede. Inserting B into C, A in descending order passes C, stops
                // at A and gives C, B, A. With a key other than 1 before stays false, so ascending
                // appends and descending inserts at the front.
                if (before != (m_sortDirection == 1))
                    break;
            }
            list.insert(at, std::move(entry));
        } while (FindNextFile(find, &data));
        // Read before FindClose, which could replace the last error.
        complete = platform::GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(find);
    }
    // A sorted listing that broke off is dropped as a whole; an unsorted one keeps the entries
    // read so far.
    if (sorted && complete) {
        for (Entry& entry : folders)
            m_entries.push_back(std::move(entry));
        for (Entry& entry : files)
            m_entries.push_back(std::move(entry));
    }
    // Makes the next IsDataChanged report the new listing.
    m_changed = 1;
    return complete;
}

void CFileExpProvider::ListFavorites()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
    for (const CFavoritesFile::Favorite& favorite : m_favorites) {
        Entry entry;
        // The name carries the whole path of the favourite; only the shown texts are cut.
        entry.name = favorite.path;
        entry.display = ShownName(favorite.path);
        entry.title = ShownName(favorite.path);
        m_entries.push_back(std::move(entry));
    }
    m_changed = 1;
}

// Copies one entry into a record, field by field. Callers hold m_lock, since both the entry and
// m_folder may be replaced by another thread.
void CFileExpProvider::FillRecord(CRecordFileObj& record, uint32_t index, const Entry& entry) const
{
    record.SetFilled(true);
    record.SetField(CRecordFileObj::kTagField, &index, sizeof index, 1);
    record.SetField(CRecordFileObj::kIndexText, &index, sizeof index, 1);
    // Text lengths are given in bytes, two per UTF-16 unit and without a terminator: "abc" is 6.
    record.SetField(CRecordFileObj::kName, entry.display.utf16(), uint32_t(entry.display.size() * 2), 1);
    record.SetField(CRecordFileObj::kFullName, entry.name.utf16(), uint32_t(entry.name.size() * 2), 1);
    // Only the low byte is passed on; the folder bit 0x10 and the hidden bit 0x02 lie within it.
    const uint8_t attributes = uint8_t(entry.attributes);
    record.SetField(CRecordFileObj::kAttributes, &attributes, 1, 1);
    record.SetField(CRecordFileObj::kSizeText, &entry.size, sizeof entry.size, 1);
    record.SetField(CRecordFileObj::kCreated, &entry.created, sizeof entry.created, 1);
    record.SetField(CRecordFileObj::kWritten, &entry.written, sizeof entry.written, 1);
    record.SetField(CRecordFileObj::kAccessed, &entry.accessed, sizeof entry.accessed, 1);
    record.SetField(CRecordFileObj::kTitle, entry.title.utf16(), uint32_t(entry.title.size() * 2), 1);
    record.SetField(CRecordFileObj::kFolder, m_folder.utf16(), uint32_t(m_folder.size() * 2), 1);
}

bool CFileExpProvider::Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records)
{
    std::lock_guard lock(m_lock);
    if (records)
        *records = &m_records;
    const size_t count = m_entries.size();
    // A start past the end, as after files were deleted, is moved to the last entry: with 5
    // entries and first 9, record 0 shows entry 4.
    const size_t start = count == 0 ? 0 : std::min<size_t>(first, count - 1);
    for (size_t i = 0; i < m_records.size(); ++i) {
        auto* record = dynamic_cast<CRecordFileObj*>(m_records[i]);
        if (!record)
            continue;
        const size_t index = start + i;
        if (index < count) {
            FillRecord(*record, uint32_t(index), m_entries[index]);
            // The records are reused for other entries when the window moves, so the selection
            // mark has to be set anew each time.
            _MarkRecord(record, true);
        } else {
            record->SetFilled(false);
            record->ClearSelectedMark();
        }
    }
    return true;
}

// Makes a record outside the page for one entry. An index past the end gives an empty record, not
// null.
std::unique_ptr<CRecordFileObj> CFileExpProvider::NewEntryRecord(uint32_t index)
{
    std::lock_guard lock(m_lock);
    auto record = std::make_unique<CRecordFileObj>();
    if (index < m_entries.size())
        FillRecord(*record, index, m_entries[index]);
    else
        record->SetFilled(false);
    return record;
}

// Brings one entry up to date without listing the folder again: code 3 refreshes it, 4 adds it and
// 5 removes it.
void CFileExpProvider::ApplyEvent(const QString& path, uint8_t code)
{
    // The storage service names the entry of the observed folder; a whole
    // path must lie in that folder.
    QString name = path;
    if (path.contains(kBackslash)) {
        QString parent;
        CStorageManager::GetFolderName(path, parent, name);
        if (parent.compare(m_folder, Qt::CaseInsensitive) != 0)
            return;
    }
    if (name.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    auto same = [&](const Entry& entry) { return entry.name == name; };
    auto found = std::find_if(m_entries.begin(), m_entries.end(), same);
    if (code == 5) {
        if (found != m_entries.end())
            m_entries.erase(found);
        return;
    }
    // The event gives only a name, so the entry's present state is read from the storage. If it
    // has gone by now, nothing is changed.
    WIN32_FIND_DATA data;
    const QString search = CPanelPath::Join(m_folder, name);
    HANDLE find = search.isEmpty() ? INVALID_HANDLE_VALUE : CStorageManager::NimFindFirstFile(search, &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    FindClose(find);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return;
    if (code == 3 && found != m_entries.end()) {
        const QString title = found->title;
        FillEntry(*found, data);
        // A name already in the list is not added twice, and a new one passes the same Accept test
        // as in List.
        found->title = title;
    } else if (code == 4 && found == m_entries.end() && !data.cFileName.startsWith(QLatin1Char('.'))) {
        Entry entry;
        FillEntry(entry, data);
        if (!Accept(entry))
            return;
        if (m_readTitles == 1)
            entry.title = ReadTitle(entry.name);
        m_entries.push_back(std::move(entry));
    }
}

bool CFileExpProvider::IsDataChanged()
{
    CStorageManager* storage = CStorageManager::GetInstance();
    std::lock_guard lock(m_lock);
    // One event is taken per call, so several changes are worked off over successive refreshes.
    if (storage && m_observer != CStorageManager::kNoObserver) {
        const uint8_t state = storage->ObserveStorage(m_observer);
        if (state == 2) {
            QString path;
            uint8_t code = 0;
            if (!storage->GetObservedTask(m_observer, path, code))
                return false;
            // Only the low four bits hold the code: 0x14 counts as 4.
            code &= 0x0F;
            if (code < 3 || code > 5)
                return false;
            ApplyEvent(path, code);
            return true;
        }
        if (state == 3) {
            // Here the listing is not patched but begun again, from the top and with a new
            // observer.
            Open();
            return true;
        }
    }
    // Read and cleared in one step, so a listing is reported once. The returns above leave the
    // flag for a later call.
    return m_changed.exchange(0) != 0;
}

int CFileExpProvider::AddFavorite(const QString& name, const QString& path)
{
    if (m_favorites.size() >= kMaxFavorites || name.size() > CFavoritesFile::kMaxChars ||
        path.size() > CFavoritesFile::kMaxChars)
        return 0;
    const QString folder = FavoriteFolder(path);
    // An empty folder is the top itself and needs no check.
    if (!folder.isEmpty() && !IsInsideMirror(folder)) {
        platform::DebugLog(QStringLiteral("favourite refused (outside the storages): ") + path);
        return 0;
    }
    const CFavoritesFile::Favorite favorite{name, path};
    const QString file = QLatin1String(kFavoritesFile);
    QByteArray bytes;
    {
        // The braces close the file before SaveFile writes to it.
        QFile existing(CPanelPath::ToLocal(file));
        if (existing.open(QIODevice::ReadOnly))
            bytes = existing.readAll();
    }
    // The new block goes behind the existing bytes, with the number of favourites held so far as
    // its index: with three held it is 3.
    bytes += CFavoritesFile::FormatBlock(int(m_favorites.size()), favorite);
    const QString local = CPanelPath::ToLocal(file);
    QDir().mkpath(QFileInfo(local).path());
    if (!SaveFile(file, bytes.constData(), uint64_t(bytes.size())))
        platform::DebugLog(QStringLiteral("favourites file not written: ") + local);
    // The favourite is kept for this run even if the file could not be written.
    m_favorites.push_back(favorite);
    return 0;
}

void CFileExpProvider::RemoveFavorites(const std::vector<QString>& paths)
{
    const size_t before = m_favorites.size();
    // Favourites are matched by path, so two with the same path both go.
    std::erase_if(m_favorites, [&](const CFavoritesFile::Favorite& favorite) {
        return std::find(paths.begin(), paths.end(), favorite.path) != paths.end();
    });
    if (m_favorites.size() == before)
        return;
    // The whole file is written again, which renumbers the blocks. Removing the last favourite
    // leaves an empty file, which LoadFavorites deletes.
    const QByteArray bytes = CFavoritesFile::Format(m_favorites);
    if (!SaveFile(QLatin1String(kFavoritesFile), bytes.constData(), uint64_t(bytes.size())))
        platform::DebugLog(QStringLiteral("favourites file not written: ") + QLatin1String(kFavoritesFile));
}

void CFileExpProvider::LoadFavorites()
{
    const QString file = QLatin1String(kFavoritesFile);
    QFile in(CPanelPath::ToLocal(file));
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return;
    // Cleared only once the file is open, so a missing file leaves the present list as it is.
    m_favorites.clear();
    // No favourite is longer than a block of three short lines.
    const QByteArray bytes = in.read(qint64(kMaxFavorites) * 4 * (CFavoritesFile::kMaxChars + 4) * 2);
    in.close();
    // Two bytes hold at most a byte-order mark, so the file has no favourite and is removed.
    if (bytes.size() <= 2) {
        if (CStorageManager* storage = CStorageManager::GetInstance())
            storage->NimDeleteFile(file);
        else
            DeleteFile(file);
        return;
    }
    for (CFavoritesFile::Favorite& favorite : CFavoritesFile::Parse(bytes, kMaxFavorites)) {
        const QString folder = FavoriteFolder(favorite.path);
        // The file can hold paths that AddFavorite never checked, so each is tested again. One
        // left out stays in the file until RemoveFavorites rewrites it.
        if (!folder.isEmpty() && !IsInsideMirror(folder)) {
            platform::DebugLog(QStringLiteral("favourite left out (outside the storages): ") + favorite.path);
            continue;
        }
        m_favorites.push_back(std::move(favorite));
    }
}
