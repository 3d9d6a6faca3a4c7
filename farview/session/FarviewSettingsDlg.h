#pragma once

#include "kernit/system/EngineEnvSettings.h"
#include "kernit/ui/ResizeDlg.h"

#include <QString>

#include <cstdint>

class CArrowButton;
class QCheckBox;
class QLineEdit;

namespace farview {
class CNumPadEdit;
}

// Edits, on this machine, what remote programs are allowed: four items of
// the engine settings record and the remote-user record, whose password a
// remote program must give before it takes the control authority. The
// remote-user record is read and written through the shared file resource,
// which keeps it enciphered on the disk: its clear form exists only in memory.
class CFarviewSettingsDlg : public CResizeDlg {
public:
    enum : int {
        IDC_ARROW_18_DOWN = 1036,
        IDC_ARROW_18_UP = 1037,
        IDC_ARROW_19_DOWN = 1038,
        IDC_ARROW_19_UP = 1039,
        IDC_SETTING_17 = 1190,
        IDC_SETTING_18 = 1191,
        IDC_SETTING_19 = 1192,
        IDC_SETTING_23 = 1193,
        IDC_PASSWORD = 1214,
        IDC_PASSWORD_REQUIRED = 1215,
    };
    static constexpr int kPasswordChars = 10;

    explicit CFarviewSettingsDlg(QWidget* parent = nullptr);
    ~CFarviewSettingsDlg() override;

    bool OnInitDialog() override;
    // Saves the settings and the remote-user record, then closes. A value
    // outside its edit's range is refused and the dialog stays.
    void accept() override;

    QCheckBox* Check(int id) const;
    farview::CNumPadEdit* NumberEdit(int id) const;
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    CArrowButton* Arrow(int id) const;
    const CEngineEnvSettings& Settings() const { return m_settings; }

private:
    void BuildControls();
    void LoadSettings();
    // The stored record into the password controls, when the remote-user
    // check is on; false when the record could not be read.
    bool LoadRemoteUser();
    bool SaveRemoteUser();
    // The edits and check boxes into the members; false (with the user told)
    // when an edit holds no number of its range.
    bool UpdateData();
    void TakeChecks();
    bool ReadNumber(int id, uint8_t& value);
    void OnPasswordRequiredClicked();
    void OnSetting23Clicked();

    int m_nSetting17 = 0;
    int m_nSetting23 = 0;
    QCheckBox* m_checkPasswordRequired = nullptr;
    QLineEdit* m_editPassword = nullptr;
    uint8_t m_bySetting18 = 0;
    uint8_t m_bySetting19 = 0;
    CEngineEnvSettings m_settings;
    // Whether the record was read when the dialog opened: one that was not
    // shown is never written over.
    bool m_bRemoteUserLoaded = false;
};
