/*
 * Checks how the alarm grids get their rows: the history list, its statistics form and the group
 * navigator. The tests put records into the alarm storage and register alarms in CAlarmInfo, both
 * reached through Instance(), then let a provider fetch a page into its record objects and read
 * the fields back as raw bytes. Storage keys tie the two sides together: they select the rows for
 * a command, and the storage's counters show what the command did. Record objects go into a
 * provider before Open().
 */
#include "alertor/engine/AlarmActType.h"
#include "alertor/tests/AlarmFixture.h"
#include "include/UserMessages.h"
#include "testsupport/ScopedTimeZone.h"
#include "vistel/grids/AlarmGroupProvider.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/RecordAlarmGroupObj.h"
#include "vistel/grids/RecordHistoryAlertor.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::time_t kT0 = 1704067200;  // 2024-01-01 00:00:00 UTC
// Only the top byte is set, which makes it a first-level group; the navigator test uses the next
// byte for the second level.
constexpr uint32_t kGroup = 0x01000000;

using Alertor = CRecordHistoryAlertor;

// The in-memory history alarm storage of the alarm engine, with the alarms
// of the project registered in the alarm settings.
class AlarmProviderTest : public AlarmTest {
protected:
    void SetUp() override
    {
        AlarmTest::SetUp();
        clock.SetWallTime(kT0 + 3600);
        store = CHistoryAlarmStorage::Instance();
    }

    // An alarm the project knows.
    static void Know(uint32_t alarmId)
    {
        CAlarmInfo::Instance()->AddAlarmExtraInfo(alarmId, 0, false, AlarmDeviceBank::Device(0x10),
                                                  nullptr, 0, {}, {}, {});
    }

    // Alarms 1..n occur at kT0 + id in group `group`; every one is known.
    void Occur(uint32_t n, uint32_t group = kGroup)
    {
        // Ids and times rise together, so a list sorted by occurrence is also in id order and the
        // tests can state pages as plain id lists.
        for (uint32_t id = 1; id <= n; ++id) {
            Know(id);
            store->Insert(0, id, uint16_t(id), group, kT0 + id, 1, uint16_t(id), QString());
        }
    }

    // The storage key of alarm id's newest record.
    uint32_t KeyOf(uint32_t alarmId)
    {
        std::vector<uint32_t> keys;
        std::vector<_HISTORY_ALARM_RECORD> records;
        bool more = false;
        store->GetAlarmRecord(1, 0, 0, CHistoryAlarmStorage::kMaxRecords, keys, records, 0, more);
        // keys and records run in parallel, and the first match wins, so the order of the listing
        // decides which of several records is meant. The 0 returned at the end stands for no
        // match.
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].alarmId == alarmId)
                return keys[i];
        }
        return 0;
    }

    static std::unique_ptr<CHistoryAlarmProvider> Provider(uint8_t mode, uint32_t rows)
    {
        auto provider = std::make_unique<CHistoryAlarmProvider>(mode, rows);
        for (uint32_t i = 0; i < rows; ++i)
            provider->SetRecord(i, new CRecordHistoryAlertor);
        provider->Open();
        return provider;
    }

    // The alarm ids of the filled rows of a fetch, in row order.
    static std::vector<uint32_t> Fetched(CDataProvider& provider, uint32_t first = 0)
    {
        std::vector<CRecordObj*>* rows = nullptr;
        EXPECT_TRUE(provider.Fetch(first, 0, &rows));
        std::vector<uint32_t> ids;
        // These are the provider's own row objects, so after a call GetRecord(0) gives the first
        // row just fetched. A short page leaves its last rows unfilled, and they are skipped.
        for (CRecordObj* row : *rows) {
            if (!row->IsFilled())
                continue;
            uint32_t id = 0;
            row->GetField(Alertor::kAlarmId, &id, 4);
            ids.push_back(id);
        }
        return ids;
    }

    CHistoryAlarmStorage* store = nullptr;
};

TEST_F(AlarmProviderTest, PagesRunInTheSortDirectionWithFlagsForRecordsAroundThem)
{
    Occur(5);
    struct Case {
        uint8_t direction;
        uint32_t first;
        std::vector<uint32_t> ids;
        uint8_t flags;
    };
    // Direction 1 lists 5, 4, 3, 2, 1: starting at 2 gives 3 and 2, with records on both sides,
    // and starting at 4 leaves just 1. Direction 0 lists them the other way round.
    const Case cases[] = {
        {1, 0, {5, 4}, CDataProvider::kRecordsAfter},
        {1, 2, {3, 2}, CDataProvider::kRecordsBefore | CDataProvider::kRecordsAfter},
        // The storage pads the last page: the padding is no row.
        {1, 4, {1}, CDataProvider::kRecordsBefore},
        {0, 0, {1, 2}, CDataProvider::kRecordsAfter},
        {0, 3, {4, 5}, CDataProvider::kRecordsBefore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "direction " << int(c.direction) << ", first " << c.first);
        auto provider = Provider(0, 2);
        EXPECT_FALSE(provider->SetSortOrder(CHistoryAlarmProvider::kOccurredKey, c.direction));
        EXPECT_EQ(Fetched(*provider, c.first), c.ids);
        EXPECT_EQ(provider->GetPageFlags(), c.flags);
        // The row number counts from the start of the whole list, not of the page, so the top row
        // carries the first index asked for.
        uint32_t row = 0;
        provider->GetRecord(0)->GetField(Alertor::kRowNumber, &row, 4);
        EXPECT_EQ(row, c.first);
    }
}

TEST_F(AlarmProviderTest, StateFilterSelectsByConfirmationAndFallsBackToAll)
{
    Occur(4);
    ASSERT_TRUE(store->Update(KeyOf(2), AAT_CONFIRM, kT0 + 10));
    ASSERT_TRUE(store->Update(KeyOf(4), AAT_CONFIRM, kT0 + 10));
    auto provider = Provider(0, 5);
    provider->SetSortOrder(CHistoryAlarmProvider::kOccurredKey, 0);
    // Asking clears the change flag: a second call without a new change gives false. The loop
    // below and the check after it rely on that.
    EXPECT_TRUE(provider->IsDataChanged());
    EXPECT_FALSE(provider->IsDataChanged());
    struct Step {
        uint16_t kind;
        uint8_t value;
        uint8_t filter;
        std::vector<uint32_t> ids;
    };
    // 0x1B and 0x0B differ only in bit 0x10, which separates unconfirmed from confirmed; 0x49 is
    // the 0x09 of the full list plus 0x40. The steps run on one provider, so each starts from the
    // filter the last one left.
    const Step steps[] = {
        {2, 1, 0x1B, {1, 3}},                          // unconfirmed only
        {2, 0, 0x0B, {2, 4}},                          // confirmed only
        {1, 1, 0x09, {1, 2, 3, 4}}, {8, 1, 0x49, {}},  // records no longer active: none here
        {8, 0, 0x09, {1, 2, 3, 4}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "SetFilter(" << s.kind << ", " << int(s.value) << ")");
        provider->SetFilter(s.kind, s.value);
        EXPECT_EQ(provider->GetFilterValue(), s.filter);
        EXPECT_TRUE(provider->IsDataChanged()) << "a new filter asks for a fetch";
        EXPECT_EQ(Fetched(*provider), s.ids);
    }
    // The last pass of the loop has used up the change flag, so a true result here could come only
    // from this call.
    provider->SetFilter(0x80, 1);
    EXPECT_FALSE(provider->IsDataChanged())
        << "a filter the grids never send changes nothing shown";
    provider->ResetFilter();
    EXPECT_EQ(provider->GetFilterValue(), CHistoryAlarmProvider::kAllRecords);
}

TEST_F(AlarmProviderTest, CommandsReachOnlyTheRowsMeant)
{
    Occur(3);
    auto provider = Provider(0, 4);
    provider->SetSortOrder(CHistoryAlarmProvider::kOccurredKey, 1);
    // The result is dropped, but the fetch fills the page that UpdateOnView() works on.
    Fetched(*provider);

    // An empty selection counts as success, whereas UpdateRecords() with an empty list further
    // down returns false.
    EXPECT_TRUE(provider->UpdateSelected(CHistoryAlarmProvider::kConfirm)) << "nothing selected";
    provider->SelectRecord(true, KeyOf(1));
    provider->SelectRecord(true, KeyOf(3));
    EXPECT_FALSE(provider->UpdateSelected(3));
    EXPECT_EQ(store->GetTotalConfirmedCnt64(), 0u) << "an unknown command sends nothing";
    EXPECT_TRUE(provider->UpdateSelected(CHistoryAlarmProvider::kConfirm));
    EXPECT_EQ(store->GetTotalConfirmedCnt64(), 2u);

    // The page has an empty fourth row: only the three records are confirmed.
    EXPECT_TRUE(provider->UpdateOnView(CHistoryAlarmProvider::kConfirm));
    // Alarms 1 and 3 were confirmed before, so alarm 2 alone raises the count from 2 to 3.
    EXPECT_EQ(store->GetTotalConfirmedCnt64(), 3u);

    std::vector<uint32_t> none;
    EXPECT_FALSE(provider->UpdateRecords(none, CHistoryAlarmProvider::kConfirm));
    std::vector<uint32_t> keys{KeyOf(2)};
    EXPECT_FALSE(provider->UpdateRecords(keys, CHistoryAlarmProvider::kConfirm))
        << "already confirmed";
}

TEST_F(AlarmProviderTest, DeletionReportsWhatItCouldNotDelete)
{
    // The Update() calls in this test name records by the keys 2 and 3 directly, which relies on
    // the inserts getting the keys 1, 2 and 3 in order.
    Occur(3);
    // Only repaired records may be deleted.
    ASSERT_TRUE(store->Update(2, AAT_REPAIR, kT0 + 20));
    auto provider = Provider(0, 4);
    // The failure comes first: a later success must not hide it.
    provider->SelectRecord(true, KeyOf(1));
    provider->SelectRecord(true, KeyOf(2));
    EXPECT_FALSE(provider->DeleteSelected()) << "alarm 1 is not repaired";
    EXPECT_EQ(Fetched(*provider), (std::vector<uint32_t>{1, 3}));

    ASSERT_TRUE(store->Update(3, AAT_REPAIR, kT0 + 21));
    // Clears the whole selection, so that the refused alarm 1 cannot make the next call fail.
    provider->SelectRecord(false, CDataProvider::kAllTags);
    EXPECT_TRUE(provider->DeleteSelected()) << "nothing selected";
    provider->DeleteRecord(CDataProvider::kAllTags);
    EXPECT_EQ(Fetched(*provider), (std::vector<uint32_t>{1})) << "delete all keeps the unrepaired";
    EXPECT_EQ(store->GetTotalDeletedCnt64(), 2u);
}

// A log kept from another project: its rows still show, and the main window
// hears of it once, however often the grid refreshes.
TEST_F(AlarmProviderTest, RecordOfAnUnknownAlarmIsReportedOnce)
{
    Occur(2);
    store->Insert(0, 99, 99, kGroup, kT0 + 50, 1, 99, QString());
    auto provider = Provider(0, 4);
    provider->SetSortOrder(CHistoryAlarmProvider::kOccurredKey, 0);
    for (int refresh = 0; refresh < 3; ++refresh)
        EXPECT_EQ(Fetched(*provider), (std::vector<uint32_t>{1, 2, 99}));
    ASSERT_EQ(poster.Count(UM_HISTORY_STORAGE_CORRUPTED), 1u);
    for (const platform::PostedMessage& m : poster.Messages()) {
        if (m.message == UM_HISTORY_STORAGE_CORRUPTED) {
            EXPECT_EQ(m.window, kMainWindow);
            EXPECT_FALSE(m.sent) << "posted: the refresh thread never waits for the window";
        }
    }
}

TEST_F(AlarmProviderTest, DatesOfListAndStatisticsRows)
{
    testsupport::ScopedTimeZone zone("UTC0");
    Know(1);
    store->Insert(0, 1, 1, kGroup, kT0 + 61, 1, 1, QString());
    // Confirmed in the same second as it occurred.
    ASSERT_TRUE(store->Update(KeyOf(1), AAT_CONFIRM, kT0 + 61));
    // kT0 + 61 is 2024-01-01 00:01:01, held as year without the century, month, day, hour, minute
    // and second. A date that does not exist reads as six zeros.
    const std::vector<uint8_t> occurred{24, 1, 1, 0, 1, 1};
    const std::vector<uint8_t> none(6, 0);
    struct Case {
        uint8_t mode;
        std::vector<uint8_t> confirmed;
    };
    for (const Case& c : {Case{0, occurred}, Case{CHistoryAlarmProvider::kStatisticsMode, none}}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        auto provider = Provider(c.mode, 2);
        EXPECT_EQ(Fetched(*provider), (std::vector<uint32_t>{1}));
        // The 0xEE filler shows up if the first field is not written, and reusing the buffer means
        // a missing date must overwrite the one before it with zeros.
        std::vector<uint8_t> date(6, 0xEE);
        CRecordObj* row = provider->GetRecord(0);
        row->GetField(Alertor::kOccurred, date.data(), 6);
        EXPECT_EQ(date, occurred);
        row->GetField(Alertor::kConfirmed, date.data(), 6);
        EXPECT_EQ(date, c.confirmed);
        row->GetField(Alertor::kRepaired, date.data(), 6);
        EXPECT_EQ(date, none) << "not repaired";
    }
}

TEST_F(AlarmProviderTest, ReferenceDevicesShowTheirEntryAndValue)
{
    AlarmDeviceList devices;
    devices.push_back(std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(0x20, 2)));
    devices.push_back(std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(0x21, 2)));
    std::vector<_DEVDISP_INFO> shown{{0x01020304, 7}, {0x000000FF, 0}};
    CAlarmInfo::Instance()->AddAlarmExtraInfo(5, 0, false, AlarmDeviceBank::Device(0x10), nullptr,
                                              0, {}, std::move(devices), shown);
    // this-> reaches the fixture's device memory; the local list of the same name hides it and has
    // been moved from.
    this->devices.Set(0x20, 1234);
    this->devices.Set(0x21, 77);
    store->Insert(0, 5, 5, kGroup, kT0, 1, 5, QString());
    auto provider = Provider(0, 1);
    ASSERT_EQ(Fetched(*provider), (std::vector<uint32_t>{5}));
    CRecordObj* row = provider->GetRecord(0);
    struct Case {
        uint32_t kind;
        std::vector<uint8_t> bytes;
    };
    // Twelve bytes make three little-endian 32-bit values: the two numbers of the entry,
    // 0x01020304 and 7, then the device value 1234, which is 0x04D2.
    const Case cases[] = {
        {Alertor::kRefValues, {4, 3, 2, 1, 7, 0, 0, 0, 0xD2, 0x04, 0, 0}},
        {Alertor::kRefValues + 1, {0xFF}},  // not shown
        {Alertor::kRefValues + 2, {0xFF}},  // no such device
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(12, 0);
        bool valid = false;
        row->GetFieldEx(c.kind, out.data(), &valid, uint32_t(out.size()));
        out.resize(c.bytes.size());
        EXPECT_EQ(out, c.bytes) << "kind " << c.kind;
    }
}

TEST_F(AlarmProviderTest, NavigatorListsAllThenEveryGroupLevel)
{
    CAlarmInfo::Instance()->SetGroupInfo(1, 0x01000000, 0, 0, QStringLiteral("Line"));
    CAlarmGroupProvider provider(4);
    for (uint32_t i = 0; i < 4; ++i)
        provider.SetRecord(i, new CRecordAlarmGroupObj);
    provider.Open();
    EXPECT_TRUE(Fetched(provider).empty()) << "no group in use: not even ALL";
    EXPECT_FALSE(provider.GetRecord(0)->IsFilled());
    EXPECT_FALSE(provider.IsDataChanged());

    Know(1);
    Know(2);
    Know(3);
    store->Insert(0, 1, 1, 0x01020000, kT0, 1, 1, QString());
    store->Insert(0, 2, 2, 0x01030000, kT0, 1, 2, QString());
    store->Insert(0, 3, 3, 0x02000000, kT0, 1, 3, QString());
    EXPECT_TRUE(provider.IsDataChanged());
    struct Row {
        uint32_t id;
        uint32_t depth;
        std::u16string text;
    };
    // Each level adds a hyphen before the name, and the depth is the number of leading bytes in
    // use, so 0x01020000 has depth 2. No alarm is in 0x01000000 itself; it is listed all the same,
    // above its two subgroups.
    const Row rows[] = {{0, 0, u"ALL"},
                        {0x01000000, 1, u"-Line"},
                        {0x01020000, 2, u"--"},
                        {0x01030000, 2, u"--"},
                        {0x02000000, 1, u"-"}};
    // Starting at 2, the page shows rows 2 to 4, and its fourth slot, index 5, must be empty again
    // although the first pass filled it.
    for (const uint32_t first : {0u, 2u}) {
        std::vector<CRecordObj*>* page = nullptr;
        ASSERT_TRUE(provider.Fetch(first, 0, &page));
        for (uint32_t i = 0; i < 4; ++i) {
            CRecordObj* record = (*page)[i];
            if (first + i >= std::size(rows)) {
                EXPECT_FALSE(record->IsFilled()) << first + i;
                continue;
            }
            const Row& want = rows[first + i];
            ASSERT_TRUE(record->IsFilled()) << first + i;
            // The ALL row expects 0 for both, so they start at another value to show that the
            // fields are really written.
            uint32_t id = 0xEE;
            uint32_t depth = 0xEE;
            char16_t text[16] = {};
            record->GetField(CRecordAlarmGroupObj::kGroupId, &id, 4);
            record->GetField(CRecordAlarmGroupObj::kDepth, &depth, 4);
            // One char16_t is held back, so the zeroed array still ends the text.
            record->GetField(CRecordAlarmGroupObj::kText, text, sizeof text - 2);
            EXPECT_EQ(id, want.id) << first + i;
            EXPECT_EQ(depth, want.depth) << first + i;
            EXPECT_EQ(record->GetTag(), want.id) << first + i;
            EXPECT_EQ(std::u16string(text), want.text) << first + i;
            // A group without a text of its own keeps its level.
            uint32_t wordAndDepth[2] = {0xEE, 0xEE};
            record->GetField(CRecordAlarmGroupObj::kGroupWordAndDepth, wordAndDepth, sizeof wordAndDepth);
            EXPECT_EQ(wordAndDepth[1], want.depth) << first + i;
        }
    }
}

}  // namespace
