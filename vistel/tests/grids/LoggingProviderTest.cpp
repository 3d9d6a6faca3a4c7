/*
 * Checks that pages of logged records come out of a ring in the right order, with the right item
 * width and the right empty rows. The provider tests follow one path: make a ring, write logs into
 * it, attach a provider with SetSource, choose a direction where it matters, then Fetch and read
 * the cells back from the returned records. The trend tests share one provider on a ring that has
 * already dropped its oldest logs, and compare window positions with the log numbers still stored.
 * The last two tests use a record alone and check how it cuts items and texts to the buffers
 * involved.
 */
#include "vistel/tests/grids/LoggingRingFixture.h"

#include "vistel/grids/LogTrendProvider.h"
#include "vistel/grids/LoggingExtProvider.h"
#include "vistel/grids/LoggingProvider.h"

#include <chrono>
#include <cstring>
#include <future>

using namespace gridtest;

namespace {

// Adds a reader for a row's raw sample buffer to the ring fixture, so the cases can compare plain
// numbers whatever the item width.
class LoggingProviderTest : public LoggingRingTest {
protected:
    // The samples of a row as the cells read them: the row's whole buffer.
    static std::vector<uint32_t> Samples(CRecordObj* record, uint32_t count, uint32_t width)
    {
        std::vector<uint8_t> bytes(count * width);
        record->GetField(CRecordDiarist::kItems, bytes.data(), uint32_t(bytes.size()));
        // The values start at zero because the copy below fills just the first width bytes of
        // each. The width must not exceed 4, the size of one value.
        std::vector<uint32_t> values(count);
        for (uint32_t k = 0; k < count; ++k)
            std::memcpy(&values[k], bytes.data() + k * width, width);
        return values;
    }
};

// Ten records of three 32-bit entries; record n holds 100n, 100n+1, 100n+2.
TEST_F(LoggingProviderTest, RowsCountFromTheOldestOrTheNewestRecord)
{
    // A ring made with 51 keeps 50 logs, as the trend fixture below shows, so 11 is what it takes
    // to keep all ten records here.
    CLoggingRecorder& ring = MakeRing(1, 11, 3, 4);
    PutLogs(ring, 10);
    struct Case {
        bool wholeRecords;
        uint8_t direction;
        uint32_t row;
        uint32_t logNumber;  // kind 1: {u16 log, u16 entry} or the u32 log
        std::vector<uint32_t> samples;
    };
    // With one entry per row, the row divided by 3 gives the log and the remainder gives the
    // entry. Row 4 oldest first is log 1, entry 1, which is the second record written, hence 201.
    // Newest first reverses the logs but not the entries inside a log: row 1 is 1001, and row 3
    // moves on to log 8. With whole records, row r newest first is log 10 - r, so row 2 is log 8.
    const Case cases[] = {
        // One entry per row: log 9 is the newest counted from 0.
        {false, 1, 0, 9, {1000}},
        {false, 1, 1, 9 | 1u << 16, {1001}},
        {false, 1, 3, 8, {900}},
        {false, 0, 0, 0, {100}},
        {false, 0, 4, 1 | 1u << 16, {201}},
        // One record per row: logs count from 1.
        {true, 1, 0, 10, {1000, 1001, 1002}},
        {true, 1, 2, 8, {800, 801, 802}},
        {true, 0, 0, 1, {100, 101, 102}},
        {true, 0, 3, 4, {400, 401, 402}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wholeRecords ? "whole records" : "one entry") << ", direction "
                                        << int(c.direction) << ", row " << c.row);
        // Each case gets a new provider, so no sort order or page carries over from the case
        // before.
        std::unique_ptr<CLoggingProvider> provider;
        if (c.wholeRecords)
            provider = std::make_unique<CLoggingExtProvider>(5, 0);
        else
            provider = std::make_unique<CLoggingProvider>(5);
        InstallRecords(*provider, 5);
        ASSERT_TRUE(provider->SetSource(1, CDataProvider::kSizeFromSource));
        EXPECT_EQ(provider->GetItemSize(), 4);
        // The direction has to be set before the fetch, since the fetch decides which record lands
        // on which row.
        provider->SetSortOrder(CLoggingProvider::kDateKey, c.direction);
        std::vector<CRecordObj*>* rows = nullptr;
        ASSERT_TRUE(provider->Fetch(0, 4, &rows));
        ASSERT_EQ(rows->size(), 5u);
        CRecordObj* record = (*rows)[c.row];
        ASSERT_TRUE(record->IsFilled());
        EXPECT_TRUE(record->IsValid());
        EXPECT_EQ(LogNumber(record), c.logNumber);
        EXPECT_EQ(Samples(record, uint32_t(c.samples.size()), 4), c.samples);
    }
}

// A fetch is the reference point for IsDataChanged: it reports true once a log has been written
// after the last fetch, and false again after the next one.
TEST_F(LoggingProviderTest, EmptyRingShowsEmptyRowsUntilTheFirstRecordArrives)
{
    CLoggingRecorder& ring = MakeRing(2, 6, 1, 2);
    CLoggingExtProvider provider(3, 0);
    InstallRecords(provider, 3);
    ASSERT_TRUE(provider.SetSource(2, CDataProvider::kSizeFromSource));
    std::vector<CRecordObj*>* rows = nullptr;
    EXPECT_FALSE(provider.IsDataChanged());
    ASSERT_TRUE(provider.Fetch(0, 3, &rows));
    // An empty ring is not a failure: the fetch succeeds and the rows are there, but none is
    // marked as filled.
    for (CRecordObj* record : *rows)
        EXPECT_FALSE(record->IsFilled());
    EXPECT_FALSE(provider.IsDataChanged());

    Put(ring, 7);
    EXPECT_TRUE(provider.IsDataChanged());
    ASSERT_TRUE(provider.Fetch(0, 3, &rows));
    EXPECT_TRUE((*rows)[0]->IsFilled());
    EXPECT_FALSE((*rows)[1]->IsFilled());
    EXPECT_FALSE(provider.IsDataChanged()) << "nothing new since the fetch";
    Put(ring, 8);
    EXPECT_TRUE(provider.IsDataChanged());
}

TEST_F(LoggingProviderTest, ItemSizeComesFromTheLoggingTypeUnlessGiven)
{
    MakeRing(1, 4, 2, 1);
    MakeRing(2, 4, 2, 2);
    MakeRing(3, 4, 2, 4);
    struct Case {
        uint8_t number;
        uint16_t asked;
        uint16_t itemSize;
    };
    // The first three cases take the width the ring was made with. The last asks for 2 on a 4-byte
    // logging, and the given size wins.
    for (const Case& c : {Case{1, CDataProvider::kSizeFromSource, 1}, Case{2, CDataProvider::kSizeFromSource, 2},
                          Case{3, CDataProvider::kSizeFromSource, 4}, Case{3, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "logging " << int(c.number) << ", asked " << c.asked);
        CLoggingProvider provider(1);
        EXPECT_TRUE(provider.SetSource(c.number, c.asked));
        EXPECT_EQ(provider.GetItemSize(), c.itemSize);
        EXPECT_EQ(provider.GetLoggingNumber(), c.number);
        EXPECT_EQ(provider.GetEntryCount(), 2u);
        EXPECT_EQ(provider.GetAvailable(), 1);
    }
}

// A screen opened before its logging exists: the provider keeps asking for
// its own logging, with its own item size.
TEST_F(LoggingProviderTest, ProviderWithoutItsRecorderRetriesItsOwnLogging)
{
    CLoggingExtProvider provider(2, 0);
    InstallRecords(provider, 2);
    // The failed call still has an effect: the provider remembers number 3 and the wish to take
    // the size from the source, although it reports logging 0 until it is attached.
    EXPECT_FALSE(provider.SetSource(3, CDataProvider::kSizeFromSource));
    EXPECT_EQ(provider.GetLoggingNumber(), 0);
    EXPECT_EQ(provider.GetAvailable(), 0);
    EXPECT_FALSE(provider.IsDataChanged());

    // Logging 1 exists too: it must not be taken instead.
    PutLogs(MakeRing(1, 4, 1, 2), 2);
    CLoggingRecorder& wanted = MakeRing(3, 4, 2, 4);
    PutLogs(wanted, 3);
    // This call is needed for its side effect: it finds logging 3 and attaches to it. Dropping it
    // would make the later check for true the one that attaches, and that one returns false.
    EXPECT_FALSE(provider.IsDataChanged()) << "the retry attaches; the next check compares";
    EXPECT_EQ(provider.GetRecorder(), &wanted);
    EXPECT_EQ(provider.GetLoggingNumber(), 3);
    EXPECT_EQ(provider.GetItemSize(), 4);
    EXPECT_TRUE(provider.IsDataChanged());
    std::vector<CRecordObj*>* rows = nullptr;
    ASSERT_TRUE(provider.Fetch(0, 2, &rows));
    // No sort order was set, so the page starts at the oldest record, whose two entries are 100
    // and 101.
    EXPECT_EQ(Samples((*rows)[0], 2, 4), (std::vector<uint32_t>{100, 101}));

    // A logging that goes away empties the page rather than leave old rows.
    EXPECT_FALSE(provider.SetSource(7, CDataProvider::kSizeFromSource));
    // The rows come from the earlier fetch and no new one is made, so the failed SetSource itself
    // must have cleared the filled marks.
    EXPECT_FALSE((*rows)[0]->IsFilled());
    EXPECT_FALSE((*rows)[1]->IsFilled());
}

// An item size smaller than the logging's own width: the recorder still
// writes whole records, the rows keep the size asked for.
TEST_F(LoggingProviderTest, ItemSizeBelowTheLoggingWidthReadsSafely)
{
    CLoggingRecorder& ring = MakeRing(1, 4, 3, 4);
    // The value needs more than 16 bits, so it does not fit the 2-byte items requested below.
    Put(ring, 0x10000 + 5);
    CLoggingExtProvider provider(1, 0);
    InstallRecords(provider, 1);
    ASSERT_TRUE(provider.SetSource(1, 2));
    std::vector<CRecordObj*>* rows = nullptr;
    ASSERT_TRUE(provider.Fetch(0, 1, &rows));
    ASSERT_TRUE((*rows)[0]->IsFilled());
    // Three entries of the requested 2 bytes make 6, where the logging's own width would give 12.
    EXPECT_EQ(static_cast<CRecordDiarist*>((*rows)[0])->GetBufferLength(), 6u);
}

TEST_F(LoggingProviderTest, BitLoggingKeepsOneMaskPerRecord)
{
    CLoggingRecorder& ring = MakeRing(4, 4, 8, 1);
    // 0x21 has bits 0 and 5 set, so items 0 and 5 must read 1 while items 4 and 7 read 0.
    Put(ring, 0x21);
    CLoggingExtProvider provider(1, 0);
    InstallRecords(provider, 1);
    ASSERT_TRUE(provider.SetSource(4, CDataProvider::kSizeFromSource));
    std::vector<CRecordObj*>* rows = nullptr;
    ASSERT_TRUE(provider.Fetch(0, 1, &rows));
    auto* record = static_cast<CRecordDiarist*>((*rows)[0]);
    ASSERT_TRUE(record->IsFilled());
    EXPECT_EQ(record->GetBufferLength(), 8u);
    for (const auto& [item, bit] : {std::pair{5u, 1}, {0u, 1}, {4u, 0}, {7u, 0}}) {
        // The start value is neither 0 nor 1, so a read that copies nothing fails for clear bits
        // as well.
        uint8_t value = 0xEE;
        bool valid = false;
        record->GetData(CRecordDiarist::kItems, item, &value, &valid, 1);
        EXPECT_EQ(value, bit) << "item " << item;
        EXPECT_TRUE(valid);
    }
}

// The clear lock is released on the ring it was taken on, even when the grid
// switched its logging in between; a clear on another thread then goes on.
TEST_F(LoggingProviderTest, ClearLockIsReleasedOnTheRingItWasTakenOn)
{
    CLoggingRecorder& first = MakeRing(1, 4, 1, 2);
    MakeRing(2, 4, 1, 2);
    CLoggingExtProvider provider(1, 0);
    ASSERT_TRUE(provider.SetSource(1, CDataProvider::kSizeFromSource));
    // The lock must be taken before the source changes; the Unlock after the switch then has to
    // reach the first ring, not the one now attached.
    provider.Lock();
    ASSERT_TRUE(provider.SetSource(2, CDataProvider::kSizeFromSource));
    provider.Unlock();
    // The clear runs on another thread because it is the one that would block if this thread still
    // held the first ring's lock.
    auto clear = std::async(std::launch::async, [&first] {
        first.LockLogClear();
        first.UnlockLogClear();
    });
    // The wait ends as soon as the task finishes, so 30 seconds is an upper limit and not a delay.
    EXPECT_EQ(clear.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// 100 logs written, the newest 50 kept (first 51), ten logs per window.
class LogTrendProviderTest : public LoggingRingTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before any ring is made.
        LoggingRingTest::SetUp();
        PutLogs(MakeRing(1, 51, 1, 2), 100);
        for (uint32_t i = 0; i < 10; ++i) {
            // Every record reads the same single item, entry 0, because a log here has just one
            // entry.
            auto* record = new CRecordDiarist;
            record->AddItemInfo(0, &m_item);
            provider.SetRecord(i, record);
        }
        ASSERT_TRUE(provider.SetSource(1, CDataProvider::kSizeFromSource));
    }

    // The value of row i as a trend series reads it, or -1 for an empty row.
    int Row(uint32_t i)
    {
        CRecordObj* record = provider.GetRecord(i);
        if (!record->IsFilled())
            return -1;
        uint16_t value = 0;
        bool valid = false;
        record->GetData(CRecordDiarist::kItems, 0, &value, &valid, sizeof value);
        // A filled row with an invalid value gives -2, which can be confused neither with an empty
        // row nor with a 16-bit sample.
        return valid ? value : -2;
    }

    // Declared before the provider and so destroyed after it, which keeps the item alive as long
    // as the provider whose records were given its address.
    LogItemInfo m_item{0, 0};
    CLogTrendProvider provider{10};
};

// The window covers ten logs from its start, and the stored logs are 51 to 100. The distance is
// measured from one of the two ends, depending on where the window lies.
TEST_F(LogTrendProviderTest, LocateWindowTellsWhereTheWindowLies)
{
    struct Case {
        uint32_t start;
        uint8_t flags;
        int32_t distance;
    };
    // Towards the newest end the distance is 100 - 10 - start: start 60 gives 30 and start 95
    // gives -5. Towards the oldest end it is start + 10 - 51: start 45 gives 4 and start 30 gives
    // -11. Start 51 lies exactly on the first stored log and still counts as inside, measured from
    // the newest end.
    const Case cases[] = {
        {95, CLogTrendProvider::kPassesNewest, -5}, {90, CLogTrendProvider::kEndsAtNewest, 0},
        {60, CLogTrendProvider::kInside, 30},       {45, CLogTrendProvider::kStartsBeforeFirst, 4},
        {41, CLogTrendProvider::kEndsAtFirst, 0},   {30, CLogTrendProvider::kBeforeFirst, -11},
        {101, CLogTrendProvider::kAfterNewest, -11}, {51, CLogTrendProvider::kInside, 39},
    };
    for (const Case& c : cases) {
        int32_t distance = 12345;
        EXPECT_EQ(provider.LocateWindow(c.start, &distance), c.flags) << "start " << c.start;
        EXPECT_EQ(distance, c.distance) << "start " << c.start;
    }
    int32_t first = 0;
    int32_t next = 0;
    provider.GetFirstLogNo(&first);
    provider.GetNextLogNo(&next);
    EXPECT_EQ(first, 51);
    EXPECT_EQ(next, 101);
    EXPECT_TRUE(provider.IsLogOverwritten());

    // Without a source the provider must answer rather than fail. The first log number becomes 0,
    // overwriting the 51 read above.
    CLogTrendProvider unattached(10);
    int32_t distance = 7;
    EXPECT_EQ(unattached.LocateWindow(5, &distance), CLogTrendProvider::kNothingLogged);
    unattached.GetFirstLogNo(&first);
    EXPECT_EQ(first, 0);
}

TEST_F(LogTrendProviderTest, ClampToNewestOnlyPullsANewestFirstWindowBack)
{
    struct Case {
        uint8_t direction;
        int32_t start;
        int32_t clamped;
    };
    // Newest first, the last start that still fills ten rows is 100 - 10 + 1 = 91, so 95 and 200
    // come back to 91 while 50 stays. Oldest first, a start of 95 is left alone and the rows past
    // log 100 stay empty.
    for (const Case& c : {Case{1, 95, 91}, Case{1, 91, 91}, Case{1, 50, 50}, Case{1, 200, 91}, Case{0, 95, 95}}) {
        provider.SetSortOrder(CLoggingProvider::kDateKey, c.direction);
        int32_t start = c.start;
        provider.ClampToNewest(&start);
        EXPECT_EQ(start, c.clamped) << "direction " << int(c.direction) << ", start " << c.start;
    }
    // Fewer logs than a window: never below 1.
    CLogTrendProvider small(200);
    // The calculation would give 100 - 200 + 1 = -99 here, so the lower limit of 1 applies. No
    // records are installed, as nothing is fetched.
    small.SetSortOrder(CLoggingProvider::kDateKey, 1);
    ASSERT_TRUE(small.SetSource(1, CDataProvider::kSizeFromSource));
    int32_t start = 40;
    small.ClampToNewest(&start);
    EXPECT_EQ(start, 1);
}

// Row i shows log start + i (oldest first) or the window's newest log first.
TEST_F(LogTrendProviderTest, FetchPutsEachLogOnItsRow)
{
    struct Case {
        uint8_t direction;
        uint32_t start;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {0, 51, {5100, 5200, 5300, 5400, 5500, 5600, 5700, 5800, 5900, 6000}},
        {0, 95, {9500, 9600, 9700, 9800, 9900, 10000, -1, -1, -1, -1}},
        // Logs 45 to 50 are no longer stored: their rows are empty, and log
        // 51 stays on its own row.
        {0, 45, {-1, -1, -1, -1, -1, -1, 5100, 5200, 5300, 5400}},
        {0, 20, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {1, 91, {10000, 9900, 9800, 9700, 9600, 9500, 9400, 9300, 9200, 9100}},
        {1, 60, {6900, 6800, 6700, 6600, 6500, 6400, 6300, 6200, 6100, 6000}},
    };
    // The provider and its rows are reused, so each fetch must also empty rows the previous case
    // filled: start 20 follows a page with logs on rows 6 to 9. Newest first, row i holds log
    // start + 9 - i, so start 60 puts log 69 on row 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << ", start " << c.start);
        provider.SetSortOrder(CLoggingProvider::kDateKey, c.direction);
        std::vector<CRecordObj*>* rows = nullptr;
        ASSERT_TRUE(provider.Fetch(c.start, 10, &rows));
        ASSERT_EQ(rows->size(), 10u);
        std::vector<int> seen;
        for (uint32_t i = 0; i < 10; ++i)
            seen.push_back(Row(i));
        EXPECT_EQ(seen, c.rows);
    }
}

TEST(RecordDiaristTest, ItemsAreCutToTheBufferAndTheCallersRoom)
{
    // The first number picks the entry, counted in items of the record's size: entry 1 begins at
    // byte 2. A nonzero second number is a length in bytes, so the item of length 4 spans two
    // entries, and the one of length 8 at entry 2 is cut to the 2 bytes left.
    const LogItemInfo second{1, 0};
    const LogItemInfo wide{0, 4};
    const LogItemInfo pastTheEnd{2, 8};
    CRecordDiarist record;
    record.AddItemInfo(0, &second);
    record.AddItemInfo(1, &wide);
    record.AddItemInfo(2, &pastTheEnd);
    record.SetItemSize(2);
    // Size and count together give the 6-byte buffer, so both are set before the samples are
    // stored.
    record.SetItemCount(3);
    const uint8_t samples[6] = {1, 2, 3, 4, 5, 6};
    record.SetField(CRecordDiarist::kItems, samples, 6, 1);
    struct Case {
        uint32_t item;
        uint32_t room;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, 2, {3, 4}},
        {1, 4, {1, 2, 3, 4}},
        {2, 8, {5, 6}},
        {CRecordDiarist::kAllItems, 6, {1, 2, 3, 4, 5, 6}},
        {CRecordDiarist::kAllItems, 3, {1, 2, 3}},
        {1, 1, {1}},
        {3, 4, {}},  // no such item: nothing copied
    };
    for (const Case& c : cases) {
        // Exactly the room given, so a copy past it is caught.
        std::vector<uint8_t> out(c.room, 0xEE);
        bool valid = false;
        // The call returns true even for an item that does not exist; the valid flag is what tells
        // that nothing was copied.
        EXPECT_TRUE(record.GetData(CRecordDiarist::kItems, c.item, out.data(), &valid, c.room)) << c.item;
        std::vector<uint8_t> expected = c.bytes;
        expected.resize(c.room, 0xEE);
        EXPECT_EQ(out, expected) << "item " << c.item << ", room " << c.room;
        EXPECT_EQ(valid, !c.bytes.empty()) << c.item;
    }

    // A clone keeps the samples and the item list.
    std::unique_ptr<CRecordObj> clone(record.Clone());
    uint8_t copied[2] = {};
    bool valid = false;
    clone->GetData(CRecordDiarist::kItems, 0, copied, &valid, 2);
    // Item 0 of the list is entry 1, so a 3 here shows that the item list was copied along with
    // the samples.
    EXPECT_EQ(copied[0], 3);
    EXPECT_TRUE(valid);

    // Reset clears the samples and their flag, not the shape.
    record.ResetData();
    // Filled with nines so that six zeros afterwards prove the record still has its full length
    // and wrote all of it.
    uint8_t all[6] = {9, 9, 9, 9, 9, 9};
    record.GetFieldEx(CRecordDiarist::kItems, all, &valid, 6);
    EXPECT_FALSE(valid);
    EXPECT_EQ(std::vector<uint8_t>(all, all + 6), std::vector<uint8_t>(6, 0));
}

TEST(RecordDiaristTest, TextsAreAlwaysTerminated)
{
    CRecordDiarist record;
    // Prefilled, so a terminator found here was written by the read.
    char16_t out[4] = {u'x', u'x', u'x', u'x'};
    record.GetField(CRecordDiarist::kFirstText, out, sizeof out);
    EXPECT_EQ(out[0], u'\0') << "an empty text is one terminator";
    const char16_t name[] = u"Tank";
    record.SetField(CRecordDiarist::kSecondText, name, sizeof name, 1);
    // Sizes are in bytes: 6 bytes hold three characters, so two letters and the terminator fit.
    record.GetField(CRecordDiarist::kSecondText, out, 6);
    EXPECT_EQ(std::u16string(out), u"Ta");
    // Without its length a text is not stored.
    record.SetField(CRecordDiarist::kFirstText, name, 0, 1);
    // The buffer still begins with the T of the previous read, so the empty text has to overwrite
    // it.
    record.GetField(CRecordDiarist::kFirstText, out, sizeof out);
    EXPECT_EQ(out[0], u'\0');
}

}  // namespace
