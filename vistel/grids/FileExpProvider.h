#pragma once

#include "kernit/storage/Win32File.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/FavoritesFile.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CRecordFileObj;

// The rows of the file explorer and of the recipe-file explorer: the entries
// of one folder of the panel's storages, listed through the storage service,
// sorted by name on request, followed through a storage observer; and the
// file explorer's favourite folders, kept in a file.
//
// Folders are panel path texts. The top of the storages is the mirror root:
// it lists the storage folders. Every folder the provider enters, and every
// favourite it keeps, must lie inside the mirror (whole components, links
// resolved); anything else is refused.
//
// The provider's lock guards the entry list: a copy or move of the file
// explorer changes the folder while the refresh thread fetches.
class CFileExpProvider : public CDataProvider {
public:
    enum : uint8_t { kRecipeFiles = 1, kFiles = 3 };
    static constexpr size_t kMaxFavorites = 10;
    // Entry names longer than kMaxNameChars show kShownChars and "...".
    static constexpr int kMaxNameChars = 49;
    static constexpr int kShownChars = 45;
    static constexpr const char* kFavoritesFile = "\\FlashDisk\\Data\\Favorate.txt";
    // The folder of recipe files on a storage.
    static constexpr const char* kRecipeFolder = "Nim_Recipe";
    static constexpr const char* kPanelTop = "C:\\NimPanelWin";

    struct Entry {
        uint32_t attributes = 0;
        uint64_t created = 0, accessed = 0, written = 0;  // FILETIME values
        uint64_t size = 0;
        QString name;     // as on disk
        QString display;  // cut when long
        QString title;
        QString folder;
    };

    CFileExpProvider(uint32_t pageSize, uint8_t kind);
    ~CFileExpProvider() override;

    // Lists the top of the storages.
    bool Open() override;
    // Stops a listing in progress and drops the observer.
    void Close() override;
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    uint32_t GetEntryCount() override;
    bool IsDataChanged() override;
    // Keys 1 (name), 2, 4, 5 and 7 are kept; only key 1 orders by name, the
    // others keep the storage's order (reversed when descending).
    bool SetSortOrder(uint16_t key, uint8_t descending) override;
    void ResetSortOrder() override;
    void SetFilter(uint16_t kind, uint8_t value) override;
    void ResetFilter() override {}
    void SelectAll() override;
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }

    // Enters a folder: "" the top of the storages, "." the same folder
    // again, ".." the parent (the top from a storage folder), otherwise a
    // name in the current folder, or a whole path after SetAbsoluteNext.
    // False when the folder was not entered.
    bool ChangeFolder(const QString& name);
    void SetReadTitles(uint8_t on) { m_readTitles = on; }
    // The name pattern of sorted listings ("*" at first). A pattern is a
    // name only: one with a separator, "..", a drive or a NUL is refused
    // and the previous one stays.
    bool SetFilterText(const QString& pattern);
    const QString& GetFilterText() const { return m_pattern; }
    void SetFavoritesView(bool on) { m_favoritesView = on; }
    void SetAbsoluteNext(bool on) { m_absoluteNext = on; }

    // Appends a favourite to the list and to the file; nothing with
    // kMaxFavorites already kept, a name or path over 259 characters, or a
    // path outside the mirror.
    int AddFavorite(const QString& name, const QString& path);
    // Removes every favourite with one of the paths and rewrites the file.
    void RemoveFavorites(const std::vector<QString>& paths);
    // Reads the favourites file, leaving out the favourites outside the
    // mirror; a file of 2 bytes or less is deleted.
    void LoadFavorites();
    void ClearFavorites() { m_favorites.clear(); }
    const std::vector<CFavoritesFile::Favorite>& GetFavorites() const { return m_favorites; }

    // A new record of the entry at index of the whole list (filled 0 past
    // the list); the caller owns it.
    std::unique_ptr<CRecordFileObj> NewEntryRecord(uint32_t index);
    const QString& GetCurrentFolder() const { return m_folder; }
    bool IsAtTop() const { return m_folder == TopFolder(); }
    uint8_t GetKind() const { return m_kind; }
    uint8_t GetSortKey() const { return m_sortKey; }

    // The panel path of the top of the storages: the mirror root.
    static QString TopFolder();
    // Whether a panel path resolves inside the mirror, on whole components
    // and with symbolic links followed.
    static bool IsInsideMirror(const QString& panelPath);
    // The panel names the top of its storages "C:\NimPanelWin". A folder as
    // the favourites keep it: that name in place of this run's mirror, so
    // that a favourites file reads the same on the panel and after the
    // mirror moved.
    static QString FavoritePath(const QString& folder);
    // The folder a favourite names: "C:\NimPanelWin", "\" and a path without
    // a drive lie in the mirror; empty for the top of the storages.
    static QString FavoriteFolder(const QString& favorite);

private:
    bool List();
    void ListFavorites();
    bool Accept(Entry& entry) const;
    void FillEntry(Entry& entry, const win32::WIN32_FIND_DATA& data) const;
    void FillRecord(CRecordFileObj& record, uint32_t index, const Entry& entry) const;
    QString ReadTitle(const QString& name) const;
    void Deregister();
    // Applies one storage event to the list; the path is the entry's.
    void ApplyEvent(const QString& path, uint8_t code);

    const uint8_t m_kind;
    QString m_folder;
    uint8_t m_readTitles = 0;
    std::atomic<uint8_t> m_changed{0};
    bool m_favoritesView = false;
    bool m_absoluteNext = false;
    QString m_pattern = QStringLiteral("*");
    std::vector<CFavoritesFile::Favorite> m_favorites;
    std::recursive_mutex m_lock;
    std::atomic<uint8_t> m_running{1};
    uint8_t m_observer = 255;
    std::vector<Entry> m_entries;
};
