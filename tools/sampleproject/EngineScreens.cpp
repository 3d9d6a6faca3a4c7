/*
 * Builds the object records of the alarms screen, the alarm details window, the recipes screen and
 * the logging screen. Each public function fills a list of its own through the Add helpers and
 * hands the records over with Take, so the screens share constants but no state here. Screen and
 * engines meet in device words: numbers and lamps show a word or bit, and switches set, add to,
 * pulse or toggle one. Command switches carry a command code instead of a device. LabelRect and
 * ValueRect place the numbered rows, while grids and most other switches have rectangles of their
 * own.
 */
#include "testsupport/GridRecordWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

// The screens of the engines: alarms, recipes and logging. Each row is a
// label and, beside it, what the engine watches, writes or is asked to do.
namespace sampleproject {

namespace {

constexpr uint8_t kToggle = 4;
constexpr uint32_t kAlarmColour = 0x004040E0;

// A label and the word's value beside it.
void AddNumberRow(ObjectList& list, const CDeviceInfo& word, uint16_t textId, int row)
{
    AddLabel(list, word, textId, LabelRect(row));
    AddNumber(list, word, ValueRect(row));
}

// The data-viewer commands of the alarm switches.
constexpr uint8_t kShowAlarmDetails = 19;
constexpr uint8_t kAlarmPageUp = 20;
constexpr uint8_t kAlarmPageDown = 21;
constexpr uint8_t kConfirmSelectedAlarm = 32;
// ... and of the logging viewer's page switches.
constexpr uint8_t kLoggingPageUp = 36;
// The logging viewer has paging codes of its own: 36 and 37 here against 20 and 21 for the alarm
// list, so the two pairs can't be interchanged.
constexpr uint8_t kLoggingPageDown = 37;
// The special switch that closes the window screen it lies on.
constexpr uint8_t kCloseThisWindow = 17;
// The grids' look: titles on grey, values on white, 16-pixel text.
constexpr int16_t kGridTextHeight = 16;
constexpr uint32_t kTitleColour = 0x00D0D0D0;
constexpr uint32_t kGridLineColour = 0x00808080;
// Column kinds of the alarm list and their cell formats.
constexpr uint8_t kRowNumberColumn = 128;
constexpr uint8_t kOccurredColumn = 1;
constexpr uint8_t kMessageColumn = 2;
constexpr uint8_t kGroupColumn = 4;
constexpr uint8_t kRestoredColumn = 8;
// Column kind of the navigator grid, counted apart from the viewer's kinds above; that it equals
// kGroupColumn is no reason to merge the two.
constexpr uint8_t kGroupNameColumn = 4;
constexpr uint8_t kDateAndTime = 4;
constexpr uint8_t kTimeOnly = 3;
// A code of the alarm list's date format. DataScreen.cpp has a constant of the same name with the
// value 1 for its logging viewer, so the two must stay separate.
constexpr uint8_t kYearMonthDay = 2;
constexpr uint8_t kHoursMinutesSeconds = 0x10;
constexpr uint8_t kCentred = 0x00;
constexpr uint8_t kLeft = 0x02;
// The record's header row, and the list's newest-first order and frame.
constexpr uint8_t kHeaderRow = 0x10;
constexpr uint16_t kFramed = 0x0080;
constexpr uint16_t kNewestFirst = 0x0800;
constexpr uint32_t kAllGroups = 0xFFFFFFFF;

// Header and data cells get the same text properties and differ only in background. The height is
// overwritten after Text() has filled in the rest.
testsupport::GridTextRecord GridTexts()
{
    testsupport::TextProps text = Text(kValueColour, 0);
    text.height = kGridTextHeight;
    testsupport::GridTextRecord texts;
    texts.headerText = text;
    texts.headerBackground = kTitleColour;
    texts.dataText = text;
    texts.dataBackground = kValueColour;
    return texts;
}

// The title is a text id, stored as the second half of the pair. The format fields stay at their
// defaults, so a time column has to set them afterwards.
testsupport::AlarmViewerColumn AlarmColumn(uint8_t kind, uint16_t title, uint8_t alignment)
{
    testsupport::AlarmViewerColumn column;
    column.kind = kind;
    column.alignment = alignment;
    column.tableTitle = std::make_pair(uint16_t(0), title);
    return column;
}

void AddAlarmGrids(ObjectList& list)
{
    testsupport::AlarmViewerRecord viewer;
    viewer.id = viewer.depth = list.NextId();
    viewer.flags = kHeaderRow;
    // Both bits share one 16-bit field: 0x0080 | 0x0800 gives 0x0880.
    viewer.flagsW = kFramed | kNewestFirst;
    // The widths pair up by position with the columns assigned below: 50 for the number, 180
    // occurred, 258 message, 150 group, 130 restored, 768 in total. Adding or moving a column
    // means changing both lists.
    viewer.table = FramedTable(kAlarmViewerRect, kAlarmViewerRows, {50, 180, 258, 150, 130}, kGridLineColour);
    viewer.inner = testsupport::GridPen{0, 1, kGridLineColour};
    viewer.outer = testsupport::GridPen{0, 2, 0};
    viewer.dataGroup = kAllGroups;
    viewer.shared = GridTexts();
    testsupport::AlarmViewerColumn occurred = AlarmColumn(kOccurredColumn, kTextColumnOccurred, kCentred);
    occurred.formatKind = kDateAndTime;
    occurred.dateFormat = kYearMonthDay;
    occurred.timeFormat = kHoursMinutesSeconds;
    testsupport::AlarmViewerColumn restored = AlarmColumn(kRestoredColumn, kTextColumnRestored, kCentred);
    restored.formatKind = kTimeOnly;
    restored.timeFormat = kHoursMinutesSeconds;
    viewer.columns = {AlarmColumn(kRowNumberColumn, kTextColumnNumber, kCentred), occurred,
                      AlarmColumn(kMessageColumn, kTextColumnMessage, kLeft),
                      AlarmColumn(kGroupColumn, kTextColumnGroup, kLeft), restored};
    list.Add(testsupport::AlarmViewerObject(viewer));

    testsupport::AlarmNavigatorRecord navigator;
    navigator.id = navigator.depth = list.NextId();
    navigator.flags = kHeaderRow;
    // One column takes the full width of the rectangle, so the width list has a single entry to
    // match the single column below.
    navigator.table =
        FramedTable(kAlarmNavigatorRect, kAlarmNavigatorRows, {uint16_t(kAlarmNavigatorRect.width())}, kGridLineColour);
    navigator.inner = testsupport::GridPen{0, 1, kGridLineColour};
    navigator.outer = testsupport::GridPen{0, 2, 0};
    navigator.shared = GridTexts();
    testsupport::AlarmNavigatorColumn groups;
    groups.kind = kGroupNameColumn;
    groups.title = QStringLiteral("Alarm groups");
    navigator.columns = {groups};
    list.Add(testsupport::AlarmNavigatorObject(navigator));
}

// The parameter word of a data-viewer command, which these do not use.
QByteArray NoParameters() { return QByteArray(4, '\0'); }

}  // namespace

// Alarm numbers count from 1 and the message texts must have consecutive ids in alarm order: alarm
// 1 gives kTextRaisedByPlant itself, alarm 3 the id two above it. A 0 would pick the text before
// the first message.
std::vector<testsupport::ObjectRecord> AlarmDetailsScreenObjects(uint16_t alarmNumber)
{
    ObjectList list;
    const CDeviceInfo count = HwWord(kHistoryCountWord);
    // Starting at x 8 with a width of left - 16, the label ends 8 pixels short of the close
    // switch.
    AddLabel(list, count, kTextAlarmDetails, QRect(8, 8, kAlarmDetailsCloseSwitch.left() - 16, 36));
    AddLabel(list, count, uint16_t(kTextRaisedByPlant + alarmNumber - 1), QRect(8, 52, kAlarmDetailsWidth - 16, 36));
    AddCommandSwitch(list, kCloseThisWindow, NoParameters(), kAlarmDetailsCloseSwitch, kTextClose);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> AlarmsScreenObjects()
{
    namespace plant = panelsim::plant;
    ObjectList list;
    const CDeviceInfo plantAlarm = HwBit(plant::kAlarmWord);
    AddLabel(list, plantAlarm, kTextPlantAlarm, LabelRect(0));
    AddBitLamp(list, plantAlarm, ValueRect(0), kTextAlarmRaised, kTextAlarmNormal, kAlarmColour);
    AddNumberRow(list, HwWord(plant::kRampWord), kTextRampHigh, 1);
    AddNumberRow(list, HwWord(plant::kWaveWord), kTextWaveHigh, 2);
    const CDeviceInfo testAlarm = HwBit(kTestAlarmWord);
    AddLabel(list, testAlarm, kTextTestAlarm, LabelRect(3));
    // The caption pair follows the lamps' order, the text for the set bit first, so the switch
    // names what the next press will do.
    AddBitSwitch(list, kToggle, testAlarm, ValueRect(3), kTextClearTestAlarm, kTextRaiseTestAlarm);
    AddNumberRow(list, HwWord(kHistoryCountWord), kTextOpenAlarms, 4);
    AddNumberRow(list, HwWord(kFlowCountWord), kTextFlowAlarms, 5);
    AddAlarmGrids(list);
    AddCommandSwitch(list, kConfirmSelectedAlarm, NoParameters(), kConfirmAlarmSwitch, kTextConfirmAlarm);
    AddCommandSwitch(list, kAlarmPageUp, NoParameters(), kAlarmPageUpSwitch, kTextAlarmPageUp);
    AddCommandSwitch(list, kAlarmPageDown, NoParameters(), kAlarmPageDownSwitch, kTextAlarmPageDown);
    AddCommandSwitch(list, kShowAlarmDetails, NoParameters(), kAlarmDetailsSwitch, kTextShowDetails);
    AddNavigation(list, kAlarmsScreen);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> RecipesScreenObjects()
{
    ObjectList list;
    AddLabel(list, HwWord(kRecipeFirstWord), kTextRecipeValues, LabelRect(0));
    constexpr int kValueGap = 5;
    const QRect values = ValueRect(0);
    // The gaps come off first and the rest is divided evenly, rounding down. With 4 entries in 300
    // pixels, for example, (300 - 15) / 4 gives 71 each, and the row ends one pixel short instead
    // of running over.
    const int width = (values.width() - kValueGap * (kRecipeEntries - 1)) / kRecipeEntries;
    for (uint16_t entry = 0; entry < kRecipeEntries; ++entry)
        AddNumber(list, HwWord(kRecipeFirstWord + entry),
                  QRect(values.x() + entry * (width + kValueGap), values.y(), width, values.height()));
    AddNumberRow(list, HwWord(kRecipeBlockWord), kTextRecipeBlock, 1);
    AddSetWordSwitch(list, HwWord(kRecipeBlockWord), 0, kBlockZeroSwitch, kTextBlockZero);
    AddSetWordSwitch(list, HwWord(kRecipeBlockWord), 1, kBlockOneSwitch, kTextBlockOne);
    // Load and save are two bits of the same command word, so each switch must name its own bit.
    AddPulseSwitch(list, HwBit(kRecipeCommandWord, kLoadBit), kPulseTenths, kLoadRecipeSwitch, kTextLoadRecipe);
    AddPulseSwitch(list, HwBit(kRecipeCommandWord, kSaveBit), kPulseTenths, kSaveRecipeSwitch, kTextSaveRecipe);
    // Row 4 has no label: this switch takes the label's place and the add switch the value's.
    AddBitSwitch(list, kToggle, HwBit(kRecipeSourceWord), LabelRect(4), kTextFileRecipe, kTextMemoryRecipe);
    // Adds 10 to the first recipe word, which the leftmost number of row 0 shows.
    AddAddSwitch(list, HwWord(kRecipeFirstWord), 10, ValueRect(4), kTextAddTen);
    AddNumberRow(list, HwWord(kRecipeStateWord), kTextRecipeError, 5);
    AddNavigation(list, kRecipesScreen);
    return list.Take();
}

// The triggered logging of the ramp and the wave, one whole record per row:
// the log number, its time and both logged words side by side.
testsupport::ObjectRecord LoggingRecordViewer(uint16_t id, uint16_t depth)
{
    constexpr uint8_t kLogNumberColumn = 1, kTimeColumn = 4, kValueColumn = 8;
    constexpr uint8_t kUnsignedDecimal = 2;
    constexpr uint32_t kHeaderColour = 0x00C8B8A8;
    constexpr int kLineHeight = 28;
    constexpr uint8_t kRows = 6;
    testsupport::LoggingExtRecord record;
    record.id = id;
    record.depth = depth;
    record.group = kTriggeredLogging;
    record.table.x = kLabelX;
    record.table.y = int16_t(kMiddleBottom);
    record.table.rows = kRows;
    // One line more than the data rows, for the header: (6 + 1) * 28 = 196 pixels.
    record.table.height = (kRows + 1) * kLineHeight;
    record.inner = testsupport::GridPen{0, 1, 0x00808080};
    record.outer = testsupport::GridPen{0, 1, 0x00404040};
    record.headerText = Text(kHeaderColour);
    record.headerColour = kHeaderColour;
    record.dataText = Text(kValueColour);
    record.dataColour = kValueColour;
    // The item picks the logged word within a record, 0 for the ramp and 1 for the wave. It tells
    // the two value columns apart, which share a kind; the number and time columns leave it at 0.
    const struct {
        uint8_t kind;
        uint16_t width;
        uint16_t item;
        const char16_t* title;
    } columns[] = {{kLogNumberColumn, 80, 0, u"No."},
                   {kTimeColumn, 200, 0, u"Time"},
                   {kValueColumn, 110, 0, u"Ramp"},
                   {kValueColumn, 110, 1, u"Wave"}};
    for (const auto& c : columns) {
        testsupport::LoggingExtColumn column;
        column.kind = c.kind;
        column.width = c.width;
        column.item = c.item;
        column.title = QString::fromUtf16(c.title);
        column.number.format = kUnsignedDecimal;
        // Five digits hold the largest unsigned 16-bit value, 65535.
        column.number.integerDigits = 5;
        record.columns.push_back(column);
    }
    record.table.width = 0;
    // Summed from the column table, 80 + 200 + 110 + 110 = 500, so a changed column width carries
    // over to the table. The cast is there because uint16_t operands add up as int.
    for (const auto& c : columns)
        record.table.width = uint16_t(record.table.width + c.width);
    return testsupport::LoggingExtObject(record);
}

std::vector<testsupport::ObjectRecord> LoggingScreenObjects()
{
    namespace plant = panelsim::plant;
    ObjectList list;
    AddNumberRow(list, HwWord(plant::kRampWord), kTextLoggedRamp, 0);
    AddNumberRow(list, HwWord(plant::kWaveWord), kTextLoggedWave, 1);
    const CDeviceInfo trigger = HwBit(plant::kToggleWord);
    AddLabel(list, trigger, kTextLoggingTrigger, LabelRect(2));
    AddBitLamp(list, trigger, ValueRect(2), kTextBitOn, kTextBitOff);
    AddPulseSwitch(list, HwBit(kLoggingBackupWord, kBackupBit), kPulseTenths, kBackUpLoggingSwitch,
                   kTextBackUpLogging);
    // The lamp reads a different bit of the backup word from the one the switch pulses, so it
    // shows the reported result and not the press.
    AddBitLamp(list, HwBit(kLoggingBackupWord, kBackedUpBit), ValueRect(3), kTextBackedUp, kTextNotBackedUp);
    // One call supplies both id and depth, which keeps them equal.
    const uint16_t viewer = list.NextId();
    list.Add(LoggingRecordViewer(viewer, viewer));
    // The captions are the alarm screen's paging texts, so rewording those changes this screen
    // too.
    AddCommandSwitch(list, kLoggingPageUp, NoParameters(), kLoggingPageUpSwitch, kTextAlarmPageUp);
    AddCommandSwitch(list, kLoggingPageDown, NoParameters(), kLoggingPageDownSwitch, kTextAlarmPageDown);
    AddNavigation(list, kLoggingScreen);
    return list.Take();
}

}  // namespace sampleproject
