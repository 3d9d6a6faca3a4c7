/*
 * Checks that ByteReader and ByteWriter agree on a little-endian byte layout, and how each behaves
 * at the edges of its buffer. The first test sends values through the writer and reads them back
 * in the same order; the others give the reader short, null or oversized requests and check that
 * its failure state sticks. The last test covers the writer alone: cutting, padding, and
 * overwriting after a seek.
 */
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteReader, ReadsLittleEndianFieldsWrittenByTheWriter)
{
    // The data carries no type tags, so the reads below must repeat these writes in the same order
    // and with the same field widths.
    ByteWriter w;
    w.WriteU8(0xAB);
    w.WriteU16(0x1234);
    w.WriteU32(0xDEADBEEF);
    w.WriteU64(0x0102030405060708ull);
    w.WriteF32(1.5f);
    w.WriteF64(-2.25);
    w.WriteUtf16Counted16(QStringLiteral("Héllo"));
    // Two characters in a field of four units take 8 bytes, the rest being zeros; reading the
    // field back drops that padding.
    w.WriteUtf16Field(QStringLiteral("ab"), 4);
    w.WriteByteField("xyz", 5);

    const QByteArray& bytes = w.Data();
    // Byte 0 is the 0xAB written first, so byte 1 is the low half of 0x1234.
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x34);  // low byte first

    ByteReader r(bytes.constData(), static_cast<size_t>(bytes.size()));
    EXPECT_EQ(r.ReadU8(), 0xAB);
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(r.ReadU32(), 0xDEADBEEFu);
    EXPECT_EQ(r.ReadU64(), 0x0102030405060708ull);
    EXPECT_FLOAT_EQ(r.ReadF32(), 1.5f);
    EXPECT_DOUBLE_EQ(r.ReadF64(), -2.25);
    EXPECT_EQ(r.ReadUtf16Counted16(), QStringLiteral("Héllo"));
    EXPECT_EQ(r.ReadUtf16Field(4), QStringLiteral("ab"));
    EXPECT_EQ(r.ReadByteField(5), QByteArray("xyz"));
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.AtEnd());
}

// Every read of a buffer one byte too short fails, yields zero or empty, and
// never touches memory past the end (the buffers are exact heap allocations,
// so AddressSanitizer sees any over-read).
TEST(ByteReader, TruncatedInputsFailWithoutOverRead)
{
    struct Case {
        const char* name;
        size_t need;
        // Returns true when the read gave its failure value; Skip has no value to give, so its
        // case negates the returned bool.
        std::function<bool(ByteReader&)> readIsZero;
    };
    // The counted text never fits: with two or more bytes present the count reads as 0x4141, or
    // 16705 units, which needs 33410 bytes, far more than any buffer tried here.
    const std::vector<Case> cases = {
        {"u16", 2, [](ByteReader& r) { return r.ReadU16() == 0; }},
        {"u32", 4, [](ByteReader& r) { return r.ReadU32() == 0; }},
        {"u64", 8, [](ByteReader& r) { return r.ReadU64() == 0; }},
        {"f64", 8, [](ByteReader& r) { return r.ReadF64() == 0.0; }},
        {"utf16 x3", 6, [](ByteReader& r) { return r.ReadUtf16(3).isEmpty(); }},
        {"counted utf16", 2 + 2 * 0x41, [](ByteReader& r) { return r.ReadUtf16Counted16().isEmpty(); }},
        {"byte field", 7, [](ByteReader& r) { return r.ReadByteField(7).isEmpty(); }},
        {"take", 5, [](ByteReader& r) { return r.Take(5).empty(); }},
        {"skip", 3, [](ByteReader& r) { return !r.Skip(3); }},
    };
    for (const Case& c : cases) {
        // Tries each length short of the need, so u32 runs with 0, 1, 2 and 3 bytes. A fresh
        // reader is made each time because a failure is permanent.
        for (size_t have = 0; have < c.need; ++have) {
            std::vector<uint8_t> heap(have, 0x41);  // counted text: count 0x4141
            ByteReader r(heap.data(), heap.size());
            EXPECT_TRUE(c.readIsZero(r)) << c.name << " with " << have << " bytes";
            EXPECT_TRUE(r.Failed()) << c.name;
            // A failure leaves nothing to read, even where unread bytes were present.
            EXPECT_EQ(r.Remaining(), 0u) << c.name;
            // A failed reader stays failed, even for reads that would fit.
            EXPECT_EQ(r.ReadU8(), 0) << c.name;
        }
    }
}

TEST(ByteReader, ReadBytesZeroFillsOnFailure)
{
    const uint8_t data[3] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    // Filled with 9s so that a zero can only come from the failed read. Even out[0] is cleared,
    // although three source bytes were available.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(r.ReadBytes(out, 4));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(ByteReader, ItemCountsThatOverflowAreRefused)
{
    const uint8_t data[16] = {};
    ByteReader r(data, sizeof data);
    // 4 items of 4 bytes need exactly the 16 available. The next count asks for 2^65 - 4 bytes,
    // which does not fit in 64 bits.
    EXPECT_TRUE(r.NeedItems(4, 4));
    EXPECT_FALSE(r.NeedItems(UINT64_MAX / 2, 4));
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, SeekWithinAndPastTheEnd)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    ByteReader r(data, sizeof data);
    EXPECT_TRUE(r.Seek(3));
    EXPECT_EQ(r.ReadU8(), 4);
    EXPECT_TRUE(r.Seek(0));
    // Bytes 01 02 with the low one first give 0x0201, which shows that the seek went back to the
    // start.
    EXPECT_EQ(r.ReadU16(), 0x0201);
    EXPECT_FALSE(r.Seek(5));
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, NullBufferIsEmpty)
{
    // The claimed length of 100 is ignored when the pointer is null, so the first read fails
    // instead of following it.
    ByteReader r(nullptr, 100);
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_TRUE(r.Failed());
}

TEST(ByteWriter, FieldsAreCutAndPadded)
{
    ByteWriter w;
    w.WriteUtf16Field(QStringLiteral("abcdef"), 3);
    w.WriteByteField("a", 3);
    // The text is cut to 3 units (6 bytes) and "a" is padded to 3 bytes. The explicit length 9 is
    // needed because the expected bytes contain zeros.
    EXPECT_EQ(w.Data(), QByteArray("a\0b\0c\0a\0\0", 9));
    w.Seek(1);
    w.WriteU8('Z');
    EXPECT_EQ(w.Data().left(2), QByteArray("aZ"));
    EXPECT_EQ(w.Size(), 9u);
    // Text written over the end overwrites what lies there and grows the
    // rest, low byte first.
    w.Seek(7);
    // The four bytes 42 01 78 00 start at 7: two replace the old bytes 7 and 8, two extend the
    // data from 9 to 11.
    w.WriteUtf16(QStringLiteral("\u0142x"));
    EXPECT_EQ(w.Data(), QByteArray("aZb\0c\0a\x42\x01x\0", 11));
    EXPECT_EQ(w.Pos(), 11u);
}
