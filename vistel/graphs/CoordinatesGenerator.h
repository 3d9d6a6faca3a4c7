#pragma once

#include <QPoint>
#include <QRegion>

#include <cstdint>

// A plot rectangle as device pixels, right and bottom exclusive.
struct PlotBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A two-point line, usable as a polyline.
struct PlotLine {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// Turns sample values or sample positions into pixel coordinates inside a
// plot rectangle. Pure arithmetic: it knows neither devices nor drawing.
class CCoordinatesGenerator {
public:
    CCoordinatesGenerator() = default;
    virtual ~CCoordinatesGenerator() = default;
    CCoordinatesGenerator(const CCoordinatesGenerator&) = delete;
    CCoordinatesGenerator& operator=(const CCoordinatesGenerator&) = delete;

    // The cursor line at sample index of count: a vertical line when the
    // samples run across, else a horizontal one.
    virtual void Map(PlotLine& out, const PlotBox& rect, uint32_t count, uint32_t index) = 0;
};

// Mapper kinds.
inline constexpr uint8_t COORDGEN_XY = 1;     // both axes by value
inline constexpr uint8_t COORDGEN_TREND = 2;  // samples evenly across, values up or down

// A generator over sample type T (F is 1 for the floating-point instance).
// The direction code's low nibble puts the origin in a corner: 1 bottom left
// (grows right and up), 2 bottom right, 3 top left, 4 top right; another
// nibble is taken as 1. A non-zero high nibble exchanges the axes.
//
// A value at or above an axis maximum maps to the far edge and one at or
// below the minimum to the origin, so equal or inverted limits never divide.
// Sample positions of a count below 2, and a value that is no number, map
// to the origin. Sample and cursor positions on the vertical axis sit one
// pixel nearer the top than reference points (they are drawn as lines that
// end there).
template <class T, int F>
class CCoordinatesGenTmpl : public CCoordinatesGenerator {
public:
    enum : uint8_t { kModeNone = 0, kModeIndex = 1, kModeValue = 2 };

    CCoordinatesGenTmpl(uint8_t type, uint8_t direction);

    void Map(PlotLine& out, const PlotBox& rect, uint32_t count, uint32_t index) override;
    // A point of value a (its range a-max/a-min) across and b up or down;
    // with the axes exchanged, the other way round.
    QPoint MapPoint(QPoint& out, T a, T b, T aMax, T aMin, T bMax, T bMin, const PlotBox& rect);
    // Sample index of count with the given value and its range.
    QPoint MapSample(QPoint& out, const PlotBox& rect, T value, uint32_t count, uint32_t index,
                     T max, T min);
    // Bands of the whole width beyond the high limit, beyond the low limit
    // and between them; those not asked for are left as they are.
    void MakeLimitRegions(const PlotBox& rect, T high, T low, T max, T min, bool wantMiddle,
                          bool wantHigh, bool wantLow, QRegion* middle, QRegion* highRegion,
                          QRegion* lowRegion);
    QPoint GetOrigin(QPoint& out, const PlotBox& rect) const;

    bool AxesExchanged() const { return m_exchanged; }
    uint8_t GetDirection() const { return m_direction; }

private:
    struct Axis {
        uint8_t mode = kModeNone;
        int32_t sign = 0;
        T value{};
        uint32_t count = 0;
        uint32_t index = 0;
        T max{};
        T min{};
    };

    static float Ratio(const Axis& axis);
    int32_t PlaceX(const PlotBox& rect) const;
    int32_t PlaceY(const PlotBox& rect, bool sampleLine) const;

    bool m_exchanged = false;
    uint8_t m_direction = 0;
    Axis m_horizontal;
    Axis m_vertical;
};

extern template class CCoordinatesGenTmpl<int16_t, 0>;
extern template class CCoordinatesGenTmpl<uint16_t, 0>;
extern template class CCoordinatesGenTmpl<int32_t, 0>;
extern template class CCoordinatesGenTmpl<uint32_t, 0>;
extern template class CCoordinatesGenTmpl<float, 1>;
