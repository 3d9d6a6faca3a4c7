#pragma once

#include "vistel/drawing/DrawHelpers.h"

#include <QBrush>
#include <QImage>
#include <QLine>
#include <QPen>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

// The scale drawn beside or around a graph: tick lines of a number of
// divisions, every tick whose number is not a multiple of the period drawn
// half as long when sub-division is on. The tick lines are computed once per
// position (at construction and when the graph moves), never while drawing.
class CGraphRuler {
public:
    CGraphRuler(uint8_t subDivision, uint8_t period, uint16_t count);
    virtual ~CGraphRuler() = default;
    CGraphRuler(const CGraphRuler&) = delete;
    CGraphRuler& operator=(const CGraphRuler&) = delete;

    // Moves the scale with its graph by (dx, dy) from where it was made.
    virtual void UpdateOffset(int dx, int dy) = 0;
    virtual void Draw(QPainter* dc) = 0;

    // noFill leaves the background unfilled; the fill is copied (null: none).
    void SetFill(bool noFill, const FillRecord* fill);
    // With noLine the frame has no line, whatever pen is given.
    void SetFramePen(bool noLine, const QPen& pen);
    // Ticks and spine.
    void SetScalePen(const QPen& pen) { m_scalePen = pen; }
    // The background brush: none with no-fill, else made from the fill.
    void MakeBrush(QPainter* dc);

    uint16_t GetCount() const { return m_count; }
    // Tick lines in tick order, the first point on the edge they start from.
    const std::vector<QLine>& GetTicks() const { return m_ticks; }
    bool IsMinorTick(int index) const;

protected:
    uint16_t m_count;
    uint8_t m_period;
    uint8_t m_subDivision;
    std::optional<FillRecord> m_fill;
    QBrush m_brush;
    bool m_brushMade = false;
    QPen m_framePen{Qt::NoPen};
    QPen m_scalePen;
    bool m_noFill = true;
    bool m_noLine = false;
    std::vector<QLine> m_ticks;
};

// A horizontal or vertical scale in a framed rectangle: the ticks run across
// it from one edge and are joined by a spine along that edge. A filled scale
// is rendered once into a bitmap of its own and then only copied.
class CStraightRuler : public CGraphRuler {
public:
    void UpdateOffset(int dx, int dy) override;
    void Draw(QPainter* dc) override;

    QRect GetRect() const { return QRect(m_left, m_top, m_width, m_height); }

protected:
    // kind: low nibble 1 counts the horizontal scale from the left, high
    // nibble 0x10 the vertical one from the top; side 1 starts the ticks at
    // the top (horizontal) or left (vertical) edge.
    CStraightRuler(uint16_t left, uint16_t top, int16_t width, int16_t height, uint8_t kind,
                   uint8_t side, uint8_t subDivision, uint8_t period, uint16_t count);

    // The offset of tick i along a length.
    int TickOffset(int index, int length) const;
    virtual void MakeTicks() = 0;
    void DrawScale(QPainter& dc, const std::vector<QLine>& ticks) const;

    int m_left;
    int m_top;
    int m_originLeft;
    int m_originTop;
    int m_width;
    int m_height;
    uint8_t m_kind;
    uint8_t m_side;
    QImage m_cached;
    // The ruler's rectangle the picture was made for, and its part on the screen that it holds.
    QRect m_cachedFor;
    QRect m_cachedArea;
};

class CHLineRuler : public CStraightRuler {
public:
    CHLineRuler(uint16_t left, uint16_t top, int16_t width, int16_t height, uint8_t kind,
                uint8_t side, uint8_t subDivision, uint8_t period, uint16_t count);

protected:
    void MakeTicks() override;
};

class CVLineRuler : public CStraightRuler {
public:
    CVLineRuler(uint16_t left, uint16_t top, int16_t width, int16_t height, uint8_t kind,
                uint8_t side, uint8_t subDivision, uint8_t period, uint16_t count);

protected:
    void MakeTicks() override;
};

// Ticks along an elliptic arc from a start to an end angle (whole degrees,
// counter-clockwise from three o'clock), for pie and meter graphs. A tick
// runs outward from the arc by its length (inward when negative). No frame,
// fill or spine.
class CCircleRuler : public CGraphRuler {
public:
    // direction 1: the ticks run from the start angle with decreasing angle.
    CCircleRuler(int16_t centreX, int16_t centreY, uint16_t radiusX, uint16_t radiusY,
                 int32_t start, int32_t end, int16_t tickLength, uint8_t direction,
                 uint8_t subDivision, uint8_t period, uint16_t count);

    void UpdateOffset(int dx, int dy) override;
    void Draw(QPainter* dc) override;

    // The angle of tick i.
    int TickAngle(int index) const;

private:
    void MakeTicks();

    int m_centreX;
    int m_centreY;
    int m_originX;
    int m_originY;
    int m_radiusX;
    int m_radiusY;
    int m_start;
    int m_end;
    int m_tickLength;
    uint8_t m_direction;
};
