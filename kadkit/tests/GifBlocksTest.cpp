/*
 * Builds small GIFs in memory, runs ParseGif on them and checks the layout it fills. TwoFrames
 * supplies the sound file for both tests; the second test cuts or alters its bytes to see where
 * the walk over the blocks ends. The result tells whether the header was readable, while the block
 * list tells how many frames were read whole.
 */
#include "kadkit/GifBlocks.h"

#include "testsupport/GifFile.h"

#include <QRect>

#include <gtest/gtest.h>

namespace {

using kadkit::GifLayout;
using kadkit::ParseGif;
using testsupport::GifFile;
using testsupport::GifFrame;

GifFile TwoFrames()
{
    GifFile gif;
    gif.width = 3;
    gif.height = 2;
    gif.applicationExtension = true;
    gif.comment = true;
    gif.frames = {GifFrame{0, 0, 3, 2, {1, 1, 1, 1, 1, 1}, true, 3, 1},
                  GifFrame{1, 1, 2, 1, {2, 3}, true, 50, 3}};
    return gif;
}

TEST(GifBlocks, FramesCarryTheirDelayDisposalAndPlace)
{
    const QByteArray bytes = TwoFrames().Build();
    GifLayout layout;
    ASSERT_TRUE(ParseGif(bytes, layout));
    EXPECT_EQ(layout.width, 3);
    EXPECT_EQ(layout.height, 2);
    // 13 bytes of signature and screen descriptor, then four colours of 3 bytes each: the 25 used
    // below.
    EXPECT_EQ(layout.headerSize, 13u + 12u);
    ASSERT_EQ(layout.blocks.size(), 2u);
    const kadkit::GifGraphicBlock& second = layout.blocks[1];
    EXPECT_EQ(layout.blocks[0].delay, 3);
    EXPECT_EQ(layout.blocks[0].disposal, 1);
    EXPECT_EQ(second.delay, 50);
    EXPECT_EQ(second.disposal, 3);
    EXPECT_EQ(QRect(second.left, second.top, second.width, second.height), QRect(1, 1, 2, 1));
    // A frame's own GIF is the header, the block and the trailer.
    EXPECT_TRUE(second.standalone.startsWith(bytes.left(25)));
    EXPECT_TRUE(second.standalone.endsWith(";"));
    EXPECT_EQ(second.standalone.at(25), '!');

    GifFile noControl;
    noControl.frames = {GifFrame{0, 0, 1, 1, {0}, false}};
    // layout still holds two blocks here; the count of 1 shows that ParseGif starts it afresh.
    ASSERT_TRUE(ParseGif(noControl.Build(), layout));
    ASSERT_EQ(layout.blocks.size(), 1u);
    // -1 marks a frame without a control block, which a stated delay of 0 could not do.
    EXPECT_EQ(layout.blocks[0].delay, -1);
    EXPECT_EQ(layout.blocks[0].disposal, 0);
}

TEST(GifBlocks, TheWalkStopsAtWhatItCannotRead)
{
    const QByteArray good = TwoFrames().Build();
    QByteArray strange = good;
    strange[static_cast<qsizetype>(good.indexOf("!\xFE"))] = 'x';  // the comment between the frames
    QByteArray badLabel = good;
    badLabel[static_cast<qsizetype>(good.indexOf("!\xFE") + 1)] = 0x42;
    // Damage after the header keeps the result true along with the frames read before it; a bad
    // header gives false. In the colour table case 0x87 declares 256 colours, 768 bytes, and none
    // follow.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool gif;
        size_t blocks;
    } cases[] = {
        {"whole", good, true, 2},
        {"cut inside the second frame", good.left(good.size() - 6), true, 1},
        {"cut inside the first frame", good.left(60), true, 0},
        {"an unknown byte between frames", strange, true, 1},
        {"an unknown extension between frames", badLabel, true, 1},
        {"a colour table past the end", QByteArray("GIF89a\x01\x00\x01\x00\x87\x00\x00", 13), false, 0},
        {"a header cut short", QByteArray("GIF87a\x01\x00", 8), false, 0},
        {"not a GIF", QByteArray("\x89PNG\r\n\x1a\n", 8), false, 0},
        {"nothing", QByteArray(), false, 0},
    };
    for (const Case& c : cases) {
        GifLayout layout;
        EXPECT_EQ(ParseGif(c.bytes, layout), c.gif) << c.what;
        EXPECT_EQ(layout.blocks.size(), c.blocks) << c.what;
    }
}

}  // namespace
