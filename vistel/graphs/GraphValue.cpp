/*
 * Turns one device value and its two limits into what a graph needs for drawing: a fraction from 0
 * to 1 and the index of the condition whose look applies. Poll drives this: it reads the limits
 * and the raw value, sends the value through the pipeline, compares the result with what the last
 * poll stored and reports the difference as flags. The dial functions at the end stand apart from
 * the class and turn a fraction, or the scale itself, into angles.
 */
#include "vistel/graphs/GraphValue.h"

#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/conditions/Range.h"
#include "vistel/objects/Graphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

template <class T>
float GraphFraction(T value, T minimum, T maximum)
{
    // The first test also keeps a zero or negative span out of the division below, and it wins
    // even for a value under the minimum. With limits 0 and 200 a value of 50 gives 0.5 / 2 =
    // 0.25.
    if (maximum <= minimum || value > maximum)
        return 1.0f;
    if (value < minimum)
        return 0.0f;
    // Each term is divided by 100 first; in integer arithmetic that would
    // lose everything below 100, so the shares are taken in floating point.
    const double low = double(minimum) / 100;
    const float numerator = float(double(value) / 100 - low);
    return float(numerator / (double(maximum) / 100 - low));
}

template <class T>
CGraphValue<T>::CGraphValue(bool bcd, bool limitsFromDevices, T minimum, T maximum)
    : m_bcd(bcd),
      m_limitsFromDevices(limitsFromDevices),
      m_constMinimum(minimum),
      m_constMaximum(maximum),
      m_value(static_cast<T>(-1))
{
    m_pipeline.SetBcd(bcd);
}

template <class T>
CGraphValue<T>::~CGraphValue() = default;

template <class T>
void CGraphValue<T>::AddCondition(CRange* condition)
{
    m_conditions.emplace_back(condition);
}

template <class T>
void CGraphValue<T>::Close()
{
    m_valueValid = false;
    m_pipeline.ReleaseScriptMachine();
}

template <class T>
T CGraphValue<T>::ReadLimit(const CDeviceInfo* device, T constant) const
{
    if (!m_limitsFromDevices)
        return constant;
    if (!device)
        return T{};
    // The status is not looked at: a limit not read is the zeroed buffer.
    std::vector<uint8_t> bytes(std::max<size_t>(device->m_Device.m_nSize, 4), 0);
    // The buffer has at least 4 bytes, so copying sizeof(T) out of it stays inside even for a
    // 2-byte device.
    CGraphicMemWrap::GetDevData(*device, bytes.data(), device->m_Device.m_nSize);
    T limit{};
    std::memcpy(&limit, bytes.data(), sizeof(T));
    return limit;
}

template <class T>
bool CGraphValue<T>::DecodeLimits(T& minimum, T& maximum) const
{
    return DecodeBcdValue(minimum) && DecodeBcdValue(maximum);
}

template <class T>
int CGraphValue<T>::Match()
{
    // The conditions read the value as a 32-bit word; a signed 16-bit value
    // is widened with its sign.
    uint32_t word = 0;
    if constexpr (std::is_same_v<T, int16_t>)
        word = uint32_t(int32_t(m_value));
    else
        std::memcpy(&word, &m_value, sizeof(T));
    // The order of adding is the priority. An empty entry is passed over but still counts in the
    // index.
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        if (m_conditions[i] && m_conditions[i]->Evaluate(&word))
            return int(i);
    }
    return -1;
}

template <class T>
GraphPoll CGraphValue<T>::Poll(bool visibilityChanged, bool visible, const CGraphic& graph,
                               bool useScript, uint16_t scriptId,
                               const std::function<uint8_t(void*, int)>& readIndexed)
{
    GraphPoll poll;
    poll.changed = poll.full = visibilityChanged;
    if (!visible)
        return poll;
    const CDeviceInfo* value = graph.GetDevice(kValueSlot);
    const CDeviceInfo* offset = graph.GetDevice(kOffsetSlot);
    const T low = ReadLimit(graph.GetDevice(kMinSlot), m_constMinimum);
    const T high = ReadLimit(graph.GetDevice(kMaxSlot), m_constMaximum);
    RawValue raw = ReadRawValue(value, offset, false, readIndexed);
    // An internal device read at once at its offset was asked for: no answer
    // is an error, not a device that was never scanned.
    if (value && offset && value->m_bInternal && raw.status == DEV_STATUS_NONE)
        raw.status = DEV_STATUS_ERROR;
    const bool seen = raw.status != DEV_STATUS_NONE;
    if (seen != m_seen) {
        m_seen = seen;
        poll.changed = true;
    }

    T read{};
    m_pipeline.SetScript(useScript, scriptId);
    const bool ok = raw.valid && m_pipeline.Process(raw.word, &read);
    // The first visible poll is a full change even when the read failed, which the comparison of
    // validity alone would miss.
    if (!m_polled || ok != m_valueValid) {
        m_polled = true;
        poll.changed = poll.full = true;
    }
    m_valueValid = ok;
    if (!ok)
        return poll;
    poll.select = true;

    // While BCD limits do not decode, m_rangeValid stays false, so this block runs again at the
    // next good read even with unchanged numbers.
    if (!m_rangeValid || read != m_value || low != m_minimum || high != m_maximum) {
        // The limits are kept as read, so that an unchanged BCD limit is not
        // taken for a change.
        m_value = read;
        m_minimum = low;
        m_maximum = high;
        T decodedLow = low;
        T decodedHigh = high;
        const bool valid = !m_bcd || m_constantLimits || DecodeLimits(decodedLow, decodedHigh);
        if (valid != m_rangeValid) {
            m_rangeValid = valid;
            poll.changed = true;
        }
        if (valid) {
            m_fraction = GraphFraction(read, decodedLow, decodedHigh);
            poll.changed = true;
        } else {
            m_valueValid = false;
        }
    }
    if (m_rangeValid && !m_conditions.empty()) {
        const int matched = Match();
        if (matched != m_matched) {
            m_matched = matched;
            poll.changed = true;
        }
    }
    return poll;
}

int DialValueAngle(uint8_t direction, int zero, int full, float fraction)
{
    const bool clockwise = direction == GRAPH_DIR_CW;
    int sweep = clockwise ? (zero - full + 360) % 360 : (full - zero + 360) % 360;
    if (sweep <= 0)
        sweep += 360;
    const float share = clockwise ? 1.0f - fraction : fraction;
    const int base = 360 - (clockwise ? full : zero);
    // Clockwise from 225 to 315 the sweep is 270 and the base 45: fraction 0 gives 225, 0.5 gives
    // 90, and 1 gives -45, which wraps to 315. The truncation goes towards zero, so a negative
    // intermediate is rounded up.
    int angle = int(std::trunc(double(share) * sweep - base));
    if (angle < 0)
        angle += 360;
    return angle;
}

void DialScaleArc(uint8_t direction, int zero, int full, int& start, int& end)
{
    // A slice runs counter-clockwise, so a clockwise dial starts at its full-scale angle. The end
    // is raised by a turn where it would not lie above the start: clockwise 225 to 315 becomes 315
    // to 585.
    if (direction == GRAPH_DIR_CW) {
        start = full;
        end = full >= zero ? zero + 360 : zero;
    } else {
        start = zero;
        end = zero >= full ? full + 360 : full;
    }
}

#define FARVIEW_GRAPH_TYPES(X) X(int16_t) X(uint16_t) X(int32_t) X(uint32_t) X(float)
#define FARVIEW_INSTANTIATE(T)                \
    template float GraphFraction<T>(T, T, T); \
    template class CGraphValue<T>;
// The member definitions are in this source file, so a further value type must be added to this
// list and to the extern declarations in the header.
FARVIEW_GRAPH_TYPES(FARVIEW_INSTANTIATE)
#undef FARVIEW_INSTANTIATE
#undef FARVIEW_GRAPH_TYPES
