/*
 * Checks the binary file record both ways: what Build writes must come back from Parse unchanged
 * apart from an overlong name, and hand-made records whose length fields may disagree with their
 * content must be accepted or refused as a whole. Record makes the second kind, writing the
 * announced name length independently of the name bytes it appends.
 */
#include "linkwell/link/LinkFileInfo.h"

#include "platform/ByteWriter.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A record as a peer may send it: the fixed part, a name of `nameBytes`
// announced bytes (of which `name` is given), and optional trailing bytes.
Bytes Record(uint16_t nameBytes, const Bytes& name, const Bytes& trailing = {})
{
    platform::ByteWriter out;
    // The fixed part takes 4 + 1 + 3 * 4 + 2 = 19 bytes; its last field counts the name in bytes,
    // not characters.
    out.WriteU32(70000);
    out.WriteU8(1);
    out.WriteU32(10);
    out.WriteU32(20);
    out.WriteU32(30);
    out.WriteU16(nameBytes);
    const std::span<const uint8_t> head = out.Bytes();
    Bytes record(head.begin(), head.end());
    record.insert(record.end(), name.begin(), name.end());
    record.insert(record.end(), trailing.begin(), trailing.end());
    return record;
}

TEST(LinkFileInfo, ASentRecordReadsBackAndLongNamesAreCut)
{
    linkwell::LinkFileInfo info;
    info.size = 123456;
    info.attributes = 1;
    info.created = 1;
    info.modified = 2;
    info.accessed = 3;
    info.name = QStringLiteral("pr\u00f6ject.zip");
    const Bytes record = info.Build();
    ASSERT_EQ(record.size(), 19u + 2u * 11u);
    const auto back = linkwell::LinkFileInfo::Parse(record);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, info.name);
    EXPECT_EQ(back->size, 123456u);
    EXPECT_EQ(back->modified, 2u);
    EXPECT_TRUE(back->extension.empty());

    // A name is its units, a leading byte-order mark included.
    info.name = QString(QChar(0xFEFF)) + QStringLiteral("x");
    const auto marked = linkwell::LinkFileInfo::Parse(info.Build());
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->name, info.name);

    // An overlong name is shortened on the round trip, not refused.
    info.name = QString(200, QLatin1Char('n'));
    const auto cut = linkwell::LinkFileInfo::Parse(info.Build());
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->name.size(), linkwell::LinkFileInfo::kMaxSentName);
}

TEST(LinkFileInfo, ReceivedRecordsAreCheckedAgainstTheirOwnLength)
{
    const Bytes ab{'a', 0, 'b', 0};
    struct Case {
        const char* what;
        Bytes record;
        bool accepted;
        // Compared only when the record is accepted.
        Bytes extension;
    };
    // Ten bytes follow the name in the extension cases: {3, 0} is a low-byte-first length of 3, so
    // 7, 8, 9 are taken and the zeros ignored, while {0xFF, 0x7F} announces 32767 with eight bytes
    // left. Eight trailing bytes are too few to be read as an extension, so 0xEEEE is not taken
    // for a length. 520 name bytes are 260 characters, one over the limit, and 18 bytes are one
    // short of the fixed part.
    const Case cases[] = {
        {"plain name", Record(4, ab), true, {}},
        {"a few bytes behind the name are no extension", Record(4, ab, Bytes(8, 0xEE)), true, {}},
        {"extension", Record(4, ab, {3, 0, 7, 8, 9, 0, 0, 0, 0, 0}), true, {7, 8, 9}},
        {"extension longer than the record", Record(4, ab, {0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}), false, {}},
        {"name longer than the record", Record(40, ab), false, {}},
        {"odd name length", Record(3, {'a', 0, 'b'}), false, {}},
        {"empty name", Record(0, {}), false, {}},
        {"name over 259 characters", Record(520, Bytes(520, 'x')), false, {}},
        {"short fixed part", Bytes(18, 0), false, {}},
    };
    for (const Case& c : cases) {
        const auto info = linkwell::LinkFileInfo::Parse(c.record);
        EXPECT_EQ(info.has_value(), c.accepted) << c.what;
        // A record accepted by mistake has already failed above; its contents have no expected
        // values to check.
        if (info && c.accepted) {
            EXPECT_EQ(info->name, QStringLiteral("ab")) << c.what;
            EXPECT_EQ(info->extension, c.extension) << c.what;
        }
    }
}

}  // namespace
