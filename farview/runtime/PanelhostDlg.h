#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

// The runtime view: the frame's child (id 0xE900) that hosts the uploaded
// project while a panel is connected. This view does not run the project
// yet: on the runtime start it loads the project's properties and screen
// list, so the frame's screen box lists the project's base screens, and
// makes the PC's screen state; on the stop it lets them be. It holds no screen windows, so the frame's
// screen commands that act on them leave it alone.
class CPanelhostDlg : public QWidget {
public:
    static constexpr int kChildId = 0xE900;

    explicit CPanelhostDlg(QWidget* parent = nullptr);

    // The view's messages: those posted to the main window and sent on to
    // the view while connected, and those sent to the view itself. A number
    // the view does not take does nothing here (to a screen window 0x519
    // closes the alarm details; here it is UM_CLOSE_COMM_STATUS).
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Whether the view takes this number.
    static bool TakesMessage(uint32_t message);

    // The first of the view's screen windows; none while the project does not run.
    QWidget* FirstScreenWindow() const { return nullptr; }
    bool IsRuntimeStarted() const { return m_started; }

protected:
    bool event(QEvent* e) override;

private:
    struct Handler;
    static const Handler* FindHandler(uint32_t message);

    void StartRuntime();
    intptr_t OnStartRuntime(uintptr_t, intptr_t);
    intptr_t OnStopRuntime(uintptr_t wParam, intptr_t lParam);
    intptr_t OnRunModuleUpdate(uintptr_t wParam, intptr_t lParam);
    intptr_t OnDownloadProgress(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPrintAlarm(uintptr_t wParam, intptr_t lParam);
    intptr_t OnClearStorage(uintptr_t wParam, intptr_t lParam);

    bool m_started = false;
};

// Creates a child view of parent with the given child id (kept as the
// widget's "childId" property), visible and bordered, with an empty
// rectangle. Null when make gives none.
QWidget* CreateChildView(QWidget* parent, const std::function<QWidget*(QWidget*)>& make, int id);
