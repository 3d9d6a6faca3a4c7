/*
 * Reads the number at the front of a text and reports its magnitude, sign and overflow apart, so
 * that each caller can apply its own rule. SkipToDigits passes the blanks, the sign and the
 * prefix; ReadLeadingNumber then gathers digits up to the form's limit. LeadingSigned and
 * LeadingInt64 only turn that result into a signed value. No state is kept between calls.
 */
#include "platform/LeadingNumber.h"

namespace platform {

namespace {

// 99 is no digit in any base up to 36, so the caller's test against the base ends the number at
// such a character.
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

bool IsAsciiBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool IsBlank(QChar c, LeadingNumberForm::Blanks blanks)
{
    switch (blanks) {
    case LeadingNumberForm::Blanks::Any: return c.isSpace();
    case LeadingNumberForm::Blanks::Ascii: return IsAsciiBlank(c);
    case LeadingNumberForm::Blanks::None: return false;
    }
    return false;
}

// Where the digits start: past the blanks, the sign and a base-16 "0x".
qsizetype SkipToDigits(QStringView text, int base, const LeadingNumberForm& form, bool& negative)
{
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i], form.blanks))
        ++i;
    // negative is written only when a sign is read, so it must come in as false.
    if (form.sign && i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    if (base == 16 && i + 1 < text.size() && text[i] == u'0' &&
        (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    return i;
}

}  // namespace

LeadingNumber ReadLeadingNumber(QStringView text, int base, const LeadingNumberForm& form)
{
    LeadingNumber number;
    qsizetype i = SkipToDigits(text, base, form, number.negative);
    const uint64_t limit = form.limit;
    uint64_t value = 0;
    const auto digitAllowed = [&form](int digits) {
        return form.maxDigits <= 0 || digits < form.maxDigits;
    };
    // Leading zeros count towards maxDigits, the sign and the prefix do not: with maxDigits 2,
    // "-0123" gives the magnitude 1.
    for (int digits = 0; i < text.size() && digitAllowed(digits); ++i, ++digits) {
        const int digit = DigitValue(text[i].unicode());
        if (digit >= base)
            break;
        number.anyDigit = true;
        // Checked before the step, so a limit near 64 bits cannot wrap.
        const bool fits =
            uint64_t(digit) <= limit && value <= (limit - uint64_t(digit)) / uint64_t(base);
        // With the limit 4294967295 in base 10, the value 429496729 can take a 5 but not a 6, as
        // (limit - 6) / 10 is 429496728. From then on the flag holds the value at the limit while
        // the remaining digits are still passed over.
        if (number.overflow || !fits) {
            number.overflow = true;
            value = limit;
            continue;
        }
        value = value * uint64_t(base) + uint64_t(digit);
    }
    number.magnitude = value;
    return number;
}

long LeadingSigned(QStringView text, int base)
{
    const LeadingNumber number = ReadLeadingNumber(text, base);
    // The default limit, 4294967295, fits a 64-bit long with either sign, so the negation cannot
    // overflow.
    return number.negative ? -long(number.magnitude) : long(number.magnitude);
}

std::optional<int64_t> LeadingInt64(QStringView text)
{
    LeadingNumberForm form;
    form.blanks = LeadingNumberForm::Blanks::Ascii;
    form.limit = uint64_t(std::numeric_limits<int64_t>::max());
    const LeadingNumber number = ReadLeadingNumber(text, 10, form);
    // A lone "-" and "0" both have magnitude 0; only anyDigit tells them apart.
    if (!number.anyDigit)
        return std::nullopt;
    // The minimum itself comes this way: the magnitude of "-9223372036854775808" is one above the
    // limit, so it counts as overflow and still gives the exact value.
    if (number.overflow)
        return number.negative ? std::numeric_limits<int64_t>::min()
                               : std::numeric_limits<int64_t>::max();
    const int64_t value = int64_t(number.magnitude);
    return number.negative ? -value : value;
}

}  // namespace platform
