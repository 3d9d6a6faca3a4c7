/*
 * Pins down the byte form CKadArchive gives to numbers and strings, and how an archive behaves
 * after an error. An archive built without arguments stores in memory, one built from bytes reads,
 * and one built on a device stores through a small buffer. Stored text is compared with literal
 * hex and read back; hand-made bytes cover the other accepted forms. An error sticks in its
 * archive, so each case starts with a new one.
 */
#include "kadkit/KadArchive.h"

#include "kadkit/tests/QtPrint.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two hex digits make one byte, in stored order, so numbers read low byte first: "2c01" is 0x012C,
// or 300.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Stored(const QString& text)
{
    CKadArchive ar;
    ar.WriteString(text);
    return ar.Data();
}

TEST(KadArchive, StringLengthsTakeTheShortestForm)
{
    struct Case {
        qsizetype length;
        QByteArray head;  // the bytes before the text
    };
    // The lengths sit on both sides of each switch. After the mark FF FE FF one byte holds up to
    // 254; 255 would be FF, the escape to a 16-bit length. 0xFFFD is the last to fit there, since
    // FFFE belongs to the mark and FFFF escapes to 32 bits: 70000 is 0x00011170, stored as 70 11
    // 01 00.
    const std::vector<Case> cases = {
        {0, Hex("fffeff00")},
        {1, Hex("fffeff01")},
        {254, Hex("fffefffe")},
        {255, Hex("fffeffffff00")},
        {300, Hex("fffeffff2c01")},
        {0xFFFD, Hex("fffefffffdff")},
        {0xFFFE, Hex("fffeffffffff" "feff0000")},
        {70000, Hex("fffeffffffff" "70110100")},
    };
    for (const Case& c : cases) {
        const QString text(c.length, QChar(u'\u00e9'));
        const QByteArray bytes = Stored(text);
        EXPECT_EQ(bytes.left(c.head.size()).toHex(), c.head.toHex()) << c.length;
        ASSERT_EQ(bytes.size(), c.head.size() + 2 * c.length) << c.length;
        if (c.length > 0) {
            EXPECT_EQ(bytes.mid(c.head.size(), 2), Hex("e900")) << c.length;  // UTF-16LE, no terminator
        }

        CKadArchive in(bytes);
        EXPECT_EQ(in.ReadString(), text) << c.length;
        EXPECT_TRUE(in.IsOk()) << c.length;
        EXPECT_EQ(in.Remaining(), 0u) << c.length;
    }
}

TEST(KadArchive, SingleByteAndEscapedFormsAreReadToo)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const QByteArray longAnsi(300, 'x');
    // Without the wide mark a character is one byte, and E9 becomes U+00E9. A long form is
    // accepted even for a length of 1. Wide lengths count UTF-16 units, so the surrogate pair has
    // length 2 though it is one character.
    const std::vector<Case> cases = {
        {"single-byte", Hex("05") + "caf\xe9!", QString::fromUtf16(u"caf\u00e9!")},
        {"single-byte empty", Hex("00"), QString()},
        {"single-byte 16-bit length", Hex("ff2c01") + longAnsi, QString(300, 'x')},
        {"single-byte 32-bit length", Hex("ffffff03000000") + "abc", QStringLiteral("abc")},
        {"wide 32-bit length", Hex("fffeffffffff02000000") + Hex("41004200"), QStringLiteral("AB")},
        {"wide 64-bit length", Hex("fffeffffffffffffffff0100000000000000") + Hex("4300"), QStringLiteral("C")},
        {"surrogate pair", Hex("fffeff02") + Hex("34d81edd"), QString::fromUtf16(u"\U0001D11E")},
    };
    for (const Case& c : cases) {
        CKadArchive in(c.bytes);
        EXPECT_EQ(in.ReadString(), c.text) << c.name;
        EXPECT_TRUE(in.IsOk()) << c.name;
        EXPECT_EQ(in.Remaining(), 0u) << c.name;
    }
}

// Every length is checked against what is left before anything is
// allocated: a hostile 64-bit length fails at once, and each cut of a valid
// string fails without reading past the end.
TEST(KadArchive, ShortOrHostileStringsFailAsEndOfFile)
{
    // The wide length 3 needs 6 bytes and finds 4. The 64-bit length is 0x7FFFFFFFFFFFFFFF units,
    // and twice that does not fit a signed 64-bit number, so the check must not rely on such a
    // product.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"huge 64-bit wide length", Hex("fffeffffffffffffffffffffffffffffff7f") + Hex("4100")},
        {"huge 32-bit single-byte length", Hex("fffffffeffffff") + "a"},
        {"wide length one unit short", Hex("fffeff03") + Hex("41004200")},
        {"odd byte of a wide unit", Hex("fffeff01") + Hex("41")},
        {"single-byte length short", Hex("0a") + "abc"},
        {"mark only", Hex("fffe")},
        {"nothing", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        CKadArchive in(bytes);
        EXPECT_TRUE(in.ReadString().isEmpty()) << name;
        EXPECT_EQ(in.GetError(), CKadArchive::endOfFile) << name;
        EXPECT_EQ(in.ReadU32(), 0u) << name;  // stays failed
    }

    const QByteArray full = Stored(QString(300, 'q'));
    // The string takes 6 bytes of head and 600 of text. The odd step cuts between units, as at 14,
    // and inside them, as at 7.
    for (qsizetype cut = 0; cut < full.size(); cut += 7) {
        CKadArchive in(full.left(cut));
        in.ReadString();
        EXPECT_EQ(in.GetError(), CKadArchive::endOfFile) << cut;
    }
}

// Seeded noise, biased towards the escape bytes, through the whole item-head
// reader: every outcome is a clean read or a failed archive (the sanitizers
// see any over-read).
TEST(KadArchive, NoiseNeverReadsPastTheEnd)
{
    // The fixed seed makes a failing round repeatable. The upper half of the state is used because
    // the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(static_cast<qsizetype>(next() % 40), Qt::Uninitialized);
        for (char& b : bytes)
            b = static_cast<char>(next() % 3 == 0 ? 0xFF : next() & 0xFF);
        CKadArchive in(bytes);
        if (round % 2 == 0) {  // half the rounds start with the strings
            in.ReadU32();
            in.ReadU64();
        }
        const QString name = in.ReadString();
        in.ReadString();
        // A character takes at least one stored byte, so a longer name could not have come from
        // the data.
        EXPECT_LE(static_cast<size_t>(name.size()), static_cast<size_t>(bytes.size())) << round;
        EXPECT_TRUE(in.IsOk() || in.GetError() == CKadArchive::endOfFile) << round;
    }
}

TEST(KadArchive, OperationsAgainstTheDirectionFail)
{
    CKadArchive out;
    out.ReadU8();
    EXPECT_EQ(out.GetError(), CKadArchive::badMode);
    // The earlier error blocks this write, although storing is the archive's own direction.
    out.WriteU32(1);
    EXPECT_TRUE(out.Data().isEmpty());

    CKadArchive in(Hex("01020304"));
    in.WriteString(QStringLiteral("x"));
    EXPECT_EQ(in.GetError(), CKadArchive::badMode);
    EXPECT_EQ(in.ReadU32(), 0u);
}

// An archive over a device writes the bytes an archive in memory collects,
// in order, holding back no more than a small buffer; a device that does not
// take them fails the archive.
TEST(KadArchive, AnArchiveOverADeviceWritesWhatOneInMemoryCollects)
{
    const QByteArray block(200 * 1024, 'B');
    const auto write = [&block](CKadArchive& ar) {
        ar.WriteU32(0x01020304);
        ar.WriteString(QStringLiteral("name"));
        for (int i = 0; i < 20000; ++i)
            ar.WriteU64(static_cast<uint64_t>(i));
        ar.WriteBytes(block);
        ar.WriteU8(7);
        ar.WriteBytes(QByteArray(100, 'b'));
    };
    CKadArchive memory;
    write(memory);
    QBuffer device;
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    CKadArchive streamed(&device);
    write(streamed);
    EXPECT_LT(device.data().size(), memory.Data().size()) << "the last bytes are held back";
    // The writes around the block come to about 160 KB, less than the block itself, so this size
    // is reached only if block bytes have gone to the device.
    EXPECT_GT(device.data().size(), block.size()) << "the large block went on at once";
    EXPECT_TRUE(streamed.Flush());
    EXPECT_TRUE(streamed.IsOk());
    EXPECT_EQ(device.data(), memory.Data());

    QBuffer readOnly;
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    CKadArchive refused(&readOnly);
    // Four bytes fit the buffer, so the refusal first shows at Flush; the large block below fails
    // inside WriteBytes.
    refused.WriteU32(1);
    EXPECT_TRUE(refused.IsOk()) << "held back so far";
    EXPECT_FALSE(refused.Flush());
    EXPECT_EQ(refused.GetError(), CKadArchive::writeFailed);
    CKadArchive refusedBlock(&readOnly);
    refusedBlock.WriteBytes(block);
    EXPECT_EQ(refusedBlock.GetError(), CKadArchive::writeFailed);
}

}  // namespace
