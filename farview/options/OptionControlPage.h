#pragma once

#include "farview/options/OptionPage.h"

class QCheckBox;
class QSpinBox;

// The "Control" page: control authority after connecting, screen scripts in
// asynchronous mode and the automatic disconnect with its idle time.
class COptionControlPage : public COptionPage {
public:
    static constexpr int kTemplateId = 153;

    explicit COptionControlPage(QWidget* parent = nullptr);

    QCheckBox* ControlRightCheck() const { return m_controlRight; }
    QCheckBox* LocalScriptCheck() const { return m_localScript; }
    QCheckBox* AutoDisconnectCheck() const { return m_autoDisconnect; }
    QSpinBox* IdleTimeSpin() const { return m_idleTime; }

protected:
    void OnInitDialog() override;
    bool OnApply() override;

private:
    QCheckBox* m_controlRight;
    QCheckBox* m_localScript;
    QCheckBox* m_autoDisconnect;
    QSpinBox* m_idleTime;
    int m_readNvram = 1;  // not shown; written back as read
};
