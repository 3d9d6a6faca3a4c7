#include "vistel/ui/HangulComposer.h"

#include <gtest/gtest.h>

namespace {

// Types the jamo into a text the way the keyboard does; '<' is Backspace,
// '|' ends the syllable.
QString Type(const QString& keys)
{
    CHangulComposer composer;
    QString text;
    for (QChar key : keys) {
        CHangulComposer::Edit edit;
        if (key == QLatin1Char('<')) {
            if (!composer.Backspace(edit))
                edit.remove = 1;
        } else if (key == QLatin1Char('|')) {
            composer.Commit();
            continue;
        } else {
            edit = composer.Feed(key);
        }
        text.chop(edit.remove);
        text += edit.insert;
    }
    return text;
}

TEST(HangulComposerTest, JamoComposeIntoSyllables)
{
    struct Case {
        const char16_t* keys;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"ㅂ", u"ㅂ"},
        {u"ㅎㅏㄴ", u"한"},
        {u"ㅎㅏㄴㄱㅡㄹ", u"한글"},          // a vowel takes the final over
        {u"ㄷㅏㄹㄱ", u"닭"},                // double final
        {u"ㄷㅏㄹㄱㅣ", u"달기"},            // a double final splits
        {u"ㄱㅗㅏ", u"과"},                  // double vowel
        {u"ㅏㅏ", u"ㅏㅏ"},                  // lone vowels stay apart
        {u"ㄱㄱ", u"ㄱㄱ"},
        {u"ㅃㅏ", u"빠"},
        {u"ㅎㅏㄴ<", u"하"},
        {u"ㅎㅏㄴ<<<", u""},
        {u"ㄷㅏㄹㄱ<", u"달"},
        {u"ㅎㅏ|ㄴ", u"하ㄴ"},
    };
    for (const Case& c : cases) {
        const QString keys = QString::fromUtf16(c.keys);
        SCOPED_TRACE(keys.toStdString());
        EXPECT_EQ(Type(keys), QString::fromUtf16(c.text));
    }
}

}  // namespace
