/*
 * Runs the acquisition with fake collectors to check its start, pause, restart and stop, how
 * displays are woken, and how values travel between a collector, shared memory and the wrappers.
 * MakeAcquisition loads a project with the wanted number of connections and initialises the
 * acquisition, which takes its collectors from the source set in SetUp. A test therefore sets
 * availableStart before that call, and most often enters its screen devices in shared memory
 * before Start. Values then reach the screens in two steps, first into the store and then into the
 * clone that the graphic wrapper reads.
 */
#include "kernit/tests/ProjectFixture.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/tests/FakeDataCollector.h"
#include "tagpool/tests/TagpoolFixture.h"

#include <atomic>
#include <map>
#include <thread>

namespace {

// Upper limit for a wait, so a wake-up that never comes fails the test and doesn't hang it.
constexpr uint32_t kBoundMs = 10000;

// A project of `connections` connections whose collectors are fakes.
class DeviceAcqTest : public ProjectTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        StartDeviceMemory(1);
        // The acquisition gets each collector from the first function and hands it back to the
        // second, which deletes it. The map only borrows the pointers for the tests to look at.
        CDeviceAcq::SetCollectorSourceForTesting(
            [this](int connection) {
                auto* collector = new FakeDataCollector;
                // Copied when the fake is made, so changing the field after MakeAcquisition has no
                // effect on existing collectors.
                collector->availableStart = availableStart;
                collectors[connection] = collector;
                return collector;
            },
            [](int, CDataCollector* collector) { delete collector; });
    }
    void TearDown() override
    {
        // The acquisition goes while shared memory still exists; StopDeviceMemory alone would
        // reset shared memory first and the acquisition after it.
        CDeviceAcq::ResetForTesting();
        CInternalMemoryCollector::ResetForTesting();
        StopDeviceMemory();
        ProjectTest::TearDown();
    }

    void MakeAcquisition(int connections)
    {
        testsupport::Project project;
        // The default project brings a connection of its own, which would spoil the count. The
        // entries added below are numbered from 1, while the collectors are looked up from 0: with
        // two connections, entries 1 and 2 belong to collectors 0 and 1.
        project.property.connections.clear();
        for (int i = 0; i < connections; ++i)
            project.property.connections.push_back({uint16_t(i + 1), 0, QStringLiteral("FvrWidgets.dll")});
        ASSERT_TRUE(Load(project));
        acq = CDeviceAcq::Instance();
        acq->Init();
    }

    int availableStart = 0;
    std::map<int, FakeDataCollector*> collectors;
    CDeviceAcq* acq = nullptr;
};

}  // namespace

TEST_F(DeviceAcqTest, WithoutConnectionsThereIsNoCollectorAndTheMonitorEndsAtOnce)
{
    MakeAcquisition(0);
    EXPECT_EQ(acq->GetCollectorCount(), 0);
    EXPECT_EQ(acq->GetAllDataCollectorObj(), nullptr);
    // Start and Stop must go through their states even with no collector to wait for.
    acq->Start();
    EXPECT_EQ(acq->GetAcqStatus(), ACQ_STARTED);
    acq->Stop();
    EXPECT_EQ(acq->GetAcqStatus(), ACQ_STOPPED);
    EXPECT_TRUE(collectors.empty());
}

TEST_F(DeviceAcqTest, ACollectorWithNothingToScanIsEnabledButNotStarted)
{
    MakeAcquisition(1);
    ASSERT_EQ(acq->GetCollectorCount(), 1);
    FakeDataCollector* collector = collectors.at(0);
    const CMemberContainer& members = collector->GetMemberContainer();
    // Each callback number in the range must be filled except 9, which must stay null.
    for (int number = DCFN_FIRST; number <= DCFN_LAST; ++number)
        EXPECT_EQ(members.GetFunction(number) != nullptr, number != 9) << "callback " << number;

    acq->Start();
    EXPECT_EQ(collector->starts, 0);
    // Enabled and started are separate states: communication is allowed although no scan runs, so
    // direct reads and writes can work with nothing registered.
    EXPECT_EQ(collector->CanCommunication(), 1);
    EXPECT_EQ(acq->GetActiveCommCount(), 0);
    acq->Stop();
    EXPECT_EQ(collector->CanCommunication(), 0);
    // Stop also goes to a collector that was never started, and ends it exactly once.
    EXPECT_EQ(collector->stops, std::vector<int>{1});
    EXPECT_EQ(collector->ends, 1);
}

TEST_F(DeviceAcqTest, EveryDisplayIsWokenAndLearnsWhichConnectionsCompletedAScan)
{
    MakeAcquisition(3);
    platform::Event first(false, false), fourth(false, false);
    acq->InsertDisplay(0, &first);
    // Slot 3 is filled while 1 and 2 are skipped, which makes the acquisition create the records
    // between.
    acq->InsertDisplay(3, &fourth);
    acq->Start();
    EXPECT_EQ(first.Wait(kBoundMs), platform::kWaitObject0);
    EXPECT_EQ(fourth.Wait(kBoundMs), platform::kWaitObject0);
    EXPECT_EQ(acq->InqureDisplayBuffer(1), 0u) << "the records between exist and are empty";

    // Collector 2 completes a scan.
    CDeviceAcq::sUpdateCommStatus(1u << 2, 1);
    platform::Event* handles[CDeviceAcq::kEventPairs + 1] = {};
    acq->GetDoneMonitorEventHandle(handles);
    // The events of the connections sit one place up in the array, so connection 2 is at index 3.
    // Its status bit was set before the event, so that the woken monitor finds it: 1 << 2 is 4,
    // the value tested below.
    handles[3]->Set();
    uint32_t mask = 0;
    // A wake-up may bring no bit for connection 2 yet, so the masks are gathered over several
    // wakes, with 100 as the limit.
    for (int wake = 0; wake < 100 && !(mask & 4); ++wake) {
        ASSERT_EQ(first.Wait(kBoundMs), platform::kWaitObject0);
        mask |= acq->InqureDisplayBuffer(0);
    }
    EXPECT_EQ(mask, 4u);
    EXPECT_EQ(acq->GetCommStatus() & 4, 0u) << "the display took the bit";
    platform::Event* request = acq->GetRequestMonitorEvent(2);
    // The request stays clear until the display says it is done, which keeps the collector from
    // scanning on ahead of the drawing.
    EXPECT_FALSE(request->IsSet());
    acq->SetDoMonitorEvent(2);
    EXPECT_TRUE(request->IsSet()) << "collector 2 may scan again";
    acq->Stop();
}

TEST_F(DeviceAcqTest, BlocksRegisterOnlyWhileAcquisitionIsPaused)
{
    MakeAcquisition(1);
    acq->Start();
    CDevice block = Plc(200).m_Device;
    uint16_t buffer[4] = {};
    uint8_t statuses[4] = {};
    std::recursive_mutex lock;
    acq->InsertBulkDevice(&block, 4, buffer, statuses, &lock, false);
    // The call made while running is dropped without an error, so a caller has to pause first; the
    // identical call after Pause arrives as one block of 4.
    EXPECT_TRUE(collectors.at(0)->cyclic.empty());
    acq->Pause();
    acq->InsertBulkDevice(&block, 4, buffer, statuses, &lock, false);
    EXPECT_EQ(collectors.at(0)->cyclic, std::vector<unsigned short>{4});
    acq->Restart();
    EXPECT_EQ(collectors.at(0)->starts, 0) << "a collector that cannot start alone waits";
    acq->Stop();
}

TEST_F(DeviceAcqTest, ADisabledConnectionStaysStoppedAfterRestartWithItsValuesFailed)
{
    // Must precede MakeAcquisition, so that both fakes are made able to start.
    availableStart = 1;
    MakeAcquisition(2);
    std::vector<CDeviceInfo> screen = {Plc(10, 0), Plc(10, 1)};
    shared->InsertScreenDevices(screen);
    acq->Start();
    ASSERT_EQ(collectors.at(0)->starts, 1);
    ASSERT_EQ(collectors.at(1)->starts, 1);
    EXPECT_EQ(collectors.at(1)->screenTable.size(), 1u);
    const uint16_t value = 7;
    // Gives connection 1 a valid value, so the error status expected later must have replaced it
    // and can't be the initial state.
    shared->StoreDeviceData(screen[1].m_Device, 1, &value, 2);
    // The refresh copies the store to the clone that screens read.
    shared->CopyDevBufMemoryToClone(true);
    uint16_t shown = 0;
    ASSERT_EQ(CGraphicMemWrap::GetDevData(screen[1], &shown, 2), DEV_STATUS_VALID);

    // Bit n of system word 504 disables connection n: 1 << 1 is 2, which stops connection 1 and
    // leaves connection 0 running.
    const uint16_t secondDisabled = 1u << 1;
    ASSERT_TRUE(CActionMemWrap::SetDevData(InternalWord(DEV_AREA_HS, 504), &secondDisabled, 2, 1, 0));
    // The control lock is held across Pause and Restart, so the two act as one step towards other
    // threads that take it.
    acq->LockDevAcqControl();
    acq->SetBaseScreenStopStatus(true);
    acq->Pause();
    // Restart succeeds as a whole even though one connection stays stopped; IsStarted and
    // IsCommDisabled tell which.
    EXPECT_EQ(acq->Restart(), 1);
    acq->SetBaseScreenStopStatus(false);
    acq->UnlockDevAcqControl();

    // Connection 0 counts its first start and the restart, connection 1 only its first start.
    EXPECT_EQ(collectors.at(0)->starts, 2);
    EXPECT_EQ(collectors.at(1)->starts, 1);
    EXPECT_EQ(acq->IsStarted(1), 0);
    EXPECT_EQ(acq->IsCommDisabled(1), 1);
    uint16_t read = 0;
    // The failure is in the store at once, but the screens read the clone and see it only after
    // the copy on the next line.
    EXPECT_EQ(shared->GetGlobalDevData(screen[1], &read, 2), DEV_STATUS_ERROR);
    shared->CopyDevBufMemoryToClone(true);
    EXPECT_EQ(CGraphicMemWrap::GetDevData(screen[1], &shown, 2), DEV_STATUS_ERROR) << "the screens see it too";
    // Nothing was ever stored for connection 0, so it still has no status: the failure is confined
    // to the disabled connection.
    EXPECT_EQ(CGraphicMemWrap::GetDevData(screen[0], &shown, 2), DEV_STATUS_NONE) << "the other connection's";

    // Nothing goes to a disabled connection, and its token is not asked for.
    EXPECT_FALSE(CActionMemWrap::SetDevData(Plc(10, 1), &value, 2, 1, 0));
    EXPECT_EQ(collectors.at(1)->sends, 0);
    acq->Stop();
}

// A screen waits for the first scan of its devices before it shows them. It
// registers them while the acquisition is paused, and the collectors that
// the pause stopped scan them only after the restart: a paused acquisition
// has no first scan complete, whatever its stopped collectors last reported.
TEST_F(DeviceAcqTest, NoFirstScanIsCompleteWhileTheAcquisitionIsPaused)
{
    availableStart = 1;
    MakeAcquisition(2);
    std::vector<CDeviceInfo> screen = {Plc(10, 0), Plc(10, 1)};
    shared->InsertScreenDevices(screen);
    acq->Start();
    // Both collectors already report a finished scan, so the false answer during the pause can
    // come only from the acquisition's own state.
    ASSERT_EQ(collectors.at(0)->IsMonitorRefreshed(), 1);
    ASSERT_EQ(collectors.at(1)->IsMonitorRefreshed(), 1);
    EXPECT_TRUE(acq->IsCompleteFirstMonitoring());

    acq->LockDevAcqControl();
    acq->Pause();
    EXPECT_FALSE(acq->IsCompleteFirstMonitoring());
    acq->Restart();
    acq->UnlockDevAcqControl();
    // The answer turns true again right after the restart, since the fakes need no real scan to
    // report one.
    EXPECT_TRUE(acq->IsCompleteFirstMonitoring());
    acq->Stop();
}

// A screen pauses and restarts the acquisition to register its devices
// while the refresh thread asks which connections scan.
TEST_F(DeviceAcqTest, TheRefreshThreadAsksWhatScansWhileAScreenPausesAndRestarts)
{
    availableStart = 1;
    MakeAcquisition(2);
    std::vector<CDeviceInfo> screen = {Plc(10, 0), Plc(10, 1)};
    shared->InsertScreenDevices(screen);
    acq->Start();
    ASSERT_EQ(acq->GetActiveCommCount(), 2);

    constexpr int kCycles = 200;
    std::atomic<int> seen{0};
    // Asks without taking the control lock, so its questions can fall between a Pause and its
    // Restart. Any count from 0 to 2 is then right, and only the range can be checked.
    std::thread refresh([&] {
        for (int i = 0; i < kCycles; ++i) {
            const int active = acq->GetActiveCommCount();
            EXPECT_GE(active, 0);
            EXPECT_LE(active, 2);
            acq->IsCompleteFirstMonitoring();
            seen += acq->IsStarted(0);
        }
    });
    for (int i = 0; i < kCycles; ++i) {
        acq->LockDevAcqControl();
        acq->Pause();
        acq->Restart();
        acq->UnlockDevAcqControl();
    }
    refresh.join();
    EXPECT_EQ(acq->GetActiveCommCount(), 2);
    // One start from Start and one from each cycle: 200 + 1 = 201, so no restart was lost or
    // doubled.
    EXPECT_EQ(collectors.at(0)->starts, kCycles + 1);
    acq->Stop();
}

TEST_F(DeviceAcqTest, AStoredWriteShowsAtOnceAndAnUnstoredOneAfterTheNextScan)
{
    MakeAcquisition(1);
    std::vector<CDeviceInfo> screen = {Plc(30), Plc(31)};
    shared->InsertScreenDevices(screen);
    acq->Start();
    FakeDataCollector* collector = collectors.at(0);

    const uint16_t stored = 0x1111, unstored = 0x2222;
    EXPECT_TRUE(CActionMemWrap::SetDevData(Plc(30), &stored, 2, 1, 0));
    // The fourth argument decides the storing: with 1 the value also goes where the screens read,
    // with 0 it goes to the collector alone.
    EXPECT_TRUE(CActionMemWrap::SetDevData(Plc(31), &unstored, 2, 0, 0));
    EXPECT_EQ(collector->Word(30), 0x1111);
    EXPECT_EQ(collector->Word(31), 0x2222);
    uint16_t read = 0;
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(30), &read, 2), DEV_STATUS_VALID);
    EXPECT_EQ(read, 0x1111);
    // No scan runs in this test, so the unstored value reached the collector but has no status on
    // the screen side.
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(31), &read, 2), DEV_STATUS_NONE);

    // The offset form with an offset writes the moved device and stores nothing.
    const uint16_t moved = 0x3333;
    // Device 30 moved by 1 is 31. The value gets there, yet the storing flag of 1 has no effect in
    // this form.
    EXPECT_TRUE(CActionMemWrap::SetDevData(Plc(30), uint16_t(1), &moved, 2, 1, 0));
    EXPECT_EQ(collector->Word(31), 0x3333);
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(31), &read, 2), DEV_STATUS_NONE);

    // A store takes only the bytes given, even for a larger device.
    std::vector<CDeviceInfo> wide = {Plc(32, 0, 4)};
    shared->InsertScreenDevices(wide);
    const uint8_t word[2] = {0x44, 0x55};
    EXPECT_TRUE(CActionMemWrap::SetDevData(Plc(32, 0, 4), word, 2, 1, 0));
    uint32_t wideRead = 0;
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(32, 0, 4), &wideRead, 4), DEV_STATUS_VALID);
    // Bytes 0x44 and 0x55 read as 0x5544 in little-endian order. Only two of the four bytes were
    // given, so the upper half is masked out of the comparison.
    EXPECT_EQ(wideRead & 0xFFFF, 0x5544u);

    // A refused write is false and stores nothing.
    collector->acceptWrites = false;
    EXPECT_FALSE(CActionMemWrap::SetDevData(Plc(30), &moved, 2, 1, 0));
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(30), &read, 2), DEV_STATUS_VALID);
    // Still the earlier 0x1111 and not the refused 0x3333.
    EXPECT_EQ(read, 0x1111);
    acq->Stop();
}

TEST_F(DeviceAcqTest, ImmediateReadsGoThroughTheCollectorAndAPlainOneIsStored)
{
    MakeAcquisition(1);
    std::vector<CDeviceInfo> screen = {Plc(40)};
    shared->InsertScreenDevices(screen);
    acq->Start();
    // Set in the fake only, so a value that turns up below must have been fetched through the
    // collector.
    collectors.at(0)->SetWord(40, 0x4040);
    collectors.at(0)->SetWord(41, 0x4141);
    uint16_t read = 0;
    uint8_t ok = 0;
    EXPECT_TRUE(CActionMemWrap::GetDevDataUrgently(Plc(40), &read, &ok));
    EXPECT_EQ(ok, DEV_STATUS_VALID);
    EXPECT_EQ(read, 0x4040);
    // Valid without any scan, because the plain immediate read above stored what it fetched.
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(40), &read, 2), DEV_STATUS_VALID);
    // Word 40 moved by 1 is 41, which was never registered as a screen device; an immediate read
    // doesn't need that.
    EXPECT_TRUE(CGraphicMemWrap::GetDevDataUrgently(Plc(40), uint16_t(1), &read, &ok));
    EXPECT_EQ(read, 0x4141);
    EXPECT_EQ(CActionMemWrap::GetDirectDevData(Plc(40), &read, 2), 1);

    uint16_t block[2] = {};
    uint8_t status = 0;
    EXPECT_TRUE(CGraphicMemWrap::GetDevDataBulkUrgently(Plc(40), 2, block, &status));
    // The block starts at word 40, so its second element is word 41.
    EXPECT_EQ(block[1], 0x4141);
    acq->Stop();
}

TEST_F(DeviceAcqTest, CollectorsReachSystemDevicesOnlyThroughTheSystemDeviceManager)
{
    MakeAcquisition(1);
    const CMemberContainer& members = collectors.at(0)->GetMemberContainer();
    // Both functions are taken from the container by number, the way a collector gets at them, and
    // not called on the manager directly.
    const auto write = members.Function<PFN_WRITE_HS_DEVICE>(DCFN_WRITE_HS_DEVICE);
    const auto read = members.Function<PFN_READ_HS_DEVICE>(DCFN_READ_HS_DEVICE);
    ASSERT_TRUE(write && read);

    uint16_t scan = 42;
    write(HS_SCAN_TIME, &scan, 2, true);
    uint16_t back = 0;
    read(HS_SCAN_TIME, &back, 2, true);
    EXPECT_EQ(back, 42);
    // The same 42 read straight from internal memory shows that the callback reached the real
    // system word and not a copy of its own.
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, HSIndex(HS_SCAN_TIME))), 42);

    // Without a manager the collector's writes and reads do nothing.
    specialDevices.reset();
    scan = 7;
    write(HS_SCAN_TIME, &scan, 2, true);
    // Cleared so that a 0 afterwards means the read left the buffer alone; the old 42 would have
    // looked like a successful read.
    back = 0;
    read(HS_SCAN_TIME, &back, 2, true);
    EXPECT_EQ(back, 0);
    // The word keeps 42, so the 7 written without a manager was dropped.
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, HSIndex(HS_SCAN_TIME))), 42);
}
