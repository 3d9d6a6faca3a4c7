#pragma once

#include <cstdint>

// The numbers of the link protocol, in one place: wire marks and tags, option
// bits, node and parameter types, endpoint keys of the known services, sizes
// and times of the UDP link, and the endpoint's results.

// ---- Wire marks and element tags
inline constexpr uint16_t LINK_PAYLOAD_PREAMBLE = 0x78A5;
inline constexpr uint16_t LINK_PAYLOAD_TRAILER = 0x875A;  // the complement of the preamble
inline constexpr uint16_t LINK_HEADER_TAG = 0x8010;
inline constexpr uint16_t LINK_CID_TAG = 0x8015;
// Written by this side; a receiver accepts every version whose high byte is 0x01.
inline constexpr uint16_t LINK_PROTOCOL_VERSION = 0x0101;
inline constexpr uint16_t LINK_PROTOCOL_MAJOR_MASK = 0xFF00;

// ---- Header sizes: the length field and the size of the whole element
inline constexpr uint32_t LINK_HEADER_SHORT_LENGTH = 54;
inline constexpr uint32_t LINK_HEADER_LONG_LENGTH = 66;
inline constexpr uint32_t LINK_HEADER_SHORT_SIZE = 60;
inline constexpr uint32_t LINK_HEADER_LONG_SIZE = 72;
// A class-instance element smaller than this (plus the 2 preamble bytes) goes
// with the short header.
inline constexpr uint32_t LINK_SHORT_HEADER_LIMIT = 7992;
// ForcePayloadHeader values 1..256 mean the short form; 0 or above 256 the long one.
inline constexpr uint16_t LINK_HEADER_FORM_SHORT = 256;

// ---- Header option bits
inline constexpr uint16_t LINK_OPT_RESPONSE = 0x0080;
inline constexpr uint16_t LINK_OPT_RESPONSE_WANTED = 0x0100;
inline constexpr uint16_t LINK_OPT_FRAGMENT = 0x0200;

// ---- Method params option: a return parameter follows
inline constexpr uint16_t LINK_PARAMS_OPT_RETURN = 0x0001;

// ---- Node (link) types
inline constexpr uint16_t LINK_TYPE_UDP = 1;

// ---- Parameter type codes
inline constexpr uint8_t LINK_DCODE_BASIC = 1;
inline constexpr uint8_t LINK_DCODE_SPECIAL = 2;
inline constexpr uint8_t LINK_TYPE_RESULT = 2;  // a response's return parameter: one 4-byte result
inline constexpr uint8_t LINK_TYPE_BYTE = 3;
inline constexpr uint8_t LINK_TYPE_WORD = 4;
inline constexpr uint8_t LINK_TYPE_DWORD = 6;
inline constexpr uint8_t LINK_TYPE_DWORD2 = 7;
inline constexpr uint8_t LINK_TYPE_WSTRING = 34;  // UTF-16 without terminator, count = characters
inline constexpr uint16_t LINK_TYPE_SIZE_NONE = 0xFFFF;
// Byte 4 of a parameter element marks the long head (unit size above 0xFFFF).
inline constexpr uint8_t LINK_PARAM_LONG_MARK = 0xFF;

// ---- Endpoint keys of the known services
inline constexpr uint16_t LINK_CCODE_RUNTIME = 1;
inline constexpr uint16_t LINK_CCODE_REMOTE = 5;
inline constexpr uint16_t LINK_CLASS_SCHEDULE_SERVER = 1;
inline constexpr uint16_t LINK_CLASS_SCHEDULE_CLIENT = 2;
inline constexpr uint16_t LINK_CLASS_REMOTE_CLIENT = 2;
inline constexpr uint16_t LINK_CLASS_NVRAM = 3;
inline constexpr uint16_t LINK_CLASS_FILE = 4;
inline constexpr uint16_t LINK_CLASS_SESSION = 5;

// ---- UDP link
// The panel listens here; callers pass the port, so tests can use their own.
inline constexpr uint16_t LINK_PANEL_PORT = 9029;
inline constexpr uint16_t LINK_OPEN_RECEIVE = 0x0001;
inline constexpr uint16_t LINK_OPEN_SEND = 0x0002;
inline constexpr int LINK_OPEN_BIND_FAILED = -100;
// Largest payload sent as one datagram, and the receive buffer.
inline constexpr uint32_t LINK_MAX_DATAGRAM = 32768;
inline constexpr uint32_t LINK_SEND_TIMEOUT_MS = 10000;
inline constexpr uint32_t LINK_RECEIVE_WAIT_MS = 10000;
inline constexpr uint32_t LINK_FRAGMENT_PAUSE_MS = 10;
// Partial reassemblies whose last fragment is older than this are dropped.
inline constexpr uint32_t LINK_REASSEMBLY_TIMEOUT_MS = 20000;
// The largest class-instance content a reassembly accepts: a fragment that
// announces more is dropped, so a peer cannot make us reserve any size.
inline constexpr uint32_t LINK_MAX_REASSEMBLY_SIZE = 16u * 1024u * 1024u;
// A send socket never leaves from this local port.
inline constexpr uint16_t LINK_AVOIDED_SOURCE_PORT = 2006;
inline constexpr uint32_t LINK_CONNECT_RETRY_PAUSE_MS = 10;

// ---- Socket wrapper (CSocketComm::Create options)
inline constexpr uint32_t LINK_SOCKET_REUSE_ADDRESS = 0x04;
inline constexpr uint32_t LINK_SOCKET_KEEP_ALIVE = 0x08;
inline constexpr uint32_t LINK_SOCKET_BROADCAST = 0x20;
inline constexpr uint32_t LINK_SOCKET_ADDRESS_SIZE = 16;  // an IPv4 socket address

// ---- Endpoint
inline constexpr int LINK_RESULT_OK = 0;
inline constexpr int LINK_RESULT_TIMEOUT = 1;
inline constexpr int LINK_RESULT_ERROR = -1;
inline constexpr uint32_t LINK_WAIT_FOREVER = 0xFFFFFFFFu;
// Received payloads nobody took are purged this long after their arrival.
inline constexpr uint32_t LINK_RECEIVED_KEEP_MS = 20000;
inline constexpr uint32_t LINK_RETRY_PAUSE_MS = 5;

// ---- Thread exit codes, kept for diagnostics
inline constexpr uint32_t LINK_MANAGER_WORKER_EXIT = 0x2002;
inline constexpr uint32_t LINK_DEBUGGER_EXIT = 0x20009;
