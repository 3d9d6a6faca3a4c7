/*
 * Paints a label into an image and judges by pixel colours whether its text or only its background
 * was drawn. The text id names a bitmap that is looked up when painting; a failed lookup sets the
 * id to 0 and the text appears instead. The tests therefore place the file and set the id before
 * they paint.
 */
#include "devrun/controls/FontStatic.h"

#include "devrun/tests/TextBitmapFolders.h"
#include "testsupport/WidgetApp.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// COLORREF keeps red in the low byte, whereas the QRgb pixels compared below keep it in bits 16 to
// 23, so kRed appears there as 0xFF0000.
constexpr uint32_t kRed = 0x0000FF;   // COLORREF
constexpr uint32_t kBlue = 0xFF0000;  // COLORREF

bool HasColour(const QImage& image, QRgb colour)
{
    // The mask drops the alpha byte, which is 0xFF in an RGB32 image.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

class FontStaticTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureWidgetApp();
        ASSERT_TRUE(dir.isValid());
    }

    static QImage Paint(CFontStatic& label)
    {
        QImage image(label.size(), QImage::Format_RGB32);
        // White is neither the brush nor the font colour, so an area left unpainted cannot pass
        // for either.
        image.fill(Qt::white);
        label.render(&image);
        return image;
    }

    QTemporaryDir dir;
    // Must stay declared after dir, because members are initialised in declaration order and this
    // one is built from it.
    TextBitmapFolders folders{dir};
};

TEST_F(FontStaticTest, ShowsItsTextInItsColoursWhenNoBitmapIsFound)
{
    CFontStatic label;
    label.setText(QStringLiteral("WWWWWW"));
    label.resize(120, 40);
    label.SetBrushColor(kRed);
    label.SetFontColor(kBlue);
    label.SetAlign(0);
    // Never given a text id: FFFFFFFF.bmp is looked up once, then the text
    // is shown for good.
    EXPECT_EQ(label.GetTextId(), 0xFFFFFFFFu);
    QImage image = Paint(label);
    EXPECT_EQ(label.GetTextId(), 0u);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(HasColour(image, qRgb(0, 0, 255)));
    // The file arrives after the failed lookup. With the id now 0 it is neither shown nor copied
    // to the temporary folder.
    folders.Provide("FFFFFFFF.bmp");
    image = Paint(label);
    EXPECT_TRUE(HasColour(image, qRgb(0, 0, 255)));
    EXPECT_FALSE(QFile::exists(folders.Temp() + "/__tempLOC/FFFFFFFF.bmp"));
}

TEST_F(FontStaticTest, AFoundBitmapLeavesOnlyTheBackground)
{
    folders.Provide("L/001A.bmp");
    CFontStatic label;
    label.setText(QStringLiteral("WWWWWW"));
    label.resize(120, 40);
    label.SetBrushColor(kRed);
    label.SetFontColor(kBlue);
    const QString language = QStringLiteral("L");
    // Language "L" and id 0x1A, written as four hex digits, lead to L/001A.bmp.
    label.SetLocaleInfoW(&language, 3, 0x1A);
    EXPECT_EQ(label.GetLocaleFlags(), 3u);
    const QImage image = Paint(label);
    EXPECT_EQ(label.GetTextId(), 0x1Au);
    EXPECT_TRUE(QFile::exists(folders.Temp() + "/__tempLOC/L/001A.bmp"));
    EXPECT_FALSE(HasColour(image, qRgb(0, 0, 255)));
    EXPECT_EQ(image.pixel(60, 20) & 0xFFFFFF, 0xFF0000u);

    // A refused language finds nothing: the text shows.
    const QString escape = QStringLiteral("..");
    // The id is set again because the bitmap for 0x1A does exist under "L"; only the refused
    // language can make this lookup fail.
    label.SetLocaleInfoW(&escape, 0, 0x1A);
    EXPECT_TRUE(HasColour(Paint(label), qRgb(0, 0, 255)));
    EXPECT_EQ(label.GetTextId(), 0u);
    // A null language stores an empty one.
    label.SetLocaleInfoW(nullptr, 0, 5);
    EXPECT_EQ(label.GetLanguage(), "");
}

}  // namespace
