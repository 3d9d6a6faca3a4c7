#pragma once

#include "include/DeviceInfo.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/graphs/CoordinatesGenerator.h"
#include "vistel/graphs/DataMarkerActor.h"

#include <QBrush>
#include <QPen>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class CAbstractDataMarkerSegment;

// Point states of a segment: below the low limit, between, at or above the
// high limit.
inline constexpr uint8_t POINT_STATE_LOW = 1;
inline constexpr uint8_t POINT_STATE_NORMAL = 2;
inline constexpr uint8_t POINT_STATE_HIGH = 3;

// What a segment hands its decorations to draw: its own arrays, not copies.
// The four buffers hold one entry per sample, oldest first; a gap is a
// sample without any source data, an error one whose value could not be read.
struct SegmentBuffers {
    uint16_t pointCount = 0;
    const QPoint* points = nullptr;
    const uint8_t* states = nullptr;
    const std::deque<std::time_t>* times = nullptr;
    const std::deque<uint8_t>* errors = nullptr;
    const std::deque<uint8_t>* gaps = nullptr;

    bool IsGap(size_t i) const { return gaps && i < gaps->size() && (*gaps)[i] == 1; }
    bool IsError(size_t i) const { return errors && i < errors->size() && (*errors)[i] != 0; }
};

// Draws a segment's series after the segment has drawn its own lines.
class CAbstractDataMarkerObserver : public CDataMarkerActorInterface {
public:
    // Always 0.
    virtual int32_t Draw(CAbstractDataMarkerSegment* source, QPainter& dc, const PlotBox& rect) = 0;
};

// One sample series of a trend or XY graph. The typed segments keep the
// buffers and compute the points; the composite lets a log trend treat all
// its segments as one. Sample values travel as untyped pointers to the
// segment's own value type.
//
// The segment owns its coordinate generator and its observers. The builders
// add each decoration to the observers (drawing, ownership) and to the
// children (command routing).
class CAbstractDataMarkerSegment : public CDataMarkerActorInterface {
public:
    ~CAbstractDataMarkerSegment() override;

    virtual void SetCapacity(uint16_t n) = 0;
    // Output flags are ORed into *flags (bit 1: the visibility changed);
    // true when the ranges changed.
    virtual bool UpdateRanges(uint32_t* flags) = 0;
    // time: year - 2000, month, day, hour, minute, second (local time);
    // values and time both null: an empty sample.
    virtual void SetSamples(const int32_t* values, uint16_t count, const uint8_t* time,
                            uint8_t spare, uint8_t error) = 0;
    virtual void SetSample(const void* value, const uint8_t* time, uint8_t spare,
                           uint8_t error) = 0;
    // Each override may be null.
    virtual void MapPoints(const PlotBox& rect, const void* xMin, const void* xMax,
                           const void* yMin, const void* yMax) = 0;
    virtual uint8_t CommitSamples() = 0;
    virtual void Draw(QPainter& dc, const PlotBox& rect) = 0;
    virtual void ClearSamples() = 0;
    virtual bool MakeBandRegions(const PlotBox& rect, QRegion* middle, QRegion* high,
                                 QRegion* low) = 0;
    virtual bool IsValid() = 0;
    virtual SegmentBuffers GetBuffers() = 0;
    virtual void GetXLimitPositions(const PlotBox& rect, int32_t* high, int32_t* low) = 0;
    virtual void GetYLimitPositions(const PlotBox& rect, int32_t* high, int32_t* low) = 0;
    // Whether new samples came since the last drawing.
    virtual bool GetCursorFlag() = 0;
    virtual int32_t GetCapacity() = 0;
    // The value at index: its bytes into out (at most 8) and their count.
    virtual bool GetSampleBytes(uint32_t index, uint8_t* out, int32_t* size) = 0;
    virtual bool IsShown() = 0;
    virtual void SetPrimary(bool primary) = 0;
    // Turns the plot rectangle into the 10 x 10 square at the origin corner.
    virtual void GetOriginMark(PlotBox* rect) = 0;

    // Takes ownership; replaces (and deletes) the one before.
    void SetCoordinatesGenerator(CCoordinatesGenerator* generator);
    CCoordinatesGenerator* GetCoordinatesGenerator() const { return m_generator.get(); }
    // Takes ownership; null is ignored.
    void AddObserver(CAbstractDataMarkerObserver* observer);

protected:
    void DrawObservers(QPainter& dc, const PlotBox& rect);

private:
    std::vector<std::unique_ptr<CAbstractDataMarkerObserver>> m_observers;
    std::unique_ptr<CCoordinatesGenerator> m_generator;
};

// The segments of a log trend as one: every operation goes to each segment
// in turn, and the composite's own observers (the cursor) draw after them.
class CDataMarkerSegmentComposite : public CAbstractDataMarkerSegment, public CSampleTimeSource {
public:
    explicit CDataMarkerSegmentComposite(uint32_t capacity);
    ~CDataMarkerSegmentComposite() override;

    // Takes ownership; null is ignored.
    void AddSegment(CAbstractDataMarkerSegment* segment);
    // A line for every segment: each gets its own copy of the device (the
    // one given is deleted). value is a sample entry: the low 16 bits for
    // 16-bit series, the bits of a float for float series.
    void AddReferenceLine(bool vertical, const QPen& pen, int32_t value, CDeviceInfo* device);
    void AddReferenceLabel(bool vertical, COLORREF color, uint8_t placement, uint8_t format,
                           uint16_t sizeBasis, uint8_t show);
    const std::vector<std::unique_ptr<CAbstractDataMarkerSegment>>& GetSegments() const
    {
        return m_segments;
    }

    void SetCapacity(uint16_t n) override;
    bool UpdateRanges(uint32_t* flags) override;
    // With values, segment i takes the i-th 32-bit slot.
    void SetSamples(const int32_t* values, uint16_t count, const uint8_t* time, uint8_t spare,
                    uint8_t error) override;
    void SetSample(const void*, const uint8_t*, uint8_t, uint8_t) override {}
    void MapPoints(const PlotBox& rect, const void* xMin, const void* xMax, const void* yMin,
                   const void* yMax) override;
    uint8_t CommitSamples() override;
    void Draw(QPainter& dc, const PlotBox& rect) override;
    void ClearSamples() override;
    bool MakeBandRegions(const PlotBox&, QRegion*, QRegion*, QRegion*) override { return true; }
    bool IsValid() override { return true; }
    SegmentBuffers GetBuffers() override;
    void GetXLimitPositions(const PlotBox&, int32_t*, int32_t*) override {}
    void GetYLimitPositions(const PlotBox&, int32_t*, int32_t*) override {}
    bool GetCursorFlag() override { return m_newSamples; }
    int32_t GetCapacity() override;
    // Per segment {byte length, the value's bytes}; *size the segment count.
    // False at the first segment without a value at index.
    bool GetSampleBytes(uint32_t index, uint8_t* out, int32_t* size) override;
    bool IsShown() override { return true; }
    void SetPrimary(bool primary) override;
    void GetOriginMark(PlotBox* rect) override;

    bool GetNewestTime(std::time_t& time) const override;
    bool GetOldestTime(std::time_t& time) const override;

    const PlotBox& GetLastPlot() const { return m_plot; }

private:
    bool FindTime(bool newest, std::time_t& time) const;

    std::vector<std::unique_ptr<CAbstractDataMarkerSegment>> m_segments;
    PlotBox m_plot;
    uint32_t m_capacity;
    bool m_newSamples = false;
};

// Connects the samples. Mode 0 colours each piece by the limit state of its
// end point; mode 1 splits the curve by the limit bands when both limit pens
// are set.
class CDataMarkerSegDecoLine : public CAbstractDataMarkerObserver {
public:
    explicit CDataMarkerSegDecoLine(uint8_t mode);

    void SetPen(const QPen& pen, COLORREF background);
    // Kept for the builders; not drawn.
    void SetSecondPens(const QPen& first, COLORREF firstBack, const QPen& second,
                       COLORREF secondBack);
    void SetLimitPens(std::optional<QPen> low, COLORREF lowBack, std::optional<QPen> high,
                      COLORREF highBack);

    int32_t Draw(CAbstractDataMarkerSegment* source, QPainter& dc, const PlotBox& rect) override;

private:
    void DrawPieces(QPainter& dc, const SegmentBuffers& buffers, const QPen* only);

    uint8_t m_mode;
    std::optional<QPen> m_pen;
    COLORREF m_background = 0;
    std::optional<QPen> m_low;
    std::optional<QPen> m_high;
    std::optional<QPen> m_second[2];
};

class CClosedShape;

// Marks each sample with an ellipse, a rectangle or a triangle.
class CDataMarkerSegDecoPoint : public CAbstractDataMarkerObserver {
public:
    enum : uint8_t { kEllipse = 1, kRectangle = 2, kTriangle = 3 };

    CDataMarkerSegDecoPoint();
    ~CDataMarkerSegDecoPoint() override;

    // The half size of a mark is size x 3 pixels. A null brush leaves the
    // marks unfilled.
    void SetShape(uint8_t kind, uint8_t size, std::optional<QPen> pen, std::optional<QBrush> brush);
    // Either switches colouring by point state on.
    void SetHighStyle(std::optional<QPen> pen, std::optional<QBrush> brush);
    void SetLowStyle(std::optional<QPen> pen, std::optional<QBrush> brush);

    int32_t Draw(CAbstractDataMarkerSegment* source, QPainter& dc, const PlotBox& rect) override;

private:
    void Mark(QPainter& dc, QPoint at);

    uint8_t m_kind = 0;
    int m_half = 0;
    std::unique_ptr<CClosedShape> m_shape;
    bool m_byState = false;
    std::optional<QPen> m_pen, m_highPen, m_lowPen;
    std::optional<QBrush> m_brush, m_highBrush, m_lowBrush;
};

// The log trend's cursor: one selected sample position, shown as a line,
// whose time and values go to an optional device block each time it moves
// or new samples come. Moves and toggles are taken at the next drawing.
class CDataMarkerSegDecoCursor : public CAbstractDataMarkerObserver, public CLogTrendCursorTarget {
public:
    // reverse: the logs are shown newest first, so moves are mirrored.
    explicit CDataMarkerSegDecoCursor(bool reverse);

    void SetPen(const QPen& pen, COLORREF background);
    // Null is ignored.
    void SetOutputDevice(CDeviceInfo* device);

    void Move(int32_t amount) override;
    void Toggle(int32_t how) override;
    bool GetTime(std::time_t& time) const override;

    int32_t Draw(CAbstractDataMarkerSegment* source, QPainter& dc, const PlotBox& rect) override;

    bool IsOn() const { return m_on; }
    int32_t GetIndex() const { return m_index; }
    const PlotLine& GetLine() const { return m_line; }

private:
    void WriteOutput(CAbstractDataMarkerSegment* source);

    bool m_reverse;
    bool m_on = false;
    PlotLine m_line;
    std::time_t m_time = 0;
    int32_t m_index = -1;
    int32_t m_capacitySeen = 0;
    std::optional<QPen> m_pen;
    COLORREF m_background = 0;
    std::unique_ptr<CDeviceInfo> m_output;
    int32_t m_step = 1;
};
