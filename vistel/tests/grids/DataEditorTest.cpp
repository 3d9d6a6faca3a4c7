/*
 * Drives a CDataGridDataEditor through recipe files, page moves and keypad input, and checks what
 * its cells show and what gets saved. Make builds the editor, its cells and a provider with one
 * record per value cell; OpenRecipe then writes a CSV file, has the editor open it and runs
 * refresh cycles until the file is read. The tests move the page and compare it through Now, or
 * read the cells through Numbers and Values, with a Cycle first where the cells must catch up with
 * a move. Make has to run before the other helpers that use the editor, because it creates it.
 */
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/tests/grids/RecipeEditorFixture.h"

#include "include/UserMessages.h"
#include "platform/Poster.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/CharOutObject.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using recipetest::ItemRecord;
using testsupport::Eventually;

namespace {

// The answer is read through the pointer on each call, so a test can show or hide an editor after
// handing the trigger over. The bool must outlive the trigger.
class SwitchTrigger : public CActionTrigger {
public:
    explicit SwitchTrigger(const bool* on) : m_on(on) {}
    bool IsTriggered() override { return *m_on; }

private:
    const bool* m_on;
};

// Where the page window stands, and whether the move asked for a fetch.
struct Window {
    uint32_t first;
    uint32_t last;
    bool fetch;
    // Comparing all three members makes EXPECT_EQ check the fetch flag together with the position:
    // a move that lands right but asks for no fetch still fails.
    bool operator==(const Window&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Window. A failed comparison then prints {2-5, fetch} instead of raw bytes.
void PrintTo(const Window& w, std::ostream* out)
{
    *out << "{" << w.first << "-" << w.last << (w.fetch ? ", fetch}" : "}");
}

}  // namespace

class DataEditorTest : public recipetest::RecipeEditorTest {
protected:
    // An editor of columns × rows cells laid out as the builder lays them:
    // with numbers, the first cell of each line is a number cell and every
    // other cell hosts a character input.
    // With an input length, each cell's object takes text as the character
    // input builder makes it: a grid adapter of that length.
    void Make(uint16_t columns, uint16_t rows, bool rowWise, bool numbers,
              uint8_t kind = CDataGridDataEditor::kRecipeEditor, uint16_t inputLength = 0)
    {
        editor = std::make_unique<CDataGridDataEditor>(&painter, 1, false, false, columns, rows, rowWise, kind);
        editor->SetTrigger(new SwitchTrigger(&shown));
        editor->SetOwnerWnd(kOwner);
        uint32_t values = 0;
        // k counts the cells in the order they are added, line by line. With 3 columns, 2 rows,
        // rowWise and numbers, k = 0 and 3 become number cells and k = 1, 2, 4 and 5 value cells,
        // so values ends at 4.
        for (uint32_t k = 0; k < uint32_t(columns) * rows; ++k) {
            if (numbers && (rowWise ? k % columns == 0 : k % rows == 0)) {
                editor->AddNumberCell(new CCellRowNumObj(&painter, 1));
            } else {
                auto* input = new CCharOutObjForGrid(&painter, 1, 29, false, false, -1, -1);
                if (inputLength) {
                    auto* adapter = new CInputASCIIAdapterForGrid(inputLength, false);
                    adapter->SetDigits(inputLength, 0);
                    adapter->SetTrigger(new CDefaultTrigger);
                    input->SetInputAdapter(adapter);
                }
                editor->AddValueCell(new CCellDelegateDCObj(&painter, 1, input));
                ++values;
            }
        }
        auto* provider = new CRcpEditorProvider(values);
        for (uint32_t i = 0; i < values; ++i)
            provider->SetRecord(i, new ItemRecord);
        editor->SetDataProvider(provider);
        editor->Open();
        Cycle();
    }
    // A recipe of n items "0", "1", ... opened as the file explorer opens it.
    void OpenRecipe(int n, const QString& name = QStringLiteral("Fvr00001.CSV"))
    {
        testsupport::RecipeCsv csv;
        for (int i = 0; i < n; ++i)
            csv.values.push_back(QString::number(i));
        editor->OpenRecipeFile(Write(name, csv.Unicode()));
        Loaded();
    }
    // Refresh cycles until the file is read and shown.
    void Loaded()
    {
        auto* provider = static_cast<CRcpEditorProvider*>(editor->GetDataProvider());
        // Each try runs a cycle before it looks. The end of reading alone is not enough, because
        // the cells poll again only after the first fetch from the new file.
        ASSERT_TRUE(Eventually([&] {
            Cycle();
            return !provider->IsReading() && editor->IsPolling();
        }));
        Cycle();
    }
    bool Cycle()
    {
        QRegion region;
        return editor->MakeDrawRegion(&region, true);
    }
    // Reading the changed flag also clears it, so a second call without a move in between reports
    // no fetch. Call this once per move and compare the whole result.
    Window Now() { return {editor->GetPageFirst(), editor->GetPageLast(), editor->IsGridStateChanged()}; }
    QStringList Numbers() const
    {
        QStringList shown;
        for (CCellRowNumObj* cell : editor->GetNumberCells())
            shown.push_back(cell->GetShownText());
        return shown;
    }
    QStringList Values() const
    {
        QStringList shown;
        for (CCellDelegateDCObj* cell : editor->GetValueCells()) {
            // The cast holds because Make puts a CCharOutObjForGrid into each value cell. A cell
            // without a text pointer is listed as "-", which keeps it apart from an item whose
            // text is empty.
            auto* input = static_cast<CCharOutObjForGrid*>(cell->GetHostedObject());
            shown.push_back(input->GetGridText() ? QString::fromUtf16(input->GetGridText()) : QStringLiteral("-"));
        }
        return shown;
    }

    static constexpr platform::WindowId kOwner = 0x4711;
    // The order of these members matters at destruction, which runs backwards: the editor goes
    // first, while the painter it was given and the bool its trigger reads still exist, and the
    // painter goes before the image it paints on.
    QImage image{400, 300, QImage::Format_RGB32};
    QPainter painter{&image};
    bool shown = true;
    std::unique_ptr<CDataGridDataEditor> editor;
};

TEST_F(DataEditorTest, AnInputLongerThanItsItemFillsTheItemAndNoMore)
{
    // A character input of 40 over items of 30 characters, terminator
    // included: the record allows 40 to be typed.
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    Make(1, 2, true, false, CDataGridDataEditor::kRecipeEditor, 40);
    OpenRecipe(2);
    auto* input = static_cast<CCharOutObjForGrid*>(editor->GetValueCells()[0]->GetHostedObject());
    ASSERT_NE(input->GetGridText(), nullptr);
    ASSERT_TRUE(gateway->AttachAdapter(input->GetInputAdapter(), 0, false));
    QString typed;
    for (int i = 0; i < 40; ++i) {
        typed += QChar(u'A' + i % 26);
        gateway->SetInputKey(0, uint16_t(u'A' + i % 26), KEYPAD_PARAM_CHARACTER);
    }
    EXPECT_TRUE(gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0));
    // Of the item's 30 places, 0 to 28 hold typed text and 29 the terminator, so A to Z followed
    // by A, B and C remain of the 40 keys.
    const char16_t* item = input->GetGridText();
    EXPECT_EQ(QString::fromUtf16(item), typed.left(29));
    EXPECT_EQ(item[29], u'\0');
    EXPECT_EQ(Values(), (QStringList{typed.left(29), QStringLiteral("1")})) << "the next item is untouched";
    editor->SaveRecipe();
    EXPECT_TRUE(ReadUtf16(Rest(QStringLiteral("Fvr00001.CSV"))).contains(typed.left(29) + QStringLiteral("\r\n1\r\n")));
    CKeyInputGateway::ResetForTesting();
}

TEST_F(DataEditorTest, StepsByALineAndPagesByAPage)
{
    // Three columns row by row: a number cell and two entries per line.
    Make(3, 2, true, true);
    // Six entries make three lines of two, and the page shows two lines. The furthest a step can
    // go is therefore 2, with entries 2 to 5 in view.
    OpenRecipe(6);
    EXPECT_EQ(editor->GetStep(), 2u);
    EXPECT_EQ(editor->GetPageSize(), 4u);
    EXPECT_EQ(Now(), (Window{0, 3, false}));
    const struct {
        const char* op;
        void (CDataGridDataEditor::*move)();
        Window after;
    } steps[] = {
        {"step forward", &CDataGridDataEditor::StepForward, {2, 5, true}},
        {"step forward on the last line: no move, still a fetch", &CDataGridDataEditor::StepForward, {2, 5, true}},
        {"page down on the last page: nothing at all", &CDataGridDataEditor::PageDown, {2, 5, false}},
        {"step back", &CDataGridDataEditor::StepBack, {0, 3, true}},
        {"step back at the top", &CDataGridDataEditor::StepBack, {0, 3, true}},
        {"page down", &CDataGridDataEditor::PageDown, {4, 7, true}},
        {"page up", &CDataGridDataEditor::PageUp, {0, 3, true}},
    };
    // One editor runs through the whole table, so each row starts where the one before it ended
    // and the rows cannot be reordered. A page down from 0 goes to 4 and spans 4 to 7 although the
    // entries end at 5; from 2 the next page would start at 6, past the last entry, so the window
    // stays.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.op);
        (editor.get()->*step.move)();
        EXPECT_EQ(Now(), step.after);
    }
}

TEST_F(DataEditorTest, PageUpFromAShortWayDownGoesToTheFirstPage)
{
    // One column of eight entries without number cells: a line is one entry.
    Make(1, 8, true, false);
    OpenRecipe(40);
    EXPECT_EQ(editor->GetStep(), 1u);
    for (int i = 0; i < 5; ++i)
        editor->StepForward();
    EXPECT_EQ(Now(), (Window{5, 12, true}));
    // The window stands at 5 and a page is 8 entries, so a full page back would pass the top. The
    // positions are unsigned: the move has to stop at 0 and not wrap around.
    editor->PageUp();
    EXPECT_EQ(Now(), (Window{0, 7, true}));
}

TEST_F(DataEditorTest, NumberCellsShowTheFirstEntryOfTheirLine)
{
    // Five columns row by row: a number and four entries per line.
    Make(5, 3, true, true);
    OpenRecipe(40);
    EXPECT_EQ(Numbers(), (QStringList{"1", "5", "9"}));
    editor->StepForward();
    editor->StepForward();
    Cycle();
    // Two steps of four entries bring index 8 to the top. Number cells count from 1 and show 9, 13
    // and 17, while the items hold their index counted from 0 and read 8 to 19.
    EXPECT_EQ(Numbers(), (QStringList{"9", "13", "17"}));
    EXPECT_EQ(Values(), (QStringList{"8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}));
}

TEST_F(DataEditorTest, WithoutEntriesTheEditorStaysPut)
{
    struct Case {
        const char* name;
        int items;  // -1: no file
    };
    for (const Case& c : {Case{"no file", -1}, Case{"a recipe of no items", 0}}) {
        SCOPED_TRACE(c.name);
        Make(3, 2, true, true);
        if (c.items >= 0)
            OpenRecipe(c.items);
        // The result is dropped on purpose: the call clears a flag left by building and opening,
        // so the false expected below speaks for the page downs alone.
        Now();
        for (int i = 0; i < 3; ++i) {
            editor->PageDown();
            Cycle();
        }
        EXPECT_EQ(Now(), (Window{0, 3, false}));
        editor->StepForward();
        EXPECT_EQ(Now(), (Window{0, 3, true}));
        EXPECT_EQ(Values(), (QStringList{"-", "-", "-", "-"}));
    }
}

TEST_F(DataEditorTest, RecipeCommandsNeedAShownRecipeEditor)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster useposter(poster);
    const QString path = Write(QStringLiteral("Fvr00001.CSV"), Recipe(4).Unicode());
    struct Case {
        const char* name;
        uint8_t kind;
        bool shown;
    };
    for (const Case& c : {Case{"device editor", CDataGridDataEditor::kDeviceEditor, true},
                          Case{"hidden recipe editor", CDataGridDataEditor::kRecipeEditor, false}}) {
        SCOPED_TRACE(c.name);
        // The trigger reads this member, so it is set before Make, which already runs a cycle.
        shown = c.shown;
        Make(3, 2, true, true, c.kind);
        editor->OpenRecipeFile(path);
        editor->SaveRecipe();
        editor->PageDown();
        EXPECT_TRUE(editor->IsPolling());
        // The empty path shows that the provider was not asked to read. The save must end without
        // a message too, even the kNoRecipe one that a shown recipe editor posts when no file is
        // open.
        EXPECT_EQ(static_cast<CRcpEditorProvider*>(editor->GetDataProvider())->GetReadPath(), QString());
        EXPECT_EQ(poster.Count(UM_SHOW_RECIPE_SAVE_RESULT), 0u);
    }
    EXPECT_EQ(editor->GetObjType(), 0x0D080001u);
}

TEST_F(DataEditorTest, OpeningAFileShowsItsItemsAndSavesThem)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster useposter(poster);
    Make(3, 2, true, true);
    EXPECT_EQ(editor->GetObjType(), 0x0D080001u);
    editor->SaveRecipe();
    ASSERT_EQ(poster.Count(UM_SHOW_RECIPE_SAVE_RESULT), 1u);
    EXPECT_EQ(poster.Messages().back().window, kOwner);
    EXPECT_EQ(poster.Messages().back().wParam, uintptr_t(CRcpEditorProvider::kNoRecipe));

    OpenRecipe(3, QStringLiteral("First.CSV"));
    // The items of First.CSV must not stay in the cells when the next file does not exist. The
    // editor is called directly because OpenRecipe would create the file and wait for it, and the
    // pause in polling could not be seen.
    editor->OpenRecipeFile(File(QStringLiteral("Missing.CSV")));
    EXPECT_FALSE(editor->IsPolling()) << "the cells wait for the new file's first fetch";
    Loaded();
    EXPECT_EQ(Values(), (QStringList{"-", "-", "-", "-"}));

    OpenRecipe(3, QStringLiteral("Second.CSV"));
    EXPECT_EQ(Values(), (QStringList{"0", "1", "2", "-"}));
    // The keypad writes into the cell's item.
    auto* input = static_cast<CCharOutObjForGrid*>(editor->GetValueCells()[2]->GetHostedObject());
    // Three characters are copied, the two digits and the terminator. They go straight into the
    // text the cell points at, and the save below must pick them up from there.
    std::copy_n(u"42", 3, const_cast<char16_t*>(input->GetGridText()));
    poster.Clear();
    editor->SaveRecipe();
    EXPECT_EQ(poster.Count(UM_SHOW_RECIPE_SAVE_RESULT), 0u);
    EXPECT_TRUE(ReadUtf16(Rest(QStringLiteral("Second.CSV"))).endsWith(QStringLiteral("0\r\n1\r\n42\r\n")));
}
