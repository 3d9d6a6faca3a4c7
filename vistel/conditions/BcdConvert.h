#pragma once

#include <cstdint>

// Packed BCD to binary, least significant byte first. A nibble of 10 or more
// answers false at once, leaving the partial sum in *out.
bool _Bcd16ToBin(uint16_t bcd, uint16_t* out);
bool _Bcd32ToBin(uint32_t bcd, uint32_t* out);
