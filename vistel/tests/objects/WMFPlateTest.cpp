/*
 * Checks how a vector image is recoloured per state through CWMFPlate, and how raster images reach
 * a canvas through _DrawRasterImage. A plate is configured first (image, category count, state
 * count, then records and category numbers per state); Init then gathers the image's source
 * colours, and Draw fills a replacement table for the requested state before the image is played.
 * Both fixtures run the base fixture's SetUp, register their images in a small library and store
 * the matching image files. Results are read as single canvas pixels, so the geometry of the test
 * pictures decides which coordinates mean something.
 */
#include "vistel/objects/WMFPlate.h"

#include "testsupport/MetafileWriter.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/tests/drawing/ImageFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using testsupport::MetafileWriter;

namespace {

constexpr uint32_t kPlateImage = 0x70;
// The alpha byte is set because QImage::pixel returns 0xFF there for an RGB32 image; 0xFFFFFF
// would not compare equal.
constexpr QRgb kWhite = 0xFFFFFFFF;
// The image's own colours (COLORREF): five greys of a gradient category,
// then the single colour of a plain one.
constexpr std::array<COLORREF, 5> kGreys = {0x202020, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF};
constexpr COLORREF kPlain = 0x00FF00;  // green
// A COLORREF keeps red in its low byte, while a QRgb keeps blue there. Records therefore use these
// constants and pixel checks use qRgb: kBlue, 0xFF0000, is expected on the canvas as qRgb(0, 0,
// 255).
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

// The second colour matters to the tests below only with style 2, which fills with it; style 1
// fills with the first.
WmfColorRecord Record(COLORREF color1, uint32_t style, COLORREF color2 = 0)
{
    return WmfColorRecord{color1, style, color2, 10};
}

// A library with one vector image of a gradient category (1) and a plain one
// (2); the image fills its left half in the plain colour.
class PlateTest : public ImageCacheTest {
protected:
    void SetUp() override
    {
        ImageCacheTest::SetUp();
        testsupport::ImageRecord image{kPlateImage, 16, false, false, std::nullopt, 0, {}};
        // A state naming categories 1 and 2 needs 5 + 1 = 6 table entries, with the plain colour
        // at index 5.
        image.categories = {{1, true, {kGreys.begin(), kGreys.end()}}, {2, false, {kPlain}}};
        Library({image});
        MetafileWriter writer(true, {0, 0, 100, 100});
        writer.SetWindowOrg(0, 0).SetWindowExt(100, 100);
        // The rectangle ends at x = 50, so pixel (25, 50) shows the fill colour and (75, 50) must
        // keep the canvas white.
        ImageFile(kPlateImage, writer.CreateBrush(0, kPlain).SelectObject(0).Rectangle(0, 0, 50, 100).Build());
    }

    // A plate of the image with states whose records are given per category
    // (gradient, plain); categories name the image's category numbers.
    static std::unique_ptr<CWMFPlate> Plate(const std::vector<std::array<WmfColorRecord, 2>>& states,
                                            uint32_t id = kPlateImage)
    {
        auto plate = std::make_unique<CWMFPlate>();
        plate->SetRect(0, 0, 100, 100);
        plate->SetImageID(id);
        plate->SetCategoryCount(2);
        plate->SetStateCount(int(states.size()));
        // Both arrays go to the plate, which becomes responsible for freeing them; nothing here
        // deletes them, so they have to come from new[].
        for (size_t i = 0; i < states.size(); ++i)
            plate->SetStateColors(unsigned(i), new WmfColorRecord[2]{states[i][0], states[i][1]},
                                  new uint8_t[2]{1, 2});
        // Init comes after the states are set because the source colours are collected from the
        // first state's categories.
        EXPECT_TRUE(plate->Init());
        EXPECT_FALSE(plate->Init()) << "once only";
        return plate;
    }

    // Plays one state on a fresh white canvas, so nothing from an earlier draw can satisfy a pixel
    // check. The result of Draw is passed on only when the caller gives a place for it.
    static QImage Drawn(CWMFPlate& plate, int state, int* result = nullptr)
    {
        QImage canvas(100, 100, QImage::Format_RGB32);
        canvas.fill(kWhite);
        QPainter painter(&canvas);
        const int drawn = plate.Draw(&painter, state, 0, 0, 100, 100);
        if (result)
            *result = drawn;
        return canvas;
    }
};

COLORREF RedOfBrightness(COLORREF grey)
{
    // The value of a grey is its channel; the red keeps it, truncated.
    const double value = double(grey & 0xFF) / 255.0;
    // Dividing by 255 and multiplying back in doubles can land just below the whole number, and
    // the cast then cuts one off. The expected value takes this route instead of using the grey's
    // channel directly. The result sits in the low byte, which is red in a COLORREF.
    return COLORREF(int(value * 255));
}

}  // namespace

TEST_F(PlateTest, GathersTheSourceColoursOfItsCategoriesInOrder)
{
    auto plate = Plate({{Record(kRed, 1), Record(kBlue, 1)}});
    ASSERT_EQ(plate->GetColorCount(), 6);
    for (size_t i = 0; i < kGreys.size(); ++i)
        EXPECT_EQ(plate->GetSourceColors()[i], kGreys[i]);
    EXPECT_EQ(plate->GetSourceColors()[5], kPlain);
}

TEST_F(PlateTest, AGradientTakesTheHueOfItsRecordAndKeepsItsShading)
{
    auto plate = Plate({{Record(kRed, 1), Record(kBlue, 1)}, {Record(kRed, 2, kBlue), Record(kBlue, 2)}});
    Drawn(*plate, 0);
    // The pointer is taken once and read again after the second draw, so the table has to be
    // rebuilt in place.
    const WmfColorRecord* table = plate->GetReplacementTable();
    for (size_t i = 0; i < kGreys.size(); ++i) {
        EXPECT_EQ(table[i].color1, RedOfBrightness(kGreys[i])) << i;
        EXPECT_EQ(table[i].style, 1u);
    }
    EXPECT_EQ(table[5].color1, kBlue);

    Drawn(*plate, 1);
    for (size_t i = 0; i < kGreys.size(); ++i)
        EXPECT_EQ(table[i].color1, kRed) << "style 2 leaves colour 1 alone: " << i;
}

// The plate remembers the state its table was built for, not one table per state. Going 1, 0, 0,
// 1, 1 builds on the first draw, on the change to 0 and on the return to 1, which makes three
// builds.
TEST_F(PlateTest, ATableIsRebuiltOnlyWhenTheStateChanges)
{
    auto plate = Plate({{Record(kRed, 1), Record(kBlue, 1)}, {Record(kRed, 1), Record(kRed, 1)}});
    const int states[] = {1, 0, 0, 1, 1};
    const int builds[] = {1, 2, 2, 3, 3};
    for (size_t i = 0; i < std::size(states); ++i) {
        Drawn(*plate, states[i]);
        EXPECT_EQ(plate->GetTableBuildCount(), builds[i]) << "draw " << i << " of state " << states[i];
    }
}

TEST_F(PlateTest, DrawsTheStatesColours)
{
    auto plate = Plate({{Record(kRed, 1), Record(kBlue, 1)}, {Record(kRed, 1), Record(kRed, 2, kBlue)}});
    int result = 0;
    EXPECT_EQ(Drawn(*plate, 0, &result).pixel(25, 50), qRgb(0, 0, 255)) << "the plain colour filled with colour 1";
    EXPECT_NE(result, 0);
    EXPECT_EQ(Drawn(*plate, 1).pixel(25, 50), qRgb(0, 0, 255)) << "style 2 fills with colour 2";
    // The plate has two states, so 7 selects no records and the image plays in its own green.
    EXPECT_EQ(Drawn(*plate, 7).pixel(25, 50), qRgb(0, 255, 0)) << "a state it does not have: the image's own";
    EXPECT_EQ(Drawn(*plate, 7).pixel(75, 50), kWhite);
}

TEST_F(PlateTest, APlateWithoutAnImageDrawsNothing)
{
    auto plate = Plate({{Record(kRed, 1), Record(kBlue, 1)}}, CWMFPlate::kNoImage);
    // Starting from 1 makes the zero below prove that Draw returned it.
    int result = 1;
    const QImage canvas = Drawn(*plate, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(canvas.pixel(25, 50), kWhite);
    EXPECT_EQ(plate->GetColorCount(), 0);
}

TEST_F(PlateTest, StatesOnlyGrowAndAMissingStateStoresNothing)
{
    CWMFPlate plate;
    plate.SetStateColors(0, new WmfColorRecord[1]{}, new uint8_t[1]{1});  // no states: freed
    EXPECT_EQ(plate.GetStateCount(), 0);
    plate.SetStateCount(3);
    plate.SetStateCount(2);
    EXPECT_EQ(plate.GetStateCount(), 3);
    // Three states exist, so index 5 has no place to store the arrays.
    plate.SetStateColors(5, new WmfColorRecord[1]{}, new uint8_t[1]{1});
    EXPECT_TRUE(plate.Init());
    EXPECT_EQ(plate.GetColorCount(), 0) << "no image";
}

TEST_F(PlateTest, AStateNamingLargerCategoriesNeverWritesPastTheTable)
{
    // Built by hand because Plate() gives its states the categories 1 and 2. Here the first state
    // names the one-colour category twice, giving 1 + 1 = 2 sources, while the second names the
    // five-colour one twice, 5 + 5 = 10.
    auto plate = std::make_unique<CWMFPlate>();
    plate->SetImageID(kPlateImage);
    plate->SetCategoryCount(2);
    plate->SetStateCount(2);
    plate->SetStateColors(0, new WmfColorRecord[2]{Record(kRed, 1), Record(kRed, 1)}, new uint8_t[2]{2, 2});
    plate->SetStateColors(1, new WmfColorRecord[2]{Record(kBlue, 1), Record(kBlue, 1)}, new uint8_t[2]{1, 1});
    ASSERT_TRUE(plate->Init());
    EXPECT_EQ(plate->GetColorCount(), 2) << "sources from the first state's categories";
    Drawn(*plate, 1);  // would need ten records; AddressSanitizer watches the table
    EXPECT_EQ(plate->GetTableBuildCount(), 1);
}

TEST_F(PlateTest, TheObjectImageDrawsThroughItsPlateOrByKind)
{
    CDrawObjImage image;
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(kWhite);
    QPainter painter(&canvas);
    image.DrawImage(&painter, kPlateImage, 240, false, 0, 0, 100, 100, 0);
    EXPECT_EQ(canvas.pixel(25, 50), kWhite) << "only kind 16 plays a vector image without a plate";
    image.DrawImage(&painter, kPlateImage, 16, false, 0, 0, 100, 100, 0);
    EXPECT_EQ(canvas.pixel(25, 50), qRgb(0, 255, 0));
    // release() gives up the unique_ptr's ownership, so the plate now belongs to the image object.
    image.SetWMFPlate(Plate({{Record(kRed, 1), Record(kBlue, 1)}}).release());
    // Image number and kind no longer matter once a plate is set: 0x1234 is not in the library,
    // yet the plate's image is drawn.
    image.DrawImage(&painter, 0x1234, 1, false, 0, 0, 100, 100, 0);
    EXPECT_EQ(canvas.pixel(25, 50), qRgb(0, 0, 255)) << "the plate's image and colours";
    // No check follows: the call just has to come back when there is no painter.
    image.DrawImage(nullptr, kPlateImage, 16, false, 0, 0, 100, 100, 0);

    image.FillBackground(&painter, kRed, 40, 40, 10, 10);
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 0, 0)) << "the fill starts at the origin";
    EXPECT_EQ(canvas.pixel(15, 15), qRgb(0, 0, 255));
}

// ---- raster images ----------------------------------------------------------------

namespace {

constexpr uint32_t kRaster = 0x80;
constexpr uint32_t kKeyed = 0x81;
constexpr uint32_t kDirect = 0x82;

// A 10 x 10 picture: red with a magenta centre.
QImage MagentaCentred()
{
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    // Pixels 3 to 6 in both directions turn magenta. Stretched to 20 x 20 they cover about 6 to
    // 13, so (10, 10) is in the centre and (1, 1) in the red border.
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 255));
    return picture;
}

class RasterTest : public ImageCacheTest {
protected:
    void SetUp() override
    {
        ImageCacheTest::SetUp();
        // The key colour 0xFF00FF reads the same as COLORREF and as QRgb, because red and blue are
        // both full. The second list gives kRaster the sizes 10 x 10 and 20 x 20 and kKeyed 20 x
        // 20; kDirect has no entry there.
        Library({{kRaster, 1, false, false, std::nullopt, 0, {}}, {kKeyed, 1, false, true, 0xFF00FF, 0, {}},
                 {kDirect, 4, false, false, std::nullopt, 0, {}}},
                {{1, 0, {{kRaster, {{10, 10}, {20, 20}}}, {kKeyed, {{20, 20}}}}}});
        ImageFile(kRaster, Encoded(MagentaCentred(), "BMP"));
        ImageFile(kKeyed, Encoded(MagentaCentred(), "BMP"));
        ImageFile(kDirect, Encoded(MagentaCentred(), "PNG"));
        canvas.fill(kWhite);
    }

    // The painter lives only for this call, so the canvas is free to be read or refilled when it
    // returns.
    bool Draw(uint32_t id, int kind, QRect at, bool transparent)
    {
        QPainter painter(&canvas);
        return _DrawRasterImage(&painter, id, kind, at.x(), at.y(), at.width(), at.height(), transparent);
    }

    // Keeps its content from one Draw to the next, so a test refills it before a draw that must be
    // judged alone.
    QImage canvas{100, 100, QImage::Format_RGB32};
};

}  // namespace

TEST_F(RasterTest, DrawsTheCachedBitmapIntoTheRectangle)
{
    EXPECT_FALSE(Draw(0xFFFFFFFF, 4, QRect(0, 0, 20, 20), false));
    EXPECT_FALSE(Draw(0x9999, 1, QRect(0, 0, 20, 20), false)) << "not in the library";
    EXPECT_EQ(canvas.pixel(1, 1), kWhite);

    for (int kind : {1, 4}) {
        canvas.fill(kWhite);
        // The rectangle covers pixels 40 to 59, which makes 39 and 60 the nearest coordinates
        // outside it.
        ASSERT_TRUE(Draw(kRaster, kind, QRect(40, 40, 20, 20), false)) << kind;
        EXPECT_EQ(canvas.pixel(41, 41), qRgb(255, 0, 0)) << kind;
        EXPECT_EQ(canvas.pixel(50, 50), qRgb(255, 0, 255)) << "stretched: the centre lands mid-rectangle";
        EXPECT_EQ(canvas.pixel(60, 60), kWhite) << "nothing past the rectangle";
        EXPECT_EQ(canvas.pixel(39, 45), kWhite);
    }
    canvas.fill(kWhite);
    ASSERT_TRUE(Draw(kDirect, 4, QRect(40, 40, 20, 20), false)) << "the decoder draws kind 4 itself";
    EXPECT_EQ(canvas.pixel(41, 41), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(60, 60), kWhite);
}

TEST_F(RasterTest, AKeyedImageLeavesItsTransparentColourOut)
{
    ASSERT_TRUE(Draw(kKeyed, 1, QRect(0, 0, 20, 20), true));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(10, 10), kWhite) << "the magenta centre is keyed out";

    canvas.fill(kWhite);
    // Same image, kind and rectangle as above; the transparency argument alone decides whether the
    // key colour is left out.
    ASSERT_TRUE(Draw(kKeyed, 1, QRect(0, 0, 20, 20), false));
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(255, 0, 255)) << "drawn opaque when not asked for transparency";
}
