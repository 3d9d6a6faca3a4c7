/*
 * Shows the connection's control options and carries them between the profile and the controls.
 * The base class calls OnInitDialog once to read the settings and OnApply to write them back; in
 * between, a user's change marks the page through MarkChanged. The idle time can be edited only
 * while the automatic disconnect is on.
 */
#include "farview/options/OptionControlPage.h"

#include "farview/shell/AppProfile.h"
#include "kadkit/ui/NumSpinCtrl.h"

#include <QCheckBox>
#include <QLineEdit>

COptionControlPage::COptionControlPage(QWidget* parent)
    : COptionPage(kTemplateId, parent),
      m_controlRight(new QCheckBox(ControlText(1025), this)),
      m_localScript(new QCheckBox(ControlText(1021), this)),
      m_autoDisconnect(new QCheckBox(ControlText(1026), this))
{
    AddRow(m_controlRight, 1025);
    AddRow(m_localScript, 1021);
    AddRow(m_autoDisconnect, 1026);
    m_idleTime = AddNumber(1, 30, 1, QString(), 1017, 1020);

    connect(m_controlRight, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    connect(m_localScript, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    connect(m_autoDisconnect, &QCheckBox::toggled, this, [this](bool on) {
        EnableIdleTime(on);
        MarkChanged();
    });
    // The arrows mark the page; typing in the edit alone does not.
    m_idleTime->SetDeltaposHandler([this](int) { MarkChanged(); });
}

void COptionControlPage::EnableIdleTime(bool on)
{
    m_idleTime->setEnabled(on);
    m_idleTime->GetBuddy()->setEnabled(on);
}

void COptionControlPage::OnInitDialog()
{
    m_controlRight->setChecked(CAppProfile::GetInt(profile::kConnectControlRight) != 0);
    m_localScript->setChecked(CAppProfile::GetInt(profile::kExcuteLocalScript) != 0);
    m_readNvram = CAppProfile::GetInt(profile::kReadNVRAM);
    m_autoDisconnect->setChecked(CAppProfile::GetInt(profile::kUseAutoDisconnect) != 0);
    m_idleTime->SetPos(CAppProfile::GetInt(profile::kIdleTime));
    // toggled fires only when the state changes: a box that starts unchecked and stays so sends
    // nothing, so the idle time is switched off here.
    EnableIdleTime(m_autoDisconnect->isChecked());
}

bool COptionControlPage::OnApply()
{
    // TakeNumber first clamps what is typed, say 45 to 30, and shows the result.
    const int idleTime = static_cast<int>(TakeNumber(m_idleTime));
    bool ok = CAppProfile::WriteInt(profile::kConnectControlRight, m_controlRight->isChecked() ? 1 : 0);
    // &= does not short-circuit, so a failed write does not keep the later ones from being tried.
    ok &= CAppProfile::WriteInt(profile::kExcuteLocalScript, m_localScript->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kReadNVRAM, m_readNvram);
    ok &= CAppProfile::WriteInt(profile::kUseAutoDisconnect, m_autoDisconnect->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kIdleTime, idleTime);
    return ok;
}
