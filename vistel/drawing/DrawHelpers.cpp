#include "vistel/drawing/DrawHelpers.h"

#include "vistel/drawing/FOMatrix.h"
#include "vistel/drawing/ImageBufferManager.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadianToDegree = 57.29577951308232;

// Rows of the 8x8 patterns by fill style, top to bottom; bit 7 is the
// leftmost pixel, a set bit takes colour 1.
constexpr uint8_t kPatterns[kPatternStyleCount][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11}, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE}, {0xEE, 0xFF, 0xBB, 0xFF, 0xEE, 0xFF, 0xBB, 0xFF},
    {0xFF, 0xFF, 0xEE, 0xFF, 0xFF, 0xFF, 0xBB, 0xFF}, {0xFB, 0xFF, 0xBF, 0xFF, 0xFA, 0xFF, 0xAF, 0xFF},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
    {0x55, 0xCC, 0x99, 0x44, 0x55, 0xCC, 0x99, 0x44}, {0x44, 0x99, 0xCC, 0x55, 0x44, 0x99, 0xCC, 0x55},
    {0x55, 0x55, 0x99, 0x99, 0x55, 0x55, 0x99, 0x99}, {0x55, 0x00, 0x99, 0x00, 0x55, 0x00, 0x99, 0x00},
    {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}, {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD},
    {0xEE, 0xDD, 0xBB, 0x77, 0xEE, 0xDD, 0xBB, 0x77}, {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE},
    {0xEE, 0x00, 0xEE, 0xEE, 0xEE, 0x00, 0xEE, 0xEE}, {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0xBB, 0x55, 0xEE},
    {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF},
    {0xFE, 0xFF, 0xFB, 0xFF, 0xEF, 0xFF, 0xBF, 0xFF}, {0xF7, 0xFF, 0xFD, 0xFF, 0x7F, 0xFF, 0xDF, 0xFF},
    {0x88, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}, {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0xF7, 0xFB, 0xFD, 0xFE, 0x7F, 0xBF, 0xDF, 0xEF}, {0x00, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3},
    {0xF3, 0xF9, 0xFC, 0x7E, 0x3F, 0x9F, 0xCF, 0xE7}, {0xE7, 0xCF, 0x9F, 0x3F, 0x7E, 0xFC, 0xF9, 0xF3},
    {0x00, 0x00, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF},
    {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, {0xF7, 0xFB, 0xFD, 0xFE, 0x7F, 0xBF, 0xDF, 0xEF},
    {0x7F, 0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF}, {0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0x00, 0xFB, 0xFB},
    {0x6F, 0x9F, 0x9F, 0x6F, 0xF6, 0xF9, 0xF9, 0xF6},
};

// The signs of an ellipse point by angle; false for an angle outside the
// two turns the geometry knows.
bool EllipseSigns(int angle, int& sx, int& sy)
{
    const auto in = [angle](int low, int high) { return angle >= low && angle <= high; };
    if (in(0, 89) || in(360, 449)) {
        sx = 1, sy = 1;
    } else if (in(90, 179) || in(450, 539) || in(630, 719)) {
        sx = -1, sy = 1;
    } else if (in(-90, -1) || in(270, 359)) {
        sx = 1, sy = -1;
    } else if (in(-180, -91) || in(180, 269) || in(540, 629)) {
        sx = -1, sy = -1;
    } else {
        return false;
    }
    return true;
}

int RoundUp(double value) { return int(std::trunc(value + 0.5)); }

struct BoxGeometry {
    int cx, cy, rx, ry, start, end;
};

BoxGeometry FromBox(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    BoxGeometry g;
    g.rx = (right - left) / 2;
    g.ry = (bottom - top) / 2;
    g.cx = left + g.rx;
    g.cy = top + g.ry;
    double start = _LineAngle(g.cx, g.cy, x1, y1) * kRadianToDegree;
    double end = _LineAngle(g.cx, g.cy, x2, y2) * kRadianToDegree;
    if (start > end)
        end += 360;
    g.start = int(start);
    g.end = int(end);
    return g;
}

QPolygon Polygon(const QPoint* points, int count)
{
    QPolygon polygon(count);
    std::copy_n(points, count, polygon.begin());
    return polygon;
}

QColor Channels(double r, double g, double b) { return QColor(int(r * 255), int(g * 255), int(b * 255)); }

}  // namespace

// ---- colours and pens -----------------------------------------------------------

QRgb RgbFromColorRef(COLORREF color)
{
    return qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

COLORREF ColorRefFromRgb(QRgb rgb) { return COLORREF(qRed(rgb)) | COLORREF(qGreen(rgb)) << 8 | COLORREF(qBlue(rgb)) << 16; }

QPainter::CompositionMode CompositionFromRop2(int rop2)
{
    switch (rop2) {
    case R2_NOTMERGEPEN: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

QPen PenFromLogPen(const LOGPEN& logPen)
{
    if (logPen.style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen pen(ColorFromRef(logPen.color));
    pen.setWidth(std::max(logPen.width, 1));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // The panel dashes thin pens only; its dots and dashes are whole pixels.
    if (logPen.width <= 1) {
        switch (logPen.style) {
        case PS_DASH: pen.setDashPattern({18, 6}); break;
        case PS_DOT: pen.setDashPattern({3, 3}); break;
        case PS_DASHDOT: pen.setDashPattern({9, 6, 3, 6}); break;
        case PS_DASHDOTDOT: pen.setDashPattern({9, 3, 3, 3, 3, 3}); break;
        default: break;
        }
    }
    return pen;
}

// ---- brushes and patterns -------------------------------------------------------

const uint8_t* PatternRows(int style)
{
    // A style past the table would read beyond it; it draws as plain colour 1.
    if (style < 1 || style > kPatternStyleCount)
        style = 1;
    return kPatterns[style - 1];
}

QImage _MakePatternBitmap(QPainter* dc, int style, COLORREF clearColor, COLORREF setColor)
{
    if (!dc || style <= 0)
        return QImage();
    CImageBufferManager* cache = CImageBufferManager::GetInstance();
    if (cache) {
        if (const QImage* cached = cache->GetPatternBitmap(style, clearColor, setColor))
            return *cached;
    }
    QImage pattern(8, 8, QImage::Format_RGB32);
    const uint8_t* rows = PatternRows(style);
    const QRgb set = RgbFromColorRef(setColor);
    const QRgb clear = RgbFromColorRef(clearColor);
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
        for (int x = 0; x < 8; ++x)
            line[x] = (rows[y] & (0x80 >> x)) ? set : clear;
    }
    if (cache)
        cache->InsertPatternBuffer(style, clearColor, setColor, pattern);
    return pattern;
}

QBrush _CreateFillBrush(QPainter* dc, const FillRecord* fill)
{
    if (!fill)
        return QBrush();
    int style = int(fill->style);
    if (style > kPatternStyleCount)
        style = 1;
    if (style == 1)
        return QBrush(ColorFromRef(fill->color1));
    if (style == 2)
        return QBrush(ColorFromRef(fill->color2));
    const QImage pattern = _MakePatternBitmap(dc, style, fill->color2, fill->color1);
    return pattern.isNull() ? QBrush() : QBrush(pattern);
}

// ---- ellipse geometry -----------------------------------------------------------

void _GetEllipsePoint(int rx, int ry, int angle, double* dx, double* dy)
{
    int sx = 0, sy = 0;
    if (!EllipseSigns(angle, sx, sy))
        return;
    const double t = std::tan(angle * kPi / 180);
    const double a = rx / 100.0;
    const double b = ry / 100.0;
    double x2 = 0;
    double y2 = 0;
    const double denominator = b * b + t * t * a * a;
    if (denominator > 0)
        x2 = std::max(0.0, a * a * b * b / denominator);
    if (a != 0)
        y2 = std::max(0.0, b * b - b * b * x2 / (a * a));
    else
        y2 = b * b;
    *dx = sx * std::sqrt(x2 * 10000);
    *dy = sy * std::sqrt(y2 * 10000);
}

QPoint EllipsePoint(int cx, int cy, int rx, int ry, int angle)
{
    double dx = 0, dy = 0;
    _GetEllipsePoint(rx, ry, angle, &dx, &dy);
    return QPoint(RoundUp(cx + dx), RoundUp(cy - dy));
}

QPolygon EllipsePoints(int cx, int cy, int rx, int ry, int start, int end)
{
    QPolygon points;
    for (int angle = start; angle <= end; ++angle)
        points << EllipsePoint(cx, cy, rx, ry, angle > 360 ? angle - 360 : angle);
    return points;
}

void _DrawEllipseArc(QPainter& dc, int cx, int cy, int rx, int ry, int start, int end)
{
    if (start == end)
        return;
    QPolygon points;
    points << EllipsePoint(cx, cy, rx, ry, start > 360 ? start - 360 : start);
    points << EllipsePoints(cx, cy, rx, ry, start, end);
    dc.drawPolyline(points);
}

void _DrawEllipseChord(QPainter& dc, int cx, int cy, int rx, int ry, int start, int end)
{
    if (start == end)
        return;
    dc.drawPolygon(EllipsePoints(cx, cy, rx, ry, start, end), Qt::WindingFill);
}

void _DrawPieSlice(QPainter& dc, int cx, int cy, int rx, int ry, int start, int end)
{
    if (start == end)
        return;
    QPolygon points;
    points << QPoint(cx, cy) << EllipsePoints(cx, cy, rx, ry, start, end);
    dc.drawPolygon(points, Qt::WindingFill);
}

double _LineAngle(int cx, int cy, int x, int y)
{
    double dx = x - cx;
    if (dx == 0)
        dx = 1e-6;
    double a = std::atan((y - cy) / dx);
    if (dx < 0)
        a -= kPi;
    return -a;
}

int _ArcFromBox(QPainter& dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    const BoxGeometry g = FromBox(left, top, right, bottom, x1, y1, x2, y2);
    _DrawEllipseArc(dc, g.cx, g.cy, g.rx, g.ry, g.start, g.end);
    return 1;
}

int _ChordFromBox(QPainter& dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    const BoxGeometry g = FromBox(left, top, right, bottom, x1, y1, x2, y2);
    _DrawEllipseChord(dc, g.cx, g.cy, g.rx, g.ry, g.start, g.end);
    return 1;
}

int _PieFromBox(QPainter& dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2)
{
    const BoxGeometry g = FromBox(left, top, right, bottom, x1, y1, x2, y2);
    _DrawPieSlice(dc, g.cx, g.cy, g.rx, g.ry, g.start, g.end);
    return 1;
}

void _NormalizeRect(QRect& rect)
{
    int left = rect.left(), top = rect.top(), right = rect.right() + 1, bottom = rect.bottom() + 1;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    rect = RectFromBox(left, top, right, bottom);
}

QRect RectFromBox(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect _PartOnPicture(const QPainter& dc, const QRect& rect)
{
    const QPaintDevice* device = dc.device();
    if (!device)
        return {};
    const QRect picture(0, 0, device->width(), device->height());
    const QTransform& transform = dc.transform();
    const QRect shown =
        transform.isIdentity() ? picture : transform.inverted().mapRect(QRectF(picture)).toAlignedRect();
    return rect.intersected(shown);
}

bool _KeepPartBitmap(QImage& cached, const QRect& rect, const QRect& area)
{
    const QPoint inside = area.topLeft() - rect.topLeft();
    if (!cached.isNull() && cached.size() == area.size() && cached.offset() == inside)
        return false;
    cached = QImage(area.size(), QImage::Format_RGB32);
    cached.setOffset(inside);
    return !cached.isNull();
}

// ---- polygons with holes -------------------------------------------------------

int _PolyPolygonMasked(QPainter& dc, const QPoint* points, const int* counts, int polygonCount,
                       const LOGPEN& pen, const QRect* area, int fillMode)
{
    const QRect target = area ? *area : QRect(QPoint(0, 0), dc.device() ? QSize(dc.device()->width(),
                                                                                dc.device()->height())
                                                                      : QSize());
    std::vector<QPolygon> polygons;
    for (int i = 0, first = 0; i < polygonCount; first += counts[i], ++i)
        polygons.push_back(Polygon(points + first, counts[i]));
    if (polygons.empty())
        return 1;

    QPainterPath fill;
    if (fillMode == WINDING) {
        // The first polygon is the shape, every other one a hole in it.
        fill.addPolygon(polygons.front());
        fill.closeSubpath();
        QPainterPath holes;
        holes.setFillRule(Qt::WindingFill);
        for (size_t i = 1; i < polygons.size(); ++i) {
            holes.addPolygon(polygons[i]);
            holes.closeSubpath();
        }
        fill = fill.subtracted(holes);
    } else {
        fill.setFillRule(Qt::OddEvenFill);
        for (const QPolygon& polygon : polygons) {
            fill.addPolygon(polygon);
            fill.closeSubpath();
        }
    }
    dc.save();
    dc.setClipRect(target, Qt::IntersectClip);
    dc.translate(target.topLeft());
    if (dc.brush().style() != Qt::NoBrush)
        dc.fillPath(fill, dc.brush());
    dc.setPen(PenFromLogPen(pen));
    dc.setBrush(Qt::NoBrush);
    for (const QPolygon& polygon : polygons)
        dc.drawPolygon(polygon);
    dc.restore();
    return 1;
}

// ---- colours -------------------------------------------------------------------

void _RgbToHsv(double r, double g, double b, double& h, double& s, double& v)
{
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    v = max;
    s = max == 0 ? 0 : delta / max;
    if (s == 0) {
        h = 0;
        return;
    }
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = 2 + (b - r) / delta;
    else
        h = 4 + (r - g) / delta;
    h *= 60;
    if (h < 0)
        h += 360;
}

void _HsvToRgb(double h, double s, double v, double& r, double& g, double& b)
{
    if (s == 0) {
        r = g = b = (h == 0 ? v : 0);
        return;
    }
    const double hh = (h == 360 ? 0 : h) / 60;
    const int i = int(hh);
    const double f = hh - i;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

int _RecolorGradient(COLORREF* dest, const COLORREF* sources, COLORREF base, int count)
{
    if (count <= 0 || !dest || !sources)
        return 0;
    const QColor baseColor = ColorFromRef(base);
    double h = 0, s = 0, v = 0;
    _RgbToHsv(baseColor.redF(), baseColor.greenF(), baseColor.blueF(), h, s, v);
    for (int i = 0; i < count; ++i) {
        const QColor source = ColorFromRef(sources[i]);
        double sh = 0, ss = 0, sv = 0;
        _RgbToHsv(source.redF(), source.greenF(), source.blueF(), sh, ss, sv);
        double r = 0, g = 0, b = 0;
        _HsvToRgb(h, s, sv, r, g, b);
        dest[i] = ColorRefFromRgb(Channels(r, g, b).rgb());
    }
    return 1;
}

// ---- text ----------------------------------------------------------------------

int _SplitTextLines(const QString& text, QStringList& lines)
{
    lines.clear();
    QString line;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            line += c;
            ++i;
            continue;
        }
        lines << line;
        line.clear();
        const bool crlf = c == u'\r' && i + 1 < n && text[i + 1] == u'\n';
        i += crlf ? 2 : 1;
        // A blank line after a CR LF is kept one space high.
        if (crlf && i < n && text[i] == u'\r')
            lines << QStringLiteral(" ");
        if (i == n)
            lines << QString();
    }
    if (!line.isEmpty())
        lines << line;
    return int(lines.size());
}

void DrawSingleLine(QPainter& dc, const QString& text, const QRect& rect, unsigned format)
{
    int flags = Qt::TextSingleLine;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    dc.save();
    dc.setClipRect(rect, Qt::IntersectClip);
    dc.drawText(rect, flags, text);
    dc.restore();
}

namespace {

// Characters the font cannot show are drawn as U+007F, line breaks kept.
QString ShowableText(const QFontMetrics& metrics, QString text)
{
    for (QChar& c : text) {
        if (c != u'\r' && c != u'\n' && !c.isSurrogate() && !metrics.inFontUcs4(c.unicode()))
            c = QChar(0x7F);
    }
    return text;
}

QRect RotatedBox(const QRect& rect, const CFOMatrix& matrix)
{
    const int corners[4][2] = {{rect.left(), rect.top()},
                               {rect.right() + 1, rect.top()},
                               {rect.left(), rect.bottom() + 1},
                               {rect.right() + 1, rect.bottom() + 1}};
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const auto& corner : corners) {
        int p[2] = {corner[0], corner[1]};
        matrix.TransformPoint(p);
        left = std::min(left, p[0]), right = std::max(right, p[0]);
        top = std::min(top, p[1]), bottom = std::max(bottom, p[1]);
    }
    return RectFromBox(left, top, right, bottom);
}

void SetTextBackground(QPainter& dc, const TextFill& fill)
{
    if (fill.colour) {
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(*fill.colour);
    } else if (fill.brush) {
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(*fill.brush);
    } else {
        dc.setBackgroundMode(Qt::TransparentMode);
    }
}

// The characters numbers are written in. A text of these alone, in a font
// that shapes each of them as it stands, is laid out from their glyphs and
// advances without shaping: a live screen's numbers take new values on every
// refresh, and shaping is most of what laying a text out costs.
constexpr char16_t kNumberCharacters[] = u"0123456789 +-.,:";
constexpr int kNumberCharacterCount = int(std::size(kNumberCharacters)) - 1;

// Where c stands among the number characters, or -1.
int NumberCharacter(QChar c)
{
    static const auto table = [] {
        std::array<int8_t, 128> places{};
        places.fill(-1);
        for (int i = 0; i < kNumberCharacterCount; ++i)
            places[size_t(kNumberCharacters[i])] = int8_t(i);
        return places;
    }();
    return c.unicode() < table.size() ? table[c.unicode()] : -1;
}

// Every ordered pair of the number characters once (each one alone, then
// with each character after it, which closes into a cycle of all pairs), and
// the first character again to close the cycle.
QString EveryNumberPair()
{
    QString pairs;
    for (int i = 0; i < kNumberCharacterCount; ++i) {
        pairs += QChar(kNumberCharacters[i]);
        for (int j = i + 1; j < kNumberCharacterCount; ++j)
            pairs += QChar(kNumberCharacters[i]), pairs += QChar(kNumberCharacters[j]);
    }
    return pairs + QChar(kNumberCharacters[0]);
}

// A font's glyphs for the number characters, taken from one shaping of a
// text holding every pair of them: usable only when that shaping gave each
// character the same glyph and advance wherever it stood (no kerning,
// ligature or other form that depends on a neighbour), in one run without
// decorations, so that any text of these characters shapes as its
// characters' glyphs side by side.
class NumberGlyphs {
public:
    NumberGlyphs(const QFont& font, const QFontMetrics& metrics)
    {
        for (const char16_t c : std::u16string_view(kNumberCharacters, size_t(kNumberCharacterCount))) {
            if (!metrics.inFontUcs4(c))
                return;
        }
        const QString pairs = EveryNumberPair();
        QTextLayout layout(pairs, font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs[0].underline() || runs[0].overline() || runs[0].strikeOut() ||
            runs[0].flags() != QGlyphRun::GlyphRunFlags())
            return;
        const QList<quint32> glyphs = runs[0].glyphIndexes();
        const QList<QPointF> places = runs[0].positions();
        if (glyphs.size() != pairs.size() || places.size() != pairs.size() || places[0].x() != line.x())
            return;
        m_ascent = line.ascent();
        m_descent = line.descent();
        m_baseline = places[0].y();
        std::array<bool, kNumberCharacterCount> seen{};
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const int c = NumberCharacter(pairs[i]);
            const qreal advance =
                (i + 1 < places.size() ? places[i + 1].x() : line.x() + line.horizontalAdvance()) - places[i].x();
            if (!seen[size_t(c)]) {
                seen[size_t(c)] = true;
                m_glyphs[size_t(c)] = glyphs[i];
                m_advances[size_t(c)] = advance;
            } else if (m_glyphs[size_t(c)] != glyphs[i] || m_advances[size_t(c)] != advance) {
                return;
            }
            if (places[i].y() != m_baseline)
                return;
        }
        m_raw = runs[0].rawFont();
        for (int c = 0; c < kNumberCharacterCount; ++c)
            m_inked[size_t(c)] = m_raw.boundingRect(m_glyphs[size_t(c)]);
        m_usable = true;
    }

    // Whether text is laid out here: not empty and of number characters alone.
    bool Takes(const QString& text) const
    {
        if (!m_usable || text.isEmpty())
            return false;
        for (const QChar c : text) {
            if (NumberCharacter(c) < 0)
                return false;
        }
        return true;
    }

    friend class ShapedLine;

private:
    bool m_usable = false;
    QRawFont m_raw;
    std::array<quint32, kNumberCharacterCount> m_glyphs{};
    std::array<qreal, kNumberCharacterCount> m_advances{};
    std::array<QRectF, kNumberCharacterCount> m_inked{};
    qreal m_ascent = 0;
    qreal m_descent = 0;
    qreal m_baseline = 0;
};

// One line of text shaped once for its font: measured for its alignment and
// drawn from the same shaping, as a plain drawText would draw it (the same
// glyphs at the same places, the opaque background included).
class ShapedLine {
public:
    ShapedLine(Qt::LayoutDirection direction, const QFont& font, const QString& text)
        : m_layout(std::make_unique<QTextLayout>(text, font))
    {
        QTextOption option;
        option.setTextDirection(direction);
        option.setWrapMode(QTextOption::NoWrap);
        m_layout->setTextOption(option);
        m_layout->setCacheEnabled(true);
        m_layout->beginLayout();
        const QTextLine line = m_layout->createLine();
        m_layout->endLayout();
        m_advance = line.horizontalAdvance();
        m_ascent = line.ascent();
        // A line of one run in one font without decorations is drawn from its
        // glyphs: the layout's own drawing walks its items and formats anew
        // on every call for the same glyphs at the same places.
        QList<QGlyphRun> runs = m_layout->glyphRuns();
        if (runs.size() == 1 && !runs[0].underline() && !runs[0].overline() && !runs[0].strikeOut()) {
            m_run = runs[0];
            m_band = QRectF(line.x(), 0, m_advance, m_ascent + line.descent());
            // The glyphs' own boxes (the run's box is the line's), with a
            // pixel more around them for their smoothed edges.
            const QRawFont raw = m_run.rawFont();
            const QList<quint32> glyphs = m_run.glyphIndexes();
            const QList<QPointF> places = m_run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < places.size(); ++i)
                m_inked |= raw.boundingRect(glyphs[i]).translated(places[i]);
            m_inked.adjust(-1, -1, 1, 1);
            m_glyphsOnly = true;
            // The glyphs are all it draws.
            m_layout.reset();
        }
    }

    // A line of number characters (NumberGlyphs::Takes), its glyphs side by
    // side as the shaping of the same text places them.
    ShapedLine(const NumberGlyphs& number, const QString& text)
        : m_advance(0), m_ascent(number.m_ascent), m_glyphsOnly(true)
    {
        QList<quint32> glyphs(text.size());
        QList<QPointF> places(text.size());
        qreal x = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto c = size_t(NumberCharacter(text[i]));
            glyphs[i] = number.m_glyphs[c];
            places[i] = QPointF(x, number.m_baseline);
            m_inked |= number.m_inked[c].translated(places[i]);
            x += number.m_advances[c];
        }
        m_advance = x;
        m_band = QRectF(0, 0, m_advance, m_ascent + number.m_descent);
        m_inked.adjust(-1, -1, 1, 1);
        m_run.setRawFont(number.m_raw);
        m_run.setGlyphIndexes(glyphs);
        m_run.setPositions(places);
        m_run.setBoundingRect(m_band);
    }

    // The advance in whole pixels, as QFontMetrics::horizontalAdvance gives it.
    int Width() const { return qRound(m_advance); }

    // Whether the glyphs drawn at (left, baseline) stay inside `box`, so that
    // only the background's band might need cutting there.
    bool GlyphsInside(const QRect& box, qreal left, qreal baseline) const
    {
        return m_glyphsOnly && box.contains(m_inked.translated(left, baseline - m_ascent).toAlignedRect());
    }

    // Draws the line with its baseline at `baseline` from `left`. With `cut`,
    // the glyphs lie inside it (GlyphsInside) and the background is cut to it
    // as a clip to it would cut it.
    // `fill` is the background under the text.
    void Draw(QPainter& dc, qreal left, qreal baseline, const TextFill& fill,
              const QRect* cut = nullptr) const
    {
        const QPointF origin(left, baseline - m_ascent);
        if (!m_glyphsOnly) {
            // The layout's own drawing takes the background from the painter.
            dc.save();
            SetTextBackground(dc, fill);
            m_layout->draw(&dc, origin);
            dc.restore();
            return;
        }
        // An opaque background covers the text's advance from its ascent to
        // its descent, as the painter's own text drawing fills it.
        if (fill.Opaque()) {
            const QRectF band = m_band.translated(origin);
            // A fill of one colour skips a brush's set-up.
            const QColor* colour = fill.colour                                ? fill.colour
                                   : fill.brush->style() == Qt::SolidPattern ? &fill.brush->color()
                                                                              : nullptr;
            if (cut) {
                // A fill without smoothing covers the pixels between its
                // rounded edges.
                const QRect filled(QPoint(qRound(band.left()), qRound(band.top())),
                                   QPoint(qRound(band.right()) - 1, qRound(band.bottom()) - 1));
                const QRect kept = filled & *cut;
                if (!kept.isEmpty() && colour)
                    dc.fillRect(kept, *colour);
                else if (!kept.isEmpty())
                    dc.fillRect(kept, *fill.brush);
            } else if (colour) {
                dc.fillRect(band, *colour);
            } else {
                dc.fillRect(band, *fill.brush);
            }
        }
        dc.drawGlyphRun(origin, m_run);
    }

private:
    // Only for a line the layout draws itself.
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_advance = 0;
    qreal m_ascent = 0;
    QGlyphRun m_run;
    QRectF m_band;
    QRectF m_inked;
    bool m_glyphsOnly = false;
};

// A text as it is drawn: its showable characters in lines, each line shaped
// in the (spaced) font, with the heights that place them.
struct LaidOutText {
    // The lines that are not empty: an empty line takes no height.
    std::vector<std::unique_ptr<ShapedLine>> lines;
    // The unspaced font's line height, the spaced font's ascent and height.
    int lineHeight = 0;
    int ascent = 0;
    int height = 0;
};

struct TextKey {
    QString text;
    QFont font;
    uint16_t characterExtra;
    Qt::LayoutDirection direction;

    bool operator==(const TextKey& other) const
    {
        return characterExtra == other.characterExtra && direction == other.direction && text == other.text &&
               font == other.font;
    }
};

// Hashing a font costs as much as looking the text up: the same text in
// several fonts shares a bucket and the comparison tells them apart.
size_t qHash(const TextKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font.pixelSize(), key.characterExtra, int(key.direction));
}

// Shaping is most of the cost of a text, and screens draw the same words
// again and again (a lamp's two states, a number's values, the same labels
// after a screen change), so each thread keeps the texts it laid out. Per
// thread, as Qt keeps the font engines that the layouts hold per thread; a
// full cache starts again rather than tracking use.
class LaidOutTexts {
public:
    const LaidOutText& Get(const TextKey& key)
    {
        if (const auto found = m_texts.constFind(key); found != m_texts.cend())
            return *found.value();
        if (m_texts.size() >= kLimit)
            m_texts.clear();
        return *m_texts.insert(key, LayOut(key)).value();
    }

private:
    static constexpr qsizetype kLimit = 2048;
    static constexpr qsizetype kFontLimit = 64;

    std::shared_ptr<const LaidOutText> LayOut(const TextKey& key);
    // A number, not laid out right to left, in a font without spacing, laid
    // out from the font's number glyphs; null when the font cannot take it.
    std::shared_ptr<const LaidOutText> LayOutNumber(const TextKey& key);

    QHash<TextKey, std::shared_ptr<const LaidOutText>> m_texts;
    // Each font's number glyphs and metrics, as its first number found them
    // (unspaced: its line height is its height).
    struct NumberFont {
        NumberGlyphs glyphs;
        int ascent;
        int height;
    };
    QHash<QFont, std::shared_ptr<const NumberFont>> m_numberFonts;
};

LaidOutTexts& ThreadTexts()
{
    thread_local LaidOutTexts texts;
    return texts;
}

std::shared_ptr<const LaidOutText> LaidOutTexts::LayOutNumber(const TextKey& key)
{
    // A text without a letter of either direction runs left to right in a
    // layout that takes its direction from the text.
    if (key.direction == Qt::RightToLeft || key.characterExtra != 0 || key.font.letterSpacing() != 0 ||
        key.text.isEmpty() || NumberCharacter(key.text[0]) < 0)
        return nullptr;
    auto found = m_numberFonts.constFind(key.font);
    if (found == m_numberFonts.cend()) {
        if (m_numberFonts.size() >= kFontLimit)
            m_numberFonts.clear();
        const QFontMetrics metrics(key.font);
        found = m_numberFonts.insert(
            key.font, std::make_shared<const NumberFont>(
                          NumberFont{NumberGlyphs(key.font, metrics), metrics.ascent(), metrics.height()}));
    }
    const NumberFont& font = **found;
    if (!font.glyphs.Takes(key.text))
        return nullptr;
    auto text = std::make_shared<LaidOutText>();
    text->lineHeight = font.height;
    text->ascent = font.ascent;
    text->height = font.height;
    text->lines.push_back(std::make_unique<ShapedLine>(font.glyphs, key.text));
    return text;
}

std::shared_ptr<const LaidOutText> LaidOutTexts::LayOut(const TextKey& key)
{
    if (auto number = LayOutNumber(key))
        return number;
    const QFontMetrics metrics(key.font);
    QStringList lines;
    _SplitTextLines(ShowableText(metrics, key.text), lines);
    // A font of its own only for a spacing: a spacing of 0 drawn in a spaced
    // font takes that spacing away.
    QFont drawn = key.font;
    if (key.characterExtra != 0 || drawn.letterSpacing() != 0)
        drawn.setLetterSpacing(QFont::AbsoluteSpacing, key.characterExtra);
    const QFontMetrics spaced(drawn);
    auto text = std::make_shared<LaidOutText>();
    text->lineHeight = metrics.height();
    text->ascent = spaced.ascent();
    text->height = spaced.height();
    for (const QString& line : lines) {
        if (!line.isEmpty())
            text->lines.push_back(std::make_unique<ShapedLine>(key.direction, drawn, line));
    }
    return text;
}

}  // namespace

TextFill PainterTextFill(const QPainter& dc)
{
    return {nullptr, dc.backgroundMode() == Qt::OpaqueMode ? &dc.background() : nullptr};
}

void _DrawAlignedText(QPainter& dc, const QString& source, int length, const QRect& rect, unsigned format,
                      uint16_t characterExtra, uint16_t lineSpacing, int rotation)
{
    // Copies: the painter's own font and background may change while drawing.
    const QFont font = dc.font();
    const QBrush background = dc.background();
    DrawAlignedTextInFont(dc, font, source, length, rect, format, characterExtra, lineSpacing,
                          rotation,
                          {nullptr, dc.backgroundMode() == Qt::OpaqueMode ? &background : nullptr});
}

void DrawAlignedTextInFont(QPainter& dc, const QFont& font, const QString& source, int length,
                           const QRect& rect, unsigned format, uint16_t characterExtra,
                           uint16_t lineSpacing, int rotation, const TextFill& fill)
{
    if (rotation == 0 && (format & DT_SINGLELINE)) {
        dc.save();
        dc.setFont(font);
        SetTextBackground(dc, fill);
        DrawSingleLine(dc, ShowableText(QFontMetrics(font), source.left(std::max(length, 0))), rect,
                       format | DT_NOPREFIX);
        dc.restore();
        return;
    }
    const LaidOutText& text =
        ThreadTexts().Get({source.left(std::max(length, 0)), font, characterExtra, dc.layoutDirection()});
    const int total = lineSpacing + int(text.lines.size()) * text.lineHeight;

    CFOMatrix matrix;
    if (rotation) {
        const int cx = (rect.left() + rect.right() + 1) / 2;
        const int cy = (rect.top() + rect.bottom() + 1) / 2;
        matrix.Translate(-cx, -cy);
        matrix.Rotate(-rotation);
        matrix.Translate(cx, cy);
    }
    const QRect box = rotation ? RotatedBox(rect, matrix) : rect;
    const int boxBottom = box.bottom() + 1;
    const int top = (format & DT_VCENTER) ? box.top() + (boxBottom - box.top() - total) / 2
                    : (format & DT_BOTTOM)  ? boxBottom - total
                                            : box.top();
    const auto leftOf = [&](const ShapedLine& shaped) {
        const int width = shaped.Width();
        const int boxRight = box.right() + 1;
        return (format & DT_CENTER) ? box.left() + (boxRight - width - box.left()) / 2
               : (format & DT_RIGHT) ? boxRight - width
                                     : box.left();
    };
    // The glyphs of most texts lie inside their rectangles: the clip, with
    // the state it adds to the painter, only for a text whose glyphs do not;
    // the others cut their backgrounds themselves.
    bool inside = rotation == 0;
    for (int i = 0, y = top; inside && i < int(text.lines.size()); ++i, y += text.height + lineSpacing)
        inside = text.lines[size_t(i)]->GlyphsInside(rect, leftOf(*text.lines[size_t(i)]), y + text.ascent);
    if (!inside) {
        dc.save();
        dc.setClipRect(rect, Qt::IntersectClip);
    }
    int y = top;
    for (const std::unique_ptr<ShapedLine>& shaped : text.lines) {
        int p[2] = {leftOf(*shaped), y};
        if (rotation) {
            matrix.InverseTransformPoint(p);
            dc.save();
            dc.translate(p[0], p[1]);
            // The font turns by the escapement, counter-clockwise on the screen.
            dc.rotate(rotation / 10.0);
            shaped->Draw(dc, 0, text.ascent, fill);
            dc.restore();
        } else {
            shaped->Draw(dc, p[0], p[1] + text.ascent, fill, inside ? &rect : nullptr);
        }
        y += text.height + lineSpacing;
    }
    if (!inside)
        dc.restore();
}

// ---- colour key and gradients ----------------------------------------------------

void _TransparentBlt(QPainter& dc, const QRect& target, const QImage& source, const QRect& sourceRect,
                     COLORREF key)
{
    if (source.isNull() || target.isEmpty() || sourceRect.isEmpty())
        return;
    QImage keyed = source.copy(sourceRect).convertToFormat(QImage::Format_ARGB32);
    // Stretched to a target larger than the picture it lands on, the copy
    // would be larger than the screen: then the keyed source is stretched
    // while it is drawn, onto the part of the target on the picture.
    const QPaintDevice* device = dc.device();
    const bool stretchWhileDrawing =
        keyed.size() != target.size() && device &&
        int64_t(target.width()) * target.height() > int64_t(device->width()) * device->height();
    if (keyed.size() != target.size() && !stretchWhileDrawing)
        keyed = keyed.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRgb keyRgb = RgbFromColorRef(key & 0xFFFFFF);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if ((line[x] | 0xFF000000u) == keyRgb)
                line[x] = 0;
        }
    }
    dc.save();
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (stretchWhileDrawing) {
        dc.setClipRect(_PartOnPicture(dc, target), Qt::IntersectClip);
        dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
        dc.drawImage(target, keyed);
    } else {
        dc.drawImage(target.topLeft(), keyed);
    }
    dc.restore();
}

void _GradientFill(QPainter& dc, const QRect& rect, COLORREF from, COLORREF to, bool vertical)
{
    const int steps = vertical ? rect.height() : rect.width();
    if (steps <= 0)
        return;
    const QColor a = ColorFromRef(from);
    const QColor b = ColorFromRef(to);
    const auto mix = [steps](int x, int y, int i) { return x + (y - x) * i / steps; };
    dc.save();
    for (int i = 0; i < steps; ++i) {
        const QColor c(mix(a.red(), b.red(), i), mix(a.green(), b.green(), i), mix(a.blue(), b.blue(), i));
        if (vertical)
            dc.fillRect(QRect(rect.left(), rect.top() + i, rect.width(), 1), c);
        else
            dc.fillRect(QRect(rect.left() + i, rect.top(), 1, rect.height()), c);
    }
    dc.restore();
}
