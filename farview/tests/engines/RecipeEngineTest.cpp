/*
 * Loads recipe sections through the manager and follows the objects they bring to life: the block
 * storage from the load on, the mediator from the start on. Stopping the manager ends both. The
 * tests use one section built by a helper: whole, cut off after a few bytes, or present in two
 * engine files at once. SetUp provides the recipe folder first, because the load puts a storage
 * file there.
 */
#include "farview/tests/engines/EngineFixture.h"

#include "formulon/filter/RecipeDeviceAccess.h"
#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "kernit/backup/NimArchiveManager.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/RecipeSectionWriter.h"

#include <gtest/gtest.h>

namespace {

// Fixes the first three arguments for all devices here. The size follows the type: 1 for a bit and
// 2 for a word.
CDeviceInfo Device(uint8_t type, uint32_t address, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 1, type, address, size);
}

// A project with one memory recipe, kept in the recipe folder's storage file.
testsupport::RecipeSection Section()
{
    testsupport::RecipeSection s;
    // The storage hands this number back through GetSyncData, which shows that it was built from
    // this section.
    s.syncId = 77;
    s.a = 0x10 | 0x20;  // read trigger, on 1
    s.b = 0x80;
    s.c = 0x10;
    // The control devices take addresses 101 to 106 and the recipe's values begin at 1000, so none
    // of them overlap.
    s.readTrigger = Device(DEV_TYPE_BIT, 101, 1);
    s.recipeNumber = Device(DEV_TYPE_WORD, 102, 2);
    s.blockNumber = Device(DEV_TYPE_WORD, 103, 2);
    s.confirm = Device(DEV_TYPE_BIT, 104, 1);
    s.report = Device(DEV_TYPE_BIT, 105, 1);
    s.state = Device(DEV_TYPE_WORD, 106, 2);
    testsupport::RecipeSection::MemoryRecipe r;
    r.id = 5;
    r.entries = 2;
    r.blocks = 1;
    r.first = Device(DEV_TYPE_WORD, 1000, 2);
    // Holds one value for each entry of each block: 2 entries times 1 block makes the 2 values 7
    // and 8.
    r.image = {7, 8};
    s.memoryRecipes.push_back(r);
    return s;
}

}  // namespace

class RecipeEngineTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        EngineManagerTest::SetUp();
        CNimArchiveManager::ResetForTesting();
        // The product info gets the path in the panel's notation, while the folder is made in the
        // local one. Both name the same place, where recipe_00.bin is looked for after the load.
        CProductInfo::SetPath(PATH_RCPBIN, Panel(QStringLiteral("\\FlashDisk\\RcpBin\\")));
        MakeFolder(QStringLiteral("/FlashDisk/RcpBin"));
    }
    void TearDown() override
    {
        // The manager goes first, since its filters use the mediator and the storage that are
        // reset after it.
        CFilterManager::ResetForTesting();
        CRcpInfoMediator::ResetForTesting();
        CRecipeBlockStorage::ResetForTesting();
        CNimArchiveManager::ResetForTesting();
        EngineManagerTest::TearDown();
    }
};

TEST_F(RecipeEngineTest, TheRecipeSectionBecomesAFilterThatRunsWithTheManager)
{
    WriteEngineFile(QStringLiteral("recipe.dat"), {SECTION_RECIPE, 1, 1, Section().Body()});
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    EXPECT_TRUE(CNimArchiveManager::IsRegionUsed(ARCHIVE_RCP));
    CRecipeBlockStorage* storage = CRecipeBlockStorage::GetInstance();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetSyncData(), 77u);
    EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("/FlashDisk/RcpBin/recipe_00.bin"))));

    // Started with the manager, the filter makes the mediator; stopped, it frees everything.
    ASSERT_EQ(manager->Start(), 0);
    ASSERT_NE(CRcpInfoMediator::GetInstance(), nullptr);
    EXPECT_EQ(CRcpInfoMediator::GetInstance()->GetRecipeInfoCount(), 1u);
    manager->SetRunning(false);
    manager->ShutdownFilters();
    manager->Stop();
    // Both pointers are null as soon as Stop returns, before Release is called, so the storage
    // cannot be read after a stop.
    EXPECT_EQ(CRcpInfoMediator::GetInstance(), nullptr);
    EXPECT_EQ(CRecipeBlockStorage::GetInstance(), nullptr);
    manager->Release();
}

TEST_F(RecipeEngineTest, TheRecipeRegionIsUsedAlsoWhenNoFilterIsMade)
{
    // Twelve bytes are too few to build a filter from. The load still returns 0 and marks the
    // archive region as used, but no storage is made.
    const QByteArray cut = Section().Body().left(12);
    WriteEngineFile(QStringLiteral("recipe.dat"), {SECTION_RECIPE, 1, 1, cut});
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    EXPECT_TRUE(CNimArchiveManager::IsRegionUsed(ARCHIVE_RCP));
    EXPECT_EQ(CRecipeBlockStorage::GetInstance(), nullptr);
}

TEST_F(RecipeEngineTest, ASecondRecipeSectionSharesTheRecipeMemoryOfTheFirst)
{
    // A copy of the recipe section under another engine file's name is parsed by its code.
    WriteEngineFile(QStringLiteral("recipe.dat"), {SECTION_RECIPE, 1, 1, Section().Body()});
    WriteEngineFile(QStringLiteral("scheduler.dat"), {SECTION_RECIPE, 1, 1, Section().Body()});
    ASSERT_EQ(manager->LoadEngineFiles(), 0);
    ASSERT_NE(CRecipeBlockStorage::GetInstance(), nullptr);
    ASSERT_EQ(manager->Start(), 0);
    // Both sections carry the recipe with id 5, and the count stays at 1 instead of 2, because the
    // second filter joins the recipe memory that is already there.
    EXPECT_EQ(CRcpInfoMediator::GetInstance()->GetRecipeInfoCount(), 1u);
    manager->SetRunning(false);
    manager->ShutdownFilters();
    manager->Stop();
    manager->Release();
    // Two filters shared one storage and one mediator, so this covers the shared objects going
    // away once both filters are finished.
    EXPECT_EQ(CRecipeBlockStorage::GetInstance(), nullptr);
    EXPECT_EQ(CRcpInfoMediator::GetInstance(), nullptr);
}
