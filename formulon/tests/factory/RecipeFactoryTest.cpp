/*
 * Builds recipe filters from hand-made project sections and checks what the flags and fields of a
 * section turn into: memory offsets, device objects, names, storage paths and transfer objects. A
 * test changes the fixture's MemorySection, passes it to BuildSeeded and then looks at the
 * fixture's filter, which holds the result of the latest build. The last test calls CRecipeFactory
 * directly with shortened section bodies.
 */
#include "formulon/filter/RecipeExec.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/tests/RecipeFixture.h"
#include "platform/ByteWriter.h"
#include "testsupport/SeedDump.h"

#include <gtest/gtest.h>

using namespace recipedev;

namespace {

// Gives a recipe both forms of entry address: one start device at kEntries + id, and one address
// per entry at kEntries + 100 * id + entry. For id 4 and three entries these are kEntries + 4 and
// kEntries + 400 to 402, so a device's address alone shows which form was used.
testsupport::RecipeSection::MemoryRecipe Recipe(uint8_t id, uint8_t dataInfo, uint16_t entries, uint16_t blocks)
{
    testsupport::RecipeSection::MemoryRecipe r;
    r.id = id;
    r.dataInfo = dataInfo;
    r.entries = entries;
    r.blocks = blocks;
    r.first = Word(kEntries + id);
    for (uint16_t e = 0; e < entries; ++e)
        r.addresses.push_back(kEntries + 100u * id + e);
    return r;
}

}  // namespace

class RecipeFactoryTest : public RecipeTest {
protected:
    // Hands the section's bytes to DumpSeed before the build, so they are passed on even when the
    // build then returns null.
    CRecipeFilter* BuildSeeded(const testsupport::RecipeSection& section)
    {
        const QByteArray body = section.Body();
        testsupport::DumpSeed("recipe_section", reinterpret_cast<const uint8_t*>(body.constData()),
                              size_t(body.size()));
        return Build(section);
    }
};

TEST_F(RecipeFactoryTest, MemoryRecipesFollowEachOtherInTheRecipeMemory)
{
    testsupport::RecipeSection s = MemorySection();
    s.memoryRecipes = {Recipe(1, 0x11, 3, 2), Recipe(2, 0x21, 3, 2), Recipe(3, 0x11, 0, 8)};
    ASSERT_NE(BuildSeeded(s), nullptr);
    std::vector<uint32_t> offsets;
    for (const auto& r : filter->GetRecipeInfoList())
        offsets.push_back(r->GetMemoryOffset());
    // A block is one status byte plus its entries, 2 bytes each for 0x11 and 4 for 0x21. Recipe 1
    // takes 2 * (1 + 3 * 2) = 14 bytes, so recipe 2 starts at 40 + 14 = 54. That one takes 2 * (1
    // + 3 * 4) = 26, which puts recipe 3 at 80. Without entries its eight blocks still need a
    // status byte each, and the region ends at 88.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{40, 54, 80}));
    EXPECT_EQ(filter->GetRecipeRegionSize(), 88u);
    EXPECT_EQ(filter->GetStorage()->GetSrcFileOffset(), s.ImageOffset() + 8);
    EXPECT_EQ(QFileInfo(Local(StorageRest())).size(), 88);
}

TEST_F(RecipeFactoryTest, FlagBSeventhBitDecidesTheFlagsCAndTheEntryDevices)
{
    // Clear: no flags C, the storage name follows B, one address per entry with its key, no names.
    testsupport::RecipeSection s = MemorySection();
    s.b = 0x00;
    s.c = 0x01 | 0x10;  // not written
    s.state.reset();
    s.memoryRecipes = {Recipe(4, 0x21, 3, 1)};
    // The name is in the section although bit 7 of B is clear; it must be dropped now and appear
    // once the same section is built with the bit set.
    s.memoryRecipes[0].name = QStringLiteral("ignored");
    ASSERT_NE(BuildSeeded(s), nullptr);
    const CInternalRecipeInfo& perEntry = *filter->GetRecipeInfoList().front();
    EXPECT_TRUE(perEntry.GetRecipeName().isEmpty());
    EXPECT_EQ(filter->GetStateDevInfo(), nullptr);
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        const CDeviceInfo* device = perEntry.DevInfo(e);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->m_Device.m_nAddress, kEntries + 400u + uint32_t(e));
        EXPECT_EQ(device->m_Device.m_nSize, 4);
        EXPECT_EQ(device->m_Device.m_nKey, device->m_Device.ComputeKey());
    }
    // perEntry refers to a recipe of this filter and cannot be used past this point.
    filter.reset();

    // Set: flags C, one contiguous device without its key, names.
    s.b = 0x80;
    s.state = Word(kState);
    ASSERT_NE(BuildSeeded(s), nullptr);
    const CInternalRecipeInfo& contiguous = *filter->GetRecipeInfoList().front();
    EXPECT_EQ(contiguous.GetRecipeName(), QStringLiteral("ignored"));
    ASSERT_NE(contiguous.DevInfo(0), nullptr);
    EXPECT_EQ(contiguous.DevInfo(0)->m_Device.m_nAddress, kEntries + 4);
    // One device stands for all three entries, but its size is that of a single entry, 4 bytes for
    // 0x21 and not 12.
    EXPECT_EQ(contiguous.DevInfo(0)->m_Device.m_nSize, 4);
    EXPECT_EQ(contiguous.DevInfo(0)->m_Device.m_nKey, 0u);
    EXPECT_EQ(contiguous.DevInfo(1), nullptr);
    EXPECT_NE(filter->GetStateDevInfo(), nullptr);
}

TEST_F(RecipeFactoryTest, FileRecipesTheirNumberDevicesAndDescriptiveNames)
{
    testsupport::RecipeSection s = MemorySection();
    // With no memory recipe left the factory makes no block storage, so both the filter's pointer
    // and the global instance stay null.
    s.memoryRecipes.clear();
    s.b |= 0x20 | 0x40;  // file recipes on USB storage
    s.c = 0x40;          // descriptive names; the default number devices; no state device
    s.state.reset();
    s.recipeSource = Word(kSource);
    testsupport::RecipeSection::FileRecipe file;
    file.id = 300;
    file.entries = 4;
    file.dataInfo = 0x22;
    file.options = 0x03;
    file.name = QStringLiteral("Glaze");
    file.first = Word(3000, 4);
    const uint8_t display[5] = {2, 6, 1, 3, 1};
    std::copy(display, display + 5, file.display);
    s.fileRecipes = {file};
    // The second field decides whether an entry is taken: entry 2 has 0 there and is missing from
    // the map below. The 200 bytes kept of the first text are 100 UTF-16 letters.
    s.names = {{1, 1, Utf16(QString(125, QLatin1Char('a')))},   // 250 bytes: 200 are kept
               {2, 0, Utf16(QStringLiteral("unused"))},
               {3, 1, Utf16(QStringLiteral("Blue"))}};
    ASSERT_NE(BuildSeeded(s), nullptr);

    EXPECT_TRUE(filter->GetRecipeInfoList().empty());
    EXPECT_EQ(filter->GetStorage(), nullptr);
    EXPECT_EQ(CRecipeBlockStorage::GetInstance(), nullptr);
    ASSERT_EQ(filter->GetFileRecipeInfoList().size(), 1u);
    const CRecipeInfo& r = *filter->GetFileRecipeInfoList().front();
    EXPECT_EQ(r.GetRecipeID(), 300);
    EXPECT_EQ(r.GetDataSize(), 4);
    EXPECT_TRUE(r.UseDescriptiveFileName());
    EXPECT_EQ(r.GetRecipeName(), QStringLiteral("Glaze"));
    uint8_t v[5] = {};
    r.GetDispInfo(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 5), std::vector<uint8_t>(display, display + 5));
    // Unlike the contiguous device of a memory recipe, a file recipe's device comes with its key
    // computed.
    EXPECT_EQ(r.DevInfo(0)->m_Device.m_nKey, r.DevInfo(0)->m_Device.ComputeKey());

    const std::map<uint32_t, QString> names = {{1, QString(100, QLatin1Char('a'))}, {3, QStringLiteral("Blue")}};
    EXPECT_EQ(filter->GetFileRecipeCSVInfoList(), names);
    // Both file numbers are read from copies of the recipe number device.
    ASSERT_NE(filter->GetFileCondDevInfo(), nullptr);
    ASSERT_NE(filter->GetFileNumDevInfo(), nullptr);
    EXPECT_EQ(filter->GetFileCondDevInfo()->m_Device.m_nAddress, kRecipeNumber);
    EXPECT_EQ(filter->GetFileNumDevInfo()->m_Device.m_nAddress, kRecipeNumber);
    EXPECT_NE(filter->GetFileCondDevInfo(), filter->GetRecipeDevInfo());
    EXPECT_EQ(filter->GetWriteExec()->GetStorageKind(), 3);
    EXPECT_EQ(filter->GetReadExec()->GetStorageKind(), 3);
    EXPECT_EQ(filter->GetMonitoredDevices().size(), 7u);
}

TEST_F(RecipeFactoryTest, TheStorageFileNameStaysInTheRecipeFolder)
{
    struct Case {
        const char* name;
        QByteArray field;
        QString file;
    };
    // Either kind of separator makes the whole name fall back to recipe_00.bin; the part after the
    // last separator, x.bin, is not kept.
    const std::vector<Case> cases = {
        {"a name of the section", Utf16(QStringLiteral("mine.bin")), QStringLiteral("mine.bin")},
        {"no name", QByteArray(), QStringLiteral("recipe_00.bin")},
        {"a name that climbs out", Utf16(QStringLiteral("..\\..\\x.bin")), QStringLiteral("recipe_00.bin")},
        {"a name with a folder", Utf16(QStringLiteral("a/x.bin")), QStringLiteral("recipe_00.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RecipeSection s = MemorySection();
        s.storageName = c.field;
        ASSERT_NE(BuildSeeded(s), nullptr);
        EXPECT_EQ(filter->GetStoragePath(), Panel(QStringLiteral("\\FlashDisk\\RcpBin\\")) + c.file);
        EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("/FlashDisk/RcpBin/") + c.file)));
        filter.reset();
    }
}

TEST_F(RecipeFactoryTest, TheFlagsSetLevelsEdgesAndWhichDevicesExist)
{
    testsupport::RecipeSection s = MemorySection();
    s.a = 0x01 | 0x04 | 0x08 | 0x40 | 0x80;  // write trigger on 1 -> 0, no confirm or report, backup on 0 -> 1
    // The devices cleared here must come out as null, and without a read trigger the filter has no
    // read transfer object either, so callers have to expect null from GetReadExec.
    s.readTrigger.reset();
    s.confirm.reset();
    s.report.reset();
    s.backupTrigger = Bit(kBackup);
    s.c |= 0x02 | 0x08;  // SD card, own file number devices
    s.fileRecipeId = Word(kFileId);
    s.fileNumber = Word(kFileNumber);
    ASSERT_NE(BuildSeeded(s), nullptr);
    EXPECT_NE(filter->GetWTDevInfo(), nullptr);
    EXPECT_EQ(filter->GetRTDevInfo(), nullptr);
    EXPECT_EQ(filter->GetReadExec(), nullptr);
    EXPECT_EQ(filter->GetConfirmDevInfo(), nullptr);
    EXPECT_EQ(filter->GetReportDevInfo(), nullptr);
    EXPECT_EQ(filter->GetFileNumDevInfo()->m_Device.m_nAddress, kFileNumber);
    EXPECT_EQ(filter->GetWriteExec()->GetStorageKind(), 4);
    EXPECT_EQ(filter->GetType(), WT_POLLED);

    // Level 0 fires on 1 -> 0.
    devices.Set(kWriteTrigger, 1);
    devices.Set(kRecipeNumber, 5);
    devices.Set(kBlockNumber, 0);
    filter->SetDoFlag(true);
    filter->DoVerification();
    devices.Set(kWriteTrigger, 0);
    filter->DoVerification();
    EXPECT_TRUE(filter->GetWriteExec()->IsBusy());
}

TEST_F(RecipeFactoryTest, ABodyCutAnywhereIsReadWithoutOverrun)
{
    testsupport::RecipeSection s = MemorySection();
    s.b |= 0x20;
    s.c |= 0x40 | 0x01;
    s.recipeSource = Word(kSource);
    s.memoryRecipes[0].name = QStringLiteral("Bread");
    testsupport::RecipeSection::FileRecipe file;
    file.id = 7;
    file.entries = 2;
    file.first = Word(3000);
    s.fileRecipes = {file, file};
    s.names = {{1, 1, Utf16(QStringLiteral("Blue"))}};
    const QByteArray body = s.Body();
    // From this length on a filter must be made, however little of the rest is there.
    const size_t image = s.ImageOffset() + 12;
    for (qsizetype cut = 0; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        const QByteArray part = body.left(cut);
        CRecipeFactory factory;
        std::unique_ptr<CRecipeFilter> made(factory.CreateRecipeFilter(
            SECTION_RECIPE, 1, 1, WT_POLLED, 200,
            {reinterpret_cast<const uint8_t*>(part.constData()), size_t(part.size())}));
        // Cut before the image ends: no filter; after it: what came before is kept.
        EXPECT_EQ(made != nullptr, size_t(cut) >= image);
    }
}
