#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;

// The program's own keypad pair lives in this namespace: the collector
// library exports classes of the same names with other behaviour, and the
// program links that library too.
namespace farview {

// The program's numeric keypad for an unsigned integer: a digits-only edit
// with digit, "AC", "DEL" and "OK" keys. "OK" ends the dialog with IDOK when
// the value lies within the limits; a limit of kNoLimit accepts any value.
class CNumPadDlg : public QDialog {
public:
    enum { IDD = 136 };
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;
    enum : int {
        // Keys without controls in the template; each types a character that
        // the digits-only edit refuses.
        IDC_CHAR_FIRST = 1013,
        IDC_CHAR_LAST = 1018,
        IDC_KEY_7 = 1019, IDC_KEY_8, IDC_KEY_9,
        IDC_KEY_4, IDC_KEY_5, IDC_KEY_6,
        IDC_KEY_1, IDC_KEY_2, IDC_KEY_3,
        IDC_KEY_0,
        IDC_KEY_SIGN,
        IDC_KEY_DECIMAL,
        IDC_KEY_AC,
        IDC_KEY_DEL,
        IDC_KEY_OK,
        IDC_NUMPAD_EDIT,  // 1034
    };

    explicit CNumPadDlg(QWidget* parent = nullptr);
    ~CNumPadDlg() override;

    void SetValue(uint32_t value) { m_nValue = value; }
    uint32_t GetValue() const { return m_nValue; }
    void SetLimits(uint32_t minimum, uint32_t maximum);
    uint32_t GetMin() const { return m_nMin; }
    uint32_t GetMax() const { return m_nMax; }
    void SetOptions(uint8_t first, uint8_t signKey, uint8_t decimalKey);

    // Runs the keypad; IDOK or IDCANCEL.
    int DoModal();
    // Takes the edit, sets the keys' states and shows the value selected.
    // Runs once, before the first show.
    bool OnInitDialog();
    // What the key (or command) with this number does.
    void OnKey(int id);

    QLineEdit* Edit() const { return m_pEdit; }
    QPushButton* Key(int id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TypeChar(char16_t code);
    // The edit's text into the value; a text that is no unsigned number is
    // reported at once and leaves the value as it was.
    bool ReadField();
    void ShowValueSelected();
    void OnOK();

    QLineEdit* m_pEdit = nullptr;
    uint32_t m_nValue = 0;
    uint32_t m_nMin = kNoLimit;
    uint32_t m_nMax = kNoLimit;
    uint8_t m_byOption1 = 0;  // not used
    uint8_t m_bySignKey = 0;
    uint8_t m_byDecimalKey = 0;
    bool m_bInitialised = false;
};

}  // namespace farview
