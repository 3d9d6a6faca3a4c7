#pragma once

#include <cstddef>
#include <cstdint>

// Packed BCD to binary, least significant byte first. A nibble of 10 or more
// answers false at once, leaving the partial sum in *out.
bool _Bcd16ToBin(uint16_t bcd, uint16_t* out);
bool _Bcd32ToBin(uint32_t bcd, uint32_t* out);
// Binary to packed BCD, least significant digit in the lowest nibble; digits
// beyond the eighth do not fit and are dropped.
void _BinToBcd(uint32_t value, uint32_t* out);

// Decodes a value of `width` bytes (2 or 4) held in the low bytes of word,
// in place; false for a bad digit or another width.
bool DecodeBcdWord(uint32_t& word, size_t width);
