#include "kernit/conditions/DataKind.h"
#include "testsupport/AlarmFileWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

namespace sampleproject {

namespace {

using testsupport::AlarmRange;
using testsupport::HistoryAlarmGroup;
using testsupport::HistoryAlarmRecord;

// History file flags: the count device of open alarms; the groups' names.
constexpr uint8_t kHistoryCountDevice = 0x01;
constexpr uint8_t kGroupNames = 0x10;
constexpr uint16_t kNamed = 0x01;
// Record options: ranges follow (word alarms); the record is kept in the
// battery-backed memory.
constexpr uint8_t kWithRanges = 0x08;
constexpr uint8_t kArchived = 0x10;
// Every alarm has a details window of its own, which says what raised it.
constexpr uint8_t kWithDetails = 0x02;
// Group data kinds: bits, or unsigned words.
constexpr uint8_t kBitGroup = 0;
constexpr uint8_t kUnsignedWordGroup = 0x12;
// Flow file flags: the count device of occurring flow alarms.
constexpr uint8_t kFlowCountDevice = 0x01;
// ... and the band's own colour.
constexpr uint8_t kFlowColour = 0x04;
// The band runs on light yellow (a COLORREF, 0x00BBGGRR).
constexpr uint32_t kFlowBandColour = 0x00C0FFFF;
// Range references and terms: the watched value against a constant.
constexpr uint8_t kTheValue = 0;
constexpr uint8_t kConstant = 11;
// Every alarm is scanned every 100 ms.
constexpr uint16_t kEveryScan = 1;

HistoryAlarmRecord BitAlarm(uint16_t number, const CDeviceInfo& bit, uint16_t textId)
{
    HistoryAlarmRecord record;
    record.number = number;
    record.option = kArchived | kWithDetails;
    record.detailsWnd = AlarmDetailsScreen(number);
    record.device = bit;
    record.textId = textId;
    return record;
}

HistoryAlarmRecord WordAlarm(uint16_t number, const CDeviceInfo& word, uint8_t op, int32_t limit,
                             uint16_t textId)
{
    HistoryAlarmRecord record;
    record.number = number;
    record.option = kArchived | kWithRanges | kWithDetails;
    record.detailsWnd = AlarmDetailsScreen(number);
    record.device = word;
    AlarmRange range;
    range.referenceKind = kTheValue;
    range.dataKind = DATAKIND_U16;
    range.terms = {{kConstant, op, limit, {}}};
    record.ranges = {range};
    record.textId = textId;
    return record;
}

}  // namespace

void AddAlarms(testsupport::Project& project)
{
    namespace plant = panelsim::plant;
    HistoryAlarmGroup bits;
    bits.groupId = 0x01000000;
    bits.dataKind = kBitGroup;
    bits.records = {BitAlarm(1, HwBit(plant::kAlarmWord), kTextPlantAlarm),
                    BitAlarm(2, HwBit(kTestAlarmWord), kTextTestAlarm)};
    HistoryAlarmGroup words;
    words.groupId = 0x02000000;
    words.dataKind = kUnsignedWordGroup;
    words.records = {WordAlarm(3, HwWord(plant::kRampWord), CMP_GE, kRampAlarmAt, kTextRampHigh),
                     WordAlarm(4, HwWord(plant::kWaveWord), CMP_GT, kWaveAlarmAbove, kTextWaveHigh)};
    // The first screen's two toggles raise these; each has its group, two
    // levels below the third top group, so the group navigator shows levels.
    HistoryAlarmGroup plcBits;
    plcBits.groupId = kPlcAlarmGroup;
    plcBits.dataKind = kBitGroup;
    plcBits.records = {BitAlarm(5, PlcBit(), kTextPlcBitAlarm)};
    HistoryAlarmGroup internalBits;
    internalBits.groupId = kInternalAlarmGroup;
    internalBits.dataKind = kBitGroup;
    internalBits.records = {BitAlarm(6, InternalBit(), kTextInternalBitAlarm)};
    testsupport::HistoryAlarmFile history;
    history.syncId = kAlarmSyncId;
    history.flags = kHistoryCountDevice | kGroupNames;
    history.countDevice = HwWord(kHistoryCountWord);
    history.filters = {{kEveryScan, {bits, words, plcBits, internalBits}}};
    // The names the alarm screen's lists show for the groups.
    history.groups = {{bits.groupId, 1, 0, 0, kNamed, QStringLiteral("Plant bits")},
                      {words.groupId, 2, 0, 0, kNamed, QStringLiteral("Plant words")},
                      {kPlcAlarmGroup & 0xFF000000u, 3, 0, 0, kNamed, QStringLiteral("First screen")},
                      {kPlcAlarmGroup, 4, 0, 0, kNamed, QStringLiteral("PLC")},
                      {kInternalAlarmGroup, 5, 0, 0, kNamed, QStringLiteral("Internal")}};
    project.otherFiles[QStringLiteral("historyalarm.dat")] = history.Build();

    testsupport::FlowAlarmFile flow;
    flow.flags = kFlowCountDevice | kFlowColour;
    flow.color = kFlowBandColour;
    flow.counter = HwWord(kFlowCountWord);
    flow.period = kEveryScan;
    // The first screen's HW200.0 runs the band at the foot of the window.
    flow.records = {{1, 0, HwBit(plant::kAlarmWord), 0, kTextPlantAlarm},
                    {2, 0, InternalBit(), 0, kTextInternalBitAlarm}};
    project.otherFiles[QStringLiteral("flowalarm.dat")] = flow.Build();

    // PLC M100 of the first screen is also a system alarm: its toggle opens
    // the system alarm window.
    testsupport::SystemAlarmFile system;
    system.period = kEveryScan;
    system.records = {{1, 0, PlcBit(), QStringLiteral("PLC M100 is on")}};
    project.otherFiles[QStringLiteral("systemalarm.dat")] = system.Build();
}

}  // namespace sampleproject
