/*
 * Finds panels by sending probes from a set of sockets and keeps a list of those that answer. The
 * constructor makes one socket for each pair of port and route; OnInitDialog opens them, sends the
 * first probes and starts the timer. Answers reach AnswerCallback on a receive thread and are
 * queued to OnAnswer, which changes the list on the user-interface thread. OnAnswer and OnTimer
 * share a mark on each row that tells whether its panel has answered since the last tick. OnOK
 * takes the result through Select and closes the dialog.
 */
#include "farview/discovery/ScanNimDlg.h"

#include "farview/discovery/DiscoveryAnswer.h"
#include "farview/discovery/HMIHello.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/discovery/NetworkAdapters.h"
#include "farview/shell/ResManager.h"
#include "include/DiscoveryTags.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

std::function<DiscoveryNetwork()>& NetworkSource()
{
    static std::function<DiscoveryNetwork()> source;
    return source;
}

QString AddressText(const sockaddr* address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// Marks a row, in its IP column, as answered (1) or not answered (0) since the last tick.
constexpr int kSeenRole = Qt::UserRole;

}  // namespace

DiscoveryNetwork CScanNimDlg::HostNetwork()
{
    DiscoveryNetwork network;
    network.ports = {discovery::kProbePorts[0], discovery::kProbePorts[1]};
    ifaddrs* list = nullptr;
    // On failure the ports are set but there are no routes, so the dialog opens without sockets
    // and its list stays empty.
    if (getifaddrs(&list) != 0)
        return network;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
            !(a->ifa_flags & IFF_BROADCAST) || !a->ifa_broadaddr)
            continue;
        network.routes.push_back({QString(), AddressText(a->ifa_broadaddr), false});
    }
    freeifaddrs(list);
    return network;
}

void CScanNimDlg::SetNetworkForTesting(std::function<DiscoveryNetwork()> network)
{
    NetworkSource() = std::move(network);
}

CScanNimDlg::CScanNimDlg(QWidget* parent) : QDialog(parent)
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog ? dialog->title : QStringLiteral("Scan Orsa Panel"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1009"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    if (dialog) {
        // An empty text in the language bundle leaves Qt's standard button text in place.
        if (!dialog->ControlText(1).isEmpty())
            buttons->button(QDialogButtonBox::Ok)->setText(dialog->ControlText(1));
        if (!dialog->ControlText(2).isEmpty())
            buttons->button(QDialogButtonBox::Cancel)->setText(dialog->ControlText(2));
    }
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
    layout->addWidget(buttons);

    // Two sockets per network: first all for the first port, then all for the second.
    const DiscoveryNetwork network = NetworkSource() ? NetworkSource()() : HostNetwork();
    for (const uint16_t port : network.ports) {
        for (const DiscoveryRoute& route : network.routes) {
            auto socket = std::make_unique<CHMIHello>(port);
            socket->SetBindAddress(route.bindAddress);
            socket->SetDestination(route.destination, route.singleHost);
            m_sockets.push_back(std::move(socket));
        }
    }
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CScanNimDlg::~CScanNimDlg()
{
    m_timer.stop();
    // Each stop waits for its receive thread, so no callback runs after this.
    m_sockets.clear();
}

int CScanNimDlg::DoModal()
{
    CResManager res;
    OnInitDialog();
    return exec();
}

void CScanNimDlg::OnInitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_list->setHeaderLabels({QStringLiteral("IP"), QStringLiteral("PORT"), QStringLiteral("State")});
    m_list->setColumnWidth(ColumnIp, 120);
    m_list->setColumnWidth(ColumnPort, 50);
    m_list->setColumnWidth(ColumnState, 350);
    // The dialog opens wide enough for every column, the state's too.
    m_list->setMinimumWidth(m_list->columnWidth(ColumnIp) + m_list->columnWidth(ColumnPort) +
                            m_list->columnWidth(ColumnState) + 2 * m_list->frameWidth() +
                            m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    adjustSize();
    // The caller must fill m_dwSelectedAddresses before this point. The addresses are kept as text
    // because OnAnswer compares them with the sender's dotted address.
    for (const uint32_t address : m_dwSelectedAddresses)
        m_preselected << FormatAddress(address);
    for (const auto& socket : m_sockets) {
        if (!socket->IsOpen())
            socket->Open(0, 0, &CScanNimDlg::AnswerCallback, this);
    }
    // The sockets are open by now, so answers can be received. Under DoModal these wait in the
    // event queue until exec has shown the dialog, and so pass the visibility test in OnAnswer.
    SendProbes();
    m_timer.start();
}

// Runs at the start and at every tick. With three routes and two ports there are six sockets,
// hence twelve SendToAll calls each time.
void CScanNimDlg::SendProbes()
{
    for (const auto& socket : m_sockets) {
        socket->SendToAll(discovery::kCommProbe.data(), static_cast<int>(discovery::kCommProbe.size()));
        socket->SendToAll(discovery::kBasicProbe.data(), static_cast<int>(discovery::kBasicProbe.size()));
    }
}

// A panel that last answered 0.3 s after the start has its mark cleared at the 1 s tick and its
// row removed at the 2 s tick. The loop runs backwards because removing a row shifts the rows
// behind it.
void CScanNimDlg::OnTimer()
{
    for (int row = m_list->topLevelItemCount() - 1; row >= 0; --row) {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (item->data(ColumnIp, kSeenRole).toInt() == 0)
            delete m_list->takeTopLevelItem(row);
        else
            item->setData(ColumnIp, kSeenRole, 0);
    }
    // Probing after the marks are cleared lets the answers of the coming second set them again
    // before the next tick.
    SendProbes();
}

void CScanNimDlg::AnswerCallback(const uint8_t* data, int length, const sockaddr* from, int fromLength,
                                 void* userData)
{
    if (!data || length <= 0 || !from || fromLength < static_cast<int>(sizeof(sockaddr_in)))
        return;
    // The list belongs to the user-interface thread: the answer goes there,
    // and is dropped when the dialog has gone meanwhile.
    auto* dialog = static_cast<CScanNimDlg*>(userData);
    // This QByteArray constructor copies the bytes. The copy is needed because the queued call
    // runs after this callback has returned and its buffer may be reused.
    const QByteArray datagram(reinterpret_cast<const char*>(data), length);
    const QString sender = AddressText(from);
    QMetaObject::invokeMethod(
        dialog, [dialog, datagram, sender] { dialog->OnAnswer(datagram, sender); }, Qt::QueuedConnection);
}

// A null port matches any port; otherwise address and port must both agree, so one panel address
// can have a row for each port.
int CScanNimDlg::FindRow(const QString& ip, const QString& port) const
{
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (item->text(ColumnIp) == ip && (port.isNull() || item->text(ColumnPort) == port))
            return row;
    }
    return -1;
}

void CScanNimDlg::OnAnswer(const QByteArray& datagram, const QString& sender)
{
    // Counted before parsing, so unreadable answers are included.
    ++m_answersSeen;
    DiscoveryAnswer answer;
    if (!DiscoveryAnswer::Parse(reinterpret_cast<const uint8_t*>(datagram.constData()),
                                static_cast<size_t>(datagram.size()), answer))
        return;
    if (!isVisible())
        return;
    if (answer.kind == DiscoveryAnswer::Comm) {
        // In a Comm answer the value 0 means withdrawal; other values change nothing. The map
        // serves as a set of sender addresses. Only the first row of the address is removed here:
        // further ones get no new mark, because later answers from that sender are ignored, and so
        // they leave through OnTimer.
        if (answer.value16 == 0 && m_withdrawn.find(sender) == m_withdrawn.end()) {
            m_withdrawn[sender] = sender;
            const int row = FindRow(sender, QString());
            if (row >= 0)
                delete m_list->takeTopLevelItem(row);
        }
        return;
    }
    if (m_withdrawn.find(sender) != m_withdrawn.end())
        return;
    const QString state = DiscoveryStateText(answer.version, answer.name);
    // In the other answers value16 is the panel's port.
    const QString port = QString::number(answer.value16);
    const int row = FindRow(sender, port);
    if (row >= 0) {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        item->setText(ColumnState, state);
        item->setData(ColumnIp, kSeenRole, 1);
        return;
    }
    auto* item = new QTreeWidgetItem({sender, port, state});
    item->setData(ColumnIp, kSeenRole, 1);
    // A row that was removed and comes back is a new item, so its check mark is taken from the
    // preselected addresses again.
    if (m_nMultiSelect)
        item->setCheckState(ColumnIp, m_preselected.contains(sender) ? Qt::Checked : Qt::Unchecked);
    m_list->addTopLevelItem(item);
    // A long panel name widens its column (the list then scrolls sideways)
    // rather than being cut.
    const int width = m_list->columnWidth(ColumnState);
    m_list->resizeColumnToContents(ColumnState);
    // Fitting to the contents can also narrow the column, so the former width is restored: at 350,
    // contents of 200 leave 350, while contents of 420 widen it to 420.
    if (m_list->columnWidth(ColumnState) < width)
        m_list->setColumnWidth(ColumnState, width);
}

// Returns the number of chosen rows, 0 when there is none. With multi-select the first checked row
// in list order also becomes the chosen address and port, and an address checked on two ports
// appears twice in the result.
int CScanNimDlg::Select()
{
    if (m_nMultiSelect) {
        m_dwSelectedAddresses.clear();
        for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = m_list->topLevelItem(row);
            if (item->checkState(ColumnIp) != Qt::Checked)
                continue;
            const uint32_t address = ParseAddress(item->text(ColumnIp));
            if (m_dwSelectedAddresses.empty()) {
                m_dwChosenAddress = address;
                m_nChosenPort = item->text(ColumnPort).toUInt();
            }
            m_dwSelectedAddresses.push_back(address);
        }
        return static_cast<int>(m_dwSelectedAddresses.size());
    }
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return 0;
    m_dwChosenAddress = ParseAddress(selected.first()->text(ColumnIp));
    m_nChosenPort = selected.first()->text(ColumnPort).toUInt();
    return 1;
}

// In multi-select mode a double click also ends here, and the check marks decide, not the row that
// was clicked.
void CScanNimDlg::OnOK()
{
    if (Select() == 0) {
        CResManager res;
        FarviewMessageBox(this, CResManager::LoadString(kNoSelection), QMessageBox::Warning);
        return;
    }
    accept();
}
