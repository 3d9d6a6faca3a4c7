/*
 * Checks the block storage behind memory recipes, mostly by comparing the storage file byte for
 * byte with a region built by hand. Building the filter loads the storage, which keeps the file,
 * repairs its head or renews it from the recipe section. Later accesses go by recipe id, memory
 * offset, block size, entry and block. One storage lives at a time, so a test has to release the
 * current one before another can be made.
 */
#include "formulon/model/RecipeInfo.h"
#include "formulon/storage/DiskRecipeStorage.h"
#include "formulon/storage/NVRAMRecipeStorage.h"
#include "formulon/tests/RecipeFixture.h"
#include "testsupport/Eventually.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The region of the fixture's memory recipe (id 5, 3 x 16-bit entries, 2 blocks).
testsupport::RecipeRegion Region(uint64_t syncId, uint8_t headValid, std::vector<uint8_t> valid,
                                 std::vector<int64_t> values)
{
    testsupport::RecipeRegion region;
    region.syncId = syncId;
    region.headValid = headValid;
    testsupport::RecipeRegion::Recipe r;
    r.id = 5;
    r.entries = 3;
    r.blocks = 2;
    r.dataInfo = 0x11;
    r.valid = std::move(valid);
    r.values = std::move(values);
    region.recipes.push_back(r);
    return region;
}

constexpr uint64_t kSync = 0x1122334455667788ull;

}  // namespace

class DiskRecipeStorageTest : public RecipeTest {};

TEST_F(DiskRecipeStorageTest, LoadingKeepsRewritesTheHeadOrRenewsTheStorageFile)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> before;
        QByteArray after;
    };
    // The values 9, 8, 7 and the cleared valid byte differ from the section's 1 to 6, so a kept
    // file cannot be mistaken for a renewed one.
    const QByteArray kept = Region(kSync, 1, {1, 0}, {9, 8, 7, 0, 0, 0}).Build();
    const QByteArray fromSection = Region(kSync, 1, {1, 1}, {1, 2, 3, 4, 5, 6}).Build();
    // The blocks start at offset 20 and take 2 x 7 bytes, so the file cut to 20 bytes has lost all
    // of its block data.
    const std::vector<Case> cases = {
        {"the same id with a valid head touches nothing", kept, kept},
        {"a cleared head is rewritten, the blocks kept", Region(kSync, 0, {1, 0}, {9, 8, 7, 0, 0, 0}).Build(),
         kept},
        {"another id renews every block from the section", Region(42, 1, {0, 0}, {9, 9, 9, 9, 9, 9}).Build(),
         fromSection},
        {"no file yet", std::nullopt, fromSection},
        {"a file shorter than the region is renewed", kept.left(20), fromSection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, or "no file yet" would start with a file.
        QFile::remove(Local(StorageRest()));
        if (c.before)
            MakeFile(StorageRest(), *c.before);
        ASSERT_NE(Build(MemorySection(kSync)), nullptr);
        EXPECT_EQ(ReadBytes(StorageRest()), c.after);
        EXPECT_EQ(filter->GetStorage()->GetSyncData(), kSync);
        // Releases the storage with its filter, so that the next case loads from its own file.
        filter.reset();
    }
}

TEST_F(DiskRecipeStorageTest, BlocksAreReadAndWrittenByEntryAndTheValidByteOnlyByItsHeader)
{
    ASSERT_NE(Build(MemorySection()), nullptr);
    CRecipeBlockStorage* storage = filter->GetStorage();
    const CInternalRecipeInfo& r = *filter->GetRecipeInfoList().front();
    const uint32_t offset = r.GetMemoryOffset();
    const uint32_t size = r.GetBlockSize();
    EXPECT_EQ(offset, 20u);

    int16_t value = 0;
    // Entry comes before block in the arguments: entry 2 of block 1 is value 1 x 3 + 2 = 5 counted
    // from 0, which is 6.
    EXPECT_EQ(storage->ReadFromBlock(5, offset, size, 2, 1, &value, 2), 2);
    EXPECT_EQ(value, 6);
    const int16_t values[3] = {-1, -2, -3};
    // The valid byte is cleared first and the values written after it, to show that a bulk write
    // does not set it again.
    EXPECT_EQ(storage->WriteToBlockHeader(5, offset, size, 1, 0), 1);
    EXPECT_EQ(storage->WriteToBlockBulk(5, offset, size, 1, values, 6), 6);
    EXPECT_FALSE(storage->IsValidBlockData(5, offset, size, 1));
    EXPECT_TRUE(storage->IsValidBlockData(5, offset, size, 0));
    EXPECT_EQ(storage->ReadFromBlock(5, offset, size, 1, 1, &value, 2), 2);
    EXPECT_EQ(value, -2);
    // Past the region's end nothing is read or written.
    EXPECT_EQ(storage->ReadFromBlock(5, offset, size, 0, 2, &value, 2), -1);
    const int16_t four[4] = {};
    // Four entries are 8 bytes, but the last block has room for 6, so the write is refused whole
    // and the file below still ends in -1, -2, -3.
    EXPECT_EQ(storage->WriteToBlockBulk(5, offset, size, 1, four, 8), -1);
    EXPECT_EQ(ReadBytes(StorageRest()), Region(0x1122334455667788ull, 1, {1, 0}, {1, 2, 3, -1, -2, -3}).Build());

    std::vector<uint8_t> raw(storage->GetBlockSize());
    EXPECT_EQ(storage->GetBlockData(raw.data(), uint32_t(raw.size())), raw.size());
    // A buffer one byte too small gets 0, not a partial copy.
    EXPECT_EQ(storage->GetBlockData(raw.data(), uint32_t(raw.size()) - 1), 0u);
}

TEST_F(DiskRecipeStorageTest, ADeletedStorageFileIsRebuiltFromTheSection)
{
    ASSERT_NE(Build(MemorySection()), nullptr);
    CRecipeBlockStorage* storage = filter->GetStorage();
    const CInternalRecipeInfo& r = *filter->GetRecipeInfoList().front();
    // Values unlike the section's, so the 1 read later proves a rebuild. It also shows the cost:
    // changes made since loading are lost with the file.
    const int16_t changed[3] = {70, 80, 90};
    ASSERT_EQ(storage->WriteToBlockBulk(5, r.GetMemoryOffset(), r.GetBlockSize(), 0, changed, 6), 6);
    ASSERT_TRUE(QFile::remove(Local(StorageRest())));

    // The next access finds the file gone and rebuilds it from "recipe.dat".
    int16_t value = 0;
    EXPECT_EQ(storage->ReadFromBlock(5, r.GetMemoryOffset(), r.GetBlockSize(), 0, 0, &value, 2), 2);
    EXPECT_EQ(value, 1);
    // Polls the file, so the test does not depend on the rebuilt bytes being on disk the moment
    // the read returns.
    EXPECT_TRUE(testsupport::Eventually([&] {
        return ReadBytes(StorageRest()) == Region(0x1122334455667788ull, 1, {1, 1}, {1, 2, 3, 4, 5, 6}).Build();
    }));
}

TEST_F(DiskRecipeStorageTest, WithoutTheRecipeFolderADeletedFileIsNotRebuilt)
{
    ASSERT_NE(Build(MemorySection()), nullptr);
    CRecipeBlockStorage* storage = filter->GetStorage();
    ASSERT_TRUE(QDir(Local(QStringLiteral("/FlashDisk/RcpBin"))).removeRecursively());
    int16_t value = 0;
    // 20 and 7 are the offset and block size of recipe 5, as in the tests above. With nothing to
    // rebuild from, the read gives -1 and the id reads as 0.
    EXPECT_EQ(storage->ReadFromBlock(5, 20, 7, 0, 0, &value, 2), -1);
    EXPECT_EQ(storage->GetSyncData(), 0u);
    EXPECT_FALSE(QFileInfo::exists(Local(StorageRest())));
}

TEST_F(DiskRecipeStorageTest, TheBatteryBackedKindFailsEveryAccessWithoutTheHardwareLibrary)
{
    // No filter is built here, since its storage would already be the living one and Instance
    // would hand that back.
    std::unique_ptr<CRecipeBlockStorage> storage(CRecipeBlockStorage::Instance(CRecipeBlockStorage::kBatteryKind));
    ASSERT_NE(dynamic_cast<CNVRAMRecipeStorage*>(storage.get()), nullptr);
    // A second kind cannot be made while one lives.
    EXPECT_EQ(CRecipeBlockStorage::Instance(CRecipeBlockStorage::kFileKind), storage.get());
    // Init does not report the missing library; it shows in the calls after it, as -1, 0 or false
    // depending on the call.
    storage->Init(QString(), 0, 100);
    uint8_t byte = 1;
    EXPECT_EQ(storage->WriteRaw(0, &byte, 1), -1);
    EXPECT_EQ(storage->ReadRaw(0, &byte, 1), -1);
    EXPECT_EQ(storage->GetSyncData(), 0u);
    EXPECT_FALSE(storage->IsValidBlockData(1, 20, 7, 0));
    EXPECT_EQ(storage->WriteToBlockHeader(1, 20, 7, 0, 1), -1);
    EXPECT_EQ(storage->GetBlockSize(), 0u);
    EXPECT_EQ(storage->GetBlockData(&byte, 1), 0u);
    storage->Close();
    storage.reset();
    // Destroying the storage clears the shared instance, which leaves room for the next one.
    EXPECT_EQ(CRecipeBlockStorage::GetInstance(), nullptr);
}
