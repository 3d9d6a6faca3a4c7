#include "farview/runtime/MemoryDC.h"
#include "farview/runtime/ScreenPictures.h"
#include "vistel/drawing/SparePictures.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage Target(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

}  // namespace

TEST(MemoryDCTest, AHalfZoomCopyInFitModeCoversHalfTheBuffersSize)
{
    CMemoryDC buffer(100, 80);
    buffer.Painter()->fillRect(0, 0, 100, 80, Qt::red);
    buffer.SetZoomFactor(0.5);
    QImage target = Target(100, 80);
    {
        QPainter painter(&target);
        buffer.CopyTo(&painter, nullptr, true);
    }
    EXPECT_EQ(target.pixel(49, 39), QColor(Qt::red).rgb());
    EXPECT_EQ(target.pixel(50, 39), QColor(Qt::black).rgb());
    EXPECT_EQ(target.pixel(49, 40), QColor(Qt::black).rgb());
}

// A stretched screen is filtered: a sharp edge gets the shades between its
// two sides (a nearest-pixel copy would show blocks of the two colours only);
// a 1:1 copy stays exact.
TEST(MemoryDCTest, AStretchedCopyIsFilteredAndA1To1CopyIsExact)
{
    CMemoryDC buffer(8, 8);
    buffer.Painter()->fillRect(0, 0, 8, 8, Qt::white);
    buffer.Painter()->fillRect(0, 0, 4, 8, Qt::black);
    for (double zoom : {2.5, 1.0}) {
        buffer.SetZoomFactor(zoom);
        QImage target = Target(20, 20);
        {
            QPainter painter(&target);
            buffer.CopyTo(&painter, nullptr, true);
        }
        bool between = false;
        for (int x = 0; x < int(8 * zoom); ++x) {
            const int grey = qGray(target.pixel(x, 2));
            between = between || (grey > 20 && grey < 235);
        }
        EXPECT_EQ(between, zoom != 1.0) << zoom;
    }
}

TEST(MemoryDCTest, AFixedCopyStartsAtTheScrollPointOrTheOrigin)
{
    CMemoryDC buffer(100, 80);
    buffer.Painter()->fillRect(0, 0, 100, 80, Qt::blue);
    buffer.Painter()->fillRect(30, 20, 1, 1, Qt::green);
    buffer.SetZoomFactor(2.0);  // a fixed copy ignores the zoom
    const QPoint scroll(30, 20);
    QImage scrolled = Target(100, 80);
    QImage unscrolled = Target(100, 80);
    {
        QPainter a(&scrolled);
        buffer.CopyTo(&a, &scroll, false);
        QPainter b(&unscrolled);
        buffer.CopyTo(&b, nullptr, false);
    }
    EXPECT_EQ(scrolled.pixel(0, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(scrolled.pixel(70, 60), QColor(Qt::black).rgb()) << "nothing lies past the buffer";
    EXPECT_EQ(unscrolled.pixel(30, 20), QColor(Qt::green).rgb());
    EXPECT_EQ(unscrolled.pixel(0, 0), QColor(Qt::blue).rgb());
}

TEST(MemoryDCTest, ScalingDownAndUpGivesThePointBackOnlyWhenTheZoomDividesIt)
{
    struct Case {
        double zoom;
        QPoint point;
        QPoint divided;
        QPoint back;
    } const cases[] = {
        {2.0, {10, 6}, {5, 3}, {10, 6}},
        {2.0, {11, 7}, {5, 3}, {10, 6}},
        {0.5, {10, 7}, {20, 14}, {10, 7}},
        {3.0, {10, 9}, {3, 3}, {9, 9}},
        {2.0, {-3, -5}, {-1, -2}, {-2, -4}},  // truncated toward zero
        {1.5, {4, 3}, {2, 2}, {3, 3}},
    };
    for (const Case& c : cases) {
        CMemoryDC buffer(10, 10);
        buffer.SetZoomFactor(c.zoom);
        QPoint p = c.point;
        buffer.ScalePoint(p, true);
        EXPECT_EQ(p, c.divided) << "zoom " << c.zoom;
        buffer.ScalePoint(p, false);
        EXPECT_EQ(p, c.back) << "zoom " << c.zoom;
    }
}

TEST(MemoryDCTest, AZoomedRectangleKeepsItsOriginAndGrowsByTheZoom)
{
    CMemoryDC buffer(10, 10);
    buffer.SetZoomFactor(2.0);
    QRect r(10, 20, 30, 40);
    buffer.ZoomRect(nullptr, r);
    EXPECT_EQ(r, QRect(20, 40, 60, 80));
}

// The buffer takes a picture another screen let go, or one made ahead while
// the project came up: whatever that picture held, the buffer starts black.
TEST(MemoryDCTest, ABufferOnAKeptPictureStartsBlack)
{
    CSparePictures::ClearForTesting();
    QImage used(100, 80, QImage::Format_RGB32);
    used.fill(Qt::white);
    CSparePictures::Keep(std::move(used));
    ASSERT_EQ(CSparePictures::KeptCount(QSize(100, 80)), 1u);
    CMemoryDC buffer(100, 80);
    EXPECT_EQ(CSparePictures::KeptCount(QSize(100, 80)), 0u);
    QImage target = Target(100, 80);
    target.fill(Qt::red);
    {
        QPainter painter(&target);
        buffer.CopyTo(&painter, nullptr, false);
    }
    EXPECT_EQ(target.pixel(0, 0), QColor(Qt::black).rgb());
    EXPECT_EQ(target.pixel(99, 79), QColor(Qt::black).rgb());
}

// The connect starts the making as soon as it knows the panel's screen size;
// the start waits for it and finds the three pictures its window and first
// screen take. A second request while one runs, or one without a size, makes
// nothing more.
TEST(ScreenPicturesTest, AreMadeAheadOnceForTheScreenSize)
{
    CSparePictures::ClearForTesting();
    const QSize screen(320, 240);
    CScreenPictures::Prepare(screen);
    CScreenPictures::Prepare(screen);
    CScreenPictures::Prepare(QSize());
    CScreenPictures::Wait();
    EXPECT_EQ(CSparePictures::KeptCount(screen), 3u);
    CScreenPictures::Prepare(QSize(0, 240));
    CScreenPictures::Wait();
    EXPECT_EQ(CSparePictures::KeptCount(screen), 3u);
    CSparePictures::ClearForTesting();
}
