#pragma once

#include "platform/Poster.h"

#include <QString>

#include <cstdint>

class CGraphic;
class QPen;

// What the viewer, grid and memo actions may ask of the objects they command.
// The actions never hold those objects: at each press they ask the screen for
// the object of each kind and cast it to the one of these that the command
// needs, so an object that does not offer a command is simply not commanded.
// The grids, graphs and the memo pad inherit these beside CGraphic.

// Paging, selection and record operations that every data grid offers.
class CGridCommandTarget {
public:
    // The modes of MoveHorizontally.
    enum : uint8_t {
        kFirstScrolledColumn = 1, kLastStartColumn = 2, kPageRight = 3, kPageLeft = 4,
        kColumnRight = 5, kColumnLeft = 6, kByCount = 7
    };

    virtual ~CGridCommandTarget() = default;
    virtual void PageUp() = 0;
    virtual void PageDown() = 0;
    virtual void LineUp(unsigned count) = 0;
    virtual void LineDown(unsigned count) = 0;
    virtual void SelectFrontComp(bool move) = 0;
    virtual void SelectNextComp(bool move) = 0;
    virtual void RequestFiltering(uint16_t kind, uint8_t value) = 0;
    virtual void MoveHorizontally(uint8_t mode, int count) = 0;
    // The component is one of the grid's rows or cells.
    virtual void AddSelectedComp(CGraphic* component) = 0;
    virtual void SetDataGroup(uint32_t group) = 0;
    // Record deletion; grids that keep no records do nothing.
    virtual void DeleteSelectedRecs() {}
    virtual void DeleteAllRecs() {}
    virtual void DeleteAllRecsOnView() {}
};

// A row or cell of a grid.
class CGridComponentTarget {
public:
    virtual ~CGridComponentTarget() = default;
    // The component shows no record.
    virtual bool IsEmptyComponent() const = 0;
};

// A row of the history alarm navigator.
class CAlarmGroupRowTarget {
public:
    virtual ~CAlarmGroupRowTarget() = default;
    // The alarm group of the row's record; false when the row has no record.
    virtual bool GetAlarmGroupID(unsigned long* group) const = 0;
};

// The history alarm viewer's own commands.
class CAlarmViewerTarget {
public:
    virtual ~CAlarmViewerTarget() = default;
    // Opens, or closes when shown, the details window of the selected alarm.
    virtual void OpenAlarmDetails(platform::WindowId screenWindow) = 0;
    virtual void ResetOccurCount(bool all) = 0;
    virtual void ConfirmSelected() = 0;
    virtual void ConfirmOnView() = 0;
};

// What every file explorer offers (plain, recipe and with file tasks).
class CFileExplorerTarget {
public:
    // Longest path GetSelectedPath gives, in characters.
    static constexpr int kMaxPath = 260;

    virtual ~CFileExplorerTarget() = default;
    virtual void SelectAll() = 0;
    // True when the explorer handled the selected entry itself.
    virtual bool OpenSelected() = 0;
    // The selected entry's full panel path; false when nothing is selected.
    virtual bool GetSelectedPath(QString& path) const = 0;
    virtual void RequestRecipeCommand(uint16_t command) = 0;
};

// The file tasks of the explorer that copies, moves and deletes files.
class CFileTaskTarget {
public:
    virtual ~CFileTaskTarget() = default;
    virtual void MarkCopy() = 0;
    virtual void MarkMove() = 0;
    virtual void Paste() = 0;
    virtual void DeleteSelected() = 0;
    virtual void CancelFileTask() = 0;
    virtual void GoUpFolder() = 0;
    virtual void GoTopFolder() = 0;
    virtual void AddToFavorites() = 0;
    virtual void ApplyRecipeFiles() = 0;
    virtual void SortBy(int key, bool descending) = 0;
};

// The device and recipe data editors.
class CDataEditorTarget {
public:
    virtual ~CDataEditorTarget() = default;
    virtual void StepBack() = 0;
    virtual void StepForward() = 0;
    virtual void SaveRecipe() = 0;
    virtual void OpenRecipeFile(const QString& path) = 0;
};

class CDataMarkerActorInterface;

// A command handed to the data markers of a graph; built for one call.
class CDataMarkerActionInterface {
public:
    virtual ~CDataMarkerActionInterface() = default;
    // Offered to each node of the marker tree in turn; 1 when the node
    // consumed it (its children then do not see it).
    virtual uint8_t Act(CDataMarkerActorInterface* node) = 0;
};

// Shifts what a log-trend graph shows: the command says how, the amount by
// how much.
class CDMLogTrendShiftAction : public CDataMarkerActionInterface {
public:
    // Commands: older or newer logs (a cursor moves with them), the oldest
    // or the newest log, toggle a bookmark, visit the next one, and redraw
    // with the cursor switched on or off.
    enum : uint8_t {
        kOlder = 50,
        kNewer = 51,
        kOldest = 52,
        kNewest = 53,
        kBookmark = 56,
        kNextBookmark = 57,
        kCursor = 61,
    };

    CDMLogTrendShiftAction(uint8_t command, uint16_t amount) : m_command(command), m_amount(amount) {}
    uint8_t Act(CDataMarkerActorInterface* node) override;
    uint8_t GetCommand() const { return m_command; }
    uint16_t GetAmount() const { return m_amount; }

private:
    uint8_t m_command;
    uint16_t m_amount;
};

// A graph whose data markers take commands (the log-trend graph).
class CLogTrendGraphTarget {
public:
    virtual ~CLogTrendGraphTarget() = default;
    // The command lives only for the call.
    virtual void AcceptAction(CDataMarkerActionInterface* command) = 0;
};

// The memo pad's commands.
class CMemopadTarget {
public:
    // Which memo SelectMemoFile shows.
    enum : uint8_t { kNewestMemo = 1, kPreviousMemo = 2, kNextMemo = 3 };

    virtual ~CMemopadTarget() = default;
    // The pen for the next strokes; the caller keeps it alive while the pad
    // may draw with it. asDefault also makes a copy of it the pad's own pen.
    virtual void SetPen(const QPen* pen, int width, bool asDefault) = 0;
    virtual void SelectMemoFile(uint8_t which) = 0;
    virtual void ToggleEditMode() = 0;
    virtual void Clear() = 0;
    virtual void UndoRedo(bool undo, int steps) = 0;
    virtual void SaveMemo() = 0;
    // The memo shown, or every memo.
    virtual void DeleteMemo(bool all) = 0;
    // The pad is being touched, or no longer.
    virtual void SetTouchState(bool down) = 0;
};

// An object of the object map that the container action commands (the part
// moving objects forward it to their part display).
class CContainerCommandTarget {
public:
    virtual ~CContainerCommandTarget() = default;
    virtual void UpdateEdgeCode(bool now, int x, int y) = 0;
};
