#include "farview/options/OptionControlPage.h"

#include "farview/shell/AppProfile.h"

#include <QCheckBox>
#include <QSpinBox>

COptionControlPage::COptionControlPage(QWidget* parent)
    : COptionPage(kTemplateId, parent),
      m_controlRight(new QCheckBox(ControlText(1025), this)),
      m_localScript(new QCheckBox(ControlText(1021), this)),
      m_autoDisconnect(new QCheckBox(ControlText(1026), this)),
      m_idleTime(new QSpinBox(this))
{
    m_idleTime->setRange(1, 30);
    AddRow(m_controlRight, 1025);
    AddRow(m_localScript, 1021);
    AddRow(m_autoDisconnect, 1026);
    AddRow(m_idleTime, 1017, 1020);

    connect(m_controlRight, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    connect(m_localScript, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    connect(m_autoDisconnect, &QCheckBox::toggled, this, [this](bool on) {
        m_idleTime->setEnabled(on);
        MarkChanged();
    });
    connect(m_idleTime, &QSpinBox::valueChanged, this, [this] { MarkChanged(); });
}

void COptionControlPage::OnInitDialog()
{
    m_controlRight->setChecked(CAppProfile::GetInt(profile::kConnectControlRight) != 0);
    m_localScript->setChecked(CAppProfile::GetInt(profile::kExcuteLocalScript) != 0);
    m_readNvram = CAppProfile::GetInt(profile::kReadNVRAM);
    m_autoDisconnect->setChecked(CAppProfile::GetInt(profile::kUseAutoDisconnect) != 0);
    m_idleTime->setValue(CAppProfile::GetInt(profile::kIdleTime));
    m_idleTime->setEnabled(m_autoDisconnect->isChecked());
}

bool COptionControlPage::OnApply()
{
    m_idleTime->interpretText();
    bool ok = CAppProfile::WriteInt(profile::kConnectControlRight, m_controlRight->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kExcuteLocalScript, m_localScript->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kReadNVRAM, m_readNvram);
    ok &= CAppProfile::WriteInt(profile::kUseAutoDisconnect, m_autoDisconnect->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kIdleTime, m_idleTime->value());
    return ok;
}
