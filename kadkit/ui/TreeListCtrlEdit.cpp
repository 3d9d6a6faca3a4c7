// In-place editing of tree-list cells: a read-only label, an edit box or a
// drop-down list over the cell, chosen by the column's edit kind.
#include "kadkit/ui/TreeListCtrl.h"

#include "kadkit/ui/TreeListTipCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
Qt::Alignment EditAlignment(uint32_t format)
{
    if (format & TLCOL_TEXT_RIGHT)
        return Qt::AlignRight | Qt::AlignVCenter;
    if (format & TLCOL_TEXT_CENTER)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}
}  // namespace

// Picks the widget by the column's edit kind, not by what is on screen, and answers null unless
// TLSTATE_EDITING is set. RestoreControl therefore works only once that flag is back.
QWidget* CTreeListCtrl::GetControl(const CTreeListItem* item, int column) const
{
    if (!item || !ValidColumn(column) || !(m_state & TLSTATE_EDITING))
        return nullptr;
    switch (GetColumnModify(column)) {
    case TLEDIT_STATIC: return m_static;
    case TLEDIT_EDIT: return m_edit;
    case TLEDIT_COMBO: return m_combo;
    default: return nullptr;
    }
}

// Opens an edit and returns 1, or returns 0 when the style forbids editing, the item or column is
// unusable, or an edit already open refuses to commit. The item comes in by value, so a caller may
// pass m_editItem although the commit sets that member to null.
int CTreeListCtrl::BeginModify(CTreeListItem* item, int column)
{
    if ((m_style & TLCS_NO_EDIT) || !item || !ValidColumn(column))
        return 0;
    if (m_state & TLSTATE_EDITING) {
        // The open edit is committed first; the edit then goes on where asked.
        if (!UpdateModify())
            return 0;
    }
    m_editItem = item;
    m_editColumn = column;
    // Every column is copied, not just the edited one, because CommitEdit compares the whole row
    // and a cancel writes the whole row back.
    m_backup = std::make_unique<CTreeListItem>(GetColumnCount());
    for (int c = 0; c < GetColumnCount(); ++c)
        m_backup->SetText(item->GetText(c), c);
    m_state |= TLSTATE_EDITING;
    BeginControl(item, column);
    viewport()->update();
    return 1;
}

QRect CTreeListCtrl::EditRect(CTreeListItem* item, int column) const
{
    QRect rect;
    if (!GetItemRect(item, column, rect, column == 0))
        return {};
    return rect;
}

// Clears the three editors before TLNM_EDITOR_SHOWN goes out, so entries a listener adds to the
// combo box then stay, and BeginCombo appends the column's own choices after them. Text it puts
// into the label or the edit box is overwritten by PlaceEditor.
void CTreeListCtrl::BeginControl(CTreeListItem* item, int column)
{
    m_static->clear();
    m_edit->clear();
    m_combo->clear();
    Notify(TLNM_EDITOR_SHOWN, m_editItem, m_editColumn);
    const QRect rect = EditRect(item, column);
    switch (GetColumnModify(column)) {
    case TLEDIT_STATIC: PlaceEditor(m_static, item, column, rect); break;
    case TLEDIT_EDIT: PlaceEditor(m_edit, item, column, rect); break;
    case TLEDIT_COMBO: BeginCombo(item, column, rect.translated(0, -1)); break;
    default: break;
    }
}

bool CTreeListCtrl::PlaceEditor(QWidget* editor, CTreeListItem* item, int column, QRect rect)
{
    if (rect.isEmpty())
        return false;
    const QString text = item->GetText(column);
    const CTreeListColumnInfo* info = ColumnInfo(column);
    // A cell rectangle too narrow for the minimum or for the text is stretched to the full column
    // width. QRect's right edge is inclusive, hence the minus one: left 40 and width 120 give
    // right 159.
    if (rect.width() < info->m_nMin || rect.width() < GetStringWidth(text))
        rect.setRight(rect.left() + info->m_nWidth - 1);
    if (m_style & TLCS_ROW_LINES)
        rect.setTop(rect.top() - 1);
    if (m_style & TLCS_COLUMN_LINES)
        rect.setLeft(rect.left() - 1);
    const Qt::Alignment align = EditAlignment(info->m_dwFormat);
    if (editor == m_static) {
        m_static->setAlignment(align);
        m_static->setText(text);
    } else {
        m_edit->setAlignment(align);
        m_edit->setText(text);
        m_edit->selectAll();
    }
    editor->setGeometry(rect);
    editor->setEnabled(true);
    editor->show();
    editor->setFocus();
    return true;
}

// The rectangle arrives already moved up by one pixel, and the box is made one pixel taller than a
// row to make up for it: a row from 40 to 59 gets a box from 39 to 59.
bool CTreeListCtrl::BeginCombo(CTreeListItem* item, int column, QRect rect)
{
    if (rect.isEmpty())
        return false;
    rect.setBottom(rect.bottom() + 6 * m_itemHeight);
    for (const QString& choice : GetColumnDefaultText(column).split(QLatin1Char('|')))
        m_combo->addItem(choice);
    const QString text = item->GetText(column);
    int index = -1;
    for (int i = 0; i < m_combo->count() && index < 0; ++i) {
        // The first choice that begins with the cell's text wins, whatever the case: with
        // Red|Green a cell holding gr selects index 1. An empty text matches the first entry.
        if (m_combo->itemText(i).startsWith(text, Qt::CaseInsensitive))
            index = i;
    }
    // A text that fits no choice becomes the top entry, so committing without choosing writes the
    // same text back.
    if (index < 0) {
        m_combo->insertItem(0, text);
        index = 0;
    }
    m_combo->setCurrentIndex(index);
    // The drop-down part is the combo's own list; the box covers the cell.
    m_combo->setGeometry(QRect(rect.topLeft(), QSize(rect.width(), m_itemHeight + 1)));
    m_combo->setEnabled(true);
    m_combo->show();
    m_combo->setFocus();
    return true;
}

// Shows the editor again without touching its content, which is what keeps the user's entry after
// a refused commit.
void CTreeListCtrl::RestoreControl(CTreeListItem* item, int column)
{
    const QRect rect = EditRect(item, column);
    QWidget* editor = GetControl(item, column);
    if (!editor || rect.isEmpty())
        return;
    editor->setGeometry(editor == m_combo ? QRect(rect.topLeft() - QPoint(0, 1), editor->size()) : rect);
    editor->setEnabled(true);
    editor->show();
    editor->setFocus();
}

void CTreeListCtrl::HideEditors()
{
    // The focus, when an editor had it, comes back to the control.
    const bool hadFocus = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    for (QWidget* editor : std::initializer_list<QWidget*>{m_static, m_edit, m_combo}) {
        editor->hide();
        editor->setEnabled(false);
    }
    if (hadFocus)
        setFocus();
}

// Writes the editor's content into the item before hiding it, on commit and cancel alike;
// CancelModify undoes the write afterwards from the backup. A read-only label writes nothing.
void CTreeListCtrl::CancelControl()
{
    if (!m_editItem)
        return;
    switch (GetColumnModify(m_editColumn)) {
    case TLEDIT_EDIT: m_editItem->SetText(m_edit->text(), m_editColumn); break;
    case TLEDIT_COMBO: m_editItem->SetText(m_combo->currentText(), m_editColumn); break;
    default: break;
    }
    HideEditors();
    Notify(TLNM_EDITOR_HIDDEN, m_editItem, m_editColumn);
}

// A negative column restores the whole row, any other value just that cell. It must run before
// CloseEdit, which frees the backup and clears m_editItem.
void CTreeListCtrl::RestoreFromBackup(int column)
{
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (column < 0 || c == column)
            m_editItem->SetText(m_backup->GetText(c), c);
    }
}

void CTreeListCtrl::CloseEdit(bool redraw)
{
    m_backup.reset();
    m_state &= ~(TLSTATE_EDITING | TLSTATE_COMMITTING);
    m_editItem = nullptr;
    m_editColumn = -1;
    if (redraw)
        viewport()->update();
}

void CTreeListCtrl::DropEdit()
{
    // The edited item is going away: there is nothing left to commit or
    // restore, and every later key or focus change must find no edit open.
    CTreeListItem* item = m_editItem;
    const int column = m_editColumn;
    CloseEdit(true);
    HideEditors();
    Notify(TLNM_EDITOR_HIDDEN, item, column);
    Notify(TLNM_EDIT_DONE, item, 1);
}

// Asks the listener about the cell when its text changed, then about the row when some column
// differs from the backup; a negative answer refuses. With keepOnRefusal the entered text, the
// item and the backup all stay, so FinishModify can reopen the edit and a later cancel still finds
// the original text. Without it the old text is restored and the edit closed.
int CTreeListCtrl::CommitEdit(bool keepOnRefusal)
{
    // Hiding the focused editor can send a FocusOut through eventFilter to CancelModify; this flag
    // makes that nested call return at once.
    m_state |= TLSTATE_COMMITTING;
    CancelControl();
    CTreeListItem* item = m_editItem;
    auto refuse = [&](int restoreColumn) {
        if (keepOnRefusal) {
            m_state &= ~(TLSTATE_EDITING | TLSTATE_COMMITTING);
            return 0;
        }
        RestoreFromBackup(restoreColumn);
        Notify(TLNM_EDIT_DONE, item, 0);
        CloseEdit(true);
        return 0;
    };
    if (item->GetText(m_editColumn) != m_backup->GetText(m_editColumn) &&
        Notify(TLNM_CELL_CHANGED, item, m_editColumn) < 0)
        return refuse(m_editColumn);
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (item->GetText(c) == m_backup->GetText(c))
            continue;
        if (Notify(TLNM_ITEM_CHANGED, item, 0) < 0)
            return refuse(-1);
        Notify(TLNM_EDIT_DONE, item, 0);
        CloseEdit(!keepOnRefusal);
        return 1;
    }
    Notify(TLNM_EDIT_DONE, item, 1);
    CloseEdit(!keepOnRefusal);
    return 1;
}

int CTreeListCtrl::UpdateModify()
{
    if (m_state & TLSTATE_COMMITTING)
        return 1;
    if (!(m_state & TLSTATE_EDITING) || !m_editItem)
        return 0;
    return CommitEdit(false);
}

int CTreeListCtrl::UpdateModifyColumns()
{
    if ((m_state & TLSTATE_COMMITTING) || !(m_state & TLSTATE_EDITING) || !m_editItem)
        return 1;
    return CommitEdit(true);
}

int CTreeListCtrl::FinishModify()
{
    if (m_state & TLSTATE_COMMITTING)
        return 1;
    if (!(m_state & TLSTATE_EDITING) || !m_editItem)
        return 0;
    if (UpdateModifyColumns()) {
        viewport()->update();
        return 1;
    }
    // Refused: the same cell is edited again with what the user entered.
    m_state |= TLSTATE_EDITING;
    RestoreControl(m_editItem, m_editColumn);
    viewport()->update();
    return 0;
}

int CTreeListCtrl::CancelModify()
{
    if (m_state & TLSTATE_COMMITTING)
        return 1;
    if (!(m_state & TLSTATE_EDITING) || !m_editItem)
        return 0;
    m_state |= TLSTATE_COMMITTING;
    CancelControl();
    RestoreFromBackup(-1);
    Notify(TLNM_EDIT_DONE, m_editItem, 1);
    CloseEdit(true);
    return 1;
}

// Walks back through the display order, skipping read-only columns, and gives -1 at the start
// instead of wrapping round. A reverse iterator made from a position refers to the element before
// it: with order 2, 0, 1 and column 0 in edit, the search begins at 2.
int CTreeListCtrl::GetPrevModifyCol() const
{
    const auto at = std::find(m_order.begin(), m_order.end(), m_editColumn);
    if (at == m_order.end())
        return -1;
    for (auto it = std::make_reverse_iterator(at); it != m_order.rend(); ++it) {
        if (GetColumnModify(*it) != TLEDIT_STATIC)
            return *it;
    }
    return -1;
}

int CTreeListCtrl::GetNextModifyCol() const
{
    const auto at = std::find(m_order.begin(), m_order.end(), m_editColumn);
    if (at == m_order.end())
        return -1;
    for (auto it = at + 1; it != m_order.end(); ++it) {
        if (GetColumnModify(*it) != TLEDIT_STATIC)
            return *it;
    }
    return -1;
}

// Returns 1 for a key it has consumed. Tab is consumed even when no editable column follows, and
// the current cell then stays in edit.
int CTreeListCtrl::PreTranslateKeyDownMessage2(int key, Qt::KeyboardModifiers modifiers)
{
    if (m_order.empty())
        return 1;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool back = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        const int column = back ? GetPrevModifyCol() : GetNextModifyCol();
        if (column >= 0)
            BeginModify(m_editItem, column);
        return 1;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FinishModify();
        return 1;
    case Qt::Key_Escape:
        CancelModify();
        return 1;
    default:
        return 0;
    }
}

bool CTreeListCtrl::eventFilter(QObject* watched, QEvent* event)
{
    const bool editor = watched == m_static || watched == m_edit || watched == m_combo;
    if (editor && event->type() == QEvent::KeyPress && (m_state & TLSTATE_EDITING)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (PreTranslateKeyDownMessage2(key->key(), key->modifiers()))
            return true;
    }
    if (editor && event->type() == QEvent::FocusOut && (m_state & TLSTATE_EDITING)) {
        // The focus leaving for a window outside the control cancels the edit.
        QWidget* next = QApplication::focusWidget();
        // A null focus widget, or one inside the control, leaves the edit open.
        if (next && next != this && !isAncestorOf(next)) {
            m_tip->Hide();
            CancelModify();
            m_state &= ~TLSTATE_FOCUSED;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
