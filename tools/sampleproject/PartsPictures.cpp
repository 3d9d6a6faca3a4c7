#include "kernit/conditions/DataKind.h"
#include "testsupport/BitmapFile.h"
#include "testsupport/GifFile.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/MetafileWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"

#include <QPoint>
#include <QRect>

// Screen 3's pictures from the image library: a gauge of the ramp and a lamp
// of the plant's bit drawn from raster pictures, an animation, and a pump
// drawn from vector pictures. Each picture carries its state's colour, so a
// user (and a test) sees which one is shown.
namespace sampleproject {

namespace {

// The library's image types: a raster picture, an animated one and a
// vector picture.
constexpr uint8_t kBitmapType = 1;
constexpr uint8_t kGifType = 2;
constexpr uint8_t kVectorType = 16;
constexpr uint8_t kAnimationCategory = 7;

constexpr uint32_t kGaugePictures[3] = {0x0101, 0x0102, 0x0103};
constexpr uint32_t kLampOffPicture = 0x0111;
constexpr uint32_t kLampOnPicture = 0x0112;
constexpr uint32_t kAnimationPicture = 0x0121;
constexpr uint32_t kPumpOffPicture = 0x0131;
constexpr uint32_t kPumpOnPicture = 0x0132;

// The gauge's limits on the ramp, as the level message has them.
constexpr uint32_t kGaugeLimits[2] = {33, 66};

// A picture of a few colours, pixel by pixel, stored as an 8-bit bitmap.
class Raster {
public:
    Raster(QSize size, std::vector<uint32_t> colours)
        : m_size(size), m_colours(std::move(colours)), m_pixels(size_t(size.width() * size.height()), 0)
    {
    }
    template <typename Inside>
    void Fill(uint8_t colour, Inside inside)
    {
        for (int y = 0; y < m_size.height(); ++y) {
            for (int x = 0; x < m_size.width(); ++x) {
                if (inside(x, y))
                    m_pixels[size_t(y * m_size.width() + x)] = colour;
            }
        }
    }
    void FillRect(uint8_t colour, const QRect& r)
    {
        Fill(colour, [&](int x, int y) { return r.contains(x, y); });
    }
    // A ring of the given width around a rectangle's inside.
    void Frame(uint8_t colour, const QRect& r, int width)
    {
        const QRect inner = r.adjusted(width, width, -width, -width);
        Fill(colour, [&](int x, int y) { return r.contains(x, y) && !inner.contains(x, y); });
    }
    void FillCircle(uint8_t colour, QPoint centre, int radius)
    {
        Fill(colour, [&](int x, int y) {
            const int dx = x - centre.x();
            const int dy = y - centre.y();
            return dx * dx + dy * dy <= radius * radius;
        });
    }
    QByteArray Bitmap() const
    {
        testsupport::BitmapFile file;
        file.width = m_size.width();
        file.height = m_size.height();
        file.bitCount = 8;
        file.colors = m_colours;
        file.clrUsed = uint32_t(m_colours.size());
        const int stride = (m_size.width() + 3) / 4 * 4;
        // Rows are stored from the bottom up.
        for (int y = m_size.height() - 1; y >= 0; --y) {
            QByteArray row(stride, '\0');
            for (int x = 0; x < m_size.width(); ++x)
                row[x] = char(m_pixels[size_t(y * m_size.width() + x)]);
            file.bits += row;
        }
        return file.Build();
    }

private:
    QSize m_size;
    std::vector<uint32_t> m_colours;
    std::vector<uint8_t> m_pixels;
};

// A colour of the objects' 0x00BBGGRR as a bitmap's 0x00RRGGBB.
uint32_t Rgb(uint32_t colour) { return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF); }

constexpr uint8_t kBlack = 1;
constexpr uint8_t kFill = 2;

// A gauge filled to a third, two thirds or whole in its level's colour.
QByteArray GaugePicture(int level)
{
    Raster raster(kLevelGauge.size(), {0xFFFFFF, 0x000000, Rgb(kGaugeColours[level])});
    const QRect whole(QPoint(0, 0), kLevelGauge.size());
    raster.FillRect(kFill, QRect(0, 0, whole.width() * (level + 1) / 3, whole.height()));
    raster.Frame(kBlack, whole, 2);
    return raster.Bitmap();
}

// A round lamp in its state's colour.
QByteArray LampPicture(bool on)
{
    Raster raster(kBitPicture.size(), {0xFFFFFF, 0x000000, Rgb(on ? kPictureOnColour : kPictureOffColour)});
    const QPoint centre(kBitPicture.width() / 2, kBitPicture.height() / 2);
    const int radius = kBitPicture.height() / 2 - 2;
    raster.FillCircle(kBlack, centre, radius);
    raster.FillCircle(kFill, centre, radius - 2);
    return raster.Bitmap();
}

// A block that runs along a band in six frames.
QByteArray AnimationPicture()
{
    constexpr int kWidth = 22;
    constexpr int kHeight = 6;
    constexpr int kBlock = 4;
    constexpr int kFrames = 6;
    constexpr uint8_t kBand = 0;
    constexpr uint8_t kRunner = 1;
    testsupport::GifFile gif;
    gif.width = kWidth;
    gif.height = kHeight;
    gif.colours = {0xE0E0E0, 0x2060C0, 0x000000, 0xFFFFFF};
    for (int frame = 0; frame < kFrames; ++frame) {
        testsupport::GifFrame image;
        image.width = kWidth;
        image.height = kHeight;
        image.delay = 20;
        image.pixels.assign(size_t(kWidth * kHeight), kBand);
        const int left = 1 + frame * (kWidth - kBlock - 2) / (kFrames - 1);
        for (int y = 1; y < kHeight - 1; ++y) {
            for (int x = left; x < left + kBlock; ++x)
                image.pixels[size_t(y * kWidth + x)] = kRunner;
        }
        gif.frames.push_back(image);
    }
    return gif.Build();
}

// A pump: a circle in its state's colour with a triangle that points the
// way it pumps.
QByteArray PumpPicture(bool running)
{
    constexpr int16_t kWidth = int16_t(kPumpPicture.width());
    constexpr int16_t kHeight = int16_t(kPumpPicture.height());
    constexpr uint16_t kSolid = 0;
    constexpr int16_t kCircle = kHeight - 8;
    constexpr int16_t kLeft = (kWidth - kCircle) / 2;
    testsupport::MetafileWriter writer(true, {0, 0, kWidth, kHeight});
    writer.SetWindowOrg(0, 0)
        .SetWindowExt(kWidth, kHeight)
        .CreatePen(kSolid, 2, 0)
        .CreateBrush(kSolid, running ? kPictureOnColour : kPictureOffColour)
        .CreateBrush(kSolid, 0x00FFFFFF)
        .SelectObject(0)
        .SelectObject(2)
        .Rectangle(0, 0, kWidth, kHeight)
        .SelectObject(1)
        .Rectangle(4, kHeight / 2 - 6, kWidth - 4, kHeight / 2 + 6)
        .Ellipse(kLeft, 4, kLeft + kCircle, 4 + kCircle)
        .SelectObject(2)
        .Polygon({QPoint(kLeft + 12, 14), QPoint(kLeft + kCircle - 10, kHeight / 2), QPoint(kLeft + 12, kHeight - 14)});
    return writer.Build();
}

testsupport::LampLookRecord Picture(uint8_t kind, uint32_t imageId)
{
    testsupport::LampLookRecord look;
    look.kind = kind;
    look.imageId = imageId;
    return look;
}

}  // namespace

void AddPartsPictures(ObjectList& list)
{
    namespace plant = panelsim::plant;
    testsupport::LampRecord gauge = PlainLamp(list, kWordLamp, HwWord(plant::kRampWord), kLevelGauge);
    gauge.body.fallback = Picture(kBitmapType, kGaugePictures[2]);
    for (int level = 0; level < 2; ++level) {
        testsupport::RangeTerm below;
        below.op = CMP_LT;
        below.constant = kGaugeLimits[level];
        testsupport::LampStateRecord state;
        state.range.dataKind = DATAKIND_U16;
        state.range.terms = {below};
        state.look = Picture(kBitmapType, kGaugePictures[level]);
        gauge.body.states.push_back(state);
    }
    list.Add(testsupport::LampObject(gauge));

    const CDeviceInfo bit = HwBit(plant::kToggleWord);
    testsupport::LampRecord lamp = PlainLamp(list, kBitLamp, bit, kBitPicture);
    lamp.body.on = Picture(kBitmapType, kLampOnPicture);
    lamp.body.off = Picture(kBitmapType, kLampOffPicture);
    list.Add(testsupport::LampObject(lamp));

    testsupport::AnimationRecord animation;
    animation.id = list.NextId();
    animation.depth = animation.id;
    animation.imageId = kAnimationPicture;
    animation.x = int16_t(kAnimation.x());
    animation.y = int16_t(kAnimation.y());
    animation.width = uint16_t(kAnimation.width());
    animation.height = uint16_t(kAnimation.height());
    animation.runBit = bit;  // it plays while the plant's bit is on; no pause bit
    list.Add(testsupport::ObjectRecord(kAnimationCategory, 1, testsupport::WriteAnimationBody(animation)));

    testsupport::LampRecord pump = PlainLamp(list, kBitLamp, bit, kPumpPicture);
    pump.body.on = Picture(kVectorType, kPumpOnPicture);
    pump.body.off = Picture(kVectorType, kPumpOffPicture);
    list.Add(testsupport::LampObject(pump));
}

std::vector<LibraryImage> PartsScreenPictures()
{
    std::vector<LibraryImage> pictures;
    for (int level = 0; level < 3; ++level)
        pictures.push_back({kGaugePictures[level], kBitmapType, GaugePicture(level)});
    pictures.push_back({kLampOffPicture, kBitmapType, LampPicture(false)});
    pictures.push_back({kLampOnPicture, kBitmapType, LampPicture(true)});
    pictures.push_back({kAnimationPicture, kGifType, AnimationPicture()});
    pictures.push_back({kPumpOffPicture, kVectorType, PumpPicture(false)});
    pictures.push_back({kPumpOnPicture, kVectorType, PumpPicture(true)});
    return pictures;
}

std::vector<LibraryImage> LibraryImages()
{
    std::vector<LibraryImage> images = SubScreenPictures();
    for (LibraryImage& image : PartsScreenPictures())
        images.push_back(std::move(image));
    for (LibraryImage& image : ValuesScreenPictures())
        images.push_back(std::move(image));
    return images;
}

}  // namespace sampleproject
