/*
 * Draws the shapes of closed graphs through one virtual Outline, which uses the painter's current
 * pen and brush. Fill swaps in a brush for the fill and calls the same Outline, so a new shape
 * needs only that method to support both.
 */
#include "vistel/graphs/ClosedShape.h"

#include "vistel/graphs/GraphDrawing.h"

#include <QPainter>
#include <QPolygon>

QRect CBoxShape::Box(int x, int y, int width, int height)
{
    // Values wrap to 16 bits on the usual platforms, so 40000 becomes -25536.
    return QRect(int16_t(x), int16_t(y), int16_t(width), int16_t(height));
}

void CClosedShape::Fill(QPainter& dc, int x, int y, int width, int height, const FillRecord* fill)
{
    const QBrush before = dc.brush();
    dc.setBrush(_CreateFillBrush(&dc, fill));
    Outline(dc, x, y, width, height);
    dc.setBrush(before);
}

void CRectShape::Outline(QPainter& dc, int x, int y, int width, int height)
{
    DrawBox(dc, Box(x, y, width, height));
}

void CEllipseShape::Outline(QPainter& dc, int x, int y, int width, int height)
{
    DrawEllipseBox(dc, Box(x, y, width, height));
}

// The array must come from new[], as it is released with delete[]. A null array forces the count
// to zero.
CPolygonShape::CPolygonShape(uint32_t count, QPoint* points)
    : m_points(points), m_count(points ? count : 0)
{
}

void CPolygonShape::Outline(QPainter& dc, int x, int y, int width, int height)
{
    DrawPoints(dc, x, y, width, height, m_points.get());
}

void CPolygonShape::DrawPoints(QPainter& dc, int, int, int, int, const QPoint* points) const
{
    if (!points || m_count == 0)
        return;
    dc.drawPolygon(points, int(m_count), Qt::WindingFill);
}
