/*
 * Runs a fixed-capacity byte buffer through tables of lambdas: each row gets a fresh buffer,
 * performs one operation and compares the result and the bytes with what the row lists. The buffer
 * is looked at in two ways, up to its size and over its whole storage; the second view shows
 * whether a refused or shrinking operation touched bytes behind the size. Starting states are
 * built with Add, so a fault there shows up across the tests. The edit and assignment tests
 * instead carry one buffer from step to step, and their order matters.
 */
#include "devrun/collector/Buffer.h"

#include "platform/DebugLog.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stops at the size, so bytes that an edit left behind it do not show; Storage is the view for
// those.
Bytes Contents(const CBuffer& b)
{
    return Bytes(b.GetBuffer(), b.GetBuffer() + b.GetSize());
}

// Reads past the size up to the capacity, which lets a test tell "size unchanged" from "nothing
// written". The expectations count on unused storage being zero.
Bytes Storage(const CBuffer& b)
{
    return Bytes(b.GetBuffer(), b.GetBuffer() + b.GetBufferSize());
}

// A buffer of `capacity` bytes holding `contents`.
std::unique_ptr<CBuffer> Filled(int capacity, const Bytes& contents)
{
    auto b = std::make_unique<CBuffer>(capacity);
    // Add's result is dropped: contents longer than the capacity would be refused as a whole and
    // leave the buffer empty. For empty contents the length is 0 and data() may be null.
    b->Add(contents.data(), static_cast<int>(contents.size()));
    return b;
}

// The terminating zero is left out: "31" becomes the two bytes 0x33 0x31.
Bytes Text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// The block forms and BinaryAdd return the new size, so four bytes behind the one already there
// give 5. The single-byte forms return one less than the new size: Add gives 1 and a stuffed 0x10
// gives 2. A caller cannot read both kinds of result the same way.
TEST(Buffer, AppendsInEachForm)
{
    const Bytes pairs = {0x01, 0x02, 0x03, 0x04};
    // An odd length leaves the last byte without a partner; it is appended as it is, giving 02 01
    // 03.
    const Bytes odd = {0x01, 0x02, 0x03};
    const Bytes dle = {0x10, 0x41};
    // Each 0x10 is doubled on its own, also when two stand together, so three bytes grow to five
    // and the size goes from 1 to 6.
    const Bytes dles = {0x10, 0x10, 0x03};
    // BinaryAdd writes the low byte first and fills up with zeros: 0x1234 in three bytes is 34 12
    // 00, and a length of 10 puts two zeros behind the eight bytes of the value.
    struct Case {
        const char* what;
        std::function<int(CBuffer&)> append;
        int result;  // with the buffer holding 0xAA first
        Bytes appended;
    } cases[] = {
        {"Add bytes", [&](CBuffer& b) { return b.Add(pairs.data(), 4); }, 5, pairs},
        {"Add none", [&](CBuffer& b) { return b.Add(pairs.data(), 0); }, 1, {}},
        {"Add byte", [](CBuffer& b) { return b.Add(uint8_t{0x7E}); }, 1, {0x7E}},
        {"ByteSwapAdd pairs", [&](CBuffer& b) { return b.ByteSwapAdd(pairs.data(), 4); }, 5, {0x02, 0x01, 0x04, 0x03}},
        {"ByteSwapAdd odd", [&](CBuffer& b) { return b.ByteSwapAdd(odd.data(), 3); }, 4, {0x02, 0x01, 0x03}},
        {"Add_DLE bytes", [&](CBuffer& b) { return b.Add_DLE(dle.data(), 2); }, 4, {0x10, 0x10, 0x41}},
        {"Add_DLE two DLEs", [&](CBuffer& b) { return b.Add_DLE(dles.data(), 3); }, 6, {0x10, 0x10, 0x10, 0x10, 0x03}},
        {"Add_DLE DLE byte", [](CBuffer& b) { return b.Add_DLE(uint8_t{0x10}); }, 2, {0x10, 0x10}},
        {"Add_DLE plain byte", [](CBuffer& b) { return b.Add_DLE(uint8_t{0x41}); }, 1, {0x41}},
        {"BinaryAdd 4", [](CBuffer& b) { return b.BinaryAdd(0x12345678ul, 4); }, 5, {0x78, 0x56, 0x34, 0x12}},
        {"BinaryAdd 3", [](CBuffer& b) { return b.BinaryAdd(0x1234ul, 3); }, 4, {0x34, 0x12, 0x00}},
        {"BinaryAdd 10", [](CBuffer& b) { return b.BinaryAdd(0x0102030405060708ul, 10); }, 11,
         {8, 7, 6, 5, 4, 3, 2, 1, 0, 0}},
        {"BinaryAdd 0", [](CBuffer& b) { return b.BinaryAdd(0xFFul, 0); }, 1, {}},
    };
    for (const Case& c : cases) {
        CBuffer b(32);
        // A byte already in place shows that the append goes behind the contents, and it keeps a
        // returned size (5) apart from a count of added bytes (4).
        b.Add(uint8_t{0xAA});
        EXPECT_EQ(c.append(b), c.result) << c.what;
        Bytes expected = {0xAA};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(Contents(b), expected) << c.what;
    }
}

// Every append checks the room left; one that does not fit leaves the whole
// storage as it was and shows it in its result.
TEST(Buffer, RefusesWhatDoesNotFitAndKeepsTheBufferAsItWas)
{
    const Bytes two = {0x01, 0x02};
    // The plain byte comes first and would fit. Only the doubled 0x10 raises the need to three
    // bytes where two are free, so the append must work out the stuffed length before it writes
    // 0x41.
    const Bytes dle = {0x41, 0x10};
    // Seven characters for six bytes of storage. Text that is too long is refused whole, unlike
    // assignment from another buffer, which copies as much as fits.
    const Bytes longText = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0};
    // A refusal shows as the unchanged size for the appends, the sums and InsertAt, and as false,
    // cast to 0, for SetAt and RemoveData. The assignment rows return GetSize themselves. A sum
    // needs room for both digits, so one free byte is not enough.
    struct Case {
        const char* what;
        int capacity;
        Bytes contents;
        std::function<int(CBuffer&)> op;
        int result;
    } cases[] = {
        {"Add past the end", 6, {1, 2, 3, 4, 5}, [&](CBuffer& b) { return b.Add(two.data(), 2); }, 5},
        {"Add negative", 6, {1}, [&](CBuffer& b) { return b.Add(two.data(), -3); }, 1},
        {"Add byte when full", 2, {1, 2}, [](CBuffer& b) { return b.Add(uint8_t{9}); }, 2},
        {"ByteSwapAdd past the end", 6, {1, 2, 3, 4, 5}, [&](CBuffer& b) { return b.ByteSwapAdd(two.data(), 2); }, 5},
        {"ByteSwapAdd negative", 6, {1}, [&](CBuffer& b) { return b.ByteSwapAdd(two.data(), -1); }, 1},
        {"Add_DLE with room for half a pair", 6, {1, 2, 3, 4, 5}, [](CBuffer& b) { return b.Add_DLE(uint8_t{0x10}); }, 5},
        {"Add_DLE whose stuffing overflows", 6, {1, 2, 3, 4}, [&](CBuffer& b) { return b.Add_DLE(dle.data(), 2); }, 4},
        {"BinaryAdd past the end", 6, {1, 2, 3, 4}, [](CBuffer& b) { return b.BinaryAdd(0xFFFFFFul, 3); }, 4},
        {"CalculateSum with one byte of room", 6, {2, 3, 4, 5, 6}, [](CBuffer& b) { return b.CalculateSum(); }, 5},
        {"CalculateSumFromTo when full", 3, {2, 3, 4}, [](CBuffer& b) { return b.CalculateSumFromTo(0, 3); }, 3},
        {"CalculateSumFromTo_DLE when full", 3, {2, 3, 4}, [](CBuffer& b) { return b.CalculateSumFromTo_DLE(0, 2); }, 3},
        {"InsertAt past the end", 6, {1, 2, 3, 4, 5}, [&](CBuffer& b) { return b.InsertAt(1, two.data(), 2); }, 5},
        {"InsertAt beyond the size", 8, {1, 2}, [&](CBuffer& b) { return b.InsertAt(3, two.data(), 2); }, 2},
        {"InsertAt before the start", 8, {1, 2}, [&](CBuffer& b) { return b.InsertAt(-1, two.data(), 2); }, 2},
        {"SetAt past the storage", 4, {1, 2}, [&](CBuffer& b) { return int(b.SetAt(3, two.data(), 2)); }, 0},
        {"SetAt before the start", 4, {1, 2}, [&](CBuffer& b) { return int(b.SetAt(-1, two.data(), 2)); }, 0},
        {"RemoveData past the size", 8, {1, 2, 3}, [](CBuffer& b) { return int(b.RemoveData(2, 2)); }, 0},
        {"RemoveData negative", 8, {1, 2, 3}, [](CBuffer& b) { return int(b.RemoveData(1, -1)); }, 0},
        {"text longer than the storage", 6, {1, 2, 3}, [&](CBuffer& b) { b = longText.data(); return b.GetSize(); }, 3},
        {"byte into no storage", 0, {}, [](CBuffer& b) { b = uint8_t{7}; return b.GetSize(); }, 0},
        {"Add into no storage", 0, {}, [&](CBuffer& b) { return b.Add(two.data(), 2); }, 0},
        {"sum into no storage", 0, {}, [](CBuffer& b) { return b.CalculateSumFromTo_DLE(0, 5); }, 0},
    };
    QStringList lines;
    const platform::DebugSink old = platform::SetDebugSink([&](const QString& l) { lines << l; });
    for (const Case& c : cases) {
        auto b = Filled(c.capacity, c.contents);
        // The whole storage is compared, because an operation that wrote some bytes and then left
        // the size alone would pass the size check.
        const Bytes before = Storage(*b);
        EXPECT_EQ(c.op(*b), c.result) << c.what;
        EXPECT_EQ(b->GetSize(), static_cast<int>(c.contents.size())) << c.what;
        EXPECT_EQ(Storage(*b), before) << c.what;
    }
    // The sink refers to the local list and must be gone before that list is. The checks in the
    // loop are EXPECTs, which do not return early and so cannot skip this line.
    platform::SetDebugSink(old);
    // The numbers are the size and the capacity of the refusing buffer; contains() wants the whole
    // line to match.
    EXPECT_TRUE(lines.contains("Frame buffer: append refused at 5 of 6 bytes.")) << lines.join('\n').toStdString();
}

// CalculateSum leaves out byte 0: 02 30 31 gives 0x30 + 0x31 = 0x61, appended as the characters
// '6' and '1'. CalculateSumFromTo stops before its end index, while the DLE form includes it. Ends
// outside the buffer are cut, not refused: -4 to 1000 over 01 02 gives 03.
TEST(Buffer, ChecksumsAreTwoUpperCaseHexDigitsOfTheByteSum)
{
    // In the DLE form a 0x10 counts only as the second of a pair. 10 10 41 gives 0x10 + 0x41 =
    // 0x51, a single 10 before 41 adds nothing, and of three in a row the third opens a new pair
    // and is left out.
    struct Case {
        const char* what;
        Bytes contents;
        std::function<int(CBuffer&)> sum;
        const char* digits;
    } cases[] = {
        {"sum from byte 1", {0x02, 0x30, 0x31}, [](CBuffer& b) { return b.CalculateSum(); }, "61"},
        {"one byte only", {0x02}, [](CBuffer& b) { return b.CalculateSum(); }, "00"},
        {"empty buffer", {}, [](CBuffer& b) { return b.CalculateSum(); }, "00"},
        {"wraps at 8 bits", {0x02, 0xFF, 0x02}, [](CBuffer& b) { return b.CalculateSum(); }, "01"},
        {"letters upper case", {0x00, 0xAB}, [](CBuffer& b) { return b.CalculateSum(); }, "AB"},
        {"from to excludes to", {0x01, 0x02, 0x04, 0x08}, [](CBuffer& b) { return b.CalculateSumFromTo(1, 3); }, "06"},
        {"empty range", {0x01, 0x02}, [](CBuffer& b) { return b.CalculateSumFromTo(2, 1); }, "00"},
        {"range cut to the storage", {0x01, 0x02}, [](CBuffer& b) { return b.CalculateSumFromTo(-4, 1000); }, "03"},
        {"DLE range includes to", {0x01, 0x02, 0x04}, [](CBuffer& b) { return b.CalculateSumFromTo_DLE(0, 2); }, "07"},
        {"stuffed DLE counts once", {0x02, 0x10, 0x10, 0x41}, [](CBuffer& b) { return b.CalculateSumFromTo_DLE(1, 3); }, "51"},
        {"lone DLE is left out", {0x10, 0x41}, [](CBuffer& b) { return b.CalculateSumFromTo_DLE(0, 1); }, "41"},
        {"DLEs alternate", {0x10, 0x10, 0x10}, [](CBuffer& b) { return b.CalculateSumFromTo_DLE(0, 2); }, "10"},
    };
    for (const Case& c : cases) {
        auto b = Filled(32, c.contents);
        const int size = static_cast<int>(c.contents.size());
        // The result is the size with both digits included.
        EXPECT_EQ(c.sum(*b), size + 2) << c.what;
        Bytes expected = c.contents;
        expected.push_back(static_cast<uint8_t>(c.digits[0]));
        expected.push_back(static_cast<uint8_t>(c.digits[1]));
        EXPECT_EQ(Contents(*b), expected) << c.what;
    }
}

// The payload holds four 0x10 bytes, so stuffing turns 6 bytes into 10. Its plain sum is 4 * 0x10
// + 0x01 + 0xF0 = 0x131.
TEST(Buffer, DleStuffingAndTheDleSumGiveThePayloadSum)
{
    const Bytes payload = {0x10, 0x01, 0x10, 0x10, 0xF0, 0x10};
    CBuffer frame(64);
    frame.Add(uint8_t{0x10});
    frame.Add(uint8_t{0x02});
    // Taken behind the two header bytes, so that they stay out of the sum.
    const int start = frame.GetSize();
    const int end = frame.Add_DLE(payload.data(), static_cast<int>(payload.size()));
    EXPECT_EQ(end - start, 10);
    // The end index is included here, hence end - 1 for the last payload byte.
    frame.CalculateSumFromTo_DLE(start, end - 1);

    CBuffer plain(64);
    // CalculateSum skips byte 0, so a filler stands there; without it the first 0x10 would be lost
    // and the digits would be 21.
    plain.Add(uint8_t{0});
    plain.Add(payload.data(), static_cast<int>(payload.size()));
    plain.CalculateSum();
    const Bytes framed = Contents(frame);
    const Bytes unstuffed = Contents(plain);
    // Guards the end() - 2 below, which must not reach before the first byte.
    ASSERT_GE(framed.size(), 2u);
    EXPECT_EQ(Bytes(framed.end() - 2, framed.end()), Text("31"));  // 0x131 cut to 8 bits
    EXPECT_EQ(Bytes(unstuffed.end() - 2, unstuffed.end()), Text("31"));
}

// The steps build on one another, so each expectation starts from the bytes the step before left.
TEST(Buffer, EditsInPlace)
{
    auto b = Filled(8, {1, 2, 3, 4, 5});
    // Removing closes the gap and clears the bytes set free at the end, which the whole-storage
    // check shows.
    EXPECT_TRUE(b->RemoveData(0, 3));
    EXPECT_EQ(Storage(*b), Bytes({4, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b->GetSize(), 2);

    const Bytes gap = {7, 8};
    EXPECT_EQ(b->InsertAt(1, gap.data(), 2), 4);
    EXPECT_EQ(Contents(*b), Bytes({4, 7, 8, 5}));
    EXPECT_EQ(b->InsertAt(4, gap.data(), 2), 6);  // at the end
    EXPECT_EQ(Contents(*b), Bytes({4, 7, 8, 5, 7, 8}));
    EXPECT_TRUE(b->RemoveData(2, 3));
    EXPECT_EQ(Storage(*b), Bytes({4, 7, 8, 0, 0, 0, 0, 0}));

    const Bytes patch = {9, 9};
    // SetAt is bounded by the storage, not by the size, and never raises the size: index 3 takes a
    // 9 while the size stays 3.
    EXPECT_TRUE(b->SetAt(2, patch.data(), 2));
    EXPECT_EQ(b->GetSize(), 3);
    EXPECT_EQ(Storage(*b), Bytes({4, 7, 9, 9, 0, 0, 0, 0}));

    b->ResetMemory();
    EXPECT_EQ(b->GetSize(), 0);
    EXPECT_EQ(Storage(*b), Bytes(8, 0));
}

// Text and single bytes clear the rest of the storage; assignment from another buffer leaves the
// bytes behind the copied ones as they were.
TEST(Buffer, AssignmentsReplaceTheContents)
{
    auto b = Filled(8, {1, 2, 3, 4, 5, 6});
    const Bytes text = {'H', 'i', 0};
    *b = text.data();
    EXPECT_EQ(Storage(*b), Bytes({'H', 'i', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b->GetSize(), 2);
    *b = uint8_t{0x7F};
    EXPECT_EQ(Storage(*b), Bytes({0x7F, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b->GetSize(), 1);

    // From a larger buffer as much as fits; the smaller one keeps its tail.
    auto small = Filled(4, {9, 9, 9, 9});
    // Leaves 9 9 as contents with 5 5 behind the size, so the copy has to replace both and raise
    // the size from 2 to 4.
    small->RemoveData(2, 2);
    small->SetAt(2, Bytes({5, 5}).data(), 2);
    auto large = Filled(8, {1, 2, 3, 4, 5, 6});
    *small = *large;
    EXPECT_EQ(Contents(*small), Bytes({1, 2, 3, 4}));
    auto shorter = Filled(8, {1});
    auto target = Filled(4, {7, 7, 7, 7});
    *target = *shorter;
    EXPECT_EQ(target->GetSize(), 1);
    // One byte is copied and the three 7s stay behind the new size.
    EXPECT_EQ(Storage(*target), Bytes({1, 7, 7, 7}));

    CBuffer none;
    EXPECT_EQ(none.GetBufferSize(), 0);
    // Without storage nothing fits, so the copy is cut to zero bytes.
    none = *large;
    EXPECT_EQ(none.GetSize(), 0);
}

}  // namespace
