#pragma once

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/graphs/GraphValue.h"
#include "vistel/graphs/ValueGraph.h"
#include "vistel/objects/Graphic.h"

#include <QBrush>
#include <QImage>
#include <QPen>

#include <cstdint>
#include <memory>

// The operations that pie and meter gauge graphs share: a value shown on an
// elliptic dial whose scale arc runs from a zero angle to a full-scale angle
// (whole degrees, counter-clockwise from three o'clock), over an optional
// picture and under an optional circular scale.
class CAbstractDialGraph : public CGraphic {
public:
    CAbstractDialGraph(QPainter* drawDC, uint32_t depth) : CGraphic(drawDC, depth) {}

    virtual void SetImage(uint8_t kind, uint32_t imageId) = 0;
    // The scale slice's fill; COLOR_TRANSPARENT leaves it unfilled and keys
    // the picture on its transparent colour.
    virtual void SetBackFill(const FillRecord& fill) = 0;
    virtual bool IsDrawable() const = 0;
    // Lets the graph draw before its first poll; true when that changed.
    virtual bool EnableDraw() = 0;
    virtual void SetPosition(int x, int y, int width, int height) = 0;
    virtual void SetGeometry(int centreX, int centreY, int radiusX, int radiusY, int zeroAngle,
                             int fullAngle) = 0;
    // Takes ownership.
    virtual void SetRuler(CGraphRuler* ruler) = 0;
    // The scale slice's outline; none draws it without.
    virtual void SetOutlinePen(bool none, const QPen& pen) = 0;
    // Take ownership (null ignored); limits from devices may then be BCD.
    virtual void SetMaxDevice(CDeviceInfo* device) = 0;
    virtual void SetMinDevice(CDeviceInfo* device) = 0;
};

// The shared body of CPieGraph<T> and CMeterGaugeGraph<T>: value reading,
// limits, fraction, angle mapping, picture and scale slice. The graph adds
// how the value is drawn over the scale, in the look its conditions pick.
template <class T, class Base, class Look>
class CDialGraph : public CValueGraph<T, Base, Look> {
public:
    void SetImage(uint8_t kind, uint32_t imageId) override { this->_SetPicture(kind, imageId); }
    void SetBackFill(const FillRecord& fill) override;
    bool EnableDraw() override { return this->_EnableDraw(); }
    void SetGeometry(int centreX, int centreY, int radiusX, int radiusY, int zeroAngle,
                     int fullAngle) override;
    void SetOutlinePen(bool none, const QPen& pen) override;

    void Draw(const QRegion* clip) override;
    void Close() override;

    QPoint GetCentre() const { return QPoint(this->m_anchorX, this->m_anchorY); }
    // The angle the value points at now.
    int GetValueAngle() const;
    bool IsTransparent() const { return m_transparent; }

protected:
    CDialGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
               bool limitsFromDevices, T minimum, T maximum);

    // The value over the scale slice, for a fraction of 0 to 1.
    virtual void DrawValue(QPainter& dc, float fraction) = 0;

    uint8_t m_direction;
    int m_radiusX = 0;
    int m_radiusY = 0;
    int m_zeroAngle = 0;
    int m_fullAngle = 0;

private:
    QBrush m_scaleBrush{Qt::NoBrush};
    bool m_transparent = false;
    QPen m_outlinePen{Qt::NoPen};
};
