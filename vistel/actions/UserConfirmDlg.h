#pragma once

#include "platform/Poster.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>

class QPushButton;

// The small Yes/No dialog of a confirmation activator, shown as a bordered
// child of the view at the switch's position. Its answer travels as a posted
// message to the screen window: UM_RUN_ACTION for "Yes", UM_CANCEL_ACTION
// for "No" or when the close time passes. It never deletes itself; the
// screen window's handler of UM_CANCEL_ACTION does.
class CUserConfirmDlg : public QDialog {
public:
    static constexpr int kResourceId = 133;
    static constexpr int kYesId = 1008;
    static constexpr int kNoId = 1009;
    static constexpr int kCloseTimerId = 3030;
    // 116 x 43 dialog units in the System font.
    static constexpr int kWidth = 232;
    static constexpr int kHeight = 86;

    explicit CUserConfirmDlg(QWidget* view);
    ~CUserConfirmDlg() override;

    // The window that receives the answer.
    void SetParentHWND(platform::WindowId window) { m_resultWindow = window; }
    platform::WindowId GetParentHWND() const { return m_resultWindow; }
    // Refuses for the operator once ms have passed on the injectable clock.
    void SetCloseTimer(uint32_t ms);
    bool IsCloseTimerRunning() const { return m_closeTimerRunning; }
    // Posts UM_CANCEL_ACTION and stops the close timer.
    void Cancel();

    void OnActionOk();
    void OnActionNo();
    void OnTimer(int timerId);

    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoButton() const { return m_no; }

protected:
    // Escape answers "No", so the switch is always released.
    void reject() override;
    // A press or release of the left button inside the dialog counts as the
    // operator's activity: the panel's idle time starts again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void KillCloseTimer();
    void PollCloseTimer();

    platform::WindowId m_resultWindow = 0;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    // The close time is read from the injectable clock; a short real timer
    // only looks at it.
    QTimer m_poll;
    uint64_t m_closeDeadline = 0;
    bool m_closeTimerRunning = false;
};
