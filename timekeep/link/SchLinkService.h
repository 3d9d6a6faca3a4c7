#pragma once

#include <cstdint>

class CNimLMethod;

// Methods of the remote schedule link's server endpoint.
inline constexpr uint16_t SCH_LINK_READ_DEVICES = 1;
inline constexpr uint16_t SCH_LINK_READ_BLOCK = 2;
inline constexpr uint16_t SCH_LINK_WRITE_DEVICES = 4;
inline constexpr uint16_t SCH_LINK_WRITE_BLOCK = 5;
inline constexpr uint16_t SCH_LINK_DEVICE_NAME = 10;
inline constexpr uint16_t SCH_LINK_DEVICE_NAMES = 11;
// Sub-IDs: every method knows 1; the block methods also 2, which adds their
// last parameter (the read option, the bit-write flag).
inline constexpr uint16_t SCH_LINK_SUB_PLAIN = 1;
inline constexpr uint16_t SCH_LINK_SUB_EXTENDED = 2;

// Serves one method of a remote request on this station's devices (through
// CTimekeepDevices). Every answer carries a return parameter (DCode 2,
// TypeID 2): 0 when served, LINK_DEVICE_RESULT_BAD_REQUEST, with no other
// parameter, for a method or sub-ID it does not know and for a request whose
// counts, lengths and data do not agree.
//
// Requests (numbers are parameters of 1, 2 or 4 bytes, little-endian; device
// entries are SchDeviceEntry.h's; data are DCode 1, TypeID 3 bytes):
//   1 read devices:  count n, n entries, total bytes (the sum of their sizes)
//                    -> the values in entry order, n status bytes
//   2 read a block:  unit count, one entry, byte length (at least count x
//                    size), [sub-ID 2: read option]
//                    -> count x size bytes, one status byte
//   4 write devices: count n, n entries, total bytes, data of the total
//                    -> n result bytes (1 written)
//   5 write a block: unit count, one entry, byte length, data of that length,
//                    [sub-ID 2: bit flag]; flag 1 writes the device's size as
//                    a bit, else count x size bytes (the length)
//                    -> one result byte
//   10 device name:  one entry, buffer length in bytes (2 to 65535)
//                    -> the name's UTF-16 bytes, one status byte
//   11 device names: count n (up to 256), n entries
//                    -> per device its index byte, the name's length in
//                       bytes (one byte) and the UTF-16 name; the total
//                       length (TypeID 7)
// An answer never carries more than 65535 bytes in one parameter; a request
// that would need more is refused as bad.
class CSchLinkService {
public:
    // Fills the response method, made with the request's method and sub-ID.
    static void Serve(const CNimLMethod& request, CNimLMethod& response);

    // The largest data parameter of an answer.
    static constexpr uint32_t kMaxAnswerBytes = 0xFFFF;
    // The name buffer each device of a names request gets (NUL included).
    static constexpr uint32_t kNameBufferBytes = 256;
    static constexpr uint32_t kMaxNamesCount = 256;
};
