/*
 * Drives a collector through its life and reads the effects from recorders. The fixture's clock
 * moves only when a test advances it, its poster keeps the window messages, and CallbackLog,
 * shared by the tests, keeps the device writes and scan notices. Load starts a thread only if the
 * driver section exists; elsewhere PreMonitorScan and PostMonitorScan are called by hand, which
 * makes scan times exact. Start releases the collector, Stop pauses it and End closes the driver
 * and ends the thread. The member container and the link-sharing calls are checked on their own.
 */
#include "devrun/tests/CollectorFixture.h"

#include "devrun/collector/CommTraceBuffer.h"
#include "testsupport/ScriptedCommDriver.h"
#include "wireport/SerialDriver.h"

#include <memory>

namespace {

using Members = CMemberContainer;

// Member numbers run from 1 to 21, and each reports either the size of a pointer or 4. A size of 0
// marks a number outside that range.
TEST(MemberContainerTest, SizesFollowWhatEachMemberHolds)
{
    for (int n : {1, 2, 3, 4, 9, 12})
        EXPECT_EQ(Members::GetMemberSize(n), static_cast<int>(sizeof(void*))) << n;
    for (int n : {5, 6, 7, 8, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21})
        EXPECT_EQ(Members::GetMemberSize(n), 4) << n;
    EXPECT_EQ(Members::GetMemberSize(0), 0);
    EXPECT_EQ(Members::GetMemberSize(22), 0);
}

// SetMember answers 1 for these four members although it keeps the old pointer, so its result does
// not show that a value was taken.
TEST(MemberContainerTest, OwnedMembersCannotBeReplaced)
{
    Members m;
    for (int n : {1, 3, 9, 12}) {
        void* before = nullptr;
        ASSERT_EQ(m.GetMember(n, &before, sizeof(void*)), 1) << n;
        ASSERT_NE(before, nullptr) << n;
        void* other = &m;
        EXPECT_EQ(m.SetMember(n, &other, sizeof(void*)), 1) << n;
        void* after = nullptr;
        m.GetMember(n, &after, sizeof(void*));
        EXPECT_EQ(after, before) << n;
    }
    // The typed getter and the numbered access must reach the same object.
    EXPECT_EQ(static_cast<void*>(m.ErrorGroups()), [&] {
        void* p = nullptr;
        m.GetMember(Members::kErrorGroups, &p, sizeof(p));
        return p;
    }());
}

// A copy happens only if the caller passes exactly the size that GetMemberSize reports. This keeps
// a narrow destination from being overrun and a pointer from being stored by half.
TEST(MemberContainerTest, ValuesCopyOnlyWithTheReportedSize)
{
    Members m;
    uint32_t value = 0;
    EXPECT_EQ(m.GetMember(18, &value, 4), 1);
    EXPECT_EQ(value, 1u);  // echo removal starts on
    EXPECT_EQ(m.GetMember(19, &value, 4), 1);
    EXPECT_EQ(value, 0u);

    const uint32_t seven = 7;
    EXPECT_EQ(m.SetMember(10, &seven, 4), 1);
    EXPECT_EQ(m.Value(10), 7u);
    const uint64_t wide = 9;
    EXPECT_EQ(m.SetMember(10, &wide, 8), 0);  // a 4-byte member refuses other sizes
    EXPECT_EQ(m.SetMember(22, &seven, 4), 0);
    EXPECT_EQ(m.GetMember(0, &value, 4), 0);
    // Still 7 after the refused 8-byte write.
    EXPECT_EQ(m.Value(10), 7u);

    // A pointer member carries a whole pointer and refuses the narrow size.
    void* block = &m;
    // This refusal needs pointers wider than four bytes, as in 64-bit builds; otherwise 4 would be
    // the right size.
    EXPECT_EQ(m.SetMember(2, &block, 4), 0);
    EXPECT_EQ(m.SetMember(2, &block, sizeof(block)), 1);
    EXPECT_EQ(static_cast<void*>(m.LastAddedBlock()), block);

    // Member 4 and 12 leave the destination alone while null; 12 never is.
    void* untouched = &value;
    // The result is 1 although nothing was copied, so a caller has to set its pointer before the
    // call.
    EXPECT_EQ(m.GetMember(4, &untouched, sizeof(void*)), 1);
    EXPECT_EQ(untouched, &value);
}

// Only its address is used, as something to store in a slot.
void Dummy() {}

// Slots run from 1 to 13; the numbers 0 and 14 are refused and read back as null. Storing null
// returns 0 as well, so a result of 0 does not always mean a wrong number.
TEST(MemberContainerTest, CallbackSlots)
{
    Members m;
    auto* f = reinterpret_cast<void*>(&Dummy);
    struct Case {
        int number;
        void* function;
        int result;
        void* stored;
    } cases[] = {
        {0, f, 0, nullptr},  {14, f, 0, nullptr}, {1, f, 1, f},
        {13, f, 1, f},       {5, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.SetFunction(c.number, c.function), c.result) << c.number;
        EXPECT_EQ(m.GetFunction(c.number), c.stored) << c.number;
    }
    // Setting null clears an installed slot.
    m.SetFunction(1, nullptr);
    EXPECT_EQ(m.GetFunction(1), nullptr);
}

// The top byte of the address picks the area: 0 is HX, 1 HW, 2 HS and 3 HK, and 4 is refused. For
// a bit in HW the last hexadecimal digit is the bit number: 0x643 is word 0x64 = 100, bit 3, hence
// HW00100.3. Read as a word, the same 0x643 is 1603. A type the area has no form for gives the
// prefix alone, still with result 1.
TEST_F(CollectorTest, InternalDeviceNames)
{
    TestCollector c;
    struct Case {
        uint32_t address;
        uint8_t type;
        int result;
        const char16_t* text;
    } cases[] = {
        {0x01000643, DEV_TYPE_BIT, 1, u"HW00100.3"},
        {0x01000643, DEV_TYPE_WORD, 1, u"HW01603"},
        {0x00000011, DEV_TYPE_BIT, 1, u"HX00011"},
        {0x0000001A, DEV_TYPE_WORD, 1, u"HX"},
        {0x0200002F, DEV_TYPE_BIT, 1, u"HS0002.F"},
        {0x03000010, DEV_TYPE_WORD, 1, u"HK0016"},
        {0x02000005, 7, 1, u"HS"},
        {0x04000000, DEV_TYPE_WORD, 0, u""},
    };
    for (const Case& k : cases) {
        CDevice d;
        d.m_nAddress = k.address;
        d.m_nAccessType = k.type;
        // The '#' shows whether a refused address left the text alone.
        char16_t text[32] = {u'#', 0};
        EXPECT_EQ(c.GetInternalDeviceString(&d, text, sizeof(text)), k.result) << std::hex << k.address;
        const QString expected = k.result ? QString::fromUtf16(k.text) : QStringLiteral("#");
        EXPECT_EQ(QString::fromUtf16(text), expected) << std::hex << k.address;
    }
}

// The size is given in bytes, not characters. The result is 1 even when the name did not fit, so
// only the text itself tells whether it was written.
TEST_F(CollectorTest, InternalDeviceNameThatDoesNotFitWritesNothing)
{
    TestCollector c;
    CDevice d;
    d.m_nAddress = 0x01000643;
    d.m_nAccessType = DEV_TYPE_BIT;
    char16_t text[12];
    std::fill(std::begin(text), std::end(text), u'#');
    // "HW00100.3" is 9 characters: 18 bytes leave no room for its terminator.
    EXPECT_EQ(c.GetInternalDeviceString(&d, text, 18), 1);
    EXPECT_TRUE(std::all_of(std::begin(text), std::end(text), [](char16_t ch) { return ch == u'#'; }));
    // Nine characters and the terminator take exactly 20 bytes.
    EXPECT_EQ(c.GetInternalDeviceString(&d, text, 20), 1);
    EXPECT_EQ(QString::fromUtf16(text), QStringLiteral("HW00100.3"));
}

// A change that is not allowed is dropped without an error and the old type stays. The rows let 0
// become 5, 1 become 0 and 3 become 4, but keep 4 from becoming 6 and 6 from becoming 3.
TEST_F(CollectorTest, ConnectionTypeChangesOnlyWithinItsFamily)
{
    struct Case {
        uint8_t from, to, result;
    } cases[] = {{0, 4, 0}, {0, 5, 5}, {1, 0, 0}, {3, 4, 4}, {4, 6, 4}, {6, 6, 6}, {6, 3, 6}, {2, 0, 2}};
    for (const Case& k : cases) {
        TestCollector c;
        c.SetType(k.from);
        c.SetConnectType(k.to);
        EXPECT_EQ(c.GetConnectionType(), k.result) << int(k.from) << "->" << int(k.to);
    }
}

// Load still takes the connection number and the statistics layout when it finds no driver
// section, and Start succeeds with no thread behind it.
TEST_F(CollectorTest, WithoutPLCDrvsThereIsNoDriverAndNoThread)
{
    TestCollector c;
    c.Load(2, 1300, Folder());
    EXPECT_EQ(c.GetDriver(), nullptr);
    EXPECT_EQ(c.IsMonitoring(), 0);
    EXPECT_EQ(c.driversCreated, 0);
    EXPECT_EQ(c.GetCommID(), 2);
    // Newer panels keep their statistics in per-connection words.
    const Members& m = c.GetMemberContainer();
    // Written out, these are HS words 880 (0x370) and 928 (0x3A0) under the area byte 02.
    EXPECT_EQ(m.Value(5), 0x2000370u);
    EXPECT_EQ(m.Value(8), 0x20003A0u);
    EXPECT_EQ(c.Start(), 1);
    EXPECT_EQ(c.IsStarted(), 1);
}

// 1299 lies just below the version that switches to the new layout, so member 5 keeps its starting
// 0.
TEST_F(CollectorTest, OlderPanelsKeepTheDefaultStatisticsLayout)
{
    TestCollector c;
    c.Load(0, 1299, Folder());
    EXPECT_EQ(c.GetMemberContainer().Value(5), 0u);
}

// For connection 2 the words are 850 and 866, the least and most scan time since the last Start.
// Exactly two writes are allowed, so the lifetime values at 816 and 832 outlast a Start.
TEST_F(CollectorTest, StartClearsTheStatisticsWordsOfItsConnection)
{
    TestCollector c;
    InstallRecorders(c);
    c.Load(2, 1300, Folder());
    // An error is put in first, so that the count of 0 below proves the clearing.
    c.GetErrorManager().ErrorOccur(5, 0, nullptr);
    EXPECT_EQ(c.Start(), 1);
    auto& log = CallbackLog::Get();
    EXPECT_EQ(log.WordsAt(HSWordAddress(848 + 2)), std::vector<uint16_t>{0});
    EXPECT_EQ(log.WordsAt(HSWordAddress(864 + 2)), std::vector<uint16_t>{0});
    EXPECT_EQ(log.Writes().size(), 2u);
    EXPECT_EQ(c.GetErrorManager().GetErrorCount(), 0);
    EXPECT_EQ(c.IsMonitorRefreshed(), 0);
}

TEST_F(CollectorTest, StopAnnouncesRecoveryAndNoNakEveryTime)
{
    TestCollector c;
    c.Load(3, 1300, Folder());
    c.Start();
    // The second round stops a collector that is already stopped, with no Start in between; the
    // messages must come all the same.
    for (int round = 0; round < 2; ++round) {
        m_poster.Clear();
        c.GetErrorManager().ErrorOccur(9, 0, nullptr);
        c.SetTimeoutReported(1);
        EXPECT_EQ(c.Stop(0), 1);
        const auto messages = m_poster.Messages();
        // The messages are indexed below, so a wrong count has to end the test here.
        ASSERT_EQ(messages.size(), 2u) << round;
        EXPECT_EQ(messages[0].window, kMainWindow);
        EXPECT_EQ(messages[0].message, 0x700u);
        EXPECT_EQ(messages[0].wParam, 3u);
        EXPECT_EQ(messages[0].lParam, 1);
        EXPECT_EQ(messages[1].message, 0x702u);
        EXPECT_EQ(messages[1].wParam, 3u);
        EXPECT_EQ(messages[1].lParam, 0);
        // Posted, not sent: Stop does not wait for the window to handle the message.
        EXPECT_FALSE(messages[0].sent);
        EXPECT_EQ(c.GetMemberContainer().Value(Members::kAbortScan), 1u);
        EXPECT_EQ(c.GetErrorManager().GetErrorCount(), 0);
        EXPECT_EQ(c.IsTimeoutReport(), 0);
        EXPECT_EQ(c.IsEnableMonitor(), 0);
        EXPECT_EQ(c.IsMonitorRefreshed(), 1);
    }
    // A pause is not a hard stop.
    EXPECT_EQ(c.GetMemberContainer().Value(Members::kHardStop), 0u);
}

// Stop(0) is a pause; Stop(1) also records a hard stop and the tick at which it came.
TEST_F(CollectorTest, HardStopIsRecordedWithItsTick)
{
    TestCollector c;
    c.Start();
    m_clock.Advance(1234);
    c.Stop(1);
    EXPECT_EQ(c.GetMemberContainer().Value(Members::kHardStop), 1u);
    EXPECT_EQ(c.GetMemberContainer().Value(Members::kHardStopTick), 1234u);
    // Later stops find the collector paused and keep the first record.
    m_clock.Advance(10);
    // A different argument shows that the record is kept: it must stay 1 and not become 2.
    c.Stop(2);
    EXPECT_EQ(c.GetMemberContainer().Value(Members::kHardStop), 1u);
}

// The whole life of a loaded collector: paused thread, released by Start, one
// scan reported, paused by Stop (which waits until the thread is parked while
// the driver is open) and ended by End, which closes the driver.
TEST_F(CollectorTest, MonitorThreadFollowsStartStopAndEnd)
{
    PutDriver(1);
    TestCollector c;
    InstallRecorders(c);
    auto* driver = new testsupport::ScriptedCommDriver;
    c.UseDriver(driver);
    ASSERT_NE(driver->Open(), 0);
    // Declared after the collector, the events are destroyed before it. End at the bottom has to
    // finish the thread while they still exist.
    platform::Event request(false, false);
    platform::Event done(false, false);
    c.SetControlEventHandle(&request, &done);

    c.Load(1, 1300, Folder());
    EXPECT_EQ(c.GetDriver(), driver);  // a driver already there is kept
    EXPECT_EQ(driver->GetParentID(), 1);
    EXPECT_EQ(c.driversCreated, 1);
    EXPECT_EQ(c.IsMonitoring(), 1);
    EXPECT_EQ(c.IsPaused(), 1);
    // Waits until the thread is parked, so the check that no scan was reported cannot pass just
    // because the thread was slow to start.
    EXPECT_EQ(c.PausedEvent().Wait(platform::kInfinite), platform::kWaitObject0);
    EXPECT_TRUE(CallbackLog::Get().updates.empty());

    c.Start();
    auto& log = CallbackLog::Get();
    ASSERT_TRUE(log.WaitForUpdates(1));
    {
        // The monitor thread appends to this list, so it is read under the lock. The connection is
        // reported as a bit, 1 << 1 for connection 1.
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.updates[0], (std::pair<uint32_t, int32_t>{1u << 1, 1}));
    }
    // The scan is reported done right after the notice.
    EXPECT_EQ(done.Wait(platform::kInfinite), platform::kWaitObject0);
    // The scan wrote its time to word 800 + connection.
    EXPECT_FALSE(log.WordsAt(HSWordAddress(801)).empty());

    c.Stop(0);
    // Checked without a wait: by the time Stop returns, the thread must already be parked.
    EXPECT_TRUE(c.PausedEvent().IsSet());
    EXPECT_EQ(c.IsPaused(), 1);

    // Paused and released again: the next Start brings the scans back.
    const size_t before = [&] {
        // The lock is held only while the count is read; kept longer, it would stop the monitor
        // thread from adding the notice waited for below.
        std::lock_guard lock(log.mutex);
        return log.updates.size();
    }();
    c.Start();
    ASSERT_TRUE(log.WaitForUpdates(before + 1));
    // The abort that Stop left is cleared by the first scan after Start.
    EXPECT_EQ(c.IsEnableMonitor(), 1);
    c.Stop(0);
    EXPECT_TRUE(c.PausedEvent().IsSet());

    c.End();
    EXPECT_EQ(c.IsMonitoring(), 0);
    EXPECT_EQ(c.IsStarted(), 0);
    // The driver is used here after End, so End may close it but must not delete it.
    EXPECT_EQ(driver->IsOpened(), 0);
    EXPECT_TRUE(c.ThreadEndedEvent().IsSet());
}

// Scan times: word 800 + n the last, 816/832 the least and most since the
// collector was made, 848/864 since the last Start.
TEST_F(CollectorTest, ScanTimesKeepTheirMinimaAndMaxima)
{
    TestCollector c;
    InstallRecorders(c);
    c.SetCommID(1);
    c.Start();
    auto& log = CallbackLog::Get();
    // One scan of the given length. The words returned are those of connection 1 in the order
    // last, least, most, least since Start and most since Start: 801, 817, 833, 849 and 865.
    const auto scan = [&](uint32_t ms) {
        c.PreMonitorScan();
        m_clock.Advance(ms);
        c.PostMonitorScan(0);
        return std::vector<uint16_t>{log.Word(0x2000321), log.Word(0x2000331), log.Word(0x2000341),
                                     log.Word(0x2000351), log.Word(0x2000361)};
    };
    m_clock.Advance(100);  // a scan that starts at tick 0 is not timed
    EXPECT_EQ(scan(30), (std::vector<uint16_t>{30, 30, 30, 30, 30}));
    EXPECT_EQ(scan(50), (std::vector<uint16_t>{50, 30, 50, 30, 50}));
    EXPECT_EQ(scan(20), (std::vector<uint16_t>{20, 20, 50, 20, 50}));
    // A new Start resets only the last two values: after a scan of 40 they are 40 and 40, while
    // the lifetime values stay 20 and 50.
    c.Start();
    EXPECT_EQ(scan(40), (std::vector<uint16_t>{40, 20, 50, 40, 40}));
    EXPECT_EQ(log.updates.size(), 4u);
    EXPECT_EQ(c.GetMemberContainer().Value(CMemberContainer::kScanning), 0u);

    // A stopping collector neither times nor reports its scan.
    c.Stop(0);
    // Emptied after Stop, so that only what the following scan writes would be seen.
    log.Reset();
    c.PreMonitorScan();
    c.PostMonitorScan(0);
    EXPECT_TRUE(log.Writes().empty());
    EXPECT_TRUE(log.updates.empty());
}

// The NAK comes at tick 500. At tick 1500 a clean scan is exactly 1000 later and clears nothing;
// at 1501 the time is long enough but the scan has an error; the third scan, also at 1501, is
// clean and posts the message. The wait must therefore be more than 1000, and both conditions must
// hold.
TEST_F(CollectorTest, CleanScanLongAfterANakClearsTheErrorList)
{
    TestCollector c;
    c.SetCommID(2);
    c.Start();
    c.SetNakValue(0x31);
    m_clock.Advance(500);
    c.GetMemberContainer().SetValue(CMemberContainer::kLastNakTick, 500);
    c.GetErrorManager().ErrorOccur(0x31, 0, nullptr);
    struct Case {
        uint32_t advance;
        unsigned long errors;
        size_t posted;
    } cases[] = {{1000, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    for (const Case& k : cases) {
        m_poster.Clear();
        m_clock.Advance(k.advance);
        c.PreMonitorScan();
        c.PostMonitorScan(k.errors);
        // An ASSERT, because the message of the last round is indexed after the loop.
        ASSERT_EQ(m_poster.Count(UM_COMM_NAK), k.posted) << k.advance;
    }
    const auto messages = m_poster.Messages();
    EXPECT_EQ(messages[0].wParam, 2u);
    EXPECT_EQ(messages[0].lParam, 0x31);
    EXPECT_EQ(c.GetErrorManager().GetErrorCount(), 0);
    EXPECT_EQ(c.GetMemberContainer().Value(CMemberContainer::kLastNakTick), 0u);
}

// The second End and then the destructor both find the thread already ended, so neither may wait
// for it or release it again.
TEST_F(CollectorTest, EndingTwiceAndDestroyingAnEndedCollectorIsHarmless)
{
    PutDriver(0);
    auto c = std::make_unique<TestCollector>();
    c->Load(0, 1300, Folder());
    ASSERT_EQ(c->IsMonitoring(), 1);
    c->End();
    c->End();
    EXPECT_EQ(c->IsMonitoring(), 0);
    c.reset();
}

// Answers with the values a test sets, and counts stops and current users, so that an Unlock
// missing or made twice shows in the balance.
class FakeN1 : public N1Manager {
public:
    uint8_t GetStationNumber() const override { return station; }
    bool IsN1Mode() const override { return on; }
    bool IsTokenHeldIdle() const override { return true; }
    void OnScanStart(CDataCollector*, CCommDriver*) override {}
    void OnScanEnd() override {}
    void OnStop() override { ++stops; }
    int Lock() override
    {
        // The user is counted before the answer and also when the answer is 0. After a refusal
        // N1Lock has to call Unlock itself, or the count would stay at 1.
        ++users;
        return lockResult;
    }
    void Unlock() override { --users; }
    void ShowSettingDlg() override {}

    uint8_t station = 7;
    bool on = true;
    int lockResult = 1;
    int users = 0;
    int stops = 0;
};

TEST_F(CollectorTest, N1LockTakesTheTokenOnlyOnASharedLink)
{
    struct Case {
        bool installed;
        bool on;
        int lockResult;
        int result;
        int held;
        int usersAfter;
    } cases[] = {
        {false, false, 0, 1, 0, 0},  // no manager: go ahead, nothing owed
        {true, false, 0, 1, 0, 0},   // sharing off: the manager is not asked
        {true, true, 1, 1, 1, 1},    // token taken: N1Unlock owed
        {true, true, 0, 0, 0, 0},    // no token: the user is uncounted again
    };
    for (const Case& k : cases) {
        TestCollector c;
        FakeN1 n1;
        n1.on = k.on;
        n1.lockResult = k.lockResult;
        if (k.installed) {
            // SetMember reads the value through the address it is given, so it takes the address
            // of a pointer variable and not the manager itself.
            N1Manager* p = &n1;
            ASSERT_EQ(c.GetMemberContainer().SetMember(Members::kN1Manager, &p, sizeof(p)), 1);
        }
        // Neither of the possible answers, so a path that leaves it unset is noticed.
        int held = -1;
        EXPECT_EQ(c.N1Lock(held), k.result);
        EXPECT_EQ(held, k.held);
        EXPECT_EQ(n1.users, k.usersAfter);
        EXPECT_EQ(c.IsN1Mode(), k.installed && k.on ? 1 : 0);
        if (held)
            c.N1Unlock();
        // Holds for each row once the lock owed has been given back.
        EXPECT_EQ(n1.users, 0);
    }
}

TEST_F(CollectorTest, StartAndStopReachTheLinkSharingManager)
{
    TestCollector c;
    InstallRecorders(c);
    FakeN1 n1;
    N1Manager* p = &n1;
    c.GetMemberContainer().SetMember(Members::kN1Manager, &p, sizeof(p));
    c.Start();
    // Start publishes the manager's station number, 7 here, in HS word 73.
    EXPECT_EQ(CallbackLog::Get().WordsAt(HSWordAddress(73)), std::vector<uint16_t>{7});
    c.Stop(0);
    EXPECT_EQ(n1.stops, 1);
}

// Only connection 0 with type 3, 4 or 6 writes the address. It goes out low byte first, so
// 0xC0A80001 is stored as 01 00 A8 C0, from HS word 944 (0x3B0) on.
TEST_F(CollectorTest, DestinationAddressIsPublishedOnlyForTheFirstEthernetConnection)
{
    struct Case {
        int connection;
        uint8_t type;
        bool written;
    } cases[] = {{0, 3, true}, {0, 4, true}, {0, 6, true}, {0, 0, false}, {1, 3, false}};
    for (const Case& k : cases) {
        // The log is shared, so each row starts it empty; otherwise the writes of earlier rows
        // would be counted too.
        CallbackLog::Get().Reset();
        TestCollector c;
        InstallRecorders(c);
        c.SetCommID(k.connection);
        c.SetType(k.type);
        c.SetEthernetDstIP(0xC0A80001);
        c.DoCommunication(1);
        EXPECT_EQ(c.CanCommunication(), 1);
        const auto writes = CallbackLog::Get().Writes();
        ASSERT_EQ(writes.size(), k.written ? 1u : 0u) << k.connection << "/" << int(k.type);
        if (k.written) {
            EXPECT_EQ(writes[0].address, 0x20003B0u);
            EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{0x01, 0x00, 0xA8, 0xC0}));
            EXPECT_TRUE(writes[0].word);
        }
    }
}

// No recorders are installed, so every callback slot is empty and the calls must return without
// using one.
TEST_F(CollectorTest, MissingCallbacksAreSkipped)
{
    TestCollector c;
    c.Start();
    c.DoCommunication(1);
    // A recognisable value: a read without a callback must leave the destination as it was, so
    // callers have to set it first.
    uint16_t value = 0x5555;
    c.GetHMIInternalDevice(DEV_AREA_HS, 10, DEV_TYPE_WORD, &value, 2);
    c.GetHMISpecialDevice(HSWordAddress(10), &value, 2, true);
    EXPECT_EQ(value, 0x5555);
    c.Stop(0);
}

// The bit that marks the family moves at version 1030: from there on it is 0x2000000, before it
// 0x2000. The same ID therefore gives different answers, and the version must be set before the
// question is asked.
TEST_F(CollectorTest, DriverFamilyBitDependsOnThePanelVersion)
{
    struct Case {
        unsigned long version;
        uint32_t id;
        int result;
    } cases[] = {{1030, 0x2000000, 1}, {1030, 0x2000, 0}, {1029, 0x2000, 1}, {1029, 0x2000000, 0}};
    for (const Case& k : cases) {
        TestCollector c;
        c.SetVersion(k.version);
        c.SetDriverID(k.id);
        EXPECT_EQ(c.MitsubishiDriver(), k.result) << k.version << " " << std::hex << k.id;
    }
}

}  // namespace
