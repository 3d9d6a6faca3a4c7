#include "testsupport/CharRecordWriter.h"
#include "testsupport/GridRecordWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

// Screen 11: the file explorer over the panel's storages as this program
// keeps them (the folders and files of a storage card), and the recipe
// explorer over the memory recipes and their blocks, each with the switches
// that open the selected entry and move through the list; below the recipe
// explorer, the recipe editor that shows a recipe file the file explorer
// opens.
namespace sampleproject {

namespace {

constexpr uint8_t kGridCategory = 13;
constexpr uint8_t kFileViewer = 6;
constexpr uint8_t kRecipeExplorerKind = 2;
constexpr uint8_t kFileExplorerKind = 3;
constexpr uint8_t kNameColumn = 1;
constexpr uint8_t kSizeColumn = 2;
constexpr uint8_t kByName = 1;
constexpr int16_t kGridTextHeight = 16;
constexpr uint32_t kTitleColour = 0x00D0D0D0;
constexpr uint32_t kFooterColour = 0x00E8E8E8;
constexpr uint32_t kGridLineColour = 0x00808080;
// The data-viewer commands of the file explorer (its sub-commands: 0 and 1
// a line, 9 open, 11 up a folder, 12 the storages) and of the recipe
// explorer (0 and 1 a line, 8 open).
constexpr uint8_t kFileExplorerCommand = 43;
constexpr uint8_t kRecipeExplorerCommand = 75;
constexpr uint8_t kFileLineUp = 0, kFileLineDown = 1, kFileOpen = 9, kFileUp = 11, kFileTop = 12;
constexpr uint8_t kRecipeLineUp = 0, kRecipeLineDown = 1, kRecipeOpen = 8;

void AddFileTaskSwitches(ObjectList& list);

QByteArray Sub(uint8_t command)
{
    QByteArray parameters(4, '\0');
    parameters[0] = char(command);
    return parameters;
}

testsupport::TextProps GridText(uint32_t background)
{
    testsupport::TextProps props = Text(background);
    props.height = kGridTextHeight;
    return props;
}

testsupport::ExplorerColumn Column(uint8_t kind, uint16_t title)
{
    testsupport::ExplorerColumn column;
    column.kind = kind;
    column.title.fromTable = true;
    column.title.textId = title;
    return column;
}

testsupport::ObjectRecord Explorer(uint16_t id, uint8_t kind, const QRect& rect, int rows,
                                   std::vector<testsupport::ExplorerColumn> columns, std::vector<uint16_t> widths)
{
    testsupport::ExplorerRecord record;
    record.id = id;
    record.depth = id;
    record.kind = kind;
    record.header = true;
    record.footer = kind == kFileExplorerKind;
    record.table = FramedTable(rect, rows, std::move(widths), kGridLineColour);
    record.innerPen = testsupport::GridPen{0, 1, kGridLineColour};
    record.outerPen = testsupport::GridPen{0, 2, 0};
    record.shared.headerText = GridText(kTitleColour);
    record.shared.headerBackground = kTitleColour;
    record.shared.dataText = GridText(kValueColour);
    record.shared.dataBackground = kValueColour;
    if (record.footer) {
        record.shared.footerText = GridText(kFooterColour);
        record.shared.footerBackground = kFooterColour;
    }
    record.columns = std::move(columns);
    record.sortKey = kByName;
    return {kGridCategory, kFileViewer, testsupport::WriteExplorerRecord(record)};
}

// The recipe editor: the items of the recipe file that the file explorer's
// Open chose, a line of three after the number of its first item, each
// cell a character input on the sample's keypad window.
constexpr uint8_t kRecipeEditorKind = 1;
// Character inputs whose display is drawn as a vector form, as a cell hosts them.
constexpr uint8_t kVectorDisplay = 0x04;
constexpr uint8_t kRecipeItemLength = 10;

testsupport::ObjectRecord RecipeEditor(uint16_t id)
{
    testsupport::DataEditorRecord record =
        DataEditor(id, kRecipeEditorKind, kRecipeEditorRect, kRecipeEditorLines, kRecipeEditorNumberWidth,
                   kRecipeEditorItemsPerLine, kGridLineColour);
    const int valueWidth = record.table.columnWidths.back();
    record.outerPen = testsupport::GridPen{0, 2, 0};
    record.numberText = GridText(kTitleColour);
    record.numberBackground = kTitleColour;
    record.valueText = GridText(kSwitchColour);
    record.valueBackground = kSwitchColour;
    for (int item = 0; item < kRecipeEditorLines * kRecipeEditorItemsPerLine; ++item) {
        testsupport::CharInputRecord input;
        input.id = id;
        input.depth = id;
        input.flags = kVectorDisplay;
        // The cell gives the input its item; this word only fills the record.
        input.write = HwWord(panelsim::plant::kRampWord);
        input.keypadKind = kWindowScreenKind;
        input.keypadScreen = kKeypadScreen;
        input.display.id = id;
        input.display.depth = id;
        input.display.length = kRecipeItemLength;
        input.display.width = uint16_t(valueWidth);
        input.display.height = uint16_t(kRecipeEditorRect.height() / kRecipeEditorLines);
        input.display.text = GridText(kSwitchColour);
        input.display.alignment = kRightMiddle;
        record.inputs.push_back(testsupport::CharInputObject(input));
    }
    return testsupport::DataEditorObject(record);
}

}  // namespace

void AddRecipeEditor(ObjectList& list)
{
    // A label reads its device; an internal one draws before the first scan.
    AddLabel(list, HwWord(panelsim::plant::kRampWord), kTextRecipeEditor,
             QRect(kRecipeEditorRect.x(), kRecipeEditorRect.y() - 34, kRecipeEditorRect.width(), 24));
    list.Add(RecipeEditor(list.NextId()));
}

std::vector<testsupport::ObjectRecord> FilesScreenObjects()
{
    ObjectList list;
    // A label reads its device; an internal one draws before the first scan.
    const CDeviceInfo labelled = HwWord(panelsim::plant::kRampWord);
    AddLabel(list, labelled, kTextFileExplorer, QRect(kFileExplorerRect.x(), 8, kFileExplorerRect.width(), 24));
    AddLabel(list, labelled, kTextRecipeExplorer,
             QRect(kRecipeExplorerRect.x(), 8, kRecipeExplorerRect.width(), 24));
    list.Add(Explorer(list.NextId(), kFileExplorerKind, kFileExplorerRect, kFileExplorerRows,
                      {Column(kNameColumn, kTextExplorerName), Column(kSizeColumn, kTextExplorerSize)}, {320, 100}));
    list.Add(Explorer(list.NextId(), kRecipeExplorerKind, kRecipeExplorerRect, kRecipeExplorerRows,
                      {Column(kNameColumn, kTextRecipeColumn)}, {uint16_t(kRecipeExplorerRect.width())}));

    const std::pair<uint8_t, uint16_t> fileSwitches[] = {{kFileOpen, kTextOpenEntry},     {kFileUp, kTextFolderUp},
                                                         {kFileTop, kTextTopFolder},      {kFileLineUp, kTextLineUp},
                                                         {kFileLineDown, kTextLineDown}};
    for (size_t i = 0; i < std::size(fileSwitches); ++i)
        AddCommandSwitch(list, kFileExplorerCommand, Sub(fileSwitches[i].first), FileExplorerSwitch(int(i)),
                         fileSwitches[i].second);
    AddFileTaskSwitches(list);
    const std::pair<uint8_t, uint16_t> recipeSwitches[] = {
        {kRecipeOpen, kTextOpenEntry}, {kRecipeLineUp, kTextLineUp}, {kRecipeLineDown, kTextLineDown}};
    for (size_t i = 0; i < std::size(recipeSwitches); ++i)
        AddCommandSwitch(list, kRecipeExplorerCommand, Sub(recipeSwitches[i].first), RecipeExplorerSwitch(int(i)),
                         recipeSwitches[i].second);
    AddRecipeEditor(list);
    AddNavigation(list, kFilesScreen);
    return list.Take();
}

QRect FileExplorerSwitch(int index)
{
    // Open, up a folder and the storages in the first row; the lines in the
    // second.
    constexpr int kWidth = 136, kHeight = 36, kGap = 6;
    const int row = index / 3, column = index % 3;
    // Below the middle of the screen, which the global window takes.
    return QRect(kFileExplorerRect.x() + column * (kWidth + kGap), kMiddleBottom + row * (kHeight + kGap), kWidth,
                 kHeight);
}

QRect RecipeExplorerSwitch(int index)
{
    constexpr int kWidth = 104, kHeight = 36, kGap = 6;
    return QRect(kRecipeExplorerRect.x() + index * (kWidth + kGap), kRecipeExplorerRect.bottom() + 12, kWidth,
                 kHeight);
}

namespace {

// The file explorer's tasks beside its other switches: copy the selected
// entries, paste them into the folder shown (the footer shows the progress),
// delete them, and add the selected folders (or, with nothing selected, the
// folder shown) to the favourites, which a touch on the footer and Open list.
void AddFileTaskSwitches(ObjectList& list)
{
    constexpr uint8_t kFileCopy = 4, kFilePaste = 6, kFileDelete = 7, kFileAddFavourite = 13;
    const std::pair<uint8_t, uint16_t> switches[] = {{kFileCopy, kTextCopyEntry},
                                                     {kFilePaste, kTextPasteEntry},
                                                     {kFileDelete, kTextDeleteEntry},
                                                     {kFileAddFavourite, kTextAddFavourite}};
    for (size_t i = 0; i < std::size(switches); ++i)
        AddCommandSwitch(list, kFileExplorerCommand, Sub(switches[i].first),
                         FileExplorerSwitch(kFileTaskSwitchesFrom + int(i)), switches[i].second);
}

}  // namespace

}  // namespace sampleproject
