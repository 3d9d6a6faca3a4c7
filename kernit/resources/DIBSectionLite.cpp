/*
 * Turns .bmp bytes, BITMAPINFO descriptions and QImages into one bitmap that can be painted on,
 * drawn and written back. Load parses a file and hands its header and pixel span to SetBitmap,
 * which fills m_info, lets CreateImage build a zeroed m_image from it and has CopyBits fill the
 * rows. GetDIBits runs the same row mapping backwards for Save and Copy. m_info and m_image must
 * describe the same bitmap, so loading empties both first, and a failed load leaves the section
 * empty. Loading and saving report 1 for success and 0 for failure.
 */
#include "kernit/resources/DIBSectionLite.h"

#include "kernit/resources/ResourceModule.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QFile>
#include <QIODevice>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kBitmapFileType = 0x4D42;  // "BM"
constexpr int kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
// A bitmap larger than this is refused rather than allocated.
constexpr int64_t kMaxImageBytes = 256 * 1024 * 1024;

const char kCreateFailed[] = "\r\nCreateDIBSection failed in CDIBSectionLite::SetBitmap";

// Reads the fields in file order, so the statements must not be reordered. A short input is not
// noticed here; Load tests Ok() afterwards.
BITMAPINFOHEADER ReadInfoHeader(platform::ByteReader& in)
{
    BITMAPINFOHEADER h;
    h.biSize = in.ReadU32();
    h.biWidth = in.ReadI32();
    h.biHeight = in.ReadI32();
    h.biPlanes = in.ReadU16();
    h.biBitCount = in.ReadU16();
    h.biCompression = in.ReadU32();
    h.biSizeImage = in.ReadU32();
    h.biXPelsPerMeter = in.ReadI32();
    h.biYPelsPerMeter = in.ReadI32();
    h.biClrUsed = in.ReadU32();
    h.biClrImportant = in.ReadU32();
    return h;
}

void WriteInfoHeader(platform::ByteWriter& out, const BITMAPINFOHEADER& h)
{
    out.WriteU32(h.biSize);
    out.WriteI32(h.biWidth);
    out.WriteI32(h.biHeight);
    out.WriteU16(h.biPlanes);
    out.WriteU16(h.biBitCount);
    out.WriteU32(h.biCompression);
    out.WriteU32(h.biSizeImage);
    out.WriteI32(h.biXPelsPerMeter);
    out.WriteI32(h.biYPelsPerMeter);
    out.WriteU32(h.biClrUsed);
    out.WriteU32(h.biClrImportant);
}

RGBQUAD ReadQuad(platform::ByteReader& in)
{
    RGBQUAD q;
    q.rgbBlue = in.ReadU8();
    q.rgbGreen = in.ReadU8();
    q.rgbRed = in.ReadU8();
    q.rgbReserved = in.ReadU8();
    return q;
}

void WriteQuad(platform::ByteWriter& out, const RGBQUAD& q)
{
    out.WriteU8(q.rgbBlue);
    out.WriteU8(q.rgbGreen);
    out.WriteU8(q.rgbRed);
    out.WriteU8(q.rgbReserved);
}

// A colour mask of a bit-field bitmap, kept in a colour-table entry.
uint32_t QuadAsMask(const RGBQUAD& q)
{
    // Blue is the lowest byte because a table entry is stored blue first and a mask lowest byte
    // first. The mask 0x7C00 lies in the file as 00 7C 00 00, so green holds 0x7C and shifting it
    // by 8 gives 0x7C00 again.
    return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16 |
           uint32_t(q.rgbReserved) << 24;
}

RGBQUAD MaskAsQuad(uint32_t mask)
{
    return RGBQUAD{uint8_t(mask), uint8_t(mask >> 8), uint8_t(mask >> 16), uint8_t(mask >> 24)};
}

// Reads the first three entries, in the order red, green, blue, so the table passed in must have
// at least three.
bool HasMasks(const RGBQUAD* colors, uint32_t red, uint32_t green, uint32_t blue)
{
    return QuadAsMask(colors[0]) == red && QuadAsMask(colors[1]) == green && QuadAsMask(colors[2]) == blue;
}

// The image format whose rows hold the same bytes as the bitmap's rows;
// 4 bits are widened to one byte per pixel. Invalid when there is none.
QImage::Format FormatFor(const BITMAPINFOHEADER& h, const RGBQUAD* colors)
{
    const bool bitFields = h.biCompression == BI_BITFIELDS;
    if (h.biCompression != BI_RGB && !bitFields)
        return QImage::Format_Invalid;
    // The masks are looked at only for bit-field bitmaps; plain 16-bit pixels count as 5-5-5 and
    // plain 32-bit pixels as 8-8-8.
    switch (h.biBitCount) {
    case 1: return bitFields ? QImage::Format_Invalid : QImage::Format_Mono;
    case 4:
    case 8: return bitFields ? QImage::Format_Invalid : QImage::Format_Indexed8;
    case 16:
        if (!bitFields || HasMasks(colors, 0x7C00, 0x03E0, 0x001F))
            return QImage::Format_RGB555;
        return HasMasks(colors, 0xF800, 0x07E0, 0x001F) ? QImage::Format_RGB16 : QImage::Format_Invalid;
    case 24: return bitFields ? QImage::Format_Invalid : QImage::Format_BGR888;
    case 32:
        if (!bitFields || HasMasks(colors, 0x00FF0000, 0x0000FF00, 0x000000FF))
            return QImage::Format_RGB32;
        return QImage::Format_Invalid;
    default: return QImage::Format_Invalid;
    }
}

// Bytes of the whole pixel area; -1 when it is empty or larger than a bitmap
// may be.
int64_t ImageBytes(int64_t width, int bitCount, int64_t height)
{
    // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 is
    // 3 words, so 12 bytes. The 64-bit arithmetic keeps a large width from overflowing.
    const int64_t rowBytes = (int64_t(bitCount) * width + 31) / 32 * 4;
    // Dividing the limit by the height tests the product before it is formed. The height test
    // comes first, which also keeps the division away from zero.
    if (rowBytes <= 0 || height <= 0 || rowBytes > kMaxImageBytes / height)
        return -1;
    return rowBytes * height;
}

// Bytes of a row that hold pixels (the rest is padding).
int PixelBytesPerLine(int width, int bitCount) { return int((int64_t(width) * bitCount + 7) / 8); }

}  // namespace

CDIBSectionLite::CDIBSectionLite() = default;

CDIBSectionLite::~CDIBSectionLite() { DeleteObject(); }

// A non-zero clrUsed can only shorten the table: at 8 bits, 16 gives 16 entries, while 0 or 300
// gives the full 256. The result therefore never exceeds the 256 entries of bmiColors, which the
// copying loops rely on.
int CDIBSectionLite::NumColorEntries(int bitCount, uint32_t compression, uint32_t clrUsed)
{
    int entries = 0;
    switch (bitCount) {
    case 1: entries = 2; break;
    case 4: entries = 16; break;
    case 8: entries = 256; break;
    case 16:
    case 32: entries = compression == BI_BITFIELDS ? 3 : 0; break;
    default: entries = 0; break;
    }
    if (clrUsed != 0 && clrUsed <= static_cast<uint32_t>(entries))
        entries = static_cast<int>(clrUsed);
    return entries;
}

// The shift by 5 divides by 32 bits: 5 pixels of 4 bits are 20 bits, (20 + 31) >> 5 is 1, so the
// row takes 4 bytes.
int CDIBSectionLite::BytesPerLine(int width, int bitCount) { return ((bitCount * width + 31) >> 5) * 4; }

void CDIBSectionLite::DeleteObject()
{
    // The painter has to end before the image it paints on is replaced. Cropping and the current
    // DC are not touched here, so they carry over to the next bitmap.
    ReleaseMemoryDC();
    m_image = QImage();
    m_info = BITMAPINFO{};
    m_colorUsage = DIB_RGB_COLORS;
    m_nColorTableSize = 0;
}

// Logs, empties the section and returns 0, so that a caller can leave with "return Fail(...)" and
// no half-built bitmap stays behind.
int CDIBSectionLite::Fail(const QString& reason)
{
    platform::DebugLog(reason);
    DeleteObject();
    return 0;
}

// Works from m_info alone, so header, colour table and m_nColorTableSize must be set before the
// call. m_image is assigned only at the end, once nothing can fail any more.
bool CDIBSectionLite::CreateImage()
{
    BITMAPINFOHEADER& h = m_info.bmiHeader;
    const QImage::Format format = FormatFor(h, m_info.bmiColors);
    // INT32_MIN is excluded because its absolute value, 2147483648, does not fit the int that
    // QImage takes as height.
    if (format == QImage::Format_Invalid || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return false;
    const int64_t height = std::abs(int64_t(h.biHeight));
    const int64_t fullSize = ImageBytes(h.biWidth, h.biBitCount, height);
    if (fullSize < 0)
        return false;
    QImage image(h.biWidth, int(height), format);
    if (image.isNull())
        return false;
    // QImage leaves new pixels uninitialised. They are cleared because SetBitmap may get no bits
    // at all, or fewer than the bitmap holds.
    for (int y = 0; y < image.height(); ++y)
        std::memset(image.scanLine(y), 0, size_t(image.bytesPerLine()));
    if (h.biBitCount <= 8) {
        // A full table, so that no pixel value can index past its end.
        QList<QRgb> table(1 << h.biBitCount, qRgb(0, 0, 0));
        // Entries past the bitmap's own table stay black.
        for (int i = 0; i < m_nColorTableSize && i < table.size(); ++i)
            table[i] = qRgb(m_info.bmiColors[i].rgbRed, m_info.bmiColors[i].rgbGreen, m_info.bmiColors[i].rgbBlue);
        image.setColorTable(table);
    }
    // A size of 0 or one above the full pixel area becomes the full size. A smaller one is kept,
    // and then limits both what CopyBits reads and what Save writes.
    if (h.biSizeImage == 0 || h.biSizeImage > uint64_t(fullSize))
        h.biSizeImage = uint32_t(fullSize);
    m_image = std::move(image);
    return true;
}

// Needs the image CreateImage made, and biSizeImage as corrected there.
void CDIBSectionLite::CopyBits(std::span<const uint8_t> bits)
{
    const BITMAPINFOHEADER& h = m_info.bmiHeader;
    const size_t rowBytes = size_t(BytesPerLine(h.biWidth, h.biBitCount));
    const size_t available = std::min<size_t>(bits.size(), h.biSizeImage);
    const int height = m_image.height();
    // Stops when the input runs out, and the last row may be partial. With 12-byte rows and 30
    // bytes available, rows 0 and 1 are copied whole, row 2 gets 6 bytes and later rows stay zero.
    for (int row = 0; row < height && size_t(row) * rowBytes < available; ++row) {
        const uint8_t* source = bits.data() + size_t(row) * rowBytes;
        const size_t count = std::min(rowBytes, available - size_t(row) * rowBytes);
        uchar* line = m_image.scanLine(h.biHeight > 0 ? height - 1 - row : row);
        if (h.biBitCount == 4) {
            // The left pixel is in the high half of a byte, so 0xA3 becomes 10, then 3. Limiting
            // the count to the width drops the padding: 5 pixels in a 4-byte row give 5, not 8.
            const size_t pixels = std::min<size_t>(size_t(h.biWidth), count * 2);
            for (size_t x = 0; x < pixels; ++x)
                line[x] = (x % 2 == 0) ? source[x / 2] >> 4 : source[x / 2] & 0x0F;
        } else {
            std::memcpy(line, source, std::min(count, size_t(m_image.bytesPerLine())));
        }
        if (h.biBitCount == 32) {
            // The fourth byte is unused in the file; the image format wants it opaque.
            for (int x = 0; x < h.biWidth; ++x)
                line[x * 4 + 3] = 0xFF;
        }
    }
}

int CDIBSectionLite::SetBitmap(const BITMAPINFO* info, std::span<const uint8_t> bits)
{
    // This clears m_info before info is read, so info must not point into this section's own
    // header. Copy passes a local duplicate for that reason.
    DeleteObject();
    if (!info || info->bmiHeader.biSize == 0)
        return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    m_nColorTableSize = NumColorEntries(header.biBitCount, header.biCompression, header.biClrUsed);
    m_info.bmiHeader = header;
    // Only the basic header is kept, and a saved file says so.
    m_info.bmiHeader.biSize = kInfoHeaderSize;
    // Brings the masks of a bit-field bitmap along too, since they sit in the same entries;
    // CreateImage needs them to choose the format.
    std::copy_n(info->bmiColors, m_nColorTableSize, m_info.bmiColors);
    if (!CreateImage())
        return Fail(QString::fromLatin1(kCreateFailed));
    // Without bits the result is a zeroed bitmap of the requested size, ready to be drawn on.
    if (!bits.empty())
        CopyBits(bits);
    return 1;
}

// Picks the nearest depth a .bmp can hold, converts the image to it and writes a matching header.
// The source must not be this section's own image, because DeleteObject empties that before the
// source is read.
int CDIBSectionLite::SetBitmap(const QImage& source)
{
    DeleteObject();
    if (source.isNull())
        return 0;
    QImage image;
    int bitCount = 32;
    switch (source.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // Mono puts the leftmost pixel in the highest bit, as a .bmp row does; MonoLSB has to be
        // turned round for that.
        image = source.convertToFormat(QImage::Format_Mono);
        bitCount = 1;
        break;
    case QImage::Format_Indexed8:
        // A deep copy, so that painting here cannot reach the caller's pixels and the caller's
        // buffer need not outlive this call.
        image = source.copy();
        bitCount = 8;
        break;
    case QImage::Format_RGB555:
        image = source.copy();
        bitCount = 16;
        break;
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
        image = source.convertToFormat(QImage::Format_BGR888);
        bitCount = 24;
        break;
    // Other formats are widened to 32 bits; RGB32 has no transparency, so an alpha channel is lost
    // here.
    default:
        image = source.convertToFormat(QImage::Format_RGB32);
        break;
    }
    const int64_t fullSize = ImageBytes(image.width(), bitCount, image.height());
    if (image.isNull() || fullSize < 0)
        return Fail(QStringLiteral("Bitmap refused: the image is empty or too large"));

    BITMAPINFOHEADER& h = m_info.bmiHeader;
    h.biSize = kInfoHeaderSize;
    h.biWidth = image.width();
    // A positive height declares bottom-up rows although the image is top row first; GetDIBits
    // does the flip when the bits are asked for.
    h.biHeight = image.height();
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bitCount);
    h.biCompression = BI_RGB;
    h.biSizeImage = uint32_t(fullSize);
    m_nColorTableSize = NumColorEntries(bitCount, BI_RGB, 0);
    if (bitCount <= 8) {
        QList<QRgb> table = image.colorTable();
        // A shorter source table is filled up with black, so the loop below can read all 2 or 256
        // entries.
        table.resize(m_nColorTableSize, qRgb(0, 0, 0));
        for (int i = 0; i < m_nColorTableSize; ++i)
            m_info.bmiColors[i] = RGBQUAD{uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])), uint8_t(qRed(table[i])), 0};
        image.setColorTable(table);
    }
    m_image = std::move(image);
    return 1;
}

// The decimal number serves as the file name: 101 looks for "101.bmp", then "101.png".
int CDIBSectionLite::SetBitmap(unsigned resourceId)
{
    return SetBitmapResource(QString::number(resourceId));
}

int CDIBSectionLite::SetBitmap(const QString& resourceName)
{
    // A name is looked up inside the module's bitmaps and nowhere else.
    if (resourceName.isEmpty() || resourceName.contains(QLatin1Char('/')) ||
        resourceName.contains(QLatin1Char('\\')) || resourceName == QLatin1String("..") ||
        resourceName.contains(QChar(0))) {
        // Refusing a name also drops the bitmap held so far, as other failed loads do.
        return Fail(QStringLiteral("Bitmap resource name refused: \"%1\"").arg(resourceName));
    }
    return SetBitmapResource(resourceName);
}

int CDIBSectionLite::SetBitmapResource(const QString& baseName)
{
    DeleteObject();
    const QString base = GetCurrentResourceModule().root + QStringLiteral("/bitmaps/") + baseName;
    // A .bmp wins over a .png of the same name. If the .bmp exists but cannot be loaded, the .png
    // is not tried.
    if (QFile::exists(base + QStringLiteral(".bmp")))
        return Load(base + QStringLiteral(".bmp"));
    if (QFile::exists(base + QStringLiteral(".png"))) {
        const QImage image(base + QStringLiteral(".png"));
        if (image.isNull())
            return Fail(QStringLiteral("Bitmap resource cannot be read: %1.png").arg(base));
        return SetBitmap(image);
    }
    // With neither file present the result is 0 without a log entry, and the section is already
    // empty.
    return 0;
}

int CDIBSectionLite::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Bitmap file cannot be opened: %1").arg(path));
    return Load(file);
}

// Parses and checks the whole file before the bitmap is built: file header, info header, colour
// entries, limits, then pixels. The pixel span points into data, which lives until SetBitmap has
// copied it.
int CDIBSectionLite::Load(QIODevice& file)
{
    DeleteObject();
    // Offsets in the file header count from where the file starts.
    const QByteArray data = file.readAll();
    platform::ByteReader in(data.constData(), size_t(data.size()));

    // These reads cover the 14-byte file header: 2 for the type, 4 for the size, 4 reserved and 4
    // for the offset. One Ok() test afterwards judges them together.
    const uint16_t type = in.ReadU16();
    const uint32_t fileSize = in.ReadU32();
    in.Skip(4);  // reserved words
    const uint32_t bitsOffset = in.ReadU32();
    if (!in.Ok() || type != kBitmapFileType)
        return Fail(QStringLiteral("Bitmap file refused: no bitmap file header"));

    BITMAPINFO info{};
    info.bmiHeader = ReadInfoHeader(in);
    // Only the 40-byte header is accepted, because the fields read above are exactly that layout
    // and the colour entries are taken from right behind it.
    if (!in.Ok() || info.bmiHeader.biSize != kInfoHeaderSize)
        return Fail(QStringLiteral("Bitmap file refused: short or unsupported info header"));
    BITMAPINFOHEADER& h = info.bmiHeader;

    const int entries = NumColorEntries(h.biBitCount, h.biCompression, h.biClrUsed);
    if (h.biBitCount == 16 && h.biCompression == BI_BITFIELDS) {
        info.bmiColors[0] = MaskAsQuad(0x7C00);
        info.bmiColors[1] = MaskAsQuad(0x03E0);
        info.bmiColors[2] = MaskAsQuad(0x001F);
    } else if (entries > 0) {
        // Checks that the whole table is there before any entry is read. The three masks of a
        // 32-bit bit-field bitmap follow the header in the same place and are read as entries too.
        if (!in.NeedItems(uint64_t(entries), 4))
            return Fail(QStringLiteral("Bitmap file refused: short colour table"));
        for (int i = 0; i < entries; ++i)
            info.bmiColors[i] = ReadQuad(in);
    }

    // CreateImage repeats these checks, but here they give the log a precise reason and guard the
    // size calculation below.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        FormatFor(h, info.bmiColors) == QImage::Format_Invalid)
        return Fail(QStringLiteral("Bitmap file refused: unsupported size, depth or compression"));
    const int64_t fullSize = ImageBytes(h.biWidth, h.biBitCount, std::abs(int64_t(h.biHeight)));
    if (fullSize < 0)
        return Fail(QStringLiteral("Bitmap file refused: bitmap too large"));
    // The pixel area is what the header's file size leaves after the bits
    // offset, when that is less than the whole bitmap.
    const uint32_t declared = fileSize - bitsOffset;
    // With a full size of 24, a file size of 66 and an offset of 54, 12 bytes are taken. A file
    // size of 0 makes the unsigned difference wrap to 4294967242, so the full 24 are taken.
    const size_t size = size_t(std::min<int64_t>(fullSize, declared));
    // Goes to the stated offset rather than reading on, so a gap between colour table and pixels
    // is skipped.
    in.Seek(bitsOffset);
    const std::span<const uint8_t> bits = in.Take(size);
    if (!in.Ok())
        return Fail(QStringLiteral("Bitmap file refused: short pixel data"));
    // Replaces the header's own value with the number of bytes actually taken, so CopyBits uses
    // the whole span.
    h.biSizeImage = uint32_t(size);
    return SetBitmap(&info, bits);
}

int CDIBSectionLite::Save(const QString& path) const
{
    if (m_image.isNull())
        return 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (!Save(file)) {
        // Discards the temporary file, so a file already at the path keeps its contents.
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}

// Builds the complete file in memory and writes it in one call, so a short write shows up as a
// size difference.
int CDIBSectionLite::Save(QIODevice& file) const
{
    if (m_image.isNull())
        return 0;
    const BITMAPINFOHEADER& h = m_info.bmiHeader;
    const uint32_t tableBytes = uint32_t(m_nColorTableSize) * 4;
    platform::ByteWriter out;
    out.WriteU16(kBitmapFileType);
    // A 2 x 2 bitmap of 8 bits has two 4-byte rows and 256 entries: 8 + 1024 + 14 + 40 gives a
    // file size of 1086, and the pixel offset below is 1078.
    out.WriteU32(h.biSizeImage + tableBytes + kFileHeaderSize + kInfoHeaderSize);
    out.WriteU16(0);
    out.WriteU16(0);
    out.WriteU32(tableBytes + kFileHeaderSize + kInfoHeaderSize);
    WriteInfoHeader(out, h);
    for (int i = 0; i < m_nColorTableSize; ++i)
        WriteQuad(out, m_info.bmiColors[i]);
    // Cuts the bits to biSizeImage, so that the pixel area agrees with the sizes already written
    // in both headers.
    const QByteArray bits = GetDIBits().left(h.biSizeImage);
    out.WriteBytes(bits.constData(), size_t(bits.size()));
    return file.write(out.Data()) == out.Data().size() ? 1 : 0;
}

QByteArray CDIBSectionLite::GetDIBits() const
{
    if (m_image.isNull())
        return {};
    const BITMAPINFOHEADER& h = m_info.bmiHeader;
    const int rowBytes = BytesPerLine(h.biWidth, h.biBitCount);
    const int pixelBytes = PixelBytesPerLine(h.biWidth, h.biBitCount);
    const int height = m_image.height();
    // The zeros matter twice: they become the row padding, and the 4-bit branch ORs its pixels
    // into them.
    QByteArray bits(qsizetype(rowBytes) * height, '\0');
    for (int row = 0; row < height; ++row) {
        const uchar* line = m_image.constScanLine(h.biHeight > 0 ? height - 1 - row : row);
        char* target = bits.data() + qsizetype(row) * rowBytes;
        if (h.biBitCount == 4) {
            // Even pixels go to the high half and odd ones to the low half, so 10 and 3 become
            // 0xA3, the reverse of CopyBits.
            for (int x = 0; x < h.biWidth; ++x)
                target[x / 2] = char(target[x / 2] | ((line[x] & 0x0F) << (x % 2 == 0 ? 4 : 0)));
        } else {
            // Copies only bytes that hold pixels: 3 pixels of 24 bits are 9 bytes, and the other 3
            // of the 12-byte row stay zero.
            std::memcpy(target, line, size_t(pixelBytes));
        }
    }
    return bits;
}

int CDIBSectionLite::Copy(const CDIBSectionLite& other)
{
    // Header and bits are duplicated before SetBitmap clears this section, so copying a section
    // onto itself works. An empty source has a header size of 0, which makes SetBitmap return 0
    // and leaves this section empty as well.
    BITMAPINFO info = other.m_info;
    const QByteArray bits = other.GetDIBits();
    if (!SetBitmap(&info, std::span(reinterpret_cast<const uint8_t*>(bits.constData()), size_t(bits.size()))))
        return 0;
    // The result is ignored because bitmaps without a colour table return 0 here, which is no
    // failure of the copy.
    SetColorTable(unsigned(other.m_nColorTableSize), other.m_info.bmiColors);
    return 1;
}

int CDIBSectionLite::SetColorTable(unsigned count, const RGBQUAD* colors)
{
    if (m_image.isNull() || !colors || count == 0 || m_nColorTableSize == 0 || count > 256 ||
        m_info.bmiHeader.biBitCount > 8)
        return 0;
    // The image's table has 2, 16 or 256 colours, so a longer input is cut and bmiColors is not
    // overrun.
    const unsigned settable = std::min(count, unsigned(m_image.colorCount()));
    for (unsigned i = 0; i < settable; ++i) {
        // Both tables have to change together: Save writes bmiColors, while drawing uses the
        // image's own table.
        m_info.bmiColors[i] = colors[i];
        m_image.setColor(int(i), qRgb(colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue));
    }
    return 1;
}

QPainter* CDIBSectionLite::GetMemoryDC()
{
    // An image can have only one active painter, so the old one must end before begin() is called.
    // Pointers returned earlier are invalid from here on.
    ReleaseMemoryDC();
    if (m_image.isNull() || m_image.format() == QImage::Format_Indexed8 || m_image.format() == QImage::Format_Mono)
        return nullptr;
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&m_image))
        return nullptr;
    m_memoryDC = std::move(painter);
    return m_memoryDC.get();
}

int CDIBSectionLite::ReleaseMemoryDC()
{
    if (m_memoryDC) {
        m_memoryDC->end();
        m_memoryDC.reset();
    }
    return 1;
}

// Cropping counts only here; Stretch and TransparentDraw use the whole bitmap.
int CDIBSectionLite::Draw(QPainter& dc, QPoint point)
{
    if (m_image.isNull() || !dc.isActive())
        return 0;
    QRect source(0, 0, m_image.width(), m_image.height());
    if (m_cropping) {
        source = QRect(m_crop.topLeft(), QSize(std::min(m_image.width(), m_crop.width()),
                                               std::min(m_image.height(), m_crop.height())));
    }
    dc.drawImage(point, m_image, source);
    return 1;
}

int CDIBSectionLite::Stretch(QPainter& dc, QPoint point, QSize size)
{
    if (m_image.isNull() || !dc.isActive())
        return 0;
    // Save and restore keep the changed render hint from leaking into the caller's later drawing.
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dc.drawImage(QRect(point, size), m_image);
    dc.restore();
    return 1;
}

int CDIBSectionLite::StretchDIBits(QPainter& dc, QPoint point, QSize size)
{
    Stretch(dc, point, size);
    return 0;
}

int CDIBSectionLite::TransparentDraw(QPainter& dc, QPoint point, QSize size, uint32_t transparentColor)
{
    if (m_image.isNull() || !dc.isActive())
        return 0;
    // Red is the lowest byte of the argument but not of a QRgb: 0x00FF8000 has red 0, green 0x80
    // and blue 0xFF, which makes the key 0xFF0080FF. The top byte is ignored.
    const QRgb key = qRgb(int(transparentColor & 0xFF), int((transparentColor >> 8) & 0xFF),
                          int((transparentColor >> 16) & 0xFF));
    // The keying is done on a converted copy, so the bitmap itself keeps its pixels.
    QImage keyed = m_image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // Alpha is forced to opaque for the comparison, because the key has it that way and
            // only the colour should decide. A match becomes fully transparent, so the target
            // shows through there.
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
        }
    }
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dc.drawImage(QRect(point, size), keyed);
    dc.restore();
    return 1;
}

int CDIBSectionLite::AlphaBlending(QPainter& dc, QPoint point, QSize size)
{
    static_cast<void>(dc);
    static_cast<void>(point);
    static_cast<void>(size);
    return 0;
}

// The rectangle is kept as given, since no bitmap need be loaded yet; Draw limits its width and
// height to the bitmap.
void CDIBSectionLite::SetCropping(const QRect& crop)
{
    m_crop = crop;
    m_cropping = true;
}

// Only the flag is cleared, and Draw then ignores the stored rectangle.
void CDIBSectionLite::ClearCropping() { m_cropping = false; }
