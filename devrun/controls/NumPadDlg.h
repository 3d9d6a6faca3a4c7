#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// The numeric keypad: an edit with digit, "AC", "DEL" and "OK" keys that
// confirms an integer inside a range. DoModal ends with IDOK when the user
// confirmed such a value, which GetValue then gives.
class CNumPadDlg : public QDialog {
public:
    enum { IDD = 136 };
    // The numbers of the keypad's controls.
    enum : int {
        IDC_KEY_7 = 1019, IDC_KEY_8, IDC_KEY_9,
        IDC_KEY_4, IDC_KEY_5, IDC_KEY_6,
        IDC_KEY_1, IDC_KEY_2, IDC_KEY_3,
        IDC_KEY_0,
        IDC_KEY_SIGN,     // "+/-"
        IDC_KEY_DECIMAL,  // "."
        IDC_KEY_AC,
        IDC_KEY_DEL,
        IDC_KEY_OK,
        IDC_NUMPAD_EDIT,  // 1034
    };

    explicit CNumPadDlg(QWidget* parent = nullptr);
    ~CNumPadDlg() override;

    void SetValue(int value) { m_nValue = value; }
    int GetValue() const { return m_nValue; }
    void SetRange(int a, int b);
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    void SetOptions(bool first, bool signKey, bool decimalKey);

    // Runs the keypad; IDOK or IDCANCEL.
    int DoModal();

    // What a click on the key with this number does.
    void OnKey(int id);

protected:
    virtual bool OnInitDialog();
    // "OK": ends the dialog when the edit holds an integer inside the range.
    virtual void OnOK();
    // A message with an OK button only.
    virtual void ShowMessage(const QString& text, bool warning);

    void showEvent(QShowEvent* event) override;

private:
    void SelectAllInEdit();

    QLineEdit* m_pEdit = nullptr;
    int m_nValue = 0;
    int m_nMin = -1;
    int m_nMax = -1;
    bool m_bOption1 = false;
    bool m_bSignKey = false;
    bool m_bDecimalKey = false;
    bool m_bInitialised = false;
};
