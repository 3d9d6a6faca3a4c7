/*
 * Runs recipe transfers against fake devices and checks what reaches the recipe memory, the CSV
 * files, the dump files and the devices. A read takes values from the devices into the recipe's
 * store, a write sends them back. Run carries a transfer out on the test's own thread; two tests
 * instead start the filter's thread and step it with the fixture's clock. Blocks and files left by
 * one run are the input of the next, so the order of steps within a test matters.
 */
#include "formulon/filter/RecipeExec.h"
#include "formulon/filter/RecipeFilter.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/tests/RecipeFixture.h"
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/backup/SafeBackupManager.h"
#include "testsupport/Eventually.h"
#include "testsupport/RecipeCsvWriter.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <cstring>

using namespace recipedev;

// Transfers of the fixture's memory recipe (block 0 holds 1, 2, 3; block 1
// 4, 5, 6 and is made not valid) and of file recipe 7 on the CF card.
class RecipeExecTest : public RecipeTest {
protected:
    void SetUp() override
    {
        RecipeTest::SetUp();
        testsupport::RecipeSection section = MemorySection();
        section.b |= 0x20;
        section.recipeSource = Word(kSource);
        testsupport::RecipeSection::FileRecipe file;
        file.id = 7;
        file.entries = 2;
        file.name = QStringLiteral("Paint");
        file.first = Word(3000);
        section.fileRecipes.push_back(file);
        ASSERT_NE(Build(section), nullptr);
        // These plain pointers lead into objects of the filter built above. A test that resets or
        // rebuilds the filter, as the backup test does, must not use them afterwards.
        memory = filter->GetRecipeInfoList().front().get();
        fileRecipe = filter->GetFileRecipeInfoList().front().get();
        // Recipe 5 starts at offset 20 and a block is 7 bytes long, one status byte and three
        // 2-byte values. The last two arguments are the block number and its new status, 0 for not
        // valid; the values stay in place.
        ASSERT_EQ(filter->GetStorage()->WriteToBlockHeader(5, 20, 7, 1, 0), 1);
        read = filter->GetReadExec();
        write = filter->GetWriteExec();
        ASSERT_TRUE(read && write);
    }
    // Fetches the six value bytes without the status byte. It does so for a block marked not valid
    // too, which lets a test check that a failed read left the old values.
    std::vector<uint8_t> Block(uint16_t block)
    {
        std::vector<uint8_t> bytes(6);
        filter->GetStorage()->ReadFromBlock(5, 20, 7, 0, block, bytes.data(), 6);
        return bytes;
    }
    // RequestExec notes the recipe and the number, DoExec does the work and gives 1 for success or
    // 0 for failure. The number is a block for a memory recipe and a file number for a file
    // recipe.
    uint8_t Run(CRecipeExec* exec, CRecipeInfo* recipe, uint16_t number)
    {
        exec->RequestExec(recipe, number);
        return exec->DoExec();
    }
    // Returns the low byte of the last state word, or 0 when there was none. The word stays until
    // another is written, so a check has to follow the run it belongs to.
    uint16_t State() { return devices.LastWrite(kState).size() == 2 ? devices.LastWrite(kState)[0] : 0; }

    CInternalRecipeInfo* memory = nullptr;
    CRecipeInfo* fileRecipe = nullptr;
    CRecipeExec* read = nullptr;
    CRecipeExec* write = nullptr;
};

TEST_F(RecipeExecTest, AReadStoresABlockOnlyWhenEveryEntryWasRead)
{
    devices.bulk[kEntries] = Words({70, 80, 90});
    // There is one status per entry, with 1 for a good read. The middle entry fails, so the two
    // good values must not reach the block either: it keeps 4, 5, 6 and its not valid mark.
    devices.statuses[kEntries] = {1, 2, 1};
    EXPECT_EQ(Run(read, memory, 1), 0);
    EXPECT_EQ(Block(1), Words({4, 5, 6}));
    EXPECT_FALSE(filter->GetStorage()->IsValidBlockData(5, 20, 7, 1));

    devices.statuses[kEntries] = {1, 1, 1};
    EXPECT_EQ(Run(read, memory, 1), 1);
    EXPECT_EQ(Block(1), Words({70, 80, 90}));
    EXPECT_TRUE(filter->GetStorage()->IsValidBlockData(5, 20, 7, 1));
    EXPECT_FALSE(read->IsBusy());
}

TEST_F(RecipeExecTest, AWriteMovesOnlyAValidBlock)
{
    EXPECT_EQ(Run(write, memory, 1), 0);
    EXPECT_TRUE(devices.bulkWrites.empty());
    EXPECT_EQ(Run(write, memory, 0), 1);
    ASSERT_EQ(devices.bulkWrites.size(), 1u);
    EXPECT_EQ(devices.bulkWrites[0].address, kEntries);
    EXPECT_EQ(devices.bulkWrites[0].bytes, Words({1, 2, 3}));
}

TEST_F(RecipeExecTest, TheViewersDeviceStandsAtTheEndItsSideNames)
{
    CDeviceInfo viewer = Word(kViewer);
    memory->SetIntrDevInfo(&viewer);
    devices.bulk[kViewer] = Words({-1, -2, -3});
    devices.bulk[kEntries] = Words({11, 12, 13});

    // Side 0: the viewer's device in place of the recipe's devices.
    memory->EnableIntrDev(true, false);
    EXPECT_EQ(Run(read, memory, 0), 1);
    EXPECT_EQ(Block(0), Words({-1, -2, -3}));
    // A finished run switches the viewer's device off, which is why it is set and enabled again
    // before each run below. The reference argument needs an object to bind to; the temporary bool
    // lives until the whole expression has been evaluated.
    EXPECT_FALSE(memory->IsEnabledIntrDev(*std::make_unique<bool>().get()));
    memory->SetIntrDevInfo(&viewer);
    memory->EnableIntrDev(true, false);
    EXPECT_EQ(Run(write, memory, 0), 1);
    EXPECT_EQ(devices.bulkWrites.back().address, kViewer);

    // Side 1: between the recipe's devices and the viewer's, the block untouched.
    memory->SetIntrDevInfo(&viewer);
    memory->EnableIntrDev(true, true);
    // With side 1 a read copies 11, 12, 13 from the recipe's devices to the viewer's, and the
    // write further down goes the other way.
    EXPECT_EQ(Run(read, memory, 0), 1);
    EXPECT_EQ(devices.bulkWrites.back().address, kViewer);
    EXPECT_EQ(devices.bulkWrites.back().bytes, Words({11, 12, 13}));
    memory->SetIntrDevInfo(&viewer);
    memory->EnableIntrDev(true, true);
    EXPECT_EQ(Run(write, memory, 0), 1);
    EXPECT_EQ(devices.bulkWrites.back().address, kEntries);
    EXPECT_EQ(devices.bulkWrites.back().bytes, Words({-1, -2, -3}));
    // The block still holds what the first run, on side 0, stored in it; 11, 12, 13 would mean
    // that the side 1 read had gone through it.
    EXPECT_EQ(Block(0), Words({-1, -2, -3}));
}

TEST_F(RecipeExecTest, FileRecipesTravelThroughTheirCsvFiles)
{
    // No CF card folder: nothing can be stored.
    devices.bulk[3000] = Words({21, -22});
    EXPECT_EQ(Run(read, fileRecipe, 3), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileNotSaved);

    MakeFolder(QStringLiteral("/Storage Card"));
    // The card folder now exists but file 3 does not, so this write has to come before the read
    // that creates the file.
    EXPECT_EQ(Run(write, fileRecipe, 3), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileMissing);

    EXPECT_EQ(Run(read, fileRecipe, 3), 1);
    EXPECT_TRUE(ReadUtf16(QStringLiteral("/Storage Card/Nim_Recipe/Fvr00003.CSV"))
                    .contains(QStringLiteral("Title\tPaint\r\nItem count\t2\r\n21\r\n-22\r\n")));
    EXPECT_EQ(Run(write, fileRecipe, 3), 1);
    EXPECT_EQ(devices.bulkWrites.back().address, 3000u);
    EXPECT_EQ(devices.bulkWrites.back().bytes, Words({21, -22}));

    // Too few values, and a file that is not a recipe file.
    testsupport::RecipeCsv shortFile;
    shortFile.values = {QStringLiteral("5")};
    MakeFile(QStringLiteral("/Storage Card/Nim_Recipe/Fvr00004.CSV"), shortFile.Unicode());
    EXPECT_EQ(Run(write, fileRecipe, 4), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileShort);
    MakeFile(QStringLiteral("/Storage Card/Nim_Recipe/Fvr00005.CSV"), QByteArray("Name,x\r\n"));
    EXPECT_EQ(Run(write, fileRecipe, 5), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileNotRecipe);
    // A read checks a file that is already there, so the same foreign file stops it too.
    EXPECT_EQ(Run(read, fileRecipe, 5), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileNotRecipe);
}

// A recipe name with a comma or a tab is the file's title: the values after
// it are still found, and files with a plain title read as before.
TEST_F(RecipeExecTest, AFileRecipeWhoseNameHoldsACommaOrATabTravelsBothWays)
{
    MakeFolder(QStringLiteral("/Storage Card"));
    const QString names[] = {QStringLiteral("Mix, batch 2"), QStringLiteral("Mix\tbatch 3"),
                             QStringLiteral(",\t,")};
    uint16_t number = 10;
    int16_t value = 30;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        fileRecipe->SetRecipeName(name);
        // The values change with each name, so bytes left from the previous pass cannot satisfy
        // the check after the write.
        devices.bulk[3000] = Words({value, int16_t(-value)});
        ASSERT_EQ(Run(read, fileRecipe, number), 1);
        // The name goes into the title line unquoted and unchanged. The pattern supplies three of
        // the five digits, which fits only two-digit numbers such as the 10 to 12 used here.
        EXPECT_TRUE(ReadUtf16(QStringLiteral("/Storage Card/Nim_Recipe/Fvr000%1.CSV").arg(number))
                        .contains(QStringLiteral("Title\t") + name + QStringLiteral("\r\nItem count\t2\r\n")));
        EXPECT_EQ(Run(write, fileRecipe, number), 1) << "state " << State();
        EXPECT_EQ(devices.bulkWrites.back().bytes, Words({value, int16_t(-value)}));
        ++number;
        ++value;
    }
}

TEST_F(RecipeExecTest, ARecipeWithoutANumberFormatFailsInsteadOfWritingUnreadValues)
{
    MakeFolder(QStringLiteral("/Storage Card/Nim_Recipe"));
    // 0x15 leaves the values without a number format. The recipe is not in the filter's lists; the
    // transfer takes it by pointer.
    CRecipeInfo odd(9, 0x15, 2, 2, QStringLiteral("odd"), false);
    odd.SetDevInfo(0, new CDeviceInfo(Word(3100)));
    devices.bulk[3100] = Words({1, 2});
    EXPECT_EQ(Run(read, &odd, 1), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileNotSaved);
    testsupport::RecipeCsv csv;
    // Two values match the two entries, so the write does not fail for a short file.
    csv.values = {QStringLiteral("1"), QStringLiteral("2")};
    MakeFile(QStringLiteral("/Storage Card/Nim_Recipe/Fvr00001.CSV"), csv.Unicode());
    EXPECT_EQ(Run(write, &odd, 1), 0);
    EXPECT_EQ(State(), CRecipeExec::kFileNotRecipe);
    EXPECT_TRUE(devices.bulkWrites.empty());
}

// The filter's own thread: a trigger edge reaches the transfer thread, which
// confirms; the host's stop event ends the filter thread and its count.
TEST_F(RecipeExecTest, TheFilterThreadScansEvery20MsUntilTheHostStops)
{
    platform::Event stop(true, false);
    std::atomic<int32_t> running{0};
    // The filter's thread waits on these: it ends before they do.
    const auto closeFirst = qScopeGuard([this] { filter->Close(); });
    // The thread may sample as soon as it starts, so the triggers need their idle value, and the
    // number devices a valid recipe and block, before StartFilter.
    devices.Set(kSource, 0);
    devices.Set(kReadTrigger, 0);
    devices.Set(kWriteTrigger, 0);
    devices.Set(kRecipeNumber, 5);
    devices.Set(kBlockNumber, 0);
    devices.bulk[kEntries] = Words({31, 32, 33});
    filter->StartFilter(&stop, &running);
    EXPECT_EQ(running.load(), 1);
    // By the time the thread waits on the clock it has seen the read trigger at 0. Without this
    // wait the 1 could be its first sample, and a first sample does not fire.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    devices.Set(kReadTrigger, 1);
    clock.Advance(20);
    ASSERT_TRUE(devices.WaitForWrite(kConfirm));
    EXPECT_EQ(devices.LastWrite(kConfirm), std::vector<uint8_t>{1});
    EXPECT_TRUE(testsupport::Eventually([&] { return Block(0) == Words({31, 32, 33}); }));
    stop.Set();
    EXPECT_TRUE(testsupport::Eventually([&] { return running.load() == 0; }));
    // closeFirst calls Close once more when the test returns, so Close has to bear being called
    // twice.
    filter->Close();
    EXPECT_EQ(CRcpInfoMediator::GetInstance(), nullptr);
    EXPECT_EQ(CRecipeBlockStorage::GetInstance(), nullptr);
}

// A backup edge dumps the recipe memory into one recipe dump file per memory
// recipe; the dump loads back through the mediator.
TEST_F(RecipeExecTest, ABackupEdgeWritesDumpFilesThatLoadBack)
{
    filter.reset();
    testsupport::RecipeSection section = MemorySection();
    section.a |= 0x40 | 0x80;  // backup trigger, running on 0 -> 1
    section.b |= 0x10;
    section.backupTrigger = Bit(kBackup);
    section.backupConfirm = Bit(kBackupConfirm);
    section.c |= 0x01;
    section.memoryRecipes[0].name = QStringLiteral("Bread");
    ASSERT_NE(Build(section), nullptr);
    // The same project: the storage file with block 1 not valid is kept; make it valid.
    ASSERT_EQ(filter->GetStorage()->WriteToBlockHeader(5, 20, 7, 1, 1), 1);
    MakeFolder(QStringLiteral("/USB Storage"));
    CProductInfo::SetPath(PATH_RECIPE, Panel(QStringLiteral("\\USB Storage\\Recipe\\")));
    CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });

    devices.Set(kBackup, 0);
    filter->StartFilter(nullptr, nullptr);
    ASSERT_TRUE(clock.WaitForWaiters(1));
    devices.Set(kBackup, 1);
    clock.Advance(20);
    // The confirm has to come after the dump is written, since the files are listed right after
    // it.
    ASSERT_TRUE(devices.WaitForWrite(kBackupConfirm));
    const QStringList files = FilesBelow(QStringLiteral("/USB Storage/Recipe"));
    ASSERT_EQ(files.size(), 1);
    const QString dump = Panel(QStringLiteral("\\USB Storage\\Recipe\\") + QString(files[0]).replace('/', '\\'));
    EXPECT_TRUE(ReadUtf16(QStringLiteral("/USB Storage/Recipe/") + files[0])
                    .contains(QStringLiteral("Recipe name\tBread\n")));

    const std::vector<uint8_t> other = Words({9, 9, 9, 8, 8, 8});
    CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance();
    // Overwrites both blocks, 2 blocks * 3 entries * 2 bytes = 12, so that the old values found
    // below can only come from the dump. Without this step the checks would pass even if loading
    // did nothing.
    ASSERT_EQ(mediator->SetRecipeData(0, 5, -1, other.data(), 12, filter->GetSyncId()), 0);
    EXPECT_EQ(mediator->SetRecipeData(dump), 0);
    EXPECT_EQ(Block(0), Words({1, 2, 3}));
    EXPECT_EQ(Block(1), Words({4, 5, 6}));
    filter->Close();
    // The backup manager and the path code source are not part of the filter, so closing it does
    // not put them back for the tests that follow.
    CSafeBackupManager::ResetForTesting();
    CAbstractDocumentBuilder::SetPathCodeSource({});
}

// A project whose recipe memory is battery-backed: on the PC that memory is
// the panel's NVRAM image, uploaded into the battery-backed memory's stand-in.
// The panel's stored blocks are written to the devices, and a read transfer
// changes the image.
TEST_F(RecipeTest, BatteryBackedRecipesTravelThroughThePanelsNvramImage)
{
    using namespace recipedev;
    ASSERT_TRUE(CNVRAMManager::Instance()->Init()) << "libBoardkit.so beside the test program";
    testsupport::RecipeSection section = MemorySection();
    section.b = 0x81;  // battery-backed memory
    testsupport::RecipeRegion panel;
    panel.syncId = section.syncId;
    testsupport::RecipeRegion::Recipe r;
    r.id = 5;
    r.entries = 3;
    r.blocks = 2;
    // The first three values are block 0, the rest block 1. They differ from the 1 to 6 of the
    // section's own recipe, so the write below shows which memory the blocks came from.
    r.values = {7, 8, 9, 10, 11, 12};
    panel.recipes.push_back(r);
    const QByteArray image = panel.Build();
    constexpr uint32_t kRecipeRegion = 0xC0900;
    // The image has to be in place before Build, because the filter takes up the stored blocks
    // from it. That is why the test stands on RecipeTest: the SetUp of RecipeExecTest would
    // already have built a filter.
    ASSERT_TRUE(CNVRAMManager::GetInstance()->Write(kRecipeRegion, image.constData(), unsigned(image.size())));

    ASSERT_NE(Build(section), nullptr);
    CInternalRecipeInfo* recipe = filter->GetRecipeInfoList().front().get();
    CRecipeExec* write = filter->GetWriteExec();
    CRecipeExec* read = filter->GetReadExec();
    ASSERT_TRUE(write && read);
    write->RequestExec(recipe, 1);
    EXPECT_EQ(write->DoExec(), 1) << "the panel's block 1 to the devices";
    ASSERT_FALSE(devices.bulkWrites.empty());
    EXPECT_EQ(devices.bulkWrites.back().bytes, Words({10, 11, 12}));

    devices.bulk[kEntries] = Words({-21, 22, 23});
    read->RequestExec(recipe, 0);
    EXPECT_EQ(read->DoExec(), 1) << "the devices to block 0";
    const uint32_t block0 = kRecipeRegion + panel.OffsetOf(0);
    // One status byte and three 2-byte values, read straight from the image while the filter is
    // still open, so the transfer itself must have updated it.
    std::vector<uint8_t> stored(7);
    ASSERT_TRUE(CNVRAMManager::GetInstance()->Read(block0, stored.data(), 7));
    std::vector<uint8_t> expected{1};
    const std::vector<uint8_t> values = Words({-21, 22, 23});
    expected.insert(expected.end(), values.begin(), values.end());
    EXPECT_EQ(stored, expected) << "the image holds the new block, marked valid";
}
