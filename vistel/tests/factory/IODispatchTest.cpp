/*
 * Checks the factory's dispatcher for input objects and the order key and group it computes for
 * them. The first test feeds poor records to one shared screen and looks for children at the end.
 * The second needs no records and calls the key function directly with a base and an embedded
 * parent.
 */
#include "testsupport/ScreenDataWriter.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/screens/EmbeddedScreen.h"

#include <gtest/gtest.h>

namespace {

std::span<const uint8_t> Bytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

}  // namespace

// Records too short for their head, or whose body is nothing but noise, must
// leave the screen as it was for every subtype, and the dispatcher still
// answers true so that the walk goes on.
TEST(IODispatchTest, EverySubtypeAnswersTrueAndAShortOrNoisyRecordAddsNothing)
{
    CBaseScreen screen(nullptr, 0x60001, 320, 240, nullptr);
    screen.SetScreenType(CGraphic::kScreenTypeBase);
    const QByteArray records[] = {QByteArray(), QByteArray(3, '\x01'), QByteArray(4, '\x02'),
                                  QByteArray("\x05\x00\x06\x00\xFF\xFF\xFF", 7)};
    CGraphicFactory factory;
    for (const QByteArray& record : records) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
        for (int subtype = 0; subtype < 256; ++subtype) {
            bool noPicture = false;
            EXPECT_TRUE(factory._CreateIndirectIOObject(&screen, Bytes(record), uint8_t(subtype),
                                                        reinterpret_cast<uintptr_t>(&screen), 0, noPicture))
                << "subtype " << subtype;
        }
    }
    EXPECT_EQ(screen.GetChildCount(), 0u);
}

TEST(IODispatchTest, TheOrderKeyAndGroupFollowTheScreenAndTheAutoCursorDevice)
{
    CBaseScreen base(nullptr, 0x60001, 320, 240, nullptr);
    CEmbeddedScreen embedded(nullptr, 0x20002, 100, 100, nullptr);
    const auto key = reinterpret_cast<uintptr_t>(&base);
    // The key packs number << 24 and two 12-bit depths. Under a base screen the embedding depth is
    // ignored and the depth sits at bit 12, so 0x1ABC is cut to 0xABC and gives 0xFFABC000; under
    // an embedded screen 0x123 and 0x456 give 0x04123456. The auto cursor turns a non-member into
    // a member of group 0xFF and leaves a member's group alone.
    const struct {
        const CGraphic* parent;
        uint16_t embeddingDepth;
        uint16_t depth;
        uint8_t number;
        uint8_t group;
        bool member;
        bool autoCursor;
        bool expectMember;
        uint8_t expectGroup;
        uint32_t expectKey;
    } cases[] = {
        {&base, 7, 5, 2, 3, true, false, true, 3, 0x02005000},
        {&base, 0, 0x1ABC, 0xFF, 1, true, true, true, 1, 0xFFABC000},
        {&embedded, 0x123, 0x456, 4, 2, true, false, true, 2, 0x04123456},
        {&embedded, 0x1123, 0x2456, 4, 2, false, false, false, 2, 0x04123456},
        {&base, 0, 5, 1, 9, false, true, true, 0xFF, 0x01005000},
    };
    for (const auto& c : cases) {
        const CGraphicFactory::InputOrder order = CGraphicFactory::_MakeInputOrder(
            c.parent, key, c.embeddingDepth, c.depth, c.number, c.group, c.member, c.autoCursor);
        EXPECT_EQ(order.member, c.expectMember) << std::hex << c.expectKey;
        EXPECT_EQ(order.group, c.expectGroup) << std::hex << c.expectKey;
        EXPECT_EQ(order.key, c.expectKey);
    }
}
