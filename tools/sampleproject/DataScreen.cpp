#include "testsupport/GridRecordWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

// Screen 10: the triggered logging of the ramp and the wave (a sample at
// each rise of the plant's toggling bit) in a logging viewer, newest first,
// and the PLC words D10 to D19 in a data list that follows the first
// screen's add switch on D10; below them a device editor of the same words,
// whose cells take the keypad.
namespace sampleproject {

namespace {

constexpr uint8_t kGridCategory = 13;
constexpr uint8_t kDataList = 1;
constexpr uint8_t kLoggingViewer = 2;
constexpr uint8_t kUnsignedWords = 0x12;
constexpr uint32_t kHeaderColour = 0x00C8B8A8;
// Logging viewer column kinds: log number, time stamp, logged value.
constexpr uint8_t kLogNumberColumn = 1, kTimeColumn = 4, kValueColumn = 8;
constexpr uint8_t kYearMonthDay = 1, kWithSeconds = 0x10;
constexpr uint8_t kUnsignedDecimal = 2;
// The device editor: its kind and its lines' colour.
constexpr uint8_t kDeviceEditorKind = 2;
constexpr uint32_t kEditorLineColour = 0x00808080;

testsupport::ObjectRecord GridObject(uint8_t subtype, const std::vector<uint8_t>& body)
{
    return {kGridCategory, subtype, QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()))};
}

testsupport::ObjectRecord LoggingViewer(uint16_t depth)
{
    testsupport::LoggingViewerRecord record;
    record.depth = depth;
    record.header = true;
    record.table.x = kLabelX;
    record.table.y = kFirstRowY + 30;
    record.table.rows = 7;
    record.table.height = 8 * 24;
    record.table.columnWidths = {60, 200, 100};
    record.innerPen = testsupport::GridPen{0, 1, 0x00808080};
    record.outerPen = testsupport::GridPen{0, 1, 0x00404040};
    record.group = kTriggeredLogging;
    record.kind = kUnsignedWords;
    record.sorted = true;
    record.descending = true;
    record.dateFormat = kYearMonthDay;
    record.timeFormat = kWithSeconds;
    record.number.format = kUnsignedDecimal;
    record.number.integerDigits = 5;
    record.shared.headerText = Text(kHeaderColour);
    record.shared.headerBackground = kHeaderColour;
    record.shared.dataText = Text(kValueColour);
    record.shared.dataBackground = kValueColour;
    const std::pair<uint8_t, const char16_t*> columns[] = {
        {kLogNumberColumn, u"No."}, {kTimeColumn, u"Time"}, {kValueColumn, u"Value"}};
    for (const auto& [kind, title] : columns) {
        testsupport::LoggingColumn column;
        column.kind = kind;
        column.title = QString::fromUtf16(title);
        record.columns.push_back(column);
    }
    return GridObject(kLoggingViewer, testsupport::WriteLoggingViewerRecord(record));
}

testsupport::ObjectRecord DataList(uint16_t id, uint16_t depth)
{
    testsupport::DataListRecord record;
    record.id = id;
    record.depth = depth;
    record.kind = kUnsignedWords;
    record.block = true;
    // The first column D10 to D14, the second D15 to D19.
    record.byColumn = true;
    record.table.x = 480;
    record.table.y = kFirstRowY + 30;
    record.table.rows = 5;
    record.table.height = 6 * 30;
    record.table.columnWidths = {120, 120};
    record.innerPen = testsupport::GridPen{0, 1, 0x00808080};
    record.outerPen = testsupport::GridPen{0, 1, 0x00404040};
    testsupport::DataListRecord::Header header;
    header.text = Text(kHeaderColour);
    header.background = kHeaderColour;
    header.titles = {QStringLiteral("D10-D14"), QStringLiteral("D15-D19")};
    record.header = header;
    record.valueText = Text(kValueColour);
    record.valueBackground = kValueColour;
    record.number.format = kUnsignedDecimal;
    record.number.integerDigits = 5;
    record.devices = {PlcWord()};
    return GridObject(kDataList, testsupport::WriteDataListRecord(record));
}

// The words the device editor edits: D10 to D19.
std::vector<CDeviceInfo> EditedWords()
{
    std::vector<CDeviceInfo> words;
    for (int word = 0; word < kDeviceEditorWords; ++word) {
        CDeviceInfo device = PlcWord();
        device.m_Device.m_nAddress += uint32_t(word);
        words.push_back(device);
    }
    return words;
}

// The device editor of D10 to D19: a line of five words after the number
// of its first word, each cell a numeric input that opens the sample's
// keypad window and writes the word of its entry.
testsupport::ObjectRecord DeviceEditor(uint16_t id)
{
    testsupport::DataEditorRecord record =
        DataEditor(id, kDeviceEditorKind, kDeviceEditorRect, kDeviceEditorLines, kDeviceEditorNumberWidth,
                   kDeviceEditorWordsPerLine, kEditorLineColour);
    const int valueWidth = record.table.columnWidths.back();
    record.outerPen = testsupport::GridPen{0, 1, 0x00404040};
    record.numberText = Text(kHeaderColour);
    record.numberBackground = kHeaderColour;
    record.valueText = Text(kSwitchColour);
    record.valueBackground = kSwitchColour;
    record.deviceKind = kUnsignedWords;
    for (const CDeviceInfo& device : EditedWords()) {
        record.devices.push_back(device);
        testsupport::NumInputRecord input;
        input.dataKind = kUnsignedWords;
        input.write = device;
        input.maximum = 65535;
        input.keypadKind = kWindowScreenKind;
        input.keypadNumber = kKeypadScreen;
        input.display = NumberDisplay(kUnsignedDecimal, kUnsignedWords, QRect(0, 0, valueWidth, kDeviceEditorRect.height() / kDeviceEditorLines));
        input.display.text = Text(kSwitchColour);
        input.display.alignment = kRightMiddle;
        record.inputs.push_back(testsupport::NumInputObject(id, id, input));
    }
    return testsupport::DataEditorObject(record);
}

}  // namespace

std::vector<testsupport::ObjectRecord> DataScreenObjects()
{
    ObjectList list;
    AddLabel(list, HwWord(panelsim::plant::kRampWord), kTextDataLogging, QRect(kLabelX, kFirstRowY, 400, 24));
    // A label reads its device; an internal one draws before the first scan.
    AddLabel(list, HwWord(panelsim::plant::kRampWord), kTextDataList, QRect(480, kFirstRowY, 240, 24));
    list.Add(LoggingViewer(list.NextId()));
    const uint16_t id = list.NextId();
    list.Add(DataList(id, id));
    AddDeviceEditor(list);
    AddNavigation(list, kDataScreen);
    return list.Take();
}

testsupport::ScreenMonitor DataScreenMonitor()
{
    testsupport::ScreenMonitor monitor;
    monitor.type = kBaseScreenType;
    monitor.number = kDataScreen;
    monitor.devices = EditedWords();
    return monitor;
}

void AddDeviceEditor(ObjectList& list)
{
    AddLabel(list, HwWord(panelsim::plant::kRampWord), kTextDeviceEditor,
             QRect(kDeviceEditorRect.x(), kDeviceEditorRect.y() - 34, kDeviceEditorRect.width(), 24));
    list.Add(DeviceEditor(list.NextId()));
}

}  // namespace sampleproject
