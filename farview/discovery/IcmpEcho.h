#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

// ICMP echo, the check that a newly added address answers.

inline constexpr size_t kEchoRequestSize = 45;
inline constexpr size_t kEchoReplyBufferSize = 321;

// The Internet checksum (RFC 1071) over the bytes read as little-endian
// 16-bit words; an odd last byte counts as a value of its own.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);
// An echo request: type 8, code 0, checksum, identifier, sequence number, a
// zero byte, the tick count and the byte values 32 to 63.
QByteArray BuildEchoRequest(uint16_t identifier, uint16_t sequence, uint32_t tickCount);
// The next request of the process: identifier and sequence number each count
// up from 1; the tick count is the clock's at the call.
QByteArray NextEchoRequest();

// True when datagram is the echo reply to request. withIpHeader: the
// datagram starts with the IPv4 header (a raw socket); a ping socket hands
// over the ICMP message alone, with the identifier set by the kernel.
bool IsEchoReplyTo(const QByteArray& datagram, const QByteArray& request, bool withIpHeader);

// An ICMP socket: a ping socket where the kernel allows this user one, else
// a raw socket where the process may open one. -1 (with a debug-log line
// that says why) when neither is allowed. rawSocket tells which was opened.
int OpenEchoSocket(bool& rawSocket);

// 1 when host answered an echo request within count attempts of one second
// each, else 0.
int Ping(unsigned count, const char* host);
