/*
 * Checks how grid rows carry a record's fields into their cells, which colours the cells take and
 * what gets painted. The cells print through recording text elements, so most results are compared
 * as logged texts instead of pixels. A case builds a row, adds its cells, hands over a record with
 * SetData and draws, and the checks then read the logs or the cells. The fixture near the end puts
 * such rows into a real grid fed by a provider, where a refresh takes the place of the direct
 * SetData and draw.
 */
#include "vistel/tests/grids/CellFixture.h"
#include "vistel/tests/grids/GridFixture.h"

#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellLogNumObj.h"
#include "vistel/grids/CellNaviGrTextObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/RowAlarmNavigatorObj.h"
#include "vistel/grids/RowDiarist.h"
#include "vistel/grids/RowFileExpObj.h"
#include "vistel/grids/RowHistoryAlertor.h"
#include "vistel/grids/RowLoggingExtObj.h"

#include <gtest/gtest.h>

#include <functional>

using namespace celltest;

namespace {

constexpr COLORREF kDefaultBackground = 0x00FFFFFF;
constexpr COLORREF kDefaultText = 0x00000000;

// The texts each cell of a row printed, by cell.
using CellLogs = std::vector<std::vector<Printed>>;

// A text cell of the given field as the builders make one.
template <typename Cell>
Cell* TextCell(uint32_t kind, std::vector<Printed>* log, int column)
{
    auto* cell = new Cell(nullptr, 0);
    cell->SetTextElem(new RecordingText(log));
    cell->SetDataKind(kind);
    cell->SetDefaultBkColor(kDefaultBackground);
    cell->SetDefaultFontColor(kDefaultText);
    // Runs after both defaults are set, because it is this call that puts them into effect. Code
    // that changes a default later has to call it again, as BuildRows does for its background.
    cell->RestoreDefaultColors();
    // Cells stand side by side, 50 wide and 20 tall: column 2 starts at x 100.
    cell->SetRect(column * 50, 0, 50, 20);
    return cell;
}

// Draws the row as the grid does and answers what each cell printed.
CellLogs DrawRow(CRowObj& row, CellLogs& logs, Canvas& canvas)
{
    // The recorders append to their logs. Without this, at(0) would still give the text of an
    // earlier draw.
    for (auto& log : logs)
        log.clear();
    canvas.Draw(row);
    // Returned by value, so a result the caller keeps does not change when the row is drawn again.
    return logs;
}

// Six bytes of a record date.
std::vector<uint8_t> Date(uint8_t month, uint8_t day) { return {24, month, day, 10, 20, 30}; }

// A filled record comes first, so that the unfilled one has printed texts to take away. The row
// then has to report a repaint for the first unfilled record and none for the second.
TEST(RowObjTest, UnfilledRecordEmptiesTheRowAndInvalidatesItOnce)
{
    CellLogs logs(2);
    CRowFileExpObj row;
    row.AddCell(TextCell<CCellTextObj>(1, &logs[0], 0));
    row.AddCell(TextCell<CCellTextObj>(2, &logs[1], 1));
    row.AddCell(nullptr);
    // The null cell is not counted: three calls of AddCell leave two cells.
    ASSERT_EQ(row.GetCellCount(), 2u);
    Canvas canvas;

    FieldRecord record;
    // Sizes are in bytes and include the terminator: 8 characters and the terminator make 9 x 2 =
    // 18, and the 5 characters of the next text make 6 x 2 = 12.
    record.Set(1, u"Pump.csv", 18);
    record.Set(2, u"12 KB", 12);
    row.SetData(&record);
    CellLogs printed = DrawRow(row, logs, canvas);
    EXPECT_EQ(printed[0].at(0).text, "Pump.csv");
    EXPECT_EQ(printed[1].at(0).text, "12 KB");

    FieldRecord unfilled(false);
    row.SetData(&unfilled);
    EXPECT_TRUE(row.IsEmptyComponent());
    // The row is asked and drawn here, before the second unfilled record arrives. A repaint still
    // pending from the first one could otherwise be taken for one that the second caused.
    QRegion region;
    EXPECT_TRUE(row.MakeDrawRegion(&region, true));
    printed = DrawRow(row, logs, canvas);
    EXPECT_TRUE(printed[0].empty() && printed[1].empty());

    // A second unfilled record leaves nothing to repaint.
    row.SetData(&unfilled);
    // Starts from an empty region again, so the check below sees only what the second unfilled
    // record adds.
    region = QRegion();
    EXPECT_FALSE(row.MakeDrawRegion(&region, true));
    EXPECT_TRUE(region.isEmpty());
}

// Both row kinds get a record that is filled but not valid. The number and date cells print as
// usual, while the value cell prints "#" in place of the 42 the record holds.
TEST(RowObjTest, LoggingRecordThatIsNotValidStillShowsItsNumberAndDate)
{
    struct Case {
        const char* name;
        std::function<CRowObj*()> make;
    };
    for (const Case& c : {Case{"one entry a row", [] { return new CRowDiarist; }},
                          Case{"whole record a row", [] {
                                   auto* row = new CRowLoggingExtObj;
                                   // Two calls with three indexes in all, as many as the cells
                                   // added below.
                                   row->SetItemIndexes({0, 0});
                                   row->SetItemIndexes({2});
                                   return row;
                               }}}) {
        SCOPED_TRACE(c.name);
        CellLogs logs(3);
        // The maker returns a raw pointer, so the row is taken into ownership at once and goes
        // away at the end of the pass, before the logs its cells print to.
        std::unique_ptr<CRowObj> row(c.make());
        row->AddCell(TextCell<CCellLogNumObj>(CRowDiarist::kLogNumberField, &logs[0], 0));
        auto* date = new CCellDateObj(nullptr, 0);
        auto* property = new CDateProperty(0x04, 0);
        // A date cell prints through its property, so the recorder goes to the property and not to
        // the cell.
        property->SetTextElem(new RecordingText(&logs[1]));
        date->SetDateProperty(property);
        date->SetDataKind(CRowDiarist::kDateField);
        date->SetRect(50, 0, 50, 20);
        row->AddCell(date);
        row->AddCell(TextCell<CCellTextObj>(7, &logs[2], 2));

        // The first argument makes the record filled, the second makes it not valid.
        FieldRecord record(true, false);
        record.SetValue<uint16_t>(CRowDiarist::kLogNumberField, 12);
        // The bytes are 24, 3, 5, 10, 20, 30. The month is the second and the day the third, and
        // the cell prints these two as "03/05".
        const std::vector<uint8_t> day = Date(3, 5);
        record.Set(CRowDiarist::kDateField, day.data(), day.size());
        record.Set(7, u"42", 6);
        row->SetData(&record);
        Canvas canvas;
        CellLogs printed = DrawRow(*row, logs, canvas);
        EXPECT_EQ(printed[0].at(0).text, "12");
        EXPECT_EQ(printed[1].at(0).text, "03/05");
        EXPECT_EQ(printed[2].at(0).text, "#");
        // The value field is not even read: the row settles on "#" from the record's validity
        // alone.
        EXPECT_EQ(record.reads[7], 0);
    }
}

TEST(RowObjTest, WholeRecordRowShowsTheEntriesOfItsItemIndexes)
{
    CellLogs logs(3);
    CRowLoggingExtObj row;
    // The cells below share field 9, so only their position tells them apart: cell 0 shows entry
    // 0, cell 1 entry 2 and cell 2 entry 5.
    row.SetItemIndexes({0, 2, 5});
    for (int i = 0; i < 3; ++i)
        row.AddCell(TextCell<CCellTextObj>(9, &logs[i], i));
    FieldRecord record;
    // The key is the field and the entry. The bytes 'a', 0 are one UTF-16 character, low byte
    // first, and the two zeros after it end the text.
    record.items[{9, 0}] = {'a', 0, 0, 0};
    record.items[{9, 2}] = {'c', 0, 0, 0};
    // Entry 5 the record cannot give: that cell alone is empty.
    row.SetData(&record);
    Canvas canvas;
    CellLogs printed = DrawRow(row, logs, canvas);
    EXPECT_EQ(printed[0].at(0).text, "a");
    EXPECT_EQ(printed[1].at(0).text, "c");
    EXPECT_TRUE(printed[2].empty());
    EXPECT_TRUE(row.GetCellAt(2)->IsEmptyComponent());
    // One empty cell does not make the row empty.
    EXPECT_FALSE(row.IsEmptyComponent());
    // With three cells the last position is 2, and a position past it answers null.
    EXPECT_EQ(row.GetCellAt(3), nullptr);
}

// The row works out its state from two dates: a repair date adds 0x08 and a confirm date adds
// 0x10. The grid's cases are tried in their order, so for 0x18, which holds both bits, the
// repaired case wins because it stands first.
TEST(RowObjTest, HistoryAlarmRowTakesTheColoursOfTheFirstCaseThatAcceptsItsState)
{
    constexpr COLORREF kRepaired = 0x0000FF;
    constexpr COLORREF kConfirmed = 0x00FF00;
    constexpr COLORREF kSelected = 0x808080;
    gridtest::TestGrid grid(nullptr, false, 2, 1);
    auto* repairedCase = new CAlarmStateCase(0x08, 0);
    repairedCase->SetColors(kRepaired, 1);
    auto* confirmedCase = new CAlarmStateCase(0x10, 0);
    confirmedCase->SetColors(kConfirmed, 2);
    // The cases are set for column 0 only, yet the checks below expect their colours in both
    // cells: the choice counts for the whole row.
    grid.SetColumnConstraints(0, new std::vector<CAbstractCase*>{repairedCase, confirmedCase});

    struct Case {
        const char* name;
        std::vector<uint8_t> confirm, repair;
        uint8_t state;
        uint16_t index;
        COLORREF background, text;
    };
    // A date counts by its day. Date(3, 0) has a month but day 0, so the third entry ends with
    // state 0x00, no case accepts it and the default colours stay.
    const std::vector<Case> cases = {
        {"confirmed and repaired", Date(3, 5), Date(3, 6), 0x18, 0, kRepaired, 1},
        {"confirmed", Date(3, 5), Date(0, 0), 0x10, 1, kConfirmed, 2},
        {"no day is no date", Date(3, 0), Date(3, 0), 0x00, CAbstractCase::kNoCase,
         kDefaultBackground, kDefaultText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellLogs logs(2);
        // A new row for each entry, so colours taken from an earlier case cannot pass for a result
        // of this one.
        CRowHistoryAlertor row;
        row.SetOwnerGrid(&grid);
        row.AddCell(TextCell<CCellTextObj>(3, &logs[0], 0));
        row.AddCell(TextCell<CCellTextObj>(30, &logs[1], 1));
        FieldRecord record;
        record.Set(CRowHistoryAlertor::kConfirmDateField, c.confirm.data(), c.confirm.size());
        record.Set(CRowHistoryAlertor::kRepairDateField, c.repair.data(), c.repair.size());
        record.Set(3, u"Tank high", 20);
        row.SetData(&record);
        EXPECT_EQ(row.GetAlarmState(), c.state);
        // Both cells are checked, because the second takes the colours too although the record has
        // no field 30 for it.
        for (uint16_t i = 0; i < 2; ++i) {
            EXPECT_EQ(row.GetCellAt(i)->GetBkClr(), c.background);
            EXPECT_EQ(static_cast<CCellTextObj*>(row.GetCellAt(i))->GetTextElem()->GetFontColor(),
                      c.text);
        }
        // A field the record cannot give empties its cell only.
        EXPECT_TRUE(row.GetCellAt(1)->IsEmptyComponent());
        EXPECT_FALSE(row.GetCellAt(0)->IsEmptyComponent());

        // Deselected, the row goes back to its case's colours.
        row.Selected(kSelected, 0x111111);
        Canvas canvas;
        // While selected, the row prints in the selection's text colour and not in that of its
        // case.
        EXPECT_EQ(DrawRow(row, logs, canvas)[0].at(0).color, 0x111111u);
        row.Deselected();
        EXPECT_EQ(row.GetCellAt(0)->GetBkClr(), c.background);
        // The case's text colour is back without a new SetData: deselecting is enough.
        EXPECT_EQ(DrawRow(row, logs, canvas)[0].at(0).color, c.text);
    }

    // Without cases the default colours stay.
    gridtest::TestGrid plain(nullptr, false, 2, 1);
    CellLogs logs(1);
    CRowHistoryAlertor row;
    row.SetOwnerGrid(&plain);
    row.AddCell(TextCell<CCellTextObj>(3, &logs[0], 0));
    FieldRecord record;
    record.Set(CRowHistoryAlertor::kConfirmDateField, Date(3, 5).data(), 6);
    row.SetData(&record);
    uint16_t index = 0;
    COLORREF background = 0, text = 0;
    // The confirm date is set as in the entries above, but this grid was given no cases, so there
    // is nothing to choose from.
    EXPECT_FALSE(row.GetCaseColors(&index, &background, &text));
    EXPECT_EQ(row.GetCellAt(0)->GetBkClr(), kDefaultBackground);
}

// The row answers its group and its number from the current record, and the name cell decides by
// its own value whether it or its alternate prints.
TEST(RowObjTest, NavigatorRowAnswersItsGroupAndFeedsTheAlternate)
{
    std::vector<Printed> nameLog;
    std::vector<Printed> alternateLog;
    CRowAlarmNavigatorObj row;
    CAlarmGroupRowTarget* target = &row;
    unsigned long group = 0;
    // Before the first record, neither the group nor the data kind can be answered.
    EXPECT_FALSE(target->GetAlarmGroupID(&group));
    uint32_t kind = 0;
    EXPECT_FALSE(row.GetDataKind(&kind));

    auto* name = new CCellNaviGrTextObj(nullptr, 0);
    name->SetTextElem(new RecordingText(&nameLog));
    name->SetDataKind(10);
    name->SetRect(0, 0, 100, 20);
    auto* alternate = new CCellIndTextObj(nullptr, 0);
    alternate->SetTextElem(new RecordingText(&alternateLog));
    alternate->SetDataKind(11);
    name->SetAltComponent(alternate, true);
    // Only the name cell is added to the row. The alternate is reached through it, and still
    // receives its own field 11.
    row.AddCell(name);

    struct Case {
        const char* name;
        uint8_t group;
        uint32_t level;
        bool alternateServes;
    };
    // The alternate serves when the group is 0 and the level is not: group 5 at level 2 prints the
    // name, group 0 at level 2 prints the alternate, and group 0 at level 0 prints the name again.
    for (const Case& c : {Case{"group with text", 5, 2, false},
                          Case{"group without text", 0, 2, true}, Case{"top", 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        FieldRecord record;
        record.SetRowNo(7);
        record.SetValue<uint32_t>(CRowAlarmNavigatorObj::kGroupIdField, 0x01020000);
        uint8_t value[8] = {40, 0, c.group, 0};
        // The level fills the last four of the eight bytes. The text number 40 stands in the first
        // two and the group in the third.
        std::memcpy(value + 4, &c.level, 4);
        record.Set(10, value, sizeof value);
        const uint16_t text[] = {41, 3};
        record.Set(11, text, sizeof text);
        row.SetData(&record);

        EXPECT_TRUE(target->GetAlarmGroupID(&group));
        EXPECT_EQ(group, 0x01020000u);
        EXPECT_TRUE(row.GetDataKind(&kind));
        EXPECT_EQ(kind, 7u);
        EXPECT_EQ(name->IsActive(), !c.alternateServes);
        // The alternate takes its text, 41 in group 3, in each of the cases, also when it does not
        // print.
        EXPECT_EQ(alternate->GetTextID(), 41);
        EXPECT_EQ(alternate->GetGroup(), 3);
        nameLog.clear();
        alternateLog.clear();
        Canvas canvas;
        canvas.Draw(row);
        EXPECT_EQ(nameLog.size(), c.alternateServes ? 0u : 1u);
        EXPECT_EQ(alternateLog.size(), c.alternateServes ? 1u : 0u);
    }
}

TEST(RowObjTest, VisibleColumnsShowTheCellsAtThosePositions)
{
    CellLogs logs(8);
    CRowFileExpObj row;
    for (int i = 0; i < 8; ++i) {
        CCellTextObj* cell = TextCell<CCellTextObj>(50 + i, &logs[i], i);
        cell->SetFixedArea(false);
        row.AddCell(cell);
    }
    // Both ends count, so columns 2, 3 and 4 are shown. The 30 is the horizontal scroll offset.
    row.SetVisibleColumns(2, 4, 30, 0);
    for (uint16_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row.GetCellAt(i)->IsColumnVisible(), i >= 2 && i <= 4);
    }
    // Shown cells are moved by the scroll offset.
    EXPECT_EQ(row.GetCellAt(2)->GetRect().x(), 100 - 30);
}

// Rows of real cells in a grid fed by a provider, drawn as the screen draws
// the grid.
class RowInGridTest : public gridtest::GridTest {
protected:
    // Builds a grid of one column whose rows hold one number cell each. The number of entries is
    // fixed, so the caller decides by the number of rows whether some stay without a record.
    void BuildRows(int rows)
    {
        grid = std::make_unique<gridtest::TestGrid>(&painter, false, 1, uint16_t(rows));
        grid->SetGrid(std::vector<uint16_t>(rows, kRowHeight), {100}, kX, kY, 100,
                      uint16_t(rows * kRowHeight));
        grid->SetDataArea(kX, kY, 100, uint16_t(rows * kRowHeight), gridtest::kDataColor);
        grid->SetUnfixedColBegin(CDataGridObj::kAllFixed);
        grid->SetSelectedCompClr(gridtest::kSelectColor, 0);
        provider = new gridtest::TestProvider(uint32_t(rows), &log);
        for (uint32_t i = 0; i < 3; ++i)
            provider->entries.push_back({100 + i, 40 + i});
        grid->SetDataProvider(provider);
        // The logs get their final size before a cell takes the address of one. Growing the vector
        // later could move them and leave the cells with dangling pointers.
        logs.resize(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            auto* row = new CRowFileExpObj;
            row->SetOwnerGrid(grid.get());
            row->SetRect(kX, kY + r * kRowHeight, 100, kRowHeight);
            row->SetAction(new CSelectAction(grid.get()));
            CCellRowNumObj* cell =
                TextCell<CCellRowNumObj>(gridtest::kValueField, &logs[size_t(r)], 0);
            cell->SetDefaultBkColor(gridtest::kDataColor);
            cell->RestoreDefaultColors();
            cell->SetOwnerGrid(grid.get());
            // Replaces the place TextCell gave the cell. It now covers its row on the screen,
            // where a touch or a pixel check finds it.
            cell->SetRect(kX, kY + r * kRowHeight, 100, kRowHeight);
            row->AddCell(cell);
            grid->AddComponent(row);
        }
        grid->Open();
        grid->Show(true);
    }
    CellLogs logs;
};

TEST_F(RowInGridTest, RowsShowTheirRecordsAndTheSelection)
{
    BuildRows(4);
    Refresh();
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // Exactly one print a row: the first refresh draws no cell twice.
        ASSERT_EQ(logs[size_t(r)].size(), 1u);
        EXPECT_EQ(logs[size_t(r)][0].text, QString::number(40 + r));
        EXPECT_FALSE(grid->GetCompAt(r)->IsEmptyComponent());
    }
    // The fourth row has no record.
    EXPECT_TRUE(logs[3].empty());
    // Three entries for four rows, so the row at position 3 is empty.
    EXPECT_TRUE(grid->GetCompAt(3)->IsEmptyComponent());

    // A touch selects the row: its cells repaint in the selection colour.
    Touch(RowPoint(1));
    Refresh();
    // The touched row 1 shows the selection colour, while row 0 keeps the data colour.
    EXPECT_EQ(At(kX + 50, kY + kRowHeight + 10), RgbFromColorRef(gridtest::kSelectColor));
    EXPECT_EQ(At(kX + 50, kY + 10), RgbFromColorRef(gridtest::kDataColor));
}

TEST_F(RowInGridTest, HeaderCellsDrawAboveTheRows)
{
    constexpr COLORREF kHeaderBackground = 0x00C0C0C0;
    grid = std::make_unique<gridtest::TestGrid>(&painter, false, 2, 1);
    // Two strips of the same height: the upper one is the header area and the lower one the data
    // area, which therefore starts one row height down.
    grid->SetGrid({kRowHeight, kRowHeight}, {50, 50}, kX, kY, 100, 2 * kRowHeight);
    grid->SetHeaderArea(kX, kY, 100, kRowHeight, kHeaderBackground);
    grid->SetDataArea(kX, kY + kRowHeight, 100, kRowHeight, gridtest::kDataColor);
    grid->SetUnfixedColBegin(CDataGridObj::kAllFixed);
    // Header cells as the builders make them: a fixed text, a text of the
    // table.
    std::vector<Printed> headerLog;
    std::vector<Printed> tableLog;
    CCellTextObj* header = TextCell<CCellTextObj>(0, &headerLog, 0);
    header->SetDefaultBkColor(kHeaderBackground);
    header->RestoreDefaultColors();
    header->SetRect(kX, kY, 50, kRowHeight);
    header->SetText(QStringLiteral("Value"));
    auto* tableText = new CCellIndTextObj(nullptr, 0);
    tableText->SetTextElem(new RecordingText(&tableLog));
    tableText->SetRect(kX + 50, kY, 50, kRowHeight);
    tableText->SetTextID(12, 1);
    grid->SetHeader({header, tableText});
    provider = new gridtest::TestProvider(1, &log);
    grid->SetDataProvider(provider);
    grid->Open();
    grid->Show(true);
    Refresh();
    ASSERT_EQ(headerLog.size(), 1u);
    EXPECT_EQ(headerLog[0].text, "Value");
    ASSERT_EQ(tableLog.size(), 1u);
    // A text of the table is recorded by its number, where the fixed text above is recorded as the
    // text itself.
    EXPECT_EQ(tableLog[0].textId, 12);
    // The point lies inside the first header cell, which is 50 wide.
    EXPECT_EQ(At(kX + 25, kY + 10), RgbFromColorRef(kHeaderBackground));
}

}  // namespace
