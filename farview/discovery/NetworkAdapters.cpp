/*
 * Lists the PC's network adapters and manages the one temporary IPv4 address that lets the PC
 * reach a panel on another network. The listing functions read the system's interface list and
 * leave the work to the Collect functions, which take any such list. AddTemporaryAddress picks the
 * interface that holds the chosen adapter's address, adds an address from the panel's /24 network
 * to it and pings that address. What is installed is kept in g_installed under g_installedMutex,
 * so that DeleteTemporaryAddress can remove it later without help from the caller's record.
 * Addresses straight from the system are in network order and are converted before they meet the
 * host-order ones.
 */
#include "farview/discovery/NetworkAdapters.h"

#include "farview/discovery/AddressNetlink.h"
#include "farview/discovery/IcmpEcho.h"
#include "farview/shell/TextSplit.h"
#include "platform/DebugLog.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {
// The mask and the prefix length state the same /24 network and have to change together.
constexpr uint32_t kNetworkMask = 0xFFFFFF00;  // 255.255.255.0
constexpr int kPrefixLength = 24;
constexpr uint32_t kHostPart = 253;
constexpr uint32_t kOtherHostPart = 252;
constexpr unsigned kEchoAttempts = 10;

// The installed temporary address: the interface and the address, which is
// what removing it needs. Address 0: none installed.
struct InstalledAddress {
    int ifindex = 0;
    uint32_t address = 0;
};
std::mutex g_installedMutex;
InstalledAddress g_installed;

// A decimal number as the C runtime's text-to-int reads it: leading blanks, a
// sign, then digits up to the first other character.
int ReadDecimal(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int64_t value = 0;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
        // too large a number ends at the int limit of its sign.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

bool IsNetworkAdapter(const ifaddrs* a)
{
    return a->ifa_name && !(a->ifa_flags & IFF_LOOPBACK);
}

// Up and with its link running: an adapter that can carry traffic now.
bool IsUp(const ifaddrs* a)
{
    // Both flags must be set; an interface that is enabled but has no link counts as down.
    return (a->ifa_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
}

// The result is in network order, and 0 stands for an entry without an IPv4 address.
uint32_t Ipv4Of(const ifaddrs* a)
{
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
        return 0;
    return reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
}

// The caller holds g_installedMutex. With nothing installed this does nothing, so it can be called
// at any time.
void RemoveInstalled(InstalledAddress& installed)
{
    if (installed.address != 0)
        DeleteInterfaceAddress(installed.ifindex, installed.address, kPrefixLength);
    installed = {};
}
}  // namespace

uint32_t ParseAddress(const QString& text)
{
    const QStringList parts = SplitText(text, QStringLiteral("."));
    if (parts.size() != 4)
        return 0;
    uint32_t value = 0;
    for (const QString& part : parts)
        value = (value << 8) | static_cast<uint8_t>(ReadDecimal(part));
    return value;
}

QString FormatAddress(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

void CollectAdapters(const ifaddrs* list, QStringList& descriptions, QStringList& addresses)
{
    struct Adapter {
        QString name;
        QString address = QStringLiteral("0.0.0.0");
        bool up = false;
    };
    std::vector<Adapter> adapters;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!IsNetworkAdapter(a))
            continue;
        const QString name = QString::fromUtf8(a->ifa_name);
        // The system's list has an entry for each address, so one interface can appear several
        // times; entries with the same name are merged into one adapter.
        auto it = std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& x) { return x.name == name; });
        if (it == adapters.end())
            it = adapters.insert(adapters.end(), Adapter{name});
        it->up |= IsUp(a);
        const uint32_t address = Ipv4Of(a);
        // Only the first IPv4 address is kept; later ones of the same adapter do not replace it.
        if (address != 0 && it->address == QLatin1String("0.0.0.0"))
            it->address = FormatAddress(ntohl(address));
    }
    // The adapters that can carry traffic lead, so the first entry (the
    // default of the settings) is one the panel can be reached through.
    std::stable_partition(adapters.begin(), adapters.end(), [](const Adapter& x) { return x.up; });
    // Both lists are filled in step, so one index names the same adapter in each. AdapterAddressAt
    // relies on this order.
    descriptions.clear();
    addresses.clear();
    for (const Adapter& x : adapters) {
        descriptions << x.name;
        addresses << x.address;
    }
}

void ListAdapters(QStringList& descriptions, QStringList& addresses)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // On failure the lists are emptied, so the caller does not go on with adapters from an
        // earlier call.
        descriptions.clear();
        addresses.clear();
        return;
    }
    CollectAdapters(list, descriptions, addresses);
    freeifaddrs(list);
}

uint32_t AdapterAddressAt(const QStringList& addresses, int index)
{
    if (addresses.isEmpty())
        return 0;
    // An index that no longer fits, for example after an adapter was unplugged, falls back to the
    // first adapter.
    if (index < 0 || index >= addresses.size())
        index = 0;
    return ParseAddress(addresses[index]);
}

uint32_t GetAdapterAddress(int index)
{
    QStringList descriptions;
    QStringList addresses;
    ListAdapters(descriptions, addresses);
    return AdapterAddressAt(addresses, index);
}

// Unlike CollectAdapters this keeps a row for each address, so an adapter's second address can be
// found too.
std::vector<AddressRow> CollectAddressRows(const ifaddrs* list)
{
    std::vector<AddressRow> rows;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        const uint32_t address = Ipv4Of(a);
        if (!IsNetworkAdapter(a) || address == 0)
            continue;
        // Index 0 means the system knows no interface of that name, perhaps because it has gone
        // since the list was read; such a row could not be used to add an address.
        const unsigned ifindex = if_nametoindex(a->ifa_name);
        if (ifindex != 0)
            rows.push_back({address, static_cast<int>(ifindex)});
    }
    return rows;
}

std::vector<AddressRow> ReadAddressTable()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::vector<AddressRow> rows = CollectAddressRows(list);
    freeifaddrs(list);
    return rows;
}

// The result refers into rows, so the vector has to outlive it.
const AddressRow& PickAddressRow(const std::vector<AddressRow>& rows, uint32_t adapterAddress)
{
    // The table holds network order; the adapter's address comes from its text.
    for (const AddressRow& row : rows) {
        if (ntohl(row.address) == adapterAddress)
            return row;
    }
    return rows.front();
}

uint32_t ChooseTemporaryAddress(uint32_t panelAddress)
{
    const uint32_t candidate = (panelAddress & kNetworkMask) + kHostPart;
    return candidate == panelAddress ? (panelAddress & kNetworkMask) + kOtherHostPart : candidate;
}

// The steps run from checks that change nothing to the one that changes the system, so a failure
// before the lock leaves an earlier temporary address in place.
int AddTemporaryAddress(OneToOneParams& params)
{
    char hostName[260] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even when it
    // is cut.
    if (gethostname(hostName, sizeof hostName - 1) != 0) {
        platform::DebugLog(QStringLiteral("1:1 connection: no host name"));
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* resolved = nullptr;
    // Only whether the host name resolves to IPv4 counts here; the addresses found are released at
    // once.
    if (getaddrinfo(hostName, nullptr, &hints, &resolved) != 0) {
        platform::DebugLog(QStringLiteral("1:1 connection: host name %1 does not resolve").arg(QString::fromUtf8(hostName)));
        return 0;
    }
    freeaddrinfo(resolved);

    const std::vector<AddressRow> rows = ReadAddressTable();
    if (rows.empty()) {
        platform::DebugLog(QStringLiteral("1:1 connection: no adapter with an IPv4 address"));
        return 0;
    }
    // The empty table was ruled out above, as PickAddressRow requires. The row supplies the
    // interface index that the new address is added to.
    const AddressRow& row = PickAddressRow(rows, params.adapterAddress);
    const uint32_t candidate = ChooseTemporaryAddress(params.panelAddress);
    platform::DebugLog(QStringLiteral("1:1 connection, Adapter: %1, New IP: %2")
                           .arg(FormatAddress(ntohl(row.address)), FormatAddress(candidate)));

    {
        // The lock covers removing, adding and recording as one step, so two set-ups cannot each
        // leave an address behind.
        std::lock_guard lock(g_installedMutex);
        // One temporary address at a time: a second set-up removes the first
        // rather than leave it on the adapter for good.
        RemoveInstalled(g_installed);
        if (AddInterfaceAddress(row.ifindex, candidate, kPrefixLength) != 0) {
            platform::DebugLog(QStringLiteral("\tError adding IP address."));
            return 0;
        }
        // Recorded only after the add succeeded; until then the record says that nothing is
        // installed.
        g_installed = {row.ifindex, candidate};
    }
    params.tempAddress = candidate;
    platform::DebugLog(QStringLiteral("\tOK adding IP address."));

    // The lock is released by now for two reasons: the ping can take ten attempts of a second
    // each, and DeleteTemporaryAddress takes the same mutex, which a thread cannot lock twice.
    if (Ping(kEchoAttempts, FormatAddress(candidate).toLatin1().constData()))
        return 1;
    DeleteTemporaryAddress(params);
    return 0;
}

// Works from the shared record and not from the parameter, so any record can be passed, and a call
// with nothing installed also returns 1.
int DeleteTemporaryAddress(OneToOneParams&)
{
    std::lock_guard lock(g_installedMutex);
    RemoveInstalled(g_installed);
    return 1;
}

bool HasTemporaryAddress()
{
    // Another thread may be replacing the record, so even this single read takes the lock.
    std::lock_guard lock(g_installedMutex);
    return g_installed.address != 0;
}
