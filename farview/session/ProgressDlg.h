#pragma once

#include "farview/runtime/DrawingThreads.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CPictureEx;
class CTextProgressCtrl;
class QEventLoop;
class QLabel;
class QPushButton;
class QTimer;

// The modal "Communicating..." dialog: runs one long operation on a worker
// thread while it shows a progress bar, a step text, an animated picture and
// the elapsed time. It closes itself when the worker returns, accepted when
// the worker returned non-zero. The user cannot close it, except through
// Cancel where the caller gave a way to end the operation (SetCancel). A worker that
// ends within kShowDelayMs never has the dialog shown: a short operation
// neither flashes a window nor shares the processor with painting it.
//
// The worker's calls (SetStep, SetRange, the picture) may come from any
// thread: they reach the controls through the dialog's own event queue.
class CProgressDlg : public QDialog {
public:
    static constexpr int kTemplate = 134;
    static constexpr int IDC_PICTURE = 1010;
    static constexpr int IDC_ELAPSED = 1011;
    static constexpr int IDC_PROGRESS = 1012;
    static constexpr int IDC_STEP = 1013;

    using Worker = int (*)(CProgressDlg* dlg, void* user, intptr_t arg1, intptr_t arg2);

    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg() override;

    void SetWorker(Worker worker, void* user, intptr_t arg1 = 0, intptr_t arg2 = 0);
    // Shows a Cancel button (Escape does the same) that calls `cancel` once,
    // on the user-interface thread, while the worker runs; the worker is
    // expected to return soon after, and the dialog closes as ever.
    void SetCancel(std::function<void()> cancel);
    bool WasCancelled() const { return m_cancelled; }
    // QDialog::Accepted when the worker returned non-zero, Rejected otherwise.
    // With a worker, the dialog shows once the worker has run kShowDelayMs
    // of the clock; until then the calling thread serves every event but the
    // user's input and a window's close, which are dropped as a shown modal
    // dialog drops them.
    static constexpr uint64_t kShowDelayMs = 500;
    int DoModal();

    // For the worker. position -1 means one past the current position. The
    // controls follow at most every kStepIntervalMs of the clock, so a fast
    // worker never floods the dialog's queue; the last position and text are
    // shown when the worker ends.
    static constexpr uint64_t kStepIntervalMs = 50;
    void SetStep(const QString& text, int position = -1);
    // Steps passed on to the controls so far.
    int StepsShown() const { return m_stepsShown; }
    void SetRange(int n);
    void LoadPicture(int kind);
    // Decodes the busy animation (LoadPicture(1)) into the process's kept
    // pictures on a drawing thread and returns at once: a dialog that shows
    // it later draws it without decoding it on the user-interface thread
    // while the operation runs. The handle waits for the decode when it goes.
    static CDrawingThreads::Job PrepareBusyPicture();
    void StartAnimation();
    void StopAnimation();

    int Position() const;
    int Range() const;
    QString StepText() const;
    QString ElapsedText() const;
    bool IsAnimating() const { return m_animating; }
    CTextProgressCtrl* ProgressBar() const { return m_progress; }
    CPictureEx* Picture() const { return m_picture; }

    // Enter and the close box do nothing while the worker runs; Escape
    // cancels where Cancel is offered.
    void done(int result) override;
    void reject() override;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void Finish(int result);
    // Ends the wait before showing, once the worker has run long enough.
    void ShowWhenDue();
    void ShowStep(const QString& text, int position);
    void CancelOperation();
    // Loads and draws the picture the worker asked for (UI thread).
    void ShowPicture(int kind);

    CTextProgressCtrl* m_progress = nullptr;
    CPictureEx* m_picture = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_step = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::function<void()> m_cancel;
    bool m_cancelled = false;
    std::atomic<bool> m_animating{false};
    std::atomic<bool> m_pictureLoaded{false};
    // The picture is decoded only once the dialog shows: an operation that
    // ends before never pays for it. UI thread only: whether the dialog is
    // showing, and the kind of picture asked for before it showed (-1: none).
    bool m_showing = false;
    int m_pictureDue = -1;
    // The position as the worker last set it, so that repeated -1 steps count
    // even before the dialog's queue has run.
    std::atomic<int> m_position{0};
    std::mutex m_stepLock;
    bool m_stepShownOnce = false;
    uint64_t m_lastStepTick = 0;
    QString m_lastStepText;
    std::atomic<int> m_stepsShown{0};
    unsigned m_seconds = 0;
    int m_timerId = 0;
    Worker m_worker = nullptr;
    void* m_user = nullptr;
    intptr_t m_arg1 = 0;
    intptr_t m_arg2 = 0;
    // On a parked thread of the program's keeper.
    CDrawingThreads::Job m_job;
    std::atomic<bool> m_running{false};
    // The wait before the dialog shows, while it runs.
    QEventLoop* m_hiddenWait = nullptr;
    uint64_t m_startTick = 0;
    std::atomic<bool> m_showAsked{false};
};
