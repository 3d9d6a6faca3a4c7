#pragma once

#include <QColor>
#include <QPointer>
#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CListCtrlEx;
class CMsgHook;

// Called when an editor opens (flag 1) and when it closes (flag: accepted):
// (the editor window, row, column, the cell text (in and out), the row's user
// data, the list, flag) → int. The end function's result decides whether the
// text is kept (-1: kept, and the column sorted again).
using KadListEditFunc = std::function<int(QWidget*& editor, int row, int column, QString& text,
                                          uintptr_t rowData, CListCtrlEx* list, int flag)>;
// A column's own order of two rows: (row user data, row user data, column) → int.
using KadListCompareFunc = std::function<int(uintptr_t, uintptr_t, int)>;

// An editor, at the list, column, row or cell level. The window belongs to
// the caller (a window that goes away is forgotten); the list shows it over
// the cell while it edits.
struct KadListEditor {
    KadListEditFunc begin;
    KadListEditFunc end;
    QPointer<QWidget> window;
    bool Exists() const { return begin || window; }
};

// A report list with per-row, per-column and per-cell colours, read-only
// flags and in-place editors, column sorting with built-in comparers, Tab
// between editable cells, and user data beside each row.
class CListCtrlEx : public QTableWidget {
public:
    enum Sort { SortAscending = 1, SortDescending = 2, SortToggle = 4 };
    enum Comparer {
        NoCompare = 0,
        CompareInts = 1,
        CompareDoubles = 2,
        CompareText = 3,
        CompareNumberText = 4,
        CompareTextNoCase = 5,
        CompareNumberTextNoCase = 6,
        CompareDates = 7,
    };

    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    // Rows and data.
    int InsertColumn(int column, const QString& heading, int width = 100);
    int InsertItem(int index, const QString& text, uintptr_t data = 0);
    int AddItem(int row, int column, const QString& text);
    bool DeleteItem(int row);
    bool DeleteAllItems();
    void DeleteSelectedItems();
    void Reset();
    int DeleteAllColumns();
    QString GetItemText(int row, int column) const;
    bool SetItemText(int row, int column, const QString& text);
    bool SetItemData(int row, uintptr_t data);
    uintptr_t GetItemData(int row) const;
    // The first row after start whose user data is data; -1 when none.
    int FindItem(uintptr_t data, int start = -1) const;
    // A negative row means every row.
    void SelectItem(int row, int select);
    bool IsRowSelected(int row) const;
    int GetColumnCount() const { return columnCount(); }
    // Brings the cell into view and gives its rectangle, cut to the view.
    QRect EnsureSubItemVisible(int row, int column);

    // Appearance; an invalid colour means not set.
    void SetRowColors(int row, const QColor& background, const QColor& text);
    void SetColumnColors(int column, const QColor& background, const QColor& text);
    void SetCellColors(int row, int column, const QColor& background, const QColor& text);
    void SetRowReadOnly(int row, bool readOnly = true);
    void SetColumnReadOnly(int column, bool readOnly = true);
    void SetCellReadOnly(int row, int column, bool readOnly = true);
    bool IsRowReadOnly(int row) const;
    bool IsColumnReadOnly(int column) const;
    bool IsCellReadOnly(int row, int column) const;
    // The background and text colours a cell is drawn with.
    std::pair<QColor, QColor> CellColors(int row, int column) const;

    // Editing.
    void SetDefaultEditor(KadListEditor editor);
    void SetColumnEditor(int column, KadListEditor editor);
    void SetRowEditor(int row, KadListEditor editor);
    void SetCellEditor(int row, int column, KadListEditor editor);
    int DisplayEditor(int row, int column);
    void HideEditor(int accept = 1);
    void HandleDeleteKey(bool handle) { m_deleteKey = handle; }
    QWidget* CurrentEditorWindow() const;
    int EditedRow() const { return m_editRow; }
    int EditedColumn() const { return m_editColumn; }

    // Sorting.
    void SetColumnSorting(int column, int sort, int comparer);
    void SetColumnSorting(int column, int sort, KadListCompareFunc compare);
    int SortOnColumn(int column, bool toggle);
    int SortItems(KadListCompareFunc compare, uintptr_t value);
    int GetSortColumn() const { return m_sortColumn; }

    static int CompareInt(const QString& a, const QString& b);
    static int CompareDouble(const QString& a, const QString& b);
    static int CompareStringW(const QString& a, const QString& b);
    static int CompareStringNoCase(const QString& a, const QString& b);
    static int CompareNumberString(const QString& a, const QString& b);
    static int CompareNumberStringNoCase(const QString& a, const QString& b);
    static int CompareDate(const QString& a, const QString& b);

protected:
    // Asked by Tab on an empty list; non-zero when a row was added to walk.
    virtual int OnAddNew() { return 0; }
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct CellRecord;
    struct RowRecord;
    struct ColumnRecord;

    RowRecord* Record(int row) const;
    RowRecord* EnsureRecord(int row);
    int RowOf(const RowRecord* record) const;
    ColumnRecord* Column(int column) const;
    ColumnRecord& EnsureColumn(int column);
    CellRecord* Cell(int row, int column) const;
    CellRecord* EnsureCell(int row, int column);
    bool ValidCell(int row, int column) const { return row >= 0 && row < rowCount() && column >= 0 && column < columnCount(); }
    const KadListEditor* ChooseEditor(int row, int column) const;
    void ShowEditorWindow(const KadListEditor& editor, const QString& text, bool hasBegin);
    QString TakeEditorText(const KadListEditor& editor, QWidget* window, QString text, int& accept);
    int CompareRows(const RowRecord* a, const RowRecord* b, int column, int direction) const;
    void ReorderRows(const std::vector<RowRecord*>& order);
    bool TabWalk(bool forward);
    void DeleteRowRecords(int row);

    std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<RowRecord>> m_rows;
    std::map<int, std::unique_ptr<ColumnRecord>> m_columns;
    const KadListEditor* m_currentEditor = nullptr;
    KadListEditor m_defaultEditor;
    const RowRecord* m_editRecord = nullptr;
    int m_editRow = -1;
    int m_editColumn = -1;
    int m_tabRow = -1;
    int m_tabColumn = -1;
    QColor m_defaultBackground;
    QColor m_defaultText;
    std::unique_ptr<CMsgHook> m_hook;
    bool m_deleteKey = false;
    int m_sortColumn = -1;
};
