#pragma once

#include <QDialog>
#include <QString>

#include <map>

class QLabel;

// The About box: the program's name, version and build date, the panel
// version it works with, and a link button.
class CAboutDlg : public QDialog {
public:
    static constexpr int kTemplate = 100;
    static constexpr int IDC_VERSION = 1014;
    static constexpr int IDC_LINK = 1015;
    static constexpr int IDC_COMPATIBLE = 1016;

    // Made inside the language resources, from their dialog 100.
    explicit CAboutDlg(QWidget* parent = nullptr);

    int DoModal();
    // The text of a control; empty for one the dialog does not have.
    QString ControlText(int id) const;

    // "Nim-Win 2.10(Apr 12 2018)".
    QString m_strVersion;

private:
    std::map<int, QLabel*> m_controls;
};
