#pragma once

#include <QString>

#include <cstdint>

// How a numeric display turns its value into text: the digits of its format,
// the decimal point, leading zeros, the overflow stars and the display mask.
// Nothing here depends on the locale.

// Display formats of numeric displays and inputs.
inline constexpr uint8_t NUM_FORMAT_SIGNED = 1;
inline constexpr uint8_t NUM_FORMAT_UNSIGNED = 2;
inline constexpr uint8_t NUM_FORMAT_OCTAL = 3;
inline constexpr uint8_t NUM_FORMAT_HEX = 4;
inline constexpr uint8_t NUM_FORMAT_BINARY = 5;
inline constexpr uint8_t NUM_FORMAT_BCD = 6;
inline constexpr uint8_t NUM_FORMAT_FLOAT = 7;

struct NumberShape {
    uint8_t totalDigits = 0;
    uint8_t decimals = 0;
    bool leadingZeros = false;
    // Stars pad instead of zeros (hidden digits).
    QChar padding = QLatin1Char('0');
    // With a display mask the text is never cut to stars.
    uint16_t maskDigits = 0;
};

// The plain digits of an integer value in a format (1-6): a '-' only for
// negative signed values, upper-case hexadecimal.
QString DigitText(int64_t value, uint8_t format);
// Point, overflow stars and leading zeros applied to a digit text.
QString ShapeDigits(const QString& digitText, uint8_t format, const NumberShape& shape);
// The fixed-point text of a float value with t total digits and d decimals;
// stars for a value too wide, and stars around a point for infinity and
// not-a-number.
QString FloatText(double value, uint8_t totalDigits, uint8_t decimals);
// A text poured into the '*' places of a pattern of maskDigits digits.
QString ApplyDisplayMask(const QString& text, const QString& pattern, uint16_t maskDigits, uint8_t totalDigits);
