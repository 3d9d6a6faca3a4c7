#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLineEdit;

// Asks for a service password typed on the touch screen and accepts it
// against the program's service-password settings (mode 1) or against the
// password in the panel's user file (mode 2).
class CServicePasswordDlg : public QDialog {
public:
    static constexpr int IDC_PASSWORD = 1041;
    static constexpr uint8_t kModeSettings = 1;
    static constexpr uint8_t kModeUserFile = 2;

    explicit CServicePasswordDlg(uint8_t mode, QWidget* parent = nullptr);

    // OK: accepted passwords end the dialog, others are told and stay.
    void accept() override;
    void reject() override;

    // Whether the password is one of the two service passwords of the settings.
    static bool MatchesServicePassword(const QString& password);
    // The stored form of a service password: a fresh salt and the digest.
    static QString StoredForm(const QString& password);
    // Whether the password is the one of the panel's user file.
    static bool MatchesUserFile(const QString& password);

    QString m_strPassword;
    bool m_bAccepted = false;
    uint8_t m_nMode;
    QLineEdit* Edit() const { return m_edit; }

private:
    bool CheckPassword();

    QLineEdit* m_edit = nullptr;
};
