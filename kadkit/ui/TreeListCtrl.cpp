// The item tree and the columns of the tree-list control: counts, rows,
// insertion, deletion, expansion, check and lock propagation.
#include "kadkit/ui/TreeListCtrl.h"

#include "kadkit/ui/TreeListHeaderCtrl.h"

#include <QFontMetrics>

#include <algorithm>
#include <functional>

namespace {
// Pixels for each tree level, and for the strip of lines and buttons before the label.
constexpr int kIndent = 16;

// Every item of a subtree, children before their parent.
void PostOrder(CTreeListItem* item, const std::function<void(CTreeListItem*)>& visit)
{
    for (CTreeListItem* child = item->m_pChild; child;) {
        // Taken before the visit, because the visitor in DeleteItemX frees the item it is handed.
        CTreeListItem* next = child->m_pNext;
        PostOrder(child, visit);
        child = next;
    }
    visit(item);
}

// An item's m_nVisibleChildren counts its own row plus the rows shown below it, so a closed item
// holds 1. This sum is what opening the item adds and closing it removes.
int SumOfChildRows(const CTreeListItem* item)
{
    int rows = 0;
    for (const CTreeListItem* child = item->m_pChild; child; child = child->m_pNext)
        rows += child->m_nVisibleChildren;
    return rows;
}
}  // namespace

// ------------------------------------------------------------------ columns

const CTreeListColumnInfo* CTreeListCtrl::ColumnInfo(int column) const
{
    // Column numbers are positions in m_columns, in order of insertion; m_order lists these
    // numbers in the order shown.
    return ValidColumn(column) ? m_columns[static_cast<size_t>(column)].get() : nullptr;
}

CTreeListColumnInfo* CTreeListCtrl::ColumnInfo(int column)
{
    return ValidColumn(column) ? m_columns[static_cast<size_t>(column)].get() : nullptr;
}

int CTreeListCtrl::InsertColumn(const QString& caption, uint32_t format, int width, int image, int minimum,
                                int maximum)
{
    auto info = std::make_unique<CTreeListColumnInfo>();
    info->m_strCaption = caption;
    info->m_dwFormat = format;
    info->m_nWidth = width;
    info->m_iImage = image;
    info->m_nMin = minimum;
    info->m_nMax = maximum;
    // The count before the push is the new column's number.
    const int column = GetColumnCount();
    m_columns.push_back(std::move(info));
    if (!(format & TLCOL_HIDDEN))
        m_order.push_back(column);
    // The column joins the sort list when the A or B bit comes with the sort mark; the mark alone
    // isn't enough.
    if ((format & TLCOL_SORT_MARK) && (format & (TLCOL_SORT_MARK_A | TLCOL_SORT_MARK_B)))
        m_sortList.push_back(column);
    Layout();
    viewport()->update();
    // A success flag, not the new column's number.
    return 1;
}

int CTreeListCtrl::DeleteColumn(int column)
{
    if (!ValidColumn(column))
        return 0;
    m_columns.erase(m_columns.begin() + column);
    for (std::vector<int>* list : {&m_order, &m_sortList}) {
        // Numbers above the removed one move down to match m_columns: deleting column 1 from the
        // order 0, 2, 1, 3 leaves 0, 1, 2.
        list->erase(std::remove(list->begin(), list->end(), column), list->end());
        for (int& index : *list)
            index -= index > column ? 1 : 0;
    }
    // The column's texts go with it, so later columns keep their own.
    PostOrder(m_root.get(), [column](CTreeListItem* item) { item->RemoveTextSlot(column); });
    Layout();
    viewport()->update();
    return 1;
}

uint32_t CTreeListCtrl::SetColumnFormat(int column, uint32_t set, uint32_t clear)
{
    CTreeListColumnInfo* info = ColumnInfo(column);
    if (!info)
        return 0;
    const uint32_t old = info->m_dwFormat;
    // A bit named in both masks ends up clear.
    info->m_dwFormat = (old | set) & ~clear;
    viewport()->update();
    return old;
}

uint32_t CTreeListCtrl::GetColumnFormat(int column, uint32_t mask) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    return info ? info->m_dwFormat & mask : 0;
}

uint32_t CTreeListCtrl::SetColumnModify(int column, uint32_t kind)
{
    CTreeListColumnInfo* info = ColumnInfo(column);
    if (!info)
        return 0;
    return std::exchange(info->m_dwModify, kind);
}

uint32_t CTreeListCtrl::GetColumnModify(int column) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    return info ? info->m_dwModify : 0;
}

// The pixels taken up before the label in column 0. In a tree with lines, check boxes and images
// on, a level 2 item that shows its box and its image gets 16 + 16 + 16 + 16 + 2 = 66.
int CTreeListCtrl::LabelOffset(const CTreeListItem* item, bool tree) const
{
    int offset = tree ? (item->m_nLevel - 1) * kIndent : 0;
    if (tree && (m_style & (TLCS_LINES | TLCS_BUTTONS)))
        offset += kIndent;
    if ((m_style & TLCS_CHECK_BOXES) && item->IsShowCheckBox())
        offset += 16;
    if ((m_style & TLCS_LOCK_BOXES) && item->IsShowLockBox())
        offset += 8;
    if ((m_style & TLCS_ITEM_IMAGES) && item->IsShowTreeImage())
        offset += 16;
    // Added once for either style, whether or not this item shows a lock box or an image.
    if (m_style & (TLCS_LOCK_BOXES | TLCS_ITEM_IMAGES))
        offset += 2;
    return offset;
}

int CTreeListCtrl::FitWidth(int column, bool caption) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    // The starting value is the floor for the result. SetColumnWidth calls this before it stores
    // new limits, so the minimum used here is the old one. The column must exist, which the caller
    // has checked.
    int width = caption ? GetStringWidth(info->m_strCaption) + 4 : info->m_nMin;
    const bool tree = m_style & TLCS_TREE;
    // Rows inside closed branches aren't measured, so opening one later can bring up texts wider
    // than the column.
    for (CTreeListItem* item = GetFirstVisibleItem(); item; item = GetNextVisibleItem(item)) {
        int need = GetStringWidth(item->GetText(column)) + 2;
        if (column == 0)
            need += LabelOffset(item, tree);
        width = std::max(width, need);
    }
    return width;
}

int CTreeListCtrl::SetColumnWidth(int column, int width, int minimum, int maximum)
{
    CTreeListColumnInfo* info = ColumnInfo(column);
    if (!info)
        return 0;
    // -1 and -3 fit the shown texts, -2 and -4 the caption as well.
    if (width == -1 || width == -3)
        width = FitWidth(column, false);
    else if (width == -2 || width == -4)
        width = FitWidth(column, true);
    minimum = std::max(minimum, 0);
    maximum = std::max(maximum, 0);
    width = std::max(width, minimum);
    // A maximum of 0 means no upper limit. One below the minimum is raised to it: width 50 with
    // limits 80 and 60 ends with 80 stored for all three.
    if (maximum != 0) {
        maximum = std::max(maximum, minimum);
        width = std::min(width, maximum);
    }
    info->m_nWidth = width;
    info->m_nMin = minimum;
    info->m_nMax = maximum;
    Layout();
    viewport()->update();
    return 0;
}

int CTreeListCtrl::GetColumnWidth(int column) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    return info ? info->m_nWidth : 0;
}

int CTreeListCtrl::SetColumnImage(int column, int image)
{
    CTreeListColumnInfo* info = ColumnInfo(column);
    if (!info)
        return -1;
    const int old = std::exchange(info->m_iImage, image);
    viewport()->update();
    return old;
}

int CTreeListCtrl::GetColumnImage(int column) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    return info ? info->m_iImage : -1;
}

int CTreeListCtrl::SetColumnText(int column, const QString& text)
{
    CTreeListColumnInfo* info = ColumnInfo(column);
    if (!info)
        return 0;
    info->m_strCaption = text;
    // Captions are painted by the header, which can be null here; the rows themselves need no
    // redraw.
    if (m_header)
        m_header->update();
    return 1;
}

QString CTreeListCtrl::GetColumnText(int column) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    return info ? info->m_strCaption : QString();
}

int CTreeListCtrl::SetColumnDefaultText(int column, const QString& text)
{
    CTreeListColumnInfo* info = ColumnInfo(column);
    if (!info)
        return 0;
    info->m_strDefault = text;
    return 1;
}

QString CTreeListCtrl::GetColumnDefaultText(int column) const
{
    const CTreeListColumnInfo* info = ColumnInfo(column);
    return info ? info->m_strDefault : QString();
}

int CTreeListCtrl::SetColumnOrderArray(int count, const int* order)
{
    // Built aside so that a refused order leaves m_order as it was. A null array or a count of 0
    // skips the loop and empties the order.
    std::vector<int> next;
    for (int i = 0; order && i < count; ++i) {
        // An order naming a missing column is refused whole.
        if (!ValidColumn(order[i]))
            return 0;
        next.push_back(order[i]);
    }
    m_order = std::move(next);
    Layout();
    viewport()->update();
    return 1;
}

int CTreeListCtrl::GetColumnOrderArray(int* order, int count) const
{
    // Copies no more than the caller has room for; a null array is left alone and the result is
    // still 1.
    const int n = std::min(count, static_cast<int>(m_order.size()));
    for (int i = 0; order && i < n; ++i)
        order[i] = m_order[static_cast<size_t>(i)];
    return 1;
}

// ------------------------------------------------------------ counts and rows

void CTreeListCtrl::StatChildAdd(CTreeListItem* parent, int items, int rows)
{
    // The item count reaches each ancestor up to the root, while rows stop at the first closed
    // one, since a closed item shows just itself. An item added to closed B inside open A raises
    // the item totals of B, A and the root but no row total. Deletion passes negative numbers.
    for (CTreeListItem* at = parent; at; at = at->m_pParent) {
        if (!at->IsOpen())
            rows = 0;
        at->m_nChildren += items;
        at->m_nVisibleChildren += rows;
    }
}

void CTreeListCtrl::StatExpand(CTreeListItem* item)
{
    // Children keep their row totals while hidden, so inner branches left open come back in full.
    // Opening an item with three leaves takes it from 1 to 4 and adds 3 to its ancestors, up to
    // the first closed one.
    const int rows = SumOfChildRows(item);
    item->m_nVisibleChildren += rows;
    for (CTreeListItem* at = item->m_pParent; at && at->IsOpen(); at = at->m_pParent)
        at->m_nVisibleChildren += rows;
}

void CTreeListCtrl::StatCollapse(CTreeListItem* item)
{
    // The same sum that StatExpand adds, which leaves the item with its own row. The children must
    // still be linked, with correct totals, when this runs.
    const int rows = SumOfChildRows(item);
    item->m_nVisibleChildren -= rows;
    for (CTreeListItem* at = item->m_pParent; at && at->IsOpen(); at = at->m_pParent)
        at->m_nVisibleChildren -= rows;
}

CTreeListItem* CTreeListCtrl::GetTreeListItem(int row) const
{
    if (row < 0 || row >= GetVisibleCount())
        return nullptr;
    CTreeListItem* item = m_root->m_pChild;
    while (item && row != 0) {
        // Whole branches are skipped by their row totals. With open A holding leaves A1 and A2,
        // then B, row 2 lies within A's total of 3: step into A1 with row 1, past A1 with row 0,
        // and stop at A2.
        if (row < item->m_nVisibleChildren) {
            item = item->m_pChild;
            --row;
        } else {
            row -= item->m_nVisibleChildren;
            item = item->m_pNext;
        }
    }
    return item;
}

int CTreeListCtrl::GetTreeListItem(const CTreeListItem* item) const
{
    if (!item || item == m_root.get() || GetCount() == 0)
        return -1;
    // The reverse of the row lookup: each level adds one for the item's own row plus the totals of
    // the siblings before it. For leaf A2 after leaf A1 in the first item A, that is 1 + 1, then 1
    // for A, less 1 because rows count from 0: row 2. The climb ends at this list's root, so the
    // item must belong to this list.
    int row = 0;
    for (const CTreeListItem* at = item; at != m_root.get(); at = at->m_pParent) {
        // Not shown while an ancestor is closed.
        if (at->m_pParent != m_root.get() && !at->m_pParent->IsOpen())
            return -1;
        row += 1;
        for (const CTreeListItem* prev = at->m_pPrev; prev; prev = prev->m_pPrev)
            row += prev->m_nVisibleChildren;
    }
    return row - 1;
}

CTreeListItem* CTreeListCtrl::GetChildItem(const CTreeListItem* item) const
{
    // TLINS_ROOT is a marker, not an item, so it is compared before anything is read through the
    // pointer.
    return item == TLINS_ROOT ? m_root->m_pChild : (item ? item->m_pChild : nullptr);
}

CTreeListItem* CTreeListCtrl::GetParentItem(const CTreeListItem* item) const
{
    // The root item is internal, so a top-level item reports no parent.
    if (!item || item->m_pParent == m_root.get())
        return nullptr;
    return item->m_pParent;
}

// Finds the lowest row shown in the item's branch by going to the last child again and again while
// the item reached is open.
CTreeListItem* CTreeListCtrl::LastShown(CTreeListItem* item) const
{
    while (item->IsOpen() && item->m_pChild) {
        item = item->m_pChild;
        while (item->m_pNext)
            item = item->m_pNext;
    }
    return item;
}

CTreeListItem* CTreeListCtrl::GetNextVisibleItem(const CTreeListItem* item) const
{
    if (!item)
        return nullptr;
    if (item->IsOpen() && item->m_pChild)
        return item->m_pChild;
    // With nothing shown below the item, the next row is the following sibling of the item itself
    // or of its nearest ancestor that has one.
    for (const CTreeListItem* at = item; at && at != m_root.get(); at = at->m_pParent) {
        if (at->m_pNext)
            return at->m_pNext;
    }
    return nullptr;
}

CTreeListItem* CTreeListCtrl::GetPrevVisibleItem(const CTreeListItem* item) const
{
    if (!item || item == m_root.get())
        return nullptr;
    // The row above is the end of the previous sibling's branch; a first child has its parent
    // above it.
    if (item->m_pPrev)
        return LastShown(item->m_pPrev);
    return item->m_pParent == m_root.get() ? nullptr : item->m_pParent;
}

CTreeListItem* CTreeListCtrl::GetNextItem(const CTreeListItem* item, int code) const
{
    switch (code) {
    case TLNEXT_ROOT:
    case TLNEXT_FIRST_VISIBLE: return GetRootItem();
    case TLNEXT_NEXT: return GetNextSiblingItem(item);
    case TLNEXT_PREVIOUS: return GetPrevSiblingItem(item);
    case TLNEXT_PARENT: return GetParentItem(item);
    case TLNEXT_CHILD: return GetChildItem(item);
    case TLNEXT_NEXT_VISIBLE: return GetNextVisibleItem(item);
    case TLNEXT_PREV_VISIBLE: return GetPrevVisibleItem(item);
    case TLNEXT_SELECTED: return GetSelectedItem();
    case TLNEXT_NEXT_SELECTED: return GetNextSelectedItem(item);
    default: return nullptr;
    }
}

int CTreeListCtrl::GetNextItem(int row, int flags) const
{
    const CTreeListItem* item = GetTreeListItem(row);
    if (!item)
        return -1;
    // Answers with the row of a sibling, which need not be the adjacent row: from an open item
    // with two leaves, the next sibling is three rows down.
    if (flags == 0x100)
        return item->m_pPrev ? GetTreeListItem(item->m_pPrev) : -1;
    if (flags == 0x200)
        return item->m_pNext ? GetTreeListItem(item->m_pNext) : -1;
    return -1;
}

// -------------------------------------------------------- insert and delete

void CTreeListCtrl::LinkAfter(CTreeListItem* parent, CTreeListItem* item, CTreeListItem* after)
{
    // Changes links alone; the totals are left to the caller. The item named by after must be a
    // child of parent, or null for the first place.
    item->m_pParent = parent;
    if (!after) {
        // m_pPrev isn't written on this path, so the item must arrive with it null, as Unlink
        // leaves it.
        item->m_pNext = parent->m_pChild;
        if (parent->m_pChild)
            parent->m_pChild->m_pPrev = item;
        parent->m_pChild = item;
        return;
    }
    item->m_pPrev = after;
    item->m_pNext = after->m_pNext;
    if (after->m_pNext)
        after->m_pNext->m_pPrev = item;
    after->m_pNext = item;
}

void CTreeListCtrl::Unlink(CTreeListItem* item)
{
    CTreeListItem* parent = item->m_pParent;
    if (parent && parent->m_pChild == item)
        parent->m_pChild = item->m_pNext;
    if (item->m_pPrev)
        item->m_pPrev->m_pNext = item->m_pNext;
    if (item->m_pNext)
        item->m_pNext->m_pPrev = item->m_pPrev;
    // Clears the sibling links so that LinkAfter can take the item again; m_pParent is kept.
    item->m_pPrev = item->m_pNext = nullptr;
}

CTreeListItem* CTreeListCtrl::InsertItem(const QString& text, CTreeListItem* parent, CTreeListItem* after)
{
    parent = Resolve(parent);
    CTreeListItem* last = parent->m_pChild;
    while (last && last->m_pNext)
        last = last->m_pNext;
    CTreeListItem* place = nullptr;  // null: before the first child
    // TLINS_SORT is handled as last, with no comparison of texts here. An after that belongs to
    // another parent leaves place null, so the item goes first.
    if (after == TLINS_LAST || after == TLINS_SORT)
        place = last;
    else if (after && after != TLINS_FIRST && after != TLINS_ROOT && after->m_pParent == parent)
        place = after;

    auto* item = new CTreeListItem(GetColumnCount());
    item->SetText(text, 0);
    item->m_nLevel = parent->m_nLevel + 1;
    item->SetImage(0, 1, 2, 3);
    // A new item takes on a fully set check or lock value, so the parent's value still holds for
    // all its children.
    if (parent != m_root.get() && parent->GetCheck() == 1)
        item->SetCheck(true);
    if (parent != m_root.get() && parent->GetLock() == 1)
        item->SetLock(true);
    LinkAfter(parent, item, place);
    StatChildAdd(parent, item->m_nChildren, item->m_nVisibleChildren);
    Layout();
    viewport()->update();
    return item;
}

int CTreeListCtrl::InsertItem(int row, const QString& text)
{
    CTreeListItem* item = nullptr;
    if (GetCount() == 0 || row <= 0) {
        // Items added by row go to the top level in all three cases.
        item = InsertItem(text, TLINS_ROOT, TLINS_FIRST);
    } else if (row < GetCount()) {
        CTreeListItem* at = GetTreeListItem(row);
        item = InsertItem(text, TLINS_ROOT, at && at->m_pParent == m_root.get() ? at : TLINS_FIRST);
    } else {
        item = InsertItem(text, TLINS_ROOT, TLINS_LAST);
    }
    // Looked up afterwards, because the item can land on another row than the one asked for.
    return GetTreeListItem(item);
}

void CTreeListCtrl::DeleteItemX(CTreeListItem* item)
{
    // The branch leaves the tree and the totals before anything is freed, so handlers called below
    // find a tree that no longer contains it.
    CTreeListItem* parent = item->m_pParent;
    Unlink(item);
    StatChildAdd(parent, -item->m_nChildren, -item->m_nVisibleChildren);
    // Children are freed before their parent. The edit, selection, focus, drop target and hover
    // let go of each item before it is freed, so none of them keeps a dangling pointer. Handlers
    // can use the item during the call but must not keep it.
    PostOrder(item, [this](CTreeListItem* gone) {
        if (gone == m_editItem)
            DropEdit();
        m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), gone), m_selection.end());
        if (m_focusItem == gone)
            m_focusItem = nullptr;
        for (CTreeListItem** pointer : {&m_dropTarget, &m_hoverItem}) {
            if (*pointer == gone)
                *pointer = nullptr;
        }
        Notify(TLNM_SEL_CHANGING, gone, 0);
        Notify(TLNM_ITEM_DELETED, gone, 0);
        delete gone;
    });
}

void CTreeListCtrl::DeleteChildren(CTreeListItem* item)
{
    // Ends because DeleteItemX unlinks the item, which makes its next sibling the first child.
    while (item->m_pChild)
        DeleteItemX(item->m_pChild);
}

int CTreeListCtrl::DeleteItem(CTreeListItem* item)
{
    if (!item)
        return 0;
    // The marker empties the list but keeps the root item itself.
    if (item == TLINS_ROOT)
        DeleteChildren(m_root.get());
    else
        DeleteItemX(item);
    Layout();
    viewport()->update();
    return 1;
}

int CTreeListCtrl::DeleteItem(int row)
{
    CTreeListItem* item = GetTreeListItem(row);
    return item ? DeleteItem(item) : 0;
}

int CTreeListCtrl::DeleteAllItems()
{
    // Keeps the widget from painting while the tree is being taken down.
    setUpdatesEnabled(false);
    DeleteItem(TLINS_ROOT);
    setUpdatesEnabled(true);
    viewport()->update();
    return 1;
}

// --------------------------------------------------------------- item data

uint32_t CTreeListCtrl::GetItemState(const CTreeListItem* item, uint32_t mask) const
{
    return item ? item->GetState(mask) : 0;
}

void CTreeListCtrl::SetItemState(CTreeListItem* item, uint32_t set, uint32_t clear)
{
    if (!item)
        return;
    item->SetState(set, clear);
    viewport()->update();
}

void CTreeListCtrl::SetItemImage(CTreeListItem* item, int normal, int expanded, int selected, int expandedSelected)
{
    if (!item)
        return;
    item->SetImage(normal, expanded, selected, expandedSelected);
    // Also makes LabelOffset reserve 16 pixels for the image while TLCS_ITEM_IMAGES is on.
    item->ShowTreeImage(true);
    viewport()->update();
}

QString CTreeListCtrl::GetItemText(const CTreeListItem* item, int column) const
{
    return item ? item->GetText(column) : QString();
}

int CTreeListCtrl::SetItemText(CTreeListItem* item, const QString& text, int column)
{
    if (!item || !item->SetText(text, column))
        return 0;
    viewport()->update();
    return 1;
}

void CTreeListCtrl::SetItemData(CTreeListItem* item, uint32_t data)
{
    if (item)
        item->SetData(data);
}

void CTreeListCtrl::GetItemImage(const CTreeListItem* item, int& normal, int& expanded, int& selected,
                                 int& expandedSelected) const
{
    // A null item leaves -1 in all four.
    normal = expanded = selected = expandedSelected = -1;
    if (item)
        item->GetImage(normal, expanded, selected, expandedSelected);
}

uint32_t CTreeListCtrl::GetItemState(int row, uint32_t mask) const
{
    // A row that isn't shown resolves to null, for which the item overload answers 0. The other
    // row overloads resolve their row in the same way.
    return GetItemState(GetTreeListItem(row), mask);
}

void CTreeListCtrl::SetItemState(int row, uint32_t set, uint32_t clear)
{
    SetItemState(GetTreeListItem(row), set, clear);
}

void CTreeListCtrl::GetItemImage(int row, int& normal, int& expanded, int& selected, int& expandedSelected) const
{
    GetItemImage(GetTreeListItem(row), normal, expanded, selected, expandedSelected);
}

void CTreeListCtrl::SetItemImage(int row, int normal, int expanded, int selected, int expandedSelected)
{
    SetItemImage(GetTreeListItem(row), normal, expanded, selected, expandedSelected);
}

QString CTreeListCtrl::GetItemText(int row, int column) const
{
    return GetItemText(GetTreeListItem(row), column);
}

// The column comes before the text here, the other way round from the item overload.
int CTreeListCtrl::SetItemText(int row, int column, const QString& text)
{
    return SetItemText(GetTreeListItem(row), text, column);
}

uint32_t CTreeListCtrl::GetItemData(int row) const
{
    return GetItemData(GetTreeListItem(row));
}

void CTreeListCtrl::SetItemData(int row, uint32_t data)
{
    SetItemData(GetTreeListItem(row), data);
}

void CTreeListCtrl::SetItemChildStatus(CTreeListItem* item, uint32_t set, uint32_t clear)
{
    // Reaches the whole branch below the item, whether or not it is open; the item itself is left
    // to the caller.
    for (CTreeListItem* child = item->m_pChild; child; child = child->m_pNext) {
        child->SetState(set, clear);
        SetItemChildStatus(child, set, clear);
    }
}

void CTreeListCtrl::SetItemParentStatus(CTreeListItem* item, uint32_t bits, uint32_t boxBit)
{
    for (CTreeListItem* parent = item->m_pParent; parent && parent != m_root.get(); parent = parent->m_pParent) {
        // Each parent takes the union of its children's bits, so one checked and one unchecked
        // child leave it with both bits, a mixed value. The upward order matters, as the next
        // parent reads the state just stored. Children that don't show the box have no say.
        uint32_t state = 0;
        for (const CTreeListItem* child = parent->m_pChild; child; child = child->m_pNext) {
            if (child->GetState(boxBit))
                state |= child->GetState(bits);
        }
        parent->SetState(state, bits & ~state);
    }
}

void CTreeListCtrl::PropagateValue(CTreeListItem* item, bool on, uint32_t onBit, uint32_t offBit, uint32_t boxBit)
{
    // The item and its branch come first, since the parents are worked out from the new states.
    item->SetState(on ? onBit : offBit, on ? offBit : onBit);
    SetItemChildStatus(item, on ? onBit : offBit, on ? offBit : onBit);
    SetItemParentStatus(item, onBit | offBit, boxBit);
    viewport()->update();
}

void CTreeListCtrl::SetCheck(CTreeListItem* item, bool check)
{
    // Sets the value without asking; ToggleBox is the path that notifies first and can be refused.
    if (item)
        PropagateValue(item, check, TLITEM_CHECKED, TLITEM_UNCHECKED, TLITEM_CHECK_BOX);
}

void CTreeListCtrl::SetLock(CTreeListItem* item, bool lock)
{
    if (item)
        PropagateValue(item, lock, TLITEM_LOCKED, TLITEM_UNLOCKED, TLITEM_LOCK_BOX);
}

bool CTreeListCtrl::ToggleBox(CTreeListItem* item, bool check)
{
    // A handler that answers -1 refuses the change.
    if (!item || Notify(check ? TLNM_CHECK_CHANGING : TLNM_LOCK_CHANGING, item, 0) == -1)
        return false;
    // A partly value counts as set, so it turns off.
    const bool on = (check ? item->GetCheck() : item->GetLock()) == 0;
    const uint32_t onBit = check ? TLITEM_CHECKED : TLITEM_LOCKED;
    const uint32_t offBit = check ? TLITEM_UNCHECKED : TLITEM_UNLOCKED;
    // With the alone style the item changes by itself; its children and parents keep their values.
    if (m_style & (check ? TLCS_CHECK_ALONE : TLCS_LOCK_ALONE)) {
        item->SetState(on ? onBit : offBit, on ? offBit : onBit);
        viewport()->update();
    } else {
        PropagateValue(item, on, onBit, offBit, check ? TLITEM_CHECK_BOX : TLITEM_LOCK_BOX);
    }
    return true;
}

bool CTreeListCtrl::SetItemCheck(CTreeListItem* item)
{
    return ToggleBox(item, true);
}

bool CTreeListCtrl::SetItemLock(CTreeListItem* item)
{
    return ToggleBox(item, false);
}

// Returns 1 when there is nothing to do; 0 covers a completed change as well as a null item, an
// unknown code or a refusal by a handler.
int CTreeListCtrl::Expand(CTreeListItem* item, int code)
{
    if (!item)
        return 0;
    if ((item->GetState() & TLITEM_OPENED_ONCE) && !item->m_pChild)
        return 1;
    if (code == TLEX_TOGGLE)
        code = item->IsOpen() ? TLEX_CLOSE : TLEX_OPEN;
    if ((code == TLEX_OPEN && item->IsOpen()) || (code == TLEX_CLOSE && !item->IsOpen()))
        return 1;
    if (code != TLEX_OPEN && code != TLEX_CLOSE && code != TLEX_CLOSE_RESET)
        return 0;
    // Read once so that both notifications carry the same column.
    const int column = m_selectColumn;
    // Sent for closing as well, and before any change. Children that a handler adds to a still
    // closed item bring no rows yet; StatExpand counts them afterwards.
    if (Notify(TLNM_OPENING, item, column) == -1)
        return 0;
    setUpdatesEnabled(false);
    if (code == TLEX_OPEN) {
        item->Expand();
        StatExpand(item);
    } else if (item->IsOpen()) {
        StatCollapse(item);
        item->Collapse();
    }
    // The item is closed by now, so each deletion lowers the item totals but takes no further rows
    // off the item or its ancestors.
    if (code == TLEX_CLOSE_RESET)
        DeleteChildren(item);
    setUpdatesEnabled(true);
    Layout();
    viewport()->update();
    // Comes after the layout, so handlers find the new rows in place; their answer isn't used.
    Notify(TLNM_OPENED, item, column);
    return 0;
}

void CTreeListCtrl::ExchangeItem(CTreeListItem* a, CTreeListItem* b)
{
    if (!a || !b || a == b || a->m_pParent != b->m_pParent)
        return;
    // Puts neighbours in the order a, b, so the test below catches them whichever way round they
    // were given.
    if (b->m_pNext == a)
        std::swap(a, b);
    CTreeListItem* parent = a->m_pParent;
    // Neighbours need a single move: X A B Y becomes X B A Y. The general path can't serve them,
    // because the place noted for a would be a itself.
    if (a->m_pNext == b) {
        Unlink(b);
        LinkAfter(parent, b, a->m_pPrev);
    } else {
        // Both places are noted before Unlink clears the links. In X A M B Y, B goes after X and A
        // after M, giving X B M A Y. A null place stands for the first child. Both items stay
        // under the same parent, so no totals change.
        CTreeListItem* beforeA = a->m_pPrev;
        CTreeListItem* beforeB = b->m_pPrev;
        Unlink(a);
        Unlink(b);
        LinkAfter(parent, b, beforeA);
        LinkAfter(parent, a, beforeB);
    }
    viewport()->update();
}

void CTreeListCtrl::MoveAfterItem(CTreeListItem* item, CTreeListItem* after)
{
    // Moves stay within one parent, which keeps the totals valid; a null after means the first
    // place.
    if (!item || item == after || (after && after->m_pParent != item->m_pParent))
        return;
    // Already in place; this also covers a first child with a null after.
    if (item->m_pPrev == after)
        return;
    CTreeListItem* parent = item->m_pParent;
    Unlink(item);
    LinkAfter(parent, item, after);
    viewport()->update();
}
