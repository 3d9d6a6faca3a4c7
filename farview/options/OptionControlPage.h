#pragma once

#include "farview/options/OptionPage.h"

class CNumSpinCtrl;
class QCheckBox;

// The "Control" page: control authority after connecting, screen scripts in
// asynchronous mode and the automatic disconnect with its idle time.
class COptionControlPage : public COptionPage {
public:
    static constexpr int kTemplateId = 153;

    explicit COptionControlPage(QWidget* parent = nullptr);

    QCheckBox* ControlRightCheck() const { return m_controlRight; }
    QCheckBox* LocalScriptCheck() const { return m_localScript; }
    QCheckBox* AutoDisconnectCheck() const { return m_autoDisconnect; }
    CNumSpinCtrl* IdleTimeSpin() const { return m_idleTime; }

protected:
    void OnInitDialog() override;
    bool OnApply() override;

private:
    // The idle time's edit and arrows follow the auto-disconnect choice.
    void EnableIdleTime(bool on);
    QCheckBox* m_controlRight;
    QCheckBox* m_localScript;
    QCheckBox* m_autoDisconnect;
    CNumSpinCtrl* m_idleTime = nullptr;
    int m_readNvram = 1;  // not shown; written back as read
};
