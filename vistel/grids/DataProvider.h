#pragma once

#include <cstdint>
#include <set>
#include <vector>

class CRecordObj;

// The row source of a grid: it stands between a storage (history alarms, a
// logging recorder, a folder, a recipe file, devices) and the grid, and owns
// one record per row of the visible page. Each fetch copies the rows of the
// requested window of the storage into those records.
//
// The provider has no lock of its own: its grid calls it under the grid lock,
// so the refresh thread's fetches and the user-interface thread's commands
// never run at the same time. Storages written by engine threads lock
// themselves.
class CDataProvider {
public:
    // SelectRecord (false, kAllTags) empties the selection.
    static constexpr uint32_t kAllTags = 0xFFFFFFFFu;
    // SetSource's item size that means "as the source says".
    static constexpr uint16_t kSizeFromSource = 0xFFFF;
    // GetPageFlags bits.
    static constexpr uint8_t kRecordsBefore = 0x01;
    static constexpr uint8_t kRecordsAfter = 0x10;

    // A page of pageSize empty slots; the builder installs the records.
    explicit CDataProvider(uint32_t pageSize);
    virtual ~CDataProvider();
    CDataProvider(const CDataProvider&) = delete;
    CDataProvider& operator=(const CDataProvider&) = delete;

    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Fills the page from the window that starts at first; *records is the
    // page. A storage that does not exist leaves the page as it is and still
    // answers true.
    virtual bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) = 0;
    // Null at an index past the page.
    virtual CRecordObj* GetRecord(uint32_t index);
    virtual uint32_t GetTotalCount() { return m_pageSize; }
    // True once after the storage was cleared.
    virtual bool IsCleared() { return false; }
    virtual void Lock() {}
    virtual void Unlock() {}
    virtual void SetDataGroup(uint32_t) {}
    virtual bool SetSource(uint8_t, uint16_t) { return true; }
    virtual uint32_t GetEntryCount() { return 0; }
    // Whether the grid must fetch again.
    virtual bool IsDataChanged() { return true; }
    virtual bool SetSortOrder(uint16_t key, uint8_t descending) = 0;
    virtual void ResetSortOrder() = 0;
    virtual void SetFilter(uint16_t kind, uint8_t value) = 0;
    virtual void ResetFilter() = 0;
    virtual bool UpdateRecords(std::vector<uint32_t>&, uint16_t) { return true; }
    virtual bool UpdateRecord(uint32_t, uint16_t) { return true; }
    virtual bool UpdateSelected(uint16_t) { return true; }
    virtual bool UpdateOnView(uint16_t) { return true; }
    virtual bool DeleteRecords(std::vector<uint32_t>&) { return true; }
    // kAllTags deletes every record.
    virtual bool DeleteRecord(uint32_t) { return true; }
    virtual bool DeleteSelected() { return true; }
    virtual bool DeleteOnView() { return true; }
    // Whether the provider's devices must be registered for acquisition.
    virtual bool IsCallStartAcquisition() { return false; }
    virtual void StartAcquisition() {}
    virtual void StopAcquisition() {}
    // Adds the tag to the selection, or removes it; (false, kAllTags) empties
    // the selection.
    virtual void SelectRecord(bool select, uint32_t tag);
    virtual void SelectAll() {}

    // Installs a record in a slot of the page and takes it over, marked
    // empty; a record it replaces is deleted. An index past the page is
    // ignored and the record stays the caller's.
    void SetRecord(uint32_t index, CRecordObj* record);
    // A page of n records: shrinking deletes records from the end, growing
    // appends clones of the prototype; the records kept are reset. Nothing
    // for the same size or without a prototype. The prototype stays the
    // caller's.
    void ResizeRecords(uint32_t n, const CRecordObj* prototype);
    void ClearSelection() { m_selection.clear(); }
    const std::set<uint32_t>& GetSelection() const { return m_selection; }
    bool IsSelected(uint32_t tag) const { return m_selection.count(tag) != 0; }
    // The direction is the same for every key.
    uint8_t GetSortDirection(uint16_t) const { return m_sortDirection; }
    uint8_t GetPageFlags() const { return m_pageFlags; }
    // Stores a changed flag; when the source is no longer there, every record
    // of the page is marked empty so that no stale row shows.
    void SetAvailable(uint8_t available);
    uint8_t GetAvailable() const { return m_available; }
    uint32_t GetPageSize() const { return m_pageSize; }

protected:
    // The shape of a fetch for the providers that copy a window of entries:
    // the record of window position i is filled from entry i when there is
    // one and marked empty otherwise, and its selected mark is taken from the
    // selection by tag.
    void _MarkRecord(CRecordObj* record, bool filled);

    uint8_t m_sortKey = 0;
    uint8_t m_sortDirection = 0;
    uint8_t m_sortChanged = 0;
    uint8_t m_filterKind = 0;
    uint8_t m_filterValue = 0;
    uint8_t m_filterChanged = 0;
    std::vector<CRecordObj*> m_records;
    uint32_t m_pageSize;
    std::set<uint32_t> m_selection;
    uint8_t m_pageFlags = 0;
    uint8_t m_available = 0;
};
