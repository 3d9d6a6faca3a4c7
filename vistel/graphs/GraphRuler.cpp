/*
 * Computes the tick lines of straight and circular scales and draws them from the stored list.
 * Constructors and UpdateOffset fill that list through MakeTicks, so Draw does no tick arithmetic.
 * An unfilled straight scale and a circular one go directly to the painter, while a filled
 * straight scale is rendered into a bitmap that is copied until its rectangle or visible part
 * changes.
 */
#include "vistel/graphs/GraphRuler.h"

#include "vistel/graphs/GraphDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Tick coordinates are 16-bit, and an edge left of or above the screen is
// taken as its first pixel.
int EdgeCoordinate(int value) { return std::max(0, int(int16_t(value))); }

}  // namespace

// ---- the common part ------------------------------------------------------------

CGraphRuler::CGraphRuler(uint8_t subDivision, uint8_t period, uint16_t count)
    : m_count(count), m_period(period), m_subDivision(subDivision)
{
}

void CGraphRuler::SetFill(bool noFill, const FillRecord* fill)
{
    m_noFill = noFill;
    m_fill = fill ? std::optional<FillRecord>(*fill) : std::nullopt;
    // Making the brush needs a painter, which is not at hand here, so the old one is only marked
    // stale.
    m_brushMade = false;
}

void CGraphRuler::SetFramePen(bool noLine, const QPen& pen)
{
    m_noLine = noLine;
    m_framePen = noLine ? QPen(Qt::NoPen) : pen;
}

void CGraphRuler::MakeBrush(QPainter* dc)
{
    m_brush = m_noFill || !m_fill ? QBrush(Qt::NoBrush) : _CreateFillBrush(dc, &*m_fill);
    m_brushMade = true;
}

bool CGraphRuler::IsMinorTick(int index) const
{
    // With sub-division on and a period of 5, ticks 0, 5 and 10 are full length and those between
    // are minor.
    if (m_subDivision != 1)
        return false;
    // Only 0 is a multiple of a period of 0.
    return m_period == 0 ? index != 0 : index % m_period != 0;
}

// ---- straight scales ------------------------------------------------------------

CStraightRuler::CStraightRuler(uint16_t left, uint16_t top, int16_t width, int16_t height,
                               uint8_t kind, uint8_t side, uint8_t subDivision, uint8_t period,
                               uint16_t count)
    : CGraphRuler(subDivision, period, count),
      m_left(left),
      m_top(top),
      m_originLeft(left),
      m_originTop(top),
      m_width(width),
      m_height(height),
      m_kind(kind),
      m_side(side)
{
}

int CStraightRuler::TickOffset(int index, int length) const
{
    // A single tick sits at the start; going on would divide by zero.
    if (m_count <= 1)
        return 0;
    const float share = float(index) / float(m_count - 1);
    // The last tick lands on the last pixel: with 5 ticks over 100 pixels, tick 1 is at 0.25 * 99,
    // rounded to 25, and tick 4 at 99.
    return int(int16_t(std::lround(share * float(length - 1))));
}

void CStraightRuler::UpdateOffset(int dx, int dy)
{
    // The shift counts from the original position, so repeated calls do not add up.
    m_left = m_originLeft + dx;
    m_top = m_originTop + dy;
    // A filled scale keeps its bitmap: it holds the scale in its own
    // coordinates.
    MakeTicks();
}

void CStraightRuler::DrawScale(QPainter& dc, const std::vector<QLine>& ticks) const
{
    dc.setPen(m_scalePen);
    for (const QLine& tick : ticks)
        dc.drawLine(tick);
    // Every tick's first point lies on the starting edge, so joining the first and last gives the
    // spine. One tick alone has none.
    if (ticks.size() >= 2)
        dc.drawLine(ticks.front().p1(), ticks.back().p1());
}

void CStraightRuler::Draw(QPainter* dc)
{
    if (!dc)
        return;
    // Without a fill the scale is drawn directly, since an opaque bitmap would hide what lies
    // beneath it.
    if (m_noFill) {
        if (!m_brushMade)
            MakeBrush(dc);
        dc->save();
        dc->setPen(m_framePen);
        dc->setBrush(m_brush);
        DrawBox(*dc, QRect(m_left, m_top, m_width, m_height));
        DrawScale(*dc, m_ticks);
        dc->restore();
        return;
    }
    // The picture holds the part of the ruler on the screen: a ruler larger
    // than the screen (a damaged record) asks for no more than its pixels.
    const QRect own(m_left, m_top, m_width, m_height);
    const QRect area = _PartOnPicture(*dc, own);
    // A moved ruler, or one whose visible part changed, drops its bitmap and is rendered again
    // below.
    if (area != m_cachedArea || own != m_cachedFor)
        m_cached = QImage();
    if (m_cached.isNull() && !area.isEmpty()) {
        MakeBrush(dc);
        m_cached = QImage(area.size(), QImage::Format_RGB32);
        m_cachedArea = area;
        m_cachedFor = own;
        // A failed allocation leaves the image null, so the next Draw tries again.
        if (m_cached.isNull())
            return;
        // New image pixels are uninitialised, so they need a defined colour wherever the brush
        // does not paint.
        m_cached.fill(Qt::black);
        QPainter memory(&m_cached);
        // Ticks and frame are in screen coordinates; the shift puts the visible part's corner at
        // the bitmap's (0, 0).
        memory.translate(-area.topLeft());
        memory.setPen(m_framePen);
        memory.setBrush(m_brush);
        DrawBox(memory, own);
        DrawScale(memory, m_ticks);
    }
    if (!m_cached.isNull())
        dc->drawImage(area.topLeft(), m_cached);
}

CHLineRuler::CHLineRuler(uint16_t left, uint16_t top, int16_t width, int16_t height, uint8_t kind,
                         uint8_t side, uint8_t subDivision, uint8_t period, uint16_t count)
    : CStraightRuler(left, top, width, height, kind, side, subDivision, period, count)
{
    // Called here and not in the base constructor, where this override is not yet reachable.
    MakeTicks();
}

void CHLineRuler::MakeTicks()
{
    m_ticks.clear();
    const int topEdge = EdgeCoordinate(m_top);
    const int bottomEdge = EdgeCoordinate(m_top + m_height - 1);
    const int middle = EdgeCoordinate(m_top + m_height / 2);
    for (int i = 0; i < m_count; ++i) {
        const int t = TickOffset(i, m_width);
        // With left 20, width 101 and 11 ticks, tick 2 has offset 20: x is 40 counted from the
        // left and 100 from the right.
        const int x = EdgeCoordinate((m_kind & 0x0F) == 1 ? m_left + t : m_left + m_width - 1 - t);
        const int start = m_side == 1 ? topEdge : bottomEdge;
        const int end = IsMinorTick(i) ? middle : (m_side == 1 ? bottomEdge : topEdge);
        m_ticks.emplace_back(x, start, x, end);
    }
}

CVLineRuler::CVLineRuler(uint16_t left, uint16_t top, int16_t width, int16_t height, uint8_t kind,
                         uint8_t side, uint8_t subDivision, uint8_t period, uint16_t count)
    : CStraightRuler(left, top, width, height, kind, side, subDivision, period, count)
{
    MakeTicks();
}

void CVLineRuler::MakeTicks()
{
    m_ticks.clear();
    const int leftEdge = EdgeCoordinate(m_left);
    const int rightEdge = EdgeCoordinate(m_left + m_width - 1);
    const int middle = EdgeCoordinate(m_left + m_width / 2);
    for (int i = 0; i < m_count; ++i) {
        const int t = TickOffset(i, m_height);
        // Counts upward from the bottom unless the high nibble is 0x10: with top 10, height 51 and
        // 6 ticks, tick 1 is at y 50, or at 20 from the top.
        const int y =
            EdgeCoordinate((m_kind & 0xF0) == 0x10 ? m_top + t : m_top + m_height - 1 - t);
        const int start = m_side == 1 ? leftEdge : rightEdge;
        const int end = IsMinorTick(i) ? middle : (m_side == 1 ? rightEdge : leftEdge);
        m_ticks.emplace_back(start, y, end, y);
    }
}

// ---- circular scales ------------------------------------------------------------

CCircleRuler::CCircleRuler(int16_t centreX, int16_t centreY, uint16_t radiusX, uint16_t radiusY,
                           int32_t start, int32_t end, int16_t tickLength, uint8_t direction,
                           uint8_t subDivision, uint8_t period, uint16_t count)
    : CGraphRuler(subDivision, period, count),
      m_centreX(centreX),
      m_centreY(centreY),
      m_originX(centreX),
      m_originY(centreY),
      m_radiusX(radiusX),
      m_radiusY(radiusY),
      m_start(start),
      m_end(end),
      m_tickLength(tickLength),
      m_direction(direction)
{
    MakeTicks();
}

int CCircleRuler::TickAngle(int index) const
{
    // A full circle does not repeat its first tick at the end.
    const bool fullCircle = (int64_t(m_start) - m_end) % 360 == 0;
    // Twelve ticks on a full circle are 30 degrees apart, while on an arc they leave eleven gaps
    // and both ends get a tick.
    const int64_t divisions = fullCircle ? m_count : m_count - 1;
    int64_t span = 0;
    int64_t sweep = 0;  // the angle of the ratio's complement (direction 1) or of the ratio itself
    int64_t base = 0;
    if (m_direction == 1) {
        const int64_t s = int64_t(m_start) + 360 - m_end;
        span = s % 360;
        if (span == 0 && s > 0)
            span = 360;
        // Counting down makes tick 0 the start: from 180 to 0 with 5 ticks, tick 1 gives (3 * 180
        // - 360 * 4) / 4 = -225, which becomes 135. A lone tick on an arc stands at the end angle.
        sweep = divisions > 0 ? divisions - index : 0;
        base = 360 - int64_t(m_end);
    } else {
        span = (int64_t(m_end) + 360 - m_start) % 360;
        if (span == 0)
            span = 360;
        // From 0 to 90 with 4 ticks, tick 1 gives (90 - 360 * 3) / 3 = -330, which becomes 30. A
        // lone tick on an arc stands at the start angle.
        sweep = divisions > 0 ? index : 0;
        base = 360 - int64_t(m_start);
    }
    // The share is taken exactly: in floating point a tick at a whole degree
    // could truncate to the degree before it.
    const int64_t d = divisions > 0 ? divisions : 1;
    int64_t angle = (sweep * span - base * d) / d;
    // For start and end angles of 0 to 360 the quotient is never below -360, so one added turn is
    // enough.
    if (angle < 0)
        angle += 360;
    return int(angle);
}

void CCircleRuler::MakeTicks()
{
    m_ticks.clear();
    for (int i = 0; i < m_count; ++i) {
        const int angle = TickAngle(i);
        const int length = IsMinorTick(i) ? m_tickLength >> 1 : m_tickLength;
        const QPoint from = EllipsePoint(m_centreX, m_centreY, m_radiusX, m_radiusY, angle);
        // Lengthening both radii equally at the same angle moves the outer point onto a larger
        // ellipse.
        const QPoint to =
            EllipsePoint(m_centreX, m_centreY, m_radiusX + length, m_radiusY + length, angle);
        m_ticks.emplace_back(from, to);
    }
}

void CCircleRuler::UpdateOffset(int dx, int dy)
{
    const int x = m_originX + dx;
    const int y = m_originY + dy;
    // The ticks depend on the centre, so an unchanged position keeps them as they are.
    if (x == m_centreX && y == m_centreY)
        return;
    m_centreX = x;
    m_centreY = y;
    MakeTicks();
}

void CCircleRuler::Draw(QPainter* dc)
{
    if (!dc)
        return;
    dc->save();
    dc->setPen(m_scalePen);
    for (const QLine& tick : m_ticks)
        dc->drawLine(tick);
    dc->restore();
}
