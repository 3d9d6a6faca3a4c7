/*
 * Copies the text character by character and puts numbers in place of its conversions: "%02d:%d"
 * with 7 and 5 gives "07:5". Numbers left over are ignored.
 */
#include "farview/shell/NumberFormat.h"

QString FormatNumbers(const QString& format, std::initializer_list<int> numbers)
{
    QString out;
    auto next = numbers.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) {
            out += format[i];
            continue;
        }
        qsizetype j = i + 1;
        if (j < format.size() && format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        const bool zero = j < format.size() && format[j] == QLatin1Char('0');
        int width = 0;
        // Stopping at 100 keeps width from overflowing: "%1234d" reads 123, meets 4 instead of d
        // and returns the format.
        while (j < format.size() && format[j].isDigit() && width < 100)
            width = width * 10 + format[j++].digitValue();
        if (j >= format.size() || format[j] != QLatin1Char('d') || next == numbers.end())
            return format;
        out += QStringLiteral("%1").arg(*next++, width, 10, QLatin1Char(zero ? '0' : ' '));
        i = j;
    }
    return out;
}
