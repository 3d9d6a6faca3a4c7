#pragma once

#include "kadkit/ui/TreeListItem.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CTreeListCtrl;
class CTreeListHeaderCtrl;
class CTreeListTipCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;

// Control styles.
inline constexpr uint32_t TLCS_TREE = 0x1;
inline constexpr uint32_t TLCS_BITMAP_BACK = 0x2;
inline constexpr uint32_t TLCS_TINTED_BACK = 0x4;
inline constexpr uint32_t TLCS_ALTERNATE_ROWS = 0x8;
inline constexpr uint32_t TLCS_MULTI_SELECT = 0x10;
inline constexpr uint32_t TLCS_MARK_SEL_COLUMN = 0x20;
inline constexpr uint32_t TLCS_KEEP_SEL_UNFOCUSED = 0x40;
inline constexpr uint32_t TLCS_FULL_ROW_SEL = 0x80;
inline constexpr uint32_t TLCS_HEADER = 0x100;
inline constexpr uint32_t TLCS_ROW_LINES = 0x200;
inline constexpr uint32_t TLCS_COLUMN_LINES = 0x400;
inline constexpr uint32_t TLCS_TREE_ROW_LINES = 0x800;
inline constexpr uint32_t TLCS_EMPTY_ROW_LINES = 0x1000;
inline constexpr uint32_t TLCS_EMPTY_COLUMN_LINES = 0x2000;
inline constexpr uint32_t TLCS_WIDE_ROW_LINES = 0x4000;
inline constexpr uint32_t TLCS_NO_EDIT = 0x8000;
inline constexpr uint32_t TLCS_LINES = 0x10000;
inline constexpr uint32_t TLCS_ROOT_LINES = 0x20000;
inline constexpr uint32_t TLCS_BUTTONS = 0x40000;
inline constexpr uint32_t TLCS_CHECK_BOXES = 0x80000;
inline constexpr uint32_t TLCS_LOCK_BOXES = 0x100000;
inline constexpr uint32_t TLCS_ITEM_IMAGES = 0x200000;
inline constexpr uint32_t TLCS_HEADER_BIT8 = 0x400000;
inline constexpr uint32_t TLCS_DRAG = 0x1000000;
inline constexpr uint32_t TLCS_DROP = 0x2000000;
inline constexpr uint32_t TLCS_DROP_SELF = 0x4000000;
inline constexpr uint32_t TLCS_DROP_EMPTY = 0x8000000;
inline constexpr uint32_t TLCS_COLUMN_DRAG = 0x10000000;
inline constexpr uint32_t TLCS_COLUMN_FREE_DRAG = 0x20000000;
inline constexpr uint32_t TLCS_CHECK_ALONE = 0x40000000;
inline constexpr uint32_t TLCS_LOCK_ALONE = 0x80000000;

// Control state bits.
inline constexpr uint32_t TLSTATE_CREATED = 0x1;
inline constexpr uint32_t TLSTATE_BUFFERED = 0x2;
inline constexpr uint32_t TLSTATE_FOCUSED = 0x4;
inline constexpr uint32_t TLSTATE_CAPTURED = 0x8;
inline constexpr uint32_t TLSTATE_EDITING = 0x10;
inline constexpr uint32_t TLSTATE_COMMITTING = 0x20;
inline constexpr uint32_t TLSTATE_DRAGGING = 0x40;

// Markers that stand for a parent or a place among the children.
// A place in a walk over the selection (GetFirstSelectedItemPosition);
// null when the walk is over.
using TLPOSITION = const struct TLPositionTag*;

inline CTreeListItem* const TLINS_ROOT = reinterpret_cast<CTreeListItem*>(uintptr_t{0xFFFF0001});
inline CTreeListItem* const TLINS_LAST = reinterpret_cast<CTreeListItem*>(uintptr_t{0xFFFF0002});
inline CTreeListItem* const TLINS_FIRST = reinterpret_cast<CTreeListItem*>(uintptr_t{0xFFFF0003});
inline CTreeListItem* const TLINS_SORT = reinterpret_cast<CTreeListItem*>(uintptr_t{0xFFFF0004});

// Expand codes.
inline constexpr int TLEX_OPEN = 0;
inline constexpr int TLEX_CLOSE = 1;
inline constexpr int TLEX_TOGGLE = 2;
inline constexpr int TLEX_CLOSE_RESET = 3;

// GetNextItem codes.
inline constexpr int TLNEXT_ROOT = 0;
inline constexpr int TLNEXT_NEXT = 1;
inline constexpr int TLNEXT_PREVIOUS = 2;
inline constexpr int TLNEXT_PARENT = 3;
inline constexpr int TLNEXT_CHILD = 4;
inline constexpr int TLNEXT_FIRST_VISIBLE = 5;
inline constexpr int TLNEXT_NEXT_VISIBLE = 6;
inline constexpr int TLNEXT_PREV_VISIBLE = 7;
inline constexpr int TLNEXT_SELECTED = 9;
inline constexpr int TLNEXT_NEXT_SELECTED = 10;

// Notification codes.
inline constexpr int TLNM_CELL_CHANGED = -420;
inline constexpr int TLNM_ITEM_CHANGED = -421;
inline constexpr int TLNM_EDIT_DONE = -422;
inline constexpr int TLNM_DRAG_ENTER = -423;
inline constexpr int TLNM_DRAG_LEAVE = -424;
inline constexpr int TLNM_DRAG_OVER = -425;
inline constexpr int TLNM_DROP = -426;
inline constexpr int TLNM_CHECK_CHANGING = -427;
inline constexpr int TLNM_LOCK_CHANGING = -428;
inline constexpr int TLNM_SEL_CHANGING = -450;
inline constexpr int TLNM_SEL_CHANGED = -451;
inline constexpr int TLNM_OPENING = -454;
inline constexpr int TLNM_OPENED = -455;
inline constexpr int TLNM_BEGIN_DRAG = -456;
inline constexpr int TLNM_ITEM_DELETED = -458;
inline constexpr int TLNM_EDITOR_SHOWN = -459;
inline constexpr int TLNM_EDITOR_HIDDEN = -460;

// Hit flags.
inline constexpr uint32_t TLHIT_ROW = 0x1;
inline constexpr uint32_t TLHIT_BUTTON = 0x2;
inline constexpr uint32_t TLHIT_CHECK = 0x4;
inline constexpr uint32_t TLHIT_LOCK = 0x8;
inline constexpr uint32_t TLHIT_IMAGE = 0x10;
inline constexpr uint32_t TLHIT_TEXT = 0x20;

struct TLNOTIFY {
    CTreeListCtrl* control;
    int id;
    int code;
    CTreeListItem* item;
    int column;
};

struct TLDROPNOTIFY {
    CTreeListCtrl* control;
    int id;
    int code;
    CTreeListCtrl* source;
    CTreeListItem* item;
};

// What the control's parent answers to its notifications.
class CTreeListListener {
public:
    virtual ~CTreeListListener() = default;
    virtual int OnTreeListNotify(const TLNOTIFY&) { return 0; }
    virtual int OnTreeListDrop(const TLDROPNOTIFY&) { return 0; }
};

// A tree joined to a multi-column list: a header of columns over one row per
// shown item; column 0 holds the tree with its lines, buttons, check and
// lock boxes and images. Each item keeps the item and row counts of its
// subtree, so rows are found by walking siblings and levels.
class CTreeListCtrl : public QAbstractScrollArea {
public:
    explicit CTreeListCtrl(QWidget* parent = nullptr);
    ~CTreeListCtrl() override;

    // Builds the children and places the control; a border becomes a
    // sunken frame around the client area. Non-zero on success.
    int Create(bool border, const QRect& rect, QWidget* parent, int id);
    void SetListener(CTreeListListener* listener) { m_listener = listener; }
    int GetDlgCtrlID() const { return m_id; }

    // Columns. Out-of-range columns read as nothing and change nothing.
    int InsertColumn(const QString& caption, uint32_t format = 0x104144, int width = 30, int image = -1,
                     int minimum = 0, int maximum = 0);
    int DeleteColumn(int column);
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    int GetColumns() const { return GetColumnCount(); }
    uint32_t SetColumnFormat(int column, uint32_t set, uint32_t clear);
    uint32_t GetColumnFormat(int column, uint32_t mask = 0xFFFFFFFF) const;
    uint32_t SetColumnModify(int column, uint32_t kind);
    uint32_t GetColumnModify(int column) const;
    int SetColumnWidth(int column, int width, int minimum = 0, int maximum = 0);
    int GetColumnWidth(int column) const;
    int SetColumnImage(int column, int image);
    int GetColumnImage(int column) const;
    int SetColumnText(int column, const QString& text);
    QString GetColumnText(int column) const;
    int SetColumnDefaultText(int column, const QString& text);
    QString GetColumnDefaultText(int column) const;
    int SetColumnOrderArray(int count, const int* order);
    // Copies at most count entries of the display order.
    int GetColumnOrderArray(int* order, int count) const;
    const std::vector<int>& DisplayOrder() const { return m_order; }
    // The columns that show a sort mark, first sort column first.
    const std::vector<int>& SortList() const { return m_sortList; }
    const CTreeListColumnInfo* ColumnInfo(int column) const;
    CTreeListColumnInfo* ColumnInfo(int column);

    // Items.
    CTreeListItem* InsertItem(const QString& text, CTreeListItem* parent = TLINS_ROOT,
                              CTreeListItem* after = TLINS_LAST);
    int InsertItem(int row, const QString& text);
    int DeleteItem(CTreeListItem* item = TLINS_ROOT);
    int DeleteItem(int row);
    int DeleteAllItems();
    int GetCount() const { return m_root->m_nChildren - 1; }
    int GetItemCount() const { return GetCount(); }
    int GetVisibleCount() const { return m_root->m_nVisibleChildren - 1; }
    int ItemHasChildren(const CTreeListItem* item) const { return item && item->m_pChild ? 1 : 0; }
    CTreeListItem* GetChildItem(const CTreeListItem* item) const;
    CTreeListItem* GetNextSiblingItem(const CTreeListItem* item) const { return item ? item->m_pNext : nullptr; }
    CTreeListItem* GetPrevSiblingItem(const CTreeListItem* item) const { return item ? item->m_pPrev : nullptr; }
    CTreeListItem* GetParentItem(const CTreeListItem* item) const;
    CTreeListItem* GetRootItem() const { return m_root->m_pChild; }
    CTreeListItem* GetFirstVisibleItem() const { return m_root->m_pChild; }
    CTreeListItem* GetNextVisibleItem(const CTreeListItem* item) const;
    CTreeListItem* GetPrevVisibleItem(const CTreeListItem* item) const;
    CTreeListItem* GetNextItem(const CTreeListItem* item, int code) const;
    int GetNextItem(int row, int flags) const;
    uint32_t GetItemState(const CTreeListItem* item, uint32_t mask = 0xFFFFFFFF) const;
    void SetItemState(CTreeListItem* item, uint32_t set, uint32_t clear);
    void SetItemImage(CTreeListItem* item, int normal, int expanded, int selected, int expandedSelected);
    QString GetItemText(const CTreeListItem* item, int column = 0) const;
    int SetItemText(CTreeListItem* item, const QString& text, int column = 0);
    uint32_t GetItemData(const CTreeListItem* item) const { return item ? item->GetData() : 0; }
    void SetItemData(CTreeListItem* item, uint32_t data);
    void GetItemImage(const CTreeListItem* item, int& normal, int& expanded, int& selected,
                      int& expandedSelected) const;
    // The same for the item shown in a row; a row without an item reads as
    // nothing (images -1) and changes nothing.
    uint32_t GetItemState(int row, uint32_t mask = 0xFFFFFFFF) const;
    void SetItemState(int row, uint32_t set, uint32_t clear);
    void GetItemImage(int row, int& normal, int& expanded, int& selected, int& expandedSelected) const;
    void SetItemImage(int row, int normal, int expanded, int selected, int expandedSelected);
    QString GetItemText(int row, int column) const;
    int SetItemText(int row, int column, const QString& text);
    uint32_t GetItemData(int row) const;
    void SetItemData(int row, uint32_t data);
    int GetCheck(const CTreeListItem* item) const { return item ? item->GetCheck() : 0; }
    void SetCheck(CTreeListItem* item, bool check);
    int GetLock(const CTreeListItem* item) const { return item ? item->GetLock() : 0; }
    void SetLock(CTreeListItem* item, bool lock);
    int Expand(CTreeListItem* item, int code);
    void ExchangeItem(CTreeListItem* a, CTreeListItem* b);
    void MoveAfterItem(CTreeListItem* item, CTreeListItem* after);
    // The mouse toggles: asked first, inverted, then carried to children
    // and parents unless the style keeps the boxes alone.
    bool SetItemCheck(CTreeListItem* item);
    bool SetItemLock(CTreeListItem* item);

    // Rows.
    CTreeListItem* GetTreeListItem(int row) const;
    int GetTreeListItem(const CTreeListItem* item) const;

    // Selection.
    void SelectItem(CTreeListItem* item, int column = 0, bool exclusive = true);
    int Select(CTreeListItem* item, int code);
    void ActiveItem(CTreeListItem* item, int column);
    CTreeListItem* GetSelectedItem() const { return m_selection.empty() ? nullptr : m_selection.front(); }
    CTreeListItem* GetNextSelectedItem(const CTreeListItem* item) const;
    // A walk over the selection: the first position stands before the
    // active item (null when nothing is selected); each step gives the item
    // after the position and moves the position onto it, so the step past
    // the last selected item gives null and ends the walk.
    TLPOSITION GetFirstSelectedItemPosition() const;
    CTreeListItem* GetNextSelectedItem(TLPOSITION& position) const;
    int GetSelectedCount() const { return static_cast<int>(m_selection.size()); }
    int GetSelectionMark() const { return GetTreeListItem(GetSelectedItem()); }
    int SetSelectionMark(int row);
    int GetSelectColumn() const { return m_selectColumn; }
    CTreeListItem* GetFocusItem() const { return m_focusItem; }

    // Appearance and geometry.
    uint32_t SetStyle(uint32_t style);
    uint32_t GetStyle() const { return m_style; }
    void SetState(uint32_t set, uint32_t clear) { m_state = (m_state | set) & ~clear; }
    uint32_t GetState(uint32_t mask = 0xFFFFFFFF) const { return m_state & mask; }
    QColor SetBkColor(const QColor& colour, int kind);
    QColor GetBkColor(int kind) const;
    QColor SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_text; }
    int SetItemHeight(int height);
    int GetItemHeight() const { return m_itemHeight; }
    // The row height a font of this height gives (negative: the character
    // height; positive: the cell height; 0: none given).
    static int ItemHeightForFont(int fontHeight);
    CTreeListHeaderCtrl* GetHeaderCtrl() const { return m_header; }
    int GetStringWidth(const QString& text) const;
    int GetItemRect(const CTreeListItem* item, QRect& rect) const;
    int GetItemRect(const CTreeListItem* item, int column, QRect& rect, bool label) const;
    QRect ItemsArea() const { return m_itemsRect; }
    // The items area; non-zero when it is empty.
    int GetViewRect(QRect& rect) const;
    // The items area's top-left corner; 1.
    int GetOrigin(QPoint& point) const;
    // The item images (16 pixels wide), by the items' image indexes: the
    // control's own until a list of the caller's is set, which the caller
    // keeps alive while it is set. Returns the one before.
    const std::vector<QPixmap>* SetImageList(const std::vector<QPixmap>* images);
    const std::vector<QPixmap>* GetImageList() const { return m_imageList; }
    int GetTopIndex() const { return m_vpos; }
    int GetScrollPosX() const { return m_hpos; }
    int GetCountPerPage() const;
    int EnsureVisible(const CTreeListItem* item, int column);
    void Layout();
    int GetWidth() const;
    int GetHeight() const { return m_itemHeight * GetVisibleCount(); }

    // Scroll ranges as the bars would show them.
    struct ScrollInfo {
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        int position = 0;
    };
    ScrollInfo GetScrollInfo(Qt::Orientation orientation) const;
    // One scroll action: line, page (up with a negative count) or an
    // absolute position; false when refused.
    bool ScrollLines(int lines);
    bool ScrollPages(int pages);
    void ScrollTo(int position);
    void ScrollHorizTo(int pixels);

    // Drawing and hit testing.
    CTreeListItem* HitTest(QPoint point, uint32_t* flags = nullptr, int* column = nullptr,
                           QRect* rect = nullptr) const;
    // Paints the items area into a painter (a printing device is drawn
    // into directly, never through a buffer).
    void DrawCtrl(QPainter& painter, const QRect& clip);
    // The label part of column 0's cell rectangle; false when under 2 pixels remain.
    bool GetItemRectTree(const CTreeListItem* item, QRect& rect) const;
    bool GetItemRectMain(const CTreeListItem* item, QRect& rect) const;

    int Notify(int code, CTreeListItem* item, int column);
    int NotifyDrop(int code, CTreeListCtrl* source, CTreeListItem* item);

    // In-place editing of one item at a time: every text of the item is
    // backed up when the edit opens, and a refused change restores them.
    int BeginModify(CTreeListItem* item, int column);
    int UpdateModify();
    int UpdateModifyColumns();
    int FinishModify();
    int CancelModify();
    // The in-place control of the column's edit kind while an edit is open.
    QWidget* GetControl(const CTreeListItem* item, int column) const;
    CTreeListItem* GetEditItem() const { return m_editItem; }
    int GetEditColumn() const { return m_editColumn; }
    int GetPrevModifyCol() const;
    int GetNextModifyCol() const;
    // Tab, Shift+Tab, Enter and Escape while an edit is open; 1 when eaten.
    int PreTranslateKeyDownMessage2(int key, Qt::KeyboardModifiers modifiers);
    CTreeListTipCtrl* GetTipCtrl() const { return m_tip; }

    // Keyboard navigation when no edit or drag runs; 1 when the key is handled.
    int PreTranslateKeyDownMessage(int key, Qt::KeyboardModifiers modifiers);

    // Item drag and drop between tree-list controls of this program. The
    // target side is called by the source directly.
    int DragEnter(CTreeListCtrl* source);
    // 0 refused, 1 neutral, 2 drop on the item, 3 drop on the empty area.
    int DragOver(CTreeListCtrl* source, QPoint screenPoint, CTreeListItem** item = nullptr);
    int DragLeave(CTreeListCtrl* source);
    int Drop(CTreeListCtrl* source, QPoint screenPoint);
    void SetTargetItem(CTreeListItem* item);
    void SetHoverItem(CTreeListItem* item);
    int IsInSelectsTree(const CTreeListItem* item) const;
    CTreeListItem* GetDropTargetItem() const { return m_dropTarget; }
    CTreeListItem* GetHoverItem() const { return m_hoverItem; }
    // Runs the expand (1) and scroll (2) timers whose time has come on the
    // clock; a repeating poll calls it while a drag hovers.
    void CheckTimers();
    void OnTimer(int id);
    bool IsTimerRunning(int id) const;
    // The source side: a press, each move and the release (or a cancel).
    int BeginDraging(QPoint point);
    int DoDraging(QPoint point);
    int EndDraging(QPoint point);
    int EndDraging();
    // The mouse is taken away from the control (its window loses the
    // activation or the focus, or the control is disabled) while a press may
    // still be held: a drag ends without a drop and the capture is let go,
    // since the release will never come.
    void OnCancelMode();
    CTreeListCtrl* CurrentDropTarget() const { return m_dragTarget; }
    // The picture that follows the cursor once a drag moves, 320 x 320 with
    // the drag's start point at its centre: the rows around it (only the
    // dragged ones filled; texts only of dragged items and their
    // descendants), then empty rows with their grid lines. White is clear.
    QImage DragRowsImage();
    // The control a screen point lies over; what the drag asks.
    static CTreeListCtrl* ControlAt(QPoint screenPoint);
    // Finds the control under a screen point; tests put their own here.
    static void SetControlFinder(std::function<CTreeListCtrl*(QPoint)> finder);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct RowGeometry;

    // Data model steps.
    CTreeListItem* Resolve(CTreeListItem* parent) const { return parent == TLINS_ROOT || !parent ? m_root.get() : parent; }
    void StatChildAdd(CTreeListItem* item, int items, int rows);
    void StatExpand(CTreeListItem* item);
    void StatCollapse(CTreeListItem* item);
    void LinkAfter(CTreeListItem* parent, CTreeListItem* item, CTreeListItem* after);
    void Unlink(CTreeListItem* item);
    void DeleteItemX(CTreeListItem* item);
    void DeleteChildren(CTreeListItem* item);
    void SetItemChildStatus(CTreeListItem* item, uint32_t set, uint32_t clear);
    void SetItemParentStatus(CTreeListItem* item, uint32_t bits, uint32_t boxBit);
    void PropagateValue(CTreeListItem* item, bool on, uint32_t onBit, uint32_t offBit, uint32_t boxBit);
    bool ToggleBox(CTreeListItem* item, bool check);
    // Calls visit with each displayed column of non-zero width and its cell
    // in the row, in display order, until visit answers false.
    void ForEachCell(const QRect& row, const std::function<bool(int, const QRect&)>& visit) const;
    CTreeListItem* LastShown(CTreeListItem* item) const;
    bool ValidColumn(int column) const { return column >= 0 && column < GetColumnCount(); }
    int FitWidth(int column, bool caption) const;
    int LabelOffset(const CTreeListItem* item, bool tree) const;

    // Editing steps.
    void BeginControl(CTreeListItem* item, int column);
    void RestoreControl(CTreeListItem* item, int column);
    void CancelControl();
    bool PlaceEditor(QWidget* editor, CTreeListItem* item, int column, QRect rect);
    bool BeginCombo(CTreeListItem* item, int column, QRect rect);
    QRect EditRect(CTreeListItem* item, int column) const;
    void CloseEdit(bool redraw);
    // Hides and disables the in-place controls.
    void HideEditors();
    // Ends the edit of an item that is being deleted.
    void DropEdit();
    void CancelEditOnScroll(bool moves);
    void RestoreFromBackup(int column);
    int CommitEdit(bool keepOnRefusal);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Input steps.
    void OnLButtonDown(QPoint point, bool control);
    void OnLButtonDblClk(QPoint point);
    void OnRButtonDown(QPoint point, bool control);
    bool EditEatsPress(QPoint point, bool right);
    void ToggleOpen(CTreeListItem* item, int column);
    void SelectNavigated(CTreeListItem* item);
    int PageKey(bool down);
    int ColumnKey(bool right);
    void ShowTipAt(QPoint point);
    void StartTimer(int id, int ms);

    // Window steps.
    void SetAllScroll();
    void SyncScrollBars();
    bool IsFocused() const;

    // Drawing steps.
    QColor RowColour(int row) const;
    void DrawBkgnd(QPainter& painter, const QRect& clip);
    void DrawItems(QPainter& painter);
    void DrawItem(QPainter& painter, CTreeListItem* item, const QRect& row);
    void DrawItemBkgnd(QPainter& painter, CTreeListItem* item, const QRect& row);
    void DrawItemTree(QPainter& painter, CTreeListItem* item, const QRect& cell, int column);
    void DrawItemMain(QPainter& painter, CTreeListItem* item, const QRect& cell, int column);
    void DrawItemList(QPainter& painter, CTreeListItem* item, const QRect& cell, int column);
    void DrawBoxes(QPainter& painter, CTreeListItem* item, const QRect& cell, int x, bool tree);
    void DrawItemText(QPainter& painter, CTreeListItem* item, const QRect& textRect, const QRect& fill,
                      int column);
    void DrawItemTreeLine(QPainter& painter, const QRect& clip, const QRect& box, int mask);
    void DrawItemTreeButton(QPainter& painter, const QRect& clip, const QRect& box, int mask);
    void DrawGrid(QPainter& painter, const QRect& row);
    void DrawCellLines(QPainter& painter, const QRect& cell, bool rowLine, bool treeCell);
    QRect RowRect(int pageRow) const;
    uint32_t HitTestMain(const CTreeListItem* item, const QRect& cell, QPoint point, QRect& label) const;
    int LastPageRow() const;

    CTreeListListener* m_listener = nullptr;
    int m_id = 0;
    uint32_t m_style = 0;
    uint32_t m_state = TLSTATE_BUFFERED;
    // Colours.
    QColor m_tintedBack{0xE0, 0xFF, 0xFF};
    QColor m_back{0xFC, 0xFC, 0xFC};
    QColor m_oddRow{0xF0, 0xF0, 0xF0};
    QColor m_evenRow{0xF8, 0xF8, 0xF8};
    QColor m_disabledTintedBack{0x80, 0xC0, 0xC0};
    QColor m_disabledBack{0xCC, 0xCC, 0xCC};
    QColor m_disabledOddRow{0xC0, 0xC0, 0xC0};
    QColor m_disabledEvenRow{0xC8, 0xC8, 0xC8};
    QColor m_secondSelFill{0x80, 0x80, 0xC0};
    QColor m_selFill{0x00, 0x00, 0xA0};
    QColor m_dropFill{0x00, 0x00, 0xD0};
    QColor m_inactiveSelFill{0xA0, 0xA0, 0xD0};
    QColor m_secondSelText{0xE8, 0xE8, 0xE8};
    QColor m_selText{0xF0, 0xF0, 0xF0};
    QColor m_highlightText{0xFF, 0xFF, 0xFF};
    QColor m_inactiveSelText{0xE0, 0xE0, 0xE0};
    QColor m_text{0, 0, 0};
    QColor m_gridLine{0xD0, 0xD0, 0xD0};
    QColor m_treeLine{0x80, 0x80, 0x80};

    QPixmap m_backBitmap;
    QPixmap m_disabledBackBitmap;
    std::vector<QPixmap> m_checkImages;
    std::vector<QPixmap> m_lockImages;
    std::vector<QPixmap> m_itemImages;
    const std::vector<QPixmap>* m_imageList = nullptr;

    CTreeListHeaderCtrl* m_header = nullptr;
    QRect m_clientRect;
    QRect m_headerRect;
    QRect m_itemsRect;
    std::vector<std::unique_ptr<CTreeListColumnInfo>> m_columns;
    std::vector<int> m_order;
    std::vector<int> m_sortList;
    std::vector<CTreeListItem*> m_selection;
    int m_selectColumn = -1;
    int m_itemHeight = 0;
    std::unique_ptr<CTreeListItem> m_root;
    CTreeListItem* m_focusItem = nullptr;
    CTreeListItem* m_dropTarget = nullptr;
    CTreeListItem* m_hoverItem = nullptr;
    int m_vpos = 0;
    int m_hpos = 0;
    ScrollInfo m_vscroll;
    ScrollInfo m_hscroll;
    bool m_syncing = false;
    CTreeListItem* m_editItem = nullptr;
    int m_editColumn = -1;
    std::unique_ptr<CTreeListItem> m_backup;
    QLabel* m_static = nullptr;
    QLineEdit* m_edit = nullptr;
    QComboBox* m_combo = nullptr;
    CTreeListTipCtrl* m_tip = nullptr;
    QPoint m_dragStart;
    // While the drag picture is drawn: rows get no fill of their own, texts
    // show only for dragged items and their descendants, images unblended.
    bool m_drawingDragImage = false;
    std::unique_ptr<class CTLCDragWnd> m_dragWnd;
    std::unique_ptr<class CTLCDropWnd> m_dropWnd;
    CTreeListCtrl* m_dragTarget = nullptr;
    int m_hoverRow = -1;
    uint64_t m_timerDue[3] = {0, 0, 0};
    int m_timerPeriod[3] = {0, 0, 0};
    class QTimer* m_timerPoll = nullptr;
};
