/*
 * Checks recipe descriptions on their own, with no filter or storage. The data info byte drives
 * most results: its high half sets the element width, from which block size and share follow, and
 * its low half sets the default number format. The last test covers who owns the device records a
 * recipe is given or lends out.
 */
#include "formulon/model/RecipeInfo.h"
#include "kernit/resources/AbstractNumProp.h"

#include <gtest/gtest.h>

#include <memory>

TEST(RecipeInfo, MemoryRecipeSizesFollowTheDataInfo)
{
    struct Case {
        uint8_t dataInfo;
        uint16_t entries, blocks;
        uint16_t element;
        uint32_t block;
        uint64_t share;
    };
    // A block is entries x element size plus one valid byte, and the share is that times the
    // blocks: for 0x21, 3 x 4 + 1 = 13 and 13 x 2 = 26. With no entries the valid byte remains, so
    // 8 blocks share 8 bytes.
    const Case cases[] = {
        {0x11, 3, 2, 2, 7, 14},
        {0x21, 3, 2, 4, 13, 26},
        {0x12, 0, 8, 2, 1, 8},
        // An unknown width has no element size: only the valid bytes remain.
        {0x31, 3, 2, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dataInfo));
        const uint16_t element = CRecipeInfo::ElementSizeOf(c.dataInfo);
        CInternalRecipeInfo recipe(7, 0, c.dataInfo, element, c.entries, c.blocks, 40);
        EXPECT_EQ(recipe.GetDataSize(), c.element);
        EXPECT_EQ(recipe.GetBlockSize(), c.block);
        EXPECT_EQ(recipe.GetShare(), c.share);
        EXPECT_EQ(recipe.GetRecipeType(), CRecipeInfo::kMemoryRecipe);
    }
    EXPECT_EQ(CInternalRecipeInfo::FirstMemoryOffset(3), 40u);
}

TEST(RecipeInfo, DisplayInfoDefaultsFollowTheNumberKind)
{
    struct Case {
        uint8_t dataInfo;
        uint8_t format;
    };
    // 0xFF stands for "left as the caller had it".
    const Case cases[] = {{0x11, 1}, {0x12, 2}, {0x23, 6}, {0x24, 7}, {0x15, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dataInfo));
        CRecipeInfo recipe(1, c.dataInfo, 2, 1, QStringLiteral("r"), false);
        // The start values differ from the expected defaults, so a field that was not filled shows
        // up.
        uint8_t format = 0xFF, digits = 0, fraction = 9, fourth = 0, option = 9;
        recipe.GetDispInfo(format, digits, fraction, fourth, option);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(digits, 10);
        EXPECT_EQ(fraction, 0);
        EXPECT_EQ(fourth, 3);
        EXPECT_EQ(option, 0);
    }
    CRecipeInfo stored(1, 0x11, 2, 1, QString(), false);
    stored.SetDispInfo(4, 5, 1, 2, 1);
    uint8_t v[5] = {};
    stored.GetDispInfo(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 5), (std::vector<uint8_t>{4, 5, 1, 2, 1}));
}

TEST(RecipeInfo, OwnsItsDevicesAndLendsTheInternalOne)
{
    CRecipeInfo recipe(1, 0x21, 4, 2, QString(), false);
    CDeviceInfo* out = nullptr;
    recipe.GetDevInfo(&out);
    EXPECT_EQ(out, nullptr);
    auto* first = new CDeviceInfo;
    first->m_Device.m_nSize = 4;
    // The recipe takes ownership here, so the test does not delete first.
    recipe.SetDevInfo(0, first);
    recipe.SetDevInfo(5, new CDeviceInfo);  // no such slot: freed, not kept
    recipe.GetDevInfo(&out);
    EXPECT_EQ(out, first);

    CDeviceInfo viewer;
    viewer.m_Device.m_nSize = 2;
    // Lending copies the recipe's device into the viewer's record, raising its size from 2 to 4.
    // The viewer stays the caller's, and switching the internal device off below makes the recipe
    // forget it.
    recipe.SetIntrDevInfo(&viewer);
    EXPECT_EQ(viewer.m_Device.m_nSize, 4);
    recipe.EnableIntrDev(true, true);
    bool side = false;
    EXPECT_TRUE(recipe.IsEnabledIntrDev(side));
    EXPECT_TRUE(side);
    recipe.EnableIntrDev(false, false);
    EXPECT_FALSE(recipe.IsEnabledIntrDev(side));
    EXPECT_EQ(recipe.GetIntrDevInfo(), nullptr);

    // CreateNumProp hands over a new object that the caller must free.
    std::unique_ptr<CAbstractNumProp> formatter(recipe.CreateNumProp());
    ASSERT_NE(formatter, nullptr);
    EXPECT_EQ(formatter->GetDataSize(), 4u);
}
