#pragma once

#include "vistel/graphs/DialGraph.h"

#include <vector>

class CRange;

// A graph that shows one device value as a filled sector of an ellipse: the
// whole scale arc is drawn as a slice in the background fill, and over it a
// second slice covers the share of the arc that the value's position between
// the limits gives. Conditions (first match wins) pick the value slice's fill.
class CAbstractPieGraph : public CAbstractDialGraph {
public:
    CAbstractPieGraph(QPainter* drawDC, uint32_t depth) : CAbstractDialGraph(drawDC, depth) {}

    // Takes ownership of the condition.
    virtual void AddRange(CRange* condition, const FillRecord& fill) = 0;
    // The value slice's fill when no condition holds.
    virtual void SetValueFill(const FillRecord& fill) = 0;
};

template <class T>
class CPieGraph : public CDialGraph<T, CAbstractPieGraph, FillRecord> {
public:
    CPieGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction, bool limitsFromDevices,
              T minimum, T maximum);
    ~CPieGraph() override;

    void AddRange(CRange* condition, const FillRecord& fill) override
    {
        this->_AddCase(condition, fill);
    }
    void SetValueFill(const FillRecord& fill) override { this->m_defaultLook = fill; }

    const FillRecord& GetCurrentFill() const { return this->m_currentLook; }
    // The value slice drawn for the current fraction as start and end angle;
    // false when none is drawn.
    bool GetValueSlice(int& start, int& end) const;

protected:
    void DrawValue(QPainter& dc, float fraction) override;
};

extern template class CDialGraph<int16_t, CAbstractPieGraph, FillRecord>;
extern template class CDialGraph<uint16_t, CAbstractPieGraph, FillRecord>;
extern template class CDialGraph<int32_t, CAbstractPieGraph, FillRecord>;
extern template class CDialGraph<uint32_t, CAbstractPieGraph, FillRecord>;
extern template class CDialGraph<float, CAbstractPieGraph, FillRecord>;
extern template class CPieGraph<int16_t>;
extern template class CPieGraph<uint16_t>;
extern template class CPieGraph<int32_t>;
extern template class CPieGraph<uint32_t>;
extern template class CPieGraph<float>;
