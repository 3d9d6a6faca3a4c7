/*
 * Drives the recipe editor's provider with recipe files written to a mirrored storage card, then
 * checks the header matcher directly. A test writes bytes, opens the path and lets a background
 * worker read the items. It waits until reading ends, then fetches a row range and compares the
 * record texts, where "-" marks an empty record. Tests that need a half-read file install a fake
 * clock before opening it, so that the worker stays paused. Saving is checked by its result code
 * and by the bytes left on the card.
 */
#include "vistel/grids/RcpCsvTokenizer.h"
#include "vistel/grids/RcpEditorProvider.h"
#include "vistel/tests/grids/RecipeEditorFixture.h"

#include "kernit/storage/StorageManager.h"
#include "platform/ByteWriter.h"

#include <gtest/gtest.h>

using recipetest::ItemRecord;
using recipetest::MakeProvider;
using recipetest::PageTexts;
using testsupport::Eventually;

namespace {

// Builds a file from text spelled out in full, for layouts that must be exact to the separator:
// the mark 0xFEFF first, then the UTF-16 text.
QByteArray Utf16File(const QString& text)
{
    platform::ByteWriter out;
    out.WriteU16(0xFEFF);
    out.WriteUtf16(text);
    return out.Data();
}

}  // namespace

class RcpEditorProviderTest : public recipetest::RecipeEditorTest {
protected:
    // Reads the file whole (nobody waits, so the worker never pauses).
    void Load(CRcpEditorProvider& provider, const QString& path)
    {
        provider.OpenFile(path, 1000);
        // A fatal assertion leaves only this helper, so a test goes on after a timed-out load and
        // fails again at its own checks.
        ASSERT_TRUE(Eventually([&] { return !provider.IsReading(); }));
    }
    QStringList Page(CRcpEditorProvider& provider, uint32_t first, uint32_t last)
    {
        // Stays null if the fetch hands out no page; the empty list returned then fails the
        // caller's comparison instead of crashing.
        std::vector<CRecordObj*>* page = nullptr;
        EXPECT_TRUE(provider.Fetch(first, last, &page));
        return page ? PageTexts(*page) : QStringList();
    }
};

TEST_F(RcpEditorProviderTest, ReadsTheItemsTheHeaderCounts)
{
    const QString long40 = QStringLiteral("0123456789012345678901234567890123456789");
    // A null count makes the writer put in the number of values: {"7", "8"} with no count gives a
    // total of 2.
    auto recipe = [](const QString& title, const QString& count, const QStringList& values) {
        testsupport::RecipeCsv csv;
        csv.title = title;
        csv.itemCount = count;
        csv.values = values;
        return csv;
    };
    struct Case {
        const char* name;
        QByteArray file;
        uint32_t total;
        QStringList page;  // four records
    };
    // The total follows the header's count and the page follows the items found. Count 3 with four
    // values gives total 3 and drops "4"; count 3 with no values still gives total 3, over four
    // empty records. In the case with blanks, the pieces left are Date, d, TITLE, t, ITEM COUNT,
    // 2, "a b" and c: blanks inside a token survive.
    const Case cases[] = {
        {"count 3, four values: the fourth is not read",
         recipe(QStringLiteral("Mix"), QStringLiteral("3"), {"1", "2", "3", "4"}).Unicode(), 3, {"1", "2", "3", "-"}},
        {"empty title: a five-token header",
         recipe(QString(), QString(), {"7", "8"}).Unicode(), 2, {"7", "8", "-", "-"}},
        {"an item is cut to 29 characters",
         recipe(QStringLiteral("Long"), QString(), {long40}).Unicode(), 1, {long40.left(29), "-", "-", "-"}},
        {"commas, one byte per character",
         recipe(QStringLiteral("Mix"), QString(), {"5", "-6"}).Ansi(), 2, {"5", "-6", "-", "-"}},
        {"blanks around tokens and empty tokens are dropped",
         Utf16File(QStringLiteral("Date\t d \r\nTITLE,,t\r\n\r\n ITEM COUNT ,2\r\n , a b ,\t\tc\r\n")), 2,
         {"a b", "c", "-", "-"}},
        {"lone line feeds separate too",
         Utf16File(QStringLiteral("Date\td\ntitle\tt\nitem count\t1\nx\n")), 1, {"x", "-", "-", "-"}},
        {"the header counts more items than the file holds",
         recipe(QStringLiteral("Mix"), QStringLiteral("3"), {}).Unicode(), 3, {"-", "-", "-", "-"}},
        {"a count of 0 reads no item",
         recipe(QStringLiteral("Mix"), QStringLiteral("0"), {"1"}).Unicode(), 0, {"-", "-", "-", "-"}},
        {"six tokens that are no header: no items",
         Utf16File(QStringLiteral("Date\td\tName\tt\tItem count\t2\t1\t2\r\n")), 0, {"-", "-", "-", "-"}},
        {"no Date signature: no items",
         Utf16File(QStringLiteral("Title\tt\r\nDate\td\r\nItem count\t1\r\n1\r\n")), 0, {"-", "-", "-", "-"}},
        {"the text ends at its first zero",
         Utf16File(QStringLiteral("Date\td\r\nTitle\tt\r\nItem count\t2\r\n1\r\n") + QChar(0) +
                   QStringLiteral("2\r\n")),
         2, {"1", "-", "-", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh provider for each case, so items of the previous file can't fill the page.
        auto provider = MakeProvider(4);
        Load(*provider, Write(QStringLiteral("Fvr00001.CSV"), c.file));
        EXPECT_EQ(provider->GetTotalCount(), c.total);
        EXPECT_EQ(Page(*provider, 0, 3), c.page);
    }
}

TEST_F(RcpEditorProviderTest, PagesStartAtTheirFirstItem)
{
    auto provider = MakeProvider(3);
    Load(*provider, Write(QStringLiteral("Fvr00001.CSV"), Recipe(5).Unicode()));
    // The items are 0, 10, 20, 30, 40, so rows 3 to 5 find two items and leave the last record
    // empty.
    EXPECT_EQ(Page(*provider, 3, 5), (QStringList{"30", "40", "-"}));
    // Past the items read the page starts at the last one.
    EXPECT_EQ(Page(*provider, 9, 11), (QStringList{"40", "-", "-"}));
}

TEST_F(RcpEditorProviderTest, SavesTheEditedItemsWithTheHeaderAsRead)
{
    testsupport::RecipeCsv csv = Recipe(2);
    // An empty title is read as a five-token header and saved as a single blank, as the expected
    // text below shows.
    csv.title.clear();
    csv.titleKey = QStringLiteral("TITLE");
    csv.date = QStringLiteral("01/02/2023");
    csv.endMark = false;
    auto provider = MakeProvider(2);
    const QString path = Write(QStringLiteral("Fvr00001.CSV"), csv.Unicode());
    Load(*provider, path);
    std::vector<CRecordObj*>* page = nullptr;
    ASSERT_TRUE(provider->Fetch(0, 1, &page));
    // The editor's input object writes the item text in place.
    char16_t* item = static_cast<ItemRecord*>((*page)[1])->Text();
    ASSERT_NE(item, nullptr);
    // Four units, so the terminator goes along: "10" ends at index 2, where the "5" lands, and
    // without a new zero the text would run on.
    std::copy_n(u"125", 4, item);

    ASSERT_EQ(provider->SaveFile(), CRcpEditorProvider::kSaved);
    EXPECT_EQ(ReadUtf16(Rest(QStringLiteral("Fvr00001.CSV"))),
              QChar(0xFEFF) + QStringLiteral("Date\t01/02/2023\r\nTITLE\t \r\nItem count\t2\r\n0\r\n125\r\n"));
    // The file written reads back the same.
    EXPECT_TRUE(provider->IsDataChanged());
    // The item count is awaited too, so a read that stopped short of both items doesn't pass.
    ASSERT_TRUE(Eventually([&] { return !provider->IsReading() && provider->GetReadItemCount() == 2; }));
    EXPECT_EQ(Page(*provider, 0, 1), (QStringList{"0", "125"}));
}

TEST_F(RcpEditorProviderTest, SaveAnswersWhyNothingWasWritten)
{
    // Declared ahead of the blocks so the clock outlives each provider and its worker; only the
    // last block relies on time standing still.
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    {
        SCOPED_TRACE("no file");
        auto provider = MakeProvider(2);
        EXPECT_EQ(provider->SaveFile(), CRcpEditorProvider::kNoRecipe);
    }
    {
        SCOPED_TRACE("a file that is no recipe");
        auto provider = MakeProvider(2);
        // The Date signature is there, but the next token is no title key, so no header matches.
        Load(*provider, Write(QStringLiteral("Other.CSV"), Utf16File(QStringLiteral("Date\td\r\n1\r\n"))));
        EXPECT_EQ(provider->SaveFile(), CRcpEditorProvider::kNoRecipe);
    }
    {
        SCOPED_TRACE("fewer items than the count");
        testsupport::RecipeCsv csv = Recipe(2);
        csv.itemCount = QStringLiteral("5");
        auto provider = MakeProvider(2);
        const QString path = Write(QStringLiteral("Short.CSV"), csv.Unicode());
        Load(*provider, path);
        EXPECT_EQ(provider->SaveFile(), CRcpEditorProvider::kNotValid);
        EXPECT_EQ(ReadBytes(Rest(QStringLiteral("Short.CSV"))), csv.Unicode());
    }
    {
        SCOPED_TRACE("the file was removed");
        auto provider = MakeProvider(2);
        Load(*provider, Write(QStringLiteral("Gone.CSV"), Recipe(2).Unicode()));
        // Removed behind the provider's back: the items are still in memory, yet saving must fail
        // and not create the file anew.
        ASSERT_TRUE(QFile::remove(Local(Rest(QStringLiteral("Gone.CSV")))));
        EXPECT_EQ(provider->SaveFile(), CRcpEditorProvider::kWriteFailed);
        EXPECT_FALSE(QFile::exists(Local(Rest(QStringLiteral("Gone.CSV")))));
    }
    {
        SCOPED_TRACE("still reading");
        auto provider = MakeProvider(2);
        const QByteArray bytes = Recipe(50).Unicode();
        provider->OpenFile(Write(QStringLiteral("Long.CSV"), bytes), 1);
        // The first page is read and the worker pauses on the frozen clock.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        // Only part of the 50 items is in memory here, so a save would cut the file short.
        EXPECT_EQ(provider->SaveFile(), CRcpEditorProvider::kStillReading);
        EXPECT_EQ(ReadBytes(Rest(QStringLiteral("Long.CSV"))), bytes);
    }
    EXPECT_EQ(CRcpEditorProvider::SaveResultText(CRcpEditorProvider::kStillReading),
              QStringLiteral("Can't save recipe now.\nPlease wait for a while."));
}

TEST_F(RcpEditorProviderTest, AFetchReturnsOnceItsPageIsRead)
{
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    auto provider = MakeProvider(10);
    provider->OpenFile(Write(QStringLiteral("Fvr00001.CSV"), Recipe(200).Unicode()), 10);
    // The clock never moves, so the worker cannot read the rest meanwhile.
    EXPECT_EQ(Page(*provider, 0, 9), (QStringList{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90"}));
    // The header already gives the full total while most items are still unread.
    EXPECT_EQ(provider->GetTotalCount(), 200u);
    EXPECT_TRUE(provider->IsReading());
    EXPECT_LT(provider->GetReadItemCount(), 200u);
    EXPECT_TRUE(provider->IsDataChanged());
}

TEST_F(RcpEditorProviderTest, OpeningAnotherFileStopsTheFirstReader)
{
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    auto provider = MakeProvider(3);
    provider->OpenFile(Write(QStringLiteral("First.CSV"), Recipe(200).Unicode()), 2);
    // Makes sure the first reader is alive and paused when the second file is opened; otherwise
    // there might be nothing to stop.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    testsupport::RecipeCsv second;
    second.values = QStringList{"a", "b"};
    provider->OpenFile(Write(QStringLiteral("Second.CSV"), second.Unicode()), 1000);
    ASSERT_TRUE(Eventually([&] { return !provider->IsReading(); }));
    // Exactly the second file's two items: none of the first file's are left or added.
    EXPECT_EQ(provider->GetReadItemCount(), 2u);
    EXPECT_EQ(provider->GetReadPath(), File(QStringLiteral("Second.CSV")));
    EXPECT_EQ(Page(*provider, 0, 2), (QStringList{"a", "b", "-"}));
}

TEST_F(RcpEditorProviderTest, FollowsTheFileOnTheStorage)
{
    auto provider = MakeProvider(2);
    const QString path = Write(QStringLiteral("Fvr00001.CSV"), Recipe(2).Unicode());
    Load(*provider, path);
    // The call that reports a change also clears it, so the next one answers false until the file
    // changes again.
    ASSERT_TRUE(provider->IsDataChanged());
    EXPECT_FALSE(provider->IsDataChanged());

    testsupport::RecipeCsv changed;
    changed.values = QStringList{"x", "y"};
    ASSERT_TRUE(CStorageManager::Instance()->NimSaveFile(path, changed.Unicode()));
    EXPECT_TRUE(provider->IsDataChanged());
    ASSERT_TRUE(Eventually([&] { return !provider->IsReading(); }));
    EXPECT_EQ(Page(*provider, 0, 1), (QStringList{"x", "y"}));

    ASSERT_TRUE(CStorageManager::Instance()->NimDeleteFile(path));
    EXPECT_TRUE(provider->IsDataChanged());
    // No wait is needed after the deletion: the items are gone once the change has been reported.
    EXPECT_EQ(provider->GetTotalCount(), 0u);
    EXPECT_EQ(Page(*provider, 0, 1), (QStringList{"-", "-"}));
    EXPECT_EQ(provider->SaveFile(), CRcpEditorProvider::kNoRecipe);
}

TEST(RcpCsvTokenizerTest, HeadersOfFiveAndSixTokens)
{
    struct Case {
        std::vector<QString> tokens;
        bool header;
        uint32_t count;
    };
    // Keys match in any case. With five tokens the title's value is missing and the count moves up
    // one place. A count that is no number still makes a header, with count 0.
    const Case cases[] = {
        {{"DATE", "d", "TITLE", "t", "ITEM COUNT", "3"}, true, 3},
        {{"date", "d", "Title", "Item Count", "2"}, true, 2},
        {{"DATE", "d", "TITLE", "t", "ITEM COUNT", "many"}, true, 0},
        {{"DATE", "d", "TITLE", "t", "COUNT", "3"}, false, 0},
        {{"DATE", "d", "TITLE", "ITEM COUNT"}, false, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a match that leaves the count unset fails.
        uint32_t count = 99;
        EXPECT_EQ(CRcpCsvTokenizer::MatchHeader(c.tokens, &count), c.header);
        if (c.header)
            EXPECT_EQ(count, c.count);
    }
}
