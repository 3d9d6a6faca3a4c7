/*
 * Edits the settings for reaching and monitoring a panel, with the profile holding times in
 * milliseconds and the controls showing seconds. OnInitDialog fills the adapter list from the
 * lister given at construction, then converts the stored times; OnApply converts them back. The
 * adapter is stored as its position in that list, not by address, so a stored choice means the
 * same adapter only while the list keeps its order.
 */
#include "farview/options/OptionOnlinePage.h"

#include "farview/shell/AppProfile.h"
#include "kadkit/ui/NumSpinCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <cmath>

namespace {
constexpr int kMsPerSecond = 1000;
}

COptionOnlinePage::COptionOnlinePage(AdapterLister lister, bool connected, QWidget* parent)
    : COptionPage(kTemplateId, parent),
      m_lister(std::move(lister)),
      m_connected(connected),
      m_adapter(new QComboBox(this)),
      m_connect1to1(new QCheckBox(ControlText(1021), this))
{
    AddRow(m_adapter, 1022);
    AddRow(m_connect1to1, 1021);
    m_interval = AddNumber(0.1, 1.0, 0.1, QStringLiteral("%.1f"), 1017, 1020);
    m_timeout = AddNumber(1, 10, 1, QString(), 1018, 1024);
    m_retry = AddNumber(1, 10, 1, QString(), 1019);

    connect(m_adapter, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
    connect(m_connect1to1, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    // Typing in the interval and time-out edits, or stepping them, marks the
    // page; the retry count alone does not enable Apply (OK still writes it).
    for (CNumSpinCtrl* spin : {m_interval, m_timeout}) {
        connect(spin->GetBuddy(), &QLineEdit::textChanged, this, [this] { MarkChanged(); });
        spin->SetDeltaposHandler([this](int) { MarkChanged(); });
    }
}

void COptionOnlinePage::OnInitDialog()
{
    QStringList descriptions;
    QStringList addresses;
    if (m_lister)
        m_lister(descriptions, addresses);
    m_adapter->clear();
    // The shorter list sets the count, so an address is never paired with a missing description.
    for (qsizetype i = 0; i < descriptions.size() && i < addresses.size(); ++i)
        m_adapter->addItem(QString::asprintf("%d: %s - %s", static_cast<int>(i), qUtf8Printable(addresses[i]),
                                             qUtf8Printable(descriptions[i])));

    m_connect1to1->setChecked(CAppProfile::GetInt(profile::kUseConnect1to1) != 0);
    // Divided as a double to keep the tenths: 500 ms shows as 0.5.
    m_interval->SetPos(CAppProfile::GetInt(profile::kMonitorElapse) / double(kMsPerSecond));
    // Integer division drops part seconds: 3500 ms shows as 3.
    m_timeout->SetPos(CAppProfile::GetInt(profile::kMonitorTimeout) / kMsPerSecond);
    m_retry->SetPos(CAppProfile::GetInt(profile::kMonitorRetry));

    int adapter = CAppProfile::GetInt(profile::kNetworkAdapter);
    // A stored index can lie past the end when fewer adapters are listed now; the first one is
    // taken then.
    if (adapter < 0 || adapter >= m_adapter->count())
        adapter = 0;
    if (m_adapter->count() > 0)
        m_adapter->setCurrentIndex(adapter);
    m_adapter->setEnabled(!m_connected);
}

bool COptionOnlinePage::OnApply()
{
    // What is typed but not yet committed in the edits counts.
    const double interval = TakeNumber(m_interval);
    const double timeout = TakeNumber(m_timeout);
    const double retry = TakeNumber(m_retry);
    // With no adapter listed the combo has no selection; 0 stands for the first adapter.
    const int adapter = m_adapter->currentIndex() < 0 ? 0 : m_adapter->currentIndex();
    bool ok = CAppProfile::WriteInt(profile::kUseConnect1to1, m_connect1to1->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kNetworkAdapter, adapter);
    // Fractions are cut; the interval's tenths are whole milliseconds.
    ok &= CAppProfile::WriteInt(profile::kMonitorElapse, static_cast<int>(std::lround(interval * 10)) * 100);
    // Cut to whole seconds before scaling: 2.7 is written as 2000. The interval above is rounded
    // to tenths instead, as most tenths have no exact binary form and a cut could lose one: 0.7
    // gives 7 and then 700.
    ok &= CAppProfile::WriteInt(profile::kMonitorTimeout, static_cast<int>(timeout) * kMsPerSecond);
    ok &= CAppProfile::WriteInt(profile::kMonitorRetry, static_cast<int>(retry));
    return ok;
}
