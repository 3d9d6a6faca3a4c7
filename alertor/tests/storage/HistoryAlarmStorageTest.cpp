/*
 * Exercises the history store, which keeps a record for each accepted occurrence in memory and
 * mirrors those of archive alarms in a region of non-volatile memory. Records enter through
 * Insert, change state through Update and leave through Delete, DeleteAll or the limit of 2000.
 * The tests read them back as pages, statistics and groups, or as raw bytes of the region.
 * Dropping the singleton and running Init again on the same region stands for a restart, and the
 * sync id set before Init decides whether the old records are taken over.
 */
#include "alertor/tests/AlarmFixture.h"

#include "alertor/engine/AlarmActType.h"
#include "alertor/storage/HistoryAlarmRecorder.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "platform/ByteReader.h"

namespace {

constexpr uint32_t kRegion = CHistoryAlarmRecorder::kRegionStart;
constexpr uint32_t kFirst = CHistoryAlarmRecorder::kFirstRecord;
constexpr uint32_t kFullDevice = 0x400;
constexpr std::time_t kT0 = 1704067200;

class HistoryStoreTest : public AlarmTest {
protected:
    // The sync id has to be set before Init, which compares it with the one in the region. Init
    // itself is left to the tests, so that they can register alarms or prepare the region first.
    void SetUp() override
    {
        AlarmTest::SetUp();
        store = CHistoryAlarmStorage::Instance();
        store->SetSyncData(0x1122334455667788ull);
        store->SetFullDevInfo(std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(kFullDevice)));
    }

    // An alarm that keeps its records in the archive region.
    void KeepInArchive(uint32_t alarmId)
    {
        CAlarmInfo::Instance()->AddAlarmExtraInfo(alarmId, 0, true, AlarmDeviceBank::Device(0x10),
                                                  nullptr, 0, {}, {}, {});
    }

    // Returns what Insert returns, the number of records held afterwards, not a key or a success
    // flag. An occurrence that is ignored because the alarm is still open therefore returns the
    // same number as before.
    int Occur(uint32_t alarmId, std::time_t time = kT0, uint32_t group = 0x01000000)
    {
        return store->Insert(0, alarmId, uint16_t(alarmId), group, time, 1, uint16_t(alarmId),
                             QString());
    }

    // Keys and records of the first page, newest first.
    std::vector<uint32_t> Keys(int pageSize = 10, int flags = 0)
    {
        // The page is padded to pageSize with keys of 0, so the size of the result says nothing
        // about how many records are held. Keys(1).at(0) is the key of the newest record.
        std::vector<uint32_t> keys;
        std::vector<_HISTORY_ALARM_RECORD> records;
        bool more = true;
        store->GetAlarmRecord(1, 0, 0, pageSize, keys, records, flags, more);
        return keys;
    }

    CHistoryAlarmStorage* store = nullptr;
};

TEST_F(HistoryStoreTest, AnOpenAlarmMakesNoSecondRecordUntilItIsRepairedOrConfirmed)
{
    store->Init();
    EXPECT_EQ(Occur(7), 1);
    EXPECT_EQ(Occur(7, kT0 + 1), 1) << "still open: no second record";
    // A repair is addressed by alarm id, while a confirmation further down is addressed by the key
    // of one record. Mixing the two up would change another record or none.
    EXPECT_TRUE(store->Update(7, AAT_REPAIR, kT0 + 2));
    EXPECT_EQ(Occur(7, kT0 + 3), 2) << "repaired, not confirmed: a new record";

    // Newest first, so keys[0] is the second record, the one still open. Confirming it closes it
    // for this purpose, and the third occurrence gets a record of its own.
    const std::vector<uint32_t> keys = Keys(2);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(store->Update(keys[0], AAT_CONFIRM, kT0 + 4));
    EXPECT_EQ(Occur(7, kT0 + 5), 3) << "confirmed, not repaired: a new record";

    // One alarm has statistics but the page has two slots, so the second is a null pointer and
    // more turns false. The occurrence ignored while the alarm was open is not counted: 3
    // occurrences, not 4.
    std::vector<const _HISTORY_ALARM_STATISTICS*> statistics;
    bool more = true;
    store->GetAlarmStatistics(0, 0, 2, statistics, 0, more);
    ASSERT_EQ(statistics.size(), 2u);
    ASSERT_NE(statistics[0], nullptr);
    EXPECT_EQ(statistics[0]->occurCount, 3u);
    EXPECT_EQ(statistics[0]->repairCount, 1u);
    EXPECT_EQ(statistics[0]->confirmCount, 1u);
    EXPECT_EQ(statistics[1], nullptr);
    EXPECT_FALSE(more);
    EXPECT_EQ(store->GetTotalCnt64(), 3u);
    EXPECT_EQ(store->GetTotalOccurredCnt(), 3u);
}

TEST_F(HistoryStoreTest, SecondConfirmRepairOrDeletionOfTheWrongRecordIsRefused)
{
    store->Init();
    Occur(1);
    const uint32_t key = Keys(1).at(0);
    struct Step {
        const char* what;
        bool (*act)(CHistoryAlarmStorage&, uint32_t key);
        bool expected;
    };
    // The steps share one record and depend on their order: each expected result follows from the
    // state the earlier steps left. Deletion, for example, is refused at first and succeeds once
    // the alarm has been repaired.
    const Step steps[] = {
        {"delete while occurring",
         [](CHistoryAlarmStorage& s, uint32_t k) { return s.Delete(1, 1, 0, k); }, false},
        {"confirm",
         [](CHistoryAlarmStorage& s, uint32_t k) { return s.Update(k, AAT_CONFIRM, kT0 + 1); },
         true},
        {"confirm again",
         [](CHistoryAlarmStorage& s, uint32_t k) { return s.Update(k, AAT_CONFIRM, kT0 + 2); },
         false},
        {"repair",
         [](CHistoryAlarmStorage& s, uint32_t) { return s.Update(1, AAT_REPAIR, kT0 + 3); }, true},
        {"repair again",
         [](CHistoryAlarmStorage& s, uint32_t) { return s.Update(1, AAT_REPAIR, kT0 + 4); }, false},
        {"confirm an unknown key",
         [](CHistoryAlarmStorage& s, uint32_t k) { return s.Update(k + 9, AAT_CONFIRM, kT0); },
         false},
        {"delete", [](CHistoryAlarmStorage& s, uint32_t k) { return s.Delete(1, 1, 0, k); }, true},
        {"delete again", [](CHistoryAlarmStorage& s, uint32_t k) { return s.Delete(1, 1, 0, k); },
         false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(step.act(*store, key), step.expected) << step.what;
    // These totals count accepted actions, so each refused repeat leaves its total at 1. They also
    // outlast the record, whereas the count of held records falls back to 0.
    EXPECT_EQ(store->GetTotalConfirmedCnt64(), 1u);
    EXPECT_EQ(store->GetTotalRepairedCnt64(), 1u);
    EXPECT_EQ(store->GetTotalDeletedCnt64(), 1u);
    EXPECT_EQ(store->GetTotalOccurredCnt(), 0u);
}

TEST_F(HistoryStoreTest, DeleteAllReportsAFailureWhenAnyDeletionFailed)
{
    store->Init();
    Occur(1);  // stays occurring: cannot be deleted
    Occur(2);
    store->Update(2, AAT_REPAIR, kT0 + 1);
    EXPECT_FALSE(store->DeleteAll(1, 0))
        << "the first deletion failed even though the last succeeded";
    EXPECT_EQ(store->GetTotalOccurredCnt(), 1u);
    store->Update(1, AAT_REPAIR, kT0 + 2);
    EXPECT_TRUE(store->DeleteAll(1, 0));
    EXPECT_TRUE(store->DeleteAll(1, 0)) << "an empty store";
}

TEST_F(HistoryStoreTest, InsertionBeyondTheLimitDropsTheOldestRepairedRecord)
{
    store->Init();
    Occur(1, kT0);
    Occur(2, kT0);
    store->Update(2, AAT_REPAIR, kT0 + 1);
    // Alarms 1 and 2 plus 3 to 1999 make 1999 records, one short of the limit, so the full device
    // must still be untouched.
    for (uint32_t id = 3; id <= 1999; ++id)
        Occur(id, kT0 + 2);
    EXPECT_TRUE(devices.WritesTo(kFullDevice).empty());
    EXPECT_EQ(Occur(2000, kT0 + 3), 2000);
    ASSERT_EQ(devices.WritesTo(kFullDevice).size(), 1u) << "written at the 2000th record";
    // The 2001st record is taken in and alarm 2 goes, because it is the oldest one repaired. Alarm
    // 1 is older but still open, so it is passed over and the count stays at 2000.
    EXPECT_EQ(Occur(2001, kT0 + 4), 2000);
    EXPECT_EQ(devices.WritesTo(kFullDevice).size(), 2u) << "and on from there";
    EXPECT_EQ(devices.Value(kFullDevice), 1u);

    std::vector<uint32_t> keys;
    std::vector<_HISTORY_ALARM_RECORD> oldest;
    bool more = false;
    // A first argument of 0 lists the oldest record first, where Keys passes 1 for the newest
    // first.
    store->GetAlarmRecord(0, 0, 0, 2, keys, oldest, 0, more);
    ASSERT_EQ(oldest.size(), 2u);
    EXPECT_EQ(oldest[0].alarmId, 1u) << "the oldest, unrepaired, stays";
    EXPECT_EQ(oldest[1].alarmId, 3u) << "the repaired alarm 2 was dropped";
    EXPECT_TRUE(more);
    // This count follows the records held, so it drops to 0 together with alarm 2.
    EXPECT_EQ(store->GetTotalRepairedCnt(), 0u);
}

TEST_F(HistoryStoreTest, PagesFilterByStateAndArePaddedPastTheEnd)
{
    store->Init();
    Occur(1);
    Occur(2);
    Occur(3);
    store->Update(2, AAT_REPAIR, kT0 + 1);
    struct Case {
        int first, pageSize, flags;
        std::vector<uint32_t> ids;  // 0xFFFFFFFF = padding
        bool more;
    };
    const uint32_t pad = 0xFFFFFFFFu;
    // The offset counts from 0 within the filtered list, newest first. With records 3, 2, 1 an
    // offset of 2 and a page of 2 give alarm 1 and one padding entry; an offset of 5 gives padding
    // alone, without an error.
    const Case cases[] = {
        {0, 2, 0, {3, 2}, true},
        {2, 2, 0, {1, pad}, false},
        {5, 3, 0, {pad, pad, pad}, false},
        {0, 3, 0x04, {2, pad, pad}, false},       // repaired only
        {0, 3, 0x04 | 0x20, {3, 1, pad}, false},  // unrepaired only
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> keys;
        std::vector<_HISTORY_ALARM_RECORD> records;
        // Starts as the opposite of the expected value, so a call that left it unset would fail
        // the test.
        bool more = !c.more;
        store->GetAlarmRecord(1, 0, c.first, c.pageSize, keys, records, c.flags, more);
        std::vector<uint32_t> ids;
        for (const auto& r : records)
            ids.push_back(r.alarmId);
        EXPECT_EQ(ids, c.ids) << "first " << c.first << " flags " << c.flags;
        EXPECT_EQ(more, c.more) << "first " << c.first << " flags " << c.flags;
        for (size_t i = 0; i < ids.size(); ++i) {
            // A padding entry is recognised by its alarm id of 0xFFFFFFFF. Its key is 0, and
            // active is still 1, so active cannot be used to tell padding from a record.
            if (ids[i] == pad) {
                EXPECT_EQ(keys[i], 0u);
                EXPECT_EQ(records[i].textId, 0xFFFF);
                EXPECT_EQ(records[i].active, 1);
            }
        }
    }
}

// A group's depth ends at its last non-zero level, and every prefix is
// listed once with its depth, newest group first.
TEST_F(HistoryStoreTest, GroupsListEachPrefixOnceAtItsDepthAndClearForgetsThem)
{
    struct Case {
        std::vector<uint32_t> groups;
        std::list<uint32_t> prefixes;
        std::list<int> depths;
    };
    // Each byte is one level, the highest byte first. A zero byte above a non-zero one still
    // counts as a level: 0x00020000 has depth 2 and brings in the prefix 0x00000000 at depth 1. In
    // the second case 0x01000000 is also a prefix of 0x01020304, so it appears once.
    const Case cases[] = {
        {{0x01020300, 0x01020000, 0x01000000}, {0x01020300, 0x01020000, 0x01000000}, {3, 2, 1}},
        {{0x01000000, 0x00020000, 0x01020304},
         {0x01020304, 0x01020300, 0x01020000, 0x01000000, 0x00020000, 0x00000000},
         {4, 3, 2, 1, 2, 1}},
        {{0x0A0B0000}, {0x0A0B0000, 0x0A000000}, {2, 1}},
        {{0x00000000}, {0x00000000}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.groups));
        store->Init();
        uint32_t id = 1;
        for (uint32_t group : c.groups)
            Occur(id++, kT0, group);
        // This counts the groups that alarms were inserted with, not the prefixes: the second case
        // has 3 groups but lists 6 prefixes.
        EXPECT_EQ(store->GetGroupCnt(), c.groups.size());
        std::list<uint32_t> prefixes;
        std::list<int> depths;
        store->GetGroupRecord(prefixes, depths);
        EXPECT_EQ(prefixes, c.prefixes);
        EXPECT_EQ(depths, c.depths);
        store->Clear();
        EXPECT_EQ(store->GetGroupCnt(), 0u);
        prefixes.clear();
        store->GetGroupRecord(prefixes, depths);
        EXPECT_TRUE(prefixes.empty());
    }
    Occur(1, kT0, 0x01000000);
    Occur(2, kT0, 0x01020304);
    int count = 0;
    // Records of groups below the one asked for count too: alarm 2 sits in 0x01020304 and is found
    // under 0x01000000.
    store->GetNumOfRecordsInGroup(0x01000000, count);
    EXPECT_EQ(count, 2);
}

TEST_F(HistoryStoreTest, OneOccurrenceIsWrittenToTheArchiveRegion)
{
    KeepInArchive(7);
    store->Init();
    Occur(7, kT0);
    // The region opens with a 32-byte header, followed by records of 56 bytes. Front and rear are
    // addresses; rear points just past the last record, so one record moves it by 56.
    EXPECT_EQ(MemoryValue<uint16_t>(kRegion), 0x4B5A);
    EXPECT_EQ(MemoryValue<uint16_t>(kRegion + 4), 1) << "records written";
    EXPECT_EQ(MemoryValue<uint64_t>(kRegion + 8), 0x1122334455667788ull);
    EXPECT_EQ(MemoryValue<uint32_t>(kRegion + 16), kFirst) << "front";
    EXPECT_EQ(MemoryValue<uint32_t>(kRegion + 20), kFirst + 56) << "rear";
    EXPECT_EQ(MemoryValue<uint32_t>(kRegion + 24), 1u) << "last running number";
    EXPECT_EQ(MemoryValue<uint32_t>(kFirst + 8), 7u) << "alarm id";
    EXPECT_EQ(MemoryValue<uint8_t>(kFirst + 16), 0x01) << "occurred";
    EXPECT_EQ(MemoryValue<uint16_t>(kFirst + 17), 1) << "occurrence count";
    EXPECT_EQ(MemoryValue<uint32_t>(kFirst + 20), 1u);
    // The stamp holds local time in single bytes, the year as an offset from 2000. Converting kT0
    // with the same function keeps the test independent of the machine's time zone.
    const platform::LocalTime t = platform::ToLocalTime(kT0);
    const QByteArray stamp = Memory(kFirst + 24, 6);
    EXPECT_EQ(uint8_t(stamp[0]), t.year - 2000);
    EXPECT_EQ(uint8_t(stamp[1]), t.month);
    EXPECT_EQ(uint8_t(stamp[3]), t.hour);

    // A repair rewrites the state byte of the record already stored: 0x01 for occurred plus 0x04
    // for repaired gives 0x05.
    store->Update(7, AAT_REPAIR, kT0 + 60);
    EXPECT_EQ(MemoryValue<uint8_t>(kFirst + 16), 0x05) << "occurred and repaired";
}

TEST_F(HistoryStoreTest, TheLinkImageHoldsTheWholeRegionOrTheRecordsOfTheGroupsAsked)
{
    KeepInArchive(7);
    KeepInArchive(8);
    store->Init();
    Occur(7, kT0, 0x01000000);
    Occur(8, kT0, 0x02010000);
    EXPECT_EQ(store->GetNVRSizeBytes(), 32u + 2 * 56);
    struct Case {
        int mask;
        uint32_t count;
        std::vector<uint32_t> ids;
    };
    // A mask of 0 takes every record. 0x02000000 also matches the deeper group 0x02010000 of alarm
    // 8. A mask that matches nothing still succeeds and yields the bare 32-byte header.
    for (const Case& c : {Case{0, 2, {7, 8}}, Case{0x02000000, 1, {8}}, Case{0x04000000, 0, {}}}) {
        QByteArray image;
        uint32_t length = 0;
        ASSERT_TRUE(store->GetNVRRecordsBytes(c.mask, image, length)) << c.mask;
        ASSERT_EQ(length, 32u + 56 * c.ids.size()) << c.mask;
        platform::ByteReader in(image.constData(), size_t(image.size()));
        EXPECT_EQ(in.ReadU16(), 0x4B5A);
        in.Seek(4);
        EXPECT_EQ(in.ReadU32(), c.count) << c.mask;
        // In the image, front is an offset from the first record instead of an address in the
        // region, so the receiver needs no knowledge of where the region lies.
        in.Seek(16);
        EXPECT_EQ(in.ReadU32(), 0u) << "front, from the first record";
        for (size_t i = 0; i < c.ids.size(); ++i) {
            in.Seek(32 + 56 * i + 8);
            EXPECT_EQ(in.ReadU32(), c.ids[i]) << c.mask;
        }
    }
}

TEST_F(HistoryStoreTest, AFullRegionIsRewrittenFromTheHeldRecords)
{
    // Room for 4679 records: the next occurrence compacts the region to the
    // 2000 records held, then takes its place after them.
    constexpr uint32_t kRoom = (CHistoryAlarmRecorder::kRegionEnd - kFirst) / 56;
    // The alarm numbers and offsets below are worked out from this value, so a changed region or
    // record size should stop the test here.
    ASSERT_EQ(kRoom, 4679u);
    CAlarmInfo* alarms = CAlarmInfo::Instance();
    store->Init();
    // Each alarm is repaired at once, so that the limit of 2000 can drop the oldest while the
    // region fills up. The last round, alarm 4680, is the one that finds no room.
    for (uint32_t id = 1; id <= kRoom + 1; ++id) {
        alarms->AddAlarmExtraInfo(id, 0, true, AlarmDeviceBank::Device(0x10), nullptr, 0, {}, {},
                                  {});
        Occur(id, kT0 + id);
        store->Update(id, AAT_REPAIR, kT0 + id + 1);
    }
    EXPECT_EQ(store->GetTotalOccurredCnt(), 2000u);
    // The 2000 held (alarms 2680 to 4679) rewritten, the new one after them,
    // and then the oldest held dropped to keep 2000: marked deleted.
    EXPECT_EQ(MemoryValue<uint16_t>(kRegion + 4), 2001u) << "records written since the rewrite";
    EXPECT_EQ(MemoryValue<uint32_t>(kRegion + 20), kFirst + 2001 * 56) << "rear";
    // 4679 + 1 - 2000 = 2680, the oldest alarm held when the region was rewritten. It keeps its
    // slot after being dropped from memory; just its state byte changes.
    EXPECT_EQ(MemoryValue<uint32_t>(kFirst + 8), kRoom + 1 - 2000);
    EXPECT_EQ(MemoryValue<uint8_t>(kFirst + 16), 0x01 | 0x04 | 0x08) << "repaired, then deleted";
    EXPECT_EQ(MemoryValue<uint8_t>(kFirst + 56 + 16), 0x01 | 0x04) << "rewritten as it was";
    EXPECT_EQ(MemoryValue<uint32_t>(kFirst + 2000 * 56 + 8), kRoom + 1) << "the newest, last";
}

TEST_F(HistoryStoreTest, TheSameSyncIdKeepsTheRegionAndANewOneClearsIt)
{
    KeepInArchive(7);
    store->Init();
    Occur(7, kT0);
    store->Update(7, AAT_REPAIR, kT0 + 60);

    // The next run of the same project finds its record again.
    CHistoryAlarmStorage::ResetForTesting();
    store = CHistoryAlarmStorage::Instance();
    store->SetSyncData(0x1122334455667788ull);
    store->Init();
    ASSERT_EQ(store->GetTotalOccurredCnt(), 1u);
    EXPECT_EQ(store->GetTotalRepairedCnt(), 1u);
    std::vector<uint32_t> keys;
    std::vector<_HISTORY_ALARM_RECORD> records;
    bool more = false;
    store->GetAlarmRecord(1, 0, 0, 1, keys, records, 0, more);
    EXPECT_EQ(records[0].alarmId, 7u);
    EXPECT_EQ(records[0].occurred, kT0);
    EXPECT_EQ(records[0].repairTime, kT0 + 60);

    // Another project's run starts the region afresh.
    CHistoryAlarmStorage::ResetForTesting();
    store = CHistoryAlarmStorage::Instance();
    store->SetSyncData(0x99);
    store->Init();
    EXPECT_EQ(store->GetTotalOccurredCnt(), 0u);
    EXPECT_EQ(MemoryValue<uint64_t>(kRegion + 8), 0x99u);
    EXPECT_EQ(MemoryValue<uint32_t>(kRegion + 20), kFirst);
}

TEST_F(HistoryStoreTest, APanelRegionIsRebasedFromTheLayoutTheMainWindowReports)
{
    KeepInArchive(7);
    store->Init();
    Occur(7, kT0);
    // As the panel stored it: its alarm region starts at 0x40000.
    const uint32_t panelStart = 0x40000;
    // Front becomes 0x40020 and rear 0x40058. Taking away the panel's start of 0x40000 leaves
    // offsets 32 and 88, which hold for this region too.
    const uint32_t front = panelStart + 32, rear = front + 56;
    CNVRAMManager::GetInstance()->Write(kRegion + 16, &front, 4);
    CNVRAMManager::GetInstance()->Write(kRegion + 20, &rear, 4);

    struct Case {
        intptr_t answer;
        uint32_t held;
    };
    // 0: the window cannot tell, and offsets outside the region start it again.
    for (const Case c : {Case{panelStart, 1}, Case{0, 0}}) {
        CNVRAMManager::GetInstance()->Write(kRegion + 16, &front, 4);
        CNVRAMManager::GetInstance()->Write(kRegion + 20, &rear, 4);
        poster.Clear();
        poster.SetSendHandler([&](const platform::PostedMessage& m) {
            return m.message == UM_GET_NVRAM_LAYOUT && m.wParam == 4 ? c.answer : 0;
        });
        CHistoryAlarmStorage::ResetForTesting();
        store = CHistoryAlarmStorage::Instance();
        store->SetSyncData(0x1122334455667788ull);
        store->Init();
        EXPECT_EQ(store->GetTotalOccurredCnt(), c.held) << "answer " << c.answer;
        ASSERT_EQ(poster.Count(UM_GET_NVRAM_LAYOUT), 1u);
        EXPECT_EQ(poster.Messages()[0].window, kMainWindow);
        // The request has to be sent, not posted, because Init needs the window's answer before it
        // can place the records.
        EXPECT_TRUE(poster.Messages()[0].sent);
    }
}

TEST_F(HistoryStoreTest, ResetOccurCounterDropsTheStatisticsAndZeroesTheCountDevice)
{
    CAlarmInfo::Instance()->AddAlarmExtraInfo(
        7, 0, false, AlarmDeviceBank::Device(0x10),
        std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(0x500, 2)), 0, {}, {}, {});
    store->Init();
    Occur(7);
    store->Update(7, AAT_REPAIR, kT0 + 1);
    Occur(7, kT0 + 2);
    EXPECT_EQ(devices.Value(0x500), 2u);
    // Takes the key of a record, but what it resets is the counter of that record's alarm. The
    // record stays open, so the alarm must be repaired before its next occurrence counts.
    store->ResetOccurCounter(Keys(1).at(0));
    EXPECT_EQ(devices.Value(0x500), 0u);
    store->Update(7, AAT_REPAIR, kT0 + 3);
    Occur(7, kT0 + 4);
    EXPECT_EQ(devices.Value(0x500), 1u) << "counts again from 1";
}

TEST_F(HistoryStoreTest, TheBackupNameIsOneNameInTheBackupFolder)
{
    // The bytes end at the first NUL, which is why that case gives its length. Drive prefix,
    // separators, control characters and leading dots are removed, and an empty rest becomes
    // noname. The literal with \x1F is split because a following b would be read as part of the
    // hex escape.
    const struct {
        QByteArray bytes;
        QString name;
    } cases[] = {
        {"ALARM1", QStringLiteral("ALARM1.CSV")},
        {QByteArray("ab\0cd", 5), QStringLiteral("ab.CSV")},
        {"..\\..\\etc\\passwd", QStringLiteral("etcpasswd.CSV")},
        {"C:\\x/y", QStringLiteral("xy.CSV")},
        {"..", QStringLiteral("noname.CSV")},
        {".hidden", QStringLiteral("hidden.CSV")},
        {"a\x01\x1F"
         "b",
         QStringLiteral("ab.CSV")},
        {"", QStringLiteral("noname.CSV")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHistoryAlarmStorage::BackupFileName(c.bytes), c.name) << c.bytes.toStdString();
}

}  // namespace
