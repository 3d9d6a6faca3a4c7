#pragma once

#include <QLineEdit>

#include <cstdint>

namespace farview {

// An edit for an unsigned integer within a range: getting the focus opens
// the program's keypad on its value, and the value confirmed there becomes
// its text. Text set by the program is announced to the parent window with
// UM_NUMPAD_TEXT_CHANGED (lParam: the edit's control id).
class CNumPadEdit : public QLineEdit {
public:
    explicit CNumPadEdit(QWidget* parent = nullptr);
    ~CNumPadEdit() override;

    // minimum = the smaller, maximum = the larger of the two. An edit whose
    // range was never set (-1 to -1) hands the keypad no limits.
    void SetRange(int a, int b);
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }

    // Runs the keypad on the edit's value when the edit is enabled and
    // visible; on OK the edit shows the new value.
    void OnSetFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void PostTextChanged();

    int m_nMin = -1;
    int m_nMax = -1;
};

}  // namespace farview
