/*
 * Shows the panel's folders or a list of favourites and copies, moves or deletes the selected
 * entries on a worker thread. Mark stores paths in the clipboard, Paste starts a task on them, and
 * the delete command uses the same list. MakeDrawRegion joins a finished worker and then brings
 * title, footer and progress up to date before the base class draws. The grid lock guards the
 * worker and the view state, and m_listLock guards the clipboard and the list of skipped entries;
 * where both are held, the grid lock comes first.
 */
#include "vistel/grids/DataGridFileExpObj.h"

#include "formulon/mediator/RcpInfoMediator.h"
#include "include/DeviceInfo.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/FileType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"
#include "tagpool/access/ActionMemWrap.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/RecordFileObj.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Stands before the shown name of a folder and tells it from a file; it has to come off before a
// path is built.
constexpr QLatin1StringView kDirMark("<DIR> ");

// Resolves links and dots so that two spellings of one folder compare equal. Qt gives an empty
// canonical path for something that does not exist, and then the cleaned text serves instead.
QString Canonical(const QString& panelPath)
{
    const QString local = CPanelPath::ToLocal(panelPath);
    if (local.isEmpty())
        return QString();
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(local) : canonical;
}

// Whether inner is outer or lies in its tree, on whole components.
bool IsSameOrInside(const QString& inner, const QString& outer)
{
    const QString a = Canonical(inner), b = Canonical(outer);
    // The added slash keeps siblings apart: "/a/bc" starts with "/a/b" but does not lie in it. A
    // path without a local form counts as not inside.
    return !a.isEmpty() && !b.isEmpty() && (a == b || a.startsWith(b + QLatin1Char('/')));
}

// The part after the last backslash: a file's or a folder's own name.
QString LastComponent(const QString& panelPath)
{
    // Without a backslash lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
    return panelPath.mid(panelPath.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool Exists(const QString& panelPath)
{
    return CStorageManager::NimGetFileAttributes(panelPath) != win32::INVALID_FILE_ATTRIBUTES;
}

}  // namespace

CDataGridFileExpObj::CDataGridFileExpObj(QPainter* drawDC, uint32_t depth, CGraphic* screen, uint16_t columnCount,
                                         uint16_t rowCount)
    : CDataGridFileExplorer(drawDC, depth, screen, true, true, columnCount, rowCount, kFiles)
{
}

// The worker uses this object, and destroying a std::thread that is still joinable would end the
// program.
CDataGridFileExpObj::~CDataGridFileExpObj() { StopTask(); }

void CDataGridFileExpObj::Close()
{
    // The worker must be joined before the base class closes what its file steps use.
    StopTask();
    CDataGridFileExplorer::Close();
    if (CProjectProperty* property = CProjectProperty::GetInstance()) {
        property->EnableGraphicRecipe(false);
        property->EnableGraphicMoviePlayer(false);
    }
}

void CDataGridFileExpObj::SetLabelTexts(const QString& title, const QString& footer)
{
    std::lock_guard lock(_GridLock());
    m_topTitle = title;
    m_folderFooter = footer;
    // While favourites are shown the new texts are only kept; Navigate and the next refresh bring
    // them back with the folder view.
    if (!m_favoritesView) {
        m_title = title;
        m_footerText = footer;
    }
}

QString CDataGridFileExpObj::GetTitle() const
{
    std::lock_guard lock(const_cast<CDataGridFileExpObj*>(this)->_GridLock());
    return m_title;
}

QString CDataGridFileExpObj::GetFooterText() const
{
    std::lock_guard lock(const_cast<CDataGridFileExpObj*>(this)->_GridLock());
    return m_footerText;
}

CFileExpProvider* CDataGridFileExpObj::Files() const { return dynamic_cast<CFileExpProvider*>(m_pProvider.get()); }

bool CDataGridFileExpObj::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    // Runs before the grid lock is taken: the worker's last steps may need that lock, so joining
    // while holding it could wait forever.
    ReapFinishedTask();
    {
        std::lock_guard lock(_GridLock());
        CFileExpProvider* files = Files();
        if (files && !m_favoritesView) {
            // The title names the folder shown.
            QString parent, name;
            // At the top the name stays empty and the configured title is shown.
            if (!files->IsAtTop())
                CStorageManager::GetFolderName(files->GetCurrentFolder(), parent, name);
            m_title = name.isEmpty() ? m_topTitle : name;
        }
        auto* title = m_header.empty() ? nullptr : dynamic_cast<CCellTextObj*>(m_header.front());
        if (title && title->GetShownText() != m_title) {
            title->SetText(m_title);
            title->Invalidate();
        }
        // The first footer cell shows the running task's progress in white
        // on red, and the footer text again once the task has ended.
        auto* footer = m_footer.empty() ? nullptr : dynamic_cast<CCellTextObj*>(m_footer.front());
        if (footer) {
            const QString progress = ProgressText();
            const QString shown = progress.isEmpty() ? m_footerText : progress;
            // Colours change only when progress starts or ends, not with each new count;
            // m_footerShowsProgress remembers which state the cell is in.
            if (!progress.isEmpty() && !m_footerShowsProgress) {
                footer->SetBkClr(kProgressBackground);
                footer->SetFontClr(kProgressText);
                m_footerShowsProgress = true;
                footer->Invalidate();
            } else if (progress.isEmpty() && m_footerShowsProgress) {
                footer->RestoreDefaultColors();
                m_footerShowsProgress = false;
                footer->Invalidate();
            }
            if (footer->GetShownText() != shown) {
                footer->SetText(shown);
                footer->Invalidate();
                if (!progress.isEmpty())
                    ChangeGridState();
            }
        }
    }
    return CDataGridFileExplorer::MakeDrawRegion(region, addToRegion);
}

QString CDataGridFileExpObj::ProgressText() const
{
    // One copy of the task serves the whole switch, as another thread may change it meanwhile.
    // With 3 of 12 files copied the text is "3/12 Files Copying..."; an empty text means that no
    // task runs.
    const uint32_t task = m_task;
    const char* verb = nullptr;
    switch (task) {
    case kStopping: return QStringLiteral("Stop...");
    case kCopy: verb = "Copying"; break;
    case kMove: verb = "Moving"; break;
    case kDelete: verb = "Removing"; break;
    default: return QString();
    }
    return QStringLiteral("%1/%2 Files %3...").arg(m_done.load()).arg(m_total.load()).arg(QLatin1String(verb));
}

std::vector<QString> CDataGridFileExpObj::GetClipboard() const
{
    std::lock_guard lock(m_listLock);
    // Returns a copy, so a worker can go through its list without the lock while a later Mark
    // fills the clipboard anew.
    return m_clipboard;
}

std::vector<QString> CDataGridFileExpObj::GetSkipped() const
{
    std::lock_guard lock(m_listLock);
    return m_skipped;
}

std::vector<QString> CDataGridFileExpObj::SelectedPaths() const
{
    std::vector<QString> paths;
    CFileExpProvider* files = Files();
    // The favourites view lists favourites, not entries of a folder.
    if (!files || m_favoritesView)
        return paths;
    // The selection holds entry indexes, so it is read and turned into records under one hold of
    // the provider's lock.
    files->Lock();
    for (uint32_t index : files->GetSelection()) {
        std::unique_ptr<CRecordFileObj> record = files->NewEntryRecord(index);
        // The entry that leads to the parent folder is passed over, so it cannot be copied, moved
        // or deleted.
        if (!record || !record->IsFilled() || record->Name().startsWith(QLatin1String("<DIR> ..")))
            continue;
        QString name = record->FullName();
        name.remove(kDirMark);
        if (name.isEmpty() || name == QLatin1String(".."))
            continue;
        paths.push_back(CPanelPath::Join(record->Folder(), name));
    }
    files->Unlock();
    return paths;
}

std::vector<QString> CDataGridFileExpObj::SelectedFavorites() const
{
    std::vector<QString> paths;
    CFileExpProvider* files = Files();
    if (!files)
        return paths;
    files->Lock();
    // For a favourite the full name is its whole path, so nothing is joined or stripped here.
    for (uint32_t index : files->GetSelection()) {
        std::unique_ptr<CRecordFileObj> record = files->NewEntryRecord(index);
        if (record && record->IsFilled())
            paths.push_back(record->FullName());
    }
    files->Unlock();
    return paths;
}

bool CDataGridFileExpObj::OpenSelected()
{
    std::lock_guard lock(_GridLock());
    CFileExpProvider* files = Files();
    if (!files)
        return false;
    std::unique_ptr<CRecordFileObj> record;
    {
        files->Lock();
        const std::set<uint32_t>& selection = files->GetSelection();
        // The set is ordered, so with several entries selected the one with the lowest index is
        // opened.
        if (!selection.empty())
            record = files->NewEntryRecord(*selection.begin());
        files->Unlock();
    }
    // No entry is selected, but a footer cell may be, and OpenFooter finds that out from the
    // grid's own selection.
    if (!record || !record->IsFilled())
        return OpenFooter();
    if (record->Name().startsWith(kDirMark)) {
        // Indexes chosen in this folder would name other entries in the next one.
        files->ClearSelection();
        // The name on disk: a long name is shown cut.
        files->ChangeFolder(record->FullName());
        _GoToFirstPage();
        return true;
    }
    if (m_favoritesView) {
        // The favourite's whole path: the list shows a long one cut.
        Navigate(true, record->FullName(), true);
        return true;
    }
    // A plain file is not opened here; OpenFooter returns false for a cell that shows a record.
    return OpenFooter();
}

bool CDataGridFileExpObj::OpenFooter()
{
    if (m_selection.empty())
        return false;
    CGridComponent* first = m_selection.front();
    CRecordObj* record = nullptr;
    first->GetRecord(&record);
    // A cell with a record belongs to the list; only cells without one can be part of the footer.
    if (record)
        return false;
    // The first selected footer cell switches between the two views. Another cell without a record
    // changes nothing, yet the call still returns true.
    if (std::find(m_footer.begin(), m_footer.end(), first) != m_footer.end()) {
        if (m_favoritesView)
            Navigate(false, QStringLiteral("."), false);
        else
            ShowFavorites();
    }
    return true;
}

void CDataGridFileExpObj::ShowFavorites()
{
    CFileExpProvider* files = Files();
    if (!files)
        return;
    std::lock_guard lock(_GridLock());
    files->SetFavoritesView(true);
    // The folder "." keeps the place and makes the provider list again, now with the favourites
    // view set.
    files->ChangeFolder(QStringLiteral("."));
    m_favoritesView = true;
    // The two default texts trade places: the footer carries the title's text, because selecting
    // it now leads back to the folders.
    m_title = QLatin1String(kDefaultFooter);
    m_footerText = QLatin1String(kDefaultTitle);
    files->ClearSelection();
    _GoToFirstPage();
}

void CDataGridFileExpObj::Navigate(bool favorites, const QString& path, bool absolute)
{
    CFileExpProvider* files = Files();
    if (!files)
        return;
    std::lock_guard lock(_GridLock());
    // Three cases share this method: the list of favourites, the folder of one favourite
    // (absolute), and a folder given by its path. ShowFavorites takes the grid lock again, so that
    // lock has to be recursive.
    if (favorites && !absolute) {
        ShowFavorites();
        return;
    }
    bool changed = false;
    files->SetFavoritesView(false);
    if (!favorites) {
        // An empty path and the default title both mean the folder that the provider already
        // stands in.
        changed = files->ChangeFolder(path.isEmpty() || path == QLatin1String(kDefaultTitle) ? QStringLiteral(".")
                                                                                               : path);
        // The folder shown before the favourites may have gone meanwhile.
        if (!changed && m_favoritesView)
            changed = files->ChangeFolder(QString());
    } else {
        const QString folder = CFileExpProvider::FavoriteFolder(path);
        if (folder.isEmpty()) {
            changed = files->ChangeFolder(QString());
        } else {
            // The flag is meant for this one change of folder and is taken back at once, so later
            // names are not read as absolute.
            files->SetAbsoluteNext(true);
            changed = files->ChangeFolder(folder);
            files->SetAbsoluteNext(false);
        }
        if (!changed) {
            // A favourite whose folder is gone, or lies outside the
            // storages, leaves the favourites shown.
            platform::DebugLog(QStringLiteral("favourite not opened (no such folder in the storages): ") + path);
            ShowFavorites();
            return;
        }
    }
    // The view and the footer change only after the provider accepted the folder.
    if (changed) {
        m_favoritesView = false;
        m_footerText = m_folderFooter;
    }
    files->ClearSelection();
    _GoToFirstPage();
}

void CDataGridFileExpObj::Mark(uint32_t mode)
{
    if (m_favoritesView)
        return;
    // Collected before m_listLock is taken, so the provider's lock is not requested while the list
    // is held. An empty selection empties the clipboard.
    std::vector<QString> paths = SelectedPaths();
    {
        std::lock_guard lock(m_listLock);
        m_clipboard = std::move(paths);
    }
    // Mode 1 makes the next Paste a move; other values make it a copy.
    m_pasteMode = mode;
    ClearSelections();
}

void CDataGridFileExpObj::Paste()
{
    if (m_favoritesView)
        return;
    bool empty;
    {
        std::lock_guard lock(m_listLock);
        empty = m_clipboard.empty();
    }
    // The list lock is already released: StartTask takes the grid lock first and the list lock
    // second, and holding the list here would turn that order round. The clipboard is kept, so the
    // same files can be pasted again.
    if (!empty)
        StartTask(m_pasteMode == 1 ? kMove : kCopy);
    ClearSelections();
}

void CDataGridFileExpObj::DeleteSelected()
{
    if (m_favoritesView) {
        // Removes the favourites; their folders stay.
        {
            std::lock_guard lock(m_listLock);
            m_clipboard.clear();
        }
        if (CFileExpProvider* files = Files())
            files->RemoveFavorites(SelectedFavorites());
        // Neither a folder nor an absolute path is asked for, so this lists the favourites again
        // without the removed ones.
        Navigate(true, QStringLiteral("."), false);
        return;
    }
    std::vector<QString> paths = SelectedPaths();
    {
        std::lock_guard lock(m_listLock);
        // The delete task takes its work from the clipboard, so paths marked earlier for a copy or
        // move are lost.
        m_clipboard = std::move(paths);
    }
    StartTask(kDelete);
    ClearSelections();
}

void CDataGridFileExpObj::CancelFileTask()
{
    // Blocks until the worker has left its current file step, so the clipboard is cleared only
    // after the task has ended.
    StopTask();
    {
        std::lock_guard lock(m_listLock);
        m_clipboard.clear();
    }
    ClearSelections();
    Reload();
}

void CDataGridFileExpObj::GoUpFolder()
{
    // Favourites have no parent folder to go to.
    if (m_favoritesView)
        return;
    if (CFileExpProvider* files = Files()) {
        // The refresh thread fetches the folder and its selection under the
        // grid lock.
        std::lock_guard lock(_GridLock());
        files->ClearSelection();
        files->SetFavoritesView(false);
        files->ChangeFolder(QStringLiteral(".."));
        _GoToFirstPage();
    }
}

void CDataGridFileExpObj::GoTopFolder()
{
    if (m_favoritesView)
        return;
    if (CFileExpProvider* files = Files()) {
        // The refresh thread fetches the folder and its selection under the
        // grid lock.
        std::lock_guard lock(_GridLock());
        files->ClearSelection();
        files->SetFavoritesView(false);
        // An empty name asks the provider for the top, where GoUpFolder asks for the parent with
        // "..".
        files->ChangeFolder(QString());
        _GoToFirstPage();
    }
}

void CDataGridFileExpObj::SortBy(int key, bool descending)
{
    if (!m_pProvider)
        return;
    {
        std::lock_guard lock(_GridLock());
        m_pProvider->SetSortOrder(uint16_t(key), descending ? 1 : 0);
        // The indexes would name other entries once the order has changed.
        m_pProvider->ClearSelection();
    }
    {
        std::lock_guard lock(m_listLock);
        m_clipboard.clear();
    }
    Reload();
}

void CDataGridFileExpObj::AddToFavorites()
{
    CFileExpProvider* files = Files();
    if (!files || m_favoritesView)
        return;
    const std::vector<QString> paths = SelectedPaths();
    if (paths.empty()) {
        // Without a selection the folder shown is the favourite, the top
        // of the storages too.
        QString parent, name;
        if (!files->IsAtTop())
            CStorageManager::GetFolderName(files->GetCurrentFolder(), parent, name);
        // At the top the name stays empty and a backslash stands in for it, so that the favourite
        // still has a text to show.
        const QString path = CFileExpProvider::FavoritePath(files->GetCurrentFolder());
        files->AddFavorite(name.isEmpty() ? QStringLiteral("\\") : name, path);
    }
    for (const QString& path : paths) {
        // Only folders become favourites; selected files are passed over.
        if (!CStorageManager::IsValidDirectory(path))
            continue;
        files->AddFavorite(LastComponent(path), CFileExpProvider::FavoritePath(path));
    }
    ClearSelections();
}

void CDataGridFileExpObj::ApplyRecipeFiles()
{
    CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance();
    if (!mediator)
        return;
    // Recipes are applied one after the other until the first failure, which is reported through
    // the mediator's devices and ends the loop. Files of other types are ignored.
    for (const QString& path : SelectedPaths()) {
        if (CStorageManager::GetFileType(path) != FILETYPE_RECIPE_RECORD)
            continue;
        const int result = mediator->SetRecipeData(path);
        if (result == 0)
            continue;
        const uint8_t bit = 1;
        // The device takes 16 bits, so only the low word of the result is reported.
        const uint16_t code = uint16_t(result);
        if (CDeviceInfo* device = mediator->GetErrorBitDev())
            CActionMemWrap::SetDevData(*device, &bit, 1, 0, 1);
        if (CDeviceInfo* device = mediator->GetErrorDev())
            CActionMemWrap::SetDevData(*device, &code, 2, 0, 0);
        break;
    }
}

void CDataGridFileExpObj::Reload()
{
    // Asking for "." makes the provider list the present folder again; the state change makes the
    // next refresh fetch it. The worker calls this too, so the list follows its progress.
    if (CFileExpProvider* files = Files())
        files->ChangeFolder(QStringLiteral("."));
    ChangeGridState();
}

void CDataGridFileExpObj::StartTask(TaskKind kind)
{
    CFileExpProvider* files = Files();
    // The refresh thread reaps the worker under the grid lock; it is set
    // under that lock too.
    std::lock_guard lock(_GridLock());
    // One task at a time: a worker that has finished but was not yet joined still counts as
    // running. At the top of the storages no task starts, not even a delete.
    if (m_worker.joinable() || !files || files->IsAtTop() || files->GetCurrentFolder().isEmpty() ||
        files->GetCurrentFolder() == QLatin1String("\\"))
        return;
    {
        std::lock_guard listLock(m_listLock);
        m_skipped.clear();
    }
    // Flags and counters are reset before the thread exists, so the worker cannot see values of
    // the task before it.
    m_stop = false;
    m_finished = false;
    m_done = 0;
    m_total = 0;
    m_task = kind;
    m_worker = std::thread([this, kind] {
        if (kind == kDelete)
            RunDelete();
        else
            RunCopyOrMove(kind == kMove);
        // Set as the very last step, because the refresh thread takes it as the sign that a join
        // will not have to wait for file work.
        m_finished = true;
    });
}

bool CDataGridFileExpObj::IsTaskRunning() const
{
    std::lock_guard lock(const_cast<CDataGridFileExpObj*>(this)->_GridLock());
    // True until the worker has been joined, which is later than the end of its file work.
    return m_worker.joinable();
}

// Ends the task whatever its state and waits for it; without a worker it does nothing.
void CDataGridFileExpObj::StopTask() { EndTask(false); }

bool CDataGridFileExpObj::ReapFinishedTask() { return EndTask(true); }

bool CDataGridFileExpObj::EndTask(bool onlyFinished)
{
    // The worker is taken over under the grid lock, so that a stop on the
    // user-interface thread and the refresh thread's reaping never both join
    // it. The join runs outside the lock: the worker's file steps take it.
    std::thread worker;
    {
        std::lock_guard lock(_GridLock());
        if (!m_worker.joinable() || (onlyFinished && !m_finished))
            return false;
        // A worker still busy sees this before its next file. Meanwhile kStopping makes the footer
        // show "Stop...".
        m_stop = true;
        m_task = kStopping;
        worker = std::move(m_worker);
    }
    worker.join();
    std::lock_guard lock(_GridLock());
    // A task started meanwhile keeps its own state.
    if (!m_worker.joinable()) {
        m_stop = false;
        m_finished = false;
        m_done = 0;
        m_total = 0;
        m_task = kNoTask;
    }
    // Only the reaping of a finished task clears the selection here; CancelFileTask clears it by
    // itself after the stop.
    if (onlyFinished && m_pProvider) {
        // Under the provider's lock too: the user-interface thread reads the
        // selection under that one alone.
        m_pProvider->Lock();
        m_pProvider->ClearSelection();
        m_pProvider->Unlock();
    }
    return true;
}

void CDataGridFileExpObj::ClearSelections()
{
    std::lock_guard lock(_GridLock());
    // Two selections exist, the provider's entry indexes and the grid's selected cells; clearing
    // one alone would leave them apart.
    if (m_pProvider)
        m_pProvider->ClearSelection();
    ClearViewerSelectedList();
}

// Besides a request to stop, a grid that is no longer triggered ends its task. The test runs
// between files, so a file already begun is finished.
bool CDataGridFileExpObj::ShouldStop() const { return m_stop || !IsTriggered(); }

void CDataGridFileExpObj::AfterFileStep()
{
    // Counts files handled, not files done: the callers come here before they look at the result,
    // so a failed file counts too.
    ++m_done;
    Reload();
    if (m_fileStepHook)
        m_fileStepHook(m_done);
}

void CDataGridFileExpObj::Skip(const QString& entry, const QString& reason)
{
    platform::DebugLog(QStringLiteral("file task skipped %1: %2").arg(entry, reason));
    std::lock_guard lock(m_listLock);
    // The list stays readable after the task and is emptied when the next one starts.
    m_skipped.push_back(entry + QStringLiteral(": ") + reason);
}

QString CDataGridFileExpObj::FreeTarget(const QString& folder, const QString& name)
{
    QString target = CPanelPath::Join(folder, name);
    for (int n = 1; Exists(target); ++n) {
        if (n > kMaxRenames)
            return QString();
        // The number is always put before the original name: for "a.txt" the tries are
        // "copy_(1)_a.txt", then "copy_(2)_a.txt". After kMaxRenames taken names the empty result
        // tells the caller to skip the entry.
        target = CPanelPath::Join(folder, QStringLiteral("copy_(%1)_").arg(n) + name);
    }
    return target;
}

void CDataGridFileExpObj::RunCopyOrMove(bool move)
{
    // Works in two passes: first the sources are checked and listed as pairs of source and target
    // files, then folders are made and files transferred. Source folders of a move go last.
    const std::vector<QString> sources = GetClipboard();
    CFileExpProvider* files = Files();
    CStorageManager* storage = CStorageManager::GetInstance();
    if (sources.empty() || !files || !storage)
        return;
    // Read once at the start, so browsing to another folder during the task does not change where
    // the files go.
    const QString targetFolder = files->GetCurrentFolder();
    if (!m_stop)
        Reload();

    std::vector<QString> sourceFiles, targetFiles, foldersToMake, foldersToRemove;
    bool listed = true;
    for (const QString& source : sources) {
        if (ShouldStop())
            return;
        win32::WIN32_FIND_DATA data;
        win32::HANDLE find = CStorageManager::NimFindFirstFile(source, &data);
        // A source that has vanished since it was marked is passed over without an entry in the
        // skipped list.
        if (source.isEmpty() || find == win32::INVALID_HANDLE_VALUE)
            continue;
        win32::FindClose(find);
        if (!CFileExpProvider::IsInsideMirror(source) || !CFileExpProvider::IsInsideMirror(targetFolder)) {
            Skip(source, QStringLiteral("outside the storages"));
            continue;
        }
        const bool folder = data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY;
        if (folder && IsSameOrInside(targetFolder, source)) {
            // Copying or moving a folder into its own tree would walk or
            // remove what it has just written.
            Skip(source, QStringLiteral("a folder cannot go into its own tree"));
            continue;
        }
        const QString target = FreeTarget(targetFolder, LastComponent(source));
        if (target.isEmpty()) {
            Skip(source, QStringLiteral("no free name in %1").arg(targetFolder));
            continue;
        }
        if (folder) {
            foldersToMake.push_back(target);
            std::vector<QString> s, t, sub;
            // The files in s and t belong together by position, so lists of different length
            // cannot be used. A failed listing also keeps the source folders of the whole move
            // from being removed.
            if (!storage->NimGetNestedFileNames(source, &s, target, &t, &sub, 0, 0, 0) || s.size() != t.size()) {
                listed = false;
                Skip(source, QStringLiteral("its files could not be listed"));
                continue;
            }
            foldersToMake.insert(foldersToMake.end(), sub.begin(), sub.end());
            sourceFiles.insert(sourceFiles.end(), s.begin(), s.end());
            targetFiles.insert(targetFiles.end(), t.begin(), t.end());
            // Noted only after its files were listed, and removed only once they have been moved.
            if (move)
                foldersToRemove.push_back(source);
        } else {
            sourceFiles.push_back(source);
            targetFiles.push_back(target);
        }
    }
    // Progress counts files alone; folders do not show in the total.
    m_total = uint32_t(targetFiles.size());
    // Folders are made before the files, so empty ones appear in the target as well.
    for (const QString& folder : foldersToMake) {
        storage->MakeDirectoryReverse(folder);
        Reload();
    }
    bool allMoved = listed;
    for (size_t i = 0; i < sourceFiles.size(); ++i) {
        if (ShouldStop()) {
            allMoved = false;
            break;
        }
        // Makes sure of the file's parent: for "\a\b\c.txt" that is "\a\b".
        storage->MakeDirectoryReverse(targetFiles[i].left(targetFiles[i].lastIndexOf(QLatin1Char('\\'))));
        // The names were free when collected; a file that appeared since
        // is left alone.
        const bool ok = move ? storage->NimMoveFileEx(sourceFiles[i], targetFiles[i], 1, 0, 0, 0, 1)
                             : storage->NimCopyFile(sourceFiles[i], targetFiles[i], 1);
        AfterFileStep();
        if (!ok) {
            Skip(sourceFiles[i], move ? QStringLiteral("could not be moved") : QStringLiteral("could not be copied"));
            allMoved = false;
            // The first failure ends the transfer; files already handled stay where they are now.
            break;
        }
    }
    // Removing a source folder deletes what is still in it, so this waits until nothing failed,
    // nothing was left unlisted and no stop was asked for.
    if (move && allMoved && !ShouldStop()) {
        for (const QString& folder : foldersToRemove) {
            win32::DWORD freed = 0;
            storage->NimRemoveNestedDirectory(folder + QLatin1Char('\\'), freed, 0, 0, 1);
            Reload();
        }
    }
}

void CDataGridFileExpObj::RunDelete()
{
    const std::vector<QString> sources = GetClipboard();
    CStorageManager* storage = CStorageManager::GetInstance();
    if (sources.empty() || !storage)
        return;
    if (!m_stop)
        Reload();
    std::vector<QString> filesToDelete, foldersToRemove;
    bool listed = false;
    for (const QString& source : sources) {
        if (ShouldStop())
            return;
        win32::WIN32_FIND_DATA data;
        win32::HANDLE find = CStorageManager::NimFindFirstFile(source, &data);
        if (source.isEmpty() || find == win32::INVALID_HANDLE_VALUE)
            continue;
        win32::FindClose(find);
        // The second test refuses the top folder and the folders above it, since removing one of
        // them would take the storages along.
        if (!CFileExpProvider::IsInsideMirror(source) || IsSameOrInside(CFileExpProvider::TopFolder(), source)) {
            Skip(source, QStringLiteral("outside the storages"));
            continue;
        }
        if (data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) {
            foldersToRemove.push_back(source);
            // Nested files join the same list, so they are deleted one by one, with progress and a
            // chance to stop after each.
            listed = storage->NimGetNestedFileNames(source, &filesToDelete) != 0;
        } else {
            filesToDelete.push_back(source);
            listed = true;
        }
    }
    m_total = uint32_t(filesToDelete.size());
    if (!listed || (filesToDelete.empty() && foldersToRemove.empty()))
        return;
    for (const QString& file : filesToDelete) {
        // A stop here returns before the folders are removed, so files not yet reached survive.
        if (ShouldStop())
            return;
        bool ok = storage->NimDeleteFile(file);
        // Only a refused access gets the second attempt. The error is read directly after the
        // failed call, before another call can replace it.
        if (!ok && platform::GetLastError() == ERROR_ACCESS_DENIED)
            ok = storage->NimDeleteFileEx(file, 0, 0, 1);
        AfterFileStep();
        if (!ok) {
            Skip(file, QStringLiteral("could not be deleted"));
            break;
        }
    }
    for (const QString& folder : foldersToRemove) {
        if (ShouldStop())
            return;
        win32::DWORD freed = 0;
        // Takes away the folder itself with its subfolders, which the file list does not cover.
        storage->NimRemoveNestedDirectory(folder + QLatin1Char('\\'), freed, 0, 0, 1);
        Reload();
    }
}
