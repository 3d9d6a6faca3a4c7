#include "devrun/controls/ImageButton.h"

#include "devrun/controls/ResourceHelper.h"
#include "devrun/tests/TextBitmapFolders.h"
#include "testsupport/WidgetApp.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Placement = CImageButton::Placement;

// A 40 x 30 button: its inner rectangle is 36 x 26 at (2, 2).
const QRect kItem(0, 0, 40, 30);
const QRect kInner = kItem.adjusted(2, 2, -2, -2);
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kOlive = 0xFF808000;

struct PlaceCase {
    const char* name;
    QSize image;
    bool stretch;
    uint32_t style;
    bool pressed;
    Placement expected;
};

TEST(ImageButtonPlacement, FollowsTheAlignmentBits)
{
    const PlaceCase cases[] = {
        {"centred", {10, 10}, false, 0, false, {14, 9, 15, 10, 10, 10, 0, 0, QRect(14, 9, 12, 12)}},
        {"centred bits", {10, 10}, false, BS_CENTER | BS_VCENTER, false, {14, 9, 15, 10, 10, 10, 0, 0, QRect(14, 9, 12, 12)}},
        {"pressed", {10, 10}, false, 0, true, {14, 9, 16, 11, 10, 10, 0, 0, QRect(15, 10, 12, 12)}},
        {"left top", {10, 10}, false, BS_LEFT | BS_TOP, false, {2, 2, 3, 3, 10, 10, 0, 0, QRect(2, 2, 12, 12)}},
        {"right bottom", {10, 10}, false, BS_RIGHT | BS_BOTTOM, false, {26, 16, 27, 17, 10, 10, 0, 0, QRect(26, 16, 12, 12)}},
        // Larger than the space: drawing starts inside the bitmap.
        {"large centred", {51, 41}, false, 0, false, {2, 2, 3, 3, 51, 41, 7, 7, QRect(2, 2, 53, 43)}},
        {"large right bottom", {50, 40}, false, BS_RIGHT | BS_BOTTOM, false, {2, 2, 3, 3, 50, 40, 14, 14, QRect(2, 2, 52, 42)}},
        {"stretched", {10, 10}, true, BS_RIGHT, false, {2, 2, 3, 3, 35, 25, 0, 0, QRect(2, 2, 37, 27)}},
        {"no image", {0, 0}, false, BS_RIGHT, true, {0, 0, 1, 1, 0, 0, 0, 0, QRect(1, 1, 2, 2)}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement p = CImageButton::PlaceImage(kInner, c.image, c.stretch, c.style, c.pressed);
        const Placement& e = c.expected;
        EXPECT_EQ((std::vector<int>{p.ox, p.oy, p.dx, p.dy, p.dw, p.dh, p.sx, p.sy}),
                  (std::vector<int>{e.ox, e.oy, e.dx, e.dy, e.dw, e.dh, e.sx, e.sy}));
        EXPECT_EQ(p.focus, e.focus);
    }
}

class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureWidgetApp();
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath("program/bitmaps"));
        SetProgramResourceModuleForTesting({dir.filePath("program")});
    }
    void TearDown() override { SetProgramResourceModuleForTesting({}); }

    // A 10 x 10 bitmap of one colour, saved as a bitmap resource.
    void SaveBitmap(const QString& relative, QImage image) { ASSERT_TRUE(image.save(dir.filePath(relative), "BMP")); }
    static QImage Solid(int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    static QImage Draw(CImageButton& button, unsigned state)
    {
        QImage image(kItem.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        button.DrawItem(painter, kItem, state);
        return image;
    }

    QTemporaryDir dir;
    TextBitmapFolders folders{dir};
};

TEST_F(ImageButtonTest, APressedButtonSinksByOneBorderUnit)
{
    SaveBitmap("program/bitmaps/101.bmp", Solid(10, 10, kRed));
    CImageButton button(101, 0, 0, 0, 1, 0);
    const QImage up = Draw(button, 0);
    const QImage down = Draw(button, ODS_SELECTED);
    // The image starts at (15, 10), pressed at (16, 11): the down id is 0, so
    // the up bitmap is drawn.
    EXPECT_EQ(up.pixel(15, 10), kRed);
    EXPECT_NE(up.pixel(25, 20), kRed);
    EXPECT_EQ(up.pixel(24, 19), kRed);
    EXPECT_NE(down.pixel(15, 10), kRed);
    EXPECT_EQ(down.pixel(16, 11), kRed);
    EXPECT_EQ(down.pixel(25, 20), kRed);
    // A raised edge is light at the top left, a sunken one dark.
    EXPECT_GT(qGray(up.pixel(0, 0)), qGray(down.pixel(0, 0)));

    // Without the border nothing is drawn around the item.
    button.SetBorder(false).SetBkColor(0x00FF00);
    EXPECT_EQ(Draw(button, ODS_SELECTED).pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(button.CtlColor().color(), QColor(0, 255, 0));
}

TEST_F(ImageButtonTest, DisabledWithoutItsBitmapShowsTheUpBitmapThroughACheckerboard)
{
    QImage upImage = Solid(10, 10, kRed);
    upImage.setPixel(9, 8, kOlive);  // the transparent colour, off the checkerboard
    SaveBitmap("program/bitmaps/101.bmp", upImage);
    CImageButton button(101, 0, 0, 0, 1, 0);
    button.SetBorder(false);
    const QRgb face = button.palette().color(QPalette::Button).rgb();
    const QImage image = Draw(button, ODS_DISABLED);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(image.pixel(15 + x, 10 + y), (x + y) % 2 == 0 ? face : kRed);
        }
    }
    // Olive lets the background show.
    EXPECT_EQ(image.pixel(24, 18), 0xFFFFFFFFu);

    // With a disabled bitmap that one is drawn whole.
    SaveBitmap("program/bitmaps/103.bmp", Solid(10, 10, kOlive));
    button.LoadBitmaps(101, 0, 103);
    unsigned up = 0, down = 0, disabled = 0;
    button.GetBitmaps(up, down, disabled);
    EXPECT_EQ(disabled, 103u);
    EXPECT_EQ(Draw(button, ODS_GRAYED).pixel(15, 10), 0xFFFFFFFFu);

    // Without locale bit 0 no image is drawn at all.
    button.SetLocaleInfoW(nullptr, 0, 0);
    EXPECT_EQ(Draw(button, 0).pixel(15, 10), 0xFFFFFFFFu);
}

TEST_F(ImageButtonTest, TextBitmapsOfALanguage)
{
    // 8 x 6: green but for one black pixel at the top left.
    QImage text = Solid(8, 6, 0xFF00FF00);
    text.setPixel(0, 0, 0xFF000000);
    ASSERT_TRUE(text.save(folders.ResLoc() + "/L/001A.bmp", "BMP"));
    const QString language = QStringLiteral("L");
    // No image (locale bit 0 clear): the bitmap is centred at (17, 12).
    const struct {
        uint32_t flags;
        unsigned state;
        QRgb textPixel;
        QRgb beside;
    } cases[] = {
        {0x2, 0, 0xFF000000, 0xFFFFFFFF},                     // green is clear
        {0x0, 0, 0xFF000000, 0xFF00FF00},                     // drawn whole
        {0x2, ODS_DISABLED, 0xFFA0A0A0, 0xFFFFFFFF},          // black turns grey
        {0x0, ODS_GRAYED, 0xFFA0A0A0, 0xFF00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.state);
        CImageButton button;
        button.SetBorder(false);
        button.SetLocaleInfoW(&language, c.flags, 0x1A);
        const QImage image = Draw(button, c.state);
        EXPECT_EQ(image.pixel(17, 12), c.textPixel);
        EXPECT_EQ(image.pixel(18, 12), c.beside);
        EXPECT_EQ(button.GetTextId(), 0x1Au);
    }
    EXPECT_TRUE(QFile::exists(folders.Temp() + "/__tempLOC/L/001A.bmp"));

    // A missing bitmap makes the button show its window text for good.
    CImageButton missing;
    missing.SetBorder(false);
    missing.setText(QStringLiteral("Go"));
    missing.SetLocaleInfoW(&language, 0x2, 0x1B);
    const QImage image = Draw(missing, 0);
    EXPECT_EQ(missing.GetTextId(), 0u);
    bool drewText = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drewText = drewText || image.pixel(x, y) != 0xFFFFFFFFu;
    EXPECT_TRUE(drewText);
}

TEST_F(ImageButtonTest, TextBitmapWithoutALanguageComesFromTheCurrentResources)
{
    QDir().mkpath(dir.filePath("lang/bitmaps"));
    QImage text = Solid(8, 6, 0xFF000000);
    SaveBitmap("lang/bitmaps/26.bmp", text);
    CImageButton button(0, 0, 0, 0, 0, 26);
    button.SetBorder(false);
    {
        CResourceHelper guard(ResourceModule{dir.filePath("lang")});
        EXPECT_EQ(Draw(button, 0).pixel(17, 12), 0xFF000000u);
    }
    // The bitmap loaded first is kept, whatever is current afterwards.
    EXPECT_EQ(Draw(button, 0).pixel(17, 12), 0xFF000000u);

    // A text id whose resource is missing shows no text.
    CImageButton missing(0, 0, 0, 0, 0, 27);
    missing.SetBorder(false);
    missing.setText(QStringLiteral("Go"));
    const QImage image = Draw(missing, 0);
    EXPECT_EQ(missing.GetTextId(), 27u);
    EXPECT_EQ(image.pixel(17, 12), 0xFFFFFFFFu);
}

TEST_F(ImageButtonTest, AlignmentBitsAndDefaults)
{
    CImageButton button;
    unsigned up = 9, down = 9, disabled = 9;
    button.GetBitmaps(up, down, disabled);
    EXPECT_EQ(up + down + disabled, 0u);
    EXPECT_EQ(button.GetTextId(), 0u);
    button.SetButtonStyle(0x0B | BS_LEFT | BS_TOP);
    EXPECT_EQ(button.SetHPos(BS_RIGHT), uint32_t{BS_LEFT});
    EXPECT_EQ(button.SetVPos(BS_VCENTER), uint32_t{BS_TOP});
    EXPECT_EQ(button.GetButtonStyle(), 0x0Bu | BS_RIGHT | BS_VCENTER);
    EXPECT_EQ(button.SetHPos(0), uint32_t{BS_RIGHT});
    EXPECT_EQ(button.GetButtonStyle(), 0x0Bu | BS_VCENTER);
}

}  // namespace
