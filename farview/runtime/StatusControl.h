#pragma once

#include "farview/runtime/ReferenceCount.h"

#include <QWidget>

#include <cstdint>

class CStatusProgressControl;

// The processing-status window's control: one progress bar over its whole
// area. The dialog, the range records and the runtime view may all hold it,
// so it counts its holders and goes with the last one, even after the dialog
// that showed it has gone.
class CStatusControl : public QWidget, public CReferenceCount {
public:
    enum : int {
        IDC_STATUS = 512,
        IDC_PROGRESS = 256,
        IDC_CANCEL = 257,
    };
    static constexpr int kBarEnd = 0x7FFFFFFF;

    CStatusControl();
    ~CStatusControl() override;

    // Makes the window "STATUS" at rect under the parent with its bar, resets
    // the bar and shows both.
    bool Create(QWidget* parent, const QRect& rect);
    // The window ends while holders remain: it leaves its parent and hides,
    // and the object goes at once when nobody holds it.
    void DestroyWindow();
    bool IsWindowAlive() const { return m_bWindowAlive; }

    // Range 0 to kBarEnd, position 0, cancel flag cleared.
    void ResetBar();
    // Moves the bar, then dispatches what waits: every window's events when
    // pumpAll, else only the bar's own (its repaint).
    void SetPos(int position, bool pumpAll);
    int GetPos() const;

    void SetFlags(uint32_t flags);
    void SetSegmentCount(int count);
    void SetText(const QString& text);

    // The cancel command; nothing in the program shows a cancel button.
    virtual void Cancel();
    bool OnCommand(int id);
    bool IsCancelled() const { return m_bCancel; }

    CStatusProgressControl* GetProgress() const { return m_progress; }

private:
    CStatusProgressControl* m_progress = nullptr;
    bool m_bCancel = false;
    bool m_bWindowAlive = false;
};

// Holds one reference to a status control; null is allowed.
class CStatusControlRef {
public:
    CStatusControlRef() = default;
    explicit CStatusControlRef(CStatusControl* control);
    CStatusControlRef(const CStatusControlRef& other);
    CStatusControlRef& operator=(const CStatusControlRef& other);
    ~CStatusControlRef();

    CStatusControl* Get() const { return m_control; }
    CStatusControl* operator->() const { return m_control; }
    explicit operator bool() const { return m_control != nullptr; }
    // Lets go of the control; the reference becomes null.
    void Release();

private:
    CStatusControl* m_control = nullptr;
};
