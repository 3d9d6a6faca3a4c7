#include "devrun/tests/ScanFixture.h"

#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace {

constexpr uint8_t kCode = 0x90;

// A device for a call that takes its address (lives to the end of the call).
const CDevice* Ptr(const CDevice& device)
{
    return &device;
}

// Reads the monitor list as one scan does.
int Scan(ScanCollector& c)
{
    return c.MultiDeviceRecieve(0, &c.GetMonitorList(), 1, c.GetMonitorMap());
}

TEST_F(CollectorTest, BitsAndTheirWordShareOneBlock)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    const int step = ScanCollector::kStepCode;
    // Bits 3 and 5 of word 10, word 10 itself, and step 7 of word 12 of a step code.
    const std::vector<CDevice> devices = {Dev(kCode, 10 * 16 + 3, DEV_TYPE_BIT, 1), Dev(kCode, 10 * 16 + 5, DEV_TYPE_BIT, 1),
                                          Dev(kCode, 10), Dev(step, 1207, DEV_TYPE_BIT, 1)};
    c.AddMonitorDeviceTable(1, devices, {shm.Slot(0), shm.Slot(1), shm.Slot(2), shm.Slot(3)});

    ASSERT_EQ(c.GetMonitorList().GetSize(), 2);
    const CDeviceInfomation* word = c.GetMonitorList().GetAt(0);
    EXPECT_EQ(word->GetSize(), 2);
    EXPECT_EQ(word->GetAddress(), 10u);
    EXPECT_EQ(word->GetSubscribers().size(), 3u);
    EXPECT_EQ(word->GetRef(), 3);
    EXPECT_EQ(c.GetKey(&devices[0]), c.GetKey(&devices[2]));
    EXPECT_EQ(c.GetMonitorList().GetAt(1)->GetAddress(), 12u);
    EXPECT_EQ(c.GetGlobalBlockCount(), 2);

    struct Case {
        uint16_t word10, word12;
        uint32_t bit3, bit5, step7;
    } cases[] = {{0x0028, 7, 1, 1, 1}, {0x0008, 8, 1, 0, 0}, {0x0020, 107, 0, 1, 0}};
    for (const Case& k : cases) {
        c.memory[kCode << 24 | 10] = k.word10;
        c.memory[step << 24 | 12] = k.word12;
        ASSERT_EQ(Scan(c), 1);
        EXPECT_EQ(shm.Value(0, 1), k.bit3) << k.word10;
        EXPECT_EQ(shm.Value(1, 1), k.bit5) << k.word10;
        EXPECT_EQ(shm.Value(2, 2), k.word10);
        EXPECT_EQ(shm.Value(3, 1), k.step7) << k.word12;
        EXPECT_EQ(shm.Status(0), DEV_STATUS_VALID);
    }
    // Two blocks of different codes: two reads per scan.
    EXPECT_EQ(c.reads.size(), 2 * std::size(cases));
}

TEST_F(CollectorTest, SplitDoubleWordIsReadAsTwoWordsAndDeliveredWhole)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    c.SetSplit(1);
    CDevice dword = Dev(kCode, 100, DEV_TYPE_WORD, 4);
    CDevice plain = Dev(kCode, 101);
    // A screen's devices: only those can be removed one by one.
    c.AddMonitorDeviceTable(0, {dword, plain}, {shm.Slot(0), shm.Slot(1)});
    c.GetMemberContainer().ImmediateList()->RemoveAll();
    ASSERT_EQ(c.GetMonitorList().GetSize(), 2);
    EXPECT_EQ(c.GetMonitorList().GetAt(0)->GetAddress(), 100u);
    EXPECT_EQ(c.GetMonitorList().GetAt(1)->GetAddress(), 101u);
    EXPECT_EQ(c.GetMonitorList().GetAt(1)->GetTempDevCount(), 2);

    c.memory[kCode << 24 | 100] = 0x1234;
    c.memory[kCode << 24 | 101] = 0x5678;
    ASSERT_EQ(Scan(c), 1);
    EXPECT_EQ(c.reads.size(), 1u);  // adjacent words merge into one read
    EXPECT_EQ(shm.Value(0, 4), 0x56781234u);
    EXPECT_EQ(shm.Value(1, 2), 0x5678u);

    // The word that the plain device shares stays while that device does.
    auto& map = c.GetMonitorMap();
    EXPECT_EQ(c.DeleteDevice(&dword, &c.GetMonitorList(), map), 1);
    ASSERT_EQ(c.GetMonitorList().GetSize(), 1);
    EXPECT_EQ(c.GetMonitorList().GetAt(0)->GetAddress(), 101u);
    EXPECT_EQ(c.GetMonitorList().GetAt(0)->GetTempDevCount(), 0);  // unlinked from its gone partner
    c.memory[kCode << 24 | 101] = 0x4321;
    ASSERT_EQ(Scan(c), 1);
    EXPECT_EQ(shm.Value(1, 2), 0x4321u);
    EXPECT_EQ(c.DeleteDevice(&plain, &c.GetMonitorList(), map), 1);
    EXPECT_TRUE(c.GetMonitorList().IsEmpty());
    EXPECT_TRUE(map.empty());
}

TEST_F(CollectorTest, ScreenTablesGoStaleAndNewBlocksAreReadFirst)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    CDevice a = Dev(kCode, 20);
    CDevice b = Dev(kCode, 30);
    c.AddMonitorDeviceTable(0, {a}, {shm.Slot(0)});
    // Never read (status 0): the block waits in the immediate-read list.
    EXPECT_EQ(c.GetMemberContainer().ImmediateList()->GetSize(), 1);
    c.AddMonitorDeviceTable(0, {a, b}, {shm.Slot(1), shm.Slot(2)});
    EXPECT_EQ(c.GetMemberContainer().ImmediateList()->GetSize(), 2);

    // A removed block leaves the immediate-read list with the monitor list.
    EXPECT_EQ(c.DeleteDevice(&b, &c.GetMonitorList(), c.GetMonitorMap()), 1);
    EXPECT_EQ(c.GetMemberContainer().ImmediateList()->GetSize(), 1);

    c.memory[kCode << 24 | 20] = 77;
    c.PreMonitorScan();  // reads the immediate list
    EXPECT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].scan, 1);
    EXPECT_TRUE(c.GetMemberContainer().ImmediateList()->IsEmpty());
    // Only the newer table's subscriber receives; the stale one is dropped.
    EXPECT_EQ(shm.Value(1, 2), 77u);
    EXPECT_EQ(shm.Status(0), 0);
    EXPECT_EQ(c.GetMonitorList().GetAt(0)->GetSubscribers().size(), 1u);
    c.PostMonitorScan(0);

    EXPECT_EQ(c.DeleteDevice(&b, &c.GetMonitorList(), c.GetMonitorMap()), 0);  // already gone
    c.DeleteAllMonitorDevice(0);
    EXPECT_TRUE(c.GetMonitorList().IsEmpty());
}

TEST_F(CollectorTest, ReadsMergeAsFarAsTheMaximumReadSizeAllows)
{
    struct Case {
        uint16_t maxRead;
        std::vector<uint32_t> words;
        std::vector<std::pair<uint32_t, unsigned short>> reads;  // first word, count
    } cases[] = {
        {0, {10, 11, 13}, {{10, 2}, {13, 1}}},
        {8, {10, 12, 14}, {{10, 3}, {14, 1}}},
        {0, {10, 12}, {{10, 1}, {12, 1}}},
    };
    for (const Case& k : cases) {
        ScanCollector c;
        SharedMemory shm;
        shm.Install(c);
        c.SetMaxRead(k.maxRead);
        std::vector<CDevice> devices;
        std::vector<_tabSHAREDMEM_PARAM> locations;
        for (size_t i = 0; i < k.words.size(); ++i) {
            devices.push_back(Dev(kCode, k.words[i]));
            locations.push_back(shm.Slot(i));
            c.memory[kCode << 24 | k.words[i]] = static_cast<uint16_t>(k.words[i] * 3);
        }
        // The list comes in any order; the scan sorts it.
        std::reverse(devices.begin(), devices.end());
        std::reverse(locations.begin(), locations.end());
        c.AddMonitorDeviceTable(1, devices, locations);
        ASSERT_EQ(Scan(c), 1);
        ASSERT_EQ(c.reads.size(), k.reads.size()) << k.maxRead;
        for (size_t i = 0; i < k.reads.size(); ++i) {
            EXPECT_EQ(c.reads[i].address, kCode << 24 | k.reads[i].first) << k.maxRead;
            EXPECT_EQ(c.reads[i].count, k.reads[i].second) << k.maxRead;
        }
        for (size_t i = 0; i < k.words.size(); ++i)
            EXPECT_EQ(shm.Value(i, 2), k.words[i] * 3) << k.maxRead;
    }
}

TEST_F(CollectorTest, FailedReadMarksSubscribersOnlyAfterANak)
{
    struct Case {
        uint16_t nak;
        uint8_t status;
    } cases[] = {{0x31, DEV_STATUS_ERROR}, {0, DEV_STATUS_VALID}};
    for (const Case& k : cases) {
        ScanCollector c;
        SharedMemory shm;
        shm.Install(c);
        c.AddMonitorDeviceTable(1, {Dev(kCode, 5)}, {shm.Slot(0)});
        c.memory[kCode << 24 | 5] = 9;
        ASSERT_EQ(Scan(c), 1);
        c.failStatus = DEV_STATUS_ERROR;
        c.failNak = k.nak;
        EXPECT_EQ(Scan(c), 0);
        EXPECT_EQ(shm.Status(0), k.status) << k.nak;
        EXPECT_EQ(shm.Value(0, 2), 9u);
        EXPECT_EQ(c.GetNakValue(), 0);
    }
}

TEST_F(CollectorTest, AddressesOutsideTheDeviceTypeRowAreNotRegistered)
{
    ScanCollector c;
    SharedMemory shm;
    c.SetRange(kCode, 0, 99);
    struct Case {
        CDevice device;
        unsigned short count;
        int valid;
    } cases[] = {
        {Dev(kCode, 99), 0, 1},
        {Dev(kCode, 100), 0, 0},
        {Dev(kCode, 99, DEV_TYPE_WORD, 4), 0, 0},             // its second word lies outside
        {Dev(kCode, 98, DEV_TYPE_WORD, 2), 2, 1},
        {Dev(kCode, 98, DEV_TYPE_WORD, 2), 3, 0},
        {Dev(kCode, 99 * 16 + 15, DEV_TYPE_BIT, 1), 1, 1},  // bits count by their word
        {Dev(kCode, 99 * 16 + 15, DEV_TYPE_BIT, 1), 2, 0},
        {Dev(0x91, 5000), 0, 1},                              // no row: always valid
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.IsAvailableAddress(&k.device, k.count), k.valid) << std::hex << k.device.m_nAddress << " " << k.count;
    CDevice outside = Dev(kCode, 100);
    _tabSHAREDMEM_PARAM slot = shm.Slot(0);
    EXPECT_EQ(c.AddDevice(0, &outside, &slot, &c.GetMonitorList(), c.GetMonitorMap()), 0);
    EXPECT_TRUE(c.GetMonitorList().IsEmpty());
    uint16_t buffer[4];
    uint8_t status = 0;
    c.AddCyclicReceiveDevice(&outside, 1, buffer, &status, nullptr);
    EXPECT_EQ(c.GetCyclicCount(), 0);
}

// Cyclic records merge into reads up to the module's maximum read size; the
// merge buffer bounds every read, and a record in the middle of a group that
// reaches further than the last one is read whole.
TEST_F(CollectorTest, MergedCyclicReads)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    c.SetRange(kCode, 0, 9999);
    c.GetMemberContainer().SetValue(CMemberContainer::kMergeCyclic, 1);
    c.SetMaxRead(64);
    for (uint32_t w = 0; w < 6000; ++w)
        c.memory[kCode << 24 | w] = static_cast<uint16_t>(w);

    uint16_t a[2] = {}, b[10] = {}, cc[1] = {}, bad[2] = {0xEEEE, 0xEEEE};
    uint8_t sa = 0, sb = 0, sc = 0, sbad = 0;
    // Index values live in locations 10 and 11: 0 for a, 9990 (outside the row) for bad.
    shm.values[shm.offsets[11]] = 9990 & 0xFF;
    shm.values[shm.offsets[11] + 1] = 9990 >> 8;
    c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 10)), shm.Slot(10), 2, a, &sa, nullptr);
    CDevice badBase = Dev(kCode, 20);
    c.AddCyclicReceiveDevice(&badBase, shm.Slot(11), 2, bad, &sbad, nullptr);
    c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 11)), 10, b, &sb, nullptr);
    c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 12)), 1, cc, &sc, nullptr);
    ASSERT_EQ(c.GetCyclicCount(), 4);

    EXPECT_EQ(c.DoCyclicReceive(), 1);
    ASSERT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].address, kCode << 24 | 10);
    EXPECT_EQ(c.reads[0].count, 11);  // words 10 to 20: b reaches furthest
    EXPECT_EQ(sbad, DEV_STATUS_BAD_ADDRESS);
    EXPECT_EQ(bad[0], 0xEEEE);
    EXPECT_EQ(sa, DEV_STATUS_VALID);
    EXPECT_EQ(sb, DEV_STATUS_VALID);
    EXPECT_EQ(sc, DEV_STATUS_VALID);
    EXPECT_EQ(a[1], 11);
    EXPECT_EQ(b[9], 20);
    EXPECT_EQ(cc[0], 12);

    // A module that allows more than the merge buffer still gets reads that fit it.
    c.DeleteAllCyclicReceiveDevice();
    c.reads.clear();
    c.SetMaxRead(20000);
    std::vector<uint16_t> big1(1500), big2(1500), huge(3000);
    uint8_t s1 = 0, s2 = 0, s3 = 0;
    c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 0)), 1500, big1.data(), &s1, nullptr);
    c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 1500)), 1500, big2.data(), &s2, nullptr);
    c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 3000)), 3000, huge.data(), &s3, nullptr);
    EXPECT_EQ(c.DoCyclicReceive(), 1);
    ASSERT_EQ(c.reads.size(), 3u);
    for (const auto& r : c.reads)
        EXPECT_LE(r.count, r.address == (kCode << 24 | 3000u) ? 3000 : 2048);
    EXPECT_EQ(big2[1499], 2999);
    EXPECT_EQ(huge[2999], 5999);
    EXPECT_EQ(s3, DEV_STATUS_VALID);

    // Removing a record that nobody registered changes nothing.
    int other = 0;
    c.DeleteCyclicReceiveDevice(nullptr, 0, &other, nullptr);
    EXPECT_EQ(c.GetCyclicCount(), 3);
    c.DeleteCyclicReceiveDevice(nullptr, 0, big1.data(), nullptr);
    EXPECT_EQ(c.GetCyclicCount(), 2);
}

TEST_F(CollectorTest, IndexedDevicesAreReadAtTheirCurrentAddress)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    c.SetRange(kCode, 0, 99);
    c.memory[kCode << 24 | 45] = 4545;
    struct Case {
        uint16_t index;
        uint8_t indexStatus;
        uint8_t status;
        uint32_t value;
    } cases[] = {{5, DEV_STATUS_VALID, DEV_STATUS_VALID, 4545}, {7, DEV_STATUS_ERROR, DEV_STATUS_ERROR, 0},
                 {90, DEV_STATUS_VALID, DEV_STATUS_BAD_ADDRESS, 0}};
    std::vector<_tagOFFSETDEV> entries;
    std::vector<_tabSHAREDMEM_PARAM> destinations;
    uint8_t values[std::size(cases)][8] = {};
    uint8_t statuses[std::size(cases)][1] = {};
    uint32_t zero = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        shm.values[shm.offsets[i]] = static_cast<uint8_t>(cases[i].index);
        shm.indexStatus[cases[i].index] = cases[i].indexStatus;
        entries.push_back({Dev(kCode, 40), shm.Slot(i), nullptr});
        destinations.push_back({values[i], statuses[i], &zero});
    }
    c.AddOffsetDeviceTable(entries, destinations);
    ASSERT_EQ(c.GetOffsetCount(), 3);
    EXPECT_EQ(c.DoOffsetDeviceReceive(), 1);
    ASSERT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].address, kCode << 24 | 45);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(statuses[i][0], cases[i].status) << i;
        EXPECT_EQ(static_cast<uint32_t>(values[i][0] | values[i][1] << 8), cases[i].value) << i;
    }
    EXPECT_EQ(c.GetMonitorList().GetSize(), 0);  // the temporary blocks are gone
    c.DeleteOffsetDeviceTable({entries[1]});
    EXPECT_EQ(c.GetOffsetCount(), 2);
}

// Whether f finishes within a generous real-time bound.
bool FinishesInTime(std::future<void>& f)
{
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// While a cyclic read waits for a PLC that is slow to answer, a screen
// registers and withdraws records: neither waits for the read, the record
// withdrawn meanwhile gets no value (its buffer may be gone), and the next
// read takes the new one.
TEST_F(CollectorTest, CyclicRecordsComeAndGoWhileTheirReadIsUnderWay)
{
    for (const int merge : {0, 1}) {
        SCOPED_TRACE(merge ? "merged reads" : "one read per record");
        ScanCollector c;
        c.SetRange(kCode, 0, 99);
        c.GetMemberContainer().SetValue(CMemberContainer::kMergeCyclic, uint32_t(merge));
        c.SetMaxRead(64);
        c.memory[kCode << 24 | 1] = 0x1111;
        c.memory[kCode << 24 | 2] = 0x2222;
        c.memory[kCode << 24 | 3] = 0x3333;
        uint16_t kept[1] = {}, gone[1] = {0xEEEE}, added[1] = {};
        uint8_t keptStatus = 0, goneStatus = 0, addedStatus = 0;
        c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 1)), 1, kept, &keptStatus, nullptr);
        c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 2)), 1, gone, &goneStatus, nullptr);
        bool registered = false, withdrawn = false, fired = false;
        c.duringRead = [&] {
            if (std::exchange(fired, true))
                return;
            std::future<void> registration = std::async(std::launch::async, [&] {
                c.AddCyclicReceiveDevice(Ptr(Dev(kCode, 3)), 1, added, &addedStatus, nullptr);
            });
            registered = FinishesInTime(registration);
            std::future<void> withdrawal =
                std::async(std::launch::async, [&] { c.DeleteCyclicReceiveDevice(nullptr, 0, gone, nullptr); });
            withdrawn = FinishesInTime(withdrawal);
        };
        EXPECT_EQ(c.DoCyclicReceive(), 1);
        EXPECT_TRUE(registered) << "a registration waited for the read";
        EXPECT_TRUE(withdrawn) << "a withdrawal waited for the read";
        EXPECT_EQ(kept[0], 0x1111);
        EXPECT_EQ(keptStatus, DEV_STATUS_VALID);
        EXPECT_EQ(gone[0], 0xEEEE) << "the withdrawn record got a value";
        EXPECT_EQ(goneStatus, 0);
        EXPECT_EQ(added[0], 0) << "registered after the read began";
        EXPECT_EQ(c.GetCyclicCount(), 2);

        EXPECT_EQ(c.DoCyclicReceive(), 1);
        EXPECT_EQ(added[0], 0x3333);
        EXPECT_EQ(addedStatus, DEV_STATUS_VALID);
    }

    // Stations go with Stop, whatever a scan is doing.
    ScanCollector c;
    c.AddStationArray(std::make_unique<CStationArray>());
    EXPECT_EQ(c.GetStationCount(), 1);
    c.Stop(0);
    EXPECT_EQ(c.GetStationCount(), 0);
}

// The same for indexed devices: a record withdrawn while its value is read
// gets nothing, and a table given meanwhile does not wait.
TEST_F(CollectorTest, IndexedRecordsComeAndGoWhileTheirReadIsUnderWay)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    c.SetRange(kCode, 0, 99);
    c.memory[kCode << 24 | 45] = 4545;
    c.memory[kCode << 24 | 46] = 4646;
    // Each record's index word (5 and 6) and its destination of its own.
    uint8_t indexes[2][2] = {{5, 0}, {6, 0}};
    uint8_t indexStatus[2][1] = {};
    uint8_t values[3][8] = {};
    uint8_t statuses[3][1] = {};
    uint32_t zero = 0;
    const std::vector<_tagOFFSETDEV> kept{{Dev(kCode, 40), {indexes[0], indexStatus[0], &zero}, nullptr}};
    const std::vector<_tagOFFSETDEV> gone{{Dev(kCode, 40), {indexes[1], indexStatus[1], &zero}, nullptr}};
    c.AddOffsetDeviceTable(kept, {{values[0], statuses[0], &zero}});
    c.AddOffsetDeviceTable(gone, {{values[1], statuses[1], &zero}});
    bool given = false, withdrawn = false, fired = false;
    c.duringRead = [&] {
        if (std::exchange(fired, true))
            return;
        std::future<void> table = std::async(std::launch::async, [&] {
            c.AddOffsetDeviceTable(kept, {{values[2], statuses[2], &zero}});
        });
        given = FinishesInTime(table);
        std::future<void> withdrawal = std::async(std::launch::async, [&] { c.DeleteOffsetDeviceTable(gone); });
        withdrawn = FinishesInTime(withdrawal);
    };
    EXPECT_EQ(c.DoOffsetDeviceReceive(), 1);
    EXPECT_TRUE(given) << "a new table waited for the read";
    EXPECT_TRUE(withdrawn) << "a withdrawal waited for the read";
    EXPECT_EQ(statuses[0][0], DEV_STATUS_VALID);
    EXPECT_EQ(values[0][0] | values[0][1] << 8, 4545);
    EXPECT_EQ(statuses[1][0], 0) << "the withdrawn record got a value";
    EXPECT_EQ(values[1][0], 0);
    EXPECT_EQ(c.GetOffsetCount(), 2);
}

// While the scan's exchange is under way (with a panel that never answers,
// whole time-outs and retries), a screen registers and withdraws devices.
// Neither may wait for the exchange, and a block withdrawn meanwhile gets no value.
TEST_F(CollectorTest, RegistrationsDuringAScanExchangeDoNotWaitForIt)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    c.AddMonitorDeviceTable(1, {Dev(kCode, 10), Dev(kCode, 11)}, {shm.Slot(0), shm.Slot(1)});
    c.memory[kCode << 24 | 10] = 0x1234;
    c.memory[kCode << 24 | 11] = 0x5678;
    bool registered = false, withdrawn = false;
    std::future<void> registration, withdrawal;
    bool fired = false;
    c.duringRead = [&] {
        if (std::exchange(fired, true))
            return;
        registration = std::async(std::launch::async, [&] {
            c.AddMonitorDeviceTable(0, {Dev(kCode, 20)}, {shm.Slot(2)});
        });
        registered = FinishesInTime(registration);
        withdrawal = std::async(std::launch::async, [&] {
            CDevice gone = Dev(kCode, 11);
            c.DeleteDevice(&gone, &c.GetMonitorList(), c.GetMonitorMap());
        });
        withdrawn = FinishesInTime(withdrawal);
    };
    EXPECT_EQ(c.ScanOnce(), 0u);
    EXPECT_TRUE(registered) << "a registration waited for the exchange";
    EXPECT_TRUE(withdrawn) << "a withdrawal waited for the exchange";
    registration.wait();
    withdrawal.wait();
    EXPECT_EQ(shm.Value(0, 2), 0x1234u);
    EXPECT_EQ(shm.Value(1, 2), 0u) << "the withdrawn block got a value";
    EXPECT_EQ(c.GetMonitorList().GetSize(), 2);

    // The next scan reads what was registered meanwhile.
    c.memory[kCode << 24 | 20] = 0x9ABC;
    EXPECT_EQ(c.ScanOnce(), 0u);
    EXPECT_EQ(shm.Value(2, 2), 0x9ABCu);
}

// On a shared link the scan first waits for the token, which may never come
// while another station holds it; registrations go on meanwhile.
class WaitingForToken : public N1Manager {
public:
    uint8_t GetStationNumber() const override { return 2; }
    bool IsN1Mode() const override { return true; }
    bool IsTokenHeldIdle() const override { return false; }
    void OnScanStart(CDataCollector*, CCommDriver*) override
    {
        if (whileWaiting)
            whileWaiting();
    }
    void OnScanEnd() override {}
    void OnStop() override {}
    int Lock() override { return 0; }
    void Unlock() override {}
    void ShowSettingDlg() override {}

    std::function<void()> whileWaiting;
};

TEST_F(CollectorTest, RegistrationsWhileTheScanWaitsForTheTokenDoNotWait)
{
    ScanCollector c;
    SharedMemory shm;
    shm.Install(c);
    WaitingForToken token;
    N1Manager* manager = &token;
    ASSERT_EQ(c.GetMemberContainer().SetMember(CMemberContainer::kN1Manager, &manager, sizeof(manager)), 1);
    bool registered = false;
    bool fired = false;
    token.whileWaiting = [&] {
        if (std::exchange(fired, true))
            return;
        std::future<void> registration = std::async(std::launch::async, [&] {
            c.AddMonitorDeviceTable(0, {Dev(kCode, 30)}, {shm.Slot(3)});
        });
        registered = FinishesInTime(registration);
    };
    c.memory[kCode << 24 | 30] = 0x4321;
    EXPECT_EQ(c.ScanOnce(), 0u);
    EXPECT_TRUE(registered) << "a registration waited for the token";
    EXPECT_EQ(shm.Value(3, 2), 0x4321u) << "read as a new block in the same scan";
}

TEST(SortableObArrayTest, BlocksAndCyclicRecordsSortByTheirOwnOrders)
{
    const CDevice devices[] = {Dev(2, 5, DEV_TYPE_WORD, 4), Dev(2, 9), Dev(1, 7), Dev(2, 3)};
    std::vector<std::unique_ptr<CDeviceInfomation>> blocks;
    CSortableObArray list;
    for (const CDevice& d : devices) {
        blocks.push_back(std::make_unique<CDeviceInfomation>(&d, nullptr, 1));
        list.Add(blocks.back().get());
    }
    list.Sort(&CSortableObArray::Compare);
    std::vector<std::pair<int, uint32_t>> order;
    for (const CDeviceInfomation* b : list.Items())
        order.emplace_back(b->GetSize() * 100 + b->GetDevice(), b->GetAddress());
    EXPECT_EQ(order, (std::vector<std::pair<int, uint32_t>>{{201, 7}, {202, 3}, {202, 9}, {402, 5}}));

    CCyclicReceiveDevice x, y, z;
    x.Init(Dev(2, 5), 3, nullptr, nullptr, nullptr);
    y.Init(Dev(1, 9), 3, nullptr, nullptr, nullptr);
    z.Init(Dev(2, 5), 1, nullptr, nullptr, nullptr);
    EXPECT_LT(CSortableObArray::Compare1(&y, &x), 0);
    EXPECT_LT(CSortableObArray::Compare1(&z, &x), 0);
    EXPECT_EQ(CSortableObArray::Compare1(&x, &x), 0);
}

}  // namespace
