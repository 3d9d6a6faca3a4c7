#pragma once

#include "platform/GdiTypes.h"
#include "vistel/graphs/DataMarkerSegment.h"

#include <memory>
#include <mutex>
#include <vector>

// The configuration a typed segment takes from the builders.
template <class T>
class CAbstractDataMarkerSegmentExt : public CAbstractDataMarkerSegment {
public:
    virtual void SetXLimits(T low, T high) = 0;
    virtual void SetYLimits(T low, T high) = 0;
    virtual void SetXLimitPens(std::optional<QPen> low, std::optional<QPen> high) = 0;
    virtual void SetYLimitPens(std::optional<QPen> low, std::optional<QPen> high) = 0;
    // Takes both; used only when both are given.
    virtual void SetXLimitDevices(CDeviceInfo* low, CDeviceInfo* high) = 0;
    virtual void SetYLimitDevices(CDeviceInfo* low, CDeviceInfo* high) = 0;
    virtual void SetXRange(T min, T max) = 0;
    virtual void SetYRange(T min, T max) = 0;
    virtual void SetXRangeDevices(CDeviceInfo* min, CDeviceInfo* max) = 0;
    virtual void SetYRangeDevices(CDeviceInfo* min, CDeviceInfo* max) = 0;
    // A line across the plot at value (xAxis: a vertical line at an x
    // value); with a device the value is read from it and the line stays
    // hidden until it is. Takes the device.
    virtual void AddRefLine(bool xAxis, const QPen& pen, T value, CDeviceInfo* device) = 0;
    // The label of the line added at the same position of the same axis.
    // The text height follows sizeBasis (the object's height): basis / 30
    // pixels, kept within 9 to 20.
    virtual void AddRefLabel(bool xAxis, COLORREF color, uint8_t placement, uint8_t format,
                             uint16_t sizeBasis, uint8_t show) = 0;
    // Shown while the device reads 1. Null is ignored; takes the device.
    virtual void SetShowDevice(CDeviceInfo* device) = 0;
    virtual void SetOptionWord(int16_t option) = 0;
    virtual void SetTransparent(uint8_t transparent) = 0;
};

// Label number formats.
inline constexpr uint8_t LABEL_FORMAT_SIGNED = 1;
inline constexpr uint8_t LABEL_FORMAT_UNSIGNED = 2;
inline constexpr uint8_t LABEL_FORMAT_BCD = 3;
inline constexpr uint8_t LABEL_FORMAT_FLOAT = 4;

// Output flags of UpdateRanges.
inline constexpr uint32_t SEGMENT_FLAG_VALID = 1;
inline constexpr uint32_t SEGMENT_FLAG_SHOWN_CHANGED = 2;

// One series of samples of type T (F is 1 for float): its buffers, its
// value range and limits (constants or devices), reference lines with
// labels, and the screen points of its samples.
//
// UpdateRanges runs on the sampling thread; everything else on the drawing
// thread. The ranges, limits, reference values and the shown flag that
// UpdateRanges writes are guarded by the segment's lock, which the drawing
// takes too.
template <class T, int F>
class CDataMarkerSegment : public CAbstractDataMarkerSegmentExt<T> {
public:
    using ValueType = T;
    struct RefLine {
        QPen pen;
        T value{};
        int32_t position = 0;
        bool visible = false;
        // A line placed by a device has no place before its first read.
        bool known = false;
        std::unique_ptr<CDeviceInfo> device;
    };
    struct RefLabel {
        LOGFONTW font;
        COLORREF color = 0;
        uint8_t placement = 0;
        uint8_t format = 0;
        uint8_t show = 0;
    };

    // A drop count of 0 is taken as 1, so that a full buffer never grows
    // past its capacity.
    CDataMarkerSegment(uint16_t index, bool bcd, uint16_t capacity, uint16_t dropCount,
                       uint8_t direction, bool xRangeFromDevices, bool yRangeFromDevices,
                       bool xyMode, bool bulkMode);
    ~CDataMarkerSegment() override;

    void SetCapacity(uint16_t n) override;
    bool UpdateRanges(uint32_t* flags) override;
    void SetSamples(const int32_t* values, uint16_t count, const uint8_t* time, uint8_t spare,
                    uint8_t error) override;
    void SetSample(const void* value, const uint8_t* time, uint8_t spare, uint8_t error) override;
    void MapPoints(const PlotBox& rect, const void* xMin, const void* xMax, const void* yMin,
                   const void* yMax) override;
    uint8_t CommitSamples() override;
    void Draw(QPainter& dc, const PlotBox& rect) override;
    void ClearSamples() override;
    bool MakeBandRegions(const PlotBox& rect, QRegion* middle, QRegion* high,
                         QRegion* low) override;
    bool IsValid() override;
    SegmentBuffers GetBuffers() override;
    void GetXLimitPositions(const PlotBox& rect, int32_t* high, int32_t* low) override;
    void GetYLimitPositions(const PlotBox& rect, int32_t* high, int32_t* low) override;
    bool GetCursorFlag() override { return false; }
    int32_t GetCapacity() override { return m_capacity; }
    bool GetSampleBytes(uint32_t index, uint8_t* out, int32_t* size) override;
    bool IsShown() override;
    void SetPrimary(bool primary) override { m_primary = primary; }
    void GetOriginMark(PlotBox* rect) override;

    void SetXLimits(T low, T high) override;
    void SetYLimits(T low, T high) override;
    void SetXLimitPens(std::optional<QPen> low, std::optional<QPen> high) override;
    void SetYLimitPens(std::optional<QPen> low, std::optional<QPen> high) override;
    void SetXLimitDevices(CDeviceInfo* low, CDeviceInfo* high) override;
    void SetYLimitDevices(CDeviceInfo* low, CDeviceInfo* high) override;
    void SetXRange(T min, T max) override;
    void SetYRange(T min, T max) override;
    void SetXRangeDevices(CDeviceInfo* min, CDeviceInfo* max) override;
    void SetYRangeDevices(CDeviceInfo* min, CDeviceInfo* max) override;
    void AddRefLine(bool xAxis, const QPen& pen, T value, CDeviceInfo* device) override;
    void AddRefLabel(bool xAxis, COLORREF color, uint8_t placement, uint8_t format,
                     uint16_t sizeBasis, uint8_t show) override;
    void SetShowDevice(CDeviceInfo* device) override;
    void SetOptionWord(int16_t option) override { m_option = option; }
    void SetTransparent(uint8_t transparent) override { m_transparent = transparent; }

    // What the tests and the builders look at.
    const std::vector<RefLine>& GetRefLines(bool xAxis) const
    {
        return xAxis ? m_xLines : m_yLines;
    }
    const std::vector<RefLabel>& GetRefLabels(bool xAxis) const
    {
        return xAxis ? m_xLabels : m_yLabels;
    }
    const std::deque<T>& GetValues() const { return m_values; }
    const std::deque<std::time_t>& GetTimes() const { return m_times; }
    bool YHighOk() const { return m_y.highOk; }
    bool YLowOk() const { return m_y.lowOk; }
    T YHighLimit() const { return m_y.high; }
    T YLowLimit() const { return m_y.low; }
    // Where the last label was drawn.
    QRect GetLastLabelBox() const { return m_lastLabelBox; }

private:
    struct Limits {
        bool on = false;
        bool fromDevices = false;
        bool highOk = false;
        bool lowOk = false;
        std::unique_ptr<CDeviceInfo> lowDevice;
        std::unique_ptr<CDeviceInfo> highDevice;
        T high{};
        T low{};
        std::optional<QPen> highPen;
        std::optional<QPen> lowPen;
    };

    // A device's value, BCD-decoded when the segment is BCD; a missing
    // device reads 0. False when the read or the decoding failed.
    bool Read(const CDeviceInfo* device, T& out) const;
    bool Decode(T& value) const;
    static T FromEntry(int32_t entry);
    // Step of UpdateRanges for one axis's limits; false when a read failed.
    bool UpdateLimits(Limits& limits, bool& changed);
    void UpdateLineValues(std::vector<RefLine>& lines, bool& changed);
    void AddPending(T value, std::time_t time, uint8_t error, uint8_t gap);
    void DrawLabel(QPainter& dc, const PlotBox& rect, const RefLine& line,
                   const RefLabel& label) const;
    CCoordinatesGenTmpl<T, F>* Generator() const;

    mutable std::recursive_mutex m_lock;
    T m_xMin{}, m_xMax{}, m_yMin{}, m_yMax{};
    std::unique_ptr<CDeviceInfo> m_xMinDevice, m_xMaxDevice, m_yMinDevice, m_yMaxDevice;
    bool m_bcd;
    bool m_xRangeFromDevices;
    bool m_yRangeFromDevices;
    bool m_valid = false;
    Limits m_x;
    Limits m_y;
    uint8_t m_transparent = 0;
    std::vector<RefLine> m_xLines;
    std::vector<RefLine> m_yLines;
    std::vector<RefLabel> m_xLabels;
    std::vector<RefLabel> m_yLabels;
    bool m_primary = false;
    uint8_t m_direction;
    uint32_t m_index;
    int32_t m_capacity = 0;
    int32_t m_dropCount;
    int32_t m_pointCount = 0;
    bool m_xyMode;
    bool m_bulkMode;
    int16_t m_option = 255;
    std::vector<int32_t> m_pending;
    T m_pendingValue{};
    uint8_t m_pendingError = 0;
    uint8_t m_pendingGap = 0;
    std::time_t m_pendingTime = 0;
    std::deque<T> m_values;
    std::deque<std::time_t> m_times;
    std::deque<uint8_t> m_errors;
    std::deque<uint8_t> m_gaps;
    std::vector<QPoint> m_points;
    std::vector<uint8_t> m_states;
    std::unique_ptr<CDeviceInfo> m_showDevice;
    bool m_shown = true;
    mutable QRect m_lastLabelBox;
};

extern template class CDataMarkerSegment<int16_t, 0>;
extern template class CDataMarkerSegment<uint16_t, 0>;
extern template class CDataMarkerSegment<int32_t, 0>;
extern template class CDataMarkerSegment<uint32_t, 0>;
extern template class CDataMarkerSegment<float, 1>;
