/*
 * Checks the drawing helpers, from the matrix and ellipse geometry to text, brushes, colour-keyed
 * copies and gradients. The painting tests draw through a QPainter onto a small image in memory
 * and then read single pixels, except that aligned text is compared as a whole image with one
 * drawn by plain Qt calls. The fill, key and gradient helpers take colours as COLORREF with red in
 * the lowest byte, while pixels are read back as QRgb with blue there, so one number can mean two
 * colours.
 */
#include "vistel/drawing/DrawHelpers.h"
#include "testsupport/WidgetApp.h"
#include "vistel/drawing/FOMatrix.h"

#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Format_RGB32 reads back with an alpha of 0xFF, which is why the expected pixels all start with
// FF.
QImage Canvas(int width = 40, int height = 40, QRgb fill = 0xFFFFFFFF)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

}  // namespace

TEST(FOMatrix, QuarterTurnsAreExactAndRoundingGoesAwayFromZero)
{
    CFOMatrix matrix;
    // Angles are in tenths of a degree, so 900 is a quarter turn. It must carry (10, 0) to exactly
    // (0, 10), without the small remainder a computed cosine of 90 degrees leaves.
    matrix.Rotate(900);
    int point[2] = {10, 0};
    matrix.TransformPoint(point);
    EXPECT_EQ(point[0], 0);
    EXPECT_EQ(point[1], 10);

    // A half goes away from zero on both sides; adding 0.5 and taking the floor would give -2
    // here.
    EXPECT_EQ(CFOMatrix::Round(-2.5), -3);
    EXPECT_EQ(CFOMatrix::Round(2.49), 2);
    EXPECT_EQ(CFOMatrix::Round(2.5), 3);
}

TEST(FOMatrix, OperationsApplyInCallOrderAndInvert)
{
    CFOMatrix matrix;
    // This is a half turn about (5, 5): the point (7, 2) moves to (2, -3), turns to (-2, 3) and
    // moves back to (3, 8). In any other order of the calls the centre would be a different one.
    matrix.Translate(-5, -5);
    matrix.Rotate(1800);
    matrix.Translate(5, 5);
    int point[2] = {7, 2};
    matrix.TransformPoint(point);
    EXPECT_EQ(point[0], 3);
    EXPECT_EQ(point[1], 8);
    // The points are changed in place, so the inverse starts from (3, 8) and has to lead back to
    // the first point.
    ASSERT_TRUE(matrix.InverseTransformPoint(point));
    EXPECT_EQ(point[0], 7);
    EXPECT_EQ(point[1], 2);
}

TEST(EllipseGeometry, APieAcrossZeroCoversBothEnds)
{
    const QPolygon points = EllipsePoints(100, 100, 50, 50, 350, 370);
    // Both ends count, one point per degree: 370 - 350 + 1 = 21. The test stops here on another
    // size because the indexes below go up to 20.
    ASSERT_EQ(points.size(), 21);
    // 350..360, then 361..370 taken as 1..10.
    EXPECT_EQ(points[0], EllipsePoint(100, 100, 50, 50, 350));
    EXPECT_EQ(points[10], EllipsePoint(100, 100, 50, 50, 360));
    EXPECT_EQ(points[11], EllipsePoint(100, 100, 50, 50, 1));
    EXPECT_EQ(points[20], EllipsePoint(100, 100, 50, 50, 10));
    // Right of the centre, a little above at 10 degrees, below at 350.
    EXPECT_EQ(EllipsePoint(100, 100, 50, 50, 0), QPoint(150, 100));
    // Image y grows downward, so a point above the centre has the smaller y.
    EXPECT_LT(points[20].y(), 100);
    EXPECT_GT(points[0].y(), 100);

    QImage image = Canvas(200, 200);
    QPainter painter(&image);
    // Without an outline only the filled area can colour the pixels checked below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    _DrawPieSlice(painter, 100, 100, 50, 50, 350, 370);
    painter.end();
    // The pixel lies 40 right of and 3 above the centre, at about 4.3 degrees; the next one
    // mirrors it at about 355.7, so each end of the slice has its own probe.
    EXPECT_EQ(image.pixel(140, 97), 0xFF000000u) << "above the axis, inside 0-10";
    EXPECT_EQ(image.pixel(140, 103), 0xFF000000u) << "below the axis, inside 350-360";
    EXPECT_EQ(image.pixel(60, 100), 0xFFFFFFFFu) << "the far side stays empty";
}

TEST(EllipseGeometry, ArcFromTheRightToTheTopRunsCounterClockwise)
{
    QImage image = Canvas(100, 100);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // After the box come the start point (100, 50) and the end point (50, 0). Seen from the centre
    // (50, 50), 45 degrees on a radius of 50 is about 35 each way, which is pixel (85, 15). Run
    // clockwise, the arc would cross the two lower corners instead.
    _ArcFromBox(painter, 0, 0, 100, 100, 100, 50, 50, 0);
    painter.end();
    EXPECT_EQ(image.pixel(85, 15), 0xFF000000u) << "the upper right quarter is drawn";
    EXPECT_EQ(image.pixel(15, 85), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(85, 85), 0xFFFFFFFFu);
}

TEST(SplitTextLines, BreaksAndBlankLines)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // A blank line between two CRLF pairs gives two entries, a space and an empty string. A break
    // at the end adds an empty last line, spaces around the text stay, and an empty text has no
    // lines at all.
    const Case cases[] = {
        {QStringLiteral("a\r\n\r\nb"), {QStringLiteral("a"), QStringLiteral(" "), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\nb\rc"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral(" x \r\n"), {QStringLiteral(" x "), QString()}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        QStringList lines;
        // The return value must equal the number of lines stored in the list.
        EXPECT_EQ(_SplitTextLines(c.text, lines), c.lines.size()) << c.text.toStdString();
        EXPECT_EQ(lines, c.lines) << c.text.toStdString();
    }
}

// Each line of an aligned text stands where its advance puts it (trailing
// spaces included) and looks as a plain drawText of it there: the same
// glyphs, the same baseline, the opaque background as wide as the text.
// Texts are laid out once and kept: the same text in another font or
// spacing is laid out anew, and every text drawn again looks the same. A
// text larger than its rectangle is cut at the rectangle.
TEST(AlignedText, DrawsEachLineAsPlainTextAtItsAlignedPlace)
{
    // A format of 0 means left and top, and spacing is the extra number of pixels after each
    // letter. The members with defaults let a row name only what it changes.
    struct Case {
        const char* what;
        QString text;
        unsigned format;
        uint16_t spacing;
        bool opaque;
        int pixelSize = 11;
        bool bold = false;
        const char* family = "DejaVu Sans";
        bool underline = false;
    };
    const Case cases[] = {
        {"centred", QStringLiteral("ON"), DT_CENTER | DT_VCENTER, 0, false},
        {"the same text larger and bold", QStringLiteral("ON"), DT_CENTER | DT_VCENTER, 0, false, 16, true},
        {"centred on its back colour", QStringLiteral("A123"), DT_CENTER | DT_VCENTER, 0, true},
        {"right with trailing spaces", QStringLiteral("Run  "), DT_RIGHT, 0, true},
        {"left, spaced letters", QStringLiteral("Fault"), 0, 2, true},
        {"the same text unspaced", QStringLiteral("Fault"), 0, 0, true},
        {"two lines at the bottom", QStringLiteral("Full\r\nEmpty"), DT_CENTER | DT_BOTTOM, 0,
         true},
        {"right to left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), DT_CENTER, 0, false},
        // Cut at the rectangle's edges, its back colour too.
        {"wider than its rectangle", QStringLiteral("Tank level high"), DT_CENTER | DT_VCENTER, 0, true},
        {"taller than its rectangle", QStringLiteral("Ag"), DT_CENTER | DT_VCENTER, 0, true, 44},
        {"past the rectangle's right edge", QStringLiteral("Stopped"), 0, 0, true, 20},
        {"its back colour taller than its rectangle", QStringLiteral("no"), DT_CENTER | DT_VCENTER, 0, true, 36},
        // Numbers are laid out from their characters' glyphs side by side:
        // they must land where shaping puts them, in any size and face.
        {"a number on its back colour", QStringLiteral("-1234.50"), DT_CENTER | DT_VCENTER, 0, true},
        {"a time, right", QStringLiteral("10:07:59"), DT_RIGHT | DT_VCENTER, 0, true, 13},
        {"a number with spaces around", QStringLiteral(" +1 000,25 "), DT_CENTER, 0, true, 9},
        {"a large bold number", QStringLiteral("98.7"), DT_CENTER | DT_VCENTER, 0, false, 27, true},
        {"a number in a serif face", QStringLiteral("4711,0"), 0, 0, true, 15, false, "DejaVu Serif"},
        {"a number in a fixed face", QStringLiteral("-0.001"), DT_RIGHT, 0, true, 12, false, "DejaVu Sans Mono"},
        {"a number wider than its rectangle", QStringLiteral("12345678901234567890"), DT_CENTER, 0, true, 11},
        {"a spaced number", QStringLiteral("2024"), DT_CENTER, 3, true},
        {"an underlined number", QStringLiteral("360"), DT_CENTER | DT_VCENTER, 0, true, 14, false, "DejaVu Sans",
         true},
        {"a number with its unit", QStringLiteral("20.5 C"), DT_CENTER | DT_VCENTER, 0, true},
    };
    // Qt needs its application object before fonts can be used, so this comes before the first
    // QFont.
    testsupport::EnsureWidgetApp();
    // The rectangle covers x 4 to 73 and y 3 to 36 of an 80 x 40 canvas, so paint that escapes on
    // any side lands on white margin and breaks the comparison.
    const QRect rect(4, 3, 70, 34);
    // Each pass goes through the whole table, so in the second one a text returns after all the
    // other texts and fonts have been drawn.
    for (const char* pass : {"first drawing", "drawn again"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(pass);
            QFont font(QString::fromLatin1(c.family));
            font.setPixelSize(c.pixelSize);
            font.setBold(c.bold);
            font.setUnderline(c.underline);
            // Both painters get the same settings, so a difference between the images can only
            // come from the way the text is drawn.
            const auto prepare = [&](QPainter& dc) {
                dc.setFont(font);
                dc.setPen(Qt::black);
                if (c.opaque) {
                    dc.setBackgroundMode(Qt::OpaqueMode);
                    dc.setBackground(QColor(0, 160, 0));
                }
            };
            QImage drawn = Canvas(80, 40);
            {
                QPainter dc(&drawn);
                prepare(dc);
                _DrawAlignedText(dc, c.text, int(c.text.size()), rect, c.format, c.spacing, 0, 0);
            }
            QImage expected = Canvas(80, 40);
            {
                QPainter dc(&expected);
                prepare(dc);
                QFont spaced = font;
                spaced.setLetterSpacing(QFont::AbsoluteSpacing, c.spacing);
                dc.setFont(spaced);
                // drawText at a point does not cut by itself; the clip gives the expected image
                // the same edges as the rectangle.
                dc.setClipRect(rect);
                const QFontMetrics metrics(spaced);
                QStringList lines;
                _SplitTextLines(c.text, lines);
                const int total = int(lines.size()) * metrics.height();
                // QRect::bottom() is the last row inside, 36 here, so 1 is added to get the edge:
                // a total of 26 starts at 37 - 26 = 11. A total above 34 gives a negative centring
                // offset, and the text starts above the rectangle.
                int y = (c.format & DT_VCENTER) ? rect.top() + (rect.height() - total) / 2
                        : (c.format & DT_BOTTOM) ? rect.bottom() + 1 - total
                                                 : rect.top();
                for (const QString& line : lines) {
                    const int width = metrics.horizontalAdvance(line);
                    // A line wider than the rectangle starts left of it: a width of 100 gives 4 +
                    // (70 - 100) / 2 = -11, and both ends are clipped.
                    const int x = (c.format & DT_CENTER) ? rect.left() + (rect.width() - width) / 2
                                  : (c.format & DT_RIGHT) ? rect.right() + 1 - width
                                                          : rect.left();
                    // drawText takes the baseline and not the top of the line, hence the ascent.
                    dc.drawText(x, y + metrics.ascent(), line);
                    y += metrics.height();
                }
            }
            EXPECT_EQ(drawn, expected);
            // Two blank images would also be equal, so this makes sure that something was drawn.
            EXPECT_NE(drawn, Canvas(80, 40));
        }
    }
}

TEST(FillBrush, SolidStylesAndPatternPixels)
{
    QImage image = Canvas(16, 16);
    QPainter painter(&image);

    // The record holds the first colour, red, then the style and the second colour, blue.
    FillRecord fill{0x000000FF, 2, 0x00FF0000};
    const QBrush solid = _CreateFillBrush(&painter, &fill);
    EXPECT_EQ(solid.style(), Qt::SolidPattern);
    EXPECT_EQ(solid.color().rgb(), 0xFF0000FFu) << "style 2 is colour 2 (blue), not a pattern";

    // Style 9: rows FF FF 00 00 ...: set bits (colour 1, red) on rows 0-1.
    fill.style = 9;
    painter.fillRect(image.rect(), _CreateFillBrush(&painter, &fill));
    painter.end();
    EXPECT_EQ(image.pixel(3, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(5, 1), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(3, 2), 0xFF0000FFu);
    // Row 10 is pattern row 10 - 8 = 2, in the second colour; row 9 below is pattern row 1, in the
    // first.
    EXPECT_EQ(image.pixel(3, 10), 0xFF0000FFu) << "the pattern repeats every 8 rows";
    EXPECT_EQ(image.pixel(3, 9), 0xFFFF0000u);
}

TEST(FillBrush, AStylePastTheTableDrawsAsStyleOne)
{
    QImage image = Canvas(8, 8);
    QPainter painter(&image);
    // Style 200 is past the table and falls back to solid in the first colour, green.
    const FillRecord fill{0x0000FF00, 200, 0x00000000};
    const QBrush brush = _CreateFillBrush(&painter, &fill);
    EXPECT_EQ(brush.style(), Qt::SolidPattern);
    EXPECT_EQ(brush.color().rgb(), 0xFF00FF00u);
    EXPECT_EQ(PatternRows(42), PatternRows(1));
    // Number 0 falls back to the rows of style 1 just as a number past the end does.
    EXPECT_EQ(PatternRows(0), PatternRows(1));
}

TEST(ColourKey, KeyedPixelsLeaveTheTargetAlone)
{
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, 0xFFFF00FF);
    source.setPixel(1, 0, 0xFF00FF00);
    QImage image = Canvas(4, 2, 0xFF000000);
    QPainter painter(&image);
    // The 2 x 1 source is stretched to 4 x 2, so each source pixel covers a 2 x 2 block: the keyed
    // one columns 0-1, which stay black, the green one columns 2-3.
    _TransparentBlt(painter, QRect(0, 0, 4, 2), source, source.rect(), 0x00FF00FF);
    painter.end();
    EXPECT_EQ(image.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(image.pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(image.pixel(2, 0), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(3, 1), 0xFF00FF00u);
}

TEST(Colours, RefsConvertInOnePlaceAndGradientsKeepTheirShading)
{
    EXPECT_EQ(RgbFromColorRef(0x00332211), 0xFF112233u);
    EXPECT_EQ(ColorRefFromRgb(0xFF112233), 0x00332211u);

    // Grey shades recoloured to red keep their brightness.
    const COLORREF sources[3] = {0x00FFFFFF, 0x00808080, 0x00000000};
    COLORREF dest[3] = {};
    // Each shade scales the new colour: 0x80 of 0xFF in grey becomes 0x80 of red, and black stays
    // black. The function answers 1 for success and, as checked below, 0 when there are no
    // colours.
    ASSERT_EQ(_RecolorGradient(dest, sources, 0x000000FF, 3), 1);
    EXPECT_EQ(dest[0], 0x000000FFu);
    EXPECT_EQ(dest[1], 0x00000080u);
    EXPECT_EQ(dest[2], 0x00000000u);
    EXPECT_EQ(_RecolorGradient(dest, sources, 0x000000FF, 0), 0);
}

TEST(Gradient, BlendsFromOneEdgeToTheOther)
{
    QImage image = Canvas(4, 2);
    QPainter painter(&image);
    _GradientFill(painter, QRect(0, 0, 4, 2), 0x00000000, 0x00FFFFFF, false);
    painter.end();
    EXPECT_EQ(image.pixel(0, 1), 0xFF000000u);
    // Column 2 of 4 is half way from black to white, 255 * 2 / 4 cut to 127.
    EXPECT_EQ(qRed(image.pixel(2, 0)), 127);
    EXPECT_LT(qRed(image.pixel(1, 0)), qRed(image.pixel(3, 0)));
}
