#include "farview/runtime/NumPadEdit.h"

#include "farview/runtime/NumPadDlg.h"
#include "include/UserMessages.h"
#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"
#include "platform/QtPoster.h"

#include <QFocusEvent>
#include <QPointer>

#include <algorithm>
#include <climits>

namespace farview {

CNumPadEdit::CNumPadEdit(QWidget* parent) : QLineEdit(parent)
{
    // Typing leaves the edit modified; text set by the program clears that
    // flag before the change is reported, and only that is announced.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!isModified())
            PostTextChanged();
    });
}

CNumPadEdit::~CNumPadEdit() = default;

void CNumPadEdit::SetRange(int a, int b)
{
    m_nMin = std::min(a, b);
    m_nMax = std::max(a, b);
}

void CNumPadEdit::PostTextChanged()
{
    QWidget* parent = parentWidget();
    auto* poster = platform::QtPoster::Installed();
    if (!parent || !poster)
        return;
    poster->Post(poster->Bind(parent), UM_NUMPAD_TEXT_CHANGED, 0, GetDlgCtrlID(this));
}

void CNumPadEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The focus that comes back when the keypad's window closes and this
    // window is active again asks for no keypad.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // The keypad runs once the focus change is complete, not inside it.
    QMetaObject::invokeMethod(this, [this] { OnSetFocus(); }, Qt::QueuedConnection);
}

void CNumPadEdit::OnSetFocus()
{
    if (!isEnabled() || !isVisible())
        return;
    CNumPadDlg keypad(nullptr);
    // The text read as the leading decimal integer, 0 without one; a
    // negative number stands for its unsigned twin, as the keypad holds it.
    const int64_t typed = std::clamp<int64_t>(ScanLeadingInt(text()).value_or(0), INT_MIN, UINT32_MAX);
    keypad.SetValue(static_cast<uint32_t>(typed));
    keypad.SetLimits(static_cast<uint32_t>(m_nMin), static_cast<uint32_t>(m_nMax));
    keypad.SetOptions(0, 0, 0);
    QPointer<CNumPadEdit> self(this);
    // The keypad's value is unsigned: shown as such, a value above the
    // signed range keeps its digits instead of turning negative.
    if (keypad.DoModal() == IDOK && self)
        setText(QString::number(keypad.GetValue()));
}

}  // namespace farview
