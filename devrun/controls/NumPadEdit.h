#pragma once

#include <QLineEdit>

// An edit that opens the numeric keypad when it gets the focus and takes the
// value confirmed there.
class CNumPadEdit : public QLineEdit {
public:
    explicit CNumPadEdit(QWidget* parent = nullptr);
    ~CNumPadEdit() override;

    void SetRange(int a, int b);
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }

    // Runs the keypad on the edit's value; on OK the edit shows the new value.
    void OnSetFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    int m_nMin = -1;
    int m_nMax = -1;
};
