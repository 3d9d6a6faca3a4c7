/*
 * Checks the text, date, navigator, row number and hosted-object cells: what they print for valid,
 * invalid, short and overlong input, and when they repaint, change colour or let an alternate cell
 * serve. A test sets a value with SetData and draws the cell on a small canvas, then reads the log
 * of the recording text element, a pixel or the cell's own state. Many checks depend on a draw in
 * between, since drawing is what clears a cell's need to repaint. The hosted object reports
 * through a log of its own that outlives it.
 */
#include "vistel/tests/grids/CellFixture.h"

#include "kernit/resources/TextManager.h"
#include "kernit/resources/Unicode.h"
#include "testsupport/CodePageWriter.h"
#include "vistel/grids/CellCharObj.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellLogNumObj.h"
#include "vistel/grids/CellNaviGrTextObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/GridCases.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace celltest;

namespace {

constexpr COLORREF kDefaultBackground = 0x00FFFFFF;
constexpr COLORREF kDefaultText = 0x00000000;

// A cell as a builder makes it: its text element, default colours and a
// rectangle at the canvas's origin.
template <typename Cell>
void Prepare(Cell& cell, std::vector<Printed>* log)
{
    // The element writes to the caller's log through a bare pointer, so the log must live longer
    // than the cell.
    cell.SetTextElem(new RecordingText(log));
    cell.SetDefaultBkColor(kDefaultBackground);
    cell.SetDefaultFontColor(kDefaultText);
    cell.RestoreDefaultColors();
    cell.SetRect(0, 0, 100, 20);
}

// The bytes of a navigator value.
std::vector<uint8_t> NavigatorValue(uint16_t textId, uint8_t group, uint32_t level)
{
    // Bytes 0 and 1 hold the text id, byte 2 the group, and 4 to 7 the level; byte 3 stays zero.
    // Text 40, group 5, level 3 is 28 00 05 00 03 00 00 00 in hex on a little-endian machine.
    std::vector<uint8_t> bytes(8, 0);
    std::memcpy(bytes.data(), &textId, 2);
    bytes[2] = group;
    std::memcpy(bytes.data() + 4, &level, 4);
    return bytes;
}

// Level 0 prints "ALL" and any other level one dash each, up to kMaxPrefix. The alternate takes
// over only when the group is zero and the level is not: level 0 with group 0 is still served by
// the navigator cell itself.
TEST(CellObjTest, NavigatorCellShowsTheGroupLevel)
{
    struct Case {
        uint32_t level;
        uint8_t group;
        QString prefix;
        bool alternateServes;
    };
    for (const Case& c :
         {Case{3, 5, "---", false}, Case{0, 5, "ALL", false}, Case{0, 0, "ALL", false},
          Case{2, 0, "--", true},
          // A level no group tree has draws a bounded prefix.
          Case{0xFFFFFFFF, 5, QString(int(CCellNaviGrTextObj::kMaxPrefix), '-'), false}}) {
        SCOPED_TRACE(c.prefix.toStdString() + " level " + std::to_string(c.level));
        std::vector<Printed> log;
        std::vector<Printed> alternateLog;
        CCellNaviGrTextObj cell(nullptr, 0);
        Prepare(cell, &log);
        auto* alternate = new CCellIndTextObj(nullptr, 0);
        // A separate log, so that an empty main log shows the navigator cell itself printed
        // nothing.
        alternate->SetTextElem(new RecordingText(&alternateLog));
        cell.SetAltComponent(alternate, true);
        cell.SetRect(0, 0, 100, 20);

        // As the navigator row feeds it.
        cell.SetActiveInChain(true);
        const std::vector<uint8_t> value = NavigatorValue(40, c.group, c.level);
        cell.SetData(value.data(), uint32_t(value.size()), true);
        Canvas canvas;
        canvas.Draw(cell);
        EXPECT_EQ(cell.IsActive(), !c.alternateServes);
        if (c.alternateServes) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            // Prefix, text id and group arrive together in a single print call.
            EXPECT_EQ(log[0].text, c.prefix);
            EXPECT_EQ(log[0].textId, 40);
            EXPECT_EQ(log[0].group, c.group);
        }
    }
}

// An invalid field shows one '#' for each of maxChars, here four. Swapping works within pairs of
// bytes, so B A D C reads ABCD. The byte length is not simply the number of characters shown: in
// the last row it is 2, and four of the six bytes are expected.
TEST(CellObjTest, CharacterCellText)
{
    struct Case {
        const char* name;
        uint8_t maxChars;
        uint16_t byteLength;
        bool swapBytes;
        std::vector<uint8_t> bytes;
        bool valid;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"not valid", 4, 8, false, {}, false, "####"},
        {"swapped word", 4, 2, true, {'B', 'A'}, true, "AB"},
        {"swapped words", 8, 4, true, {'B', 'A', 'D', 'C'}, true, "ABCD"},
        {"cut to maxChars", 3, 8, false, {'A', 'B', 'C', 'D', 'E', 'F'}, true, "ABC"},
        // A field shorter than the cell's length and without a terminator:
        // only its own bytes are read.
        {"short unterminated field", 20, 64, false, {'A', 'B', 'C', 'D'}, true, "ABCD"},
        {"longer than the cell", 20, 2, false, {'A', 'B', 'C', 'D', 'E', 'F'}, true, "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Printed> log;
        CCellCharObj cell(nullptr, 0, c.maxChars, c.byteLength, c.swapBytes, nullptr);
        Prepare(cell, &log);
        // Exactly the field's bytes, on the heap, so that a read past them
        // is caught.
        auto field = std::make_unique<uint8_t[]>(std::max<size_t>(c.bytes.size(), 1));
        std::copy(c.bytes.begin(), c.bytes.end(), field.get());
        // The size passed is the field's real one, zero for the empty row, although one byte was
        // allocated there.
        cell.SetData(field.get(), uint32_t(c.bytes.size()), c.valid);
        Canvas canvas;
        canvas.Draw(cell);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, c.shown);
    }
}

// The synthetic page maps 0x80 and 0x81 to the first two Cyrillic capitals, which the real
// Windows-1251 has at 0xC0 and 0xC1. The expected text can therefore come only from the page
// passed in, not from a system conversion. The zero byte ends the text and is not shown.
TEST(CellObjTest, CharacterCellReadsThroughTheProjectCodePage)
{
    CUnicode page;
    ASSERT_TRUE(page.Initialize(
        1251, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(1251))));
    std::vector<Printed> log;
    // The cell is given the page's address, so the page is declared first and outlives it.
    CCellCharObj cell(nullptr, 0, 10, 4, false, &page);
    Prepare(cell, &log);
    const uint8_t bytes[] = {0x80, 0x81, 'x', 0};
    cell.SetData(bytes, sizeof bytes, true);
    Canvas canvas;
    canvas.Draw(cell);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, QString::fromUtf8("АБx"));
}

TEST(CellObjTest, TextAndNumberCells)
{
    // The cases below keep plain pointers into these vectors and into number, so none of them may
    // be resized or go out of scope before the loop ends.
    std::vector<char16_t> unterminated = {u'a', u'b', u'c'};
    std::vector<char16_t> longText(300, u'x');
    longText.push_back(0);
    struct Case {
        const char* name;
        std::function<CCellObj*()> make;
        const void* data;
        uint32_t size;
        bool valid;
        QString shown;
    };
    const uint16_t number = 417;
    // Sizes are in bytes, two for each char16_t: three characters are 6 bytes, and the long text
    // is 301 units with its terminator, 602 bytes, of which 249 characters are shown.
    const std::vector<Case> cases = {
        {"fixed text without terminator", [] { return new CCellTextObj(nullptr, 0); },
         unterminated.data(), 6, true, "abc"},
        {"fixed text cut", [] { return new CCellTextObj(nullptr, 0); }, longText.data(),
         uint32_t(longText.size() * 2), true, QString(249, 'x')},
        {"fixed text not valid", [] { return new CCellTextObj(nullptr, 0); }, nullptr, 0, false,
         "#"},
        {"row number", [] { return new CCellRowNumObj(nullptr, 0); }, &number, 2, true, "417"},
        {"row number not valid", [] { return new CCellRowNumObj(nullptr, 0); }, nullptr, 0, false,
         "#"},
        {"log number", [] { return new CCellLogNumObj(nullptr, 0); }, &number, 2, true, "417"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Printed> log;
        std::unique_ptr<CCellObj> cell(c.make());
        // An unchecked cast: a cell added to the table must derive from CCellTextBase.
        static_cast<CCellTextBase*>(cell.get())->SetTextElem(new RecordingText(&log));
        cell->SetRect(0, 0, 100, 20);
        cell->SetData(c.data, c.size, c.valid);
        Canvas canvas;
        canvas.Draw(*cell);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, c.shown);
    }

    // A log number that is not valid keeps the number shown.
    std::vector<Printed> log;
    CCellLogNumObj cell(nullptr, 0);
    Prepare(cell, &log);
    cell.SetData(&number, 2, true);
    // The invalid value arrives before any draw, so the one print that follows must still carry
    // the 417 set just before it.
    cell.SetData(nullptr, 0, false);
    Canvas canvas;
    canvas.Draw(cell);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "417");
}

class DateCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* property = new CDateProperty(0x11, 0);
        // For a date it is the property's text element that prints, so the recorder goes there and
        // not on the cell.
        property->SetTextElem(new RecordingText(&log));
        cell.SetDateProperty(property);
        // COLORREF has red in its low byte, so this background is the qRgb(255, 0, 0) that the
        // pixel check expects.
        cell.SetDefaultBkColor(0x0000FF);
        cell.RestoreDefaultColors();
        cell.SetRect(0, 0, 100, 20);
    }
    // Sets the value and draws; answers what was printed.
    std::vector<Printed> Show(std::vector<uint8_t> value)
    {
        // Cleared first, so an empty answer means that this very call printed nothing.
        log.clear();
        cell.SetData(value.data(), uint32_t(value.size()), true);
        canvas.Draw(cell);
        return log;
    }

    // Declared before the cell because members are destroyed in reverse order: the recorder's
    // target has to be there until the cell is gone.
    std::vector<Printed> log;
    CCellDateObj cell{nullptr, 0};
    Canvas canvas;
};

// The six bytes are year from 2000, month, day, hour, minute and second, so 24 3 5 14 7 9 is
// 2024/03/05 14:07:09. The bad rows break one limit each: month 13, day 32, hour 24, minute 60 and
// month 0.
TEST_F(DateCellTest, OutOfRangeDateShowsOnlyTheBackgroundAndKeepsTheStoredDate)
{
    std::vector<Printed> printed = Show({24, 3, 5, 14, 7, 9});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, "2024/03/05 14:07:09");
    const std::optional<std::time_t> stored = cell.GetTime();
    ASSERT_TRUE(stored);

    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{24, 13, 5, 14, 7, 9},
                                            {24, 3, 32, 14, 7, 9},
                                            {24, 3, 5, 24, 7, 9},
                                            {24, 3, 5, 14, 60, 9},
                                            {24, 0, 5, 14, 7, 9}}) {
        SCOPED_TRACE(int(bad[1]));
        // Whitened for each row, so the red pixel proves that this bad value repainted the
        // background.
        canvas.image.fill(Qt::white);
        EXPECT_TRUE(Show(bad).empty());
        EXPECT_EQ(canvas.image.pixel(50, 10), qRgb(255, 0, 0));
        // The last good time survives a bad value. That is why the next step matters: the date set
        // there equals the stored one and must be drawn all the same.
        EXPECT_EQ(cell.GetTime(), stored);
    }

    // The next equal value comes back.
    printed = Show({24, 3, 5, 14, 7, 9});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, "2024/03/05 14:07:09");
    // The same value again is not drawn again.
    EXPECT_TRUE(Show({24, 3, 5, 14, 7, 9}).empty());

    // Selected, the date prints in the selection colour.
    canvas.painter.setPen(Qt::black);
    cell.Selected(0x808080, 0x0000FF);
    // The date shown is the same as before, and the step above proved that such a value is not
    // drawn again unless something forces it.
    cell.Invalidate();
    printed = Show({24, 3, 5, 14, 7, 9});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].pen, qRgb(255, 0, 0));
}

// The first four bytes decide whether there is a date: with those at zero the cell is empty even
// though minute 7 and second 9 are set.
TEST_F(DateCellTest, ShortFieldReadsZeroForTheMissingBytes)
{
    // Four bytes only: minute and second read as zero, nothing past them.
    auto field = std::make_unique<uint8_t[]>(4);
    const uint8_t bytes[] = {24, 12, 31, 23};
    std::copy(std::begin(bytes), std::end(bytes), field.get());
    cell.SetData(field.get(), 4, true);
    canvas.Draw(cell);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "2024/12/31 23:00:00");
    // The first four bytes zero mean no date.
    EXPECT_TRUE(Show({0, 0, 0, 0, 7, 9}).empty());
    EXPECT_TRUE(cell.IsEmptyComponent());
}

class TextTableCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTextManager* texts = CTextManager::Instance();
        texts->Init();
        auto* style = new _tagTEXTSTYLE;
        style->color = 0x123456;
        // The style is filed under group 2 and text 7, the pair the valid value of the test names.
        // A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(texts->AddTextStyle(2, 7, style));
    }
    // The manager is a single shared instance, so without this reset the style would still be
    // there for later tests.
    void TearDown() override { CTextManager::ResetForTesting(); }
};

// The value is two words, the text id and then a word whose low byte is the group: 0x0302 names
// group 2, and the 3 above it must not reach the printed group. Group zero hands the cell over to
// the alternate, and a later value with a group takes it back.
TEST_F(TextTableCellTest, IndirectTextOfGroupZeroLetsTheAlternateServe)
{
    std::vector<Printed> log;
    CCellIndTextObj cell(nullptr, 0);
    cell.SetTextElem(new RecordingText(&log));
    auto* alternate = new CCellTextObj(nullptr, 0);
    cell.SetAltComponent(alternate, true);
    cell.SetRect(0, 0, 100, 20);

    const uint16_t noText[] = {7, 0};
    cell.SetData(noText, sizeof noText, true);
    EXPECT_FALSE(cell.IsActive());
    EXPECT_TRUE(alternate->IsActive());

    const uint16_t text[] = {7, 0x0302};
    cell.SetData(text, sizeof text, true);
    EXPECT_TRUE(cell.IsActive());
    Canvas canvas;
    canvas.Draw(cell);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].textId, 7);
    EXPECT_EQ(log[0].group, 2);
    // The text's own colour from the table.
    EXPECT_EQ(log[0].color, 0x123456u);
    // The colour from the table also becomes the cell's default, not just the colour of one print.
    EXPECT_EQ(cell.GetDefaultFontColor(), 0x123456u);

    // Without an alternate the cell serves whatever the group.
    CCellIndTextObj single(nullptr, 0);
    single.SetData(noText, sizeof noText, true);
    EXPECT_TRUE(single.IsActive());
}

// A change is judged by the case index and not by the colours. Index 1 given again with other
// colours leaves both the colours and the redraw flag alone, and kNoCase ignores the colours
// passed with it.
TEST(CellObjTest, CaseColoursChangeOnlyOnAnotherCase)
{
    std::vector<Printed> log;
    CCellRowNumObj cell(nullptr, 0);
    Prepare(cell, &log);
    const uint16_t number = 3;
    cell.SetData(&number, 2, true);
    Canvas canvas;
    canvas.Draw(cell);
    ASSERT_FALSE(cell.IsRedraw());

    cell.ApplyCaseColors(CAbstractCase::kNoCase, 0x111111, 0x222222);
    EXPECT_FALSE(cell.IsRedraw());
    EXPECT_EQ(cell.GetBkClr(), kDefaultBackground);

    cell.ApplyCaseColors(1, 0x111111, 0x222222);
    EXPECT_TRUE(cell.IsRedraw());
    EXPECT_EQ(cell.GetBkClr(), 0x111111u);
    EXPECT_EQ(cell.GetTextElem()->GetFontColor(), 0x222222u);
    // Drawn to clear the redraw flag; otherwise the check after the repeated case could not tell
    // an old request from a new one.
    canvas.Draw(cell);
    cell.ApplyCaseColors(1, 0x333333, 0x444444);
    EXPECT_FALSE(cell.IsRedraw());
    EXPECT_EQ(cell.GetBkClr(), 0x111111u);

    cell.ApplyCaseColors(CAbstractCase::kNoCase, 0, 0);
    EXPECT_EQ(cell.GetBkClr(), kDefaultBackground);
    EXPECT_EQ(cell.GetTextElem()->GetFontColor(), kDefaultText);

    // Made empty: the value goes and the default colours return.
    cell.ApplyCaseColors(2, 0x111111, 0x222222);
    cell.SetEmptyComponent(true);
    EXPECT_EQ(cell.GetBkClr(), kDefaultBackground);
    QString text;
    EXPECT_TRUE(cell.GetText(text));
}

// The data kind serves as the cell's column here: 3 lies outside 4 to 6, so nothing is printed,
// and inside 2 to 6, so the cell is drawn again.
TEST(CellObjTest, UnfixedCellStopsDrawingOutsideTheScrolledColumns)
{
    std::vector<Printed> log;
    CCellRowNumObj cell(nullptr, 0);
    Prepare(cell, &log);
    cell.SetFixedArea(false);
    cell.SetDataKind(3);
    const uint16_t number = 8;
    cell.SetData(&number, 2, true);
    Canvas canvas;
    canvas.Draw(cell);
    ASSERT_EQ(log.size(), 1u);

    cell.SetVisibleColumns(4, 6, 0, 0);
    canvas.Draw(cell);
    EXPECT_EQ(log.size(), 1u);
    // Coming back, it is drawn again without a new value.
    cell.SetVisibleColumns(2, 6, 0, 0);
    canvas.Draw(cell);
    EXPECT_EQ(log.size(), 2u);
    // A fixed cell is always shown.
    cell.SetFixedArea(true);
    EXPECT_TRUE(cell.IsColumnVisible());
}

// What a graphic object hosted by a cell was told; it outlives the object.
struct HostedLog {
    bool changed = false;
    int draws = 0;
    int closes = 0;
    // Starts as a non-null marker that is never dereferenced, so a null found later means the cell
    // really passed null.
    void* device = reinterpret_cast<void*>(1);
    std::vector<uint8_t> rect;
};

// Stands in for a real graphic object: it draws nothing, counts the calls, and answers
// MakeDrawRegion with a flag the test switches.
class HostedObject : public CGraphic {
public:
    explicit HostedObject(HostedLog* log) : CGraphic(nullptr, 0), m_log(log) {}
    bool MakeDrawRegion(QRegion*, bool) override { return m_log->changed; }
    void Draw(const QRegion*) override { ++m_log->draws; }
    void Close() override { ++m_log->closes; }
    uint32_t SetObjectData(uint32_t code, uint32_t type, const uint8_t* data) override
    {
        // The data are the bytes of the pointer itself, so they are copied into a pointer variable
        // rather than kept as an address.
        if (code == CCellDelegateDCObj::kCellData && type == CCellDelegateDCObj::kCellDevice)
            std::memcpy(&m_log->device, data, sizeof m_log->device);
        // Reads a fixed ten bytes, so the sender has to supply at least that many.
        if (code == CCellDelegateDCObj::kCellData && type == CCellDelegateDCObj::kCellRect)
            m_log->rect.assign(data, data + 10);
        return 0;
    }

private:
    HostedLog* m_log;
};

// The log and the text are declared outside the inner block, so they can still be checked once the
// cell is destroyed. The rectangle arrives as 16-bit little-endian numbers followed by a zero
// word: x 0x0102 becomes 02 01.
TEST(CellObjTest, HostedObjectCellHandsTheObjectItsFieldAndRectangle)
{
    HostedLog hosted;
    char16_t text[] = u"abc";
    {
        CCellDelegateDCObj cell(nullptr, 0, new HostedObject(&hosted));
        cell.SetRect(0x0102, 3, 40, 20);
        EXPECT_EQ(hosted.rect, (std::vector<uint8_t>{0x02, 0x01, 3, 0, 40, 0, 20, 0, 0, 0}));

        struct Case {
            const char* name;
            bool filled, valid;
            void* device;
            bool empty;
        };
        // Both an invalid field and an unfilled record withdraw the pointer, but only the unfilled
        // record makes the cell empty. The valid row in between shows that the pointer is handed
        // over again afterwards.
        for (const Case& c : {Case{"valid", true, true, text, false},
                              Case{"not valid", true, false, nullptr, false},
                              Case{"again", true, true, text, false},
                              Case{"unfilled", false, true, nullptr, true}}) {
            SCOPED_TRACE(c.name);
            FieldRecord record(c.filled, c.valid);
            // The field holds the address of the text, not its characters; the cast makes SetValue
            // store a void pointer.
            record.SetValue(1, static_cast<void*>(text));
            cell.SetData(&record);
            EXPECT_EQ(hosted.device, c.device);
            EXPECT_EQ(cell.IsEmptyComponent(), c.empty);
        }

        Canvas canvas;
        canvas.Draw(cell);
        EXPECT_EQ(hosted.draws, 1);
        // The object's own change repaints the cell.
        QRegion region;
        // Nothing has changed since the draw, so the cell asks for no repaint until the object's
        // own flag is raised.
        EXPECT_FALSE(cell.MakeDrawRegion(&region, true));
        hosted.changed = true;
        EXPECT_TRUE(cell.MakeDrawRegion(&region, true));

        FieldRecord record;
        record.SetValue(1, static_cast<void*>(text));
        // Hands over a live pointer again, because the loop ended with null and the check after
        // the block would otherwise pass without the cell doing anything.
        cell.SetData(&record);
        ASSERT_EQ(hosted.device, text);
    }
    // Going, the cell withdraws the field and closes the object.
    EXPECT_EQ(hosted.device, nullptr);
    EXPECT_EQ(hosted.closes, 1);
}

}  // namespace
