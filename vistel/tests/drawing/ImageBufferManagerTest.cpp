/*
 * Checks the image cache, the image factory and image drawing against small pictures built in
 * memory. The cache tests share one path: Library() loads the records, ImageFile() writes the
 * encoded bytes where the cache looks for them, and the cache is asked for a bitmap by id between
 * Lock() and UnLock(). The budget test goes around the files: it puts bitmaps straight into a
 * cache of its own under a fake clock, so that what is evicted depends on the order and time of
 * its calls alone.
 */
#include "vistel/drawing/ImageBufferManager.h"

#include "outside/picmill/Picmill.h"
#include "platform/Clock.h"
#include "testsupport/DebugLines.h"
#include "testsupport/LargestAllocation.h"
#include "testsupport/MetafileWriter.h"
#include "vistel/drawing/HMIWMF.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/tests/drawing/ImageFixture.h"

#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

using testsupport::ImageInfoBlock;
using testsupport::ImageRecord;

namespace {

// A GIF of 1x1 pixels, one frame per image block; pixel index 0 is
// transparent.
QByteArray Gif(int frames)
{
    // The leading bytes are written once whatever the count, so Gif(1) and Gif(3) differ in
    // nothing but how often the middle block is repeated.
    QByteArray bytes = QByteArray::fromHex("47494638396101000100800000000000ffffff");
    for (int n = 0; n < frames; ++n)
        bytes += QByteArray::fromHex("21f90401010000002c0000000001000100000202440100");
    return bytes + QByteArray::fromHex("3b");
}

// The cache with a small budget and its inner inserts opened up.
class SmallCache : public CImageBufferManager {
public:
    // The budget counts bytes of pixels: a 2 x 2 bitmap at 4 bytes a pixel takes 16, so a budget
    // of 32 holds two of them.
    explicit SmallCache(uint32_t budget) { m_deviceBudget = budget; }
    using CImageBufferManager::_InsertImageBuffer;
};

QImage Solid(int width, int height, QRgb color)
{
    // The format has no alpha: Solid(2, 2, 0) is opaque black, and pixel() reads back 0xFF in the
    // top byte.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

}  // namespace

TEST_F(ImageCacheTest, SizeZeroGivesTheNaturalSizeAndListedSizesAreMade)
{
    // The library lists the image at its natural 4 x 2 and at twice that, 8 x 4; both are asked
    // for below.
    Library({{0x11, 1, false, false, std::nullopt, 0, {}}}, {{1, 0, {{0x11, {{4, 2}, {8, 4}}}}}});
    ImageFile(0x11, Encoded(Picture(4, 2, 0xFF00FF00, 0xFFFF0000), "BMP"));
    m_cache->Lock();
    int width = 0, height = 0;
    // Starts as true so that the EXPECT_FALSE below shows the call wrote it, as the zeros in width
    // and height do for the size.
    bool transparent = true;
    const QImage* natural = m_cache->GetImageBuffer(nullptr, 0x11, 0, 0, width, height, transparent);
    ASSERT_NE(natural, nullptr);
    EXPECT_EQ(QSize(width, height), QSize(4, 2));
    EXPECT_EQ(natural->size(), QSize(4, 2));
    EXPECT_FALSE(transparent);
    EXPECT_EQ(natural->pixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(natural->pixel(3, 0), 0xFF00FF00u);
    const QImage* scaled = m_cache->GetImageBuffer(nullptr, 0x11, 8, 4, width, height, transparent);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->size(), QSize(8, 4));
    // Doubling the width turns the red left column into columns 0 and 1, so x = 1 must still be
    // pure red. A scaler that smooths would mix in green here.
    EXPECT_EQ(scaled->pixel(1, 3), 0xFFFF0000u);
    EXPECT_EQ(scaled->pixel(7, 3), 0xFF00FF00u);
    m_cache->UnLock();
}

TEST_F(ImageCacheTest, TransparentColourRecords)
{
    Library({{0x21, 1, false, true, std::nullopt, 0, {}},    // a BMP marked transparent
             {0x22, 1, false, true, 0x00123456, 0, {}}});    // with a user colour
    ImageFile(0x21, Encoded(Picture(2, 2, 0xFFFF00FF, 0xFF000000), "BMP"));
    // The record's colour has red in the lowest byte, QRgb has it in the third: 0x00123456 is red
    // 0x56, green 0x34 and blue 0x12, hence the pixel 0xFF563412.
    ImageFile(0x22, Encoded(Picture(2, 2, 0xFF563412, 0xFF000000), "BMP"));
    m_cache->Lock();
    int width = 0, height = 0;
    bool transparent = false;
    ASSERT_NE(m_cache->GetImageBuffer(nullptr, 0x21, 0, 0, width, height, transparent), nullptr);
    EXPECT_TRUE(transparent);
    EXPECT_EQ(m_cache->GetImageTransColor(0x21), 0x80FF00FFu) << "keyed on magenta when drawn transparent";
    ASSERT_NE(m_cache->GetImageBuffer(nullptr, 0x22, 0, 0, width, height, transparent), nullptr);
    EXPECT_EQ(m_cache->GetImageTransColor(0x22), 0x00123456u);
    EXPECT_EQ(m_cache->GetImageTransColor(0x99), 0x80FF00FFu) << "an id without a record";
    m_cache->UnLock();
}

TEST_F(ImageCacheTest, KindsQtDecodesLoadAndPcxFailsWithALogLine)
{
    const QImage picture = Picture(3, 3, 0xFF0000FF, 0xFFFFFFFF);
    // Qt writes no TGA: an uncompressed one of 3 x 3, rows from the top, with
    // the version 2 footer Qt's reader asks for.
    QByteArray tga = QByteArray::fromHex("000002000000000000000000030003001820");
    // 27 bytes are 3 x 3 pixels of 3 bytes. The signature has 17 characters; the length 18 takes
    // in the literal's closing zero, which belongs to the footer.
    tga += QByteArray(27, '\x40') + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
    struct Case {
        uint8_t kind;
        const char* format;
        QByteArray bytes;
    };
    const Case cases[] = {{1, "bmp", Encoded(picture, "BMP")},   {3, "jpeg", Encoded(picture, "JPEG")},
                          {6, "tiff", Encoded(picture, "TIFF")}, {7, "tga", tga},
                          {9, "wbmp", Encoded(picture, "WBMP")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(QImageReader::supportedImageFormats().contains(c.format))
            << "install qt6-image-formats-plugins";
        // The cases reuse one path without an extension, so the name gives no hint of the format;
        // Truncate keeps the tail of a longer picture out of the next one.
        const QString path = m_tmp.path() + QStringLiteral("/picture");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        CxImage* image = nullptr;
        EXPECT_EQ(CxImageFactory().CreateImage(path, c.kind, &image), 1);
        ASSERT_NE(image, nullptr);
        // Pixels are not compared, because they do not survive every format: JPEG is lossy and
        // WBMP knows two colours.
        EXPECT_EQ(QSize(int(image->GetWidth()), int(image->GetHeight())), QSize(3, 3));
        // The factory hands the image over to its caller, who has to free it.
        delete image;
    }
    const QString pcx = m_tmp.path() + QStringLiteral("/picture.pcx");
    QFile file(pcx);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(128, '\x0A'));
    file.close();
    // Capturing starts after the kinds that load, so the one line counted below comes from the PCX
    // attempt.
    DebugCapture log;
    CxImage* image = nullptr;
    EXPECT_EQ(CxImageFactory().CreateImage(pcx, 8, &image), 0);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("pcx"))) << log.lines[0].toStdString();
}

TEST_F(ImageCacheTest, AnimatedFramesAreKeptOnlyForMoreThanOneFrame)
{
    Library({{0x31, 2, false, false, std::nullopt, 0, {}}, {0x32, 2, false, false, std::nullopt, 0, {}}});
    ImageFile(0x31, Gif(1));
    ImageFile(0x32, Gif(3));
    m_cache->Lock();
    QSize size;
    int count = 0;
    uint64_t record = 0;
    EXPECT_EQ(m_cache->GetAniGIFFrame(nullptr, 0x31, 0, size, count, record), nullptr);
    // Frames count from 0: of three frames, 2 is the last and 3 is already past the end.
    const QImage* frame = m_cache->GetAniGIFFrame(nullptr, 0x32, 2, size, count, record);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(size, QSize(1, 1));
    // This is plain magenta. The key GetImageTransColor() gives for a marked still image has 0x80
    // in its top byte as well.
    EXPECT_EQ(record, 0x00FF00FFu) << "a transparent frame is keyed on its colour";
    EXPECT_EQ(m_cache->GetAniGIFFrame(nullptr, 0x32, 3, size, count, record), nullptr) << "past the last frame";
    m_cache->UnLock();
}

TEST_F(ImageCacheTest, DirectImagesBlendOrKeyTheirUserColour)
{
    Library({{0x41, 4, false, false, 0x00FFFFFF, 0, {}}});
    QImage png(2, 1, QImage::Format_ARGB32);
    png.setPixel(0, 0, 0xFFFFFFFF);  // the user's transparent colour
    png.setPixel(1, 0, 0xFF0000FF);
    ImageFile(0x41, Encoded(png, "PNG"));
    QImage target(2, 1, QImage::Format_RGB32);
    target.fill(0xFF00FF00);
    QPainter painter(&target);
    m_cache->Lock();
    // Both pixels are opaque in the PNG, so blending by alpha alone would paint the white one. The
    // green left at x = 0 shows that the user colour was keyed out as well.
    EXPECT_TRUE(m_cache->DrawDirectImage(&painter, 0x41, 4, 0, 0, 2, 1, true));
    m_cache->UnLock();
    painter.end();
    EXPECT_EQ(target.pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(target.pixel(1, 0), 0xFF0000FFu);
}

TEST_F(ImageCacheTest, ASizeLargerThanTheScreenIsDrawnStretchedFromTheImagesOwnBitmap)
{
    // An object of a damaged record's size, or a library listing such a
    // size, makes no bitmap larger than the screen: the image's own one is
    // stretched instead, whether or not the library lists its size.
    const struct {
        const char* what;
        std::vector<ImageInfoBlock::Sizes> sizes;
        // Whether a log line about the refused size is expected: a size the library lists is
        // reported, one that comes from the drawn object alone is not.
        bool logged;
    } table[] = {
        {"the large size and the natural one listed", {{0x31, {{30000, 30000}, {4, 2}}}}, true},
        {"only the large size listed", {{0x31, {{30000, 30000}}}}, true},
        {"no size listed", {}, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Every row starts from fresh singletons, since a bitmap or a size list left by the row
        // before could answer for this one. The fixture's pointer was taken before the reset and
        // has to be fetched again.
        CImageBufferManager::ResetForTesting();
        m_cache = CImageBufferManager::Instance();
        m_cache->Init(1);
        CImageManager::ResetForTesting();
        CImageManager::Instance()->Init();
        // Without sizes the info file is not loaded at all, which is a different state from a
        // loaded list that lacks the size.
        if (row.sizes.empty())
            Library({{0x31, 1, false, false, std::nullopt, 0, {}}});
        else
            Library({{0x31, 1, false, false, std::nullopt, 0, {}}}, {{1, 0, row.sizes}});
        ImageFile(0x31, Encoded(Picture(4, 2, 0xFF00FF00, 0xFFFF0000), "BMP"));
        QImage screen(200, 200, QImage::Format_RGB32);
        screen.fill(Qt::white);
        QPainter painter(&screen);
        testsupport::DebugLines log;
        testsupport::LargestAllocation largest;
        // Stretched to 30000, a picture 4 pixels wide has a left column of 7500 pixels. Screen
        // pixel 150 lies 250 pixels into the image, well within that column.
        CDrawObjImage().DrawImage(&painter, 0x31, 1, false, -100, -100, 30000, 30000, 0);
        // The limit is one bitmap of the screen, 160000 bytes; a bitmap of the full size would
        // take 3.6 GB. The check is left out where Counts() is false.
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(200 * 200 * 4));
        painter.end();
        EXPECT_EQ(screen.pixel(150, 150), 0xFFFF0000u) << "the image's left column, stretched";
        EXPECT_EQ(log.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("30000 x 30000 is larger than the screen")),
                  row.logged)
            << log.Lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ImageCacheBudget, DuplicatesCountOnceAndTheLeastRecentlyUsedGoesFirst)
{
    // Declared before the cache, so the clock is in place when the cache first asks for the time
    // and is still there when the cache is destroyed.
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    SmallCache cache(2 * 16);  // two bitmaps of 2 x 2
    cache.Init(1);
    // The same key twice, red and then green: the bytes stay at 16 and the lookup below finds red,
    // so the second insert neither replaces nor adds.
    cache._InsertImageBuffer(1, 2, 2, Solid(2, 2, 0xFFFF0000), false);
    cache._InsertImageBuffer(1, 2, 2, Solid(2, 2, 0xFF00FF00), false);
    EXPECT_EQ(cache.GetDeviceBitmapBytes(), 16u);
    int width = 0, height = 0;
    bool transparent = false;
    const QImage* first = cache.GetImageBuffer(nullptr, 1, 2, 2, width, height, transparent);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixel(0, 0), 0xFFFF0000u) << "the first bitmap is kept";

    // Equal seconds: the smaller key goes.
    cache._InsertImageBuffer(2, 2, 2, Solid(2, 2, 0), false);
    // Ids 1 and 2 already fill the 32 bytes and a third bitmap would make 48, so one has to go.
    // With equal times the key decides, and id 1 goes.
    cache._InsertImageBuffer(3, 2, 2, Solid(2, 2, 0), false);
    // The test writes no image files, so an evicted bitmap cannot be loaded again and the lookup
    // answers null.
    EXPECT_EQ(cache.GetImageBuffer(nullptr, 1, 2, 2, width, height, transparent), nullptr);
    EXPECT_EQ(cache.GetDeviceBitmapBytes(), 32u);
    EXPECT_EQ(cache.IsBitmapCacheFull(), 1);

    // Later, id 2 is used again: id 3 is now the least recently used.
    clock.Advance(2000);
    ASSERT_NE(cache.GetImageBuffer(nullptr, 2, 2, 2, width, height, transparent), nullptr);
    // Again 48 bytes against 32. By key alone id 2 would go; its use after the clock moved saves
    // it, and id 3 goes instead.
    cache._InsertImageBuffer(4, 2, 2, Solid(2, 2, 0), false);
    EXPECT_EQ(cache.GetImageBuffer(nullptr, 3, 2, 2, width, height, transparent), nullptr);
    EXPECT_NE(cache.GetImageBuffer(nullptr, 2, 2, 2, width, height, transparent), nullptr);
    EXPECT_NE(cache.GetImageBuffer(nullptr, 4, 2, 2, width, height, transparent), nullptr);
}

TEST_F(ImageCacheTest, AVectorIdCarriesItsOrientation)
{
    struct Case {
        uint32_t id;
        int angle;
        bool mirror;
    };
    // The top hex digit of the id sets the orientation: 1 mirrors, 2 turns by 90 degrees, and 7
    // gives both a mirror and a turn of -90.
    const Case cases[] = {{0x70000005, -90, true}, {0x10000006, 0, true}, {0x20000007, 90, false},
                          {0x00000008, 0, false}};
    std::vector<ImageRecord> images;
    for (const Case& c : cases)
        images.push_back({c.id, 16, false, false, std::nullopt, 0, {}});
    Library(images);
    const QByteArray file = testsupport::MetafileWriter(true, {0, 0, 40, 20}).Rectangle(0, 0, 10, 10).Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ImageFile(c.id, file);  // named by all 32 bits of the id
        m_cache->Lock();
        const CHMIObject* image = m_cache->GetHMIWMFBuffer(c.id);
        m_cache->UnLock();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetAngle(), c.angle);
        EXPECT_EQ(image->IsMirrored(), c.mirror);
        // A quarter turn swaps the sides: the 40 x 20 metafile is 20 wide at 90 and at -90
        // degrees, and mirroring alone leaves it 40 wide.
        EXPECT_EQ(image->GetWidth(), c.angle == 0 ? 40 : 20);
    }
}
