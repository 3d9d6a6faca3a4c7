/*
 * Converts text between code page bytes and UTF-16 with CUnicode, using small pages made in
 * memory, and checks results, return values and untouched memory. A page is loaded by Initialize,
 * from a path or from bytes, and then read with ToUnicode or written with ToMultiByte. Conversions
 * to bytes mostly run as tables of cases through RunToBytes. The last tests damage good files one
 * field at a time and expect a refusal that also discards the page loaded before.
 */
#include "kernit/resources/Unicode.h"
#include "platform/DebugLog.h"
#include "testsupport/CodePageWriter.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::kCodePageHeaderSize;
using testsupport::kCodePageRegionSizeOffset;

namespace {

// The explicit size keeps zero bytes. Lists also avoid literals such as "\xC1B", where the B would
// be read as part of the hex escape.
QByteArray Raw(std::initializer_list<uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(bytes)), static_cast<qsizetype>(bytes.size()));
}

// One ToMultiByte call and what it must leave behind. A bufferSize of 0 is a size query, made with
// a null buffer. A result of -1 means the buffer was too short, and written then holds what still
// fitted.
struct ToBytes {
    const char* what;
    int flags;
    std::u16string text;
    int bufferSize;
    int result;
    QByteArray written;
    int usedDefault = -1;  // -1: no flag pointer passed
    const char* defaultChar = nullptr;
};

// Runs the cases against a converter; the buffer is checked byte for byte,
// so a write past the reported bytes or past the buffer shows.
void RunToBytes(const CUnicode& page, const std::vector<ToBytes>& cases)
{
    for (const ToBytes& c : cases) {
        SCOPED_TRACE(c.what);
        // The real buffer has 16 bytes however small the size passed, so a write past that size
        // lands in the 0xEE fill and is seen.
        QByteArray buffer(16, '\xEE');
        // 7 is neither 0 nor 1, so a flag left unwritten fails.
        int used = 7;
        const int result = page.ToMultiByte(c.flags, c.text.data(), static_cast<int>(c.text.size()),
                                            c.bufferSize ? buffer.data() : nullptr, c.bufferSize, c.defaultChar,
                                            c.usedDefault >= 0 ? &used : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(buffer.left(c.written.size()), c.written);
        EXPECT_EQ(buffer.mid(c.written.size()), QByteArray(16 - c.written.size(), '\xEE'));
        if (c.usedDefault >= 0) {
            EXPECT_EQ(used, c.usedDefault);
        }
    }
}

class CodePageFile : public testing::Test {
protected:
    QString Save(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("%1.cpg").arg(++m_files));
        EXPECT_TRUE(testsupport::SaveBytes(path, bytes));
        return path;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(CodePageFile, SingleBytePageBothWays)
{
    CUnicode page;
    ASSERT_TRUE(page.Initialize(9001, Save(testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(1)))));
    EXPECT_EQ(page.GetCodePage(), 9001u);  // the number given counts, not the file's
    EXPECT_EQ(page.GetCharSize(), 1u);

    // A zero byte ends the text even if the length goes on: of these three bytes only A is
    // converted.
    EXPECT_EQ(page.ToUnicode("A\0B", 3), QStringLiteral("A"));
    EXPECT_EQ(page.ToUnicode("\x80\xBF\xC1z", 4), QString::fromUtf8("\u0410\u044F\u00C1z"));
    EXPECT_EQ(page.ToUnicode(nullptr, 4), QString());

    // With WC_COMPOSITECHECK, A and U+0301 join into U+00C1 and give the single byte 0xC1. W and
    // U+0301 have no joined form in the page, so the other flags decide: without them each
    // character is converted alone and gives "W?", WC_DEFAULTCHAR puts one "?" for the pair, and
    // WC_DISCARDNS drops the accent and leaves the used-default flag at 0.
    RunToBytes(page, {
        {"fits", 0, u"ABCDE", 8, 5, "ABCDE"},
        {"buffer short", 0, u"ABCDE", 3, -1, "ABC"},
        {"size only", 0, u"ABCDE", 0, 5, ""},
        {"page letters", 0, u"\u0410\u00C1", 4, 2, Raw({0x80, 0xC1})},
        {"no code: file default", 0, u"A\u03A9", 4, 2, "A?"},
        {"used-default flag", 0, u"A\u03A9", 4, 2, "A?", 1},
        {"used-default flag, all mapped", 0, u"AB", 4, 2, "AB", 0},
        {"default character given", 0, u"\u03A9B", 4, 2, "*B", -1, "*"},
        {"composed and representable", WC_COMPOSITECHECK, u"A\u0301B", 4, 2, Raw({0xC1, 'B'})},
        {"composed, size only", WC_COMPOSITECHECK, u"A\u0301B", 0, 2, ""},
        {"composed not in the page", WC_COMPOSITECHECK, u"W\u0301", 4, 2, "W?", 1},
        {"composed not in the page, default", WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"W\u0301", 4, 1, "?", 1},
        {"composed not in the page, discard", WC_COMPOSITECHECK | WC_DISCARDNS, u"W\u0301", 4, 1, "W", 0},
        {"composed pair fills the buffer", WC_COMPOSITECHECK, u"A\u0301", 1, 1, Raw({0xC1})},
        {"no pair", WC_COMPOSITECHECK, u"AB", 4, 2, "AB"},
    });
}

TEST_F(CodePageFile, ToMultiByteWithTerminatorLength)
{
    CUnicode page;
    ASSERT_TRUE(page.Initialize(1, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(1))));
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    // Length -1 converts up to and including the terminator, so AB gives 3 bytes and the fourth
    // stays x. A negative buffer size, or a null buffer with a size, gives 0.
    EXPECT_EQ(page.ToMultiByte(0, u"AB", -1, buffer, 8), 3);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("AB\0x", 4));
    EXPECT_EQ(page.ToMultiByte(0, u"AB", 2, buffer, -1), 0);
    EXPECT_EQ(page.ToMultiByte(0, u"AB", 2, nullptr, 4), 0);
}

TEST_F(CodePageFile, DoubleBytePageBothWays)
{
    CUnicode page;
    ASSERT_TRUE(page.Initialize(9002, Save(testsupport::WriteCodePageFile(testsupport::SyntheticDoubleBytePage(2)))));
    EXPECT_EQ(page.GetCharSize(), 2u);

    EXPECT_EQ(page.ToUnicode("A\x81\x40\x82\x41z", 6), QString::fromUtf8("A\u4E00\u3042z"));
    EXPECT_EQ(page.ToUnicode("A\x81", 2), QStringLiteral("A"));  // lead byte without trail
    EXPECT_EQ(page.ToUnicode("\x81\x41\0\x81\x40", 5), QString::fromUtf8("\u4E01"));

    // A two-byte code is written whole or not at all. With two bytes of room, A takes one, the
    // next code needs two, and the result is -1 with only A written.
    RunToBytes(page, {
        {"two-byte codes, high byte first", 0, u"A\u4E00\u3042", 8, 5, Raw({'A', 0x81, 0x40, 0x82, 0x41})},
        {"size only", 0, u"A\u4E00\u3042", 0, 5, ""},
        {"two-byte code does not fit", 0, u"A\u4E00", 2, -1, "A"},
        {"buffer full", 0, u"\u4E00B", 2, -1, Raw({0x81, 0x40})},
        {"no code", 0, u"\u03A9", 4, 1, "?", 1},
        {"two-byte default given", 0, u"\u03A9", 4, 2, Raw({0x81, 0x40}), 1, "\x81\x40"},
        {"one-byte default given", 0, u"\u03A9", 4, 1, "#", 1, "#"},
        {"composed hiragana", WC_COMPOSITECHECK, u"\u304B\u3099", 4, 2, Raw({0x82, 0x4B})},
        {"composed, size only", WC_COMPOSITECHECK, u"\u304B\u3099A", 0, 3, ""},
    });
}

TEST_F(CodePageFile, WithoutReverseTablesOnlyReads)
{
    CUnicode page;
    ASSERT_TRUE(page.Initialize(7, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(7), false)));
    EXPECT_EQ(page.ToUnicode("\x80", 1), QString::fromUtf8("\u0410"));
    char buffer[4] = {};
    // Without reverse tables even the size query below gives 0.
    EXPECT_EQ(page.ToMultiByte(0, u"A", 1, buffer, 4), 0);
    EXPECT_EQ(page.ToMultiByte(0, u"A", 1, buffer, 0), 0);
}

TEST_F(CodePageFile, MissingFileIsRefused)
{
    CUnicode page;
    EXPECT_FALSE(page.Initialize(5, m_dir.filePath(QStringLiteral("5.cpg"))));
    EXPECT_EQ(page.GetCodePage(), 5u);
    EXPECT_EQ(page.ToUnicode("A", 1), QString());
}

// A file that is short, or whose sizes or table indexes point outside it, is
// refused as a whole and read no further.
struct BadFile {
    const char* what;
    bool doubleByte;
    std::function<void(QByteArray&)> spoil;
};

void PutU32(QByteArray& bytes, qsizetype at, uint32_t v)
{
    qToLittleEndian(v, bytes.data() + at);
}

uint32_t RegionSize(const QByteArray& bytes)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + kCodePageRegionSizeOffset);
}

TEST_F(CodePageFile, BadFilesAreRefused)
{
    // Each entry spoils one field of a good file. In a double-byte page the last 256 bytes of the
    // region hold one entry per lead byte, so 0x90 can be pointed at a table that is not there. A
    // size of 510 is one two-byte entry short of 256.
    const BadFile cases[] = {
        {"header short", false, [](QByteArray& b) { b.truncate(kCodePageHeaderSize - 1); }},
        {"no table", false, [](QByteArray& b) { b.truncate(kCodePageHeaderSize); }},
        {"table past the end", false, [](QByteArray& b) { PutU32(b, kCodePageRegionSizeOffset, 0xFFFFFFF0u); }},
        {"table too small", false, [](QByteArray& b) { PutU32(b, kCodePageRegionSizeOffset, 510); }},
        {"double-byte table too small", true, [](QByteArray& b) { PutU32(b, kCodePageRegionSizeOffset, 700); }},
        {"reverse tables cut", false, [](QByteArray& b) { b.truncate(b.size() - 1); }},
        {"low table past the end", false,
         [](QByteArray& b) { PutU32(b, kCodePageHeaderSize + RegionSize(b), 0x7FFFFFFFu); }},
        {"high index past the low table", false,
         [](QByteArray& b) {
             const uint32_t region = RegionSize(b);
             const uint32_t lowSize = qFromLittleEndian<uint32_t>(b.constData() + kCodePageHeaderSize + region);
             // The reverse part starts after the region with 16 bytes of its own, the low table's
             // size first; the low table follows, then the high table with two bytes per entry.
             const qsizetype high = kCodePageHeaderSize + region + 16 + lowSize;
             b[high + 2 * 0x41] = '\xFF';  // entry of high byte 0x41
             b[high + 2 * 0x41 + 1] = '\xFF';
         }},
        {"lead index past the table", true,
         [](QByteArray& b) { b[kCodePageHeaderSize + RegionSize(b) - 256 + 0x90] = 3; }},
        {"double-byte high table too small", true,
         [](QByteArray& b) { PutU32(b, kCodePageHeaderSize + RegionSize(b) + 4, 510); }},
        {"double-byte reverse tables cut", true, [](QByteArray& b) { b.truncate(b.size() - 13); }},
        {"double-byte low table past the end", true,
         [](QByteArray& b) { PutU32(b, kCodePageHeaderSize + RegionSize(b), 0xFFFFFFFFu); }},
    };
    QStringList logged;
    const auto old = platform::SetDebugSink([&](const QString& line) { logged << line; });
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = testsupport::WriteCodePageFile(c.doubleByte ? testsupport::SyntheticDoubleBytePage(3)
                                                                       : testsupport::SyntheticSingleBytePage(3));
        c.spoil(bytes);
        CUnicode page;
        // A good page is loaded first, so the empty results further down prove that the refusal
        // cleared it.
        ASSERT_TRUE(page.Initialize(3, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(3))));
        logged.clear();
        // Read from a file: exactly its bytes on the heap, so an over-read shows.
        EXPECT_FALSE(page.Initialize(3, Save(bytes)));
        EXPECT_EQ(logged.size(), 1);
        // The earlier file is gone too.
        EXPECT_EQ(page.ToUnicode("A", 1), QString());
        char buffer[4] = {};
        EXPECT_EQ(page.ToMultiByte(0, u"A", 1, buffer, 4), 0);
    }
    // The sink writes to the local list, so the old one is put back before that list goes away.
    platform::SetDebugSink(old);
}

}  // namespace
