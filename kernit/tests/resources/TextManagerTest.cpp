/*
 * Loads a small text library through CTextManager, from a file or straight through its parser, and
 * checks the texts, fonts, styles and language list that come back. SampleLib supplies the records
 * for these tests, including repeated keys and damaged variants made from its bytes. The fixture
 * replaces the shared manager around each test, so nothing loaded by one test reaches the next. A
 * second fixture adds a font folder and covers the code page converters that the same manager
 * loads by number.
 */
#include "kernit/resources/TextManager.h"

#include "kernit/resources/NumericProperty.h"
#include "kernit/resources/Unicode.h"
#include "kernit/tests/ResourceFixture.h"
#include "testsupport/CodePageWriter.h"
#include "testsupport/TextLibWriter.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::TextLib;

namespace {

// Opens up the parser for tests that hand it bytes of their own.
class OpenTextManager : public CTextManager {
public:
    using CTextManager::ParseTextLibInfo;
};

// Built once, on the first call; a test that needs a variant changes a copy. The order of the
// records matters, because lookups answer with the first match.
const TextLib& SampleLib()
{
    static const TextLib lib = [] {
        TextLib l;
        l.fonts = {{1, 0, QStringLiteral("Arial")},
                   {2, 134, QStringLiteral("SimSun")},
                   {1, 2, QStringLiteral("Symbol")},  // a second font of language 1
                   {3, 0, QStringLiteral("An Uncommonly Long Face Name Beyond Limits")}};
        // Each style is group, id, colour, flags. The tests expect 0x08 to give bold and 0x07 to
        // give italic, underline and strikeout together, while the high four bits change nothing.
        l.styles = {{5, 7, 0x0000FF, 0x08},
                    {5, 8, 0x00FF00, 0x07},
                    {5, 7, 0xFF0000, 0x01},  // a second style of group 5 id 7
                    {6, 1, 0x123456, 0xF0}};
        // Language 2 comes first, so the language list must read 2, 1, 9: order of first
        // appearance, each language once. A sorted list would fail.
        l.texts = {{2, 5, 7, QStringLiteral("Zwei")},
                   {1, 5, 7, QStringLiteral("One")},
                   {1, 5, 7, QStringLiteral("Later one")},
                   {1, 5, 8, QString()},
                   {9, 0, 0xFFFF, QString::fromUtf8("\u65E5\u672C")}};
        return l;
    }();
    return lib;
}

class TextManagerTest : public ResourceTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, and an instance left over is dropped before Instance is
        // called, so that Init runs on a new manager.
        ResourceTest::SetUp();
        CTextManager::ResetForTesting();
        m_texts = CTextManager::Instance();
        m_texts->Init();
    }
    void TearDown() override
    {
        CTextManager::ResetForTesting();
        ResourceTest::TearDown();
    }

    CTextManager* m_texts = nullptr;
};

TEST_F(TextManagerTest, FirstRecordOfEachKeyWins)
{
    ASSERT_TRUE(m_texts->LoadTextInfoTable(DataFile(QStringLiteral("text.dat"), WriteTextLibFile(SampleLib()))));

    struct Case {
        uint8_t language, group;
        uint16_t id;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{1, 5, 7, "One"},
                                           {2, 5, 7, "Zwei"},
                                           {1, 5, 8, ""},  // stored empty: same answer as absent
                                           {9, 0, 0xFFFF, "\u65E5\u672C"},
                                           {3, 5, 7, ""},
                                           {1, 6, 7, ""}}) {
        EXPECT_EQ(m_texts->GetTextContent(c.language, c.group, c.id), QString::fromUtf8(c.text))
            << int(c.language) << '/' << int(c.group) << '/' << c.id;
    }
    EXPECT_EQ(m_texts->GetLanguageList(), (std::vector<uint8_t>{2, 1, 9}));

    LOGFONTW font;
    ASSERT_TRUE(m_texts->GetTextFont(1, &font));
    EXPECT_EQ(QString::fromUtf16(font.lfFaceName), QStringLiteral("Arial"));
    EXPECT_EQ(font.lfCharSet, 0);

    LOGFONTW style;
    COLORREF color = 0;
    // The later style with this key has colour 0xFF0000 and no bold flag, so either check fails if
    // it replaces the first.
    ASSERT_TRUE(m_texts->GetTextStyle(5, 7, &style, &color));
    EXPECT_EQ(color, 0x0000FFu);
    EXPECT_EQ(style.lfWeight, FW_BOLD);
}

TEST_F(TextManagerTest, FontsFillOnlyCharacterSetAndFace)
{
    ASSERT_TRUE(m_texts->LoadTextInfoTable(DataFile(QStringLiteral("text.dat"), WriteTextLibFile(SampleLib()))));

    LOGFONTW font;
    // Values set beforehand show what the call touches. Height and weight must survive, and the x
    // fill exposes a missing terminator, since more letters would then follow SimSun.
    font.lfHeight = -13;
    font.lfWeight = 123;
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'x');
    ASSERT_TRUE(m_texts->GetTextFont(2, &font));
    EXPECT_EQ(font.lfCharSet, 134);
    EXPECT_EQ(QString::fromUtf16(font.lfFaceName), QStringLiteral("SimSun"));
    EXPECT_EQ(font.lfHeight, -13);
    EXPECT_EQ(font.lfWeight, 123);

    // A face longer than the field is cut to 31 characters and terminated.
    ASSERT_TRUE(m_texts->GetTextFont(3, &font));
    EXPECT_EQ(QString::fromUtf16(font.lfFaceName), QStringLiteral("An Uncommonly Long Face Name Be"));
    EXPECT_EQ(font.lfFaceName[LF_FACESIZE - 1], u'\0');

    EXPECT_FALSE(m_texts->GetTextFont(9, &font));  // texts, but no font
}

// GetTextStyle keeps height, character set and face name. The last two are what GetTextFont fills,
// so a style can be applied to the same structure after a font without undoing it.
TEST_F(TextManagerTest, StyleFlagsBecomeFontFields)
{
    ASSERT_TRUE(m_texts->LoadTextInfoTable(DataFile(QStringLiteral("text.dat"), WriteTextLibFile(SampleLib()))));

    struct Case {
        uint8_t group;
        uint16_t id;
        int32_t weight;
        uint8_t italic, underline, strikeOut;
        COLORREF color;
    };
    for (const Case& c : std::vector<Case>{{5, 7, 700, 0, 0, 0, 0x0000FF},
                                           {5, 8, 400, 1, 1, 1, 0x00FF00},
                                           {6, 1, 400, 0, 0, 0, 0x123456}}) {  // high bits ignored
        SCOPED_TRACE(testing::Message() << int(c.group) << '/' << c.id);
        LOGFONTW font;
        // Height, character set and face start with values the call must keep; the two precisions
        // start at 9 because it must bring them to 0. No sample style has colour 0xDEAD, so an
        // unwritten colour fails.
        font.lfHeight = 20;
        font.lfCharSet = 7;
        font.lfFaceName[0] = u'F';
        font.lfOutPrecision = 9;
        font.lfClipPrecision = 9;
        COLORREF color = 0xDEAD;
        ASSERT_TRUE(m_texts->GetTextStyle(c.group, c.id, &font, &color));
        EXPECT_EQ(font.lfWeight, c.weight);
        EXPECT_EQ(font.lfItalic, c.italic);
        EXPECT_EQ(font.lfUnderline, c.underline);
        EXPECT_EQ(font.lfStrikeOut, c.strikeOut);
        EXPECT_EQ(font.lfQuality, ANTIALIASED_QUALITY);
        EXPECT_EQ(font.lfPitchAndFamily, FF_SWISS);
        EXPECT_EQ(font.lfOutPrecision, 0);
        EXPECT_EQ(font.lfClipPrecision, 0);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(font.lfHeight, 20);
        EXPECT_EQ(font.lfCharSet, 7);
        EXPECT_EQ(font.lfFaceName[0], u'F');
    }
    LOGFONTW font;
    EXPECT_TRUE(m_texts->GetTextStyle(5, 7, &font, nullptr));
    EXPECT_FALSE(m_texts->GetTextStyle(5, 9, &font, nullptr));
}

// A language is known once a loaded text uses it. A request for an unknown one is ignored and the
// current language stays: after 2, asking for 3 still leaves 2.
TEST_F(TextManagerTest, OnlyLanguagesWithTextsBecomeCurrent)
{
    m_texts->SetCurLanguageID(1);  // nothing loaded yet: no language is known
    EXPECT_EQ(m_texts->GetCurLanguageID(), 0);

    ASSERT_TRUE(m_texts->LoadTextInfoTable(DataFile(QStringLiteral("text.dat"), WriteTextLibFile(SampleLib()))));
    m_texts->SetCurLanguageID(2);
    EXPECT_EQ(m_texts->GetCurLanguageID(), 2);
    m_texts->SetCurLanguageID(3);  // a font, but no text
    EXPECT_EQ(m_texts->GetCurLanguageID(), 2);
    m_texts->SetCurLanguageID(9);
    EXPECT_EQ(m_texts->GetCurLanguageID(), 9);
}

TEST_F(TextManagerTest, ReadsWithOrWithoutTheStorageService)
{
    const QString path = DataFile(QStringLiteral("text.dat"), WriteTextLibFile(SampleLib()));
    for (bool service : {true, false}) {
        SCOPED_TRACE(service);
        // The reset comes first in both rounds, so in the second no storage instance remains from
        // the fixture or from the first round.
        CStorageManager::ResetForTesting();
        if (service)
            CStorageManager::Instance();
        CTextManager::ResetForTesting();
        CTextManager* texts = CTextManager::Instance();
        ASSERT_TRUE(texts->LoadTextInfoTable(path));
        EXPECT_EQ(texts->GetTextContent(1, 5, 7), QStringLiteral("One"));
    }
}

TEST_F(TextManagerTest, MissingFileLeavesEverythingEmpty)
{
    EXPECT_FALSE(m_texts->LoadTextInfoTable(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("text.dat")));
    // An empty file is refused by the load itself. The parser alone returns 1 for zero bytes, as
    // the first cut in ShortFileKeepsWholeRecordsAndLogs shows.
    EXPECT_FALSE(m_texts->LoadTextInfoTable(DataFile(QStringLiteral("empty.dat"), QByteArray())));
    LOGFONTW font;
    EXPECT_FALSE(m_texts->GetTextFont(1, &font));
    EXPECT_FALSE(m_texts->GetTextStyle(5, 7, &font, nullptr));
    EXPECT_EQ(m_texts->GetTextContent(1, 5, 7), QString());
    EXPECT_TRUE(m_texts->GetLanguageList().empty());
}

// Every cut of a sound file: the parse keeps whole records before the cut,
// logs the cut and never reads past the bytes it was given (the parser gets an
// exact-size copy, so ASan sees any over-read).
TEST_F(TextManagerTest, ShortFileKeepsWholeRecordsAndLogs)
{
    const QByteArray full = WriteTextLibFile(SampleLib());
    CTextManager::ResetForTesting();
    // The parse of the full file is the yardstick. Comparing with the records themselves would
    // fail for "Later one", whose key answers "One".
    OpenTextManager reference;
    reference.ParseTextLibInfo(reinterpret_cast<const uint8_t*>(full.constData()), size_t(full.size()));
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + cut);
        OpenTextManager texts;
        DebugCapture log;
        // A short file still returns 1; the loss is reported in the log and not in the result.
        EXPECT_EQ(texts.ParseTextLibInfo(bytes.data(), bytes.size()), 1);
        EXPECT_EQ(log.lines.size(), 1);
        for (const TextLib::Text& t : SampleLib().texts) {
            const QString text = texts.GetTextContent(t.language, t.group, t.id);
            // An empty answer is allowed: the record fell behind the cut, or its text is stored
            // empty.
            if (!text.isEmpty()) {
                EXPECT_EQ(text, reference.GetTextContent(t.language, t.group, t.id));
            }
        }
        const std::vector<uint8_t>& all = reference.GetLanguageList();
        const std::vector<uint8_t>& got = texts.GetLanguageList();
        // The languages found must be a beginning of the full list. The smaller size keeps the end
        // iterator inside the full list, and a list that is too long fails because the two lengths
        // then differ.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin(), all.begin() + std::min(got.size(), all.size())));
        LOGFONTW font;
        if (texts.GetTextFont(3, &font)) {  // a font is there whole or not at all
            EXPECT_EQ(QString::fromUtf16(font.lfFaceName), QStringLiteral("An Uncommonly Long Face Name Be"));
        }
    }
}

// Counts that promise more than the file holds: the records that are there
// are kept, the rest is refused with a line in the debug log.
TEST_F(TextManagerTest, LyingCountsAreRefused)
{
    const QByteArray full = WriteTextLibFile(SampleLib());
    TextLib head = SampleLib();
    head.texts.clear();
    // Without texts the file ends in its 16-bit text count, so the count starts two bytes before
    // the end. What precedes it is the same in the full file, so the offset holds there too.
    const qsizetype textCountAt = WriteTextLibFile(head).size() - 2;
    head.styles.clear();
    const qsizetype styleCountAt = WriteTextLibFile(head).size() - 4;  // style count, text count
    struct Case {
        const char* what;
        qsizetype at;
        uint16_t count;
        bool textsRead;
    };
    // The sample has four fonts, four styles and five texts. A text count of 6 asks for one record
    // too many, and the fifth is still read. With a wrong font or style count the last text is not
    // found, yet the load returns true in all three cases.
    for (const Case& c : std::vector<Case>{{"font count", 8, 0xFFFF, false},
                                           {"style count", styleCountAt, 0x1000, false},
                                           {"text count", textCountAt, 6, true}}) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = full;
        bytes[c.at] = char(c.count & 0xFF);
        bytes[c.at + 1] = char(c.count >> 8);
        CTextManager::ResetForTesting();
        CTextManager* texts = CTextManager::Instance();
        DebugCapture log;
        EXPECT_TRUE(texts->LoadTextInfoTable(DataFile(QStringLiteral("text.dat"), bytes)));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].contains(QStringLiteral("runs past the end"))) << log.lines[0].toStdString();
        EXPECT_EQ(texts->GetTextContent(9, 0, 0xFFFF).isEmpty(), !c.textsRead);
    }
}

// Adds the folder where converters are looked for. A page is found by its number: 1251 is read
// from 1251.cpg.
class CodePageTest : public TextManagerTest {
protected:
    void SetUp() override
    {
        TextManagerTest::SetUp();
        MakeFolder(QStringLiteral("/FlashDisk/font"));
        CProductInfo::SetPath(PATH_FONT, Panel(QStringLiteral("\\FlashDisk\\font\\")));
    }
    void SavePage(uint32_t number, const QByteArray& bytes) const
    {
        MakeFile(QStringLiteral("/FlashDisk/font/%1.cpg").arg(number), bytes);
    }
};

TEST_F(CodePageTest, ConverterIsLoadedOnceAndKept)
{
    SavePage(1251, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(1251)));
    CUnicode* page = m_texts->GetCodePageLoader(1251);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetCodePage(), 1251u);
    EXPECT_EQ(page->ToUnicode("\x80\xC1", 2), QString::fromUtf8("\u0410\u00C1"));
    // With the file gone, the second request can only be met from memory, and it must give the
    // same pointer.
    ASSERT_TRUE(QFile::remove(Local(QStringLiteral("/FlashDisk/font/1251.cpg"))));
    EXPECT_EQ(m_texts->GetCodePageLoader(1251), page);
}

// A failed request is not remembered: the file is tried again the next time, so a page that
// arrives later is still found. A missing file is silent, a damaged one is logged.
TEST_F(CodePageTest, MissingOrRefusedPageIsLookedForAgain)
{
    DebugCapture log;
    EXPECT_EQ(m_texts->GetCodePageLoader(932), nullptr);
    EXPECT_EQ(m_texts->GetCodePageLoader(932), nullptr);
    EXPECT_TRUE(log.lines.isEmpty());  // a page without a file is no fault

    const QByteArray good = testsupport::WriteCodePageFile(testsupport::SyntheticDoubleBytePage(932));
    SavePage(932, good.left(testsupport::kCodePageHeaderSize + 10));
    EXPECT_EQ(m_texts->GetCodePageLoader(932), nullptr);
    EXPECT_FALSE(log.lines.isEmpty());

    SavePage(932, good);
    CUnicode* page = m_texts->GetCodePageLoader(932);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ToUnicode("\x82\x40", 2), QString::fromUtf8("\u3041"));
}

TEST_F(CodePageTest, ConcurrentFirstRequestsShareOneConverter)
{
    SavePage(1251, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(1251)));
    // The vector has its full size before the threads start, so the references they hold stay
    // valid, and each thread writes only its own element.
    std::vector<CUnicode*> pages(8, nullptr);
    std::vector<std::thread> threads;
    for (CUnicode*& page : pages)
        threads.emplace_back([&page, this] { page = m_texts->GetCodePageLoader(1251); });
    for (std::thread& t : threads)
        t.join();
    // Read only after the joins. One pointer in all eight places means that no thread was handed a
    // converter of its own.
    ASSERT_NE(pages[0], nullptr);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), pages[0]), 8);
    EXPECT_EQ(m_texts->GetCodePageLoader(1251), pages[0]);
}

// The property gets only the number 1251, as its last argument, and finds the converter through
// the shared manager.
TEST_F(CodePageTest, CharacterStringsFindTheirConverterHere)
{
    SavePage(1251, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(1251)));
    const uint8_t value[4] = {0x80, 0x81, 'z', 0};
    {
        CNumericProperty<uint32_t, 16> prop(4, false, 0, 0, 0, 0, 1251);
        QString text;
        prop.ValueToString(value, sizeof value, true, &text);
        EXPECT_EQ(text, QString::fromUtf8("\u0410\u0411z"));
    }
    CTextManager::ResetForTesting();  // without the library no page converts
    CNumericProperty<uint32_t, 16> prop(4, false, 0, 0, 0, 0, 1251);
    // The old content shows that a failed conversion clears the string instead of leaving it
    // alone.
    QString text = QStringLiteral("old");
    prop.ValueToString(value, sizeof value, true, &text);
    EXPECT_EQ(text, QString());
}

}  // namespace
