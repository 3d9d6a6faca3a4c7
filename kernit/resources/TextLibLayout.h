#pragma once

#include <cstdint>

// text.dat, the project's text library: a head, then three lists, each after
// its u16 count. The text manager reads it; the test writer lays it out from
// the same names. All numbers are little-endian.
// - a font: u8 language, u8 character set, u8 face length in code units,
//   UTF-16 face name;
// - a style: u8 group, u16 id, u32 colour, u8 style flags;
// - a text: u8 language, u8 group, u16 id, u16 length in code units, UTF-16 text.
namespace text_lib {

constexpr unsigned kHeadBytes = 8;  // not interpreted

// The style flags.
constexpr uint8_t kItalic = 0x01;
constexpr uint8_t kUnderline = 0x02;
constexpr uint8_t kStrikeOut = 0x04;
constexpr uint8_t kBold = 0x08;

}  // namespace text_lib
