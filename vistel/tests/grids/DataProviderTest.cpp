/*
 * Checks how a data provider keeps its page of records: filling it from entries, resizing it,
 * replacing records and emptying it when the source goes. Rows take new content with each fetch,
 * while the selection is kept by tag, so a mark follows its entry to another row. RecordLog counts
 * what happens to the records and is declared before the provider, because records still report to
 * it while the provider is being destroyed.
 */
#include "vistel/tests/grids/GridFixture.h"

using namespace gridtest;

namespace {

TEST(DataProviderTest, ZeroRowsFetchAnEmptyPage)
{
    RecordLog log;
    TestProvider provider(0, &log);
    provider.entries = {{1, 10}, {2, 20}};
    std::vector<CRecordObj*>* records = nullptr;
    // An empty page still counts as a successful fetch: the caller gets a vector without elements
    // and not a null pointer.
    ASSERT_TRUE(provider.Fetch(0, 0, &records));
    ASSERT_NE(records, nullptr);
    EXPECT_TRUE(records->empty());
    EXPECT_EQ(provider.GetRecord(0), nullptr);
}

TEST(DataProviderTest, ResizeRecordsDeletesResetsAndClones)
{
    struct Case {
        uint32_t from, to;
        int deleted, resets, clones;
    };
    // Shrinking from 5 to 3 deletes two records and resets the three that stay. Growing from 3 to
    // 5 resets the three and clones two. An equal size does nothing, not even a reset.
    for (const Case& c : {Case{5, 3, 2, 3, 0}, Case{3, 5, 0, 3, 2}, Case{3, 3, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        RecordLog log;
        // Clones report to the log of the prototype they came from, which keeps their counts apart
        // from those of the page's first records.
        RecordLog prototypeLog;
        {
            TestProvider provider(c.from, &log);
            CRecordObj* kept = provider.GetRecord(0);
            TestRecord prototype(&prototypeLog);
            provider.ResizeRecords(c.to, &prototype);
            EXPECT_EQ(log.deleted, c.deleted);
            EXPECT_EQ(log.resets, c.resets);
            EXPECT_EQ(prototypeLog.clones, c.clones);
            EXPECT_EQ(prototypeLog.resets, 0);
            EXPECT_EQ(provider.GetPageSize(), c.to);
            EXPECT_EQ(provider.GetRecord(0), kept);
            ASSERT_NE(provider.GetRecord(c.to - 1), nullptr);
            EXPECT_EQ(provider.GetRecord(c.to), nullptr);
            // Without a prototype nothing changes.
            provider.ResizeRecords(1, nullptr);
            EXPECT_EQ(provider.GetPageSize(), c.to);
        }
        // Every record is deleted once: the page's, the clones and the
        // prototype.
        EXPECT_EQ(log.deleted, int(c.from));
        EXPECT_EQ(prototypeLog.deleted, c.clones + 1);
    }
}

TEST(DataProviderTest, SelectionByTag)
{
    RecordLog log;
    TestProvider provider(2, &log);
    provider.SelectRecord(true, 7);
    provider.SelectRecord(true, 9);
    // Tag 8 was not selected, so taking it away must leave 7 and 9 as they are.
    provider.SelectRecord(false, 8);
    EXPECT_EQ(provider.GetSelection(), (std::set<uint32_t>{7, 9}));
    provider.SelectRecord(false, 7);
    EXPECT_EQ(provider.GetSelection(), (std::set<uint32_t>{9}));
    provider.SelectRecord(true, 3);
    provider.SelectRecord(false, CDataProvider::kAllTags);
    EXPECT_TRUE(provider.GetSelection().empty());
}

TEST(DataProviderTest, SetAvailableEmptiesThePageOnlyWhenTheSourceGoes)
{
    RecordLog log;
    TestProvider provider(3, &log);
    provider.entries = {{1, 10}, {2, 20}, {3, 30}};
    auto filledCount = [&] {
        int n = 0;
        for (uint32_t i = 0; i < 3; ++i)
            n += provider.GetRecord(i)->IsFilled() ? 1 : 0;
        return n;
    };
    provider.SetAvailable(1);
    std::vector<CRecordObj*>* records = nullptr;
    provider.Fetch(0, 2, &records);
    ASSERT_EQ(filledCount(), 3);
    provider.SetAvailable(0);
    EXPECT_EQ(filledCount(), 0);
    // A second report of the same state touches nothing.
    provider.Fetch(0, 2, &records);
    // The fetch has filled the rows again while the state stayed 0. Only the change from 1 to 0
    // empties the page, so all three remain filled.
    provider.SetAvailable(0);
    EXPECT_EQ(filledCount(), 3);
}

TEST(DataProviderTest, FetchMarksMissingEntriesEmptyAndSelectionFollowsTheTag)
{
    RecordLog log;
    TestProvider provider(3, &log);
    provider.entries = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    provider.SelectRecord(true, 3);
    std::vector<CRecordObj*>* records = nullptr;
    ASSERT_TRUE(provider.Fetch(0, 2, &records));
    EXPECT_TRUE((*records)[2]->IsFilled());
    EXPECT_TRUE((*records)[2]->IsSelectedMark());
    // One page on, the selected entry lands on the first row.
    ASSERT_TRUE(provider.Fetch(2, 4, &records));
    EXPECT_TRUE((*records)[0]->IsSelectedMark());
    EXPECT_FALSE((*records)[1]->IsSelectedMark());
    // Both ends of the range count: positions 2 and 3 hold the entries with tags 3 and 4, and
    // position 4 has none, which leaves the last row empty.
    EXPECT_TRUE((*records)[1]->IsFilled());
    EXPECT_FALSE((*records)[2]->IsFilled());
    // An entry that went away between fetches leaves no stale filled row.
    provider.entries.pop_back();
    ASSERT_TRUE(provider.Fetch(2, 4, &records));
    EXPECT_FALSE((*records)[1]->IsFilled());
    EXPECT_FALSE((*records)[1]->IsSelectedMark());
}

TEST(DataProviderTest, SetRecordOutsideThePageLeavesTheRecordToTheCaller)
{
    RecordLog log;
    TestProvider provider(1, &log);
    TestRecord outside(&log);
    // Index 1 lies outside a page of one record. The record is on the stack, so a provider that
    // took it over would delete an object that did not come from new.
    provider.SetRecord(1, &outside);
    EXPECT_EQ(provider.GetRecord(1), nullptr);
    // A record replaced in the page is deleted, not leaked.
    provider.SetRecord(0, new TestRecord(&log));
    EXPECT_EQ(log.deleted, 1);
}

}  // namespace
