#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>

class QLabel;
class QLineEdit;
class QPushButton;

// The keypad that asks for the password of one security level and grants
// it through the security manager. Its template is laid out for a 320 x 240
// screen and scaled once to the screen it shows on.
class CSecurityLevelDlg : public QDialog {
public:
    static constexpr int kTemplate = 145;
    static constexpr int IDC_LABEL = 1043;
    static constexpr int IDC_PASSWORD = 1041;
    static constexpr int IDC_CLEAR = 1031;
    static constexpr int IDC_ENTER = 1033;
    static constexpr int IDC_BACK = 1042;
    // The digit keys: 7 8 9, 4 5 6, 1 2 3 and 0.
    static constexpr int IDC_KEY_FIRST = 1019;
    static constexpr int IDC_KEY_ZERO = 1028;

    // screen: the size of the screen the keypad shows on.
    CSecurityLevelDlg(uint16_t level, uint16_t maxLength, const QSize& screen, QWidget* parent = nullptr);

    void OnInitDialog();
    void OnDigit(int digit);
    void OnBack();
    void OnClear();
    void OnEnter();

    QPushButton* Key(int id) const;
    double ScaleX() const { return m_scaleX; }
    double ScaleY() const { return m_scaleY; }

    QString m_strPassword;
    QString m_strLabel;
    uint16_t m_wMaxLength;
    uint16_t m_wLevel;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void AddControl(QWidget* control, int id, const QRect& rect);
    void Refresh();

    QSize m_screen;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    std::map<int, QWidget*> m_controls;
    std::map<int, QRect> m_templateRects;
};
