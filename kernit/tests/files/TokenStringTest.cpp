/*
 * Checks that XTokenString splits text into a QStringList by the panel's rules. A table runs the
 * options one at a time against a fresh list, and a second test calls the function repeatedly on
 * one list to show what carries over between calls.
 */
#include "kernit/files/TokenString.h"

#include <gtest/gtest.h>

using kernit::XTokenString;

TEST(TokenString, SplitsAsThePanelDoes)
{
    struct Case {
        const char* name;
        QString text;
        QString delimiters;
        int maxTokens, trim, escape, quotes, keepEmpty;
        QStringList expected;
    };
    const QString bom = QString(QChar(0xFEFF));
    // With escape on, a\,b,c\\d gives "a,b" and "c\d": a backslash is dropped and the character
    // after it is kept as text. The delimiter string is a set of characters, so "; " splits at
    // either of the two.
    const Case cases[] = {
        {"plain", "a,b,c", ",", 0, 0, 0, 0, 0, {"a", "b", "c"}},
        {"leading delimiters and empties dropped", ",,a,,b,", ",", 0, 0, 0, 0, 0, {"a", "b"}},
        {"empties kept, one after the last delimiter", "a,,b,", ",", 0, 0, 0, 0, 1, {"a", "", "b", ""}},
        {"byte-order mark skipped", bom + "a,b", ",", 0, 0, 0, 0, 0, {"a", "b"}},
        {"trim", " a ,\tb ", ",", 0, 1, 0, 0, 0, {"a", "b"}},
        {"no trim keeps spaces", " a ,b", ",", 0, 0, 0, 0, 0, {" a ", "b"}},
        {"escape takes the next character", "a\\,b,c\\\\d", ",", 0, 0, 1, 0, 0, {"a,b", "c\\d"}},
        {"without escape a backslash is text", "a\\,b", ",", 0, 0, 0, 0, 0, {"a\\", "b"}},
        {"backslash at the end", "ab\\", ",", 0, 0, 1, 0, 0, {"ab"}},
        {"quoted token holds delimiters", "\"a,b\",c", ",", 0, 0, 0, 1, 0, {"a,b", "c"}},
        {"quotes off: quote is text", "\"a,b\"", ",", 0, 0, 0, 0, 0, {"\"a", "b\""}},
        {"CR LF ends a token, lone CR dropped", "a\r\nb\rc", ",", 0, 0, 0, 0, 0, {"a", "bc"}},
        {"max tokens", "a,b,c,d", ",", 2, 0, 0, 0, 0, {"a", "b"}},
        {"several delimiters", "a;b c", "; ", 0, 0, 0, 0, 0, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        QStringList tokens;
        const int count = XTokenString(c.text, c.delimiters, tokens, c.maxTokens, c.trim, c.escape, c.quotes,
                                       c.keepEmpty);
        EXPECT_EQ(tokens, c.expected) << c.name;
        EXPECT_EQ(count, c.expected.size()) << c.name;
    }
}

TEST(TokenString, AppendsAndCountsWhatWasThere)
{
    QStringList tokens{"x"};
    EXPECT_EQ(XTokenString("a,b", ",", tokens, 0, 0, 0, 0, 0), 3);
    // The limit counts the entries already there: the list holds x, a and b, so with a limit of 3
    // nothing is added.
    EXPECT_EQ(XTokenString("a,b", ",", tokens, 3, 0, 0, 0, 0), 3);
    // Empty text or an empty delimiter set returns 0, not the size of the list, and leaves the
    // list as it was.
    EXPECT_EQ(XTokenString("", ",", tokens, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(XTokenString("a", "", tokens, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(tokens, (QStringList{"x", "a", "b"}));
}
