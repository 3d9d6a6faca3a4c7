/*
 * Builds data editor grids from records by way of the screen walk and checks which cells, provider
 * and colour cases come out. A record holds a table, the embedded input records for its value
 * cells and, after those, the case list, so a correct case count also proves that the reader
 * stopped at the right byte. Recipe editors get their data from a recipe provider, device editors
 * from a device provider. Two tests go beyond building: one types text through the keypad gateway
 * into a device, the other has the editor post a message about a failed save.
 */
#include "kernit/project/ProjectProperty.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/CharRecordWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GridRecordWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/grids/RcpEditorProvider.h"
#include "vistel/input/InputBufferAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/tests/factory/FactoryFixture.h"

#include <memory>

using namespace testsupport;

namespace {

// Two bytes, with the last argument false; the keypad test makes its own devices with true there,
// because it reads them back from internal memory.
CDeviceInfo Word(uint32_t address) { return MakeDevice(0, 0, 1, DEV_TYPE_WORD, address, 2, false); }

ObjectRecord CharInput(uint32_t address)
{
    CharInputRecord record;
    record.flags = 0x04;  // the display in vector form, which a cell can host
    record.write = Word(address);
    // Eight characters are four times what a two-byte word device holds, which the keypad test
    // relies on.
    record.display.length = 8;
    return CharInputObject(record);
}

ObjectRecord NumInput(uint32_t address)
{
    NumInputRecord record;
    record.write = Word(address);
    return NumInputObject(1, 1, record);
}

class DataEditorBuilderTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        CKeyInputGateway::Instance();
        host = std::make_unique<CBaseScreen>(nullptr, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
    }
    void TearDown() override
    {
        // The screen goes before the gateway and the project property are reset, so its objects
        // are destroyed while both singletons still stand. The base fixture comes last, as it was
        // set up first.
        host.reset();
        CKeyInputGateway::ResetForTesting();
        CProjectProperty::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // A table of columns × rows at (10, 20), 40 wide and 90 high per column set.
    static DataEditorRecord Editor(uint8_t columns, uint8_t rows, uint16_t flags)
    {
        DataEditorRecord record;
        record.depth = 7;
        record.flags = flags;
        record.table.x = 10;
        record.table.y = 20;
        record.table.height = 90;
        record.table.rows = rows;
        // Each column is 40 wide, so three columns starting at x 10 have their left edges at 10,
        // 50 and 90.
        record.table.columnWidths.assign(columns, 40);
        // One case, so that a body read to the wrong place shows.
        record.cases.push_back({ValueCondition(0x11, 5, 3), 0x0000FF, 0xFFFFFF});
        return record;
    }
    // Builds the record through the screen walk, as a screen file is built.
    bool Build(const DataEditorRecord& record, platform::WindowId window = 0x55)
    {
        const QByteArray list = WriteObjectList({DataEditorObject(record)});
        DumpScreenSeed(list, false);
        CGraphicFactory factory;
        factory.BuildScreen(host.get(), Span(list), window, reinterpret_cast<uintptr_t>(host.get()));
        return factory.GetUnbuiltCount() == 0;
    }
    // Looks at depth 7, the depth that Editor gives its records, so a second build on the same
    // host would aim at the same place.
    CDataGridDataEditor* Built() const { return dynamic_cast<CDataGridDataEditor*>(host->GetChild(7)); }
    static QRect RectOf(const CGridComponent* cell) { return cell->GetScreenRect(); }

    std::unique_ptr<CBaseScreen> host;
};

}  // namespace

TEST_F(DataEditorBuilderTest, CellsTakeTheirRecordsAndLines)
{
    struct Case {
        const char* name;
        uint16_t flags;
        std::vector<QRect> numbers;
        std::vector<QRect> values;
    };
    // Three columns of 40 at x 10, two rows of 45 at y 20.
    const QRect a(10, 20, 40, 45), b(50, 20, 40, 45), c(90, 20, 40, 45);
    const QRect d(10, 65, 40, 45), e(50, 65, 40, 45), f(90, 65, 40, 45);
    // Flag 0x0020 asks for number cells and 0x0010 turns the order to column by column. Of the six
    // cells, number cells take two row by row (one per row) or three column by column (one per
    // column), leaving four or three that need an embedded record.
    const Case cases[] = {
        {"no number cells: six embedded records", 0, {}, {a, b, c, d, e, f}},
        {"row by row: the first cell of each row", 0x0020, {a, d}, {b, c, e, f}},
        {"column by column: the top cell of each column", 0x0030, {a, b, c}, {d, e, f}},
        {"column by column without numbers", 0x0010, {}, {a, d, b, e, c, f}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new screen for each case, because the records share depth 7 and Built must not find
        // the editor of the case before.
        host = std::make_unique<CBaseScreen>(nullptr, 0x10001, 320, 240, nullptr);
        DataEditorRecord record = Editor(3, 2, test.flags);
        // Exactly one input for each value cell. The reader takes as many records as there are
        // such cells, so another number would shift the case list.
        for (size_t i = 0; i < test.values.size(); ++i)
            record.inputs.push_back(CharInput(uint32_t(100 + i)));
        ASSERT_TRUE(Build(record));
        CDataGridDataEditor* editor = Built();
        ASSERT_NE(editor, nullptr);
        std::vector<QRect> numbers, values;
        for (CCellRowNumObj* cell : editor->GetNumberCells())
            numbers.push_back(RectOf(cell));
        for (CCellDelegateDCObj* cell : editor->GetValueCells()) {
            values.push_back(RectOf(cell));
            EXPECT_NE(dynamic_cast<CCharOutObjForGrid*>(cell->GetHostedObject()), nullptr);
        }
        // The vectors are compared in order, so this checks the sequence in which cells were made
        // as well as their places.
        EXPECT_EQ(numbers, test.numbers);
        EXPECT_EQ(values, test.values);
        // The case list after the last embedded record was found.
        ASSERT_NE(editor->GetColumnConstraints(0), nullptr);
        EXPECT_EQ(editor->GetColumnConstraints(0)->size(), 1u);
        EXPECT_EQ(host->GetViewer(CScreen::RecipeDataEditor), editor);
        auto* provider = dynamic_cast<CRcpEditorProvider*>(editor->GetDataProvider());
        ASSERT_NE(provider, nullptr);
        // The provider holds one record for each value cell: the last index answers and the next
        // one gives null.
        EXPECT_NE(dynamic_cast<CRecordEditorObj*>(provider->GetRecord(uint32_t(test.values.size() - 1))), nullptr);
        EXPECT_EQ(provider->GetRecord(uint32_t(test.values.size())), nullptr);
    }
}

TEST_F(DataEditorBuilderTest, ADeviceEditorEditsItsDevicesWithEitherInput)
{
    // Two rows with a number cell each leave two value cells, which is why two inputs suffice.
    // There are three devices, so the list is longer than the rows on show.
    DataEditorRecord record = Editor(2, 2, 0x0020);
    record.kind = CDataGridDataEditor::kDeviceEditor;
    record.inputs = {NumInput(10), CharInput(11)};
    record.devices = {Word(10), Word(11), Word(12)};
    record.extraDevice = Word(40);
    ASSERT_TRUE(Build(record));
    CDataGridDataEditor* editor = Built();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetObjType(), 0x0D080002u);
    EXPECT_EQ(editor->GetValueCells().size(), 2u);
    EXPECT_EQ(host->GetViewer(CScreen::DevDataEditor), editor);
    auto* provider = dynamic_cast<CDevEditorProvider*>(editor->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    // Three and not four: the extra device at address 40 is not part of the list.
    EXPECT_EQ(provider->GetTotalCount(), 3u);
    ASSERT_NE(provider->GetDevice(2), nullptr);
    EXPECT_EQ(provider->GetDevice(2)->m_Device.m_nAddress, 12u);
}

TEST_F(DataEditorBuilderTest, ACharacterInputInADeviceEditorWritesItsRowsDeviceAndLeavesItsDescriptor)
{
    const auto hw = [](uint32_t index) {
        return MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, index), 2, true);
    };
    DataEditorRecord record = Editor(1, 2, 0);
    record.kind = CDataGridDataEditor::kDeviceEditor;
    record.cases.clear();
    // The inputs name addresses 90 and 91, while the rows belong to devices 10 and 20. What is
    // typed must land in the row's device and not in the one from the input record.
    record.inputs = {CharInput(90), CharInput(91)};
    record.devices = {hw(10), hw(20)};
    ASSERT_TRUE(Build(record));
    CDataGridDataEditor* editor = Built();
    ASSERT_NE(editor, nullptr);
    host->Open();
    QRegion region;
    editor->MakeDrawRegion(&region, true);
    auto* provider = dynamic_cast<CDevEditorProvider*>(editor->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    auto* input = dynamic_cast<CCharOutObjForGrid*>(editor->GetValueCells()[0]->GetHostedObject());
    ASSERT_NE(input, nullptr);
    // Compares pointers: the object works on the provider's own descriptor and not on a copy. A
    // write that took the descriptor for a text buffer would therefore destroy it, and the
    // address, size and internal flag are checked after the input for that reason.
    EXPECT_EQ(input->GetDevice(0), provider->GetDevice(0)) << "the row's device is the object's value device";
    EXPECT_EQ(input->GetGridText(), nullptr) << "and no text buffer";

    // Eight characters through the keypad, the object's whole length.
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    ASSERT_TRUE(gateway->AttachAdapter(input->GetInputAdapter(), 0, false));
    for (char c : QByteArray("ABCDEFGH"))
        gateway->SetInputKey(0, uint16_t(c), KEYPAD_PARAM_CHARACTER);
    // The characters are sent one at a time and Enter ends the input; the memory is read after
    // that.
    EXPECT_TRUE(gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0));
    const CDeviceInfo* device = provider->GetDevice(0);
    EXPECT_EQ(device->m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, 10)) << "the descriptor is intact";
    EXPECT_EQ(device->m_Device.m_nSize, 2);
    EXPECT_TRUE(device->m_bInternal);
    // Eight characters and a zero byte, which the string comparison needs since only eight bytes
    // are read.
    char written[9] = {};
    CDeviceInfo block = hw(10);
    // The row's descriptor covers two bytes, so a copy is widened to eight to read back the whole
    // text.
    block.m_Device.m_nSize = 8;
    ASSERT_TRUE(CInternalMemory::GetInstance()->GetDevData(block, written, 8));
    EXPECT_STREQ(written, "ABCDEFGH");
    // Starts with all bits set, so a zero afterwards shows that the read took place and found
    // nothing written.
    uint16_t second = 0xFFFF;
    const CDeviceInfo next = hw(20);
    CInternalMemory::GetInstance()->GetDevData(next, &second, 2);
    EXPECT_EQ(second, 0) << "the other row's device is untouched";

    // Shown again from the device once the input ends.
    editor->MakeDrawRegion(&region, true);
    QString shown;
    EXPECT_TRUE(input->ReadDeviceText(shown, 0));
    EXPECT_EQ(shown, QStringLiteral("AB")) << "the word the row's descriptor names";
}

TEST_F(DataEditorBuilderTest, RecordsThatMakeNoCellStillMoveTheReadingOn)
{
    // A recipe item is text: the numeric input gets no cell; the output
    // record of another subtype neither; the records after them still do.
    DataEditorRecord record = Editor(2, 2, 0);
    ObjectRecord other = CharInput(12);
    other.subtype = 2;
    // Four cells and four records, of which the first and the last can make a cell. Build still
    // reports success, so a skipped record does not count as unbuilt.
    record.inputs = {CharInput(10), NumInput(11), other, CharInput(13)};
    EXPECT_TRUE(Build(record));
    CDataGridDataEditor* editor = Built();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->GetValueCells().size(), 2u);
    // Record 13 is the fourth in the list but takes the second place (50, 20), not the fourth (50,
    // 65): places are dealt out to cells made, not to records read.
    EXPECT_EQ(RectOf(editor->GetValueCells()[1]), QRect(50, 20, 40, 45)) << "cells fill the lines as made";
    EXPECT_EQ(editor->GetColumnConstraints(0)->size(), 1u);
}

TEST_F(DataEditorBuilderTest, BrokenRecords)
{
    {
        SCOPED_TRACE("a table of no rows adds no editor");
        DataEditorRecord record = Editor(2, 0, 0);
        EXPECT_FALSE(Build(record));
        EXPECT_EQ(Built(), nullptr);
    }
    {
        SCOPED_TRACE("fewer embedded records than cells");
        DataEditorRecord record = Editor(2, 2, 0);
        record.inputs = {CharInput(10), CharInput(11)};
        // Without cases nothing follows the second record, so the reader looking for the third of
        // four runs into the end of the body.
        record.cases.clear();
        EXPECT_FALSE(Build(record));
    }
    {
        // The condition comes back made up to its bad term; LeakSanitizer
        // watches that it is freed.
        SCOPED_TRACE("a colour case whose condition has a term of an unknown kind");
        // The block before used depth 7 as well; a new screen ensures that the editor found below
        // is the one built here.
        host = std::make_unique<CBaseScreen>(nullptr, 0x10001, 320, 240, nullptr);
        DataEditorRecord record = Editor(2, 1, 0x0020);
        record.inputs = {CharInput(10)};
        RangeRecord bad = ValueCondition(0x11, 5, 3);
        // The added term has kind 7 and follows a good one, so the condition is already partly
        // made when reading fails. The good case in front of it shows what is kept.
        bad.terms.push_back({7, 5, 0, {}});
        record.cases = {{ValueCondition(0x11, 2, 1), 0x0000FF, 0xFFFFFF}, {bad, 0x00FF00, 0}};
        EXPECT_FALSE(Build(record));
        CDataGridDataEditor* editor = Built();
        ASSERT_NE(editor, nullptr) << "the editor stays, without its cases";
        ASSERT_NE(editor->GetColumnConstraints(0), nullptr);
        EXPECT_EQ(editor->GetColumnConstraints(0)->size(), 1u) << "the case read before the bad one";
    }
}

TEST_F(DataEditorBuilderTest, TheRecipeEditorTellsTheScreenWindowWhyItCouldNotSave)
{
    platform::RecordingPoster poster;
    // The recording poster is in place before the editor is built and used, so the message can be
    // counted here.
    platform::ScopedPoster usePoster(poster);
    DataEditorRecord record = Editor(2, 1, 0x0020);
    record.triggerKind = TRIGGER_DEFAULT;
    record.inputs = {CharInput(10)};
    ASSERT_TRUE(Build(record, 0x77));
    CDataGridDataEditor* editor = Built();
    ASSERT_NE(editor, nullptr);
    host->Open();
    QRegion region;
    editor->MakeDrawRegion(&region, true);
    // No recipe has been chosen, so saving must fail and report the reason in wParam, once, to
    // window 0x77, the one given to the build.
    editor->SaveRecipe();
    ASSERT_EQ(poster.Count(UM_SHOW_RECIPE_SAVE_RESULT), 1u);
    EXPECT_EQ(poster.Messages().back().window, 0x77u);
    EXPECT_EQ(poster.Messages().back().wParam, uintptr_t(CRcpEditorProvider::kNoRecipe));
}
