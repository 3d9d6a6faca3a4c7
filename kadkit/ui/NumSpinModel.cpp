/*
 * Converts between a number and its text and works out steps within a range. A word list takes
 * precedence over a printf format, and with neither set the value is written as a plain number.
 * TextFor and ValueOf must stay a matching pair, since a caller may keep the value only as text.
 */
#include "kadkit/ui/NumSpinModel.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kadkit {
namespace {
// Tolerance for comparing with a range end: one billionth of the larger value, but at least 1e-9.
// Near 100 it is 1e-7.
double Epsilon(double a, double b)
{
    return std::max(1e-9, std::fabs(std::max(a, b)) * 1e-9);
}
}  // namespace

NumSpinModel::NumSpinModel()
{
    const char* point = std::localeconv()->decimal_point;
    m_decimalPoint = QLatin1Char(point && *point ? *point : '.');
}

bool NumSpinModel::SetRangeAndDelta(double minimum, double maximum, double step)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    if (step == 0.0)
        return false;
    // Whole steps in the range, with the fraction dropped: 0 to 100 by 30 gives 3.
    m_intRange = static_cast<int>(std::fabs((maximum - minimum) / step));
    return true;
}

void NumSpinModel::SetFormatString(const QString& format)
{
    m_words.clear();
    m_format = format;
}

void NumSpinModel::SetListString(const QString& words)
{
    m_format.clear();
    // Empty parts take no index, so "a;;b" gives a index 0 and b index 1.
    m_words = words.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

double NumSpinModel::Clamp(double value) const
{
    // std::clamp needs its bounds in order, so a minimum above the maximum is swapped here.
    return std::clamp(value, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
}

QString NumSpinModel::Trimmed(const QString& text, bool exponent) const
{
    // Text without a decimal point returns early, or "100" would lose its zeros. Otherwise "2.500"
    // becomes "2.5", "3.000" becomes "3" and "1.500e+06" becomes "1.5e+06".
    if (!m_trim || !text.contains(m_decimalPoint))
        return text;
    const qsizetype e = exponent ? text.indexOf(QLatin1Char('e')) : -1;
    QString mantissa = e < 0 ? text : text.left(e);
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(m_decimalPoint))
        mantissa.chop(1);
    return e < 0 ? mantissa : mantissa + text.mid(e);
}

QString NumSpinModel::FormatValue(double value) const
{
    const QString general = QString::asprintf("%g", value);
    if (m_decimals < 0)
        return general;
    // The %g form decides the notation. With 2 decimals, 1234567 gives "1.23457e+06", so "%.2e" is
    // built and the result is "1.23e+06".
    const bool exponent = general.contains(QLatin1Char('e'));
    const QByteArray format = QString::asprintf(exponent ? "%%.%de" : "%%.%df", m_decimals).toLatin1();
    return Trimmed(QString::asprintf(format.constData(), value), exponent);
}

QString NumSpinModel::TextFor(double value) const
{
    if (!m_words.isEmpty()) {
        // Written as a negated test so that NaN is rejected too. A fraction is dropped, so 1.9
        // shows word 1.
        if (!(value >= 0.0) || value >= static_cast<double>(m_words.size()))
            return {};
        return m_words[static_cast<qsizetype>(value)];
    }
    if (m_format.isEmpty())
        return FormatValue(value);
    const QByteArray format = m_format.toLatin1();
    // The argument type must match the format's conversion: a double for %f or %g, an int for %d.
    if (m_floating)
        return QString::asprintf(format.constData(), value);
    return QString::asprintf(format.constData(), static_cast<int>(value));
}

double NumSpinModel::ValueOf(const QString& text) const
{
    if (!m_words.isEmpty()) {
        // An unknown word reads as 0, the same as the first word.
        const qsizetype index = m_words.indexOf(text);
        return index < 0 ? 0.0 : static_cast<double>(index);
    }
    const QByteArray bytes = text.toLatin1();
    if (m_format.isEmpty() || m_floating)
        return std::strtod(bytes.constData(), nullptr);
    int value = 0;
    if (std::sscanf(bytes.constData(), m_format.toLatin1().constData(), &value) != 1)
        return 0.0;
    return value;
}

std::optional<int16_t> NumSpinModel::IntPos(double value) const
{
    if (m_minimum == m_maximum)
        return std::nullopt;
    if (value < m_minimum)
        return static_cast<int16_t>(static_cast<int>(m_minimum));
    if (value > m_maximum)
        return static_cast<int16_t>(static_cast<int>(m_maximum));
    // Scales to steps and adds 0.5 to round: 42 in 0 to 100 by 5 gives 0.42 * 20 + 0.5 = 8.9, so
    // 8.
    return static_cast<int16_t>(
        static_cast<int>((value - m_minimum) / (m_maximum - m_minimum) * m_intRange + 0.5));
}

double NumSpinModel::Delta(double value, int change) const
{
    double next = value + change * m_step;
    // The tolerance keeps a step that lands on an end with a rounding error from counting as past
    // it. From 90 in 0 to 100 by 30, up gives 120, which becomes 100, or 0 when wrapping.
    if (change < 0 && m_minimum - next > Epsilon(next, m_minimum))
        next = m_wrap ? m_maximum : m_minimum;
    else if (change > 0 && next - m_maximum > Epsilon(next, m_maximum))
        next = m_wrap ? m_minimum : m_maximum;
    return next;
}

}  // namespace kadkit
