/*
 * Table-driven checks of the text helpers: searching, replacing in place, converting between byte
 * strings and QString, and decoding packed decimal digits. The table tests loop over rows of
 * inputs and expected outputs and stream the input into the failure message, which would otherwise
 * not tell which row failed. Replacing and decoding have two outputs, the return value and an
 * argument passed by reference, so both are compared.
 */
#include "kadkit/TextHelpers.h"

#include "kadkit/tests/QtPrint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(TextHelpers, FindTextHonoursCaseAndWholeWords)
{
    struct Case {
        const char16_t* text;
        const char16_t* word;
        int matchCase;
        int wholeWord;
        int found;
    };
    // An underscore counts as part of a word, so "ab" is not a whole word in "ab_c". An empty word
    // is never found, rather than matching at position 0.
    const std::vector<Case> cases = {
        {u"x ab;y", u"ab", 1, 1, 1},
        {u"xab", u"ab", 1, 1, 0},
        {u"ab_c", u"ab", 1, 1, 0},
        {u"ab", u"AB", 0, 0, 1},
        {u"ab", u"AB", 1, 0, 0},
        {u"xab ab", u"ab", 1, 1, 1},      // the first occurrence fails, the search goes on
        {u"path\\ab", u"ab", 1, 1, 0},   // backslash is part of a word
        {u"ab\r", u"ab", 1, 1, 0},       // so is the carriage return
        {u"(ab)", u"ab", 1, 1, 1},
        {u"\"ab\"", u"ab", 1, 1, 1},
        {u"gro\u00df", u"GRO\u00df", 0, 1, 1},  // upper-casing keeps positions
        {u"abc", u"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_FindText(QString::fromUtf16(c.text), QString::fromUtf16(c.word), c.matchCase, c.wholeWord), c.found)
            << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.word).toStdString();
    }
}

TEST(TextHelpers, ReplaceTextReplacesEveryCountedOccurrenceOnce)
{
    struct Case {
        const char* text;
        const char* word;
        const char* replacement;
        int matchCase;
        int wholeWord;
        const char* expected;
        int result;
    };
    // The first row needs the search to go on behind the inserted text, or the new "aa" would be
    // matched again. The result is a flag, not a count: three replacements also give 1.
    const std::vector<Case> cases = {
        {"a a", "a", "aa", 1, 1, "aa aa", 1},
        {"Tag tag TAG", "tag", "x", 0, 0, "x x x", 1},
        {"Tag tag TAG", "tag", "x", 1, 0, "Tag x TAG", 1},
        {"ab abc ab", "ab", "longer", 1, 1, "longer abc longer", 1},
        {"ab abc ab", "ab", "", 1, 0, " c ", 1},
        {"nothing", "zz", "y", 0, 0, "nothing", 0},
        {"keep", "", "y", 0, 0, "keep", 0},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(_ReplaceText(text, c.word, c.replacement, c.matchCase, c.wholeWord), c.result) << c.text;
        EXPECT_EQ(text, QString::fromLatin1(c.expected)) << c.text;
    }
}

TEST(TextHelpers, ByteTextConvertsThroughTheAnsiCodePage)
{
    EXPECT_EQ(_2WideCharString(static_cast<const char*>(nullptr)), QString());
    EXPECT_EQ(_2WideCharString("caf\xe9 \xff"), QString::fromUtf16(u"caf\u00e9 \u00ff"));
    EXPECT_EQ(_2WideCharString(QByteArray("a\0b", 3)), QString("a") + QChar(0) + QString("b"));

    char buf[16];
    // The fill shows which bytes a call writes.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(_2MultiByteString(QString::fromUtf16(u"\u00fc\u00e9\u4e2d"), buf, 16), 1);
    EXPECT_STREQ(buf, "\xfc\xe9?");
    EXPECT_EQ(buf[4], 'Z');  // only length + 1 bytes are touched

    std::memset(buf, 'Z', sizeof buf);
    // Ten characters need eleven bytes with the terminator, so a size of 10 is refused; nine
    // characters just fit.
    EXPECT_EQ(_2MultiByteString(QStringLiteral("0123456789"), buf, 10), 0);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(_2MultiByteString(QStringLiteral("012345678"), buf, 10), 1);
    EXPECT_STREQ(buf, "012345678");
}

TEST(TextHelpers, BcdDecodesDigitsAndStopsAtTheFirstBadNibble)
{
    struct Case {
        uint32_t value;
        int count;
        int ok;
        uint32_t result;
    };
    // The count is in bytes of two digits, taken from the low end: 0x1234 with 1 gives 34. Digits
    // before a bad nibble are kept, so 0xA1 gives 1.
    const std::vector<Case> cases = {
        {0x1234, 2, 1, 1234},
        {0x1234, 1, 1, 34},
        {0x99999999, 4, 1, 99999999},
        {0x12345678, 9, 1, 12345678},  // at most the four bytes of the value
        {0x1A, 1, 0, 0},
        {0xA1, 1, 0, 1},
        {0x1234, 0, 0, 0},
        {0x1234, -3, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects 77, so the rows expecting 0 prove that a failing call still writes the
        // result.
        uint32_t result = 77;
        EXPECT_EQ(_GetBCDValue(c.value, result, c.count), c.ok) << std::hex << c.value << " n=" << c.count;
        EXPECT_EQ(result, c.result) << std::hex << c.value << " n=" << c.count;
    }
}

}  // namespace
