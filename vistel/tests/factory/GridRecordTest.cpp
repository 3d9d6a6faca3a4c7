/*
 * Checks the readers for parts of grid records: the split of a table height over its rows, the
 * table block, and the text and background blocks announced by a bit mask. Records are made with
 * the test writers and read back. A marker byte 0xA5 after a block must be the next byte left,
 * which shows that the reader took exactly its own bytes, and blocks cut short must be refused.
 * Only the text block tests set up the global container and the font manager.
 */
#include "testsupport/GridRecordWriter.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(GridRecordTest, TheTableHeightIsSharedTopRowsFirst)
{
    struct Case {
        uint16_t height;
        uint32_t rows;
        std::vector<uint16_t> heights;
    };
    // Each row gets the whole quotient, and the remainder goes one each to the rows at the top:
    // 100 over 3 is 33 with 1 left, hence 34, 33, 33, and 5 over 7 is 0 with 5 left, hence five
    // rows of 1 and two of 0.
    const Case cases[] = {
        {100, 3, {34, 33, 33}},
        {100, 4, {25, 25, 25, 25}},
        {5, 7, {1, 1, 1, 1, 1, 0, 0}},
        {0, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto heights = SplitGridRows(c.height, c.rows);
        ASSERT_TRUE(heights) << c.height << " over " << c.rows;
        EXPECT_EQ(*heights, c.heights) << c.height << " over " << c.rows;
    }
    // No data, header or footer row: nothing to divide the height by.
    EXPECT_FALSE(SplitGridRows(100, 0));
}

TEST(GridRecordTest, TheTableBlockReadsItsColumnsAndSkipsTheReservedBytes)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> widths;
    };
    const Case cases[] = {{"no columns", {}}, {"three columns", {40, 50, 60}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridTable table;
        // Negative positions make sure that the coordinates are read as signed values.
        table.frameX = -5;
        table.frameWidth = 300;
        table.frameColor = 0x123456;
        table.y = -20;
        table.height = 90;
        table.rows = 3;
        table.columnWidths = c.widths;
        platform::ByteWriter out;
        WriteGridTable(out, table);
        out.WriteU8(0xA5);  // the next part of the record
        platform::ByteReader in(out.Bytes());
        GridTableBlock block;
        ASSERT_TRUE(ReadGridTable(in, block));
        // The frame has only an x and a width of its own; the table's y and height are separate
        // fields, so both stay 0 in this rectangle.
        EXPECT_EQ(block.frame, QRect(-5, 0, 300, 0));
        EXPECT_EQ(block.frameColor, 0x123456u);
        EXPECT_EQ(block.y, -20);
        EXPECT_EQ(block.height, 90);
        EXPECT_EQ(block.rows, 3);
        EXPECT_EQ(block.columnWidths, c.widths);
        EXPECT_EQ(in.ReadU8(), 0xA5);
    }
}

TEST(GridRecordTest, ATableBlockCutShortFails)
{
    GridTable table;
    table.columnWidths = {40, 50, 60};
    platform::ByteWriter out;
    const size_t full = WriteGridTable(out, table);
    // Cut in the widths, in the reserved bytes, and one byte short.
    for (size_t size : {size_t(23), size_t(30), full - 1}) {
        platform::ByteReader in(out.Bytes().first(size));
        GridTableBlock block;
        EXPECT_FALSE(ReadGridTable(in, block)) << size << " bytes";
    }
}

class GridTextBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGlobalObjectContainer::Instance();
        CFontBufferManager::Instance()->Init();
    }
    void TearDown() override
    {
        CFontBufferManager::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
    }
};

TEST_F(GridTextBlockTest, HeaderAndFooterBitsCountOnlyForTheirRows)
{
    TextProps data;
    data.height = 14;
    data.textColor = 0x0000FF;
    struct Case {
        const char* name;
        GridTextRecord written;
        uint8_t extraBits;  // set in the mask without a block written
        bool header, footer;
    };
    // In the first case the written mask is 0x08 for the data background and becomes 0x0B with the
    // extra bits. As there is no header row, 0x03 must be ignored, or the reader would take the
    // data background's bytes for a header block.
    const Case cases[] = {
        {"header bits without a header row", {.dataBackground = 0x111111}, 0x03, false, false},
        {"footer bits without a footer row", {.dataText = data, .dataBackground = 0x111111}, 0x30, true, false},
        {"every block", {.headerText = data, .headerBackground = 0x222222, .dataText = data,
                         .dataBackground = 0x111111, .footerText = data, .footerBackground = 0x333333}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ByteWriter out;
        WriteGridTextBlocks(out, c.written);
        out.WriteU8(0xA5);
        platform::ByteReader in(out.Bytes());
        CGraphicFactory factory;
        GridTextBlocks blocks;
        ASSERT_TRUE(ReadGridTextBlocks(factory, in, out.Bytes(), uint8_t(c.written.Mask() | c.extraBits), c.header,
                                       c.footer, blocks));
        EXPECT_EQ(blocks.dataBackground, std::optional<COLORREF>(0x111111));
        EXPECT_EQ(bool(blocks.dataText), bool(c.written.dataText));
        EXPECT_EQ(bool(blocks.headerText), bool(c.written.headerText));
        EXPECT_EQ(bool(blocks.footerBackground), bool(c.written.footerBackground));
        EXPECT_EQ(in.ReadU8(), 0xA5);
    }
    // A header row takes the header background the bit announces.
    platform::ByteWriter out;
    WriteGridTextBlocks(out, {.headerBackground = 0x222222});
    platform::ByteReader in(out.Bytes());
    CGraphicFactory factory;
    GridTextBlocks blocks;
    // Mask 0x0A announces a header and a data background, but only the first was written, so the
    // reader runs out of bytes.
    EXPECT_FALSE(ReadGridTextBlocks(factory, in, out.Bytes(), 0x0A, true, false, blocks))
        << "the data background the mask announces is missing";
}

}  // namespace
