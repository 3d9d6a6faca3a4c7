#pragma once

#include "vistel/drawing/DrawHelpers.h"

#include <QPoint>

#include <cstdint>
#include <memory>

class QPainter;

// An outline that a closed graph fills by value. Rectangles and ellipses are
// drawn into the box they are given; a polygon draws its own points and
// ignores the box.
class CClosedShape {
public:
    CClosedShape() = default;
    virtual ~CClosedShape() = default;
    CClosedShape(const CClosedShape&) = delete;
    CClosedShape& operator=(const CClosedShape&) = delete;

    // The shape with the painter's pen and a brush made from the fill (the
    // painter's brush is kept).
    virtual void Fill(QPainter& dc, int x, int y, int width, int height, const FillRecord* fill);
    // The shape with the painter's pen and brush.
    virtual void Outline(QPainter& dc, int x, int y, int width, int height) = 0;
};

// The rectangle and the ellipse keep the position and size of their record;
// the closed graphs draw them into the fill area instead.
class CBoxShape : public CClosedShape {
public:
    int16_t GetX() const { return m_x; }
    int16_t GetY() const { return m_y; }
    int16_t GetWidth() const { return m_width; }
    int16_t GetHeight() const { return m_height; }

protected:
    CBoxShape(int16_t x, int16_t y, int16_t width, int16_t height)
        : m_x(x), m_y(y), m_width(width), m_height(height)
    {
    }
    // The box of (x, y, width, height), each taken as 16-bit.
    static QRect Box(int x, int y, int width, int height);

    int16_t m_x;
    int16_t m_y;
    int16_t m_width;
    int16_t m_height;
};

class CRectShape : public CBoxShape {
public:
    CRectShape(int16_t x, int16_t y, int16_t width, int16_t height) : CBoxShape(x, y, width, height)
    {
    }
    void Outline(QPainter& dc, int x, int y, int width, int height) override;
};

class CEllipseShape : public CBoxShape {
public:
    CEllipseShape(int16_t x, int16_t y, int16_t width, int16_t height)
        : CBoxShape(x, y, width, height)
    {
    }
    void Outline(QPainter& dc, int x, int y, int width, int height) override;
};

// A polygon of its own points, filled by the winding rule.
class CPolygonShape : public CClosedShape {
public:
    // Takes the array (count points).
    CPolygonShape(uint32_t count, QPoint* points);

    void Outline(QPainter& dc, int x, int y, int width, int height) override;
    // A polygon of the shape's point count from the given points.
    void DrawPoints(QPainter& dc, int x, int y, int width, int height, const QPoint* points) const;

    uint32_t GetCount() const { return m_count; }
    const QPoint* GetPoints() const { return m_points.get(); }

private:
    std::unique_ptr<QPoint[]> m_points;
    uint32_t m_count;
};
