/*
 * Checks how numeric cells turn raw bytes or record fields into printed text, colours and
 * repaints. A test makes a cell with Make, gives it a formatter of its own or lets it borrow one
 * from the grid by the key in front of the value, then calls SetData and draws it on the canvas.
 * The recording text element appends what was printed to a log the test holds, and the assertions
 * read that log, the cell's state or single pixels. The formatter or the rent mode is set before
 * the first SetData.
 */
#include "vistel/tests/grids/CellFixture.h"
#include "vistel/tests/grids/GridFixture.h"

#include "kernit/resources/AbstractNumProp.h"
#include "vistel/grids/CellNumObj.h"
#include "vistel/grids/CellNumTmplObj.h"
#include "vistel/grids/GridCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace celltest;

namespace {

constexpr COLORREF kDefaultBackground = 0x00FFFFFF;
constexpr COLORREF kDefaultText = 0x00000000;

// A number-format key: the low byte, then integer and fraction digits.
constexpr uint64_t Key(uint8_t low, uint8_t digits = 6, uint8_t places = 0)
{
    // Key(0x21, 5) is 0x21 | 5 << 8 = 0x0521, while the default six digits give 0x0621, so the
    // same low byte with other digits makes a different key.
    return uint64_t(low) | uint64_t(digits) << 8 | uint64_t(places) << 16;
}

// A rented value: the key, then four value bytes.
std::vector<uint8_t> Rented(uint64_t key, uint32_t value)
{
    // Filled by memcpy rather than from a struct, which would usually be padded to sixteen bytes.
    // The bytes go in host order, so on a little-endian machine the key's low byte comes first.
    std::vector<uint8_t> bytes(12);
    std::memcpy(bytes.data(), &key, 8);
    std::memcpy(bytes.data() + 8, &value, 4);
    return bytes;
}

// Cells of a grid that lends them its formatters.
class NumericCellTest : public ::testing::Test {
protected:
    // The text element keeps a bare pointer to the log, so the log has to outlive the cell; the
    // tests declare it first.
    template <typename Cell>
    std::unique_ptr<Cell> Make(std::vector<Printed>* log)
    {
        auto cell = std::make_unique<Cell>(nullptr, 0);
        cell->SetTextElem(new RecordingText(log));
        cell->SetOwnerGrid(&grid);
        cell->SetDefaultBkColor(kDefaultBackground);
        cell->SetDefaultFontColor(kDefaultText);
        // Must follow the two default setters, since it makes the defaults current.
        cell->RestoreDefaultColors();
        cell->SetRect(0, 0, 100, 20);
        return cell;
    }
    // Six digits and no places match the defaults of Key. A gtest ASSERT cannot be used in a
    // function that returns a value, so a failed creation is only recorded and the test runs on
    // with the pointer as it stands.
    static CAbstractNumProp* Formatter(uint8_t type, uint8_t format)
    {
        CAbstractNumProp* formatter = nullptr;
        EXPECT_TRUE(CAbstractNumProp::CreateNumericProp(type, format, 6, 0, false, &formatter));
        return formatter;
    }

    // The cells are locals of the test bodies, so they are gone before the fixture destroys this
    // grid and the formatters they borrowed from it.
    gridtest::TestGrid grid{nullptr, false, 1, 2};
    Canvas canvas;
};

// In these rows the low four bits of the key are the type and the next four give the size as a
// power of two: 0x21 is type 1 with 1 << 2 = 4 bytes, 0x12 is type 2 with 1 << 1 = 2 bytes. For
// 0x12 the value 0xFFFF1234 must show 0x1234 = 4660; the 0xFFFF above it is filler that would
// change the number if it were read.
TEST_F(NumericCellTest, RentedKeyNamesTypeAndSize)
{
    struct Case {
        uint8_t low;
        uint8_t type, size;
        uint32_t value;
        QString shown;
    };
    // Value bytes past the key's size are not the value's.
    for (const Case& c : {Case{0x21, 1, 4, uint32_t(-123456), "-123456"},
                          Case{0x12, 2, 2, 0xFFFF1234, "4660"}, Case{0x03, 3, 1, 0xFFFFFF42, ""}}) {
        SCOPED_TRACE(int(c.low));
        std::vector<Printed> log;
        auto cell = Make<CCellNumObj>(&log);
        cell->RentNumericProp(true);
        const std::vector<uint8_t> value = Rented(Key(c.low), c.value);
        cell->SetData(value.data(), uint32_t(value.size()), true);
        EXPECT_EQ(cell->GetValueType(), c.type);
        EXPECT_EQ(cell->GetByteSize(), c.size);
        // The same pointer, not merely an equal format, shows that the cell borrowed the formatter
        // instead of building one.
        EXPECT_EQ(cell->GetNumericProperty(), grid.GetNumericProperty(Key(c.low)));
        canvas.Draw(*cell);
        // A key the grid has no formatter for shows the background only.
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text.trimmed(), c.shown);
    }
}

// The cell first draws a proper value, so the second step shows that a key of 0xFF empties a cell
// that already had something to show.
TEST_F(NumericCellTest, RentedKeyStartingFFIsEmpty)
{
    std::vector<Printed> log;
    auto cell = Make<CCellNumObj>(&log);
    cell->RentNumericProp(true);
    std::vector<uint8_t> value = Rented(Key(0x21), 7);
    cell->SetData(value.data(), uint32_t(value.size()), true);
    canvas.Draw(*cell);
    ASSERT_EQ(log.size(), 1u);

    value = Rented(Key(0xFF), 7);
    cell->SetData(value.data(), uint32_t(value.size()), true);
    EXPECT_TRUE(cell->IsEmptyComponent());
    // Painted black first, so the white pixel checked below can only come from this repaint.
    canvas.image.fill(Qt::black);
    canvas.Draw(*cell);
    // Repainted as background only.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(canvas.image.pixel(50, 10), qRgb(255, 255, 255));
}

// The two values differ but their keys are equal, so both cells must hold one pointer. Closing one
// cell explicitly and destroying both at the end of the block covers both ways a cell could
// wrongly free what it borrowed.
TEST_F(NumericCellTest, EqualKeysShareOneFormatterThatNoCellDeletes)
{
    std::vector<Printed> log;
    const std::vector<uint8_t> first = Rented(Key(0x21, 5), 1);
    const std::vector<uint8_t> second = Rented(Key(0x21, 5), 2);
    CAbstractNumProp* shared = nullptr;
    {
        auto a = Make<CCellNumObj>(&log);
        auto b = Make<CCellNumObj>(&log);
        a->RentNumericProp(true);
        b->RentNumericProp(true);
        a->SetData(first.data(), 12, true);
        b->SetData(second.data(), 12, true);
        shared = a->GetNumericProperty();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(b->GetNumericProperty(), shared);
        EXPECT_TRUE(a->IsBorrowed());
        // Another key borrows another formatter; the first stays the grid's.
        const std::vector<uint8_t> other = Rented(Key(0x12, 5), 3);
        b->SetData(other.data(), 12, true);
        EXPECT_NE(b->GetNumericProperty(), shared);
        a->Close();
    }
    // The grid's formatter outlives the cells.
    EXPECT_EQ(grid.GetNumericProperty(Key(0x21, 5)), shared);
    QString text;
    const int32_t value = 5;
    // Using the formatter, rather than only comparing its address, also catches one that was
    // deleted while the grid still kept the pointer.
    shared->ValueToString(&value, 4, true, &text);
    EXPECT_EQ(text.trimmed(), "5");

    // A formatter given to a cell is the cell's: it goes with the cell.
    auto owner = Make<CCellNumObj>(&log);
    owner->SetNumericProperty(Formatter(0x21, 1));
    EXPECT_FALSE(owner->IsBorrowed());
    // Null does not take the formatter away: the cell must still have one afterwards.
    owner->SetNumericProperty(nullptr);
    EXPECT_NE(owner->GetNumericProperty(), nullptr);
}

// How many times each kind of numeric cell draws a sequence of values.
TEST_F(NumericCellTest, UnchangedValueDrawsOnceAndNaNAlways)
{
    // NaN compares unequal even to itself, so a cell that compares by value sees a new value each
    // time and three settings give three draws.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CAbstractCellNumObj>(std::vector<Printed>*)> make;
        std::vector<std::vector<uint8_t>> values;
        // Expected number of prints over the whole sequence. The first value has to be drawn even
        // when it is zero, so a cell may not take it for an unchanged starting value.
        size_t draws;
    };
    // The argument's type decides the length: 0u gives four bytes, uint16_t(0) gives two. That
    // length is passed on to SetData as the size.
    auto bytesOf = [](auto value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    auto numCell = [this](std::vector<Printed>* log) -> std::unique_ptr<CAbstractCellNumObj> {
        auto cell = Make<CCellNumObj>(log);
        // This cell class is told its type and size at run time, while CCellNumTmplObj has them
        // from its template argument.
        cell->SetTypeSize(0x22, 4);
        cell->SetNumericProperty(Formatter(0x22, 2));
        return cell;
    };
    auto wordCell = [this](std::vector<Printed>* log) -> std::unique_ptr<CAbstractCellNumObj> {
        auto cell = Make<CCellNumTmplObj<uint16_t>>(log);
        cell->SetNumericProperty(Formatter(0x12, 2));
        return cell;
    };
    auto floatCell = [this](std::vector<Printed>* log) -> std::unique_ptr<CAbstractCellNumObj> {
        auto cell = Make<CCellNumTmplObj<float>>(log);
        cell->SetNumericProperty(Formatter(0x24, 7));
        return cell;
    };
    const std::vector<Case> cases = {
        {"zero start value twice", numCell, {bytesOf(0u), bytesOf(0u)}, 1},
        {"same value twice", numCell, {bytesOf(7u), bytesOf(7u)}, 1},
        {"new value", numCell, {bytesOf(7u), bytesOf(8u)}, 2},
        {"word zero twice", wordCell, {bytesOf(uint16_t(0)), bytesOf(uint16_t(0))}, 1},
        {"float same", floatCell, {bytesOf(1.5f), bytesOf(1.5f)}, 1},
        {"float NaN", floatCell, {bytesOf(nan), bytesOf(nan), bytesOf(nan)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Printed> log;
        auto cell = c.make(&log);
        for (const std::vector<uint8_t>& value : c.values) {
            // Drawn after each setting, because two settings before one draw would print once
            // whether or not the value had changed.
            cell->SetData(value.data(), uint32_t(value.size()), true);
            canvas.Draw(*cell);
        }
        EXPECT_EQ(log.size(), c.draws);
    }
}

// A case on a 32-bit value: it holds from a bound up.
class AtLeast : public CAbstractCase {
public:
    AtLeast(int32_t bound, COLORREF background, COLORREF text) : m_bound(bound)
    {
        SetColors(background, text);
    }
    // The value comes as untyped bytes, so memcpy avoids any need for alignment. The caller must
    // supply at least four bytes.
    bool Check(const void* value) override
    {
        int32_t v = 0;
        std::memcpy(&v, value, 4);
        return v >= m_bound;
    }

private:
    int32_t m_bound;
};

// The order of the cases decides: 150 meets both bounds and takes index 0, 50 fails 100 and takes
// index 1, 5 meets neither. One cell goes through all the steps, so the third also shows the
// default colours coming back after a case.
TEST_F(NumericCellTest, RecordValueTakesTheFirstMatchingCase)
{
    grid.SetColumnConstraints(0,
                              new std::vector<CAbstractCase*>{new AtLeast(100, 0x0000FF, 0x00FF00),
                                                              new AtLeast(10, 0x00FFFF, 0xFF0000)});
    std::vector<Printed> log;
    auto cell = Make<CCellNumTmplObj<int32_t>>(&log);
    cell->SetNumericProperty(Formatter(0x21, 1));

    struct Step {
        int32_t value;
        bool valid;
        uint16_t index;
        COLORREF background;
        COLORREF text;
        QString shown;
    };
    for (const Step& s :
         {Step{150, true, 0, 0x0000FF, 0x00FF00, "150"},
          Step{50, true, 1, 0x00FFFF, 0xFF0000, "50"},
          Step{5, true, CAbstractCase::kNoCase, kDefaultBackground, kDefaultText, "5"},
          // Not valid: the invalid form, no case looked at.
          Step{500, false, CAbstractCase::kNoCase, kDefaultBackground, kDefaultText, "######"}}) {
        SCOPED_TRACE(s.value);
        FieldRecord record(true, s.valid);
        record.SetValue(0, s.value);
        cell->SetData(&record);
        EXPECT_EQ(cell->GetCaseIndex(), s.index);
        EXPECT_EQ(cell->GetBkClr(), s.background);
        EXPECT_EQ(cell->GetTextElem()->GetFontColor(), s.text);
        // Emptied before each draw, so that the log holds this step's print alone.
        log.clear();
        canvas.Draw(*cell);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text.trimmed(), s.shown);
    }

    // An unfilled record empties the cell: background only.
    FieldRecord unfilled(false);
    cell->SetData(&unfilled);
    EXPECT_TRUE(cell->IsEmptyComponent());
    log.clear();
    canvas.Draw(*cell);
    EXPECT_TRUE(log.empty());
}

// Runs once with a borrowed formatter and once with the cell's own. COLORREF keeps blue in its
// high byte, so 0x00FF0000 is expected as qRgb(0, 0, 255).
TEST_F(NumericCellTest, SelectedNumberDrawsInTheSelectionColour)
{
    constexpr COLORREF kSelectedText = 0x00FF0000;
    for (bool rented : {false, true}) {
        SCOPED_TRACE(rented);
        std::vector<Printed> log;
        std::unique_ptr<CAbstractCellNumObj> cell;
        if (rented) {
            auto num = Make<CCellNumObj>(&log);
            num->RentNumericProp(true);
            const std::vector<uint8_t> value = Rented(Key(0x21), 9);
            num->SetData(value.data(), 12, true);
            cell = std::move(num);
        } else {
            auto word = Make<CCellNumTmplObj<uint16_t>>(&log);
            word->SetNumericProperty(Formatter(0x12, 2));
            const uint16_t value = 9;
            word->SetData(&value, 2, true);
            cell = std::move(word);
        }
        // The grid's area pen is black.
        canvas.painter.setPen(Qt::black);
        cell->Selected(0x00808080, kSelectedText);
        canvas.Draw(*cell);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].pen, qRgb(0, 0, 255));
        EXPECT_EQ(canvas.image.pixel(1, 1), qRgb(0x80, 0x80, 0x80));

        cell->Deselected();
        // The value has not changed, so the cell is marked for drawing explicitly. The second
        // print must use the black area pen, which shows that the selection colour did not stay
        // behind in the painter.
        cell->Invalidate();
        canvas.Draw(*cell);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].pen, qRgb(0, 0, 0));
    }
}

// The field is stretched to twenty bytes, more than the twelve of key and value. The key asks for
// two bytes, so of 0xFFFF0309 only 0x0309 = 777 counts.
TEST_F(NumericCellTest, RentedRecordValueBorrowsByItsKey)
{
    std::vector<Printed> log;
    auto cell = Make<CCellNumObj>(&log);
    cell->RentNumericProp(true);
    FieldRecord record;
    std::vector<uint8_t> field = Rented(Key(0x12), 0xFFFF0309);
    field.resize(20);
    record.Set(0, field.data(), field.size());
    cell->SetData(&record);
    EXPECT_EQ(cell->GetByteSize(), 2);
    EXPECT_EQ(cell->GetNumericProperty(), grid.GetNumericProperty(Key(0x12)));
    EXPECT_EQ(cell->GetNumberText().trimmed(), QString::number(0x0309));
}

}  // namespace
