#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CHMIHello;
struct sockaddr;
class QTreeWidget;

// Where one pair of discovery sockets sends its probes.
struct DiscoveryRoute {
    QString bindAddress;  // local address to bind to; empty: any
    QString destination;  // where the probes go; empty: 255.255.255.255
    bool singleHost = false;  // the destination is one host, not a broadcast address
};

// What the scan probes: its routes and the two panel ports.
struct DiscoveryNetwork {
    std::vector<DiscoveryRoute> routes;
    std::array<uint16_t, 2> ports{};
};

// The "Scan Orsa Panel" dialog: probes every local IPv4 network once a
// second on both panel ports and lists the panels that answer (address, port,
// version and name). A panel that stops answering leaves the list at the
// second tick; one that withdraws stays out until the dialog closes.
class CScanNimDlg : public QDialog {
public:
    static constexpr int kTemplate = 133;
    static constexpr int IDC_LIST = 1009;
    static constexpr int kTimerId = 100;
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr uint32_t kNoSelection = 109;  // "No selected item."

    enum Column { ColumnIp = 0, ColumnPort = 1, ColumnState = 2 };

    explicit CScanNimDlg(QWidget* parent = nullptr);
    ~CScanNimDlg() override;

    int DoModal();

    // The networks this host is on: one route per IPv4 interface with a
    // broadcast address, to that address (on this platform a socket bound to
    // one address never sees the broadcast answers, so the sockets bind to any).
    static DiscoveryNetwork HostNetwork();
    // Tests probe loopback addresses and ports of their own instead.
    static void SetNetworkForTesting(std::function<DiscoveryNetwork()> network);

    // On entry the addresses to pre-check; on exit (multi-select) the checked ones.
    std::vector<uint32_t> m_dwSelectedAddresses;
    int m_nMultiSelect = 0;
    uint32_t m_dwChosenAddress = 0;  // host order
    uint32_t m_nChosenPort = 0;

    // The dialog's start: columns, pre-selected texts, sockets opened, first probes.
    void OnInitDialog();
    void OnTimer();
    // The selection of OK and of a double click; closes the dialog with OK
    // when something was chosen, else shows message 109.
    void OnOK();
    // Reads one answer from the sender's dotted address (user-interface thread).
    void OnAnswer(const QByteArray& datagram, const QString& sender);

    QTreeWidget* List() const { return m_list; }
    QTimer& Timer() { return m_timer; }
    const std::vector<std::unique_ptr<CHMIHello>>& Sockets() const { return m_sockets; }
    // Answers that reached the dialog so far (also ignored ones).
    int AnswersSeen() const { return m_answersSeen; }

private:
    static void AnswerCallback(const uint8_t* data, int length, const sockaddr* from, int fromLength,
                               void* userData);
    void SendProbes();
    int Select();
    int FindRow(const QString& ip, const QString& port) const;

    QTreeWidget* m_list = nullptr;
    std::vector<std::unique_ptr<CHMIHello>> m_sockets;
    QStringList m_preselected;
    std::map<QString, QString> m_withdrawn;
    QTimer m_timer;
    bool m_initialised = false;
    int m_answersSeen = 0;
};
