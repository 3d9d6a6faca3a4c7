/*
 * Checks the parsing of a number at the start of a text, where whatever follows the digits is
 * ignored. The tables cover the default form with its 32-bit limit, the 64-bit form, and forms
 * with a caller's own rules. A value that is too large is clamped to the limit, and
 * ReadLeadingNumber reports that separately from finding no digit at all.
 */
#include "platform/LeadingNumber.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

TEST(LeadingNumber, ReadsLeadingDigitsAndSaturatesAtThe32BitRange)
{
    struct Case {
        const char* text;
        int base;
        uint32_t magnitude;
        bool negative;
        bool overflow;
        bool anyDigit;
    };
    // Reading stops at the first character that is not a digit in the base: "1012" in base 2 takes
    // 101 and gives 5, and "0x1fZ" in base 16 skips the prefix and gives 31. 4294967295 still
    // fits, while one more keeps that magnitude and sets overflow.
    const Case cases[] = {
        {"3abc", 10, 3, false, false, true},      {"  -42 x", 10, 42, true, false, true},
        {"0x1fZ", 16, 0x1F, false, false, true},  {"ff", 16, 0xFF, false, false, true},
        {"1012", 2, 5, false, false, true},       {"abc", 10, 0, false, false, false},
        {"", 10, 0, false, false, false},         {"4294967295", 10, 0xFFFFFFFF, false, false, true},
        {"4294967296", 10, 0xFFFFFFFF, false, true, true}, {"-99999999999", 10, 0xFFFFFFFF, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const platform::LeadingNumber n = platform::ReadLeadingNumber(QString::fromLatin1(c.text), c.base);
        EXPECT_EQ(n.magnitude, c.magnitude);
        EXPECT_EQ(n.negative, c.negative);
        EXPECT_EQ(n.overflow, c.overflow);
        EXPECT_EQ(n.anyDigit, c.anyDigit);
    }
    // The magnitude is clamped first and the sign applied afterwards, so the result is
    // -4294967295, which needs more than 32 bits.
    EXPECT_EQ(platform::LeadingSigned(u"-99999999999", 10), -4294967295L);
    EXPECT_EQ(platform::LeadingSigned(u"12 panels", 10), 12);
}

// The "%d"-scan form with a 64-bit target: ASCII blanks only, saturation at
// the 64-bit ends, nothing when no digit comes.
TEST(LeadingNumber, Int64FormSaturatesAtThe64BitEndsAndSkipsOnlyAsciiBlanks)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char16_t* text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {u" \t\r\n\v\f42abc", 42},
        {u"+15", 15},
        {u"-7 panels", -7},
        {u"4294967296", 4294967296LL},
        {u"9223372036854775807", kMax},
        {u"9223372036854775808", kMax},
        {u"-9223372036854775807", -kMax},
        {u"-9223372036854775808", kMin},
        {u"-99999999999999999999999", kMin},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"x12", std::nullopt},
        {u"\u00A012", std::nullopt},  // a no-break space is not an ASCII blank
        {u"\u3000" u"12", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(platform::LeadingInt64(text), c.value);
    }
    // The default form takes every white space, Unicode ones included.
    EXPECT_EQ(platform::LeadingSigned(u"\u00A012", 10), 12);
}

// The other knobs a caller can turn: where the digits may start, the sign,
// how many digits count, and a limit of the caller's own.
TEST(LeadingNumber, FormsLimitBlanksSignDigitsAndMagnitude)
{
    using Blanks = platform::LeadingNumberForm::Blanks;
    struct Case {
        const char16_t* text;
        platform::LeadingNumberForm form;
        uint64_t magnitude;
        bool negative;
        bool overflow;
        bool anyDigit;
    };
    // Accepts neither blanks nor a sign and stops after three digits, so "12345" gives 123 without
    // overflow and "-12" has no digit at all.
    const platform::LeadingNumberForm threeDigits{Blanks::None, false, UINT32_MAX, 3};
    // The last 0 sets no digit limit, so the 23-digit row is read as a number too large for the
    // limit and clamped to 100.
    const platform::LeadingNumberForm upTo100{Blanks::Any, true, 100, 0};
    const Case cases[] = {
        {u"007", threeDigits, 7, false, false, true},
        {u"12345", threeDigits, 123, false, false, true},
        {u"9x", threeDigits, 9, false, false, true},
        {u" 12", threeDigits, 0, false, false, false},
        {u"-12", threeDigits, 0, false, false, false},
        {u"+12", threeDigits, 0, false, false, false},
        {u"100", upTo100, 100, false, false, true},
        {u"-101", upTo100, 100, true, true, true},
        {u"99999999999999999999999", upTo100, 100, false, true, true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const platform::LeadingNumber n = platform::ReadLeadingNumber(text, 10, c.form);
        EXPECT_EQ(n.magnitude, c.magnitude);
        // Clamping leaves the sign alone: "-101" gives magnitude 100 with both negative and
        // overflow set.
        EXPECT_EQ(n.negative, c.negative);
        EXPECT_EQ(n.overflow, c.overflow);
        EXPECT_EQ(n.anyDigit, c.anyDigit);
    }
}
