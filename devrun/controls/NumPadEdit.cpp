#include "devrun/controls/NumPadEdit.h"

#include "devrun/controls/NumPadDlg.h"
#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"

#include <QFocusEvent>
#include <QPointer>

#include <algorithm>
#include <climits>

CNumPadEdit::CNumPadEdit(QWidget* parent) : QLineEdit(parent) {}

CNumPadEdit::~CNumPadEdit() = default;

void CNumPadEdit::SetRange(int a, int b)
{
    m_nMin = std::min(a, b);
    m_nMax = std::max(a, b);
}

void CNumPadEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The focus comes back to the edit when the keypad's window closes and
    // its own window is active again: that is no request for the keypad.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // The keypad runs after the focus change is complete, not inside it.
    QMetaObject::invokeMethod(this, [this] { OnSetFocus(); }, Qt::QueuedConnection);
}

void CNumPadEdit::OnSetFocus()
{
    if (!isEnabled())
        return;
    CNumPadDlg keypad(nullptr);
    keypad.SetValue(static_cast<int>(std::clamp<int64_t>(ScanLeadingInt(text()).value_or(0), INT_MIN, INT_MAX)));
    keypad.SetRange(m_nMin, m_nMax);
    keypad.SetOptions(false, false, false);
    QPointer<CNumPadEdit> self(this);
    if (keypad.DoModal() == IDOK && self)
        setText(QString::number(keypad.GetValue()));
}
