// The sample plant's alarm, recipe and logging engines running in the
// program against the panel simulator, end to end: the plant (or a switch
// on the engine's screen) moves a device, the engine acts, and what it
// writes lands where the panel keeps it.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "alertor/storage/HistoryAlarmRecorder.h"
#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "kernit/backup/AlarmRecordLayout.h"
#include "kernit/backup/NVRAMManager.h"
#include "platform/ByteReader.h"
#include "tagpool/memory/SharedMemory.h"
#include "tools/panelsim/Plant.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"
#include "vistel/grids/AlarmGroupProvider.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/LogTrendProvider.h"
#include "vistel/grids/RecordAlarmGroupObj.h"
#include "vistel/grids/RecordDiarist.h"
#include "vistel/grids/RecordHistoryAlertor.h"

namespace {

using testsupport::Between;
using testsupport::Eventually;
namespace plant = panelsim::plant;

// The plant's alarm is raised 10 s into its period; at the period's end it
// is cleared, and the ramp and the wave are inside their alarm limits at
// both moments, so no other alarm comes with it.
constexpr uint64_t kAlarmRaisedAt = plant::kAlarmRaisedMs;
constexpr uint64_t kAlarmClearedAt = plant::kAlarmPeriodMs;

// The history region's head and its first record, as the battery-backed
// memory holds them.
struct HistoryRegion {
    uint16_t count = 0;
    uint8_t flags = 0;
    uint16_t number = 0;
};

HistoryRegion ReadHistoryRegion()
{
    namespace ar = alarm_region;
    HistoryRegion region;
    CNVRAMManager* memory = CNVRAMManager::GetInstance();
    uint8_t head[ar::kRingStart] = {};
    if (!memory || !memory->Read(CHistoryAlarmRecorder::kRegionStart, head, sizeof head))
        return region;
    platform::ByteReader in(head, sizeof head);
    in.Seek(ar::kCountAt);
    region.count = in.ReadU16();
    in.Seek(ar::kOldestAt);
    const uint32_t front = in.ReadU32();
    uint8_t record[ar::kRecordBytes] = {};
    if (region.count == 0 || !memory->Read(front, record, sizeof record))
        return region;
    region.flags = record[ar::kFlagsAt];
    region.number = uint16_t(record[ar::kNumberLowAt] | record[ar::kNumberHighAt] << 8);
    return region;
}

class SampleEnginesTest : public SamplePlantTest {};

// The plant raises its alarm: the history alarm is kept in the battery-backed
// memory and the count of open alarms, shown on the alarms screen, says 1;
// the flow alarm on the same bit is counted too. Cleared, the record is
// marked restored in place and both counts go back to 0.
TEST_F(SampleEnginesTest, APlantAlarmIsRecordedCountedAndMarkedWhenCleared)
{
    CScreenManager* screen = ConnectWithAuthority(174);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kAlarmsScreen));
    EXPECT_EQ(ReadHistoryRegion().count, 0);

    panelsim::Plant moved(panel->Devices());
    moved.MoveTo(kAlarmRaisedAt);
    ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kHistoryCountWord) == 1; }, Between::kPumpEvents))
        << "open history alarms: " << PanelWord(sampleproject::kHistoryCountWord);
    EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kFlowCountWord) == 1; }, Between::kPumpEvents));
    const HistoryRegion raised = ReadHistoryRegion();
    EXPECT_EQ(raised.count, 1);
    EXPECT_EQ(raised.number, 1) << "the plant's alarm";
    EXPECT_EQ(raised.flags & (alarm_region::kOccurred | alarm_region::kRestored), alarm_region::kOccurred);

    moved.MoveTo(kAlarmClearedAt);
    ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kHistoryCountWord) == 0; }, Between::kPumpEvents));
    EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kFlowCountWord) == 0; }, Between::kPumpEvents));
    EXPECT_TRUE(Eventually([&] { return (ReadHistoryRegion().flags & alarm_region::kRestored) != 0; },
                           Between::kPumpEvents));
    const HistoryRegion cleared = ReadHistoryRegion();
    EXPECT_EQ(cleared.count, 1) << "the clearing marks the record; it adds none";
    EXPECT_EQ(cleared.number, 1);
}

// The recipe's words on the panel, in entry order.
std::vector<uint16_t> RecipeWords(const panelsim::DeviceService& devices)
{
    std::vector<uint16_t> words;
    for (uint16_t entry = 0; entry < sampleproject::kRecipeEntries; ++entry)
        words.push_back(devices.InternalWord(DEV_AREA_HW, sampleproject::kRecipeFirstWord + entry));
    return words;
}

std::vector<uint16_t> ProjectBlock(int block)
{
    const auto& values = sampleproject::kRecipeImage[block];
    return {std::begin(values), std::end(values)};
}

// The recipe's load switch: the block the panel names is loaded onto the
// panel's words, and the load is confirmed.
TEST_F(SampleEnginesTest, ARecipeLoadPutsTheBlocksValuesOnThePanel)
{
    CScreenManager* screen = ConnectWithAuthority(175);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kRecipesScreen));
    panelsim::DeviceService& devices = panel->Devices();
    // The engine reads its words from the program's copy of the panel's memory.
    const auto engineWord = [](uint32_t word) {
        uint16_t value = 0xEEEE;
        CSharedMemory* shared = CSharedMemory::GetInstance();
        return shared && shared->GetGlobalDevData(sampleproject::HwWord(word), &value, 2) == DEV_STATUS_VALID
                   ? value
                   : uint16_t(0xEEEE);
    };
    const auto setOnPanel = [&](uint32_t word, uint16_t value) {
        devices.SetInternalWord(DEV_AREA_HW, word, value);
        ASSERT_TRUE(Eventually([&] { return engineWord(word) == value; }, Between::kPumpEvents)) << word;
    };
    // A command is a pulse: the next one waits until its bit is back at 0.
    const auto press = [&](const QRect& key, uint32_t bit) {
        ClickOnWindow(screen, key.center());
        ASSERT_TRUE(Eventually([&] { return (PcWord(sampleproject::kRecipeCommandWord) >> bit & 1) == 0; },
                               Between::kPumpEvents));
    };
    const auto load = [&](uint16_t block, const std::vector<uint16_t>& expected) {
        SCOPED_TRACE(block);
        ASSERT_NO_FATAL_FAILURE(setOnPanel(sampleproject::kRecipeBlockWord, block));
        ASSERT_NO_FATAL_FAILURE(press(sampleproject::kLoadRecipeSwitch, sampleproject::kLoadBit));
        EXPECT_TRUE(Eventually([&] { return RecipeWords(devices) == expected; }, Between::kPumpEvents));
    };

    ASSERT_NO_FATAL_FAILURE(load(1, ProjectBlock(1)));
    EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kRecipeDoneWord) == 1; }, Between::kPumpEvents))
        << "confirmed, not reported: " << PanelWord(sampleproject::kRecipeDoneWord);
    EXPECT_EQ(PanelWord(sampleproject::kRecipeStateWord), 0) << "no request failed";
}

// The triggered logging takes a sample of the ramp and the wave at each
// rise of the plant's bit.
TEST_F(SampleEnginesTest, TheLoggingSamplesAtEachRiseOfThePlantBit)
{
    CScreenManager* screen = ConnectWithAuthority(176);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kLoggingScreen));
    CLoggingInfo* loggings = CLoggingInfo::GetInstance();
    ASSERT_NE(loggings, nullptr);
    CLoggingRecorder* ring = loggings->GetLoggingRecorderObj(sampleproject::kTriggeredLogging);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->GetTotalLogCount(), 0u);

    panelsim::DeviceService& devices = panel->Devices();
    // The plant's values at three rises of its bit: the values move first,
    // then the bit rises, and falls again before the next.
    uint32_t rises = 0;
    for (const uint64_t at : {3000u, 9000u, 15000u}) {
        const panelsim::Plant::Values values = panelsim::Plant::At(at);
        devices.SetInternalWord(DEV_AREA_HW, plant::kRampWord, values.ramp);
        devices.SetInternalWord(DEV_AREA_HW, plant::kWaveWord, values.wave);
        ASSERT_TRUE(Eventually([&] { return PcWord(plant::kRampWord) == values.ramp && PcWord(plant::kWaveWord) == values.wave; },
                               Between::kPumpEvents));
        devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 1);
        ++rises;
        ASSERT_TRUE(Eventually([&] { return ring->GetTotalLogCount() == rises; }, Between::kPumpEvents))
            << ring->GetTotalLogCount() << " samples after " << rises << " rises";
        devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 0);
        ASSERT_TRUE(Eventually([&] { return PcWord(plant::kToggleWord) == 0; }, Between::kPumpEvents));
    }
    EXPECT_EQ(ring->GetTotalLogCount(), 3u) << "a fall takes no sample";
}

// HW200.0, which the first screen toggles, raises its alarm in a group of
// its own: the alarm viewer's provider lists the occurrence, and the group
// navigator's provider lists ALL and the two levels of that group.
TEST_F(SampleEnginesTest, TheFirstScreensBitRaisesAnAlarmTheGridsList)
{
    CScreenManager* screen = ConnectWithAuthority(3);
    ASSERT_NE(screen, nullptr);
    panel->Devices().SetInternalWord(DEV_AREA_HW, 200, 1);
    ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kHistoryCountWord) == 1; }, Between::kPumpEvents))
        << "open history alarms: " << PanelWord(sampleproject::kHistoryCountWord);

    CHistoryAlarmProvider alarms(0, 3);
    for (uint32_t i = 0; i < 3; ++i)
        alarms.SetRecord(i, new CRecordHistoryAlertor);
    alarms.Open();
    alarms.SetDataGroup(sampleproject::kInternalAlarmGroup);
    std::vector<CRecordObj*>* rows = nullptr;
    ASSERT_TRUE(alarms.Fetch(0, 3, &rows));
    ASSERT_TRUE((*rows)[0]->IsFilled());
    EXPECT_FALSE((*rows)[1]->IsFilled());
    uint32_t text = 0;
    (*rows)[0]->GetField(CRecordHistoryAlertor::kMessageText, &text, 4);
    EXPECT_EQ(text & 0xFFFF, sampleproject::kTextInternalBitAlarm);

    CAlarmGroupProvider groups(4);
    for (uint32_t i = 0; i < 4; ++i)
        groups.SetRecord(i, new CRecordAlarmGroupObj);
    groups.Open();
    ASSERT_TRUE(groups.Fetch(0, 4, &rows));
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    for (CRecordObj* row : *rows) {
        if (!row->IsFilled())
            continue;
        uint32_t id = 0;
        uint32_t depth = 0;
        row->GetField(CRecordAlarmGroupObj::kGroupId, &id, 4);
        row->GetField(CRecordAlarmGroupObj::kDepth, &depth, 4);
        listed.emplace_back(id, depth);
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected{
        {0, 0}, {sampleproject::kInternalAlarmGroup & 0xFF000000u, 1}, {sampleproject::kInternalAlarmGroup, 2}};
    EXPECT_EQ(listed, expected);
}

// The one-second loggings of the first screen's words: each has its ring,
// which a trend's provider finds by number.
TEST_F(SampleEnginesTest, TheFirstScreensWordsHaveLoggingsATrendFinds)
{
    CScreenManager* screen = ConnectWithAuthority(4);
    ASSERT_NE(screen, nullptr);
    CLoggingInfo* loggings = CLoggingInfo::GetInstance();
    ASSERT_NE(loggings, nullptr);
    for (const uint8_t number : {sampleproject::kPlcWordLogging, sampleproject::kInternalWordLogging}) {
        SCOPED_TRACE(int(number));
        CLoggingRecorder* ring = loggings->GetLoggingRecorderObj(number);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->GetEntryCount(), 1);
        EXPECT_EQ(ring->GetLoggingType(), 2) << "16-bit samples";
        CLogTrendProvider trend(10);
        EXPECT_TRUE(trend.SetSource(number, CDataProvider::kSizeFromSource));
        EXPECT_EQ(trend.GetItemSize(), 2);
    }
}

}  // namespace
