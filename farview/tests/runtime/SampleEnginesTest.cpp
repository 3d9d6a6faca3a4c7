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
#include "platform/Clock.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/CodePageWriter.h"
#include "testsupport/ScopedTimeZone.h"
#include "tools/panelsim/Plant.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"
#include "vistel/grids/AlarmGroupProvider.h"
#include "vistel/grids/DataGridHistoryAlarmNavi.h"
#include "vistel/grids/DataGridHistoryAlarmViewer.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/LogTrendProvider.h"
#include "vistel/grids/RecordAlarmGroupObj.h"
#include "vistel/grids/RecordDiarist.h"
#include "vistel/grids/RecordHistoryAlertor.h"
#include "vistel/screens/Screen.h"
#include "vistel/windows/WindowBroker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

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
    // ... and the alarms screen shows the count the program reads back.
    EXPECT_TRUE(Eventually([&] { return PcWord(sampleproject::kHistoryCountWord) == 1; }, Between::kPumpEvents));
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

    void Command(const QRect& key, uint32_t bit) { RecipeCommand(screen, key, bit); }
    void Load(const QRect& blockSwitch, uint16_t block, const std::vector<uint16_t>& expected)
    {
        LoadRecipe(screen, blockSwitch, block, expected);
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
    ASSERT_TRUE(Eventually([&] { return RecipeWords() == changed; }, Between::kPumpEvents))
        << "\"Add 10\" moved the first word";
    ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kRecipeFirstWord) == changed[0]; },
                           Between::kPumpEvents));

    ASSERT_NO_FATAL_FAILURE(Command(sampleproject::kSaveRecipeSwitch, sampleproject::kSaveBit));
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockZeroSwitch, 0, ProjectBlock(0)));
    ASSERT_NO_FATAL_FAILURE(Load(sampleproject::kBlockOneSwitch, 1, changed));
    ExpectNoFailure();
}

// The file recipe: with block 1 chosen, the load puts the values of the
// sample's file on the panel's words (the file the upload copied from the
// panel's storage card), and a save writes the words back into the file,
// which the next load brings back.
TEST_F(SampleRecipesTest, TheFileRecipeLoadsItsCsvFileAndASaveWritesItBack)
{
    screen = OpenRecipes(17);
    ASSERT_NE(screen, nullptr);
    std::vector<uint16_t> changed;
    ASSERT_NO_FATAL_FAILURE(SaveChangedFileRecipe(screen, changed));

    // The words change on the panel; the load puts the saved file back.
    ASSERT_NO_FATAL_FAILURE(EmptyRecipeWords());
    ASSERT_NO_FATAL_FAILURE(Command(sampleproject::kLoadRecipeSwitch, sampleproject::kLoadBit));
    EXPECT_TRUE(Eventually([&] { return RecipeWords() == changed; }, Between::kPumpEvents))
        << ::testing::PrintToString(RecipeWords());
    ExpectNoFailure();
}

class SampleScheduleTest : public SampleEnginesTest {
protected:
    testsupport::ScopedTimeZone zone{"UTC0"};
    testsupport::HeldWallClock clock{1715774430};  // 2024-05-15 12:00:30 UTC
    platform::ScopedClock scoped{clock};
};

// The schedule writes its word at second 0 of every minute, and not before:
// the word reaches the panel at each turn of the minute. The wall clock
// stands where the test puts it, so the schedule sees second 59 and then
// second 0 however slowly the machine runs.
TEST_F(SampleScheduleTest, TheScheduleWritesItsWordAtEveryTurnOfTheMinute)
{
    CScreenManager* screen = ConnectWithAuthority(16);
    ASSERT_NE(screen, nullptr);
    for (const std::time_t minute : {std::time_t(1715774460), std::time_t(1715774520)}) {
        SCOPED_TRACE(minute);
        panel->Devices().SetInternalWord(DEV_AREA_HW, sampleproject::kScheduleWord, 0);
        ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kScheduleWord) == 0; }, Between::kPumpEvents));
        clock.SetWallTime(minute - 1);
        // The engines look at the clock many times in a few of the screen's
        // cycles.
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; },
                               Between::kPumpEvents));
        EXPECT_EQ(PanelWord(sampleproject::kScheduleWord), 0) << "written before the minute turned";
        clock.SetWallTime(minute);
        EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kScheduleWord) == sampleproject::kScheduleValue; },
                               Between::kPumpEvents));
    }
}

// The triggered logging's screen, with its ring of samples.
class SampleLoggingTest : public SampleEnginesTest {
protected:
    CLoggingRecorder* OpenLogging(uint8_t address)
    {
        screen = ConnectWithAuthority(address);
        if (!screen)
            return nullptr;
        GoTo(screen, sampleproject::kLoggingScreen);
        CLoggingInfo* loggings = CLoggingInfo::GetInstance();
        return loggings && !::testing::Test::HasFatalFailure()
                   ? loggings->GetLoggingRecorderObj(sampleproject::kTriggeredLogging)
                   : nullptr;
    }

    // The plant's values at a moment of its run, on the panel and in the
    // program's copy.
    panelsim::Plant::Values MovePlantValues(uint64_t at)
    {
        const panelsim::Plant::Values values = panelsim::Plant::At(at);
        panelsim::DeviceService& devices = panel->Devices();
        devices.SetInternalWord(DEV_AREA_HW, plant::kRampWord, values.ramp);
        devices.SetInternalWord(DEV_AREA_HW, plant::kWaveWord, values.wave);
        EXPECT_TRUE(Eventually(
            [&] { return PcWord(plant::kRampWord) == values.ramp && PcWord(plant::kWaveWord) == values.wave; },
            Between::kPumpEvents));
        return values;
    }

    // The plant's bit rises once the logging has seen it at 0, the ring
    // takes its sample, and the bit falls again.
    void RiseAndFall(CLoggingRecorder* ring, uint32_t samples)
    {
        panelsim::DeviceService& devices = panel->Devices();
        ASSERT_NO_FATAL_FAILURE(LetTheLoggingSeeTheBitLow());
        devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 1);
        ASSERT_TRUE(Eventually([&] { return ring->GetTotalLogCount() == samples; }, Between::kPumpEvents))
            << ring->GetTotalLogCount() << " samples, " << samples << " rises";
        devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 0);
    }

    // The test's own reads of the bit leave the mirror's poll, as after two
    // seconds unread: its next read finds no value, whatever the copy holds.
    static void ForgetTheTestsReadsOfTheBit()
    {
        CInternalMemoryCollector* mirror = CInternalMemoryCollector::GetInstance();
        ASSERT_NE(mirror, nullptr);
        mirror->DeleteDevice(sampleproject::HwWord(plant::kToggleWord));
    }

    CScreenManager* screen = nullptr;
};

// The triggered logging takes a sample of the ramp and the wave at each
// rise of the plant's bit.
TEST_F(SampleLoggingTest, TheLoggingSamplesAtEachRiseOfThePlantBit)
{
    CLoggingRecorder* ring = OpenLogging(176);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->GetTotalLogCount(), 0u);
    uint32_t rises = 0;
    for (const uint64_t at : {3000u, 9000u, 15000u}) {
        MovePlantValues(at);
        ASSERT_NO_FATAL_FAILURE(RiseAndFall(ring, ++rises));
    }
    ASSERT_NO_FATAL_FAILURE(LetTheLoggingSeeTheBitLow());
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

// The bit rises again as soon as the logging has seen it fall, three times
// over, with no value moving between: each rise is a sample. The test looks
// for each fall with a read that finds no value in the program's copy
// first, as a read of a word left unread for a while does: taken for a 0,
// it would raise the bit again while the copy still shows the 1, and the
// logging would never see that rise.
TEST_F(SampleLoggingTest, ARiseRightAfterAFallIsSampledToo)
{
    CLoggingRecorder* ring = OpenLogging(82);
    ASSERT_NE(ring, nullptr);
    for (uint32_t rises = 1; rises <= 3; ++rises) {
        ASSERT_NO_FATAL_FAILURE(ForgetTheTestsReadsOfTheBit());
        ASSERT_NO_FATAL_FAILURE(RiseAndFall(ring, rises));
    }
    EXPECT_EQ(ring->GetTotalLogCount(), 3u);
}

// The rows of a logging document as cells under their headings: the
// headings' line comes after the document's head, and every row after it
// has a cell under each heading.
struct LoggingDocument {
    QStringList headings;
    std::vector<QStringList> rows;
    // The cells under the named headings, row by row.
    std::vector<std::vector<std::string>> Columns(const QStringList& names) const
    {
        std::vector<std::vector<std::string>> cells;
        for (const QStringList& row : rows) {
            std::vector<std::string> picked;
            for (const QString& name : names)
                picked.push_back(row.value(int(headings.indexOf(name))).toStdString());
            cells.push_back(picked);
        }
        return cells;
    }
};

LoggingDocument ReadLoggingDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    LoggingDocument document;
    bool pastHead = false;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.back().isEmpty())
            cells.removeLast();  // every cell ends with a tab
        if (!pastHead) {
            pastHead = line.isEmpty();
        } else if (document.headings.isEmpty()) {
            document.headings = cells;
        } else if (!cells.isEmpty()) {
            document.rows.push_back(cells);
        }
    }
    return document;
}

// The backup switch writes the triggered logging's samples into a CSV
// document in the project's logging folder, a row per sample in the order
// they were taken, and the confirm bit says so.
TEST_F(SampleLoggingTest, TheBackupSwitchWritesTheSamplesToACsvDocument)
{
    CLoggingRecorder* ring = OpenLogging(81);
    ASSERT_NE(ring, nullptr);
    std::vector<std::vector<std::string>> expected;
    for (const uint64_t at : {3000u, 9000u, 15000u, 21000u}) {
        const panelsim::Plant::Values values = MovePlantValues(at);
        expected.push_back({std::to_string(values.ramp), std::to_string(values.wave)});
        ASSERT_NO_FATAL_FAILURE(RiseAndFall(ring, uint32_t(expected.size())));
    }

    const QString folder = CFarview::GetInstance()->GetMirrorRoot() + QStringLiteral("/FlashDisk/") +
                           QLatin1String(sampleproject::kLoggingFolder);
    ClickOnWindow(screen, sampleproject::kBackUpLoggingSwitch.center());
    ASSERT_TRUE(Eventually([&] { return (PanelWord(sampleproject::kLoggingBackupWord) >> sampleproject::kBackedUpBit & 1) == 1; },
                           Between::kPumpEvents))
        << "the backup is confirmed; nothing in " << folder.toStdString();
    QStringList documents;
    QDirIterator found(folder, {QStringLiteral("*.CSV")}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        documents << found.next();
    ASSERT_EQ(documents.size(), 1) << documents.join(QLatin1Char(' ')).toStdString();
    const LoggingDocument document = ReadLoggingDocument(documents.front());
    ASSERT_EQ(document.rows.size(), expected.size()) << documents.front().toStdString();
    for (const QStringList& row : document.rows)
        EXPECT_EQ(row.size(), document.headings.size()) << "a cell under each heading: " << row.join(u'|').toStdString();
    EXPECT_EQ(document.Columns({QStringLiteral("Ramp"), QStringLiteral("Wave")}), expected);
}

// More samples than the logging viewer has rows: its Down switch pages to
// the newer samples and Up back to the oldest.
TEST_F(SampleLoggingTest, ThePageSwitchesMoveTheViewerToTheNewerSamples)
{
    CLoggingRecorder* ring = OpenLogging(198);
    ASSERT_NE(ring, nullptr);
    constexpr uint32_t kRows = 8;
    for (uint32_t rises = 1; rises <= kRows + 1; ++rises)
        ASSERT_NO_FATAL_FAILURE(RiseAndFall(ring, rises));
    // The viewer's rows, below its headings, as screen 8 lays them out.
    const QRect viewer(sampleproject::LabelRect(4).x(), sampleproject::LabelRect(4).y() + 28, 500, 8 * 28);
    auto shown = [&] { return screen->PresentedImage().copy(viewer); };
    const uint32_t cycles = screen->CompletedCycles();
    ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
    const QImage oldest = shown();

    ClickOnWindow(screen, sampleproject::kLoggingPageDownSwitch.center());
    ASSERT_TRUE(Eventually([&] { return shown() != oldest; }, Between::kPumpEvents)) << "Down shows the newer samples";
    ClickOnWindow(screen, sampleproject::kLoggingPageUpSwitch.center());
    EXPECT_TRUE(Eventually([&] { return shown() == oldest; }, Between::kPumpEvents)) << "Up goes back to the oldest";
}

// The backup lands in the session's mirror, which goes when the program
// ends: a session saved before it is changed by it, and Close asks to save.
TEST_F(SampleLoggingTest, ABackupChangesTheSavedSessionAndCloseAsksToSaveIt)
{
    CLoggingRecorder* ring = OpenLogging(196);
    ASSERT_NE(ring, nullptr);
    MovePlantValues(3000);
    ASSERT_NO_FATAL_FAILURE(RiseAndFall(ring, 1));
    // As a save leaves it.
    COnlineProject* online = frame->OnlineProject();
    online->SetProjectModified(false);
    ASSERT_FALSE(online->IsProjectModified());

    ClickOnWindow(screen, sampleproject::kBackUpLoggingSwitch.center());
    ASSERT_TRUE(Eventually([&] { return (PanelWord(sampleproject::kLoggingBackupWord) >> sampleproject::kBackedUpBit & 1) == 1; },
                           Between::kPumpEvents));
    EXPECT_TRUE(online->IsProjectModified());
    boxes.clear();
    SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
        boxes.push_back({text, icon});
        return static_cast<int>(QMessageBox::Cancel);
    });
    EXPECT_FALSE(frame->CloseProject());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Project has been changed. Will you save?")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(frame->IsConnected()) << "Cancel keeps the session";
}

}  // namespace

namespace {

// What a row of the alarm list shows: the message's text number, or 0 for
// a row without an alarm; and whether the alarm is confirmed.
struct ShownAlarm {
    uint16_t text = 0;
    bool confirmed = false;
    bool operator==(const ShownAlarm&) const = default;
};

// A user's view of the alarms screen: its list and its switches.
class SampleAlarmsScreenTest : public SampleEnginesTest {
protected:
    // The refresh thread fetches the rows and clears the selection under the
    // window lock.
    ShownAlarm Row(int row)
    {
        std::lock_guard lock(screen->WindowLock());
        auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
        auto* viewer = shown ? dynamic_cast<CDataGridHistoryAlarmViewer*>(shown->GetHistoryAlarmViewer()) : nullptr;
        CGridComponent* line = viewer ? viewer->GetCompAt(row) : nullptr;
        CRecordObj* record = nullptr;
        if (line)
            line->GetRecord(&record);
        if (!record || !record->IsFilled())
            return {};
        uint32_t text = 0;
        uint8_t confirmed[6] = {};
        record->GetField(CRecordHistoryAlertor::kMessageText, &text, sizeof text);
        record->GetField(CRecordHistoryAlertor::kConfirmed, confirmed, sizeof confirmed);
        return {uint16_t(text), confirmed[1] != 0};
    }
    CDataGridHistoryAlarmViewer* Viewer()
    {
        auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
        return shown ? dynamic_cast<CDataGridHistoryAlarmViewer*>(shown->GetHistoryAlarmViewer()) : nullptr;
    }
    size_t SelectedCount()
    {
        std::lock_guard lock(screen->WindowLock());
        return Viewer()->GetSelectedComp().size();
    }
    // The row of the one selected alarm; -1 with none or several.
    int SelectedRow()
    {
        std::lock_guard lock(screen->WindowLock());
        CDataGridHistoryAlarmViewer* viewer = Viewer();
        if (viewer->GetSelectedComp().size() != 1)
            return -1;
        for (int row = 0; row < sampleproject::kAlarmViewerRows; ++row) {
            if (viewer->GetCompAt(row) == viewer->GetSelectedComp().front())
                return row;
        }
        return -1;
    }
    static QPoint RowPoint(int row)
    {
        const QRect& list = sampleproject::kAlarmViewerRect;
        const int height = list.height() / (sampleproject::kAlarmViewerRows + 1);
        return {list.x() + list.width() / 2, list.y() + height * (row + 1) + height / 2};
    }
    // The details window of the viewer's ticket is open on the screen window.
    bool DetailsShown()
    {
        CDataGridHistoryAlarmViewer* viewer = Viewer();
        CWindowTicket* ticket = viewer ? viewer->GetDetailsTicket() : nullptr;
        CWindowBroker* broker = CWindowBroker::GetInstance(screen->WindowId());
        return ticket && broker && broker->IsExistedInAlarmDetailslist(ticket) && screen->OpenWindowCount() == 1;
    }

    CScreenManager* screen = nullptr;
};

// The first screen's HW200.0 toggle raises an alarm the alarms screen lists;
// the test alarm's switch adds four more, the newest on top, and the page
// switches move over the fifth; a touched row is confirmed by the confirm
// switch, and the details switch opens the alarm's details window and
// closes it at the second press, also when a new alarm moved the list in
// between.
TEST_F(SampleAlarmsScreenTest, TheListShowsRaisedAlarmsPagesConfirmsAndOpensDetails)
{
    screen = ConnectWithAuthority(15);
    ASSERT_NE(screen, nullptr);
    constexpr QPoint kInternalBitToggle{440, 224};
    ClickOnWindow(screen, kInternalBitToggle);
    ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kHistoryCountWord) == 1; }, Between::kPumpEvents));
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kAlarmsScreen));
    ASSERT_NE(Viewer(), nullptr);
    auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
    EXPECT_NE(dynamic_cast<CDataGridHistoryAlarmNavi*>(shown->GetViewer(CScreen::HistoryAlarmNavigator)), nullptr);
    const ShownAlarm internal{sampleproject::kTextInternalBitAlarm, false};
    ASSERT_TRUE(Eventually([&] { return Row(0) == internal; }, Between::kPumpEvents));

    const QPoint testAlarm = sampleproject::ValueRect(3).center();
    for (int raised = 0; raised < 4; ++raised) {
        for (uint16_t bit : {1, 0}) {
            ClickOnWindow(screen, testAlarm);
            ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kTestAlarmWord) == bit; },
                                   Between::kPumpEvents));
            // The engine saw it: the internal alarm is open throughout.
            ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kHistoryCountWord) == 1 + bit; },
                                   Between::kPumpEvents));
        }
    }
    const ShownAlarm test{sampleproject::kTextTestAlarm, false};
    ASSERT_TRUE(Eventually([&] { return Row(3) == test; }, Between::kPumpEvents)) << "four test alarms on top";
    EXPECT_EQ(Row(0), test);

    ClickOnWindow(screen, sampleproject::kAlarmPageDownSwitch.center());
    EXPECT_TRUE(Eventually([&] { return Row(0) == internal && Row(1) == ShownAlarm{}; }, Between::kPumpEvents))
        << "the oldest alarm alone on the second page";
    ClickOnWindow(screen, sampleproject::kAlarmPageUpSwitch.center());
    ASSERT_TRUE(Eventually([&] { return Row(0) == test && Row(3) == test; }, Between::kPumpEvents));

    ClickOnWindow(screen, RowPoint(1));
    ASSERT_TRUE(Eventually([&] { return SelectedCount() == 1; }, Between::kPumpEvents));
    ClickOnWindow(screen, sampleproject::kConfirmAlarmSwitch.center());
    EXPECT_TRUE(Eventually([&] { return Row(1).confirmed; }, Between::kPumpEvents));
    EXPECT_FALSE(Row(0).confirmed);

    ClickOnWindow(screen, RowPoint(0));
    ASSERT_TRUE(Eventually([&] { return SelectedCount() == 1; }, Between::kPumpEvents));
    ClickOnWindow(screen, sampleproject::kAlarmDetailsSwitch.center());
    EXPECT_TRUE(Eventually([&] { return DetailsShown(); }, Between::kPumpEvents)) << "the first press opens";
    // The test alarm's own details, which say what raised it.
    constexpr uint16_t kTestAlarmNumber = 2;
    EXPECT_TRUE(Eventually([&] { return PopupsOf(sampleproject::AlarmDetailsScreen(kTestAlarmNumber)).size() == 1; },
                           Between::kPumpEvents));
    // Another alarm arrives before the second press: the list is fetched
    // again, and the selection follows the alarm down a row.
    for (uint16_t bit : {1, 0}) {
        ClickOnWindow(screen, testAlarm);
        ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kTestAlarmWord) == bit; },
                               Between::kPumpEvents));
        ASSERT_TRUE(
            Eventually([&] { return PanelWord(sampleproject::kHistoryCountWord) == 1 + bit; },
                       Between::kPumpEvents));
    }
    ASSERT_TRUE(Eventually([&] { return SelectedRow() == 1; }, Between::kPumpEvents))
        << "the selection follows the alarm";
    EXPECT_TRUE(DetailsShown());
    ClickOnWindow(screen, sampleproject::kAlarmDetailsSwitch.center());
    EXPECT_TRUE(Eventually([&] { return Viewer()->GetDetailsTicket() == nullptr && screen->OpenWindowCount() == 0; },
                           Between::kPumpEvents))
        << "the second press closes";

    // The details window's own Close switch closes it too, and Details then
    // opens it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ClickOnWindow(screen, sampleproject::kAlarmDetailsSwitch.center());
        QPointer<CPopupWndDlg> details;
        ASSERT_NO_FATAL_FAILURE(
            WaitForDrawnPopup(sampleproject::AlarmDetailsScreen(kTestAlarmNumber), details));
        ASSERT_NO_FATAL_FAILURE(ClickOn(details, sampleproject::kAlarmDetailsCloseSwitch.center()));
        EXPECT_TRUE(Eventually(
            [&] { return Viewer()->GetDetailsTicket() == nullptr && screen->OpenWindowCount() == 0; },
            Between::kPumpEvents))
            << "Close closes the window";
    }
}

}  // namespace
