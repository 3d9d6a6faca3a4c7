#pragma once

#include <QStringView>

#include <cstdint>
#include <limits>
#include <optional>

namespace platform {

// The leading number of a text as the C library's strtol family reads it:
// white space, an optional sign, in base 16 an optional "0x", then the digits
// of the base (letters from 'a' for bases above 10); the first other
// character ends it. The magnitude saturates at the form's limit (by default
// the 32-bit maximum); what a negative or saturated number becomes is the
// caller's rule.
struct LeadingNumber {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    bool anyDigit = false;
};

// What a caller's numbers look like where they differ from strtol's.
struct LeadingNumberForm {
    enum class Blanks {
        Any,    // every white space character, Unicode ones included
        Ascii,  // only space, tab, line feed, carriage return, vertical tab and form feed
        None,   // the number starts at the first character
    };
    Blanks blanks = Blanks::Any;
    bool sign = true;  // an optional '+' or '-' before the digits
    uint64_t limit = std::numeric_limits<uint32_t>::max();
    int maxDigits = 0;  // the digits read at most; 0 reads them all
};

LeadingNumber ReadLeadingNumber(QStringView text, int base, const LeadingNumberForm& form = {});
// The same number with its sign: a saturated magnitude stays saturated, so
// "-99999999999" is -4294967295, and a text without digits is 0.
long LeadingSigned(QStringView text, int base);
// The leading decimal integer as the C library's "%d" scan reads it with a
// 64-bit target: ASCII blanks, an optional sign, digits. Nothing when no
// digit comes; beyond the 64-bit range it saturates to the minimum or the
// maximum, so callers can tell a number too large for an int.
std::optional<int64_t> LeadingInt64(QStringView text);

}  // namespace platform
