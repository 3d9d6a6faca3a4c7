#pragma once

#include <QStringView>

#include <cstdint>

namespace platform {

// The leading number of a text as the C library's strtol family reads it:
// white space, an optional sign, in base 16 an optional "0x", then the digits
// of the base (letters from 'a' for bases above 10); the first other
// character ends it. The magnitude saturates at the 32-bit maximum; what a
// negative or saturated number becomes is the caller's rule.
struct LeadingNumber {
    uint32_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    bool anyDigit = false;
};

LeadingNumber ReadLeadingNumber(QStringView text, int base);
// The same number with its sign: a saturated magnitude stays saturated, so
// "-99999999999" is -4294967295, and a text without digits is 0.
long LeadingSigned(QStringView text, int base);

}  // namespace platform
