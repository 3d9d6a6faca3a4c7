#pragma once

#include <cstdint>

// The methods of the panel's runtime services that the remote program asks
// for, and the numbers both sides of those requests share. The wire format
// and the endpoint keys are the link library's (meshwire/LinkConstants.h).

// Every request of the remote program uses this method sub-ID.
inline constexpr uint16_t LINK_METHOD_SUB_DEFAULT = 1;

// ---- Session service (LINK_CLASS_SESSION)
inline constexpr uint16_t LINK_SESSION_STATUS = 1;
inline constexpr uint16_t LINK_SESSION_CHANGE_SCREEN = 2;
inline constexpr uint16_t LINK_SESSION_CONTROL_AUTHORITY = 3;
inline constexpr uint16_t LINK_SESSION_OPEN = 4;
inline constexpr uint16_t LINK_SESSION_ATTACH = 5;

// ---- File service (LINK_CLASS_FILE)
inline constexpr uint16_t LINK_FILE_PREPARE_SPECIAL = 1;
inline constexpr uint16_t LINK_FILE_READ_BLOCK = 2;
inline constexpr uint16_t LINK_FILE_LIST_FOLDERS = 3;
inline constexpr uint16_t LINK_FILE_LIST_FILES = 4;
inline constexpr uint16_t LINK_FILE_WRITE = 5;
inline constexpr uint16_t LINK_FILE_DEVICE_INFO = 6;

// Kinds of LINK_FILE_PREPARE_SPECIAL.
inline constexpr uint32_t LINK_SPECIAL_SCREEN_IMAGE = 1;
inline constexpr uint32_t LINK_SPECIAL_TEXT_LIBRARY = 2;
inline constexpr uint32_t LINK_SPECIAL_REMOTE_USER = 3;

// ---- NVRAM service (LINK_CLASS_NVRAM)
inline constexpr uint16_t LINK_NVRAM_READ_BLOCK = 6;

// A parameter that carries a whole block as one unit of its length.
inline constexpr uint8_t LINK_TYPE_BLOCK = 35;

// The first local port the remote program's link client tries.
inline constexpr uint16_t LINK_CLIENT_PORT_BASE = 15000;

// Replies of the control-authority request (first data byte).
inline constexpr uint8_t LINK_AUTHORITY_REFUSED = 0;
inline constexpr uint8_t LINK_AUTHORITY_GRANTED = 1;
inline constexpr uint8_t LINK_AUTHORITY_OTHER_HOLDER = 2;

// Result codes of the file service.
inline constexpr uint32_t LINK_FILE_RESULT_NOT_READ = 1;
inline constexpr uint32_t LINK_FILE_RESULT_UNKNOWN_KIND = 20;

// The status request's answer while the session it names is gone (the panel
// ended it).
inline constexpr uint32_t LINK_SESSION_RESULT_ENDED = 2;

// Folder entries of a file list with this attribute bit are folders.
inline constexpr uint32_t LINK_FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t LINK_FILE_ATTRIBUTE_ARCHIVE = 0x20;

// ---- Device service (LINK_CLASS_DEVICE): values of the panel's PLC devices
// and of its internal memory, for the connection module and the internal-
// memory client of the PC.
inline constexpr uint16_t LINK_CLASS_DEVICE = 6;
// The endpoint class of the PC's device clients.
inline constexpr uint16_t LINK_CLASS_DEVICE_CLIENT = 7;

// Reads count consecutive values of one PLC device.
//   request: device record (block of LINK_DEVICE_RECORD_SIZE), count (word)
//   answer:  values (block), their length in bytes (dword); return 0 on success
inline constexpr uint16_t LINK_DEVICE_PLC_READ = 1;
// Writes count consecutive values of one PLC device.
//   request: device record (block), count (word), values (block); return 0 on success
inline constexpr uint16_t LINK_DEVICE_PLC_WRITE = 2;
// Reads a list of internal devices.
//   request: record count (dword), records (block of count x LINK_DEVICE_RECORD_SIZE)
//   answer:  values in record order (block), their length (dword); return 0 on success
inline constexpr uint16_t LINK_DEVICE_INTERNAL_READ = 3;
// Writes count consecutive values of one internal device.
//   request: device record (block), count (word), values (block); return 0 on success
inline constexpr uint16_t LINK_DEVICE_INTERNAL_WRITE = 4;

// A device record, little-endian: address (dword), connection (byte; 0 for
// internal devices), network, station, access type (bit 7 set for internal
// devices), size in bytes, and 0 for a bit or 18 for a word.
inline constexpr uint32_t LINK_DEVICE_RECORD_SIZE = 10;
inline constexpr uint8_t LINK_DEVICE_WORD_MARK = 18;

// Results of the device service.
inline constexpr uint32_t LINK_DEVICE_RESULT_OK = 0;
inline constexpr uint32_t LINK_DEVICE_RESULT_BAD_ADDRESS = 3;
// The PLC of the device's connection did not answer the panel in time.
inline constexpr uint32_t LINK_DEVICE_RESULT_NO_ANSWER = 4;
inline constexpr uint32_t LINK_DEVICE_RESULT_BAD_REQUEST = 20;
