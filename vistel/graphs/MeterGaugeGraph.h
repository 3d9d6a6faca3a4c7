#pragma once

#include "vistel/graphs/DialGraph.h"

#include <vector>

class CRange;

// A graph that shows one device value as a needle on a dial: a line from the
// centre to the ellipse at the value's angle, with a filled hub of 10 pixels
// at the centre, over the scale slice. Conditions (first match wins) pick the
// needle's pen.
class CAbstractMeterGaugeGraph : public CAbstractDialGraph {
public:
    CAbstractMeterGaugeGraph(QPainter* drawDC, uint32_t depth) : CAbstractDialGraph(drawDC, depth)
    {
    }

    // Takes ownership of the condition.
    virtual void AddRange(CRange* condition, const QPen& pen) = 0;
    // The needle's pen when no condition holds.
    virtual void SetNeedlePen(const QPen& pen) = 0;
};

template <class T>
class CMeterGaugeGraph : public CDialGraph<T, CAbstractMeterGaugeGraph, QPen> {
public:
    CMeterGaugeGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                     bool limitsFromDevices, T minimum, T maximum);
    ~CMeterGaugeGraph() override;

    void AddRange(CRange* condition, const QPen& pen) override { this->_AddCase(condition, pen); }
    void SetNeedlePen(const QPen& pen) override { this->m_defaultLook = pen; }

    void Open() override;
    void Close() override;

    const QPen& GetNeedlePen() const { return this->m_currentLook; }
    // The needle's tip for the current fraction.
    QPoint GetNeedleTip() const;

protected:
    void DrawValue(QPainter& dc, float fraction) override;

    // Pixels from the centre to the hub's edge.
    static constexpr int kHubRadius = 5;
};

extern template class CDialGraph<int16_t, CAbstractMeterGaugeGraph, QPen>;
extern template class CDialGraph<uint16_t, CAbstractMeterGaugeGraph, QPen>;
extern template class CDialGraph<int32_t, CAbstractMeterGaugeGraph, QPen>;
extern template class CDialGraph<uint32_t, CAbstractMeterGaugeGraph, QPen>;
extern template class CDialGraph<float, CAbstractMeterGaugeGraph, QPen>;
extern template class CMeterGaugeGraph<int16_t>;
extern template class CMeterGaugeGraph<uint16_t>;
extern template class CMeterGaugeGraph<int32_t>;
extern template class CMeterGaugeGraph<uint32_t>;
extern template class CMeterGaugeGraph<float>;
