/*
 * Runs the real logging engine as the manager's single engine row and follows a logging section
 * from file to filters, recorders, samples and release. SetUp prepares the archive manager, the
 * battery-backed memory and the device access before a test loads its file, since the recorders
 * and filters work on them. The first test polls by hand before it starts the threads, which keeps
 * the sample count exact. The second feeds a section with loose bytes at its end and looks at what
 * was kept and logged.
 */
#include "farview/tests/engines/EngineFixture.h"

#include "diarist/recorder/LoggingRecorder.h"
#include "diarist/tests/LoggingFixture.h"
#include "farview/engines/EngineRows.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/project/ScreenList.h"
#include "kernit/system/HWWrap.h"
#include "testsupport/DebugLines.h"
#include "testsupport/Eventually.h"
#include "testsupport/LoggingSectionWriter.h"

#include <gtest/gtest.h>

namespace {

using Head = LoggingRecordHead;

// The logging engine as the manager loads and polls it, over the
// battery-backed logging region and devices of the test's own.
class LoggingEngineTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        EngineManagerTest::SetUp();
        CNimArchiveManager::ResetForTesting();
        CNimArchiveManager::SetPathCodeSource([](int) { return uint8_t(0x20); });
        ASSERT_TRUE(CNVRAMManager::Instance()->Init());
        // Starts each test from an empty region; the sample counts expected later rest on that.
        ASSERT_TRUE(CNVRAMManager::GetInstance()->ClearMemory());
        CLoggingDeviceAccess::Install(&devices);
        std::vector<std::unique_ptr<CEngineRow>> rows;
        rows.push_back(MakeLoggingEngine());
        manager->SetEngineRows(std::move(rows));
    }
    void TearDown() override
    {
        CFilterManager::ResetForTesting();
        // The devices belong to this fixture, so the access is taken away before they are
        // destroyed, but after the manager whose filters read through it.
        CLoggingDeviceAccess::Install(nullptr);
        CLoggingInfo::ResetForTesting();
        CNimArchiveManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        EngineManagerTest::TearDown();
    }

    void WriteLogging(const std::vector<Head>& records, const QByteArray& tail = {})
    {
        WriteDataFile(QStringLiteral("logging.dat"),
                      testsupport::LoggingEngineFile(0x5150, records) + tail);
    }

    // Leaves the ring start to the caller, because two records in one file need separate places in
    // the logging region: the first test puts id 3 at 0 and id 4 at 480.
    static Head Instant(uint8_t id, uint32_t ringStart)
    {
        Head head = LoggingTest::Record(4, 0, 1, 10, id);
        head.ringStart = ringStart;
        head.edge = 0;
        return head;
    }

    LoggingDevices devices;
};

TEST_F(LoggingEngineTest, LoggingSectionLoadsThroughTheManagerAndItsPollSamples)
{
    Head timed = LoggingTest::Record(1, 0, 1, 10, 4);
    timed.ringStart = 480;
    timed.scheduleKind = 3;
    timed.timeFields = {23, 59};
    WriteLogging({Instant(3, 0), timed});
    ASSERT_EQ(manager->LoadEngineFiles(), 0);

    CLoggingInfo* info = CLoggingInfo::GetInstance();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->GetLoggingFilter(3), nullptr);
    ASSERT_NE(info->GetLoggingFilter(4), nullptr);
    CLoggingRecorder* ring = info->GetLoggingRecorderObj(3);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetLoggingType(), 1);
    EXPECT_EQ(info->GetLoggingRecorderObj(4)->GetLogAddress(), 480u);
    EXPECT_TRUE(CNimArchiveManager::IsRegionUsed(ARCHIVE_LOG));

    // The logging poll verifies the polled filters: each rise of the trigger
    // records one sample.
    manager->SetRunning(true);
    // The screen list may not exist in this test. If it does, its event is set so that no screen
    // change counts as running during the polls.
    if (CScreenList* screens = CScreenList::GetInstance())
        screens->SetSwitchScreenEventHandle();
    devices.Set(LoggingTest::kSampled, 1);
    // The levels 0, 1, 0, 1 hold two rises, so four polls record two samples. Starting with 0
    // makes the first 1 a rise whatever level the filter assumed before.
    for (const uint32_t level : {0u, 1u, 0u, 1u}) {
        devices.Set(LoggingTest::kTrigger, level);
        EXPECT_TRUE(manager->PollLogging());
    }
    EXPECT_EQ(ring->GetTotalLogCount(), 2u);

    manager->ClearStorage(1, 3);
    // The same recorder pointer now reports 0: clearing empties the storage and keeps the
    // recorder.
    EXPECT_EQ(ring->GetTotalLogCount(), 0u);

    ASSERT_EQ(manager->Start(), 0);
    manager->Stop();
    // The stop event ends the time batch's thread; nothing joins it before the
    // release, so its count drops when the thread gets to run.
    EXPECT_TRUE(testsupport::Eventually([&] { return manager->Host().RunningThreads().load() == 0; }))
        << "the time batch's thread has ended";
    manager->Release();
    // The info object itself outlives the release, so it can still be asked; the lookup gives null
    // because the filter is gone.
    EXPECT_EQ(CLoggingInfo::GetInstance()->GetLoggingFilter(3), nullptr);
}

TEST_F(LoggingEngineTest, SectionThatRunsShortKeepsWhatItBuiltAndIsNamed)
{
    // Has to exist before the load, whose debug lines it collects.
    testsupport::DebugLines lines;
    // One whole record is followed by two loose bytes, too few for another one. The load still
    // returns 0 and filter 1 exists, so a short section costs what comes after the cut and not the
    // records before it.
    WriteDataFile(QStringLiteral("logging.dat"),
                  testsupport::WriteEngineFile({SECTION_LOGGING, 1, 3,
                                                testsupport::LoggingSectionBody(7, {Instant(1, 0)}) + "\x02\x04"}));
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    EXPECT_NE(CLoggingInfo::GetInstance()->GetLoggingFilter(1), nullptr);
    const QStringList logged = lines.Lines();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const QString& line) { return line.contains(QStringLiteral("logging.dat")); }))
        << logged.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
