#pragma once

#include "platform/GdiTypes.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class QPainter;

// The drawing functions the graphic objects share. They draw with a QPainter
// on an image and give the same pixels as the panel, which has no
// PolyPolygon, Arc, Chord, Pie, TransparentBlt or GradientFill of its own.

// The fill description stored in objects' data: set bits of a pattern take
// colour 1, clear bits colour 2.
struct FillRecord {
    COLORREF color1 = 0;
    uint32_t style = 1;
    COLORREF color2 = 0;
};

// The colour that, in the colour a fill's style uses, means no fill at all.
inline constexpr COLORREF COLOR_TRANSPARENT = 0x00020502;

// Whether a solid fill names COLOR_TRANSPARENT: style 1 in colour 1, style 2
// in colour 2. A pattern always fills.
inline bool IsTransparentFill(const FillRecord& fill)
{
    return (fill.style == 1 && fill.color1 == COLOR_TRANSPARENT) ||
           (fill.style == 2 && fill.color2 == COLOR_TRANSPARENT);
}

// Pen styles as records and objects store them.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;

// A pen as created: style, width in pixels, colour.
struct LOGPEN {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

// Polygon fill modes.
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;

// The patterns number 1 to 41; a larger style has no pattern of its own.
inline constexpr int kPatternStyleCount = 41;

// The one conversion between COLORREF (0x00BBGGRR) and Qt colours.
QRgb RgbFromColorRef(COLORREF color);
COLORREF ColorRefFromRgb(QRgb rgb);
inline QColor ColorFromRef(COLORREF color) { return QColor(RgbFromColorRef(color)); }

// A pen as the panel draws it: styles 1-4 dash only at width 1 or less,
// style 5 draws nothing.
QPen PenFromLogPen(const LOGPEN& pen);

// Drawing modes (binary raster operations) the panel's drawings use:
// 2 R2_NOTMERGEPEN, 7 R2_XORPEN, 10 R2_NOTXORPEN; any other code draws over.
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTXORPEN = 10;
QPainter::CompositionMode CompositionFromRop2(int rop2);

// Brushes and patterns.
QBrush _CreateFillBrush(QPainter* dc, const FillRecord* fill);
// The 8x8 pattern of a style in two colours; null for a style of 0 or less.
// Kept by the image cache when there is one.
QImage _MakePatternBitmap(QPainter* dc, int style, COLORREF clearColor, COLORREF setColor);
// Row bits of a pattern style (bit 7 the leftmost pixel); a style above 41 is
// drawn as style 1.
const uint8_t* PatternRows(int style);

// Ellipse geometry, in whole degrees counter-clockwise from the right.
void _GetEllipsePoint(int rx, int ry, int angle, double* dx, double* dy);
QPoint EllipsePoint(int cx, int cy, int rx, int ry, int angle);
// The points a slice, chord or arc draws: the ellipse points from start to
// end inclusive (angles above 360 taken minus 360).
QPolygon EllipsePoints(int cx, int cy, int rx, int ry, int start, int end);
void _DrawEllipseArc(QPainter& dc, int cx, int cy, int rx, int ry, int start, int end);
void _DrawEllipseChord(QPainter& dc, int cx, int cy, int rx, int ry, int start, int end);
void _DrawPieSlice(QPainter& dc, int cx, int cy, int rx, int ry, int start, int end);
double _LineAngle(int cx, int cy, int x, int y);
int _ArcFromBox(QPainter& dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int _ChordFromBox(QPainter& dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int _PieFromBox(QPainter& dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
void _NormalizeRect(QRect& rect);
// A GDI box (right and bottom exclusive) as a rectangle.
QRect RectFromBox(int left, int top, int right, int bottom);
// The part of rect (in the painter's coordinates) that lands on the picture
// the painter draws into: all that an object's own picture, copied there,
// ever shows. A record may give an object any size up to 65535 x 65535; its
// pictures are bounded by the screen's instead. Empty when the painter has no
// picture.
QRect _PartOnPicture(const QPainter& dc, const QRect& rect);
// Keeps `cached` the bitmap of `area`, the part of `rect` on the picture:
// unless it already is (same size, same place in rect, kept in its
// offset()), it is made anew, blank. True when it was made and wants
// drawing; a null cached means it could not be made.
bool _KeepPartBitmap(QImage& cached, const QRect& rect, const QRect& area);

// Polygons with holes. Points are relative to the area's corner, polygons in
// the order the record gives them; the painter's pen style and brush fill.
// Winding (2) fills the first polygon and cuts the others out of it; any
// other mode fills what an odd number of polygons covers. Drawing stays
// inside the area (the whole device when null).
int _PolyPolygonMasked(QPainter& dc, const QPoint* points, const int* counts, int polygonCount,
                       const LOGPEN& pen, const QRect* area, int fillMode);

// Colours, channels 0..1 and hue in degrees.
void _RgbToHsv(double r, double g, double b, double& h, double& s, double& v);
void _HsvToRgb(double h, double s, double v, double& r, double& g, double& b);
int _RecolorGradient(COLORREF* dest, const COLORREF* sources, COLORREF base, int count);

// Text.
int _SplitTextLines(const QString& text, QStringList& lines);
void _DrawAlignedText(QPainter& dc, const QString& text, int length, const QRect& rect, unsigned format,
                      uint16_t characterExtra, uint16_t lineSpacing, int rotation);
// A text's background: one colour, a brush, or neither (transparent).
struct TextFill {
    const QColor* colour = nullptr;
    const QBrush* brush = nullptr;
    bool Opaque() const { return colour || brush; }
};
// The same in `font` (measured and shaped in that object, as the font
// cache gives it) with the painter's pen, over `fill` rather than the
// painter's font and background. The painter's state is as it was
// afterwards: saving and restoring all of it for every text would cost more
// than drawing most texts.
void DrawAlignedTextInFont(QPainter& dc, const QFont& font, const QString& text, int length,
                           const QRect& rect, unsigned format, uint16_t characterExtra,
                           uint16_t lineSpacing, int rotation, const TextFill& fill);
// The painter's background brush when its background mode is opaque: the
// fill of the painter's own text drawing.
TextFill PainterTextFill(const QPainter& dc);
// DrawText on one line inside the rectangle, clipped to it.
void DrawSingleLine(QPainter& dc, const QString& text, const QRect& rect, unsigned format);

// Copies source (its part sourceRect) stretched to target, leaving out the
// pixels of one colour: the one colour-key copy of the graphic core.
void _TransparentBlt(QPainter& dc, const QRect& target, const QImage& source, const QRect& sourceRect,
                     COLORREF key);
// Fills a rectangle with a linear blend from one colour to the other, left
// to right or top to bottom.
void _GradientFill(QPainter& dc, const QRect& rect, COLORREF from, COLORREF to, bool vertical);
