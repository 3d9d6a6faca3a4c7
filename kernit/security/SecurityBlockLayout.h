#pragma once

#include <cstdint>

// The security block of property.dat. The security byte opens it: bit 7 says
// a scheme byte follows, bits 0 to 6 count the level records. The scheme byte
// says how each level record is laid out; the records follow it, then the
// user keypad screen when the scheme asks for one. The security manager reads
// it; the test writer lays it out from the same names. All numbers are
// little-endian.
namespace security_block {

// The security byte.
constexpr uint8_t kHasScheme = 0x80;
constexpr uint8_t kLevelCountMask = 0x7F;

// The scheme byte. Without kDevice or kUserId each level has one password.
constexpr uint8_t kTimeouts = 0x01;    // each level record ends with its u32 time-out
constexpr uint8_t kDevice = 0x02;      // passwords in devices
constexpr uint8_t kUserId = 0x04;      // a user-id table: password and user id per record
constexpr uint8_t kUserKeypad = 0x08;  // a u16 user keypad screen follows the records

// A level record: u8 level, then by the scheme
// - one password: u8 length in code units, UTF-16 text;
// - user-id table: the password, then the user id, each counted as above;
// - devices: u8 size, and unless it is 0 the device code, which carries its
//   own size byte when the size is given as kSizeInCode.
constexpr uint8_t kSizeInCode = 255;
constexpr unsigned kDeviceCodeBytes = 8;
constexpr unsigned kDeviceCodeWithSizeBytes = 9;

}  // namespace security_block
