#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class CNumPadEdit;
class CArrowButton;

// "N:1 Settings": whether link sharing is on, the panel's station, the number
// of panels on the link and the master holding time.
class CN1SettingDlg : public QDialog {
public:
    enum { IDD = 129 };
    enum : int {
        IDC_USE_N1 = 1001,
        IDC_STATION = 1015,
        IDC_PANELS = 1016,
        IDC_HOLDING = 1017,
        IDC_STATION_DOWN = 1018,
        IDC_STATION_UP = 1019,
        IDC_PANELS_DOWN = 1020,
        IDC_PANELS_UP = 1021,
        IDC_HOLDING_DOWN = 1022,
        IDC_HOLDING_UP = 1023,
    };

    explicit CN1SettingDlg(QWidget* parent = nullptr);
    ~CN1SettingDlg() override;

    // The values shown when the dialog opens and, after OK, the ones read back.
    uint8_t m_bUseN1 = 0;
    uint8_t m_nStation = 0;
    uint8_t m_nPanels = 1;
    uint8_t m_nHoldingTime = 1;

    // Runs the dialog; IDOK or IDCANCEL.
    int DoModal();
    // The check box switched: the edits and arrows follow it.
    void OnUseN1Clicked();
    // Reads the values back and ends the dialog unless the station does not
    // fit among the panels.
    virtual void OnOK();

protected:
    // An exclamation message with an OK button.
    virtual void ShowMessage(const QString& text);
    void showEvent(QShowEvent* event) override;
    void accept() override { OnOK(); }

private:
    void LoadControls();
    void EnableEdits(bool on);

    QCheckBox* m_pUseN1 = nullptr;
    CNumPadEdit* m_pEdits[3] = {};
    CArrowButton* m_pArrows[6] = {};
};

// Makes this dialog the editor of the link-sharing settings that
// N1TokenManager::ShowSettingDlg opens.
void InstallN1SettingDialog();
