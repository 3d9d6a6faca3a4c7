/*
 * Runs CDIBSectionLite through loading, saving, copying, drawing and refusing bitmaps, and
 * compares stored bytes as well as pixels. Input is built in memory with BitmapFile and loaded
 * through a buffer, or set from a BITMAPINFO, a QImage or a resource; output is read back from a
 * temporary folder or through the section's getters. Stored rows run bottom to top unless the
 * height is negative, while QImage counts from the top, so many expected offsets turn the row
 * order round. The resource test alone changes shared state, the current resource module, and it
 * puts the program's own module back at its end.
 */
#include "kernit/resources/DIBSectionLite.h"
#include "kernit/resources/ResourceModule.h"

#include "platform/ByteReader.h"
#include "testsupport/BitmapFile.h"
#include "testsupport/DebugLines.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

namespace {

using testsupport::BitmapFile;

// Gives a view of the array's bytes without copying them, so the array must outlive each use of
// the span. Callers therefore keep the bytes in a named variable rather than passing a temporary.
std::span<const uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// A file that cannot be opened gives an empty array, which the size checks of the callers then
// report.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Feeds the bytes to the overload of Load that takes an open device, so a damaged file can be
// tried without writing it to disk. The result is Load's own: 1 for success, 0 for refusal.
int LoadBytes(CDIBSectionLite& dib, const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return dib.Load(buffer);
}

// The fields of a saved file that the checks look at.
struct SavedHeader {
    uint16_t type;
    uint32_t fileSize;
    uint32_t bitsOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint32_t sizeImage;
};

// Reads the little-endian fields in file order, so the skips must match the layout exactly. They
// pass over the two reserved words, the plane count and the compression. The last field read ends
// at byte 38, and the single Ok check after it stands for all the reads.
SavedHeader ParseHeader(const QByteArray& file)
{
    platform::ByteReader in(file.constData(), size_t(file.size()));
    SavedHeader h{};
    h.type = in.ReadU16();
    h.fileSize = in.ReadU32();
    in.Skip(4);
    h.bitsOffset = in.ReadU32();
    h.infoSize = in.ReadU32();
    h.width = in.ReadI32();
    h.height = in.ReadI32();
    in.Skip(2);
    h.bitCount = in.ReadU16();
    in.Skip(4);
    h.sizeImage = in.ReadU32();
    EXPECT_TRUE(in.Ok());
    return h;
}

// An 8-bit 4 x 2 bitmap file with a 4-entry colour table.
BitmapFile SmallIndexedFile()
{
    // Width, height and bit count are not set here, so the 4, 2 and 8 that the tests rely on are
    // BitmapFile's defaults. The built file has 54 header bytes, 16 table bytes and 8 pixel bytes,
    // 78 in all.
    BitmapFile file;
    file.clrUsed = 4;
    file.colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The first four bytes are the bottom row. Four 8-bit pixels fill a 4-byte row exactly, so
    // there is no padding.
    file.bits = QByteArray::fromHex("00010203" "03020100");
    return file;
}

TEST(DIBSectionLite, ColourTableSizesAndRowBytes)
{
    struct Case {
        int bitCount;
        uint32_t compression;
        uint32_t clrUsed;
        int entries;
    };
    // A zero clrUsed means the full table, 2 to the power of the bit count, and a count of 300 is
    // cut to the 256 that 8 bits can address. Bit-field images have three entries, which are the
    // colour masks. True-colour images have none, even with clrUsed 5, and neither has the
    // unsupported depth of 2 bits.
    for (const Case& c : {Case{8, BI_RGB, 16, 16}, Case{8, BI_RGB, 300, 256}, Case{8, BI_RGB, 0, 256},
                          Case{24, BI_RGB, 0, 0}, Case{24, BI_RGB, 5, 0}, Case{1, BI_RGB, 0, 2},
                          Case{4, BI_RGB, 0, 16}, Case{16, BI_BITFIELDS, 0, 3}, Case{32, BI_BITFIELDS, 0, 3},
                          Case{16, BI_RGB, 0, 0}, Case{32, BI_RGB, 0, 0}, Case{2, BI_RGB, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, clrUsed " << c.clrUsed);
        EXPECT_EQ(CDIBSectionLite::NumColorEntries(c.bitCount, c.compression, c.clrUsed), c.entries);
    }
    // Rows are rounded up to whole 32-bit units. Three 24-bit pixels take 72 bits, which become 96
    // bits or 12 bytes; nine 4-bit pixels take 36 bits, which become 64 bits or 8 bytes.
    EXPECT_EQ(CDIBSectionLite::BytesPerLine(3, 24), 12);
    EXPECT_EQ(CDIBSectionLite::BytesPerLine(5, 1), 4);
    EXPECT_EQ(CDIBSectionLite::BytesPerLine(101, 24), 304);
    EXPECT_EQ(CDIBSectionLite::BytesPerLine(9, 4), 8);
}

TEST(DIBSectionLite, ThirtyTwoBitImageSavesHeadersAndBottomRowFirst)
{
    QTemporaryDir dir;
    const int w = 7, h = 5;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    // The one pixel that differs lies at the bottom left, so it must be the first pixel after the
    // headers. A save with the top row first would put the fill colour there instead.
    image.setPixel(0, h - 1, qRgb(0x11, 0x22, 0x33));
    CDIBSectionLite dib;
    ASSERT_EQ(dib.SetBitmap(image), 1);
    const QString path = dir.filePath(QStringLiteral("capture.bmp"));
    ASSERT_EQ(dib.Save(path), 1);

    const QByteArray file = ReadAll(path);
    // 32-bit rows need no padding: 54 + 7 * 5 * 4 = 194 bytes. Checking the size first also keeps
    // the header parse below from running on a missing file.
    ASSERT_EQ(file.size(), 54 + w * h * 4);
    const SavedHeader header = ParseHeader(file);
    // The letters "BM" read as one little-endian word, B being 0x42 and M 0x4D.
    EXPECT_EQ(header.type, 0x4D42);
    EXPECT_EQ(header.fileSize, uint32_t(file.size()));
    EXPECT_EQ(header.bitsOffset, 54u);
    EXPECT_EQ(header.infoSize, 40u);
    EXPECT_EQ(header.width, w);
    EXPECT_EQ(header.height, h);
    EXPECT_EQ(header.bitCount, 32);
    EXPECT_EQ(header.sizeImage, uint32_t(w * h * 4));
    EXPECT_EQ(file.mid(54, 3), QByteArray::fromHex("332211"));  // bottom-left pixel, blue first
    // The folder must hold nothing else, so a helper file left behind by Save would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("capture.bmp")});
}

TEST(DIBSectionLite, TwentyFourBitRowsArePaddedAndSurviveALoad)
{
    QTemporaryDir dir;
    // A row of 101 pixels takes 303 bytes and gets one pad byte, which makes 304. Green tells the
    // rows apart (0, 80, 160) and red never equals blue, so swapped rows or channels change the
    // result.
    const int w = 101, h = 3;
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x, y * 80, 255 - x));
    CDIBSectionLite dib;
    ASSERT_EQ(dib.SetBitmap(image), 1);
    EXPECT_EQ(dib.GetBitCount(), 24);
    EXPECT_EQ(dib.GetColorTableSize(), 0);
    const QString path = dir.filePath(QStringLiteral("wide.bmp"));
    ASSERT_EQ(dib.Save(path), 1);

    const QByteArray file = ReadAll(path);
    ASSERT_EQ(file.size(), 54 + 304 * h);
    const SavedHeader header = ParseHeader(file);
    EXPECT_EQ(header.fileSize, uint32_t(54 + 304 * h));
    EXPECT_EQ(header.bitsOffset, 54u);
    EXPECT_EQ(header.sizeImage, uint32_t(304 * h));
    for (int row = 0; row < h; ++row) {
        SCOPED_TRACE(row);
        // For stored row 1, start is 358: the last pixel takes bytes 658 to 660 and the pad byte
        // is 661.
        const int start = 54 + row * 304;
        EXPECT_EQ(file.at(start + 303), '\0');  // the pad byte
        // The last pixel of the row: stored row 0 is the bottom image row.
        const QRgb last = image.pixel(w - 1, h - 1 - row);
        const char bgr[3] = {char(qBlue(last)), char(qGreen(last)), char(qRed(last))};
        // The explicit length matters because green is 0 in the top image row; a string taken up
        // to its first zero byte would be cut short.
        EXPECT_EQ(file.mid(start + 300, 3), QByteArray(bgr, 3));
    }

    CDIBSectionLite loaded;
    ASSERT_EQ(loaded.Load(path), 1);
    EXPECT_EQ(loaded.GetDIBits(), file.mid(54));
    // Both sides are brought to one format first, so the comparison is about colours and not about
    // the format the section keeps inside.
    EXPECT_EQ(loaded.GetSafeHandle()->convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32));
}

// Sets a bitmap from a header and raw bits, saves it, and loads it into a second section that must
// equal the first. Every case has two rows of four bytes, so the file offsets are the same for all
// bit depths.
TEST(DIBSectionLite, IndexedBitmapsKeepTheirBitsAndTablesThroughSaveAndLoad)
{
    struct Case {
        uint16_t bitCount;
        int32_t width;
        int32_t height;
        const char* bitsHex;
    };
    // 1 and 4 bits pack several pixels a byte; negative heights store the top row first.
    for (const Case& c : {Case{1, 32, 2, "f00f55aa" "0ff0aa55"}, Case{4, 8, 2, "01234567" "fedcba98"},
                          Case{4, 5, -2, "12345000" "abcde000"}, Case{8, 4, 2, "00010203" "03020100"}}) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, height " << c.height);
        QTemporaryDir dir;
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = c.width;
        info.bmiHeader.biHeight = c.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = c.bitCount;
        // Limits the table to two entries. With 0 the table would be the full one, such as 256
        // entries at 8 bits, and the pixel offset of 62 below would not hold.
        info.bmiHeader.biClrUsed = 2;
        info.bmiColors[0] = RGBQUAD{1, 2, 3, 0};
        info.bmiColors[1] = RGBQUAD{200, 100, 50, 0};
        const QByteArray bits = QByteArray::fromHex(c.bitsHex);
        CDIBSectionLite dib;
        ASSERT_EQ(dib.SetBitmap(&info, Span(bits)), 1);
        EXPECT_EQ(dib.GetColorTableSize(), 2);
        EXPECT_EQ(dib.GetDIBits(), bits);

        const QString path = dir.filePath(QStringLiteral("indexed.bmp"));
        ASSERT_EQ(dib.Save(path), 1);
        const QByteArray file = ReadAll(path);
        EXPECT_EQ(ParseHeader(file).bitsOffset, 54u + 2 * 4);
        // Table entries are stored blue, green, red, reserved, so {200, 100, 50, 0} becomes c8 64
        // 32 00.
        EXPECT_EQ(file.mid(54, 8), QByteArray::fromHex("01020300c8643200"));
        EXPECT_EQ(file.mid(62), bits);

        CDIBSectionLite loaded;
        ASSERT_EQ(loaded.Load(path), 1);
        // The sign must come back too: a height of -2 turned into 2 would show the same bytes
        // upside down.
        EXPECT_EQ(loaded.GetHeight(), c.height);
        EXPECT_EQ(loaded.GetColorTableSize(), 2);
        EXPECT_EQ(loaded.GetDIBits(), bits);
        EXPECT_EQ(*loaded.GetSafeHandle(), *dib.GetSafeHandle());
    }
}

TEST(DIBSectionLite, TopRowOfAnIndexedBitmapComesFromTheLastStoredRow)
{
    CDIBSectionLite dib;
    ASSERT_EQ(LoadBytes(dib, SmallIndexedFile().Build()), 1);
    const QImage& image = *dib.GetSafeHandle();
    // Stored rows: bottom "00 01 02 03", top "03 02 01 00".
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0xFF));
    // The top row holds indexes 3, 2, 1, 0, so x = 1 picks entry 2, 0x00FF00, which is green.
    // Below it, in the bottom row, x = 1 picks entry 1, which is red.
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0xFF, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0xFF, 0, 0));
    EXPECT_EQ(dib.GetColorTableSize(), 4);
    EXPECT_EQ(dib.GetColorTable()[1].rgbRed, 0xFF);
}

TEST(DIBSectionLite, HostileOrTruncatedFilesAreRefusedAndLeaveTheSectionEmpty)
{
    const QByteArray good = SmallIndexedFile().Build();
    // Builds a fresh small file with one fault put in before the bytes are made, so the cases
    // cannot affect each other.
    auto with = [](auto change) {
        BitmapFile file = SmallIndexedFile();
        change(file);
        return file.Build();
    };
    // Overwrites bytes in place and keeps the length, for faults that are made in the finished
    // file.
    auto patched = [&good](int offset, QByteArray bytes) { return good.left(offset) + bytes + good.mid(offset + bytes.size()); };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case is meant to fail for its own reason. The cuts fall inside the 14-byte file header,
    // the 40-byte info header, the second table entry and the last pixel. In the wrapping case
    // 0x10 - 0xFFFFFFF0 gives 0x20 in 32-bit arithmetic, a believable size of 32 bytes, so
    // comparing the difference alone is not enough. A clrUsed of 0 at 8 bits claims 256 entries,
    // or 1024 bytes, where only 16 are present.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"file header cut", good.left(13)},
        {"info header cut", good.left(30)},
        {"colour table cut", good.left(54 + 6)},
        {"pixels cut", good.left(good.size() - 1)},
        {"no BM", patched(0, "BA")},
        {"108-byte header", with([](BitmapFile& f) { f.infoSize = 108; })},
        {"12-byte header", with([](BitmapFile& f) { f.infoSize = 12; })},
        {"zero width", with([](BitmapFile& f) { f.width = 0; })},
        {"negative width", with([](BitmapFile& f) { f.width = -4; })},
        {"zero height", with([](BitmapFile& f) { f.height = 0; })},
        {"lowest height", with([](BitmapFile& f) { f.height = INT32_MIN; })},
        {"huge width", with([](BitmapFile& f) { f.width = 0x7FFFFFFF; })},
        {"huge bitmap", with([](BitmapFile& f) { f.width = 30000; f.height = 30000; })},
        {"largest bitmap", with([](BitmapFile& f) { f.width = INT32_MAX; f.height = INT32_MAX; f.bitCount = 32; f.clrUsed = 0; f.colors.clear(); })},
        {"7 bits", with([](BitmapFile& f) { f.bitCount = 7; })},
        {"run-length pixels", with([](BitmapFile& f) { f.compression = 1; })},
        {"bits offset past the end", with([](BitmapFile& f) { f.bitsOffset = 0xFFFFFFF0u; })},
        {"bits offset wraps the size", with([](BitmapFile& f) { f.bitsOffset = 0xFFFFFFF0u; f.fileSize = 0x10; })},
        {"full table claimed, 4 present", with([](BitmapFile& f) { f.clrUsed = 0; })},
        {"odd 32-bit masks", with([](BitmapFile& f) {
             f.bitCount = 32; f.compression = BI_BITFIELDS; f.clrUsed = 0;
             f.colors = {0xFF000000, 0x00FF0000, 0x0000FF00};
             // 4 * 2 pixels of 4 bytes need these 32 bytes, so the pixel area is complete and the
             // unusual masks are the only reason to refuse.
             f.bits = QByteArray(32, '\x7f');
         })},
        {"24-bit pixels cut", with([](BitmapFile& f) {
             // Two rows of 304 bytes are declared, 608 in all, but only 404 are there: the second
             // row breaks off after 100 bytes.
             f.bitCount = 24; f.clrUsed = 0; f.colors.clear(); f.width = 101; f.bits = QByteArray(304 + 100, '\x01');
             f.fileSize = 54 + 2 * 304;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIBSectionLite dib;
        // A good bitmap goes in first, so the checks below prove that a refused load also drops
        // what the section held before.
        ASSERT_EQ(LoadBytes(dib, good), 1);
        // Created after the good load, so the line expected at the end has to come from the
        // refusal.
        testsupport::DebugLines log;
        EXPECT_EQ(LoadBytes(dib, c.bytes), 0);
        EXPECT_EQ(dib.GetSafeHandle(), nullptr);
        EXPECT_EQ(dib.GetColorTableSize(), 0);
        EXPECT_EQ(dib.GetBitCount(), 0);
        EXPECT_FALSE(log.Lines().isEmpty());
    }
}

TEST(DIBSectionLite, PixelAreaIsCutToWhatTheFileSizeDeclares)
{
    BitmapFile file = SmallIndexedFile();
    file.bits += QByteArray(8, '\x02');  // bytes after the declared end are not pixels
    // The pixels begin at 54 + 16 = 70 and the declared end is 74, which leaves 4 bytes. The
    // stored row that gets no data reads as zeros, neither as the file's second row nor as the
    // extra 0x02 bytes.
    file.fileSize = 54 + 16 + 4;         // one row only
    CDIBSectionLite dib;
    ASSERT_EQ(LoadBytes(dib, file.Build()), 1);
    EXPECT_EQ(dib.GetBitmapInfoHeader().biSizeImage, 4u);
    EXPECT_EQ(dib.GetDIBits(), QByteArray::fromHex("00010203" "00000000"));
}

TEST(DIBSectionLite, SixteenBitFieldFilesReadAsFiveFiveFive)
{
    BitmapFile file;
    file.width = 2;
    file.height = 1;
    file.bitCount = 16;
    file.compression = BI_BITFIELDS;
    file.colors = {0xF800, 0x07E0, 0x001F};  // the file says 5-6-5; the reader keeps 5-5-5
    // The first pixel is 0x7C00 in little-endian order. As 5-5-5 its red is 31 of 31, while as
    // 5-6-5 it would be red 15 and green 32, so the expected pure red tells the two apart. The
    // second pixel, 0x001F, is full blue either way.
    file.bits = QByteArray::fromHex("007c1f00");
    CDIBSectionLite dib;
    ASSERT_EQ(LoadBytes(dib, file.Build()), 1);
    EXPECT_EQ(dib.GetColorTableSize(), 3);
    EXPECT_EQ(dib.GetSafeHandle()->pixel(0, 0), qRgb(0xFF, 0, 0));
    EXPECT_EQ(dib.GetSafeHandle()->pixel(1, 0), qRgb(0, 0, 0xFF));
}

TEST(DIBSectionLite, SetBitmapNeverCopiesMoreThanTheBitmapHolds)
{
    BITMAPINFO info{};
    // The header claims 1000 image bytes, but two 24-bit pixels take 6 bytes, padded to 8, and two
    // rows make 16. The section must go by its own 16, take the five bytes given and leave the
    // rest zero.
    info.bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 24, BI_RGB, 1000, 0, 0, 0, 0};
    const QByteArray bits = QByteArray::fromHex("0102030405");
    CDIBSectionLite dib;
    ASSERT_EQ(dib.SetBitmap(&info, Span(bits)), 1);
    EXPECT_EQ(dib.GetBitmapInfoHeader().biSizeImage, 16u);
    EXPECT_EQ(dib.GetDIBits(), QByteArray::fromHex("010203040500000000000000000000"
                                                   "00"));

    // A header the section cannot hold leaves it empty.
    testsupport::DebugLines log;
    // 12 is not a bitmap depth, so creation fails and the bitmap set above must be gone
    // afterwards.
    info.bmiHeader.biBitCount = 12;
    EXPECT_EQ(dib.SetBitmap(&info, Span(bits)), 0);
    EXPECT_EQ(dib.GetSafeHandle(), nullptr);
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("\r\nCreateDIBSection failed in CDIBSectionLite::SetBitmap")});
    EXPECT_EQ(dib.SetBitmap(nullptr), 0);
}

TEST(DIBSectionLite, SaveReplacesAWholeFileOrLeavesTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.bmp"));
    {
        // The inner scope closes the file, so its text is on disk before Save is tried on the same
        // path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous");
    }
    CDIBSectionLite empty;
    // An empty section has nothing to save, and Save has to find that out before it touches the
    // file already at the path.
    EXPECT_EQ(empty.Save(path), 0);
    EXPECT_EQ(ReadAll(path), QByteArray("previous"));
    EXPECT_EQ(empty.Save(dir.filePath(QStringLiteral("missing/x.bmp"))), 0);

    CDIBSectionLite dib;
    ASSERT_EQ(LoadBytes(dib, SmallIndexedFile().Build()), 1);
    ASSERT_EQ(dib.Save(path), 1);
    BitmapFile expected = SmallIndexedFile();
    // Two rows of four bytes.
    expected.sizeImage = 8;  // a loaded bitmap knows the size of its pixel area
    EXPECT_EQ(ReadAll(path), expected.Build());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.bmp")});
}

TEST(DIBSectionLite, CopyAndColourTableChanges)
{
    CDIBSectionLite source;
    ASSERT_EQ(LoadBytes(source, SmallIndexedFile().Build()), 1);
    CDIBSectionLite copy;
    ASSERT_EQ(copy.Copy(source), 1);
    EXPECT_EQ(copy.GetDIBits(), source.GetDIBits());
    EXPECT_EQ(copy.GetColorTableSize(), 4);
    EXPECT_EQ(*copy.GetSafeHandle(), *source.GetSafeHandle());

    const RGBQUAD grey[2] = {{9, 9, 9, 0}, {7, 7, 7, 0}};
    EXPECT_EQ(copy.SetColorTable(2, grey), 1);
    EXPECT_EQ(copy.GetColorTable()[1].rgbRed, 7);
    EXPECT_EQ(copy.GetSafeHandle()->pixel(1, 1), qRgb(7, 7, 7));  // index 1 in the bottom row
    // The copy has its own table: recolouring it must not reach the source, whose entry 1 is still
    // red.
    EXPECT_EQ(source.GetColorTable()[1].rgbRed, 0xFF);
    // A count of 0 and a count above 256 are both refused.
    EXPECT_EQ(copy.SetColorTable(0, grey), 0);
    EXPECT_EQ(copy.SetColorTable(257, grey), 0);

    CDIBSectionLite trueColour;
    // Refused twice for different reasons: first there is no bitmap at all, then there is a 32-bit
    // one, which has no colour table.
    EXPECT_EQ(trueColour.SetColorTable(2, grey), 0);
    ASSERT_EQ(trueColour.SetBitmap(QImage(2, 2, QImage::Format_RGB32)), 1);
    EXPECT_EQ(trueColour.SetColorTable(2, grey), 0);
}

TEST(DIBSectionLite, DrawingOntoAPainter)
{
    // 4 x 4: left half red, right half blue, bottom-right quarter green.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x)
            picture.setPixel(x, y, y >= 2 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    CDIBSectionLite dib;
    ASSERT_EQ(dib.SetBitmap(picture), 1);

    QImage target(8, 8, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    // A crop larger than the bitmap draws what there is from the crop origin.
    dib.SetCropping(QRect(2, 2, 10, 10));
    // Only 2 x 2 pixels lie beyond the crop origin, all of them green, so target pixel (2, 2) must
    // stay white.
    EXPECT_EQ(dib.Draw(painter, QPoint(0, 0)), 1);
    dib.ClearCropping();
    // The colour value has red in its lowest byte. The picture is drawn at its own size from (4,
    // 4), so target (6, 4) shows source (2, 0), blue, while (4, 4) falls on red and keeps the
    // white beneath.
    EXPECT_EQ(dib.TransparentDraw(painter, QPoint(4, 4), QSize(4, 4), 0x000000FFu), 1);  // red is see-through
    // Blending is refused for this 32-bit bitmap without alpha, and target (0, 4) proves that
    // nothing was drawn.
    EXPECT_EQ(dib.AlphaBlending(painter, QPoint(0, 4), QSize(4, 4)), 0);
    painter.end();

    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(6, 4), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(0, 4), qRgb(255, 255, 255));

    CDIBSectionLite empty;
    QPainter idle;
    EXPECT_EQ(empty.Draw(idle, QPoint()), 0);
}

TEST(DIBSectionLite, MemoryDCPaintsIntoTheBits)
{
    CDIBSectionLite dib;
    ASSERT_EQ(dib.SetBitmap(QImage(3, 2, QImage::Format_RGB32)), 1);
    QPainter* dc = dib.GetMemoryDC();
    ASSERT_NE(dc, nullptr);
    dc->fillRect(QRect(0, 0, 3, 2), QColor(0x10, 0x20, 0x30));
    dc->fillRect(QRect(0, 0, 1, 1), QColor(0x40, 0x50, 0x60));  // top-left
    // The painter is given back before the bits are read, so that all painting has ended by then.
    EXPECT_EQ(dib.ReleaseMemoryDC(), 1);
    const QByteArray bits = dib.GetDIBits();
    // A row is 3 * 4 = 12 bytes, so the top row starts at byte 12. The bytes are blue, green, red
    // and a fourth byte of ff.
    EXPECT_EQ(bits.mid(12, 4), QByteArray::fromHex("605040ff"));  // second stored row is the top
    EXPECT_EQ(bits.mid(0, 4), QByteArray::fromHex("302010ff"));

    CDIBSectionLite indexed;
    ASSERT_EQ(LoadBytes(indexed, SmallIndexedFile().Build()), 1);
    // QPainter cannot paint on an indexed image, so there is no painter to hand out.
    EXPECT_EQ(indexed.GetMemoryDC(), nullptr);
}

}  // namespace

namespace {

// The assertion needs a void function and leaves only this helper, not the calling test. The
// folder is made first because opening a file for writing does not create its path.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(DIBSectionLite, BitmapResourcesComeFromTheCurrentModuleByNumberOrName)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("lang/bitmaps/136.bmp"), SmallIndexedFile().Build());
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    QDir().mkpath(dir.filePath("lang/bitmaps"));
    ASSERT_TRUE(picture.save(dir.filePath("lang/bitmaps/LOGO.png")));
    // The current module is shared by the whole process, which is why the last line of the test
    // sets the program's module again.
    SetCurrentResourceModule(ResourceModule{dir.filePath("lang")});

    CDIBSectionLite dib;
    QImage target(4, 4, QImage::Format_RGB32);
    QPainter painter(&target);
    dib.SetCurrentDC(&painter);
    EXPECT_EQ(dib.GetCurrentDC(), &painter);

    // The number 136 finds 136.bmp, and the table size of 4 shows that the file's own indexed form
    // is kept. The name LOGO finds a PNG instead, so the caller gives no extension.
    ASSERT_EQ(dib.SetBitmap(136u), 1);
    EXPECT_EQ(dib.GetBitCount(), 8);
    EXPECT_EQ(dib.GetSize(), QSize(4, 2));
    EXPECT_EQ(dib.GetColorTableSize(), 4);

    ASSERT_EQ(dib.SetBitmap(QStringLiteral("LOGO")), 1);
    EXPECT_EQ(dib.GetSize(), QSize(5, 3));
    EXPECT_EQ(dib.GetSafeHandle()->pixel(4, 2), qRgb(10, 20, 30));

    // Missing resources and names that would leave the module's bitmaps
    // leave the section empty.
    for (const QString& name : {QStringLiteral("137"), QStringLiteral("../lang/bitmaps/LOGO"),
                                QStringLiteral("sub/LOGO"), QStringLiteral(".."), QString()}) {
        // Loaded again for each name, so every refusal has a bitmap to clear.
        ASSERT_EQ(dib.SetBitmap(136u), 1);
        EXPECT_EQ(dib.SetBitmap(name), 0) << name.toStdString();
        EXPECT_EQ(dib.GetSafeHandle(), nullptr) << name.toStdString();
    }
    EXPECT_EQ(dib.SetBitmap(999u), 0);
    painter.end();
    SetCurrentResourceModule(GetProgramResourceModule());
}
