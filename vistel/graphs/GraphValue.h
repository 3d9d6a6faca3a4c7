#pragma once

#include "include/DeviceInfo.h"
#include "vistel/values/ValuePipeline.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CGraphic;
class CRange;

// Directions of the graphs: bars and closed shapes grow from an edge, pie and
// meter graphs turn clockwise or counter-clockwise.
inline constexpr uint8_t GRAPH_DIR_RIGHT = 1;
inline constexpr uint8_t GRAPH_DIR_LEFT = 2;
inline constexpr uint8_t GRAPH_DIR_CW = 3;
inline constexpr uint8_t GRAPH_DIR_CCW = 4;
inline constexpr uint8_t GRAPH_DIR_DOWN = 16;
inline constexpr uint8_t GRAPH_DIR_UP = 32;

// What one poll of a graph's value found.
struct GraphPoll {
    bool changed = false;
    // The graph must be drawn whole (its rectangle grown by 5 pixels), not
    // only its value part.
    bool full = false;
    // A value was read: the look goes back to its default and then to the
    // matched case's, if any.
    bool select = false;
};

// The fraction of a value between a minimum and a maximum, as the graphs
// show it: 1 when the maximum is not above the minimum or the value is above
// it, 0 below the minimum, else the share in floating point (the numerator in
// single precision).
template <class T>
float GraphFraction(T value, T minimum, T maximum);

// The value of a bar, pie, meter or closed graph and its limits: reading
// (device slots 0 value, 1 offset, 2 maximum, 3 minimum), BCD decoding, the
// fraction and the condition that picks the look. All four graph families
// share this one implementation.
template <class T>
class CGraphValue {
public:
    // Device slots of a graph.
    static constexpr size_t kValueSlot = 0;
    static constexpr size_t kOffsetSlot = 1;
    static constexpr size_t kMaxSlot = 2;
    static constexpr size_t kMinSlot = 3;
    static constexpr size_t kSlotCount = 4;

    CGraphValue(bool bcd, bool limitsFromDevices, T minimum, T maximum);
    ~CGraphValue();
    CGraphValue(const CGraphValue&) = delete;
    CGraphValue& operator=(const CGraphValue&) = delete;

    // Limits read from devices may then be BCD-decoded; constants never are.
    void UseLimitDevices() { m_constantLimits = false; }
    // Takes ownership.
    void AddCondition(CRange* condition);
    size_t GetConditionCount() const { return m_conditions.size(); }

    // One poll of a graph whose visibility changed or not: when it is shown,
    // the limits, then the value (the indexed value of a PLC device through
    // readIndexed), the fraction when something changed, and the first
    // condition that holds.
    GraphPoll Poll(bool visibilityChanged, bool visible, const CGraphic& graph, bool useScript,
                   uint16_t scriptId, const std::function<uint8_t(void*, int)>& readIndexed);

    // The graph is shown (opened): it draws before its first poll.
    void MarkSeen() { m_seen = true; }
    // Closing forgets the value and the script machine.
    void Close();

    // Whether the device has reported any status (nothing is drawn before).
    bool IsSeen() const { return m_seen; }
    bool IsValueValid() const { return m_valueValid; }
    bool IsRangeValid() const { return m_rangeValid; }
    float GetFraction() const { return m_fraction; }
    T GetValue() const { return m_value; }
    T GetMinimum() const { return m_minimum; }
    T GetMaximum() const { return m_maximum; }
    // The condition whose look the graph takes: the first that held at the
    // last poll with valid limits, -1 when none.
    int GetMatched() const { return m_rangeValid ? m_matched : -1; }
    bool HasScriptMachine() const { return m_pipeline.HasScriptMachine(); }

private:
    T ReadLimit(const CDeviceInfo* device, T constant) const;
    bool DecodeLimits(T& minimum, T& maximum) const;
    int Match();

    CValuePipeline<T> m_pipeline;
    bool m_bcd;
    bool m_limitsFromDevices;
    bool m_constantLimits = true;
    T m_constMinimum;
    T m_constMaximum;
    T m_minimum{};
    T m_maximum{};
    T m_value;
    std::vector<std::unique_ptr<CRange>> m_conditions;
    int m_matched = -1;
    bool m_seen = false;
    bool m_polled = false;
    bool m_valueValid = false;
    bool m_rangeValid = false;
    float m_fraction = 0;
};

extern template class CGraphValue<int16_t>;
extern template class CGraphValue<uint16_t>;
extern template class CGraphValue<int32_t>;
extern template class CGraphValue<uint32_t>;
extern template class CGraphValue<float>;

// The angle (whole degrees, counter-clockwise from three o'clock) at which a
// dial from the zero angle to the full-scale angle shows a fraction, and the
// arc of its scale as start and end for _DrawPieSlice. Zero and full scale at
// the same angle make a full turn.
int DialValueAngle(uint8_t direction, int zero, int full, float fraction);
void DialScaleArc(uint8_t direction, int zero, int full, int& start, int& end);
