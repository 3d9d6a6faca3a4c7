#pragma once

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/graphs/ClosedShape.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/graphs/GraphValue.h"
#include "vistel/graphs/ValueGraph.h"
#include "vistel/objects/Graphic.h"

#include <QBrush>
#include <QImage>
#include <QPen>

#include <cstdint>
#include <memory>
#include <vector>

class CRange;

// A graph that shows one device value as the filled part of a closed shape
// (rectangle, ellipse, polygon) in a fill area: the part grows from one edge
// of the area in proportion to where the value lies between the limits.
// Conditions (first match wins) pick the fill. The shape is drawn over the
// picture on a surface of the object's size, which is copied keyed on
// magenta, with an optional outline and straight scale.
class CAbstractClosedGraph : public CGraphic {
public:
    using CGraphic::CGraphic;

    // Takes ownership of the condition.
    virtual void AddRange(CRange* condition, const FillRecord& fill) = 0;
    // The shape's background; COLOR_TRANSPARENT leaves it unfilled.
    virtual void SetBackFill(const FillRecord& fill) = 0;
    // With none the shape has no outline, whatever pen is given.
    virtual void SetOutlinePen(bool none, const QPen& pen) = 0;
    virtual void SetImage(uint8_t kind, uint32_t imageId) = 0;
    // The fill when no condition holds.
    virtual void SetValueFill(const FillRecord& fill) = 0;
    // Takes ownership.
    virtual void SetShape(CClosedShape* shape) = 0;
    virtual bool IsDrawable() const = 0;
    // Lets the graph draw before its first poll; true when that changed.
    virtual bool EnableDraw() = 0;
    virtual void SetPosition(int x, int y, int width, int height) = 0;
    virtual void SetFillArea(int x, int y, int width, int height) = 0;
    // Takes ownership.
    virtual void SetRuler(CGraphRuler* ruler) = 0;
    // Take ownership (null ignored); limits from devices may then be BCD.
    virtual void SetMaxDevice(CDeviceInfo* device) = 0;
    virtual void SetMinDevice(CDeviceInfo* device) = 0;
};

template <class T>
class CClosedGraph : public CValueGraph<T, CAbstractClosedGraph, FillRecord> {
public:
    // The colour of the surface that the copy leaves out.
    static constexpr COLORREF kSurfaceKey = 0xFF00FF;

    CClosedGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                 bool limitsFromDevices, T minimum, T maximum);
    ~CClosedGraph() override;

    void AddRange(CRange* condition, const FillRecord& fill) override
    {
        this->_AddCase(condition, fill);
    }
    void SetBackFill(const FillRecord& fill) override;
    void SetOutlinePen(bool none, const QPen& pen) override;
    void SetImage(uint8_t kind, uint32_t imageId) override { this->_SetPicture(kind, imageId); }
    void SetValueFill(const FillRecord& fill) override { this->m_defaultLook = fill; }
    void SetShape(CClosedShape* shape) override { m_shape.reset(shape); }
    bool EnableDraw() override { return this->_EnableDraw(); }
    void SetFillArea(int x, int y, int width, int height) override
    {
        this->_SetInner(x, y, width, height);
    }

    void Draw(const QRegion* clip) override;
    void Close() override;

    QRect GetFillArea() const { return this->_Inner(); }
    const CClosedShape* GetShape() const { return m_shape.get(); }
    const FillRecord& GetCurrentFill() const { return this->m_currentLook; }
    // The part of the surface the fill is clipped to (object-relative);
    // empty when nothing is filled.
    QRect GetFillClip() const;

private:
    // Where the graph's origin lies on its surface picture.
    QPoint SurfaceShift() const;
    // The surface (the picture's cached bitmap): magenta, then the picture.
    void RepaintSurface();
    void Outline(QPainter& surface, const QRect& area);

    uint8_t m_direction;
    QBrush m_backBrush{Qt::NoBrush};
    QPen m_outlinePen{Qt::NoPen};
    // The part of the graph on the screen that the surface picture holds.
    QRect m_surfaceArea;
    std::unique_ptr<CClosedShape> m_shape;
};

extern template class CClosedGraph<int16_t>;
extern template class CClosedGraph<uint16_t>;
extern template class CClosedGraph<int32_t>;
extern template class CClosedGraph<uint32_t>;
extern template class CClosedGraph<float>;
