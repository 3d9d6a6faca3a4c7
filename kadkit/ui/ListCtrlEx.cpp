/*
 * Implements a table widget that hangs extra state (colours, read-only flags, editors, user data)
 * on rows, cells and columns, and uses it for drawing, in-place editing and sorting. Row state
 * lives in heap records owned by m_rows and reached through a pointer kept in the row's column 0
 * item, so it travels with the row when a sort moves the items. Column state is kept by column
 * index in m_columns. Editing runs from DisplayEditor, which picks an editor and places its window
 * over the cell, to HideEditor, which takes the text back and may sort again. Because either step
 * can move rows, code that must find a row afterwards keeps its record and asks RowOf for the
 * current index.
 */
#include "kadkit/ui/ListCtrlEx.h"

#include "include/UserMessages.h"
#include "kadkit/ui/MsgHook.h"
#include "platform/QtPoster.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaProperty>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Kept inside its row's record, so it moves with the row in a sort and is destroyed with it.
struct CListCtrlEx::CellRecord {
    KadListEditor editor;
    bool readOnly = false;
    QColor background;
    QColor text;
    uint32_t data = 0;
    int column = 0;
};

// Held by unique_ptr so that its address stays the same while m_rows grows; the column 0 item,
// m_editRecord and the sort order all keep raw pointers to it.
struct CListCtrlEx::RowRecord {
    KadListEditor editor;
    bool readOnly = false;
    // Only cells that were given a setting have an entry. Map nodes do not move, so a pointer to a
    // cell's editor survives the adding of other cells.
    std::map<int, CellRecord> cells;
    QColor background;
    QColor text;
    uintptr_t userData = 0;
};

struct CListCtrlEx::ColumnRecord {
    KadListEditor editor;
    bool readOnly = false;
    int column = 0;
    QColor background;
    QColor text;
    // A mask of Sort bits; 0 means that SortOnColumn refuses the column, which is also the state
    // of a column never set up for sorting.
    int sort = 0;
    int comparer = CompareText;
    // When set, it takes precedence over comparer and receives the rows' user data instead of
    // their text.
    KadListCompareFunc compare;
};

namespace {
// Item data role under which the column 0 item stores the address of its RowRecord. The item does
// not own the record; m_rows does.
constexpr int kRecordRole = Qt::UserRole + 0x200;

int Sign(double v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The text as a whole decimal integer other than 0, as "%ld" writes it.
bool WholeNumber(const QString& text, long& value)
{
    // Writing the number back must give the same text, so "007" (written back as "7") and "+5" do
    // not count as numbers and are compared as text.
    bool ok = false;
    value = text.toLong(&ok);
    return ok && value != 0 && QString::number(value) == text;
}

// Two whole numbers are ordered by value, anything else as text: "9" comes before "10" here,
// though as text "10" would come first. "file9" and "file10" are not numbers, so they keep text
// order.
int NumberAware(const QString& a, const QString& b, Qt::CaseSensitivity cs)
{
    long x = 0;
    long y = 0;
    if (WholeNumber(a, x) && WholeNumber(b, y) && x != y)
        return x < y ? -1 : 1;
    return Sign(QString::compare(a, b, cs));
}

// Tries the default locale's short format, then its long one, each first as date with time and
// then as date alone. A date alone counts as the start of that day; text that fits none gives an
// invalid QDateTime.
QDateTime ParseDate(const QString& text)
{
    const QLocale locale;
    for (QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        QDateTime at = locale.toDateTime(text, format);
        if (at.isValid())
            return at;
        const QDate date = locale.toDate(text, format);
        if (date.isValid())
            return date.startOfDay();
    }
    return {};
}

// Editors are any widget: their text is their user property (a line
// edit's text, a combo box's current text, ...).
QString WindowText(const QWidget* window)
{
    const QMetaProperty property = window->metaObject()->userProperty();
    return property.isValid() ? property.read(window).toString() : window->windowTitle();
}

// A widget without a user property is left as it is; unlike WindowText, this does not fall back to
// the window title.
void SetWindowText(QWidget* window, const QString& text)
{
    const QMetaProperty property = window->metaObject()->userProperty();
    if (property.isValid())
        property.write(window, text);
}
}  // namespace

// Draws each cell in the colours of the first level (cell, row, column) that
// sets any.
class ListColourDelegate : public QStyledItemDelegate {
public:
    explicit ListColourDelegate(CListCtrlEx* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto [background, text] = m_list->CellColors(index.row(), index.column());
        if (background.isValid())
            option->backgroundBrush = background;
        // Only the Text role changes, so a style that draws selected cells with HighlightedText
        // keeps its selection colour.
        if (text.isValid())
            option->palette.setColor(QPalette::Text, text);
    }

private:
    CListCtrlEx* m_list;
};

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableWidget(parent)
{
    // Read once here; CellColors falls back to these two when no level gives a colour.
    m_defaultBackground = palette().color(QPalette::Base);
    m_defaultText = palette().color(QPalette::Text);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own item editors stay closed; cells are edited through DisplayEditor alone.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    // With Qt's Tab navigation on, the table would move its current cell itself; Tab is handled by
    // TabWalk, and at the end of the walk it can move the focus out of the list.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    setItemDelegate(new ListColourDelegate(this));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { SortOnColumn(column, true); });
}

CListCtrlEx::~CListCtrlEx()
{
    m_hook.reset();
    // Editor windows belong to the caller: the list only lends them a place.
    std::vector<QPointer<QWidget>> windows{m_defaultEditor.window};
    for (const auto& [column, record] : m_columns)
        windows.push_back(record->editor.window);
    for (const auto& row : m_rows) {
        windows.push_back(row->editor.window);
        for (const auto& [column, cell] : row->cells)
            windows.push_back(cell.editor.window);
    }
    // A window still under the viewport would be deleted along with it by Qt's parent rule. One
    // window may serve several levels and be listed more than once; after its first turn its
    // parent is no longer the viewport, so the repeats are skipped. Windows already destroyed read
    // as null.
    for (const QPointer<QWidget>& window : windows) {
        if (window && window->parent() == viewport())
            window->setParent(nullptr);
    }
}

// ------------------------------------------------------------------ records

CListCtrlEx::RowRecord* CListCtrlEx::Record(int row) const
{
    // Gives null for a row out of range, for a row without a column 0 item, and for one whose item
    // has no pointer stored yet.
    const QTableWidgetItem* first = (row >= 0 && row < rowCount()) ? item(row, 0) : nullptr;
    return first ? reinterpret_cast<RowRecord*>(first->data(kRecordRole).value<quintptr>()) : nullptr;
}

CListCtrlEx::RowRecord* CListCtrlEx::EnsureRecord(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (RowRecord* record = Record(row))
        return record;
    QTableWidgetItem* first = item(row, 0);
    if (!first) {
        first = new QTableWidgetItem;
        setItem(row, 0, first);
    }
    // Creates the record on first use and stores its address in the column 0 item, so later calls
    // to Record find it.
    m_rows.push_back(std::make_unique<RowRecord>());
    first->setData(kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(m_rows.back().get())));
    return m_rows.back().get();
}

// Compares addresses row by row without reading the record, so a record no longer in the table
// gives -1, as null does.
int CListCtrlEx::RowOf(const RowRecord* record) const
{
    for (int row = 0; record && row < rowCount(); ++row) {
        if (Record(row) == record)
            return row;
    }
    return -1;
}

CListCtrlEx::ColumnRecord* CListCtrlEx::Column(int column) const
{
    const auto it = m_columns.find(column);
    return it == m_columns.end() ? nullptr : it->second.get();
}

CListCtrlEx::ColumnRecord& CListCtrlEx::EnsureColumn(int column)
{
    std::unique_ptr<ColumnRecord>& record = m_columns[column];
    if (!record) {
        record = std::make_unique<ColumnRecord>();
        record->column = column;
    }
    return *record;
}

CListCtrlEx::CellRecord* CListCtrlEx::Cell(int row, int column) const
{
    const RowRecord* record = Record(row);
    if (!record)
        return nullptr;
    const auto it = record->cells.find(column);
    return it == record->cells.end() ? nullptr : const_cast<CellRecord*>(&it->second);
}

CListCtrlEx::CellRecord* CListCtrlEx::EnsureCell(int row, int column)
{
    if (!ValidCell(row, column))
        return nullptr;
    // The check above guarantees a valid row, so EnsureRecord does not return null here.
    CellRecord& cell = EnsureRecord(row)->cells[column];
    cell.column = column;
    return &cell;
}

void CListCtrlEx::DeleteRowRecords(int row)
{
    const RowRecord* record = Record(row);
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r.get() == record; }),
                 m_rows.end());
}

// ------------------------------------------------------------ rows and data

int CListCtrlEx::InsertColumn(int column, const QString& heading, int width)
{
    // An index past the end appends: with 3 columns, 10 becomes 3. The index really used is
    // returned.
    column = std::clamp(column, 0, columnCount());
    insertColumn(column);
    setHorizontalHeaderItem(column, new QTableWidgetItem(heading));
    setColumnWidth(column, width);
    return column;
}

int CListCtrlEx::InsertItem(int index, const QString& text, uintptr_t data)
{
    index = std::clamp(index, 0, rowCount());
    insertRow(index);
    setItem(index, 0, new QTableWidgetItem(text));
    EnsureRecord(index)->userData = data;
    return index;
}

// Column 0 adds a new row and returns its clamped index; any other column fills a cell of an
// existing row. Fill column 0 first and use the index it returns for the rest.
int CListCtrlEx::AddItem(int row, int column, const QString& text)
{
    if (column == 0)
        return InsertItem(row, text);
    return SetItemText(row, column, text) ? row : -1;
}

bool CListCtrlEx::DeleteItem(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    // The open editor may be stored inside this row's record, so it has to close before the record
    // is freed.
    if (Record(row) == m_editRecord)
        HideEditor(0);
    // The record goes before the row, because it is found through the column 0 item that removeRow
    // destroys.
    DeleteRowRecords(row);
    removeRow(row);
    return true;
}

bool CListCtrlEx::DeleteAllItems()
{
    HideEditor(0);
    setRowCount(0);
    m_rows.clear();
    return true;
}

void CListCtrlEx::DeleteSelectedItems()
{
    // From the bottom up, so that a deletion does not shift the rows still to be looked at.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (IsRowSelected(row))
            DeleteItem(row);
    }
}

void CListCtrlEx::Reset()
{
    DeleteAllItems();
    DeleteAllColumns();
}

int CListCtrlEx::DeleteAllColumns()
{
    HideEditor(0);
    setColumnCount(0);
    m_columns.clear();
    return columnCount() == 0 ? 1 : 0;
}

QString CListCtrlEx::GetItemText(int row, int column) const
{
    const QTableWidgetItem* cell = ValidCell(row, column) ? item(row, column) : nullptr;
    return cell ? cell->text() : QString();
}

bool CListCtrlEx::SetItemText(int row, int column, const QString& text)
{
    if (!ValidCell(row, column))
        return false;
    // An existing item is changed in place: in column 0 it carries the row's record pointer, which
    // a new item would lose.
    if (QTableWidgetItem* cell = item(row, column))
        cell->setText(text);
    else
        setItem(row, column, new QTableWidgetItem(text));
    return true;
}

bool CListCtrlEx::SetItemData(int row, uintptr_t data)
{
    RowRecord* record = EnsureRecord(row);
    if (record)
        record->userData = data;
    return record != nullptr;
}

uintptr_t CListCtrlEx::GetItemData(int row) const
{
    const RowRecord* record = Record(row);
    return record ? record->userData : 0;
}

int CListCtrlEx::FindItem(uintptr_t data, int start) const
{
    // The search begins after start, so the default -1 begins at row 0 and 4 begins at row 5. A
    // row without a record reads as 0 and therefore matches a search for 0.
    for (int row = std::max(start + 1, 0); row < rowCount(); ++row) {
        if (GetItemData(row) == data)
            return row;
    }
    return -1;
}

void CListCtrlEx::SelectItem(int row, int select)
{
    const QItemSelectionModel::SelectionFlags flags =
        (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows;
    if (row < 0) {
        if (select)
            selectAll();
        else
            clearSelection();
        return;
    }
    if (row < rowCount() && columnCount() > 0)
        selectionModel()->select(model()->index(row, 0), flags);
}

bool CListCtrlEx::IsRowSelected(int row) const
{
    return columnCount() > 0 && selectionModel()->isRowSelected(row, QModelIndex());
}

QRect CListCtrlEx::EnsureSubItemVisible(int row, int column)
{
    if (!ValidCell(row, column))
        return {};
    scrollTo(model()->index(row, column));
    // Measured after scrolling, since scrolling moves the cell within the viewport.
    QRect rect = visualRect(model()->index(row, column));
    // Keeps an editor inside the view: in a viewport 300 wide, a cell whose right edge is at 349
    // is cut to 296.
    rect.setRight(std::min(rect.right(), viewport()->width() - 4));
    return rect;
}

// --------------------------------------------------------------- appearance

void CListCtrlEx::SetRowColors(int row, const QColor& background, const QColor& text)
{
    if (RowRecord* record = EnsureRecord(row)) {
        record->background = background;
        record->text = text;
        // The colours live in the records, not in the items, so Qt does not notice the change and
        // must be told to repaint.
        viewport()->update();
    }
}

void CListCtrlEx::SetColumnColors(int column, const QColor& background, const QColor& text)
{
    if (column < 0 || column >= columnCount())
        return;
    ColumnRecord& record = EnsureColumn(column);
    record.background = background;
    record.text = text;
    viewport()->update();
}

void CListCtrlEx::SetCellColors(int row, int column, const QColor& background, const QColor& text)
{
    if (CellRecord* cell = EnsureCell(row, column)) {
        cell->background = background;
        cell->text = text;
        viewport()->update();
    }
}

void CListCtrlEx::SetRowReadOnly(int row, bool readOnly)
{
    if (RowRecord* record = EnsureRecord(row))
        record->readOnly = readOnly;
}

void CListCtrlEx::SetColumnReadOnly(int column, bool readOnly)
{
    if (column >= 0 && column < columnCount())
        EnsureColumn(column).readOnly = readOnly;
}

void CListCtrlEx::SetCellReadOnly(int row, int column, bool readOnly)
{
    if (CellRecord* cell = EnsureCell(row, column))
        cell->readOnly = readOnly;
}

bool CListCtrlEx::IsRowReadOnly(int row) const
{
    const RowRecord* record = Record(row);
    return record && record->readOnly;
}

bool CListCtrlEx::IsColumnReadOnly(int column) const
{
    const ColumnRecord* record = Column(column);
    return record && record->readOnly;
}

bool CListCtrlEx::IsCellReadOnly(int row, int column) const
{
    const CellRecord* cell = Cell(row, column);
    return cell && cell->readOnly;
}

std::pair<QColor, QColor> CListCtrlEx::CellColors(int row, int column) const
{
    const CellRecord* cell = Cell(row, column);
    const RowRecord* record = Record(row);
    const ColumnRecord* col = Column(column);
    auto sets = [](const QColor& b, const QColor& t) { return b.isValid() || t.isValid(); };
    QColor background;
    QColor text;
    // The first level with either colour supplies both. A cell that sets only a background gets
    // the list's default text colour, not its row's.
    if (cell && sets(cell->background, cell->text)) {
        background = cell->background;
        text = cell->text;
    } else if (record && sets(record->background, record->text)) {
        background = record->background;
        text = record->text;
    } else if (col) {
        background = col->background;
        text = col->text;
    }
    return {background.isValid() ? background : m_defaultBackground, text.isValid() ? text : m_defaultText};
}

// ------------------------------------------------------------------ editing

void CListCtrlEx::SetDefaultEditor(KadListEditor editor)
{
    m_defaultEditor = std::move(editor);
}

void CListCtrlEx::SetColumnEditor(int column, KadListEditor editor)
{
    if (column >= 0 && column < columnCount())
        EnsureColumn(column).editor = std::move(editor);
}

void CListCtrlEx::SetRowEditor(int row, KadListEditor editor)
{
    if (RowRecord* record = EnsureRecord(row))
        record->editor = std::move(editor);
}

void CListCtrlEx::SetCellEditor(int row, int column, KadListEditor editor)
{
    if (CellRecord* cell = EnsureCell(row, column))
        cell->editor = std::move(editor);
}

QWidget* CListCtrlEx::CurrentEditorWindow() const
{
    return m_hook ? m_hook->Editor() : nullptr;
}

// Each narrower level replaces the one before, so the order of precedence is cell, row, column,
// default. An editor with only an end function does not count as existing; null means the cell
// cannot be edited.
const KadListEditor* CListCtrlEx::ChooseEditor(int row, int column) const
{
    const KadListEditor* chosen = &m_defaultEditor;
    if (const ColumnRecord* col = Column(column); col && col->editor.Exists())
        chosen = &col->editor;
    if (const RowRecord* record = Record(row); record && record->editor.Exists())
        chosen = &record->editor;
    if (const CellRecord* cell = Cell(row, column); cell && cell->editor.Exists())
        chosen = &cell->editor;
    return chosen->Exists() ? chosen : nullptr;
}

// Returns 1 when editing started and 0 when the cell refuses, which TabWalk takes as a sign to try
// the next cell. The open editor is closed and its text offered for keeping before the new cell is
// checked, so even a refused call ends the earlier edit.
int CListCtrlEx::DisplayEditor(int row, int column)
{
    const RowRecord* record = Record(row);
    HideEditor(1);
    // Closing may have sorted the rows again.
    row = record ? RowOf(record) : row;
    if (!ValidCell(row, column) || IsColumnReadOnly(column) || IsRowReadOnly(row) || IsCellReadOnly(row, column))
        return 0;
    const QRect rect = EnsureSubItemVisible(row, column);
    const KadListEditor* editor = ChooseEditor(row, column);
    if (!editor)
        return 0;
    m_currentEditor = editor;
    m_editRecord = Record(row);
    // HideEditor leaves the tab position alone, so Tab can go on from here after the editor has
    // closed.
    m_editRow = m_tabRow = row;
    m_editColumn = m_tabColumn = column;
    QString text = GetItemText(row, column);
    // A local copy, because begin takes it by reference and may supply another window or null; the
    // stored editor is not changed by that.
    QWidget* window = editor->window;
    if (editor->begin)
        editor->begin(window, row, column, text, GetItemData(row), this, 1);
    // An editor without a window has done its work in begin. No hook is made, so HideEditor finds
    // nothing to close and does not call end.
    if (!window)
        return 1;
    clearSelection();
    // An editor with a begin function fills its window itself; otherwise the cell's text is put in
    // here.
    if (!editor->begin)
        SetWindowText(window, text);
    // The viewport must be the parent because rect is in its coordinates. Changing the parent
    // hides a widget, so show has to follow.
    window->setParent(viewport());
    window->setGeometry(rect);
    window->show();
    window->setFocus();
    window->installEventFilter(this);
    m_hook = std::make_unique<CMsgHook>(window, this);
    return 1;
}

QString CListCtrlEx::TakeEditorText(const KadListEditor& editor, QWidget* window, QString text, int& accept)
{
    // The end function may change the text, and its result replaces accept, even when the caller
    // passed 0.
    if (editor.end)
        accept = editor.end(window, m_editRow, m_editColumn, text, GetItemData(m_editRow), this, accept);
    else if (window)
        text = WindowText(window);
    return text;
}

void CListCtrlEx::HideEditor(int accept)
{
    // Recursive, since the end function may call back into the list on the same thread. A nested
    // HideEditor finds m_hook already empty and returns.
    std::lock_guard lock(m_lock);
    if (!m_hook || !m_currentEditor)
        return;
    // Unregistered first, so that the focus leaving the editor as it hides
    // does not close it a second time.
    QWidget* window = m_hook->Editor();
    m_hook.reset();
    const KadListEditor* editor = m_currentEditor;
    if (window) {
        window->removeEventFilter(this);
        // Asked before hiding, because a hidden widget gives up the focus and the answer would be
        // lost.
        const bool hadFocus = window->hasFocus() || window->isAncestorOf(QApplication::focusWidget());
        window->hide();
        if (hadFocus)
            setFocus();
    }
    // A sort may have moved the row since the editor opened. If the row is gone, the result is -1
    // and no text is written.
    m_editRow = RowOf(m_editRecord);
    QString text;
    if (m_editRow >= 0)
        text = GetItemText(m_editRow, m_editColumn);
    else
        accept = 0;
    text = TakeEditorText(*editor, window, text, accept);
    if (accept && m_editRow >= 0)
        SetItemText(m_editRow, m_editColumn, text);
    // Cleared before the sort below, so that ReorderRows no longer treats the row as being edited.
    m_currentEditor = nullptr;
    m_editRecord = nullptr;
    // -1 has already stored the text above, as any non-zero value does; it also sorts by the
    // edited column again, in the direction it has.
    if (accept == -1)
        SortOnColumn(m_editColumn, false);
}

// ------------------------------------------------------------------ sorting

void CListCtrlEx::SetColumnSorting(int column, int sort, int comparer)
{
    if (column < 0 || column >= columnCount())
        return;
    ColumnRecord& record = EnsureColumn(column);
    record.sort = sort;
    record.comparer = comparer;
    // CompareRows prefers a compare function, so one set earlier has to go for comparer to take
    // effect.
    record.compare = nullptr;
}

void CListCtrlEx::SetColumnSorting(int column, int sort, KadListCompareFunc compare)
{
    if (column < 0 || column >= columnCount())
        return;
    ColumnRecord& record = EnsureColumn(column);
    record.sort = sort;
    record.compare = std::move(compare);
}

// Negative when a belongs before b; direction is 1 for ascending and -1 for descending. The rows
// stay in place while a sort compares them, so RowOf still finds the text of both.
int CListCtrlEx::CompareRows(const RowRecord* a, const RowRecord* b, int column, int direction) const
{
    const ColumnRecord* col = Column(column);
    if (col && col->compare)
        return col->compare(a->userData, b->userData, column) * direction;
    const QString x = GetItemText(RowOf(a), column);
    const QString y = GetItemText(RowOf(b), column);
    switch (col ? col->comparer : CompareText) {
    // Equal for all rows, which leaves their order unchanged under a stable sort.
    case NoCompare: return 0;
    case CompareInts: return CompareInt(x, y) * direction;
    case CompareDoubles: return CompareDouble(x, y) * direction;
    case CompareNumberText: return CompareNumberString(x, y) * direction;
    case CompareTextNoCase: return CompareStringNoCase(x, y) * direction;
    case CompareNumberTextNoCase: return CompareNumberStringNoCase(x, y) * direction;
    case CompareDates: return CompareDate(x, y) * direction;
    default: return CompareStringW(x, y) * direction;
    }
}

void CListCtrlEx::ReorderRows(const std::vector<RowRecord*>& order)
{
    // All items are taken out before any is put back, because setItem deletes the item it
    // replaces. Empty cells travel as null.
    std::vector<std::vector<QTableWidgetItem*>> rows;
    for (const RowRecord* record : order) {
        const int row = RowOf(record);
        std::vector<QTableWidgetItem*> items;
        for (int column = 0; column < columnCount(); ++column)
            items.push_back(takeItem(row, column));
        rows.push_back(std::move(items));
    }
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t column = 0; column < rows[row].size(); ++column)
            setItem(static_cast<int>(row), static_cast<int>(column), rows[row][column]);
    }
    if (m_editRecord)
        m_editRow = RowOf(m_editRecord);
}

int CListCtrlEx::SortOnColumn(int column, bool toggle)
{
    ColumnRecord* col = Column(column);
    if (!col || !(col->sort & (SortAscending | SortDescending | SortToggle)))
        return 0;
    // SortToggle alone starts as descending and is flipped at once by a header click: 4 becomes 6,
    // then 5, so the first click sorts ascending and the second gives 6, descending. With toggle
    // false it stays at 6.
    if (col->sort & SortToggle) {
        if (!(col->sort & (SortAscending | SortDescending)))
            col->sort |= SortDescending;
        if (toggle)
            col->sort ^= SortAscending | SortDescending;
    }
    m_sortColumn = column;
    const int direction = (col->sort & SortAscending) ? 1 : -1;
    std::vector<RowRecord*> order;
    // Every row needs a record here, since records stand for the rows in the sort and in
    // ReorderRows.
    for (int row = 0; row < rowCount(); ++row)
        order.push_back(EnsureRecord(row));
    std::stable_sort(order.begin(), order.end(), [&](const RowRecord* a, const RowRecord* b) {
        return CompareRows(a, b, column, direction) < 0;
    });
    ReorderRows(order);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    return 1;
}

int CListCtrlEx::SortItems(KadListCompareFunc compare, uintptr_t value)
{
    if (!compare)
        return 0;
    const ColumnRecord* col = Column(m_sortColumn);
    const int direction = col && (col->sort & SortAscending) ? 1 : -1;
    std::vector<RowRecord*> order;
    for (int row = 0; row < rowCount(); ++row)
        order.push_back(EnsureRecord(row));
    std::stable_sort(order.begin(), order.end(), [&](const RowRecord* a, const RowRecord* b) {
        // The given function is used only when value is 0 and the last sorted column has a
        // direction. Otherwise the rows follow that column's own comparer, descending unless
        // SortAscending is set.
        if (value == 0 && col && (col->sort & (SortAscending | SortDescending)))
            return compare(a->userData, b->userData, m_sortColumn) * direction < 0;
        return CompareRows(a, b, m_sortColumn, direction) < 0;
    });
    ReorderRows(order);
    return 1;
}

int CListCtrlEx::CompareInt(const QString& a, const QString& b)
{
    // Reads the leading number and ignores the rest: "12 KB" counts as 12, and text without a
    // leading number as 0.
    const long long x = std::strtoll(a.toLatin1().constData(), nullptr, 10);
    const long long y = std::strtoll(b.toLatin1().constData(), nullptr, 10);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int CListCtrlEx::CompareDouble(const QString& a, const QString& b)
{
    // Reads a leading number as CompareInt does, but with a fraction, whose decimal mark follows
    // the C locale.
    return Sign(std::strtod(a.toLatin1().constData(), nullptr) - std::strtod(b.toLatin1().constData(), nullptr));
}

int CListCtrlEx::CompareStringW(const QString& a, const QString& b)
{
    return Sign(QString::compare(a, b, Qt::CaseSensitive));
}

int CListCtrlEx::CompareStringNoCase(const QString& a, const QString& b)
{
    return Sign(QString::compare(a, b, Qt::CaseInsensitive));
}

int CListCtrlEx::CompareNumberString(const QString& a, const QString& b)
{
    return NumberAware(a, b, Qt::CaseSensitive);
}

int CListCtrlEx::CompareNumberStringNoCase(const QString& a, const QString& b)
{
    return NumberAware(a, b, Qt::CaseInsensitive);
}

int CListCtrlEx::CompareDate(const QString& a, const QString& b)
{
    const QDateTime x = ParseDate(a);
    const QDateTime y = ParseDate(b);
    if (x.isValid() && y.isValid() && x == y)
        return 0;
    return x.isValid() && y.isValid() && x < y ? -1 : 1;
}

// ------------------------------------------------------------- input

bool CListCtrlEx::TabWalk(bool forward)
{
    // OnAddNew may supply a first row to walk; without one the walk fails and the key is left to
    // the caller.
    if (rowCount() == 0 && !OnAddNew())
        return false;
    if (columnCount() == 0)
        return false;
    int row = m_tabRow;
    int column = m_tabColumn;
    // With no usable position, the walk starts just outside the table, so that the first step
    // lands on the first cell, or on the last when going backward.
    if (row < 0 || row >= rowCount()) {
        row = forward ? 0 : rowCount() - 1;
        column = forward ? -1 : columnCount();
    }
    for (;;) {
        column += forward ? 1 : -1;
        if (column >= columnCount()) {
            column = 0;
            ++row;
        } else if (column < 0) {
            column = columnCount() - 1;
            --row;
        }
        // Past either end, the open editor is closed with its text offered for keeping, and false
        // tells event to let Tab move the focus on.
        if (row < 0 || row >= rowCount()) {
            HideEditor(1);
            return false;
        }
        // Read-only cells and cells without an editor return 0 and are passed over.
        if (DisplayEditor(row, column))
            return true;
    }
}

bool CListCtrlEx::event(QEvent* event)
{
    if (event->type() == platform::MessageEvent::EventType()) {
        auto* message = static_cast<platform::MessageEvent*>(event);
        if (message->Message() == UM_LIST_END_EDIT) {
            // WParam carries the accept value for HideEditor.
            HideEditor(static_cast<int>(message->WParam()));
            return true;
        }
    }
    // Tab is caught here because QWidget::event can use it to move the focus before keyPressEvent
    // sees it. Ctrl+Tab is left alone.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & Qt::ControlModifier) &&
            TabWalk(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)))
            return true;
    }
    return QTableWidget::event(event);
}

bool CListCtrlEx::eventFilter(QObject* watched, QEvent* event)
{
    // Tab inside the editor walks the list.
    if (watched == CurrentEditorWindow() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & Qt::ControlModifier)) {
            TabWalk(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            // Swallowed even when the walk has ended, so the editor does not act on the Tab as
            // well.
            return true;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A cell that refuses to be edited leaves the double click to the table's normal handling.
    if (index.isValid() && DisplayEditor(index.row(), index.column()))
        return;
    QTableWidget::mouseDoubleClickEvent(event);
}

void CListCtrlEx::keyPressEvent(QKeyEvent* event)
{
    // Deletes rows only after HandleDeleteKey(true); by default the key goes to the table.
    if (event->key() == Qt::Key_Delete && m_deleteKey) {
        DeleteSelectedItems();
        return;
    }
    QTableWidget::keyPressEvent(event);
}
