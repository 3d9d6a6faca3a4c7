#pragma once

#include <QTreeWidget>

// A tree with check boxes: checking an item checks its descendants and
// updates its ancestors; items with the chosen image cannot be checked.
class CCheckBoxTree : public QTreeWidget {
public:
    // The item data role that holds an item's image index.
    static constexpr int kImageRole = Qt::UserRole + 0x100;

    explicit CCheckBoxTree(QWidget* parent = nullptr);

    // A new item with a check box (unchecked) and an image index.
    QTreeWidgetItem* InsertItem(const QString& text, int image, QTreeWidgetItem* parent = nullptr);
    void SetUncheckableImage(int image) { m_uncheckableImage = image; }
    int IsCheckableItem(const QTreeWidgetItem* item) const;
    int GetCheck(const QTreeWidgetItem* item) const;
    void SetCheck(QTreeWidgetItem* item, int check);
    // The next item in pre-order, or null at the end.
    QTreeWidgetItem* GetNextItem(QTreeWidgetItem* item) const;
    // The next item in pre-order inside root's sub-tree, or null.
    QTreeWidgetItem* GetNextChildItem(QTreeWidgetItem* item, QTreeWidgetItem* root) const;
    void CheckAllChild(QTreeWidgetItem* item, int check);
    void CheckAllParent(QTreeWidgetItem* item, int check);
    // A click on the item's check box or the space key: toggles a checkable
    // item and carries the new state down and up; false when swallowed.
    bool ToggleItem(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OnCheckBox(QTreeWidgetItem* item, const QPoint& point);

    int m_uncheckableImage = -1;
};
