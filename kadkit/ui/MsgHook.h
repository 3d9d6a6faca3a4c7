#pragma once

#include <QObject>

class QWidget;

// Closes an in-place editor the way a user expects: Enter accepts, Escape
// cancels, and the focus leaving it or a click, wheel or scroll anywhere
// else accepts. It watches every event of the application through one
// filter, installed while any hook lives; each hook watches one editor and
// sends UM_LIST_END_EDIT (wParam 1 accept, 0 cancel) to its notify window.
class CMsgHook {
public:
    // notify null means the list.
    CMsgHook(QWidget* editor, QWidget* list, QWidget* notify = nullptr);
    virtual ~CMsgHook();
    CMsgHook(const CMsgHook&) = delete;
    CMsgHook& operator=(const CMsgHook&) = delete;

    QWidget* Editor() const { return m_editor; }
    // Set while a drop-down of the editor (a list or a calendar) is open.
    bool IsDropped() const { return m_dropped; }

    // The hook of an editor (or a window inside it); null when none.
    static CMsgHook* Of(const QWidget* window);
    // How many hooks live now.
    static int Count();

private:
    friend class MsgHookFilter;
    void EndEdit(int accept);

    QWidget* m_editor;
    QWidget* m_list;
    QWidget* m_notify;
    bool m_dropped = false;
    QMetaObject::Connection m_destroyed;
};
