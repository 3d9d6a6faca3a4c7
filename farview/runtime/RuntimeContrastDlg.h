#pragma once

#include "kernit/system/EngineEnvSettings.h"
#include "platform/Poster.h"

#include <QDialog>

#include <cstdint>

// Steps the display contrast up or down through the hardware wrapper and,
// when the dialog is closed, keeps a changed value in the environment
// settings. Closing only tells the owner (UM_CLOSE_CONTRAST_DLG), which
// destroys the dialog.
class CRuntimeContrastDlg : public QDialog {
public:
    enum { IDD = 183 };
    enum : int {
        IDC_CONTRAST_UP = 1008,
        IDC_CONTRAST_DOWN = 1009,
    };
    static constexpr uint32_t kHighest = 100;
    static constexpr uint32_t kLowest = 1;
    // The hardware peripheral of the display contrast.
    static constexpr int kContrastPeripheral = 106;

    CRuntimeContrastDlg(QWidget* parent, platform::WindowId owner);
    ~CRuntimeContrastDlg() override;

    // Reads the settings; without them the user is told and the dialog ends
    // with OK. Runs once, before the first show.
    bool OnInitDialog();
    // One step; the hardware's non-zero answer leaves the value as it was.
    int OnContrastUp();
    int OnContrastDown();

    // Escape asks to close, as the window's close button does.
    void reject() override;

    uint32_t GetInitialContrast() const { return m_nInitial; }
    uint32_t GetCurrentContrast() const { return m_nCurrent; }
    const CEngineEnvSettings& Settings() const { return m_settings; }

protected:
    // The hardware write of a new contrast value and the wrapper's answer.
    // Without a wrapper nothing is written and the answer is that of a
    // missing hardware library.
    virtual int WriteContrast(uint32_t value);
    // Keeps the settings record (nothing reaches the disk on the PC).
    virtual void SaveSettings();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Step(uint32_t next);
    void WatchPresses(QWidget* widget);

    uint32_t m_nInitial = 0;
    uint32_t m_nCurrent = 0;
    CEngineEnvSettings m_settings;
    platform::WindowId m_owner;
    bool m_bInitialised = false;
};
