/*
 * Converts packed BCD to binary and back; one template decodes both widths, and DecodeBcdWord
 * chooses between them by byte count.
 */
#include "kernit/conditions/BcdConvert.h"

namespace {

// For 0x1234 the low byte adds 4 and 30, weight becomes 100, and the high byte adds 200 and 1000,
// giving 1234.
template <class T>
bool BcdToBin(T bcd, T* out, int bytes)
{
    *out = 0;
    T weight = 1;
    for (int i = 0; i < bytes; ++i, weight = static_cast<T>(weight * 100)) {
        const unsigned byte = (bcd >> (8 * i)) & 0xFF;
        const unsigned low = byte & 0x0F;
        const unsigned high = byte >> 4;
        if (low >= 10)
            return false;
        *out = static_cast<T>(*out + low * weight);
        if (high >= 10)
            return false;
        *out = static_cast<T>(*out + high * 10 * weight);
    }
    return true;
}

}  // namespace

bool _Bcd16ToBin(uint16_t bcd, uint16_t* out)
{
    return BcdToBin<uint16_t>(bcd, out, 2);
}

bool _Bcd32ToBin(uint32_t bcd, uint32_t* out)
{
    return BcdToBin<uint32_t>(bcd, out, 4);
}

void _BinToBcd(uint32_t value, uint32_t* out)
{
    uint32_t bcd = 0;
    int nibble = 0;
    for (uint32_t rest = value; rest != 0 && nibble < 8; rest /= 10, ++nibble)
        bcd |= (rest % 10) << (4 * nibble);
    *out = bcd;
}

bool DecodeBcdWord(uint32_t& word, size_t width)
{
    if (width == 2) {
        uint16_t decoded = 0;
        const bool ok = _Bcd16ToBin(static_cast<uint16_t>(word), &decoded);
        word = decoded;
        return ok;
    }
    // The source is passed by value, so word can also be the output although that is zeroed first.
    return width == 4 && _Bcd32ToBin(word, &word);
}
