#pragma once

#include "vistel/grids/DataGridFileExplorer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CFileExpProvider;

// The file explorer with file management: entries marked for copy or move
// are pasted into the current folder, entries are deleted, favourites kept.
// Copy, move and delete run on one worker thread at a time while the footer
// shows their progress.
//
// A task never overwrites: a taken target name becomes "copy_(n)_name" with
// the first free n, and an entry that finds no free name is skipped and
// reported. A folder is never moved into its own tree. Every source and
// target lies inside the mirror; the walks skip symbolic links.
//
// The footer cell toggles between the folder and the favourite folders:
// selected and opened, it shows the favourites (the footer then offers the
// way back); opening a favourite shows its folder. While the favourites are
// shown, marking, pasting, moving up and adding favourites do nothing, and
// deleting removes favourites, never files.
class CDataGridFileExpObj : public CDataGridFileExplorer, public CFileTaskTarget {
public:
    enum TaskKind : uint32_t { kNoTask = 0, kStopping = 1, kCopy = 2, kMove = 3, kDelete = 4 };
    // How many "copy_(n)_" names an entry tries before it is skipped.
    static constexpr int kMaxRenames = 10;

    CDataGridFileExpObj(QPainter* drawDC, uint32_t depth, CGraphic* screen, uint16_t columnCount,
                        uint16_t rowCount);
    ~CDataGridFileExpObj() override;

    // The texts the title and footer show: the builder's, "File Explorer"
    // and "<*> Favorite" when the record gives none.
    static constexpr const char* kDefaultTitle = "File Explorer";
    static constexpr const char* kDefaultFooter = "<*> Favorite";
    // Colours of the footer while a task runs: white on red.
    static constexpr COLORREF kProgressBackground = 0x000000FF;
    static constexpr COLORREF kProgressText = 0x00FFFFFF;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    // Stops a running task; the graphic recipe function and the movie
    // player go off with the explorer.
    void Close() override;

    // Builder setter: the title shown at the top of the storages and the
    // footer text of the folder view, as the record gives them.
    void SetLabelTexts(const QString& title, const QString& footer);

    // CFileExplorerTarget: a folder opens; in the favourites view a
    // favourite opens its folder; a selected footer cell switches between
    // the folder view and the favourites.
    bool OpenSelected() override;
    // Shows a folder or the favourites. Without favourites: the provider's
    // folder again ("." reloads it). With favourites and absolute: the
    // folder at path ("\\" the top of the storages); not absolute: the
    // favourites list.
    void Navigate(bool favorites, const QString& path, bool absolute);
    bool IsFavoritesView() const { return m_favoritesView; }
    QString GetTitle() const;
    QString GetFooterText() const;

    // CFileTaskTarget
    void MarkCopy() override { Mark(0); }
    void MarkMove() override { Mark(1); }
    void Paste() override;
    void DeleteSelected() override;
    void CancelFileTask() override;
    void GoUpFolder() override;
    void GoTopFolder() override;
    void AddToFavorites() override;
    void ApplyRecipeFiles() override;
    void SortBy(int key, bool descending) override;

    // The footer's text while a task runs ("3/7 Files Copying..."); empty
    // without a task.
    QString ProgressText() const;
    uint32_t GetTaskKind() const { return m_task; }
    uint32_t GetDone() const { return m_done; }
    uint32_t GetTotal() const { return m_total; }
    bool IsTaskRunning() const;
    std::vector<QString> GetClipboard() const;
    // The entries the last task left out, with the reason.
    std::vector<QString> GetSkipped() const;
    // Ends the worker once it has finished by itself; true when one was
    // reaped. The refresh cycle calls it.
    bool ReapFinishedTask();
    // Stops the running task after its current file and waits for it.
    void StopTask();
    // Called on the worker after each file step with the count done; a test
    // seam to hold the worker at a known file.
    void SetFileStepHook(std::function<void(uint32_t)> hook) { m_fileStepHook = std::move(hook); }

private:
    CFileExpProvider* Files() const;
    void ShowFavorites();
    // The favourites' paths of the selected entries of the favourites view.
    std::vector<QString> SelectedFavorites() const;
    // The answer of OpenSelected when no entry is selected: whether a
    // selected footer cell was opened (and the view switched).
    bool OpenFooter();
    void Mark(uint32_t mode);
    std::vector<QString> SelectedPaths() const;
    void StartTask(TaskKind kind);
    // Joins the worker, any or only one that has finished; false when there
    // was none to join.
    bool EndTask(bool onlyFinished);
    // Empties the provider's and the grid's selections under the grid lock.
    void ClearSelections();
    void RunCopyOrMove(bool move);
    void RunDelete();
    bool ShouldStop() const;
    void AfterFileStep();
    void Reload();
    void Skip(const QString& entry, const QString& reason);
    // A free target for name in folder: the name itself or "copy_(n)_name";
    // empty when none of them is free.
    static QString FreeTarget(const QString& folder, const QString& name);

    uint32_t m_pasteMode = 0;
    // Under the grid lock: the refresh thread reaps it.
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<uint32_t> m_done{0}, m_total{0}, m_task{kNoTask};
    mutable std::mutex m_listLock;
    std::vector<QString> m_clipboard;
    std::vector<QString> m_skipped;
    std::function<void(uint32_t)> m_fileStepHook;
    bool m_footerShowsProgress = false;
    // The favourites are listed instead of a folder.
    std::atomic<bool> m_favoritesView{false};
    QString m_topTitle = QLatin1String(kDefaultTitle);
    QString m_folderFooter = QLatin1String(kDefaultFooter);
    // What the title and the footer show now (under the grid lock).
    QString m_title = QLatin1String(kDefaultTitle);
    QString m_footerText = QLatin1String(kDefaultFooter);
};
