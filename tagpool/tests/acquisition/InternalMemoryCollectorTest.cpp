/*
 * Tests the collector's polling without a network, using a fake device client and a fake clock. A
 * read of an unknown device fails but enrols it; NextPoll moves the clock, the poll thread sends
 * its records to the fake client, and the answer built from the client's panel table is written
 * into the internal memory. The poll then sleeps on the clock again, and the tests take that as
 * the sign that the answer is stored. The test thread and the poll thread meet in the client's
 * request list, the clock and the installed poster.
 */
#include "kernit/tests/ProjectFixture.h"
#include "include/UserMessages.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/tests/TagpoolFixture.h"

#include <QScopeGuard>

#include <condition_variable>
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr uint32_t kBoundMs = 10000;

// Answers read requests from a word table of the "panel", record by record,
// and records every request.
class FakeDeviceClient : public CNimLinkDeviceClient {
public:
    // Runs on the poll's thread. The request is recorded and announced before the hold is looked
    // at, so a test can see that the poll is in its exchange while the answer is still withheld.
    int ReadMultipleDevice(const uint8_t* records, int count, uint8_t* answer, int length) override
    {
        std::unique_lock lock(m_mutex);
        requests.emplace_back(records, records + size_t(count) * kRecordSize);
        m_cv.notify_all();
        // Waiting gives up the mutex, so the test can still call Request and Release while the
        // poll is held.
        m_cv.wait(lock, [this] { return !hold; });
        int offset = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* r = records + i * kRecordSize;
            // The address stands low byte first: 05 00 00 01 is 0x01000005.
            const uint32_t address = r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24;
            // A word the test did not set is created here and answers 0.
            const uint16_t value = panel[address];
            // The ninth byte of a record is the number of bytes wanted. They go out low byte
            // first, 0x1234 as 34 12, and stop at the end of the caller's buffer.
            for (int b = 0; b < r[8] && offset < length; ++b)
                answer[offset++] = uint8_t(value >> (8 * b));
        }
        return 0;
    }
    // Keeps the address and count for the tests, drops the values and reports success.
    int WriteContinuousDevice(const CDevice& device, uint16_t count, const void*, uint8_t*, bool) override
    {
        std::lock_guard lock(m_mutex);
        writes.emplace_back(device.m_nAddress, count);
        return 0;
    }

    // Waits (bounded, real time) until n requests arrived.
    bool WaitForRequests(size_t n)
    {
        std::unique_lock lock(m_mutex);
        // The number n counts from the client's creation. The condition is tested before sleeping,
        // so requests that already arrived are not missed.
        return m_cv.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return requests.size() >= n; });
    }
    // Returns a copy, because the poll may append to the list at any time; an index not yet
    // reached throws.
    std::vector<uint8_t> Request(size_t i)
    {
        std::lock_guard lock(m_mutex);
        return requests.at(i);
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        hold = false;
        // One condition variable serves both the test waiting for requests and the poll waiting
        // for release, so all waiters are woken and check their own condition.
        m_cv.notify_all();
    }

    // Keyed by the full address, area included. Tests fill it while the poll sleeps on the fake
    // clock.
    std::map<uint32_t, uint16_t> panel;
    bool hold = false;
    std::vector<std::vector<uint8_t>> requests;
    std::vector<std::pair<uint32_t, uint16_t>> writes;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

class InternalMemoryCollectorTest : public ProjectTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        StartDeviceMemory(1);
        // The collector gets its client from this maker, and the fixture keeps a plain pointer to
        // look into it. That pointer stays null until the collector has called the maker.
        CInternalMemoryCollector::SetClientMakerForTesting([this] {
            client = new FakeDeviceClient;
            return client;
        });
    }
    void TearDown() override
    {
        // Ends the poll before the device memory it writes into is taken down.
        CInternalMemoryCollector::ResetForTesting();
        CProductInfo::SetMainWindow(0);
        StopDeviceMemory();
        ProjectTest::TearDown();
    }

    // The collector with its poll running on the fake clock.
    void StartCollector()
    {
        collector = CInternalMemoryCollector::Instance();
        collector->Init();
        // From here on the poll is known to be asleep, so a test can enrol devices and fill the
        // panel table before the first round.
        ASSERT_TRUE(clock.WaitForWaiters(1)) << "the poll waits for its next round";
    }
    // The collector with screen synchronisation on, the panel holding the
    // control authority and a main window to report to.
    CFvrScreenMgr* StartSynchronised()
    {
        // Set before the poll starts, so that its first round already has a window to report to.
        CProductInfo::SetMainWindow(42);
        CFvrScreenMgr* screens = CFvrScreenMgr::Instance();
        screens->SetScreenSyncMode(1);
        screens->SetHasCtrlRight(0);
        StartCollector();
        return screens;
    }
    // One more poll round: time moves on by the pause between polls.
    void NextPoll(size_t requestsBefore)
    {
        // The poll must be asleep before time moves; an advance made earlier would not count
        // towards its pause.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(CInternalMemoryCollector::kDefaultElapseMs);
        ASSERT_TRUE(client->WaitForRequests(requestsBefore + 1));
    }

    // A poster of the given kind in force for the rest of the test. It is the
    // fixture's: the poll posts through it until TearDown ends the poll,
    // after the test's body.
    template <typename PosterType = platform::RecordingPoster>
    PosterType& UsePoster()
    {
        auto made = std::make_unique<PosterType>();
        // Taken before the pointer is moved: ownership changes, but the object stays where it is.
        PosterType& installed = *made;
        // The old scope refers to the old poster, so it ends before the next line destroys that
        // poster.
        usePoster.reset();
        poster = std::move(made);
        usePoster.emplace(installed);
        return installed;
    }

    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    std::unique_ptr<platform::Poster> poster;
    // Declared after poster and therefore destroyed before it, as it refers to it.
    std::optional<platform::ScopedPoster> usePoster;
    // Not owned here.
    FakeDeviceClient* client = nullptr;
    CInternalMemoryCollector* collector = nullptr;
};

}  // namespace

TEST_F(InternalMemoryCollectorTest, AnInternalWordReadsThePanelsValueAfterOnePoll)
{
    StartCollector();
    client->panel[MakeInternalAddress(DEV_AREA_HW, 5)] = 0x1234;
    uint16_t value = 0;
    // The failing read is what puts the word on the poll's list.
    EXPECT_FALSE(internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2)) << "only enrolled";
    NextPoll(0);
    ASSERT_TRUE(clock.WaitForWaiters(1)) << "the answer is written before the next wait";
    EXPECT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2));
    EXPECT_EQ(value, 0x1234);
    EXPECT_TRUE(client->writes.empty()) << "values from the panel are not sent back";
}

TEST_F(InternalMemoryCollectorTest, AnHWBitIsRequestedAsTheWholeWord)
{
    StartCollector();
    // Bits 0x13 and 0x14 are bits 3 and 4 of word 1, since 0x13 / 16 is 1 with 3 left over. Both
    // are therefore asked for as word 0x01000001.
    CDeviceInfo bit = testsupport::MakeDevice(0, 0x12, 0x34, DEV_TYPE_BIT, 0x01000013, 1, true);
    CDeviceInfo neighbour = testsupport::MakeDevice(0, 0x12, 0x34, DEV_TYPE_BIT, 0x01000014, 1, true);
    // Readers enrol a device under the key they computed for it.
    bit.m_Device.MakeDeviceKey();
    neighbour.m_Device.MakeDeviceKey();
    EXPECT_EQ(collector->AddDevice(bit, 0), 0);
    EXPECT_EQ(collector->AddDevice(neighbour, 0), 0) << "its own key";
    NextPoll(0);
    // The address of word 1 low byte first, then the 0x12 and 0x34 of the device, access type 0x81
    // for a word where a bit has 0x80, and a size of 2 bytes.
    const std::vector<uint8_t> record = {0x01, 0x00, 0x00, 0x01, 0x00, 0x12, 0x34, 0x81, 0x02, 0x12};
    const std::vector<uint8_t> request = client->Request(0);
    // Two records of 10 bytes: devices with different keys are both sent, even when their records
    // come out equal.
    ASSERT_EQ(request.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 10), record);
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 10, request.end()), record);

    CDeviceInfo hx = InternalBit(DEV_AREA_HX, 3);
    collector->AddDevice(hx, 0);
    // The device added last is at the back of the list.
    EXPECT_EQ(collector->GetEnrolledDevices().back().m_nAccessType, 0x80) << "HX bits stay bits";
}

TEST_F(InternalMemoryCollectorTest, ADeviceUnreadForMoreThanTwoSecondsLeavesTheRequest)
{
    StartCollector();
    collector->AddDevice(InternalWord(DEV_AREA_HW, 1), 1);  // permanent
    collector->AddDevice(InternalWord(DEV_AREA_HW, 2), 0);
    NextPoll(0);
    // Ten bytes a record, so both devices are in the first request.
    EXPECT_EQ(client->Request(0).size(), 20u);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // NextPoll(0) has already moved the clock by kDefaultElapseMs since the enrolment. This brings
    // the total to kDropAfterMs + 1, one millisecond past the limit.
    clock.Advance(CInternalMemoryCollector::kDropAfterMs + 1 - CInternalMemoryCollector::kDefaultElapseMs);
    NextPoll(1);
    EXPECT_EQ(client->Request(1).size(), 10u) << "only the permanent device is left";
    // A result of 0 means the device was new to the list; one still enrolled would give 1.
    EXPECT_EQ(collector->AddDevice(InternalWord(DEV_AREA_HW, 2), 0), 0) << "enrolled anew";
}

TEST_F(InternalMemoryCollectorTest, EnrolmentsDoNotWaitForAPollTalkingToASilentPanel)
{
    StartCollector();
    collector->AddDevice(InternalWord(DEV_AREA_HW, 1), 1);
    client->hold = true;
    NextPoll(0);
    // The poll is in its exchange now; readers still enrol at once.
    EXPECT_EQ(collector->AddDevice(InternalWord(DEV_AREA_HW, 9), 0), 0);
    // The first call gave 0 for a new device, this one gives 1 for a known device. Both return
    // while the exchange is held, so the list cannot be locked for the length of an exchange.
    EXPECT_EQ(collector->AddDevice(InternalWord(DEV_AREA_HW, 9), 0), 1);
    // The fake client's wait has no time limit, so the poll has to be let go before TearDown ends
    // it.
    client->Release();
}

TEST_F(InternalMemoryCollectorTest, AfterExitNothingIsEnrolledAndReadsFail)
{
    StartCollector();
    collector->AddDevice(InternalWord(DEV_AREA_HW, 1), 1);
    collector->Exit();
    // A new device also gives 0, so this result alone does not show the refusal; the empty list on
    // the next line does.
    EXPECT_EQ(collector->AddDevice(InternalWord(DEV_AREA_HW, 1), 0), 0);
    EXPECT_TRUE(collector->GetEnrolledDevices().empty());
    uint16_t value = 0;
    EXPECT_FALSE(internal->GetDevData(InternalWord(DEV_AREA_HW, 1), &value, 2));
}

TEST_F(InternalMemoryCollectorTest, WritesGoToThePanelMarkedAsPanelValues)
{
    StartCollector();
    const uint16_t block[] = {1, 2};
    EXPECT_TRUE(internal->SetDevBulkData(InternalWord(DEV_AREA_HW, 10), 0, 2, block, 2));
    // The block of two words travels as one write with a count of 2, not as two writes.
    ASSERT_EQ(client->writes.size(), 1u);
    EXPECT_EQ(client->writes[0], std::make_pair(MakeInternalAddress(DEV_AREA_HW, 10), uint16_t(2)));
}

TEST_F(InternalMemoryCollectorTest, ThePanelsSystemDevicesAreKnownByNumberAndAccessType)
{
    // Init is not called: the question needs no poll.
    collector = CInternalMemoryCollector::Instance();
    // Has to be asked before the first CFvrScreenMgr::Instance() below, which creates the manager.
    EXPECT_EQ(collector->IsSyncHSDevice(InternalWord(DEV_AREA_HS, 4)), 0) << "no screen-state manager";
    CFvrScreenMgr* screens = CFvrScreenMgr::Instance();
    screens->SetScreenSyncMode(1);
    screens->SetHasCtrlRight(0);
    // The number beside a device is the expected answer, 1 for the panel's. HS word 4 appears
    // twice: plain it is the panel's, but with the kFromPanel mark it is not, so that the mirror's
    // own copy can be stored. Word 4 of HW shows that the area counts as well as the number.
    const std::pair<CDeviceInfo, int> cases[] = {
        {InternalWord(DEV_AREA_HS, 4), 1},
        {InternalWord(DEV_AREA_HS, 10), 0},
        {InternalWord(DEV_AREA_HS, 11), 1},
        {InternalWord(DEV_AREA_HS, 13), 0},
        {InternalWord(DEV_AREA_HS, 29), 1},
        {InternalWord(DEV_AREA_HS, 504), 0},
        {InternalWord(DEV_AREA_HS, 1005), 1},
        {Internal(DEV_AREA_HS, HSIndex(HS_BIT_N1_TOKEN_HELD), DEV_TYPE_BIT, 1), 1},
        {Internal(DEV_AREA_HS, HSIndex(HS_BIT_SLOT_RELEASED), DEV_TYPE_BIT, 1), 0},
        {Internal(DEV_AREA_HS, HSIndex(HS_BIT_COMM_NAK_BASE) + 15, DEV_TYPE_BIT, 1), 1},
        {Internal(DEV_AREA_HS, 4, CInternalMemory::kFromPanel | DEV_TYPE_WORD, 2), 0},
        {InternalWord(DEV_AREA_HW, 4), 0},
    };
    for (const auto& [device, panel] : cases)
        EXPECT_EQ(collector->IsSyncHSDevice(device), panel) << std::hex << device.m_Device.m_nAddress;
    screens->SetHasCtrlRight(1);
    EXPECT_EQ(collector->IsSyncHSDevice(InternalWord(DEV_AREA_HS, 11)), 0) << "the PC's own with authority";
}

TEST_F(InternalMemoryCollectorTest, APolledGlobalWindowScreenThatDiffersIsReported)
{
    platform::RecordingPoster& poster = UsePoster();
    CFvrScreenMgr* screens = StartSynchronised();
    client->panel[HS_GLOBAL_WINDOW1_SCREEN] = 6;
    uint16_t value = 0;
    // Enrols HS word 11, which is HS_GLOBAL_WINDOW1_SCREEN.
    EXPECT_FALSE(internal->GetDevData(InternalWord(DEV_AREA_HS, 11), &value, 2));
    NextPoll(0);
    // The report is posted during the write-back, so it is there once the poll sleeps again.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    ASSERT_EQ(poster.Count(UM_GWIN_SCREEN_CHANGED), 1u);
    const platform::PostedMessage message = poster.Messages().back();
    EXPECT_EQ(message.window, 42u);
    // wParam carries the number of the global window, lParam the new screen.
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_EQ(message.lParam, 6);
    EXPECT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HS, 11), &value, 2));
    EXPECT_EQ(value, 6);

    // A local write through the system's writer leaves the panel's word.
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 11), 9));
    // The write above reported success all the same, so its result does not tell whether the value
    // was stored.
    EXPECT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HS, 11), &value, 2));
    EXPECT_EQ(value, 6);

    // Without synchronisation the PC's own global window 2 is the reference.
    poster.Clear();
    screens->SetScreenSyncMode(0);
    // With 3 as the reference, writing 3 reports nothing and writing 4 reports window 2. The
    // messages are checked without waiting, because WriteHS posts them from the calling thread.
    screens->SetGWin2ScreenID(3);
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 12), 3));
    EXPECT_EQ(poster.Count(UM_GWIN_SCREEN_CHANGED), 0u);
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 12), 4));
    ASSERT_EQ(poster.Count(UM_GWIN_SCREEN_CHANGED), 1u);
    EXPECT_EQ(poster.Messages().back().wParam, 2u);
}

namespace {

// Holds the poll in the middle of writing its answer back: the report of a
// changed global-window screen is posted from there, before the words after
// it are written.
class HoldingPoster : public platform::RecordingPoster {
public:
    bool Post(platform::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // Recorded before the hold, so the message can be counted while the poll is still stopped
        // here.
        RecordingPoster::Post(window, message, wParam, lParam);
        if (message != UM_GWIN_SCREEN_CHANGED)
            return true;
        inWriteBack.Set();
        // The wait is bounded, so a test that does not set go delays the poll but cannot block it
        // for good.
        go.Wait(kBoundMs);
        return true;
    }
    platform::Event inWriteBack{true, false};
    platform::Event go{true, false};
};

}  // namespace

TEST_F(InternalMemoryCollectorTest, AWriteMadeWhileThePollWritesItsAnswerBackReachesThePanel)
{
    HoldingPoster& poster = UsePoster<HoldingPoster>();
    // The held poll waits on the fake clock, which nothing moves once the
    // test's body ends: it is let go then, whatever ended the body.
    const auto letGo = qScopeGuard([&poster] { poster.go.Set(); });
    StartSynchronised();
    client->panel[HS_GLOBAL_WINDOW1_SCREEN] = 6;
    client->panel[MakeInternalAddress(DEV_AREA_HW, 5)] = 0x1111;
    uint16_t value = 0;
    // The order of these two reads matters: with the screen word enrolled first, its report stops
    // the poll while HW word 5 is still unwritten.
    internal->GetDevData(InternalWord(DEV_AREA_HS, 11), &value, 2);
    internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2);
    NextPoll(0);
    // From here the poll stands inside its write-back, and the write below comes from another
    // thread in that very moment.
    ASSERT_EQ(poster.inWriteBack.Wait(kBoundMs), platform::kWaitObject0);

    // A script writes another word while the answer is being written back.
    const uint16_t written = 0x2222;
    EXPECT_TRUE(CActionMemWrap::SetDevData(InternalWord(DEV_AREA_HW, 7), &written, 2, 1, 0));
    poster.go.Set();
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // Exactly one write is expected. If the origin of a value were judged by a state shared
    // between threads and not by the mark on the device, the script's write would pass for a panel
    // value and stay local.
    const std::vector<std::pair<uint32_t, uint16_t>> sent = {{MakeInternalAddress(DEV_AREA_HW, 7), 1}};
    EXPECT_EQ(client->writes, sent) << "the write reaches the panel; the polled answer is not sent back";
    // The rest of the answer was still stored after the poll was let go.
    EXPECT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2));
    EXPECT_EQ(value, 0x1111);
}

TEST_F(InternalMemoryCollectorTest, SwitchingScreenSyncOffDropsTheGlobalScreenWordsAsReadersEnrolledThem)
{
    platform::RecordingPoster& poster = UsePoster();
    CFvrScreenMgr* screens = StartSynchronised();
    // The screen-state readers enrol the two words as any reader does, with
    // a key of their own device descriptors.
    CDeviceInfo first = testsupport::MakeDevice(0, 0x12, 0x34, DEV_TYPE_WORD, HS_GLOBAL_WINDOW1_SCREEN, 2, true);
    // Same kind of word as the first, but described the default way. The first carries 0x12 and
    // 0x34 in its descriptor, so a deletion by a key built from the default descriptor would miss
    // it.
    CDeviceInfo second = InternalWord(DEV_AREA_HS, 12);
    uint16_t value = 0;
    // The results do not matter here; the reads are made to enrol the three words.
    internal->GetDevData(first, &value, 2);
    internal->GetDevData(second, &value, 2);
    internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2);
    ASSERT_EQ(collector->GetEnrolledDevices().size(), 3u);

    screens->SetScreenSyncMode(0);
    collector->DeleteGlobalScreenDevices();
    const std::vector<CDevice> left = collector->GetEnrolledDevices();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].m_nAddress, MakeInternalAddress(DEV_AREA_HW, 5));

    // The panel's global window no longer reaches the PC.
    client->panel[HS_GLOBAL_WINDOW1_SCREEN] = 6;
    NextPoll(0);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // One record of 10 bytes is left, the HW word, so the panel is no longer asked for its global
    // screens.
    EXPECT_EQ(client->Request(0).size(), 10u);
    EXPECT_EQ(poster.Count(UM_GWIN_SCREEN_CHANGED), 0u);
}
