#include "vistel/drawing/HMIWMF.h"

#include "testsupport/MetafileWriter.h"
#include "platform/Win32Error.h"
#include "testsupport/SeedDump.h"
#include "vistel/tests/drawing/ImageFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

using testsupport::MetafileWriter;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;

// A file of a 100 x 100 box drawn one unit to one pixel at scale 1.
MetafileWriter Unit(bool placeable = true)
{
    MetafileWriter writer(placeable, {0, 0, 100, 100});
    writer.SetWindowOrg(0, 0).SetWindowExt(100, 100);
    return writer;
}

std::unique_ptr<CHMIObject> Loaded(const QByteArray& bytes)
{
    // The fuzz target's input: an orientation byte, then the file.
    const QByteArray seed = QByteArray(1, '\x05') + bytes;
    testsupport::DumpSeed("vector_image", reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
    auto image = std::make_unique<CHMIObject>();
    EXPECT_EQ(image->Load(bytes), 0u);
    return image;
}

QImage Played(CHMIWMF& image, int width = 100, int height = 100, QRect target = QRect(0, 0, 100, 100))
{
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(kWhite);
    QPainter painter(&canvas);
    image.Draw(painter, target.x(), target.y(), target.width(), target.height(), true);
    painter.end();
    return canvas;
}

}  // namespace

TEST(VectorImage, AFileWithoutThePlaceableKeyLoadsWithAZeroBox)
{
    auto image = Loaded(Unit(false).SetMapMode(8).CreateBrush(0, 0).SelectObject(0).Rectangle(10, 10, 30, 30).Build());
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetHeight(), 0);
    EXPECT_EQ(image->GetRecordCount(), 5u) << "the map mode record is dropped";
    const QImage canvas = Played(*image);
    EXPECT_EQ(canvas.pixel(20, 20), kBlack);
}

TEST(VectorImage, APolygonFillsByWindingWhateverTheFillMode)
{
    // A five-pointed star: its centre is covered twice.
    const std::vector<QPoint> star = {{50, 5}, {79, 95}, {2, 40}, {98, 40}, {21, 95}};
    auto image = Loaded(Unit()
                            .SetPolyFillMode(1)
                            .CreatePen(5, 0, 0)
                            .SelectObject(0)
                            .CreateBrush(0, 0)
                            .SelectObject(1)
                            .Polygon(star)
                            .Build());
    const QImage canvas = Played(*image);
    EXPECT_EQ(canvas.pixel(50, 55), kBlack) << "the centre is filled";
    EXPECT_EQ(canvas.pixel(50, 20), kBlack);
    EXPECT_EQ(canvas.pixel(5, 90), kWhite);
}

TEST(VectorImage, PolyPolygonCutsHolesByWindingAndFillsOddAreasOtherwise)
{
    const std::vector<std::vector<QPoint>> rings = {{{10, 10}, {90, 10}, {90, 90}, {10, 90}},
                                                    {{40, 40}, {60, 40}, {60, 60}, {40, 60}}};
    for (const uint16_t mode : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(mode);
        auto image = Loaded(Unit()
                                .SetPolyFillMode(mode)
                                .CreatePen(5, 0, 0)
                                .SelectObject(0)
                                .CreateBrush(0, 0x000000FF)
                                .SelectObject(1)
                                .PolyPolygon(rings)
                                .Build());
        const QImage canvas = Played(*image);
        EXPECT_EQ(canvas.pixel(20, 20), kRed);
        EXPECT_EQ(canvas.pixel(50, 50), kWhite) << "the inner ring is a hole";
        EXPECT_EQ(canvas.pixel(95, 95), kWhite);
    }
}

TEST(VectorImage, APenOfStyleOneDrawsDotted)
{
    auto image = Loaded(Unit().CreatePen(1, 1, 0).SelectObject(0).MoveTo(0, 10).LineTo(90, 10).Build());
    const QImage canvas = Played(*image);
    int black = 0, white = 0;
    // A dash would cover the first 18 pixels; dots leave gaps within them.
    for (int x = 0; x < 12; ++x)
        (canvas.pixel(x, 10) == kBlack ? black : white)++;
    EXPECT_GT(black, 3);
    EXPECT_GT(white, 3);
}

TEST(VectorImage, ADeletedSelectedBrushKeepsFillingUntilThePlayEnds)
{
    auto image = Loaded(Unit()
                            .CreatePen(5, 0, 0)
                            .SelectObject(0)
                            .CreateBrush(0, 0x000000FF)
                            .SelectObject(1)
                            .DeleteObject(1)
                            .CreateBrush(0, 0x00FF0000)  // takes the freed slot, not selected
                            .Rectangle(10, 10, 40, 40)
                            .Build());
    const QImage canvas = Played(*image);
    EXPECT_EQ(canvas.pixel(25, 25), kRed);
}

TEST(VectorImage, TheSameSizeDrawnAgainGivesTheSamePixelsShifted)
{
    auto image = Loaded(Unit()
                            .CreatePen(0, 3, 0x00FF0000)
                            .SelectObject(0)
                            .CreateBrush(0, 0x000000FF)
                            .SelectObject(1)
                            .Ellipse(10, 20, 90, 70)
                            .Polyline({{0, 0}, {99, 99}, {99, 0}})
                            .Build());
    QImage canvas(200, 120, QImage::Format_RGB32);
    canvas.fill(kWhite);
    QPainter painter(&canvas);
    image->Draw(painter, 0, 0, 50, 50, true);
    image->Draw(painter, 100, 60, 50, 50, true);
    painter.end();
    EXPECT_EQ(canvas.copy(0, 0, 50, 50), canvas.copy(100, 60, 50, 50));
    EXPECT_EQ(canvas.pixel(25, 22), kRed);

    // Another size computes every coordinate again.
    QImage larger = Played(*image, 100, 100);
    EXPECT_EQ(larger.pixel(50, 45), kRed);
    EXPECT_EQ(larger.pixel(50, 5), kWhite);
}

TEST_F(ImageCacheTest, RasterRecordDrawsOnlyWhenStretchedOrAtItsNaturalSize)
{
    Library({{0x51, 1, false, false, std::nullopt, 0, {}}}, {{1, 0, {{0x51, {{20, 20}, {4, 4}}}}}});
    ImageFile(0x51, Encoded(Picture(4, 4, 0xFF0000FF, 0xFF0000FF), "BMP"));
    struct Case {
        int16_t width, height;
        uint16_t stretch;
        QRgb at20;
    };
    const Case cases[] = {{20, 20, 0, kWhite}, {20, 20, 1, 0xFF0000FFu}, {0, 0, 0, 0xFF0000FFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stretch);
        auto image = Loaded(Unit().RasterImage(QStringLiteral("00000051")).DrawRaster(18, 18, c.width, c.height, c.stretch).Build());
        const QImage canvas = Played(*image);
        EXPECT_EQ(canvas.pixel(20, 20), c.at20);
    }
}

TEST_F(ImageCacheTest, AVectorRecordPlaysAnotherLibraryImage)
{
    Library({{0x61, 16, false, false, std::nullopt, 0, {}}, {0x62, 16, false, false, std::nullopt, 0, {}}});
    ImageFile(0x61, Unit().CreateBrush(0, 0x000000FF).SelectObject(0).Rectangle(0, 0, 100, 100).Build());
    // An image that draws itself is stopped by the nesting bound.
    ImageFile(0x62, Unit().DrawVector(10, 10, 20, 20, 1, QStringLiteral("00000061"))
                        .DrawVector(50, 50, 20, 20, 1, QStringLiteral("00000062"))
                        .Build());
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(kWhite);
    QPainter painter(&canvas);
    DebugCapture log;
    EXPECT_EQ(_DrawWmfImage(&painter, 0, 0, 100, 100, true, 0x62), 1);
    painter.end();
    EXPECT_EQ(canvas.pixel(20, 20), kRed);
    EXPECT_FALSE(log.lines.isEmpty());
}

TEST(VectorImage, HostileFilesAreRefusedOrCutShortWithALogLine)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        uint32_t error;
    };
    const QByteArray good = Unit().Rectangle(0, 0, 10, 10).Build();
    const Case cases[] = {
        {"record of size 0", Unit().Raw(0x041B, {0, 0, 0, 0}, 0).Build(), CHMIWMF::kErrorRecords},
        {"record above a million words", Unit().Raw(0x041B, {0, 0, 0, 0}, 1000001).Build(), CHMIWMF::kErrorRecords},
        {"placeable header cut short", good.left(12), CHMIWMF::kErrorPlaceable},
        {"header of type 3", QByteArray::fromHex("0300090000030000000000000000000000"), CHMIWMF::kErrorHeaderType},
        {"empty file", QByteArray(), CHMIWMF::kErrorHeaderType},
        {"record past the end", Unit().Rectangle(0, 0, 10, 10).Raw(0x041B, {0, 0, 0, 0}, 40).Build(false), 0},
        {"no end record", Unit().Rectangle(0, 0, 10, 10).Build(false), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugCapture log;
        CHMIObject image;
        EXPECT_EQ(image.Load(c.bytes), c.error);
        EXPECT_FALSE(log.lines.isEmpty());
        if (c.error == 0) {
            EXPECT_EQ(image.GetRecordCount(), 3u) << "the records before the fault stay";
        }
    }
}

TEST(VectorImage, RecordsThatDoNotFitAreSkippedAndThePlayGoesOn)
{
    std::vector<QPoint> many(CHMIWMF::kMaxPoints + 1, QPoint(1, 1));
    std::vector<uint16_t> shortPolygon = {50, 1, 1, 2, 2, 3, 3};
    std::vector<uint16_t> longName = {0, 300};
    longName.resize(40, 'A');
    MetafileWriter writer = Unit();
    writer.Polygon(many).Raw(0x0324, shortPolygon).Raw(0x8302, longName).Raw(0x8207, {130, 'A'});
    for (int i = 0; i < CHMIWMF::kObjectSlots; ++i)
        writer.CreateBrush(0, 0x00FF0000);
    writer.CreateBrush(0, 0x000000FF)  // no slot left: dropped
        .SelectObject(CHMIWMF::kObjectSlots - 1)
        .Raw(0x0324, {3, 1, 1})   // the points run past the record
        .Raw(0x012D, {500})       // no such object
        .Rectangle(10, 10, 40, 40);
    auto image = Loaded(writer.Build());
    DebugCapture log;
    const QImage canvas = Played(*image);
    EXPECT_EQ(canvas.pixel(25, 25), 0xFF0000FFu) << "the last rectangle is still drawn, in blue";
    EXPECT_GE(log.lines.size(), 6);
}

namespace {

// Plays each image on a drawing thread of its own, `rounds` times; ends the
// test program when the threads do not finish (deadlocked threads cannot be
// joined). Answers how many plays ended.
int PlayEachOnItsOwnThread(const std::vector<uint32_t>& ids, int rounds)
{
    std::atomic<int> plays{0};
    const auto play = [&](uint32_t id) {
        QImage canvas(100, 100, QImage::Format_RGB32);
        QPainter painter(&canvas);
        for (int i = 0; i < rounds; ++i) {
            _DrawWmfImage(&painter, 0, 0, 100, 100, true, id);
            ++plays;
        }
    };
    std::vector<std::future<void>> threads;
    for (uint32_t id : ids)
        threads.push_back(std::async(std::launch::async, play, id));
    for (std::future<void>& done : threads) {
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "the drawing threads deadlocked after %d plays\n", plays.load());
            std::_Exit(1);
        }
    }
    return plays.load();
}

}  // namespace

// Two drawing threads, one playing A (a font, then B nested in it) and one
// playing B (a font of its own), both finish: a play never waits for a nested
// image while it holds the font cache.
TEST_F(ImageCacheTest, TwoThreadsPlayingNestedImagesWithFontsFinish)
{
    Library({{0x81, 16, false, false, std::nullopt, 0, {}}, {0x82, 16, false, false, std::nullopt, 0, {}}});
    ImageFile(0x82, Unit()
                        .CreateFont(12, 400, QStringLiteral("Sans"))
                        .SelectObject(0)
                        .CreateBrush(0, 0x000000FF)
                        .SelectObject(1)
                        .Rectangle(0, 0, 100, 100)
                        .Build());
    ImageFile(0x81, Unit()
                        .CreateFont(14, 700, QStringLiteral("Sans"))
                        .SelectObject(0)
                        .DrawVector(10, 10, 50, 50, 1, QStringLiteral("00000082"))
                        .CreateFont(10, 400, QStringLiteral("Serif"))
                        .Build());
    EXPECT_EQ(PlayEachOnItsOwnThread({0x81, 0x82}, 300), 600);
}

// Images that hold each other in a ring (A holds B and B holds A; A, B, C
// round), each played by a drawing thread of its own, all finish; a play
// shows its own picture and the next one's, and stops where the ring comes
// back to the image being played.
TEST_F(ImageCacheTest, ThreadsPlayingImagesThatHoldEachOtherFinish)
{
    const std::vector<std::vector<uint32_t>> rings = {{0x71, 0x72}, {0x73, 0x74, 0x75}};
    std::vector<testsupport::ImageRecord> records;
    for (const auto& ring : rings) {
        for (uint32_t id : ring)
            records.push_back({id, 16, false, false, std::nullopt, 0, {}});
    }
    Library(records);
    // Each image: its quarter filled red, the next image of its ring in the
    // lower right quarter.
    for (const auto& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const uint32_t next = ring[(i + 1) % ring.size()];
            ImageFile(ring[i], Unit()
                                   .CreateBrush(0, 0x000000FF)
                                   .SelectObject(0)
                                   .Rectangle(0, 0, 50, 50)
                                   .DrawVector(50, 50, 50, 50, 1, QString::asprintf("%08X", next))
                                   .Build());
        }
    }
    for (const auto& ring : rings) {
        SCOPED_TRACE(ring.size());
        EXPECT_EQ(PlayEachOnItsOwnThread(ring, 200), 200 * int(ring.size()));

        QImage canvas(100, 100, QImage::Format_RGB32);
        canvas.fill(kWhite);
        QPainter painter(&canvas);
        DebugCapture log;
        EXPECT_EQ(_DrawWmfImage(&painter, 0, 0, 100, 100, true, ring[0]), 1);
        painter.end();
        // Every image of the ring once, each in the lower right quarter of
        // the one before; the first is not drawn inside itself again.
        int x = 0;
        int size = 100;
        for (size_t i = 0; i < ring.size(); ++i) {
            EXPECT_EQ(canvas.pixel(x + size / 4, x + size / 4), kRed) << i;
            x += size / 2;
            size /= 2;
        }
        EXPECT_EQ(canvas.pixel(x + size / 4, x + size / 4), kWhite) << "the ring ends at the image being played";
        EXPECT_FALSE(log.lines.isEmpty());
    }
}

// A load that gets fewer bytes than the file's size, and one of a file too
// large to hold, say so by their error numbers.
TEST_F(ImageCacheTest, ALoadCutShortOrWithoutMemoryGivesItsOwnErrorNumber)
{
    // A system attribute file reports a size of a page and reads a few bytes.
    const QString attribute = QStringLiteral("/sys/devices/system/cpu/online");
    if (!QFileInfo(attribute).isReadable() || QFileInfo(attribute).size() <= 16)
        GTEST_SKIP() << "no attribute file that reports more than it holds";
    ASSERT_TRUE(QFile::link(attribute, Local(QStringLiteral("/FlashDisk/image/00000091"))));
    QFile large(Local(QStringLiteral("/FlashDisk/image/00000092")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(qint64(0x80000000)));  // sparse: no disk is used
    large.close();
    const struct {
        uint32_t id;
        uint32_t error;
    } cases[] = {
        {0x91, CHMIWMF::kErrorShortRead}, {0x92, CHMIWMF::kErrorNoMemory}, {0x93, CHMIWMF::kErrorUnreadable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        platform::SetLastError(0);
        const QString path = Panel(QStringLiteral("\\FlashDisk\\image\\")) + QString::asprintf("%08X", c.id);
        EXPECT_EQ(_LoadWmfObject(path), nullptr);
        EXPECT_EQ(platform::GetLastError(), c.error);
    }
}
