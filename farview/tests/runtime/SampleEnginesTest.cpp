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

// The recipes screen, driven by its switches as a user drives it.
class SampleRecipesTest : public SampleEnginesTest {
protected:
    CScreenManager* OpenRecipes(uint8_t address)
    {
        CScreenManager* shown = ConnectWithAuthority(address);
        if (shown)
            GoTo(shown, sampleproject::kRecipesScreen);
        return ::testing::Test::HasFatalFailure() ? nullptr : shown;
    }

    // A command switch's press, and the engine's answer: the done word is
    // cleared first, so its confirm (or report) bit is this command's. A
    // command is a pulse, and the engine looks at its bit once a scan: a bit
    // that falls and rises again within one scan shows it no edge, as on the
    // panel. So a command ends when its bit is back at 0, and the clearing
    // of the next one's done word, seen through the mirror's poll, keeps a
    // user's pause between the two.
    void Command(const QRect& key, uint32_t bit)
    {
        panel->Devices().SetInternalWord(DEV_AREA_HW, sampleproject::kRecipeDoneWord, 0);
        ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kRecipeDoneWord) == 0; }, Between::kPumpEvents));
        ClickOnWindow(screen, key.center());
        ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kRecipeDoneWord) != 0; }, Between::kPumpEvents))
            << "the engine answered the command";
        EXPECT_EQ(PanelWord(sampleproject::kRecipeDoneWord), 1)
            << "confirmed, not reported; result code " << PanelWord(sampleproject::kRecipeStateWord);
        ASSERT_TRUE(Eventually(
            [&] {
                return (PanelWord(sampleproject::kRecipeCommandWord) >> bit & 1) == 0 &&
                       (PcWord(sampleproject::kRecipeCommandWord) >> bit & 1) == 0;
            },
            Between::kPumpEvents));
    }

    // The block switch, then the load switch: the block's values land on
    // the panel's words.
    void Load(const QRect& blockSwitch, uint16_t block, const std::vector<uint16_t>& expected)
    {
        SCOPED_TRACE(block);
        ClickOnWindow(screen, blockSwitch.center());
        ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kRecipeBlockWord) == block; },
                               Between::kPumpEvents));
        ASSERT_NO_FATAL_FAILURE(Command(sampleproject::kLoadRecipeSwitch, sampleproject::kLoadBit));
        EXPECT_TRUE(Eventually([&] { return RecipeWords(panel->Devices()) == expected; }, Between::kPumpEvents))
            << ::testing::PrintToString(RecipeWords(panel->Devices()));
    }

    void ExpectNoFailure() const
    {
        EXPECT_EQ(PanelWord(sampleproject::kRecipeDoneWord) & 2, 0) << "no request reported a failure";
        EXPECT_EQ(PanelWord(sampleproject::kRecipeStateWord), 0) << "no request failed";
    }

    CScreenManager* screen = nullptr;
};

// The block switches choose the block and the load switch puts it on the
// panel's words, one block after the other, and the load is confirmed.
TEST_F(SampleRecipesTest, TheBlockSwitchesChooseTheBlockTheLoadPutsOnThePanel)
{
    screen = OpenRecipes(175);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockOneSwitch, 1, ProjectBlock(1)));
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockZeroSwitch, 0, ProjectBlock(0)));
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockOneSwitch, 1, ProjectBlock(1)));
    ExpectNoFailure();
}

// A block changed on the panel and saved is what a later load of that
// block brings back; the other block keeps the project's values.
TEST_F(SampleRecipesTest, ASavedBlockIsWhatALaterLoadBringsBack)
{
    screen = OpenRecipes(79);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockOneSwitch, 1, ProjectBlock(1)));
    ClickOnWindow(screen, sampleproject::ValueRect(4).center());
    std::vector<uint16_t> changed = ProjectBlock(1);
    changed[0] += 10;
    ASSERT_TRUE(Eventually([&] { return RecipeWords(panel->Devices()) == changed; }, Between::kPumpEvents))
        << "\"Add 10\" moved the first word";
    ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kRecipeFirstWord) == changed[0]; },
                           Between::kPumpEvents));

    ASSERT_NO_FATAL_FAILURE(Command(sampleproject::kSaveRecipeSwitch, sampleproject::kSaveBit));
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockZeroSwitch, 0, ProjectBlock(0)));
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockOneSwitch, 1, changed));
    ExpectNoFailure();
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

}  // namespace
