#include "platform/LeadingNumber.h"

#include <limits>

namespace platform {

namespace {

int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

}  // namespace

LeadingNumber ReadLeadingNumber(QStringView text, int base)
{
    LeadingNumber number;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        number.negative = text[i++] == u'-';
    if (base == 16 && i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i].unicode());
        if (digit >= base)
            break;
        number.anyDigit = true;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > kMax) {
            number.overflow = true;
            value = kMax;
        }
    }
    number.magnitude = uint32_t(value);
    return number;
}

long LeadingSigned(QStringView text, int base)
{
    const LeadingNumber number = ReadLeadingNumber(text, base);
    return number.negative ? -long(number.magnitude) : long(number.magnitude);
}

}  // namespace platform
