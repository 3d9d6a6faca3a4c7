/*
 * Turns numbers into display text. DigitText gives an integer's plain digits, and ShapeDigits
 * takes that string and adds the point and padding or replaces it with stars; FloatText does both
 * for a double in one call. ApplyDisplayMask then fits a finished text into a pattern. The
 * functions share no state.
 */
#include "vistel/values/NumberText.h"

#include <charconv>
#include <cmath>

namespace {

QString Repeat(QChar c, int count)
{
    return count > 0 ? QString(count, c) : QString();
}

bool HasPoint(uint8_t format)
{
    return format == NUM_FORMAT_SIGNED || format == NUM_FORMAT_UNSIGNED || format == NUM_FORMAT_HEX ||
           format == NUM_FORMAT_BCD;
}

}  // namespace

QString DigitText(int64_t value, uint8_t format)
{
    switch (format) {
    case NUM_FORMAT_SIGNED: return QString::number(value);
    // The cast keeps all 64 bits, so a negative value shows its two's complement: -1 in
    // hexadecimal gives sixteen F digits.
    case NUM_FORMAT_OCTAL: return QString::number(uint64_t(value), 8);
    case NUM_FORMAT_HEX: return QString::number(uint64_t(value), 16).toUpper();
    case NUM_FORMAT_BINARY: return QString::number(uint64_t(value), 2);
    default: return QString::number(uint64_t(value));
    }
}

QString ShapeDigits(const QString& digitText, uint8_t format, const NumberShape& shape)
{
    const bool negative = digitText.startsWith(QLatin1Char('-'));
    QString digits = negative ? digitText.mid(1) : digitText;
    int n = int(digits.size());
    if (shape.maskDigits == 0 && n > shape.totalDigits)
        return Repeat(QLatin1Char('*'), shape.totalDigits);
    const int d = shape.decimals;
    // 123 with two decimals becomes 1.23. When the decimals use up all the digits, zeros fill the
    // gap: 5 with three decimals gives 0.005, and n becomes 4 so that the padding below counts the
    // added zeros.
    if (HasPoint(format) && d > 0) {
        if (d < n) {
            digits.insert(n - d, QLatin1Char('.'));
        } else {
            digits = QStringLiteral("0.") + Repeat(QLatin1Char('0'), d - n) + digits;
            n = d + 1;
        }
    }
    if (shape.leadingZeros)
        digits.prepend(Repeat(shape.padding, std::abs(int(shape.totalDigits) - n)));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString FloatText(double value, uint8_t totalDigits, uint8_t decimals)
{
    if (!std::isfinite(value))
        return Repeat(QLatin1Char('*'), totalDigits - decimals) + QLatin1Char('.') +
               Repeat(QLatin1Char('*'), decimals);
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    const QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    int digits = 0;
    for (QChar c : text)
        digits += (c != QLatin1Char('.') && c != QLatin1Char('-')) ? 1 : 0;
    // Sign and point take no digit: -123.456 with two decimals gives -123.46, which fits a total
    // of 5 but becomes four stars at a total of 4.
    return totalDigits >= digits ? text : Repeat(QLatin1Char('*'), totalDigits);
}

QString ApplyDisplayMask(const QString& text, const QString& pattern, uint16_t maskDigits, uint8_t totalDigits)
{
    if (text.isEmpty())
        return {};
    QString s = text;
    QString result;
    if (s.startsWith(QLatin1Char('-'))) {
        s.remove(0, 1);
        result += QLatin1Char('-');
    }
    // A mask narrower than the total drops the last characters: 12345 with a total of 5 and a mask
    // of 3 leaves 123.
    if (maskDigits < totalDigits) {
        const int cut = totalDigits - maskDigits;
        s = cut < s.size() ? s.left(s.size() - cut) : QString();
    }
    if (s.size() < maskDigits)
        s.prepend(Repeat(QLatin1Char(' '), maskDigits - int(s.size())));
    // Text still longer than the mask loses its front: 12345 with mask and total both 3 starts at
    // index 2 and places 345.
    qsizetype next = s.size() > maskDigits ? s.size() - maskDigits : 0;
    for (QChar c : pattern) {
        if (c != QLatin1Char('*'))
            result += c;
        else if (next < s.size())
            result += s[next++];
    }
    return result;
}
