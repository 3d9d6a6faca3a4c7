#include "platform/LeadingNumber.h"

#include <QString>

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
    EXPECT_EQ(platform::LeadingSigned(u"-99999999999", 10), -4294967295L);
    EXPECT_EQ(platform::LeadingSigned(u"12 panels", 10), 12);
}
