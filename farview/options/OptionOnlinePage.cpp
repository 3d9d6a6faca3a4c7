#include "farview/options/OptionOnlinePage.h"

#include "farview/shell/AppProfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

namespace {
constexpr int kMsPerSecond = 1000;
}

COptionOnlinePage::COptionOnlinePage(AdapterLister lister, bool connected, QWidget* parent)
    : COptionPage(kTemplateId, parent),
      m_lister(std::move(lister)),
      m_connected(connected),
      m_adapter(new QComboBox(this)),
      m_connect1to1(new QCheckBox(ControlText(1021), this)),
      m_interval(new QDoubleSpinBox(this)),
      m_timeout(new QSpinBox(this)),
      m_retry(new QSpinBox(this))
{
    m_interval->setRange(0.1, 1.0);
    m_interval->setSingleStep(0.1);
    m_interval->setDecimals(1);
    m_timeout->setRange(1, 10);
    m_retry->setRange(1, 10);

    AddRow(m_adapter, 1022);
    AddRow(m_connect1to1, 1021);
    AddRow(m_interval, 1017, 1020);
    AddRow(m_timeout, 1018, 1024);
    AddRow(m_retry, 1019);

    connect(m_adapter, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
    connect(m_connect1to1, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, [this] { MarkChanged(); });
    connect(m_timeout, &QSpinBox::valueChanged, this, [this] { MarkChanged(); });
    // The retry count alone does not enable Apply; OK still writes it.
}

void COptionOnlinePage::OnInitDialog()
{
    QStringList descriptions;
    QStringList addresses;
    if (m_lister)
        m_lister(descriptions, addresses);
    m_adapter->clear();
    for (qsizetype i = 0; i < descriptions.size() && i < addresses.size(); ++i)
        m_adapter->addItem(QString::asprintf("%d: %s - %s", static_cast<int>(i), qUtf8Printable(addresses[i]),
                                             qUtf8Printable(descriptions[i])));

    m_connect1to1->setChecked(CAppProfile::GetInt(profile::kUseConnect1to1) != 0);
    m_interval->setValue(CAppProfile::GetInt(profile::kMonitorElapse) / double(kMsPerSecond));
    m_timeout->setValue(CAppProfile::GetInt(profile::kMonitorTimeout) / kMsPerSecond);
    m_retry->setValue(CAppProfile::GetInt(profile::kMonitorRetry));

    int adapter = CAppProfile::GetInt(profile::kNetworkAdapter);
    if (adapter < 0 || adapter >= m_adapter->count())
        adapter = 0;
    if (m_adapter->count() > 0)
        m_adapter->setCurrentIndex(adapter);
    m_adapter->setEnabled(!m_connected);
}

bool COptionOnlinePage::OnApply()
{
    // Take what is typed but not yet committed in the edits.
    m_interval->interpretText();
    m_timeout->interpretText();
    m_retry->interpretText();
    // With no adapter listed the combo has no selection; 0 stands for the first adapter.
    const int adapter = m_adapter->currentIndex() < 0 ? 0 : m_adapter->currentIndex();
    bool ok = CAppProfile::WriteInt(profile::kUseConnect1to1, m_connect1to1->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kNetworkAdapter, adapter);
    ok &= CAppProfile::WriteInt(profile::kMonitorElapse, static_cast<int>(m_interval->value() * kMsPerSecond));
    ok &= CAppProfile::WriteInt(profile::kMonitorTimeout, m_timeout->value() * kMsPerSecond);
    ok &= CAppProfile::WriteInt(profile::kMonitorRetry, m_retry->value());
    return ok;
}
