#include "farview/tests/runtime/SampleScreenFixture.h"

// The sample's first screen kept up to date by the refresh: every lamp and
// every switch shows the state of its device once shown, and again after
// the device changes, in the presented picture.
namespace {

const QRgb kOn = qRgb(0x40, 0xC0, 0x40);
const QRgb kOff = qRgb(0xC0, 0xC0, 0xC0);
const QRgb kLow = qRgb(0xC0, 0xC0, 0xC0);
const QRgb kMiddle = qRgb(0xF0, 0xE0, 0x40);
const QRgb kAdd = qRgb(0xA0, 0xD0, 0xF0);
// A look's text back colour covers at least this many pixels of its band.
constexpr int kLookPixels = 300;

int PixelsOf(const QImage& image, const QRect& band, QRgb colour)
{
    int n = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++n;
        }
    }
    return n;
}

QRect LampBand(int y) { return QRect(42, y + 2, 236, 44); }
QRect SwitchBand(int y) { return QRect(322, y + 2, 236, 44); }

class SampleScreenRefreshTest : public SampleScreenTest {
protected:
    void ExpectRow(int y, QRgb lamp, QRgb button, const char* when)
    {
        const QImage image = manager->PresentedImage();
        EXPECT_GE(PixelsOf(image, LampBand(y), lamp), kLookPixels) << "lamp of row " << y << " " << when;
        EXPECT_GE(PixelsOf(image, SwitchBand(y), button), kLookPixels)
            << "switch of row " << y << " " << when;
    }
};

}  // namespace

TEST_F(SampleScreenRefreshTest, InternalRowsShowTheirStatesAndFollowChanges)
{
    WriteSample();
    SetInternal<uint8_t>(sampleproject::InternalBit(), 0);
    SetInternal<uint16_t>(sampleproject::InternalWord(), 0);
    ShowFirstScreen();
    ExpectRow(200, kOff, kOff, "when shown");
    ExpectRow(320, kLow, kAdd, "when shown");

    SetInternal<uint8_t>(sampleproject::InternalBit(), 1);
    ASSERT_TRUE(ScanAndWait());
    ExpectRow(200, kOn, kOn, "after the bit went on");
    ExpectRow(320, kLow, kAdd, "after the bit went on");

    SetInternal<uint16_t>(sampleproject::InternalWord(), 7);
    ASSERT_TRUE(ScanAndWait());
    ExpectRow(200, kOn, kOn, "after the word changed");
    ExpectRow(320, kMiddle, kAdd, "after the word changed");
}
