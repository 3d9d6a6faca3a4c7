/*
 * Reads the text in one pass with a single index, past blanks, then one sign, then the digits,
 * building a positive magnitude that gets its sign only on return.
 */
#include "kernit/files/LeadingInt.h"

std::optional<int64_t> ScanLeadingInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                               text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r') ||
                               text[i] == QLatin1Char('\v') || text[i] == QLatin1Char('\f')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype firstDigit = i;
    constexpr int64_t kLimit = INT64_MAX / 10;
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        if (saturated)
            continue;
        const int digit = text[i].unicode() - '0';
        // Tests before multiplying, because signed overflow is undefined. The magnitude
        // 9223372036854775807 still fits; one more saturates, and with a minus sign INT64_MIN is
        // then the exact value.
        if (value > kLimit || (value == kLimit && digit > INT64_MAX % 10))
            saturated = true;
        else
            value = value * 10 + digit;
    }
    if (i == firstDigit)
        return std::nullopt;
    if (saturated)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? -value : value;
}
