/*
 * Checks how a part image finds its file on a storage, takes its size, scrolls and draws. The
 * fixture mirrors three storages, and a test writes its picture files there before calling
 * LoadImage, which builds the path from storage location, image number and kind. Drawing is judged
 * by single pixels of a small canvas. The tests also pin down how long the raster stays in memory:
 * it is kept for a scrolling picture and released after each drawing otherwise.
 */
#include "vistel/objects/PartImage.h"

#include "kernit/tests/MirrorFixture.h"
#include "testsupport/MetafileWriter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A mirror with a USB stick, a CF card and an SD card, each with a user-image
// folder.
class PartImageTest : public MirrorTest {
protected:
    // Each storage needs both its folder in the mirror and its panel path registered under its
    // code; both are done before the storage manager is first asked for.
    void SetUp() override
    {
        MirrorTest::SetUp();
        for (const auto& [code, folder] : kStorages) {
            MakeFolder(QStringLiteral("/") + folder + QStringLiteral("/Nim_UserImage"));
            CProductInfo::SetPath(code,
                                  Panel(QStringLiteral("\\") + folder + QStringLiteral("\\")));
        }
        CStorageManager::Instance();
    }

    // Writes a green picture whose column 0 is blue, so a test can tell the picture's left edge
    // from the rest. A failed save ends only this helper; the test goes on and then fails at its
    // own load.
    void Picture(const QString& storage, const QString& name, const QSize& size,
                 const char* format) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::green);
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(0, y, qRgb(0, 0, 255));
        ASSERT_TRUE(image.save(
            Local(QStringLiteral("/") + storage + QStringLiteral("/Nim_UserImage/") + name),
            format));
    }

    // One name serves as mirror folder and as panel path, so tests must spell the storage exactly
    // as here when they call Picture.
    static constexpr std::pair<int, const char*> kStorages[] = {
        {PATH_USB, "USB Storage"}, {PATH_CFCARD, "CF Card"}, {PATH_SDCARD, "SD Card"}};
};

}  // namespace

TEST_F(PartImageTest, AUserImageIsLookedForByNumberOnItsStorage)
{
    Picture(QStringLiteral("CF Card"), QStringLiteral("img00007.jpg"), {6, 4}, "JPG");
    Picture(QStringLiteral("USB Storage"), QStringLiteral("img00012.bmp"), {5, 3}, "BMP");
    Picture(QStringLiteral("SD Card"), QStringLiteral("img65534.png"), {2, 9}, "PNG");
    const struct {
        uint8_t location;
        uint32_t id;
        int kind;
        const char* path;
        QSize size;
    } table[] = {
        {CPartImage::kCfCard, 7, 3, "\\CF Card\\Nim_UserImage\\img00007.jpg", {6, 4}},
        {CPartImage::kUsbStorage, 12, 1, "\\USB Storage\\Nim_UserImage\\img00012.bmp", {5, 3}},
        {CPartImage::kSdCard, 65534, 4, "\\SD Card\\Nim_UserImage\\img65534.png", {2, 9}},
    };
    for (const auto& row : table) {
        // With a size of 0 x 0 and no stretching the picture takes the file's size, and its scroll
        // window covers all of it.
        CPartImage picture(0, 0, false, row.location);
        EXPECT_TRUE(picture.LoadImage(CPartImage::kLoadGiven, row.id, row.kind)) << row.path;
        EXPECT_EQ(picture.GetFilePath(), Panel(QString::fromLatin1(row.path)));
        EXPECT_EQ(picture.GetKind(), row.kind);
        EXPECT_EQ(picture.GetImageId(), row.id);
        EXPECT_EQ(QSize(picture.GetWidth(), picture.GetHeight()), row.size);
        EXPECT_EQ(picture.GetScrollWindow(), QRect(QPoint(0, 0), row.size));
    }
}

TEST_F(PartImageTest, AMissingStorageOrFileGivesKind255AndNothingDrawn)
{
    // SetUp has already registered this storage, so its path is still known while the folder is
    // gone.
    QDir(Local(QStringLiteral("/SD Card"))).removeRecursively();
    Picture(QStringLiteral("CF Card"), QStringLiteral("img00008.jpg"), {6, 4}, "JPG");
    const struct {
        uint8_t location;
        uint32_t id;
        const char* why;
    } table[] = {
        {CPartImage::kSdCard, 8, "the storage is missing"},
        {CPartImage::kCfCard, 9, "the file is missing"},
        {CPartImage::kCfCard, 8, "another kind's extension"},
        {0, 8, "no storage location"},
    };
    for (const auto& row : table) {
        CPartImage picture(4, 4, false, row.location);
        // Only the third row asks for kind 4: it looks for img00008.png while the card holds
        // img00008.jpg. The other rows ask for kind 3, so they fail for their own reason and not
        // for the extension.
        const int kind = row.location == CPartImage::kCfCard && row.id == 8 ? 4 : 3;
        EXPECT_FALSE(picture.LoadImage(CPartImage::kLoadGiven, row.id, kind)) << row.why;
        // A failed lookup replaces the requested kind, and Draw must then leave the canvas alone;
        // (1, 1) lies inside the 4 x 4 box that would have been painted.
        EXPECT_EQ(picture.GetKind(), CPartImage::kLookupFailed) << row.why;
        QImage canvas(8, 8, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter dc(&canvas);
        picture.Draw(&dc, 0, 0);
        dc.end();
        EXPECT_EQ(canvas.pixel(1, 1), qRgb(255, 255, 255)) << row.why;
    }
}

TEST_F(PartImageTest, Id0xFFFFLoadsNothingAndSucceeds)
{
    CPartImage picture(4, 4, false, CPartImage::kCfCard);
    // No file was written for this test, so success can't come from a lookup: the id itself means
    // that there is nothing to load.
    EXPECT_TRUE(picture.LoadImage(CPartImage::kLoadGiven, CPartImage::kNoImage, 3));
    EXPECT_FALSE(picture.IsRasterLoaded());
    EXPECT_TRUE(picture.GetFilePath().isEmpty());
    EXPECT_EQ(picture.GetImageId(), CPartImage::kNoImage);
}

TEST_F(PartImageTest, AStretchedPictureKeepsItsSizeAndFillsIt)
{
    Picture(QStringLiteral("CF Card"), QStringLiteral("img00001.png"), {2, 2}, "PNG");
    CPartImage picture(8, 6, true, CPartImage::kCfCard);
    ASSERT_TRUE(picture.LoadImage(CPartImage::kLoadGiven, 1, 4));
    EXPECT_EQ(QSize(picture.GetWidth(), picture.GetHeight()), QSize(8, 6));
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter dc(&canvas);
    picture.Draw(&dc, 1, 1);
    dc.end();
    // Drawn at (1, 1), the box covers x 1 to 8 and y 1 to 6, so this is its last pixel. It is
    // green because the right column of the 2 x 2 source is. Unstretched, the picture would end at
    // (2, 2).
    EXPECT_EQ(canvas.pixel(8, 6), QColor(Qt::green).rgb()) << "stretched to 8 x 6 at (1, 1)";
    EXPECT_EQ(canvas.pixel(9, 8), qRgb(255, 255, 255));
}

TEST_F(PartImageTest, ScrollingMovesTheWindowWithinThePictureAndKeepsItLoaded)
{
    Picture(QStringLiteral("USB Storage"), QStringLiteral("img00003.png"), {10, 10}, "PNG");
    CPartImage picture(4, 4, true, CPartImage::kUsbStorage);
    // The step is 3 and the window 4 x 4 in a 10 x 10 picture, so an offset runs 0, 3, 6 and stops
    // at 10 - 4 = 6. The repeated rows below check that limit and the one at 0 on both axes.
    picture.SetScrollStep(3);
    ASSERT_TRUE(picture.LoadImage(CPartImage::kLoadGiven, 3, 4));
    const struct {
        uint8_t direction;
        QPoint topLeft;
    } steps[] = {
        {CPartImage::kScrollUp, {0, 0}},    {CPartImage::kScrollDown, {0, 3}},
        {CPartImage::kScrollDown, {0, 6}},  {CPartImage::kScrollDown, {0, 6}},
        {CPartImage::kScrollRight, {3, 6}}, {CPartImage::kScrollRight, {6, 6}},
        {CPartImage::kScrollRight, {6, 6}}, {CPartImage::kScrollLeft, {3, 6}},
        {CPartImage::kScrollLeft, {0, 6}},  {CPartImage::kScrollLeft, {0, 6}},
        {CPartImage::kScrollUp, {0, 3}},    {CPartImage::kScrollUp, {0, 0}},
    };
    for (const auto& step : steps) {
        picture.Scroll(step.direction);
        EXPECT_EQ(picture.GetScrollWindow(), QRect(step.topLeft, QSize(4, 4)))
            << int(step.direction);
    }
    // The last steps brought the window back to (0, 0), so the picture's blue column 0 lands on
    // canvas column 0. The canvas needs no fill because the window covers it completely.
    QImage canvas(4, 4, QImage::Format_RGB32);
    QPainter dc(&canvas);
    picture.Draw(&dc, 0, 0);
    dc.end();
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 255)) << "the window's left column is the picture's";
    EXPECT_TRUE(picture.IsRasterLoaded());
}

TEST_F(PartImageTest, APictureThatDoesNotScrollIsLoadedAgainForEachDrawing)
{
    Picture(QStringLiteral("USB Storage"), QStringLiteral("img00004.png"), {3, 3}, "PNG");
    CPartImage picture(0, 0, false, CPartImage::kUsbStorage);
    ASSERT_TRUE(picture.LoadImage(CPartImage::kLoadGiven, 4, 4));
    QImage canvas(4, 4, QImage::Format_RGB32);
    QPainter dc(&canvas);
    // The first drawing leaves no raster behind, so the second succeeds only if the file is loaded
    // again. The canvas is whitened each time so that green from the first pass can't pass for the
    // second.
    for (int drawing = 0; drawing < 2; ++drawing) {
        canvas.fill(Qt::white);
        picture.Draw(&dc, 0, 0);
        EXPECT_FALSE(picture.IsRasterLoaded()) << drawing;
        EXPECT_EQ(canvas.pixel(1, 1), QColor(Qt::green).rgb()) << drawing;
    }
}

// A preloaded vector picture is played once from its own copy at scale 1 x 1
// in the picture's box, like the image cache's copy: a stretched box larger
// than the picture is not filled by it.
TEST_F(PartImageTest, APreloadedVectorPictureIsPlayedOnceAtItsOwnScale)
{
    // The picture is one red rectangle filling its 20 x 20 window; metafile colours keep red in
    // the lowest byte, so 0x000000FF is red.
    testsupport::MetafileWriter writer(true, {0, 0, 20, 20});
    writer.SetWindowOrg(0, 0).SetWindowExt(20, 20).CreateBrush(0, 0x000000FF).SelectObject(0).Rectangle(0, 0, 20, 20);
    // A file of kind 16 is stored without an extension, unlike the raster pictures above.
    MakeFile(QStringLiteral("/USB Storage/Nim_UserImage/img00009"), writer.Build());
    CPartImage picture(40, 40, true, CPartImage::kUsbStorage);
    // Set before LoadImage, so that the load already runs with preloading on.
    picture.SetPreload(true);
    ASSERT_TRUE(picture.LoadImage(CPartImage::kLoadGiven, 9, 16));
    EXPECT_EQ(QSize(picture.GetWidth(), picture.GetHeight()), QSize(40, 40)) << "stretched: the size stays";

    QImage canvas(60, 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    picture.Draw(&painter, 0, 0);
    painter.end();
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(255, 0, 0)) << "the picture at its own size";
    // (30, 30) is inside the 40 x 40 box but outside the 20 x 20 picture. Scaling to the box would
    // make it red, and an untouched canvas would leave it white.
    EXPECT_EQ(canvas.pixel(30, 30), qRgb(255, 0, 255)) << "the rest of the box keeps the key colour";
}
