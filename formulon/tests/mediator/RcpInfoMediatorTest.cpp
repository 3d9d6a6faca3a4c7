/*
 * Drives the recipe mediator against a filter with its block storage and compares the numeric
 * results, where 0 means done. The fixture builds a section with one memory recipe and one file
 * recipe, starts the filter and then fetches the mediator, so data written through it can be read
 * back. Memory recipes live in the filter's storage, file recipes in a CSV file on the storage
 * card, and a dump file is checked before its blocks are written. The last two tests run without
 * the fixture, one on the dump parser and one on a mediator with no storage behind it.
 */
#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/mediator/RecipeDumpFile.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/tests/RecipeFixture.h"
#include "platform/ByteReader.h"
#include "testsupport/RecipeDumpFileWriter.h"
#include "testsupport/SeedDump.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint64_t kSync = 0x1122334455667788ull;

}  // namespace

// The fixture's memory recipe (id 5, 3 x 16-bit entries, 2 blocks holding
// 1..6) behind a started filter, with block 1 marked not valid.
class MediatorTest : public RecipeTest {
protected:
    // The file recipe has to be in the section before Build takes it, and GetInstance comes last
    // because it looks the mediator up without making one: it gives null once the mediator is
    // deleted.
    void SetUp() override
    {
        RecipeTest::SetUp();
        testsupport::RecipeSection section = MemorySection(kSync);
        section.b |= 0x20;  // file recipes, and the recipe source device
        section.recipeSource = recipedev::Word(recipedev::kSource);
        testsupport::RecipeSection::FileRecipe file;
        file.id = 7;
        file.entries = 2;
        file.dataInfo = 0x11;
        file.name = QStringLiteral("Paint");
        file.first = recipedev::Word(3000);
        section.fileRecipes.push_back(file);
        ASSERT_NE(Build(section), nullptr);
        filter->StartFilter(nullptr, nullptr);
        mediator = CRcpInfoMediator::GetInstance();
        ASSERT_NE(mediator, nullptr);
        const CInternalRecipeInfo& r = *filter->GetRecipeInfoList().front();
        // Clears the valid byte of block 1 directly in the storage; the result 1 is the one byte
        // written. The values 4, 5, 6 stay in place behind it.
        ASSERT_EQ(filter->GetStorage()->WriteToBlockHeader(5, r.GetMemoryOffset(), r.GetBlockSize(), 1, 0), 1);
        // The card's root exists but its Nim_Recipe folder does not, and the first failures in the
        // file recipe test depend on that.
        MakeFolder(QStringLiteral("/Storage Card"));
    }

    // Reads one block, or all blocks one after another for -1, and checks the id that comes back
    // with the data. The expectations do not stop the test, so after a failed read the caller
    // still compares whatever data holds.
    std::vector<uint8_t> Block(int block)
    {
        std::vector<uint8_t> data;
        uint64_t sync = 0;
        EXPECT_EQ(mediator->GetRecipeData(0, 5, block, data, sync), 0);
        EXPECT_EQ(sync, kSync);
        return data;
    }

    // Writes the dump under the local root, names it to the mediator by its panel path and returns
    // the mediator's result unchecked, so callers can expect failures too.
    int LoadDump(const testsupport::RecipeDumpFile& dump)
    {
        const QByteArray bytes = dump.Unicode();
        testsupport::DumpSeed("recipe_dump", reinterpret_cast<const uint8_t*>(bytes.constData()),
                              size_t(bytes.size()));
        MakeFile(QStringLiteral("/dump.CSV"), bytes);
        return mediator->SetRecipeData(Panel(QStringLiteral("\\dump.CSV")));
    }

    CRcpInfoMediator* mediator = nullptr;
};

TEST_F(MediatorTest, WritingAMemoryRecipeChecksTheIdFirstThenRecipeLengthAndBlock)
{
    struct Case {
        const char* name;
        uint64_t sync;
        int id;
        int block;
        std::vector<uint8_t> data;
        int result;
    };
    // The first row is wrong in several ways at once (old id, no recipe 9, one value instead of
    // three) and still gives 22, so the id is checked first. One block is 3 entries x 2 bytes = 6
    // bytes. Block -1 means both blocks and needs 12, so 6 bytes give 25 there although block 1 is
    // also not valid.
    const std::vector<Case> cases = {
        {"an older project's id comes before any other check", kSync - 1, 9, 1, Words({1}), 22},
        {"no such recipe", kSync, 9, 0, Words({1, 2, 3}), 24},
        {"one block of the wrong length", kSync, 5, 0, Words({1, 2}), 25},
        {"a block that is not valid", kSync, 5, 1, Words({1, 2, 3}), 26},
        {"every block of the wrong length", kSync, 5, -1, Words({1, 2, 3}), 25},
        {"one valid block", kSync, 5, 0, Words({-7, 8, -9}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mediator->SetRecipeData(0, c.id, c.block, c.data.data(), int(c.data.size()), c.sync), c.result);
    }
    EXPECT_EQ(Block(0), Words({-7, 8, -9}));

    // Every block at once leaves the valid bytes as they were.
    const std::vector<uint8_t> all = Words({1, 1, 1, 2, 2, 2});
    // Block -1 passes over the valid check that gave 26 for block 1 alone, in writing and in
    // reading: all 12 bytes are stored and come back.
    EXPECT_EQ(mediator->SetRecipeData(0, 5, -1, all.data(), int(all.size()), kSync), 0);
    EXPECT_EQ(Block(-1), all);
    std::vector<uint8_t> data;
    uint64_t sync = 0;
    // Reading has its own codes: 12 for a block that is not valid, where writing gives 26, and 11
    // for a missing recipe, where writing gives 24.
    EXPECT_EQ(mediator->GetRecipeData(0, 5, 1, data, sync), 12);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(mediator->GetRecipeData(0, 6, 0, data, sync), 11);
}

TEST_F(MediatorTest, FileRecipesGoThroughTheirCsvFile)
{
    std::vector<uint8_t> data;
    uint64_t sync = 0;
    // No folder for the files yet: the file cannot be made, and there is none to read.
    const std::vector<uint8_t> values = Words({12, -34});
    EXPECT_EQ(mediator->SetRecipeData(1, 7, 0, values.data(), 4, kSync), 19);
    EXPECT_EQ(mediator->GetRecipeData(1, 7, 0, data, sync), 15);

    MakeFolder(QStringLiteral("/Storage Card/Nim_Recipe"));
    // Type 1 picks the file recipes. Two bytes are half of the 2 entries x 2 bytes needed, so the
    // length is refused even though the folder now exists.
    EXPECT_EQ(mediator->SetRecipeData(1, 7, 0, values.data(), 2, kSync), 25);
    EXPECT_EQ(mediator->SetRecipeData(1, 7, 0, values.data(), 4, kSync), 0);
    // The id is padded to five digits in the file name, 7 giving Fvr00007, and the values stand
    // one to a line after the title and the count.
    EXPECT_TRUE(ReadUtf16(QStringLiteral("/Storage Card/Nim_Recipe/Fvr00007.CSV"))
                    .contains(QStringLiteral("Title\tPaint\r\nItem count\t2\r\n12\r\n-34\r\n")));
    EXPECT_EQ(mediator->GetRecipeData(1, 7, 0, data, sync), 0);
    EXPECT_EQ(data, values);
}

TEST_F(MediatorTest, RecipesAreListedInAscendingIdOrderAndAnIdKeepsItsFirstRecipe)
{
    // Drops the fixture's mediator and the recipes it holds, so that the counts below start from
    // an empty list.
    CRcpInfoMediator::ResetForTesting();
    CRcpInfoMediator* fresh = CRcpInfoMediator::Instance();
    // These live on the stack, so the mediator may keep their addresses but must not free them.
    CInternalRecipeInfo nine(9, 0, 0x11, 2, 1, 1, 40), three(3, 1, 0x11, 2, 1, 1, 47), other(3, 2, 0x11, 2, 1, 1, 54);
    fresh->AddRecipeInfo(&nine, 9);
    fresh->AddRecipeInfo(&three, 3);
    // The second recipe with id 3 does not replace the first, and the null one is skipped, so four
    // calls leave two recipes.
    fresh->AddRecipeInfo(&other, 3);
    fresh->AddRecipeInfo(nullptr, 4);
    EXPECT_EQ(fresh->GetRecipeInfoCount(), 2u);
    EXPECT_EQ(fresh->GetRecipeInfoByIdx(0, 0), &three);
    EXPECT_EQ(fresh->GetRecipeInfoByIdx(1, 0), &nine);
    EXPECT_EQ(fresh->GetRecipeInfoByIdx(2, 0), nullptr);
    EXPECT_EQ(fresh->GetRecipeInfo(3, 0), &three);
    EXPECT_EQ(fresh->GetRecipeInfo(3, 1), nullptr);
    // Deleting the mediator also clears the shared instance, so GetInstance gives null and not a
    // dangling pointer.
    delete fresh;
    EXPECT_EQ(CRcpInfoMediator::GetInstance(), nullptr);
}

TEST_F(MediatorTest, TheDescriptionRecordFitsItsBufferOrIsRefused)
{
    std::vector<uint8_t> buffer(64, 0xEE);
    int length = 0;
    EXPECT_EQ(mediator->GetRecipeInfoBytes(5, 0, nullptr, 0, length), 0);
    EXPECT_EQ(mediator->GetRecipeInfoBytes(6, 0, buffer.data(), 64, length), 11);
    // The record is 27 fixed bytes and then the name in UTF-16, 5 x 2 = 10 bytes for "Paint". A
    // buffer of 36 bytes is one short and gives 25, not a cut record.
    EXPECT_EQ(mediator->GetRecipeInfoBytes(7, 1, buffer.data(), 27 + 9, length), 25);
    ASSERT_EQ(mediator->GetRecipeInfoBytes(7, 1, buffer.data(), 64, length), 0);
    EXPECT_EQ(length, 27 + 10);
    platform::ByteReader r(buffer.data(), buffer.size());
    EXPECT_EQ(r.ReadU64(), kSync);
    EXPECT_EQ(r.ReadU32(), 0xEEEEEEEEu);  // not written
    EXPECT_EQ(r.ReadU8(), 7);
    EXPECT_EQ(r.ReadU16(), 2);
    EXPECT_EQ(r.ReadU16(), 1);  // a file recipe counts one block
    EXPECT_EQ(r.ReadU8(), 0x11);
    EXPECT_EQ(r.ReadU8(), 0);  // connection, network, station, access type
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_EQ(r.ReadU8(), 1);
    EXPECT_EQ(r.ReadU8(), DEV_TYPE_WORD);
    EXPECT_EQ(r.ReadU32(), 3000u);
    EXPECT_EQ(r.ReadU8(), 10);
    EXPECT_EQ(r.ReadUtf16(5), QStringLiteral("Paint"));

    // A long name is cut to 127 characters, so its byte count fits its byte.
    filter->GetFileRecipeInfoList().front()->SetRecipeName(QString(200, QLatin1Char('n')));
    std::vector<uint8_t> big(400);
    ASSERT_EQ(mediator->GetRecipeInfoBytes(7, 1, big.data(), int(big.size()), length), 0);
    EXPECT_EQ(length, 27 + 254);
    // Byte 26 is the last fixed byte and holds the name's length in bytes: 127 x 2 = 254 fits,
    // while 128 x 2 = 256 would wrap to 0.
    EXPECT_EQ(big[26], 254);
}

TEST_F(MediatorTest, ADumpFileIsCheckedWholeBeforeAnyBlockIsWritten)
{
    // Starts from one small dump for recipe 5 and applies the case's change to it, so a row spells
    // out just what sets it apart.
    auto dump = [](std::function<void(testsupport::RecipeDumpFile&)> change) {
        testsupport::RecipeDumpFile d;
        d.syncId = kSync;
        d.recipe = 5;
        d.blocks = 1;
        d.entries = 3;
        d.values = {10, 20, 30};
        change(d);
        return d;
    };
    struct Case {
        const char* name;
        testsupport::RecipeDumpFile file;
        int result;
    };
    const std::vector<Case> cases = {
        {"another project's id", dump([](auto& d) { d.syncId = 1; }), 22},
        {"a block row out of order", dump([](auto& d) {
             // The 9 values match 3 entries x 3 blocks, so the block numbers 0, 2, 1 are what is
             // wrong.
             d.blocks = 3;
             d.blockRow = std::vector<int>{0, 2, 1};
             d.values.assign(9, 1);
         }),
         23},
        {"more than 1 MiB of values", dump([](auto& d) {
             // 256 entries x 1025 blocks x 4 bytes are 1,049,600 bytes, 1,024 more than 1 MiB;
             // 1024 blocks would land exactly on it.
             d.dataInfo = 0x21;
             d.entries = 256;
             d.blocks = 1025;
             d.values.clear();
         }),
         23},
        {"fewer values than entries x blocks", dump([](auto& d) { d.valueTexts = QStringList{"1", "2"}; }), 23},
        {"a value that does not convert", dump([](auto& d) { d.valueTexts = QStringList{"1", "x", "3"}; }), 23},
        {"a data type beyond the limits", dump([](auto& d) { d.dataInfo = 0x13; }), 23},
        {"a data type without a number format", dump([](auto& d) { d.dataInfo = 0x00; }), 23},
        {"a wrong first key", dump([](auto& d) { d.confKey = QStringLiteral("Config"); }), 23},
        {"no such recipe", dump([](auto& d) { d.recipe = 6; }), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadDump(c.file), c.result);
        // Block 0 is valid and could be written, so finding 1, 2, 3 again shows that the refused
        // dump did not reach the storage.
        EXPECT_EQ(Block(0), Words({1, 2, 3}));
    }
    EXPECT_EQ(mediator->SetRecipeData(Panel(QStringLiteral("\\missing.CSV"))), 23);
}

TEST_F(MediatorTest, ADumpIsLoadedBlockByBlockUpToABlockThatIsNotValid)
{
    testsupport::RecipeDumpFile d;
    d.syncId = kSync;
    d.recipe = 5;
    d.blocks = 2;
    d.entries = 3;
    d.values = {10, -11, 20, -21, 30, -31};  // entry by entry: block 0, block 1
    // Block 0 takes the values at 0, 2 and 4 before block 1 stops the load, and it is not rolled
    // back. A caller that gets 26 may therefore find the recipe partly changed.
    EXPECT_EQ(LoadDump(d), 26);
    EXPECT_EQ(Block(0), Words({10, 20, 30}));

    const CInternalRecipeInfo& r = *filter->GetRecipeInfoList().front();
    ASSERT_EQ(filter->GetStorage()->WriteToBlockHeader(5, r.GetMemoryOffset(), r.GetBlockSize(), 1, 1), 1);
    EXPECT_EQ(LoadDump(d), 0);
    EXPECT_EQ(Block(1), Words({-11, -21, -31}));
}

TEST(RecipeDumpReader, HostileTextGivesAFailureNotACrash)
{
    // The third text announces 65535 x 65535 entries of 2 bytes, over 8 GB, with hardly any data
    // behind it, so the parser must not allocate by the announced counts alone. The others end too
    // early or hold a number out of range, such as recipe 99999.
    const QString texts[] = {
        QString(),
        QStringLiteral("Conf"),
        QStringLiteral("Conf. ID\t0\nRecipe num.\t1\nRecipe name\tx\nNum. of blocks\t65535\nNum. of entries\t65535\n"
                       "Data type\t17\nd\tx\n0"),
        QStringLiteral("Conf. ID\t0\nRecipe num.\t99999\nRecipe name\tx\nNum. of blocks\t1\nNum. of entries\t1\n"
                       "Data type\t17\nd\tx\n0\t1"),
        QStringLiteral("Conf. ID\t-1\nRecipe num.\t1\nRecipe name\tx\nNum. of blocks\t1\nNum. of entries\t1\n"
                       "Data type\t17\nd\tx\n0\t1"),
    };
    for (const QString& text : texts) {
        RecipeDumpFile dump;
        EXPECT_NE(ParseRecipeDump(text, 0, dump), 0);
    }
}

TEST(RcpInfoMediatorAlone, WithoutARecipeMemoryEveryBlockAccessFailsWithItsCode)
{
    CRcpInfoMediator* mediator = CRcpInfoMediator::Instance();
    CInternalRecipeInfo recipe(5, 0, 0x11, 2, 1, 1, 20);
    mediator->AddRecipeInfo(&recipe, 5);
    std::vector<uint8_t> data;
    // Starts at 9 so that the 0 expected below proves the failed read still sets it.
    uint64_t sync = 9;
    EXPECT_EQ(mediator->GetRecipeData(0, 5, 0, data, sync), 19);
    EXPECT_EQ(sync, 0u);  // no recipe memory: id 0
    const uint8_t value[2] = {1, 0};
    // Id 0 matches what a missing recipe memory reports and 2 bytes are the right length, so 27
    // comes from the missing storage itself. Null data gives 25 instead, so it is caught before
    // the storage is needed.
    EXPECT_EQ(mediator->SetRecipeData(0, 5, 0, value, 2, 0), 27);
    EXPECT_EQ(mediator->SetRecipeData(0, 5, 0, nullptr, 2, 0), 25);
    // The mediator still holds the address of the local recipe, so it is dropped before that
    // recipe goes out of scope.
    CRcpInfoMediator::ResetForTesting();
}
