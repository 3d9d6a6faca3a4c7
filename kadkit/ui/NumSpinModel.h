#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kadkit {

// What a numeric spin control shows and reads: a floating value between a
// minimum and a maximum in steps, as a general number, a number with a
// number of decimals, a printf-style format, or a word from a list.
class NumSpinModel {
public:
    NumSpinModel();

    // Stores the three values; false when the step is 0, so the up-down range
    // is left as it is.
    bool SetRangeAndDelta(double minimum, double maximum, double step);
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double Step() const { return m_step; }
    int IntRange() const { return m_intRange; }

    // Clears the format and the word list, then sets the format.
    void SetFormatString(const QString& format);
    // Clears both, then sets the words, separated by ";".
    void SetListString(const QString& words);
    void SetDecimalPlaces(int places) { m_decimals = places; }
    int GetDecimalPlaces() const { return m_decimals; }
    void SetTrimTrailingZeros(bool trim) { m_trim = trim; }
    bool GetTrimTrailingZeros() const { return m_trim; }
    void SetDouble(bool floating) { m_floating = floating; }
    void SetWrap(bool wrap) { m_wrap = wrap; }
    bool Wrap() const { return m_wrap; }

    double Clamp(double value) const;
    // The general or decimal-place form of a value.
    QString FormatValue(double value) const;
    // The text the buddy shows for a value.
    QString TextFor(double value) const;
    // The value of a buddy text.
    double ValueOf(const QString& text) const;
    // The up-down position of a value; none when minimum equals maximum.
    std::optional<int16_t> IntPos(double value) const;
    // The value one press of the arrows gives from value (change +1 up, -1
    // down), wrapping round or stopping at the ends.
    double Delta(double value, int change) const;

private:
    QString Trimmed(const QString& text, bool exponent) const;

    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_step = 1.0;
    int m_intRange = 100;
    int m_decimals = -1;
    QString m_format;
    QStringList m_words;
    bool m_trim = true;
    bool m_floating = false;
    bool m_wrap = false;
    QChar m_decimalPoint;
};

}  // namespace kadkit
