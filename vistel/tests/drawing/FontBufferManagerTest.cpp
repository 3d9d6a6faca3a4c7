/*
 * Checks the font cache behind CFontBufferManager: equal requests must give the same QFont
 * pointer, and different ones different pointers. Tests describe a font with a LOGFONTW built by
 * Font, ask the manager for a handle and compare addresses, or compare the keys directly. The
 * manager needs Init before it is asked for fonts, and again after Close, which empties the cache.
 */
#include "vistel/drawing/FontBufferManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

LOGFONTW Font(const char16_t* face, int32_t weight = FW_NORMAL, int32_t escapement = 0)
{
    LOGFONTW font;
    font.lfHeight = -12;
    font.lfWeight = weight;
    font.lfEscapement = escapement;
    // At most LF_FACESIZE - 1 characters are copied, which leaves the last element for the
    // terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        font.lfFaceName[i] = face[i];
    return font;
}

// The manager is one shared instance, so each test starts it and resets it afterwards; otherwise
// fonts and face numbers would carry over into the next test.
class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fonts = CFontBufferManager::Instance();
        m_fonts->Init();
    }
    void TearDown() override { CFontBufferManager::ResetForTesting(); }

    CFontBufferManager* m_fonts = nullptr;
};

}  // namespace

TEST_F(FontCacheTest, FaceNamesAreCaseSensitive)
{
    const QFont* upper = m_fonts->GetFontHandle(Font(u"Arial"));
    const QFont* lower = m_fonts->GetFontHandle(Font(u"arial"));
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(m_fonts->GetFontHandle(Font(u"Arial")), upper);
}

TEST_F(FontCacheTest, WeightsBelowBoldShareOneFont)
{
    const QFont* normal = m_fonts->GetFontHandle(Font(u"Face", 400));
    EXPECT_EQ(m_fonts->GetFontHandle(Font(u"Face", 600)), normal);
    EXPECT_NE(m_fonts->GetFontHandle(Font(u"Face", 700)), normal);
}

TEST_F(FontCacheTest, EscapementsShareTheKeyOfTheirQuarterTurn)
{
    struct Case {
        int32_t a, b;
        bool same;
    };
    // Escapements are tenths of a degree: -2700 is -270 degrees, the same turn as 90, and 450
    // shares the key of 0.
    const Case cases[] = {{900, -2700, true}, {450, 0, true}, {1800, -1800, true}, {2700, -900, true},
                          {900, 1800, false}, {0, 2700, false}};
    for (const Case& c : cases) {
        const bool same = CFontBufferManager::MakeKey(1, Font(u"F", 400, c.a)) ==
                          CFontBufferManager::MakeKey(1, Font(u"F", 400, c.b));
        EXPECT_EQ(same, c.same) << c.a << " / " << c.b;
    }
}

TEST_F(FontCacheTest, AfterCloseANewFaceNeverTakesAnOldFacesNumber)
{
    const LOGFONTW first = Font(u"First");
    const LOGFONTW second = Font(u"Second");
    const QFont* before = m_fonts->GetFontHandle(first);
    ASSERT_EQ(before->family(), QStringLiteral("First"));
    // The pointer in before must not be used after this call, since the cached fonts are freed.
    m_fonts->Close();
    m_fonts->Init();
    // The new face takes number 0 again; had "First" kept number 0 it would
    // now be drawn with the face of "Second".
    EXPECT_EQ(m_fonts->GetFontHandle(second)->family(), QStringLiteral("Second"));
    EXPECT_EQ(m_fonts->GetFontHandle(first)->family(), QStringLiteral("First"));
}

TEST_F(FontCacheTest, FontsAskedInTurnAndAgainAfterCloseGetTheirOwnFont)
{
    const LOGFONTW plain = Font(u"Face");
    const LOGFONTW bold = Font(u"Face", FW_BOLD);
    LOGFONTW plainWithTail = plain;
    plainWithTail.lfFaceName[LF_FACESIZE - 1] = u'x';  // after the name's end
    const QFont* a = m_fonts->GetFontHandle(plain);
    const QFont* b = m_fonts->GetFontHandle(bold);
    EXPECT_NE(a, b);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(m_fonts->GetFontHandle(bold), b);
        EXPECT_EQ(m_fonts->GetFontHandle(bold), b);
        EXPECT_EQ(m_fonts->GetFontHandle(plain), a);
        // The name ends at its first null, so whatever follows it must not lead to another font.
        EXPECT_EQ(m_fonts->GetFontHandle(plainWithTail), a);
    }
    // More fonts taking turns than the cache remembers as recent.
    std::vector<LOGFONTW> sizes;
    std::vector<const QFont*> made;
    for (int32_t height = 8; height < 20; height += 2) {
        sizes.push_back(Font(u"Face"));
        // Heights 8 to 18 in steps of 2 make six fonts that differ in nothing else.
        sizes.back().lfHeight = -height;
        made.push_back(m_fonts->GetFontHandle(sizes.back()));
    }
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(m_fonts->GetFontHandle(sizes[i]), made[i]) << i;
    }
    m_fonts->Close();
    m_fonts->Init();
    // The font asked for last is made anew, not taken from the freed cache.
    const QFont* again = m_fonts->GetFontHandle(plain);
    // The properties are checked instead of the address, because a new font may land where a freed
    // one was.
    EXPECT_EQ(again->family(), QStringLiteral("Face"));
    EXPECT_FALSE(again->bold());
}
