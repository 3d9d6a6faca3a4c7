#pragma once

#include "farview/options/OptionPage.h"

#include <QStringList>

#include <functional>

class CNumSpinCtrl;
class QCheckBox;
class QComboBox;

// The "Online" page: the network adapter, the one-to-one connection and the
// panel monitor's interval, time-out and retry count.
class COptionOnlinePage : public COptionPage {
public:
    static constexpr int kTemplateId = 142;
    using AdapterLister = std::function<void(QStringList& descriptions, QStringList& addresses)>;

    // The adapter list comes from lister; while connected the adapter cannot change.
    explicit COptionOnlinePage(AdapterLister lister, bool connected, QWidget* parent = nullptr);

    QComboBox* AdapterCombo() const { return m_adapter; }
    QCheckBox* Connect1to1Check() const { return m_connect1to1; }
    CNumSpinCtrl* IntervalSpin() const { return m_interval; }
    CNumSpinCtrl* TimeoutSpin() const { return m_timeout; }
    CNumSpinCtrl* RetrySpin() const { return m_retry; }

protected:
    void OnInitDialog() override;
    bool OnApply() override;

private:
    AdapterLister m_lister;
    bool m_connected;
    QComboBox* m_adapter;
    QCheckBox* m_connect1to1;
    CNumSpinCtrl* m_interval = nullptr;
    CNumSpinCtrl* m_timeout = nullptr;
    CNumSpinCtrl* m_retry = nullptr;
};
