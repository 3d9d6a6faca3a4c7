#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for the password of the panel's control authority (at most 10
// characters). OK keeps the entered text.
class CControl_passwordDlg : public QDialog {
public:
    static constexpr int kTemplate = 1005;
    static constexpr int IDC_PASSWORD = 1083;
    static constexpr int kMaxChars = 10;

    // Made inside the language resources, from their dialog 1005.
    explicit CControl_passwordDlg(QWidget* parent = nullptr);
    int DoModal();
    void accept() override;

    QString m_strPassword;
    QLineEdit* Edit() const { return m_edit; }

private:
    QLineEdit* m_edit = nullptr;
};
