#pragma once

#include <QByteArray>

#include <cstdint>

// Adding and removing an IPv4 address of a network interface through the
// kernel's routing socket. Both need the right to administer the network;
// without it they fail with ERROR_ACCESS_DENIED and change nothing.

// The request that adds (or removes) address/prefix on interface ifindex.
// The address is a host-order value (first octet in the top byte).
QByteArray BuildAddressRequest(bool add, int ifindex, uint32_t address, int prefix, uint32_t sequence);
// The kernel's answer to request `sequence`: 0 for an acknowledgement, the
// errno it reports otherwise; EBADMSG for an answer that is short, malformed
// or about another request.
int ParseAddressAnswer(const QByteArray& answer, uint32_t sequence);

// Both return 0 or a Win32 error number (also set as the last error).
uint32_t AddInterfaceAddress(int ifindex, uint32_t address, int prefix);
uint32_t DeleteInterfaceAddress(int ifindex, uint32_t address, int prefix);
