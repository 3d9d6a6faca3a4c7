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
#include <vector>

class CRange;

// A graph that shows one device value as a bar filled in proportion to where
// the value lies between a minimum and a maximum (constants, or two limit
// devices). Colour cases (a condition and a fill each, first match wins)
// change the bar's fill with the value. It can have a background picture, a
// background brush, a frame pen and one straight scale.
class CAbstractBarGraph : public CGraphic {
public:
    using CGraphic::CGraphic;

    // Takes ownership of the condition.
    virtual void AddColourCase(CRange* condition, const FillRecord& fill) = 0;
    virtual void SetBackground(uint8_t kind, uint32_t imageId) = 0;
    // The bar's fill when no case holds.
    virtual void SetBarFill(const FillRecord& fill) = 0;
    virtual bool IsDrawable() const = 0;
    // Lets the graph draw before its first poll; true when that changed.
    virtual bool MarkShown() = 0;
    virtual void SetPosition(int x, int y, int width, int height) = 0;
    virtual void SetBarRect(int x, int y, int width, int height) = 0;
    // Takes ownership.
    virtual void SetRuler(CGraphRuler* ruler) = 0;
    // With noLine the frame has no line, whatever pen is given.
    virtual void SetFramePen(bool noLine, const QPen& pen) = 0;
    // A fill of COLOR_TRANSPARENT leaves the bar's background unfilled.
    virtual void SetBackBrush(const FillRecord& fill) = 0;
    // Take ownership (null ignored); limits from devices may then be BCD.
    virtual void SetMaxDevice(CDeviceInfo* device) = 0;
    virtual void SetMinDevice(CDeviceInfo* device) = 0;
};

template <class T>
class CBarGraph : public CValueGraph<T, CAbstractBarGraph, FillRecord> {
public:
    CBarGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction, bool limitsFromDevices,
              T minimum, T maximum);
    ~CBarGraph() override;

    void AddColourCase(CRange* condition, const FillRecord& fill) override
    {
        this->_AddCase(condition, fill);
    }
    void SetBackground(uint8_t kind, uint32_t imageId) override
    {
        this->_SetPicture(kind, imageId);
    }
    void SetBarFill(const FillRecord& fill) override { this->m_defaultLook = fill; }
    bool MarkShown() override { return this->_EnableDraw(); }
    void SetBarRect(int x, int y, int width, int height) override
    {
        this->_SetInner(x, y, width, height);
    }
    void SetFramePen(bool noLine, const QPen& pen) override;
    void SetBackBrush(const FillRecord& fill) override;

    void Draw(const QRegion* clip) override;
    void Close() override;

    QRect GetBarRect() const { return this->_Inner(); }
    const FillRecord& GetCurrentFill() const { return this->m_currentLook; }

private:
    // The filled part of the bar rectangle for the current fraction.
    QRect BarPart(int inset) const;

    uint8_t m_direction;
    QBrush m_backBrush{Qt::NoBrush};
    QPen m_framePen{Qt::NoPen};
    bool m_noLine = true;
};

extern template class CBarGraph<int16_t>;
extern template class CBarGraph<uint16_t>;
extern template class CBarGraph<int32_t>;
extern template class CBarGraph<uint32_t>;
extern template class CBarGraph<float>;
