/*
 * Keeps a tree of check boxes consistent: a click on a box or the space key toggles one item, then
 * the new state is carried down to its descendants and up to its ancestors. The mouse and key
 * handlers both go through ToggleItem, which refuses uncheckable items and is where the spreading
 * starts. SetCheck by itself changes a single item, so a caller that wants the rest updated must
 * also call CheckAllChild and CheckAllParent.
 */
#include "kadkit/ui/CheckBoxTree.h"

#include <QKeyEvent>
#include <QMouseEvent>

CCheckBoxTree::CCheckBoxTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

QTreeWidgetItem* CCheckBoxTree::InsertItem(const QString& text, int image, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setData(0, kImageRole, image);
    // The tree toggles the boxes itself, so that uncheckable items stay as they are.
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

int CCheckBoxTree::IsCheckableItem(const QTreeWidgetItem* item) const
{
    // A negative image index means that no image bars checking. With 3 as the uncheckable image,
    // an item with image 3 gives 0 and one with image 2 gives 1. Null also gives 1, so callers
    // test for it themselves.
    if (m_uncheckableImage < 0 || !item)
        return 1;
    bool ok = false;
    const int image = item->data(0, kImageRole).toInt(&ok);
    return !ok || image != m_uncheckableImage ? 1 : 0;
}

int CCheckBoxTree::GetCheck(const QTreeWidgetItem* item) const
{
    return item && item->checkState(0) == Qt::Checked ? 1 : 0;
}

void CCheckBoxTree::SetCheck(QTreeWidgetItem* item, int check)
{
    if (item)
        item->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
}

QTreeWidgetItem* CCheckBoxTree::GetNextItem(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    if (item->childCount() > 0)
        return item->child(0);
    // Without children, the next item is the next sibling of the item or of its nearest ancestor
    // that has one. Top-level items have no parent, so their siblings come from the tree itself.
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        const int index = parent ? parent->indexOfChild(at) : indexOfTopLevelItem(at);
        QTreeWidgetItem* next = parent ? parent->child(index + 1) : topLevelItem(index + 1);
        if (next)
            return next;
    }
    return nullptr;
}

QTreeWidgetItem* CCheckBoxTree::GetNextChildItem(QTreeWidgetItem* item, QTreeWidgetItem* root) const
{
    if (!item || !root)
        return nullptr;
    if (item->childCount() > 0)
        return item->child(0);
    // Climbing stops at root before its siblings are looked at, which keeps the walk inside the
    // sub-tree. A root without children therefore ends the walk at once.
    for (QTreeWidgetItem* at = item; at && at != root; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        if (QTreeWidgetItem* next = parent ? parent->child(parent->indexOfChild(at) + 1) : nullptr)
            return next;
    }
    return nullptr;
}

void CCheckBoxTree::CheckAllChild(QTreeWidgetItem* item, int check)
{
    // Starting from the item itself yields its first child, so the item is not set here. When
    // checking, an uncheckable descendant is set to unchecked, but the walk still goes on into its
    // children.
    for (QTreeWidgetItem* child = GetNextChildItem(item, item); child; child = GetNextChildItem(child, item))
        SetCheck(child, check && IsCheckableItem(child));
}

void CCheckBoxTree::CheckAllParent(QTreeWidgetItem* item, int check)
{
    for (QTreeWidgetItem* at = item; at && at->parent(); at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        // The item the climb came from is skipped because its state is already known. Once an
        // unchecked sibling turns check to 0, it stays 0 for the higher ancestors. If A is checked
        // while its sibling B is not, their parent and everything above become unchecked.
        // Unchecking needs no scan.
        for (int i = 0; check && i < parent->childCount(); ++i) {
            if (parent->child(i) != at && !GetCheck(parent->child(i)))
                check = 0;
        }
        SetCheck(parent, check);
    }
}

bool CCheckBoxTree::ToggleItem(QTreeWidgetItem* item)
{
    if (!item || !IsCheckableItem(item))
        return false;
    const int check = GetCheck(item) ? 0 : 1;
    SetCheck(item, check);
    CheckAllChild(item, check);
    CheckAllParent(item, check);
    return true;
}

bool CCheckBoxTree::OnCheckBox(QTreeWidgetItem* item, const QPoint& point)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item);
    option.rect = visualRect(index);
    // The style reserves room for a box only when this feature is set, so without it the rectangle
    // would not match the drawn box. The rectangle and the mouse point are both in viewport
    // coordinates.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = item->checkState(0);
    const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    return box.contains(point);
}

void CCheckBoxTree::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(point);
    if (event->button() == Qt::RightButton) {
        // Selects what is under the pointer and does nothing more.
        if (item)
            setCurrentItem(item);
        return;
    }
    if (event->button() == Qt::LeftButton && item && OnCheckBox(item, point)) {
        // The press ends here even if the item refuses the toggle, so a click on a box does not
        // change the current item.
        ToggleItem(item);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CCheckBoxTree::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && currentItem()) {
        // Space is used up even for an uncheckable item and does not reach the base class.
        ToggleItem(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
