#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct ifaddrs;

// The PC's network adapters and the temporary address of a one-to-one
// connection. Addresses are host-order values (first octet in the top byte)
// unless said otherwise.

// The record the online project hands to the one-to-one set-up.
struct OneToOneParams {
    uint32_t panelAddress = 0;    // host order
    uint32_t adapterAddress = 0;  // host order, as ParseAddress gives it from the adapter's text
    uint32_t tempAddress = 0;     // host order, written by the set-up
};

// "a.b.c.d" -> (a << 24) | (b << 16) | (c << 8) | d, each part a decimal
// number kept as a byte; any text that is not four parts gives 0.
uint32_t ParseAddress(const QString& text);
QString FormatAddress(uint32_t address);

// The adapters, those that are up (with their link running) first, each
// group in the platform's order: their descriptions and the text of each
// one's first IPv4 address ("0.0.0.0" when it has none). The loopback
// interface is not a network adapter.
void ListAdapters(QStringList& descriptions, QStringList& addresses);
void CollectAdapters(const ifaddrs* list, QStringList& descriptions, QStringList& addresses);
// The address of adapter number index; the first adapter's when there is no
// such adapter; 0 when there is none at all.
uint32_t GetAdapterAddress(int index);
uint32_t AdapterAddressAt(const QStringList& addresses, int index);

// One IPv4 address of an interface.
struct AddressRow {
    uint32_t address = 0;  // network order
    int ifindex = 0;
};
// The IPv4 addresses of the network adapters, in the platform's order.
std::vector<AddressRow> ReadAddressTable();
std::vector<AddressRow> CollectAddressRows(const ifaddrs* list);
// The row that holds the adapter's address (host order); the first row when
// none does. The table must not be empty.
const AddressRow& PickAddressRow(const std::vector<AddressRow>& rows, uint32_t adapterAddress);
// The temporary address for a panel: host 253 of the panel's /24 network,
// 252 when the panel itself is 253.
uint32_t ChooseTemporaryAddress(uint32_t panelAddress);

// Adds the temporary address for the panel's network to the adapter (the
// address needs the right to administer the network) and checks with an
// echo that it answers. 1 on success, with the address in the record; 0
// otherwise, with nothing left installed.
int AddTemporaryAddress(OneToOneParams& params);
// Removes the installed temporary address, when there is one; returns 1.
int DeleteTemporaryAddress(OneToOneParams& params);
// True while a temporary address is installed.
bool HasTemporaryAddress();
