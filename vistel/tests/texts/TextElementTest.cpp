/*
 * Checks how text elements choose their font, colour, alignment, blink phase and language, and
 * what state they leave on the painter. Elements are set up through setters and drawn into a
 * QImage, whose inked area or colours are then examined. Indirect elements read their string from
 * CTextManager by text id and group in the current language. IsRedrawText tells a refresh that a
 * blink phase or the language has changed; asking it and drawing both affect later answers, so the
 * order of calls matters. The font cache and the text manager are shared by the process, and their
 * fixtures reset them after a test.
 */
#include "kernit/resources/TextManager.h"
#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include "testsupport/WidgetApp.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The height is stored negated: in a LOGFONT a negative lfHeight means the character height and
// not the height of the line cell.
LOGFONTW Font(int32_t height, bool italic = false)
{
    LOGFONTW font;
    font.lfHeight = -height;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = italic ? 1 : 0;
    // The array includes its terminating zero, and the copy up to std::end takes it along, so the
    // face name is ended properly.
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    return font;
}

// The box of the pixels that are not white.
QRect InkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask removes the alpha byte, so only the colour decides.
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Looks for an exact colour. Smoothed glyph edges are mixtures and do not match, so a find needs a
// fully covered pixel or a filled area.
bool HasPixel(const QImage& image, QRgb rgb)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF))
                return true;
        }
    }
    return false;
}

// A white image, a painter on it and the process's font cache.
class TextFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before fonts can be used, so this comes ahead of the
        // font cache.
        testsupport::EnsureWidgetApp();
        CFontBufferManager::Instance()->Init();
        image.fill(Qt::white);
    }
    void TearDown() override { CFontBufferManager::ResetForTesting(); }

    // The rectangle comes by value, so a margin applied to it by PrintText does not reach the
    // test. An empty string makes a direct element draw its own text.
    QImage Draw(CTextElement& text, const QString& string, QRect rect)
    {
        image.fill(Qt::white);
        QPainter dc(&image);
        text.PrintText(dc, string, rect);
        return image;
    }

    QImage image{200, 60, QImage::Format_RGB32};
};

}  // namespace

// The high digit of a code is the vertical place and the low digit the horizontal one. 0x21 gives
// bottom and right; 0x12 gives top and left, and top adds no flag because DT_TOP is 0. Codes 0x00
// and 0x05 are both centred in the two directions. A text of several lines lacks DT_SINGLELINE.
TEST(TextAlignmentTest, CodesGiveDrawingFlags)
{
    struct Case {
        uint8_t code;
        bool singleLine;
        unsigned flags;
    } cases[] = {
        {0x12, true, DT_SINGLELINE | DT_LEFT},
        {0x21, true, DT_SINGLELINE | DT_BOTTOM | DT_RIGHT},
        {0x05, true, DT_SINGLELINE | DT_VCENTER | DT_CENTER},
        {0x00, true, DT_SINGLELINE | DT_VCENTER | DT_CENTER},
        {0x33, false, DT_VCENTER | DT_CENTER},
        {0x11, false, DT_RIGHT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignmentFlags(c.code, c.singleLine), c.flags) << std::hex << int(c.code);
    // The light form ignores the vertical digit: 0x26 is DT_SINGLELINE (0x20), DT_VCENTER (4) and
    // DT_RIGHT (2), although the code asks for the bottom. The next two differ from it in the
    // horizontal part alone.
    EXPECT_EQ(LightAlignmentFlags(0x21), 0x26u);
    EXPECT_EQ(LightAlignmentFlags(0x12), 0x24u);
    EXPECT_EQ(LightAlignmentFlags(0x15), 0x25u);
}

TEST_F(TextFixture, AlignmentPlacesTheTextInItsRectangle)
{
    CTextDirectElem text;
    text.SetLogFont(Font(12));
    text.SetText(QStringLiteral("Hi"));
    const QRect rect(0, 0, 200, 60);

    text.SetAlignment(0x12);
    const QRect topLeft = InkBox(Draw(text, QString(), rect));
    text.SetAlignment(0x21);
    const QRect bottomRight = InkBox(Draw(text, QString(), rect));
    text.SetAlignment(0x05);
    const QRect centred = InkBox(Draw(text, QString(), rect));

    // Guards the checks below: an empty box has its left and top at 0 and would pass them without
    // any ink.
    ASSERT_FALSE(topLeft.isEmpty());
    EXPECT_LT(topLeft.left(), 10);
    EXPECT_LT(topLeft.top(), 20);
    EXPECT_GT(bottomRight.right(), 190);
    EXPECT_GT(bottomRight.bottom(), 45);
    // The middle of the 200 x 60 rectangle is about (100, 30). The tolerances leave room for the
    // shape of the letters, which do not fill their line evenly.
    EXPECT_NEAR(centred.center().x(), 100, 6);
    EXPECT_NEAR(centred.center().y(), 30, 8);
}

TEST_F(TextFixture, MarginNarrowsTheCallersRectangleOnTheAlignedSide)
{
    CTextDirectElem text;
    text.SetLogFont(Font(12));
    text.SetText(QStringLiteral("Hi"));
    // The first value, 20, is the margin. Left alignment moves the left edge from 0 to 20, right
    // alignment the right edge from 199 to 179, and centred text leaves the rectangle as it is.
    text.SetEtcProperties(20, 0, 0);
    struct Case {
        uint8_t code;
        QRect after;
    } cases[] = {
        {0x02, QRect(QPoint(20, 0), QPoint(199, 59))},
        {0x01, QRect(QPoint(0, 0), QPoint(179, 59))},
        {0x05, QRect(0, 0, 200, 60)},
    };
    for (const Case& c : cases) {
        text.SetAlignment(c.code);
        // Made anew for each case because PrintText changes the caller's rectangle, and margins
        // would otherwise add up.
        QRect rect(0, 0, 200, 60);
        QPainter dc(&image);
        text.PrintText(dc, QString(), rect);
        EXPECT_EQ(rect, c.after) << std::hex << int(c.code);
    }
}

// A text that fits keeps its height. Otherwise the height is multiplied by a ratio, cut to a whole
// number and drawn one smaller: 20 x 0.617 is 12.3, so 12 and then 11. At 95 of 100 the ratio is
// held to 0.9, giving 18 and then 17. The limit of 9 applies to the result after that last step,
// so it never becomes 8.
TEST(TextScaleTest, HeightShrinksToTheRoomAndNeverBelowNine)
{
    struct Case {
        int available;
        int length;
        uint32_t height;
        uint32_t drawn;
    } cases[] = {
        {100, 150, 20, 11},  // r 0.667, p 66, r 0.617, n 12, drawn one smaller
        {100, 100, 20, 20},  // fits: the font stays
        {100, 90, 20, 20},
        {10, 1000, 20, 9},   // never below 9
        {95, 100, 20, 17},   // r 0.95 lowered to 0.9, n 18
        {50, 100, 9, 9},     // n = 9 = h: the font stays
        {50, 100, 10, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledFontHeight(c.available, c.length, c.height), c.drawn)
            << c.available << "/" << c.length << " at " << c.height;
}

TEST_F(TextFixture, AutoScaleSelectsASmallerFontOnlyWhenTheTextDoesNotFit)
{
    CTextDirectElem text;
    LOGFONTW font = Font(20);
    const QRect narrow(0, 0, 40, 30);
    const QRect wide(0, 0, 2000, 30);
    QImage big(2000, 60, QImage::Format_RGB32);
    QPainter dc(&big);
    // The font the cache gives for the full height, to compare the painter's choice with.
    const QFont* unscaled = CFontBufferManager::GetInstance()->GetFontHandle(font);

    // The wide rectangle comes first, so the painter holds the full-size font before the narrow
    // one has to replace it.
    text.SelectScaledFont(dc, &wide, QStringLiteral("Temperature"), font);
    EXPECT_EQ(dc.font(), *unscaled);
    text.SelectScaledFont(dc, &narrow, QStringLiteral("Temperature"), font);
    EXPECT_EQ(dc.font().pixelSize(), 9) << "a long text in 40 pixels goes down to 9";
    EXPECT_EQ(font.lfHeight, -20) << "the element's own height is kept";
}

TEST(TextBlinkTest, KindTwoShowsElevenHundredAndHidesThreeHundredInStep)
{
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    CSpecialDevManager manager;
    CTextDirectElem first;
    CTextDirectElem second;
    first.SetBlinkMode(BLINK_KIND_MEDIUM);
    second.SetBlinkMode(BLINK_KIND_MEDIUM);
    // The first call starts the blinking and reports no change, so both texts have to be asked
    // once before the time runs.
    EXPECT_FALSE(first.IsRedrawText()) << "the first call arms the blink";
    EXPECT_FALSE(second.IsRedrawText());
    EXPECT_EQ(first.GetBlinkClockId(), second.GetBlinkClockId()) << "one shared clock";

    std::vector<uint32_t> changes;
    std::vector<bool> shown;
    // The fake clock and the manager's clock job advance together in steps of 10 ms, so a change
    // is noticed in the step in which it falls due.
    for (uint32_t now = 10; now <= 4000; now += 10) {
        clock.Advance(10);
        manager.DoUserClockJob(now);
        const bool redraw = first.IsRedrawText();
        // Both texts are asked in every step: an answer belongs to the text that was asked, and
        // the second must see the same change as the first.
        EXPECT_EQ(second.IsRedrawText(), redraw) << now;
        if (redraw) {
            changes.push_back(now);
            shown.push_back(first.GetShowStatus());
        }
    }
    // Needed before counting back five entries from the end.
    ASSERT_GE(changes.size(), 5u);
    // After the clock's first hidden phase: 1100 ms shown, 300 ms hidden.
    const std::vector<uint32_t> expected = {300, 1400, 1700, 2800, 3100};
    // Shown at 300, hidden 1100 ms later at 1400, shown again 300 ms later at 1700, and so on. The
    // change after 3100 would come at 4200, past the end of the loop at 4000. Comparing from the
    // end keeps the start-up phase out.
    EXPECT_EQ(std::vector<uint32_t>(changes.end() - 5, changes.end()), expected);
    // These are the changes at 300, to visible, and at 1400, to hidden.
    EXPECT_TRUE(shown[shown.size() - 5]);
    EXPECT_FALSE(shown[shown.size() - 4]);
}

TEST(TextBlinkTest, SteadyTextsNeverAskForARedraw)
{
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    CSpecialDevManager manager;
    {
        CTextDirectElem text;
        EXPECT_FALSE(text.IsRedrawText());
        // Five seconds of clock jobs would cover several phases of a blinking text; without a
        // blink mode none may be reported.
        for (uint32_t now = 100; now <= 5000; now += 100) {
            manager.DoUserClockJob(now);
            EXPECT_FALSE(text.IsRedrawText()) << now;
        }
        EXPECT_TRUE(text.GetShowStatus());
    }
}

TEST(TextBlinkTest, OwnTimingChangesPhaseAfterEachTime)
{
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    CTextDirectElem text;
    // Shown for 300 ms and hidden for 200 ms.
    text.SetBlinkTime(300, 200);
    text.SetBlinkMode(true);
    clock.Advance(300);
    // A phase ends only when more than its time has passed: exactly 300 ms is too early and 301 ms
    // changes it.
    EXPECT_FALSE(text._IsDrawOnBlinkMode());
    clock.Advance(1);
    EXPECT_TRUE(text._IsDrawOnBlinkMode());
    EXPECT_FALSE(text.GetShowStatus());
    // The hidden phase is counted from the change at 301 ms, so it lasts up to 501 ms and ends
    // with the next millisecond.
    clock.Advance(200);
    EXPECT_FALSE(text._IsDrawOnBlinkMode());
    clock.Advance(1);
    EXPECT_TRUE(text._IsDrawOnBlinkMode());
    EXPECT_TRUE(text.GetShowStatus());
}

TEST_F(TextFixture, XorShowsTheTextAsItsColourXorTheBackground)
{
    CTextDirectElem text;
    text.SetLogFont(Font(20));
    text.SetText(QStringLiteral("XOR"));
    text.SetbUseXORMode(true);
    const QRect rect(0, 0, 200, 60);

    text.SetFontColor(0x0000FF);  // red as COLORREF
    const QImage red = Draw(text, QString(), rect);
    EXPECT_TRUE(HasPixel(red, qRgb(0, 255, 255))) << "red XOR white is cyan";
    // A plain red pixel would mean that the text was painted in its own colour instead of being
    // combined with the background.
    EXPECT_FALSE(HasPixel(red, qRgb(255, 0, 0)));
    EXPECT_EQ(red.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu) << "around the text the background stays";

    // XOR with black changes nothing, so the text would be invisible; black is therefore drawn as
    // an ordinary text.
    text.SetFontColor(0);
    const QImage black = Draw(text, QString(), rect);
    EXPECT_TRUE(HasPixel(black, qRgb(0, 0, 0))) << "black text draws normally";
}

TEST_F(TextFixture, HiddenTextDrawsNothingAndGivenTextWinsOverTheOwnString)
{
    CTextDirectElem text;
    text.SetLogFont(Font(12));
    text.SetText(QStringLiteral("own"));
    text.SetShowStatus(false);
    EXPECT_TRUE(InkBox(Draw(text, QString(), QRect(0, 0, 200, 60))).isEmpty());
    text.SetShowStatus(true);
    text.SetAlignment(0x12);
    // The empty string stands for the element's own text, the other call passes one in. The given
    // text is longer, so its greater width shows which of the two was drawn.
    const int own = InkBox(Draw(text, QString(), QRect(0, 0, 200, 60))).width();
    const int given = InkBox(Draw(text, QStringLiteral("a much longer text"), QRect(0, 0, 200, 60))).width();
    EXPECT_GT(given, own);
}

namespace {

// One text of the sequence below: its font, look and place.
struct SequenceText {
    const char16_t* face;
    int32_t height;  // 0: the font's own size in points, sized by the image's resolution
    bool bold;
    bool italic;
    uint8_t alignment;
    // Whether the text is drawn on a background colour.
    bool back;
    bool scale;
    const char* text;
};

// Builds a new element for each text, so that only the painter and the font cache could carry
// something over from one text to the next.
void PrintSequenceText(QPainter& dc, const SequenceText& c, QRect rect)
{
    LOGFONTW font;
    font.lfHeight = -c.height;
    font.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = c.italic ? 1 : 0;
    // The added one copies the terminating zero as well.
    std::copy(c.face, c.face + std::char_traits<char16_t>::length(c.face) + 1, font.lfFaceName);
    CTextDirectElem text;
    text.SetLogFont(font);
    text.SetAlignment(c.alignment);
    text.SetFontColor(0x00302010);
    if (c.back)
        text.SetBkColor(0x0080C0F0);
    text.SetTextAutoScale(c.scale);
    text.PrintText(dc, QString::fromUtf8(c.text), rect);
}

// Qt stores an image's resolution in dots per metre, and an inch is 0.0254 m: 96 dpi becomes 3780
// and 192 dpi 7559. It is set before a painter is opened on the image, which matters for fonts
// sized in points.
QImage WhiteImage(QSize size, int dpi)
{
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    return image;
}

}  // namespace

// Texts drawn one after another on one painter, and on painters of another
// resolution, look exactly as each drawn alone on a fresh painter with a
// fresh font cache: nothing of one text's font (the painter's, or what the
// cache keeps of it) reaches the next text, and the caller's font survives.
TEST_F(TextFixture, TextsDrawnInSequenceLookAsEachDrawnAlone)
{
    const SequenceText texts[] = {
        {u"DejaVu Sans", 12, false, false, 0x05, false, false, "Run"},
        {u"DejaVu Sans", 12, false, false, 0x12, false, false, "Stop 42"},  // the same font again
        {u"DejaVu Sans", 12, true, false, 0x01, true, false, "Bold"},
        {u"DejaVu Serif", 20, false, true, 0x21, true, false, "Serif"},
        {u"DejaVu Sans", 12, false, false, 0x05, false, false, "Back"},  // the first font after others
        {u"DejaVu Sans Mono", 16, false, false, 0x02, false, false, "two\nlines"},
        {u"DejaVu Sans", 20, false, false, 0x05, false, true, "a text far too long to fit"},
        {u"DejaVu Sans", 20, false, false, 0x05, false, false, "unscaled"},
        {u"DejaVu Sans", 12, false, false, 0x05, true, false, "\xee\x80\x80?"},  // a glyph the font lacks
        {u"DejaVu Sans", 0, false, false, 0x05, false, false, "points"},
        {u"DejaVu Serif", 0, true, false, 0x05, false, false, "points"},
    };
    const int count = int(std::size(texts));
    const QSize size(160, 40 * count);
    // Text i gets its own strip 40 pixels high, in the same place on the common image and on its
    // single one, so the strips can be compared directly.
    const auto band = [](int i) { return QRect(0, 40 * i, 160, 40); };
    const auto freshFonts = [] {
        CFontBufferManager::ResetForTesting();
        CFontBufferManager::Instance()->Init();
    };

    // Both resolutions are tried, and 288 - dpi gives the other one: 192 for 96 and 96 for 192.
    for (const int dpi : {96, 192}) {
        // The cache starts with what painters of the other resolution made.
        freshFonts();
        QImage other = WhiteImage(size, 288 - dpi);
        QPainter before(&other);
        for (int i = 0; i < count; ++i)
            PrintSequenceText(before, texts[i], band(i));
        before.end();

        // Every text on one painter, which the caller gave a font of its own.
        QImage together = WhiteImage(size, dpi);
        QPainter dc(&together);
        dc.setFont(QFont(QStringLiteral("DejaVu Serif"), 30));
        // Read back from the painter instead of keeping the QFont passed in, so the later
        // comparison is between two fonts as the painter reports them.
        const QFont callers = dc.font();
        for (int i = 0; i < count; ++i)
            PrintSequenceText(dc, texts[i], band(i));
        EXPECT_EQ(dc.font(), callers) << "the caller's font is the painter's again";
        dc.end();

        for (int i = 0; i < count; ++i) {
            // Emptied for every text, so the reference image owes nothing to the texts before it.
            freshFonts();
            QImage alone = WhiteImage(size, dpi);
            QPainter fresh(&alone);
            PrintSequenceText(fresh, texts[i], band(i));
            fresh.end();
            // Two blank strips would be equal too, so the reference must first be shown to contain
            // something.
            EXPECT_FALSE(alone.copy(band(i)) == WhiteImage(band(i).size(), dpi)) << "text " << i << " drew nothing";
            EXPECT_TRUE(together.copy(band(i)) == alone.copy(band(i))) << "text " << i << " at " << dpi << " dpi";
        }
    }
}

namespace {

// Exposes the italic rule, which only changes the string that is drawn.
class ItalicProbe : public CTextDirectElem {
public:
    // The rule changes its string argument in place. The copy taken by value receives the change
    // and is returned.
    QString Drawn(QString text, uint8_t alignment, bool italic)
    {
        ApplyItalicSpace(text, AlignmentFlags(alignment, true), Font(12, italic), true);
        return text;
    }
};

}  // namespace

// The space is added only when the text is italic, aligned to the right, not empty and not already
// ending in a space. The calls below change one of these conditions at a time.
TEST(TextItalicTest, RightAlignedItalicTextGetsOneTrailingSpace)
{
    ItalicProbe probe;
    EXPECT_EQ(probe.Drawn(QStringLiteral("Go"), 0x01, true), QStringLiteral("Go "));
    EXPECT_EQ(probe.Drawn(QStringLiteral("Go "), 0x01, true), QStringLiteral("Go "));
    EXPECT_EQ(probe.Drawn(QStringLiteral("Go"), 0x02, true), QStringLiteral("Go"));
    EXPECT_EQ(probe.Drawn(QStringLiteral("Go"), 0x01, false), QStringLiteral("Go"));
    EXPECT_EQ(probe.Drawn(QString(), 0x01, true), QString());
}

TEST(TextCloneTest, ClonesKeepLookButNotSpacingOrScaling)
{
    CTextDirectElem text;
    text.SetText(QStringLiteral("copy me"));
    text.SetBkColor(0x123456);
    text.SetFontColor(0x654321);
    text.SetAlignment(0x21);
    text.SetLogFont(Font(14, true));
    text.SetbUseXORMode(true);
    text.SetBlinkMode(BLINK_KIND_FAST);
    text.SetEtcProperties(3, 4, 5);
    text.SetTextAutoScale(true);

    const std::unique_ptr<CTextElement> copy = text.Clone();
    EXPECT_TRUE(copy->IsDirect());
    EXPECT_EQ(copy->GetText(0, 0), QStringLiteral("copy me"));
    EXPECT_TRUE(copy->GetbUseBkColor());
    EXPECT_EQ(copy->GetBkColor(), 0x123456u);
    EXPECT_EQ(copy->GetFontColor(), 0x654321u);
    EXPECT_EQ(copy->GetAlignment(), 0x21);
    // Font(14) stores the height as -14, and the copy keeps that sign.
    EXPECT_EQ(copy->GetLogFont().lfHeight, -14);
    EXPECT_TRUE(copy->GetbUseXORMode());
    EXPECT_EQ(copy->GetBlinkMode(), BLINK_KIND_FAST);
    EXPECT_FALSE(copy->GetTextAutoScale());

    // The indirect copy takes over alignment and colour, but not the XOR mode that Clone keeps.
    const std::unique_ptr<CTextIndirectElem> indirect = text.CreateIndirectCopy();
    EXPECT_FALSE(indirect->IsDirect());
    EXPECT_EQ(indirect->GetAlignment(), 0x21);
    EXPECT_EQ(indirect->GetFontColor(), 0x654321u);
    EXPECT_FALSE(indirect->GetbUseXORMode());
}

namespace {

// Text 7 exists in languages 1 and 2. The second version is much longer, so the drawn width tells
// which language was used. Group 3 has a text in language 1 alone.
class IndirectTextTest : public TextFixture {
protected:
    void SetUp() override
    {
        TextFixture::SetUp();
        texts = CTextManager::Instance();
        texts->Init();
        texts->AddTextContent(1, 0, 7, QStringLiteral("Pump"));
        texts->AddTextContent(2, 0, 7, QStringLiteral("Pumpe mit langem Namen"));
        texts->AddTextContent(1, 3, 7, QStringLiteral("Group three"));
        texts->SetCurLanguageID(1);
    }
    // Undoes SetUp in reverse, so that the languages and texts of one test do not reach the next.
    void TearDown() override
    {
        CTextManager::ResetForTesting();
        TextFixture::TearDown();
    }

    // Draws on a cleared image and returns the width of the ink, which is 0 when nothing was
    // drawn. With kOwnTextId the element uses the id given to SetTextID; another id is used as
    // passed.
    int DrawnWidth(CTextIndirectElem& text, uint16_t id, uint8_t group)
    {
        image.fill(Qt::white);
        QPainter dc(&image);
        QRect rect(0, 0, 200, 60);
        text.PrintText(dc, id, group, rect);
        dc.end();
        return InkBox(image).width();
    }

    CTextManager* texts = nullptr;
};

}  // namespace

TEST_F(IndirectTextTest, LanguageChangeIsReportedOnceAndTheTextReadAgain)
{
    CTextIndirectElem text;
    text.SetLogFont(Font(12));
    text.SetTextID(7);
    text.SetAlignment(0x12);
    text.SetUseTableColor(false);
    EXPECT_TRUE(text.IsRedrawText()) << "the first language counts as a change";
    // Asking has already taken note of the language, so the same change is not reported twice.
    EXPECT_FALSE(text.IsRedrawText());

    const int pump = DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0);
    EXPECT_GT(pump, 0);
    EXPECT_EQ(text.GetText(CTextIndirectElem::kOwnTextId, 0), QStringLiteral("Pump"));
    // Id and group are both passed here and select a different text from the element's own.
    EXPECT_EQ(text.GetText(7, 3), QStringLiteral("Group three"));

    texts->SetCurLanguageID(2);
    EXPECT_TRUE(text.IsRedrawText());
    EXPECT_FALSE(text.IsRedrawText()) << "once per change";
    EXPECT_GT(DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0), pump) << "the new language's text";
    EXPECT_EQ(text.GetText(7, 0), QStringLiteral("Pumpe mit langem Namen"));
}

// A text drawn before anyone asked already shows the current language: the
// next refresh of a screen just built must not draw it again.
TEST_F(IndirectTextTest, ATextDrawnInTheCurrentLanguageAsksForNoRedrawUntilTheLanguageChanges)
{
    CTextIndirectElem text;
    text.SetLogFont(Font(12));
    text.SetTextID(7);
    // Drawing takes note of the language just as asking does, so the first question afterwards
    // finds nothing changed.
    EXPECT_GT(DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0), 0);
    EXPECT_FALSE(text.IsRedrawText()) << "drawn in the current language";

    texts->SetCurLanguageID(2);
    EXPECT_TRUE(text.IsRedrawText());
    DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0);
    EXPECT_FALSE(text.IsRedrawText());

    // Drawn in one language, asked after a change and a change back: the text
    // on the screen is still the one to show.
    texts->SetCurLanguageID(1);
    texts->SetCurLanguageID(2);
    // The language last drawn is 2 and the current one is 2 again. The answer comes from comparing
    // them; a mark set at every change would ask for a needless redraw here.
    EXPECT_FALSE(text.IsRedrawText());
}

// A screen's refresh asks each text first and draws afterwards. A language
// change that comes between the ask and the draw of a neighbour whose grown
// rectangle overlaps this text draws this text in the new language clipped
// to the overlap only: the rest still shows the old language, and the change
// must still be reported so that the next refresh redraws the whole text.
TEST_F(IndirectTextTest, ATextDrawnOnlyInPartInTheNewLanguageStillAsksForItsRedraw)
{
    const QRect rect(0, 0, 200, 60);
    struct Case {
        const char* what;
        QRegion clip;
        bool redraw;
    };
    // The two strips matter because their bounding rectangle is the whole 200 x 60 area although
    // the middle is missing; a test of the bounds alone would take the text for fully drawn. The
    // third region reaches 5 pixels past the text on every side. An empty region stands for no
    // clipping.
    const Case cases[] = {
        {"clipped to a strip along its edge", QRegion(195, 0, 5, 60), true},
        {"clipped to two strips", QRegion(0, 0, 200, 3) + QRegion(0, 57, 200, 3), true},
        {"clipped to a region holding all of it", QRegion(-5, -5, 210, 70), false},
        {"unclipped", QRegion(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        texts->SetCurLanguageID(1);
        // A new element for each case, first drawn whole in language 1, so that what the previous
        // case noted cannot affect this one.
        CTextIndirectElem text;
        text.SetLogFont(Font(12));
        text.SetTextID(7);
        DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0);
        ASSERT_FALSE(text.IsRedrawText()) << "drawn whole in the first language";

        // The refresh asked before the change; the draw comes after it.
        texts->SetCurLanguageID(2);
        image.fill(Qt::white);
        QPainter dc(&image);
        if (!c.clip.isEmpty())
            dc.setClipRegion(c.clip);
        // PrintText may change the rectangle it is given, so it works on a copy.
        QRect drawn = rect;
        text.PrintText(dc, CTextIndirectElem::kOwnTextId, 0, drawn);
        dc.end();
        EXPECT_EQ(text.IsRedrawText(), c.redraw);
        if (c.redraw) {
            DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0);
            EXPECT_FALSE(text.IsRedrawText()) << "the whole text drawn once more settles it";
        }
    }
}

TEST_F(IndirectTextTest, MissingTextsDrawNothingAndHiddenTextsAnswerEmpty)
{
    CTextIndirectElem text;
    text.SetLogFont(Font(12));
    // No text was added under this id, so there is nothing to draw.
    text.SetTextID(99);
    EXPECT_EQ(DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0), 0);
    text.SetTextID(7);
    text.SetShowStatus(false);
    // Text 7 has content, but a hidden element returns an empty string even when asked directly.
    EXPECT_EQ(text.GetText(CTextIndirectElem::kOwnTextId, 0), QString());
    EXPECT_EQ(DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0), 0);
}

TEST_F(IndirectTextTest, ATextWithoutStyleInTheTableColourIsBlack)
{
    CTextIndirectElem text;
    text.SetLogFont(Font(12));
    text.SetTextID(7);
    text.SetFontColor(0x0000FF);
    // The colour is settled while drawing: the element still takes it from the table, finds no
    // style there, and its red is replaced by black.
    DrawnWidth(text, CTextIndirectElem::kOwnTextId, 0);
    EXPECT_EQ(text.GetFontColor(), 0u);
}

TEST_F(TextFixture, LightPrintingKeepsOneCentredLineInTheGivenColour)
{
    CTextDirectElem text;
    text.SetAlignment(0x12);  // top left: the light form ignores the top
    QPainter dc(&image);
    // The light form draws with the font already on the painter, so the caller has to select it.
    dc.setFont(*CFontBufferManager::GetInstance()->GetFontHandle(Font(12)));
    QRect rect(0, 0, 200, 60);
    // The colour comes as an argument, 0x0000FF being red as a COLORREF. Code 0x12 keeps only its
    // left part here, so the line stands in the vertical middle near y = 30.
    text.PrintTextLight(dc, QStringLiteral("light"), rect, 0x0000FF);
    dc.end();
    const QRect ink = InkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.left(), 10);
    EXPECT_NEAR(ink.center().y(), 30, 8);
    EXPECT_TRUE(HasPixel(image, qRgb(255, 0, 0)));
}

// Objects draw their frames and pictures around their texts with the
// painter's state as they set it: a text draws in its own colour, font and
// background and leaves pen, font, background and clip as it found them.
TEST_F(TextFixture, ATextDrawsInItsOwnLookAndLeavesThePaintersStateAsItFoundIt)
{
    struct Case {
        const char* what;
        QRect rect;
        bool opaque;
        bool xorMode;
        bool autoScale;
    } cases[] = {
        {"transparent", QRect(0, 0, 200, 60), false, false, false},
        {"on its background", QRect(0, 0, 200, 60), true, false, false},
        {"overflowing its rectangle (clipped)", QRect(20, 25, 30, 8), true, false, false},
        {"in XOR", QRect(0, 0, 200, 60), true, true, false},
        {"scaled to its rectangle", QRect(0, 0, 40, 60), true, false, true},
    };
    for (const Case& c : cases) {
        CTextDirectElem text;
        text.SetLogFont(Font(20));
        text.SetText(QStringLiteral("Pump"));
        text.SetFontColor(0x0000FF);  // red as COLORREF
        if (c.opaque)
            text.SetBkColor(0x00FF00);  // green
        text.SetbUseXORMode(c.xorMode);
        text.SetTextAutoScale(c.autoScale);

        image.fill(Qt::white);
        QPainter dc(&image);
        // The painter's colours differ from the text's red and green: a blue pen and a magenta
        // background. If either were used for the text, its colour would turn up in the image.
        const QPen pen(QColor(0, 0, 255), 3, Qt::DashLine);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(7);
        dc.setPen(pen);
        dc.setFont(font);
        dc.setBrush(Qt::yellow);
        // In opaque mode the painter would fill behind the glyphs with its own magenta if the text
        // did not set up its own background handling.
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(QColor(255, 0, 255));
        // Narrower than the 200 pixels of the image, so a text that removed or replaced the clip
        // would be noticed. The overflowing case sets its own clip in between.
        dc.setClipRect(QRect(0, 0, 190, 60));
        // Taken from the painter after the font was set, so both sides of the comparison come from
        // the painter.
        const QFont before = dc.font();
        QRect rect = c.rect;
        text.PrintText(dc, QString(), rect);

        EXPECT_EQ(dc.pen(), pen) << c.what;
        EXPECT_EQ(dc.font(), before) << c.what;
        EXPECT_EQ(dc.brush(), QBrush(Qt::yellow)) << c.what;
        EXPECT_EQ(dc.backgroundMode(), Qt::OpaqueMode) << c.what;
        EXPECT_EQ(dc.background(), QBrush(QColor(255, 0, 255))) << c.what;
        EXPECT_EQ(dc.clipRegion(), QRegion(0, 0, 190, 60)) << c.what;
        dc.end();
        // (XOR shows other colours: the text's XOR white.)
        if (!c.xorMode) {
            EXPECT_FALSE(HasPixel(image, qRgb(255, 0, 255)))
                << c.what << ": the painter's background is not the text's";
            EXPECT_FALSE(HasPixel(image, qRgb(0, 0, 255)))
                << c.what << ": the painter's pen is not the text's";
            // Red must appear in the cases without XOR, which also shows that the two checks above
            // were not met by an empty image. Green must appear exactly when a background colour
            // was set.
            EXPECT_TRUE(HasPixel(image, qRgb(255, 0, 0))) << c.what;
            EXPECT_EQ(HasPixel(image, qRgb(0, 255, 0)), c.opaque) << c.what;
        }
    }
}
