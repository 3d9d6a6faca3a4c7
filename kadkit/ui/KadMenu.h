#pragma once

#include <QMenu>
#include <QPoint>

class QAction;

// The state of one menu item while its owner decides it.
class CKadCmdUI {
public:
    CKadCmdUI(unsigned id, QAction* action) : m_nID(id), m_action(action) {}
    unsigned m_nID;
    void Enable(bool on = true);
    void SetCheck(int check = 1);
    void SetText(const QString& text);

private:
    QAction* m_action;
};

// A window whose command-update handlers decide the state of menu items.
class CKadCmdTarget {
public:
    virtual ~CKadCmdTarget() = default;
    // Sets the item's state and returns true when the target handles the
    // item's command; an item without a handler stays enabled.
    virtual bool OnUpdateCmdUI(CKadCmdUI& ui) = 0;
};

// A menu loaded from the resources by number, whose items its owner enables,
// disables or checks as it is made.
//
// A menu resource is ":/menu/<id>.json" in any loaded resource bundle:
//   {"items": [{"text": "&Edit", "items": [{"id": 32771, "text": "&Copy"},
//                                          {"separator": true}, ...]}, ...]}
// An item with "items" is a sub-menu; the others carry their command id.
// A menu that no bundle holds leaves the menu empty.
class CKadMenu : public QMenu {
public:
    CKadMenu(CKadCmdTarget* owner, unsigned menuId);
    ~CKadMenu() override;

    // The sub-menu at position, or null.
    QMenu* GetSubMenu(int position) const;
    // Looks up the first sub-menu; nothing is shown.
    void Popup(const QPoint& screenPoint);

protected:
    // Runs the owner's command-update over every item of menu (null: the
    // first sub-menu), depth first.
    void UpdateMenuItem(QMenu* menu);

private:
    CKadCmdTarget* m_owner;
};
