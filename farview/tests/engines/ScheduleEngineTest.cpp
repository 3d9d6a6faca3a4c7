/*
 * Runs the real schedule engine on the manager's own threads, with time moved by a fake clock and
 * results read from the panel's internal memory. A test writes a scheduler file, loads it, starts
 * the manager and, where a schedule is to fire, steps the clock into its second. The writes come
 * from another thread, so tests wait for a value and do not expect it at once. The worker that
 * carries out schedules exists from the start of the manager until its stop.
 */
#include "farview/tests/engines/EngineFixture.h"

#include "farview/engines/EngineRows.h"
#include "kernit/project/ScreenList.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScheduleSectionWriter.h"
#include "testsupport/ScopedTimeZone.h"
#include "timekeep/exec/ScheduleExecWorker.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleProject.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Eventually;

// Builds a device in the internal HW area, so a schedule's write lands in CInternalMemory, where
// ReadBit can find it without a controller.
CDeviceInfo HwBit(uint32_t index)
{
    return testsupport::MakeDevice(0, 0xFF, 0xFF, DEV_TYPE_BIT,
                                   MakeInternalAddress(DEV_AREA_HW, index), 1, true);
}

uint8_t ReadBit(const CDeviceInfo& device)
{
    // Neither 0 nor 1, so a read that leaves the buffer untouched cannot pass for a bit.
    uint8_t value = 0xEE;
    EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(device, &value, 1));
    return value;
}

// The schedule engine as the manager loads, starts, polls and stops it, on a
// fake clock in a pinned zone, with the panel's internal areas as devices.
class ScheduleEngineTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        EngineManagerTest::SetUp();
        // Both memories have to be there before the load, which registers the monitored devices,
        // and before the schedules write.
        CSharedMemory::Instance()->Init();
        CInternalMemory::Instance();
        std::vector<std::unique_ptr<CEngineRow>> rows;
        rows.push_back(MakeScheduleEngine());
        manager->SetEngineRows(std::move(rows));
    }
    void TearDown() override
    {
        // Goes from user to used: first the manager with its threads, then the worker, then the
        // memories that the schedules write to.
        CFilterManager::ResetForTesting();
        CScheduleExecWorker::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        CScreenList::ResetForTesting();
        EngineManagerTest::TearDown();
    }

    // The zone is pinned because schedules are given in local time; in UTC the clock value below
    // reads 12:00:29 on every machine. The members are built before SetUp, so the manager never
    // sees the real clock, and useClock is destroyed before the clock it refers to.
    testsupport::ScopedTimeZone zone{"UTC0"};
    platform::FakeClock clock{1715774429};  // 2024-05-15 12:00:29 UTC
    platform::ScopedClock useClock{clock};
};

TEST_F(ScheduleEngineTest, SchedulesLoadThroughTheManagerAndFireOnItsThread)
{
    const CDeviceInfo monitored = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 30, 2);
    const QByteArray monitors = testsupport::WriteScriptMonitorFile({{7, {monitored}}});
    // Comes before the load, because loading a schedule that runs script 7 looks up the devices
    // monitored under that key and registers them.
    CScreenList::Instance()->ParseScriptMonitorFile(
        {reinterpret_cast<const uint8_t*>(monitors.constData()), size_t(monitors.size())},
        QStringLiteral("scriptmonlist.dat"));

    testsupport::ScheduleAction setBit;
    setBit.type = 1;
    setBit.device = HwBit(5);
    testsupport::ScheduleAction script;
    script.type = 5;
    script.scriptKey = 7;
    // The eighth number is the second at which a schedule is due. The first one is due at second
    // 30, one second after the clock's 12:00:29.
    const QByteArray file = testsupport::ScheduleEngineFile({
        {1, 1, 0, 0, 0, 0, 0, 30, {setBit}},
        {2, 7, 20, 1, 1, 0, 0, 0, {script}},  // long past: never runs its script
    });
    WriteEngineBytes(QStringLiteral("scheduler.dat"), file);
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    EXPECT_TRUE(CSharedMemory::GetInstance()->LookupGlobalOrScreenDevice(monitored))
        << "the script's monitored devices are registered";
    EXPECT_EQ(CScheduleExecWorker::GetInstance(), nullptr) << "the worker comes with the start";

    ASSERT_EQ(manager->Start(), 0);
    ASSERT_NE(CScheduleExecWorker::GetInstance(), nullptr);
    // The start alone fires nothing, so the 1 seen later comes from the step of the clock.
    EXPECT_EQ(ReadBit(HwBit(5)), 0);
    // Once the manager's four threads wait for their period, a second passes:
    // the filter-control thread's next pass comes in the schedule's second.
    ASSERT_TRUE(clock.WaitForWaiters(4));
    clock.Advance(1000);
    // Advance wakes the threads but does not wait for their pass, so the bit is polled until it
    // changes.
    EXPECT_TRUE(Eventually([&] { return ReadBit(HwBit(5)) == 1; }));

    manager->SetRunning(false);
    manager->ShutdownFilters();
    manager->Stop();
    EXPECT_EQ(CScheduleExecWorker::GetInstance(), nullptr);
    manager->Release();
}

TEST_F(ScheduleEngineTest, ANamedFileThatRunsShortKeepsTheSchedulesBeforeTheCut)
{
    testsupport::DebugLines lines;
    QByteArray file = testsupport::ScheduleEngineFile(
        {{1, 1, 0, 0, 0, 0, 0, 30, {}}, {2, 1, 0, 0, 0, 0, 0, 40, {}}});
    // Takes the last two bytes from the second schedule and leaves the first one whole. The load
    // still returns 0, and the log names the file and the record that was cut.
    file.chop(2);
    WriteEngineBytes(QStringLiteral("scheduler.dat"), file);
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    ASSERT_EQ(manager->Start(), 0);
    EXPECT_NE(CScheduleExecWorker::GetInstance(), nullptr) << "the first schedule was kept";
    const QString logged = lines.Lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QStringLiteral("scheduler.dat"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("record 2 of 2"))) << logged.toStdString();
    manager->Stop();
    manager->Release();
}

// The sample project's schedule writes its word at second 0 of the next
// minute, through the manager as the runtime starts it.
TEST_F(ScheduleEngineTest, TheSampleScheduleWritesItsWordEveryMinute)
{
    const testsupport::Project sample = sampleproject::SampleProject();
    WriteEngineBytes(QStringLiteral("scheduler.dat"), sample.otherFiles.at(QStringLiteral("scheduler.dat")));
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    ASSERT_EQ(manager->Start(), 0);
    const CDeviceInfo word = sampleproject::HwWord(sampleproject::kScheduleWord);
    // Reads the word afresh on each call, which the wait below needs. The starting value 0xEEEE
    // shows up in a failure if the read wrote nothing.
    const auto read = [&] {
        uint16_t value = 0xEEEE;
        EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(word, &value, 2));
        return value;
    };
    EXPECT_EQ(read(), 0);
    ASSERT_TRUE(clock.WaitForWaiters(4));
    // Stops just short of the minute: 12:00:29 plus 30 seconds is 12:00:59, and the next step of
    // one second reaches 12:01:00, the second 0 at which the schedule is due.
    clock.Advance(30000);  // 12:00:59
    clock.Advance(1000);
    EXPECT_TRUE(Eventually([&] { return read() == sampleproject::kScheduleValue; }));

    // The running flag falls first, then the filters shut down, then the threads are stopped, and
    // the release follows when nothing runs any more.
    manager->SetRunning(false);
    manager->ShutdownFilters();
    manager->Stop();
    manager->Release();
}

}  // namespace
