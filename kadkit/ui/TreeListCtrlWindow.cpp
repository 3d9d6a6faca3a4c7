// The window side of the tree-list control: creation, selection, style,
// layout, scroll ranges and the scroll input.
#include "kadkit/ui/TreeListCtrl.h"

#include "kadkit/ui/TLCDragWnd.h"
#include "kadkit/ui/TreeListHeaderCtrl.h"
#include "kadkit/ui/TreeListTipCtrl.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Pixels of indentation for each tree level after the first: in EnsureVisible level 3 adds 32.
constexpr int kIndent = 16;

QPixmap BoxImage(int width, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(width, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter);
    return pixmap;
}

// Unchecked, checked, partly.
std::vector<QPixmap> CheckImages()
{
    std::vector<QPixmap> images;
    for (int value = 0; value < 3; ++value) {
        images.push_back(BoxImage(16, [value](QPainter& p) {
            p.fillRect(QRect(2, 2, 12, 12), value == 2 ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
            p.setPen(QColor(0x40, 0x40, 0x40));
            p.drawRect(QRect(2, 2, 11, 11));
            if (value != 0) {
                p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
                p.drawPolyline(QPolygon({QPoint(5, 8), QPoint(7, 10), QPoint(11, 5)}));
            }
        }));
    }
    return images;
}

// Unlocked, locked, partly.
std::vector<QPixmap> LockImages()
{
    std::vector<QPixmap> images;
    for (int value = 0; value < 3; ++value) {
        images.push_back(BoxImage(8, [value](QPainter& p) {
            p.setPen(QColor(0x50, 0x50, 0x50));
            // An open shackle stands up and off to the side.
            p.drawArc(value == 0 ? QRect(3, 0, 5, 8) : QRect(1, 3, 5, 8), 0, 180 * 16);
            p.fillRect(QRect(0, 7, 8, 7), value == 2 ? QColor(0xB0, 0xB0, 0x60) : QColor(0xD0, 0xA0, 0x20));
        }));
    }
    return images;
}

// Normal, expanded, selected, expanded and selected.
std::vector<QPixmap> ItemImages()
{
    std::vector<QPixmap> images;
    for (int kind = 0; kind < 4; ++kind) {
        images.push_back(BoxImage(16, [kind](QPainter& p) {
            // Two bits make up the kind: 2 picks the selected colour and 1 adds the line for
            // expanded, so kind 3 shows both.
            const QColor fill = (kind & 2) ? QColor(0xF0, 0xC0, 0x40) : QColor(0xE0, 0xD0, 0x90);
            p.fillRect(QRect(1, 4, 14, 10), fill);
            p.setPen(QColor(0x80, 0x60, 0x10));
            p.drawRect(QRect(1, 4, 13, 9));
            if (kind & 1)
                p.drawLine(3, 7, 14, 7);
        }));
    }
    return images;
}

// Two opposite quarters in the second colour make a chequerboard that joins without a seam when
// the tile is repeated.
QPixmap BackgroundTile(QColor a, QColor b)
{
    QPixmap tile(16, 16);
    tile.fill(a);
    QPainter painter(&tile);
    painter.fillRect(QRect(0, 0, 8, 8), b);
    painter.fillRect(QRect(8, 8, 8, 8), b);
    return tile;
}
}  // namespace

// Builds the children first and calls SetItemHeight and Layout last, since Layout gives up while
// the header or the tip is missing. The editors are children of the viewport, so the cell
// rectangles, which are in viewport coordinates, place them directly; the header belongs to the
// control itself because it sits in the viewport's margin.
CTreeListCtrl::CTreeListCtrl(QWidget* parent)
    : QAbstractScrollArea(parent), m_root(std::make_unique<CTreeListItem>(1))
{
    m_root->Expand();
    m_header = new CTreeListHeaderCtrl(this);
    m_header->SetHeaderStyle(0);
    m_tip = new CTreeListTipCtrl(this);
    m_static = new QLabel(QStringLiteral("123"), viewport());
    m_static->setFrameStyle(QFrame::Box);
    m_static->setAutoFillBackground(true);
    m_static->setBackgroundRole(QPalette::Button);
    m_edit = new QLineEdit(viewport());
    m_combo = new QComboBox(viewport());
    for (QWidget* editor : std::initializer_list<QWidget*>{m_static, m_edit, m_combo}) {
        editor->hide();
        editor->setEnabled(false);
        editor->installEventFilter(this);
    }
    m_checkImages = CheckImages();
    m_lockImages = LockImages();
    m_itemImages = ItemImages();
    m_imageList = &m_itemImages;
    m_backBitmap = BackgroundTile(QColor(0xFC, 0xFC, 0xFC), QColor(0xF4, 0xF4, 0xEC));
    m_disabledBackBitmap = BackgroundTile(QColor(0xCC, 0xCC, 0xCC), QColor(0xC4, 0xC4, 0xC4));
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    SetItemHeight(-1);
    Layout();
}

CTreeListCtrl::~CTreeListCtrl()
{
    // Qt deletes the child widgets in a base destructor, after this class's own members are gone,
    // so their last events must no longer reach eventFilter.
    for (QWidget* editor : std::initializer_list<QWidget*>{m_static, m_edit, m_combo})
        editor->removeEventFilter(this);
    // The items go with their notifications while the listener still hears.
    m_order.clear();
    m_sortList.clear();
    DeleteChildren(m_root.get());
}

int CTreeListCtrl::Create(bool border, const QRect& rect, QWidget* parent, int id)
{
    m_state |= TLSTATE_CREATED;
    m_id = id;
    // Moved under the parent before setGeometry, whose coordinates are relative to the parent. Qt
    // hides a widget on setParent, so the caller has to show it.
    if (parent)
        setParent(parent);
    // A border is drawn as a sunken client edge.
    setFrameStyle(border ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    setGeometry(rect);
    SetItemHeight(-1);
    Layout();
    return 1;
}

// Without a listener the answer is 0, which the callers read as consent, because a veto is -1 or
// another negative value.
int CTreeListCtrl::Notify(int code, CTreeListItem* item, int column)
{
    if (!m_listener)
        return 0;
    return m_listener->OnTreeListNotify({this, m_id, code, item, column == -1 ? 0 : column});
}

int CTreeListCtrl::NotifyDrop(int code, CTreeListCtrl* source, CTreeListItem* item)
{
    if (!m_listener)
        return 0;
    return m_listener->OnTreeListDrop({this, m_id, code, source, item});
}

// ---------------------------------------------------------------- selection

void CTreeListCtrl::SelectItem(CTreeListItem* item, int column, bool exclusive)
{
    if (item && item == GetSelectedItem() && column == m_selectColumn) {
        EnsureVisible(item, column);
        viewport()->update();
        return;
    }
    if (Notify(TLNM_SEL_CHANGING, item, column) == -1)
        return;
    auto deselectAll = [this] {
        for (CTreeListItem* selected : m_selection)
            selected->SetSelected(false);
        m_selection.clear();
    };
    // A null item empties the selection but leaves m_focusItem and m_selectColumn, so the keyboard
    // goes on from the old place.
    if (!item) {
        deselectAll();
        Notify(TLNM_SEL_CHANGED, nullptr, column);
        viewport()->update();
        return;
    }
    if (!(m_style & TLCS_MULTI_SELECT)) {
        if (m_selection.size() == 1)
            deselectAll();
        item->SetSelected(true);
        m_selection.push_back(item);
    } else if (exclusive) {
        deselectAll();
        item->SetSelected(true);
        m_selection.push_back(item);
    } else if (item->GetSelected()) {
        item->SetSelected(false);
        m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), item), m_selection.end());
    } else {
        item->SetSelected(true);
        m_selection.insert(m_selection.begin(), item);
    }
    // Column and focus move to the item even when this call has just deselected it. They are set
    // before TLNM_SEL_CHANGED so that the listener sees the final state.
    m_selectColumn = column;
    m_focusItem = item;
    Notify(TLNM_SEL_CHANGED, item, column);
    EnsureVisible(item, column);
    viewport()->update();
}

// Passes exclusive as false, so under TLCS_MULTI_SELECT it adds to the selection and can take out
// an item that is already in it.
int CTreeListCtrl::Select(CTreeListItem* item, int)
{
    SelectItem(item, 0, false);
    return 1;
}

void CTreeListCtrl::ActiveItem(CTreeListItem* item, int column)
{
    if ((m_style & TLCS_MULTI_SELECT) && item) {
        const auto it = std::find(m_selection.begin(), m_selection.end(), item);
        // Only a selected item can be made the active one.
        if (it == m_selection.end())
            return;
        m_selection.erase(it);
        m_selection.insert(m_selection.begin(), item);
        m_focusItem = item;
    }
    m_selectColumn = column;
    EnsureVisible(item, column);
}

// The root stands for the place before the first selected item, and GetNextSelectedItem answers it
// with the first one. Null says that nothing is selected.
TLPOSITION CTreeListCtrl::GetFirstSelectedItemPosition() const
{
    return m_selection.empty() ? nullptr : reinterpret_cast<TLPOSITION>(m_root.get());
}

// The position keeps the item just returned, so the walk ends when null comes back. An item taken
// out of the selection in mid-walk also ends it, because its successor can no longer be found.
CTreeListItem* CTreeListCtrl::GetNextSelectedItem(TLPOSITION& position) const
{
    CTreeListItem* next = GetNextSelectedItem(reinterpret_cast<const CTreeListItem*>(position));
    position = reinterpret_cast<TLPOSITION>(next);
    return next;
}

int CTreeListCtrl::GetViewRect(QRect& rect) const
{
    rect = m_itemsRect;
    return rect.isEmpty() ? 1 : 0;
}

int CTreeListCtrl::GetOrigin(QPoint& point) const
{
    point = m_itemsRect.topLeft();
    return 1;
}

// Keeps the pointer alone, so the images must outlive their use here. The first call returns the
// built-in set made by the constructor; passing it back restores it.
const std::vector<QPixmap>* CTreeListCtrl::SetImageList(const std::vector<QPixmap>* images)
{
    const std::vector<QPixmap>* old = m_imageList;
    m_imageList = images;
    viewport()->update();
    return old;
}

CTreeListItem* CTreeListCtrl::GetNextSelectedItem(const CTreeListItem* item) const
{
    if (item == m_root.get() || item == TLINS_ROOT)
        return GetSelectedItem();
    const auto it = std::find(m_selection.begin(), m_selection.end(), item);
    if (it == m_selection.end() || it + 1 == m_selection.end())
        return nullptr;
    return *(it + 1);
}

int CTreeListCtrl::SetSelectionMark(int row)
{
    const int old = GetSelectionMark();
    SelectItem(GetTreeListItem(row), 0, false);
    viewport()->update();
    return old;
}

// ------------------------------------------------------ appearance and size

uint32_t CTreeListCtrl::SetStyle(uint32_t style)
{
    const uint32_t old = m_style;
    if (!(style & TLCS_TREE))
        style &= ~(TLCS_LINES | TLCS_ROOT_LINES | TLCS_BUTTONS);
    if (!(style & TLCS_ROW_LINES))
        style &= ~(TLCS_TREE_ROW_LINES | TLCS_EMPTY_ROW_LINES | TLCS_WIDE_ROW_LINES);
    if (!(style & TLCS_COLUMN_LINES))
        style &= ~TLCS_EMPTY_COLUMN_LINES;
    const uint32_t empty = TLCS_EMPTY_ROW_LINES | TLCS_EMPTY_COLUMN_LINES;
    // With row and column lines both on, the two empty-area flags survive as a pair or not at all:
    // asking for TLCS_EMPTY_ROW_LINES alone drops it.
    if ((style & TLCS_ROW_LINES) && (style & TLCS_COLUMN_LINES) && (style & empty) != empty)
        style &= ~empty;
    if (!(style & TLCS_HEADER))
        style &= ~(TLCS_COLUMN_DRAG | TLCS_COLUMN_FREE_DRAG);
    m_style = style;
    uint32_t header = 0;
    header |= (style & TLCS_HEADER) ? CTreeListHeaderCtrl::kShown : 0;
    header |= (style & TLCS_COLUMN_DRAG) ? CTreeListHeaderCtrl::kColumnDrag : 0;
    header |= (style & TLCS_COLUMN_FREE_DRAG) ? CTreeListHeaderCtrl::kFreeDrag : 0;
    header |= (style & TLCS_HEADER_BIT8) ? CTreeListHeaderCtrl::kBit8 : 0;
    m_header->SetHeaderStyle(header);
    Layout();
    viewport()->update();
    return old;
}

QColor CTreeListCtrl::SetBkColor(const QColor& colour, int kind)
{
    QColor& slot = kind == 0 ? m_back : kind == 1 ? m_oddRow : kind == 2 ? m_evenRow : m_tintedBack;
    const QColor old = std::exchange(slot, colour);
    viewport()->update();
    return old;
}

QColor CTreeListCtrl::GetBkColor(int kind) const
{
    return kind == 0 ? m_back : kind == 1 ? m_oddRow : kind == 2 ? m_evenRow : m_tintedBack;
}

QColor CTreeListCtrl::SetTextColor(const QColor& colour)
{
    m_text = colour;
    viewport()->update();
    return m_text;
}

// Takes a negative font height by its size, adds 5 and rounds an odd result up to even: -13 gives
// 18, 12 gives 17 and then 18, and 0 gives the default of 20.
int CTreeListCtrl::ItemHeightForFont(int fontHeight)
{
    const int height = fontHeight < 0 ? 5 - fontHeight : (fontHeight > 0 ? fontHeight + 5 : 20);
    return (height > 0 && height % 2) ? height + 1 : height;
}

// A height of -1 is worked out from the font, and another odd positive height is rounded up, so 17
// becomes 18. Zero and other negative values are stored as given, and SetAllScroll then does
// nothing.
int CTreeListCtrl::SetItemHeight(int height)
{
    const int old = m_itemHeight;
    if (height == -1)
        height = ItemHeightForFont(-QFontInfo(font()).pixelSize());
    else if (height > 0 && height % 2)
        ++height;
    m_itemHeight = height;
    Layout();
    viewport()->update();
    return old;
}

int CTreeListCtrl::GetStringWidth(const QString& text) const
{
    return text.isNull() ? 0 : fontMetrics().horizontalAdvance(text);
}

int CTreeListCtrl::GetWidth() const
{
    int width = 0;
    for (int column : m_order)
        width += GetColumnWidth(column);
    return width;
}

// One is added for a row cut off at the bottom: 210 pixels at 20 each give 10 full rows and an
// answer of 11.
int CTreeListCtrl::GetCountPerPage() const
{
    return m_itemHeight > 0 ? m_itemsRect.height() / m_itemHeight + 1 : 0;
}

QRect CTreeListCtrl::RowRect(int pageRow) const
{
    return QRect(m_itemsRect.left() - m_hpos, m_itemsRect.top() + pageRow * m_itemHeight, GetWidth(), m_itemHeight);
}

int CTreeListCtrl::GetItemRect(const CTreeListItem* item, QRect& rect) const
{
    const int row = GetTreeListItem(item);
    // The upper limit takes in the partly visible bottom row: top row 5, 210 pixels and rows of 20
    // accept rows 5 to 15.
    if (row < 0 || row < m_vpos || row > m_vpos + (m_itemHeight ? m_itemsRect.height() / m_itemHeight : 0))
        return 0;
    rect = RowRect(row - m_vpos);
    return 1;
}

// Adds up widths in display order until the column is reached, so with order 2, 0, 1 column 0
// begins where column 2 ends. The label flag matters for column 0 alone, where the rectangle is
// handed on to the tree or the main variant. A column that is not displayed gives 0.
int CTreeListCtrl::GetItemRect(const CTreeListItem* item, int column, QRect& rect, bool label) const
{
    QRect row;
    if (!GetItemRect(item, row))
        return 0;
    int x = row.left();
    for (int c : m_order) {
        const int width = GetColumnWidth(c);
        if (c == column) {
            rect = QRect(x, row.top(), width, row.height());
            if (column == 0 && label)
                return (m_style & TLCS_TREE) ? GetItemRectTree(item, rect) : GetItemRectMain(item, rect);
            return 1;
        }
        x += width;
    }
    return 0;
}

int CTreeListCtrl::EnsureVisible(const CTreeListItem* item, int column)
{
    const int row = GetTreeListItem(item);
    if (row >= 0 && m_itemHeight > 0) {
        // With 200 pixels and rows of 20, n is 9, so asking for row 12 from top row 0 moves the
        // top to 3 and row 12 ends up last.
        int n = m_itemsRect.height() / m_itemHeight;
        n -= n > 0 ? 1 : 0;
        if (row < m_vpos)
            m_vpos = row;
        else if (row > m_vpos + n)
            m_vpos = row - n;
    }
    int left = 0;
    int right = 0;
    for (int c : m_order) {
        if (c == column) {
            right = left + GetColumnWidth(c);
            break;
        }
        left += GetColumnWidth(c);
    }
    if (column == 0 && item && (m_style & TLCS_TREE))
        left += (item->m_nLevel - 1) * kIndent;
    const int client = m_itemsRect.width();
    // The left edge is looked at first. Otherwise a column that fits is moved just far enough to
    // show its right edge: 350 to 450 in 300 pixels gives position 150. A wider one is aligned at
    // its left.
    if (left <= m_hpos)
        m_hpos = left;
    else if (m_hpos + client < right)
        m_hpos = (right - left <= client) ? right - client : left;
    SetAllScroll();
    viewport()->update();
    m_header->update();
    return 1;
}

// ----------------------------------------------------------- layout, scroll

void CTreeListCtrl::Layout()
{
    if (!m_header || !m_tip)
        return;
    m_tip->Hide();
    // The scroll bars change the size of the viewport when they come or go, so they are settled
    // before any rectangle is read from it.
    SetAllScroll();
    const int headerHeight = m_header->HeaderHeight();
    setViewportMargins(0, headerHeight, 0, 0);
    m_clientRect = contentsRect();
    m_headerRect = QRect(m_clientRect.left(), m_clientRect.top(), viewport()->width(), headerHeight);
    if (headerHeight > 0)
        m_header->LayoutIn(m_headerRect);
    m_itemsRect = viewport()->rect();
    SetAllScroll();
}

void CTreeListCtrl::SetAllScroll()
{
    if (m_itemHeight <= 0)
        return;
    const QSize available = contentsRect().size();
    const int rows = GetVisibleCount();
    const int headerHeight = m_header ? m_header->HeaderHeight() : 0;
    const int contentHeight = headerHeight + rows * m_itemHeight;
    const int contentWidth = GetWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool needH = false;
    bool needV = false;
    // Each bar takes room the other may need. With 300 by 200 available, a 16 pixel bar and
    // content of 290 by 250, the vertical bar leaves 284 pixels and so calls for the horizontal
    // one.
    if (available.width() < contentWidth) {
        needH = true;
        needV = available.height() - bar < contentHeight;
    } else {
        needV = available.height() < contentHeight;
        needH = needV && available.width() - bar < contentWidth;
    }
    needH = needH || m_hpos > 0;
    needV = needV || m_vpos > 0;
    const int width = std::max(0, available.width() - (needV ? bar : 0));
    const int height = std::max(0, available.height() - (needH ? bar : 0));
    const int areaHeight = std::max(0, height - headerHeight);

    if (width < contentWidth) {
        // Horizontal units are pixels and vertical ones rows. Columns of 500 pixels in a width of
        // 300 let m_hpos reach 200; the clamped value is stored back below, so a wider window also
        // pulls the view back.
        m_hscroll = {0, contentWidth - 1, width, std::min(m_hpos, std::max(0, contentWidth - width))};
    } else {
        m_hscroll = {};
    }
    m_hpos = m_hscroll.position;
    if (height < contentHeight || m_vpos != 0) {
        const int page = std::max(1, areaHeight / m_itemHeight);
        m_vscroll = {0, std::max(0, rows - 1), page, std::clamp(m_vpos, 0, std::max(0, rows - 1))};
    } else {
        m_vscroll = {};
    }
    m_vpos = m_vscroll.position;
    SyncScrollBars();
}

void CTreeListCtrl::SyncScrollBars()
{
    // setRange and setValue on the bars can end up in scrollContentsBy, which would call ScrollTo
    // and come back here; the flag breaks that circle.
    m_syncing = true;
    for (auto [bar, info] : {std::pair{verticalScrollBar(), m_vscroll}, std::pair{horizontalScrollBar(), m_hscroll}}) {
        // A bar without a page is not needed: an empty range hides it.
        const int last = info.page > 0 ? info.maximum - info.page + 1 : info.minimum;
        // A Qt bar's maximum is the last position, not the last row: 100 rows with a page of 10
        // make a maximum of 90.
        bar->setRange(info.minimum, std::max(info.minimum, last));
        bar->setPageStep(std::max(1, info.page));
        bar->setSingleStep(bar == verticalScrollBar() ? 1 : 16);
        bar->setValue(info.position);
    }
    m_syncing = false;
}

CTreeListCtrl::ScrollInfo CTreeListCtrl::GetScrollInfo(Qt::Orientation orientation) const
{
    return orientation == Qt::Vertical ? m_vscroll : m_hscroll;
}

// Moves by one line whatever the size of the argument, its sign giving the direction. Returns
// false at either end: with maximum 99 and page 10 the last step down leads from 89 to 90.
bool CTreeListCtrl::ScrollLines(int lines)
{
    int position = m_vpos;
    if (lines > 0) {
        if (m_vscroll.maximum - m_vscroll.page < position)
            return false;
        position += 1;
    } else if (lines < 0) {
        if (position <= m_vscroll.minimum)
            return false;
        position -= 1;
    }
    ScrollTo(position);
    return true;
}

// Stops at the last full page: from 85 with page 10 and maximum 99, one page down reaches 90.
// False means that nothing moved.
bool CTreeListCtrl::ScrollPages(int pages)
{
    const int last = std::max(m_vscroll.minimum, m_vscroll.maximum - m_vscroll.page + 1);
    const int position = std::clamp(m_vpos + pages * m_vscroll.page, m_vscroll.minimum, last);
    if (position == m_vpos)
        return false;
    ScrollTo(position);
    return true;
}

void CTreeListCtrl::ScrollTo(int position)
{
    // Done while m_vpos still has its old value, and on the clamped target, so that a scroll that
    // cannot move leaves the edit open.
    CancelEditOnScroll(std::clamp(position, 0, std::max(0, m_vscroll.maximum)) != m_vpos);
    if (position == m_vscroll.minimum && m_itemHeight > 0 &&
        m_itemsRect.height() / m_itemHeight >= m_vscroll.maximum + 1)
        Layout();
    m_vpos = std::clamp(position, 0, std::max(0, m_vscroll.maximum));
    m_vscroll.position = m_vpos;
    SyncScrollBars();
    viewport()->update();
}

void CTreeListCtrl::ScrollHorizTo(int pixels)
{
    CancelEditOnScroll(std::clamp(pixels, 0, std::max(0, m_hscroll.maximum - m_hscroll.page + 1)) != m_hpos);
    m_hpos = std::clamp(pixels, 0, std::max(0, m_hscroll.maximum - m_hscroll.page + 1));
    m_hscroll.position = m_hpos;
    SyncScrollBars();
    m_header->update();
    viewport()->update();
}

// The in-place control stands over its cell; once the rows move under it, it
// would stand over another one, so a scroll ends the edit as a press outside
// the items does.
void CTreeListCtrl::CancelEditOnScroll(bool moves)
{
    if (moves && (m_state & TLSTATE_EDITING) && !(m_state & TLSTATE_COMMITTING))
        CancelModify();
}

void CTreeListCtrl::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    // The bar's own value is taken instead of the deltas, and the base class is not called, so no
    // pixels are shifted: ScrollTo repaints the viewport.
    if (verticalScrollBar()->value() != m_vpos)
        ScrollTo(verticalScrollBar()->value());
    if (horizontalScrollBar()->value() != m_hpos)
        ScrollHorizTo(horizontalScrollBar()->value());
}

void CTreeListCtrl::wheelEvent(QWheelEvent* event)
{
    // One page per wheel step, whatever its size.
    ScrollPages(event->angleDelta().y() > 0 ? -1 : 1);
    // Accepted even when nothing moved, so that the wheel at the end of the list does not scroll a
    // parent.
    event->accept();
}

void CTreeListCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Layout();
}

void CTreeListCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        OnCancelMode();
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            OnCancelMode();
        m_header->setEnabled(isEnabled());
        viewport()->update();
    } else if (event->type() == QEvent::FontChange) {
        // A new font derives the row height again and so replaces a height set by hand.
        SetItemHeight(-1);
    }
    QAbstractScrollArea::changeEvent(event);
}

bool CTreeListCtrl::IsFocused() const
{
    // The flag covers the time when an in-place editor holds the focus and hasFocus is false.
    return hasFocus() || (m_state & TLSTATE_FOCUSED);
}
