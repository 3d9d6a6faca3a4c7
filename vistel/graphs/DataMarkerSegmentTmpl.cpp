/*
 * Keeps one series of samples and turns it into screen points, point states, reference lines and
 * labels for a plot. A sample enters in two steps: SetSample or SetSamples parks it, then
 * CommitSamples decodes BCD and puts it into four parallel queues. MapPoints places the queued
 * values on the screen through the coordinates generator, and GetBuffers hands out the result, so
 * the order is commit, map, fetch. UpdateRanges reads ranges, limits and line values from devices
 * and decides m_valid, without which MapPoints maps nothing and Draw paints nothing.
 */
#include "vistel/graphs/DataMarkerSegmentTmpl.h"

#include "kernit/conditions/BcdConvert.h"
#include "platform/Clock.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/drawing/FontBufferManager.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <type_traits>

template <class T, int F>
CDataMarkerSegment<T, F>::CDataMarkerSegment(uint16_t index, bool bcd, uint16_t capacity,
                                             uint16_t dropCount, uint8_t direction,
                                             bool xRangeFromDevices, bool yRangeFromDevices,
                                             bool xyMode, bool bulkMode)
    : m_bcd(bcd),
      m_xRangeFromDevices(xRangeFromDevices),
      m_yRangeFromDevices(yRangeFromDevices),
      m_direction(direction),
      m_index(index),
      m_dropCount(std::max<int32_t>(dropCount, 1)),
      m_xyMode(xyMode),
      m_bulkMode(bulkMode)
{
    this->SetClassName(QStringLiteral("CDataMarkerSegment"));
    // m_capacity is still 0 here, so a capacity of 0 relies on the empty-buffer test in
    // SetCapacity to get its buffers.
    SetCapacity(capacity);
}

template <class T, int F>
CDataMarkerSegment<T, F>::~CDataMarkerSegment() = default;

// Null when no generator is attached or when it was built for another T and F, so callers must
// test the result before use.
template <class T, int F>
CCoordinatesGenTmpl<T, F>* CDataMarkerSegment<T, F>::Generator() const
{
    return dynamic_cast<CCoordinatesGenTmpl<T, F>*>(this->GetCoordinatesGenerator());
}

// Discards the committed samples, since they were kept under the old capacity. A parked sample
// that is not yet committed stays.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetCapacity(uint16_t n)
{
    ClearSamples();
    // The point buffers grow but do not shrink: 100 gives 210 slots, and a later 50 keeps them.
    // Growing replaces the storage, so pointers taken earlier from GetBuffers must be fetched
    // again.
    if (int32_t(n) > m_capacity || m_points.empty()) {
        m_points.assign(2 * size_t(n) + 10, QPoint());
        m_states.assign(2 * size_t(n) + 10, POINT_STATE_NORMAL);
    }
    m_capacity = n;
}

template <class T, int F>
void CDataMarkerSegment<T, F>::ClearSamples()
{
    m_pointCount = 0;
    m_values.clear();
    m_times.clear();
    m_errors.clear();
    m_gaps.clear();
}

// Turns BCD digits into a binary number in place, so 0x1234 becomes 1234. On a failed conversion
// value keeps its raw bits, which callers rely on when they go on using it. Floats pass through
// unchanged.
template <class T, int F>
bool CDataMarkerSegment<T, F>::Decode(T& value) const
{
    if constexpr (F == 1) {
        return true;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t out = 0;
        if (!_Bcd16ToBin(uint16_t(value), &out))
            return false;
        value = T(out);
        return true;
    } else {
        uint32_t out = 0;
        if (!_Bcd32ToBin(uint32_t(value), &out))
            return false;
        value = T(out);
        return true;
    }
}

// A null device counts as a successful read of 0. On a failed read out is 0 as well, but after a
// failed BCD decoding it holds the raw value, so the return value must be checked.
template <class T, int F>
bool CDataMarkerSegment<T, F>::Read(const CDeviceInfo* device, T& out) const
{
    out = T{};
    if (!device)
        return true;
    // The zeroed buffer covers devices smaller than T: the bytes they don't supply read as 0.
    // Sizes above 8 are cut to the buffer.
    uint8_t bytes[8] = {};
    const uint16_t length = std::min<uint16_t>(device->m_Device.m_nSize, sizeof bytes);
    if (CGraphicMemWrap::GetDevData(*device, bytes, length) != 1)
        return false;
    std::memcpy(&out, bytes, sizeof(T));
    return !m_bcd || Decode(out);
}

// For floats the entry carries the bit pattern, not a number: 0x3F800000 gives 1.0. Integers are
// converted, so a 16-bit T keeps just the low half: 70000 becomes 4464 for uint16_t.
template <class T, int F>
T CDataMarkerSegment<T, F>::FromEntry(int32_t entry)
{
    if constexpr (F == 1) {
        float value;
        std::memcpy(&value, &entry, sizeof value);
        return value;
    } else {
        return T(entry);
    }
}

namespace {

// year - 2000, month, day, hour, minute, second as local time; 0 without a
// usable day.
std::time_t StampTime(const uint8_t* time)
{
    // Bytes are read up to time[5], so a stamp that isn't null must have at least six. The day is
    // the one field checked here.
    if (!time || time[2] < 1 || time[2] > 31)
        return 0;
    platform::LocalTime t;
    t.year = uint16_t(2000 + time[0]);
    t.month = time[1];
    t.day = time[2];
    t.hour = time[3];
    t.minute = time[4];
    t.second = time[5];
    return platform::FromLocalTime(t);
}

}  // namespace

// Parks a block for the next CommitSamples and replaces whatever was parked before. In bulk mode
// the commit takes the whole block; otherwise it takes just the first entry, held in
// m_pendingValue.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetSamples(const int32_t* values, uint16_t count,
                                          const uint8_t* time, uint8_t, uint8_t error)
{
    m_pending.clear();
    m_pendingError = error;
    // A gap is a sample with neither value nor time. A time alone is no gap and commits the value
    // 0 outside bulk mode.
    m_pendingGap = !values && !time ? 1 : 0;
    // Entries past the capacity are dropped from the end: with capacity 100, a block of 120 keeps
    // its first 100.
    const size_t kept = std::min<size_t>(count, size_t(std::max(m_capacity, 0)));
    m_pendingValue = T{};
    if (values) {
        m_pending.assign(values, values + kept);
        if (kept > 0)
            m_pendingValue = FromEntry(values[0]);
    }
    m_pendingTime = StampTime(time);
}

// Parks one value for a segment that is not in bulk mode. It empties m_pending, and a bulk commit
// reads nothing else, so a bulk commit after this call leaves the queues empty. value must point
// to at least sizeof(T) bytes.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetSample(const void* value, const uint8_t* time, uint8_t,
                                         uint8_t error)
{
    m_pending.clear();
    m_pendingError = error;
    m_pendingGap = !value && !time ? 1 : 0;
    m_pendingValue = T{};
    if (value)
        std::memcpy(&m_pendingValue, value, sizeof(T));
    m_pendingTime = StampTime(time);
}

// The four queues share one index: entry i of each belongs to sample i. Pushing and popping must
// therefore touch all four together.
template <class T, int F>
void CDataMarkerSegment<T, F>::AddPending(T value, std::time_t time, uint8_t error, uint8_t gap)
{
    m_values.push_back(value);
    m_times.push_back(time);
    m_errors.push_back(error);
    m_gaps.push_back(gap);
}

// Bulk mode replaces the stored series with the parked block; otherwise one sample is appended.
// The parked value outlives the commit, so a second commit without a new SetSample appends it
// again, while in bulk mode it empties the series.
template <class T, int F>
uint8_t CDataMarkerSegment<T, F>::CommitSamples()
{
    if (m_bulkMode) {
        ClearSamples();
        for (int32_t entry : m_pending) {
            T value = FromEntry(entry);
            // Each entry gets its own copy of the error, so one entry that fails to decode doesn't
            // mark the others.
            uint8_t error = m_pendingError;
            // Decoding comes first in the test so that it also runs when an error was already
            // reported; that earlier code is then kept rather than replaced by 1.
            if (m_bcd && !Decode(value) && error == 0)
                error = 1;
            AddPending(value, m_pendingTime, error, m_pendingGap);
        }
    } else if (m_capacity > 0) {
        T value = m_pendingValue;
        // Unlike in bulk mode, a sample that came with an error or as a gap is stored without
        // decoding.
        if (m_pendingError == 0 && m_pendingGap == 0 && m_bcd && !Decode(value)) {
            value = m_pendingValue;
            m_pendingError = 1;
        }
        // Room is made before the append. With capacity 100 and a drop count of 10, a full queue
        // falls to 90 and ends at 91, so the next nine commits drop nothing. A drop count above
        // the capacity just empties the queues.
        if (int32_t(m_values.size()) >= m_capacity) {
            for (int32_t i = 0; i < m_dropCount && !m_values.empty(); ++i) {
                m_values.pop_front();
                m_times.pop_front();
                m_errors.pop_front();
                m_gaps.pop_front();
            }
        }
        AddPending(value, m_pendingTime, m_pendingError, m_pendingGap);
    }
    m_pending.clear();
    return 1;
}

// Works on copies of the limits and stores them only on a difference, so changed is raised for
// real changes. It is never cleared here, because UpdateRanges gathers several steps in it.
template <class T, int F>
bool CDataMarkerSegment<T, F>::UpdateLimits(Limits& limits, bool& changed)
{
    T high = limits.high;
    T low = limits.low;
    bool highOk = true;
    bool lowOk = true;
    if (limits.fromDevices) {
        highOk = Read(limits.highDevice.get(), high);
        lowOk = Read(limits.lowDevice.get(), low);
    }
    // Crossed limits mean no limits at all rather than a band that swallows
    // every value.
    if (highOk && lowOk && low > high) {
        high = low = T{};
        highOk = lowOk = false;
        if (high != limits.high || low != limits.low || limits.highOk || limits.lowOk)
            changed = true;
        limits.high = high;
        limits.low = low;
        limits.highOk = limits.lowOk = false;
        // Crossed limits are not a read failure, so UpdateRanges goes on and the segment can still
        // be valid.
        return true;
    }
    if (high != limits.high || low != limits.low || highOk != limits.highOk ||
        lowOk != limits.lowOk) {
        limits.high = high;
        limits.low = low;
        limits.highOk = highOk;
        limits.lowOk = lowOk;
        changed = true;
    }
    return highOk && lowOk;
}

// Refreshes the lines that follow a device. Lines with a constant value are skipped, since
// AddRefLine already marked them as known.
template <class T, int F>
void CDataMarkerSegment<T, F>::UpdateLineValues(std::vector<RefLine>& lines, bool& changed)
{
    for (RefLine& line : lines) {
        if (!line.device)
            continue;
        uint8_t bytes[8] = {};
        const uint16_t length = std::min<uint16_t>(line.device->m_Device.m_nSize, sizeof bytes);
        // Shown only while its device reads: before the first read, or
        // after a failed one, the line has no place to be drawn at.
        const bool read = CGraphicMemWrap::GetDevData(*line.device, bytes, length) == 1;
        if (read != line.known) {
            line.known = read;
            changed = true;
        }
        if (!read)
            continue;
        T value{};
        std::memcpy(&value, bytes, sizeof(T));
        // Decoding works on a copy: when the digits are not valid BCD, the line stays at the raw
        // value instead of being hidden, whereas Read reports such a value as a failure.
        T decoded = value;
        if (m_bcd && Decode(decoded))
            value = decoded;
        if (value != line.value) {
            line.value = value;
            changed = true;
        }
    }
}

// The steps depend on each other: the Y range comes first because the X range may fall back on it,
// and a failed Y range or limit skips the steps after it. The return value says whether ranges,
// limits, lines or validity changed; a change of the shown state is reported through flags alone.
template <class T, int F>
bool CDataMarkerSegment<T, F>::UpdateRanges(uint32_t* flags)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    bool changed = false;
    bool valid = false;
    // Runs once; the loop gives break a place to go, so that a failed step still reaches the
    // validity and shown updates below.
    do {
        T min = m_yMin;
        T max = m_yMax;
        if (m_yRangeFromDevices &&
            (!Read(m_yMinDevice.get(), min) || !Read(m_yMaxDevice.get(), max)))
            break;
        // The range must have a positive span: 0 to 100 is valid, 50 to 50 is not. Two missing Y
        // devices both read 0 and so make the segment invalid. The new range is stored even then.
        valid = min < max;
        if (min != m_yMin || max != m_yMax) {
            m_yMin = min;
            m_yMax = max;
            changed = true;
        }
        if (!valid)
            break;
        if (m_y.on && !UpdateLimits(m_y, changed)) {
            valid = false;
            break;
        }
        if (!m_yLines.empty())
            UpdateLineValues(m_yLines, changed);
        if (m_xyMode) {
            T xMin = m_xMin;
            T xMax = m_xMax;
            bool ok = true;
            if (m_xRangeFromDevices) {
                // An X end without a device takes the Y end just updated, so with Y at 0 to 100
                // and no X devices X also becomes 0 to 100. A failed X read keeps the previous X
                // range and, unlike a failed Y read, leaves the segment valid.
                ok = m_xMinDevice ? Read(m_xMinDevice.get(), xMin) : (xMin = m_yMin, true);
                ok = ok && (m_xMaxDevice ? Read(m_xMaxDevice.get(), xMax) : (xMax = m_yMax, true));
            }
            if (ok && (xMin != m_xMin || xMax != m_xMax)) {
                m_xMin = xMin;
                m_xMax = xMax;
                changed = true;
            }
        }
        if (m_x.on && !UpdateLimits(m_x, changed)) {
            valid = false;
            break;
        }
        if (!m_xLines.empty())
            UpdateLineValues(m_xLines, changed);
    } while (false);
    if (valid != m_valid) {
        m_valid = valid;
        changed = true;
    }
    bool shownChanged = false;
    // Outside the loop so that it is followed even while the range is invalid. A failed read keeps
    // the last state, so the segment doesn't flicker on a lost read.
    if (m_showDevice) {
        uint8_t bytes[8] = {};
        const uint16_t length = std::min<uint16_t>(m_showDevice->m_Device.m_nSize, sizeof bytes);
        if (CGraphicMemWrap::GetDevData(*m_showDevice, bytes, length) == 1) {
            const bool shown = bytes[0] == 1;
            if (shown != m_shown) {
                m_shown = shown;
                shownChanged = true;
            }
        }
    }
    // The bits are added to what the caller passed in, so the caller must clear the word first.
    if (flags)
        *flags |=
            (m_valid ? SEGMENT_FLAG_VALID : 0) | (shownChanged ? SEGMENT_FLAG_SHOWN_CHANGED : 0);
    return changed;
}

template <class T, int F>
bool CDataMarkerSegment<T, F>::IsValid()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_valid;
}

template <class T, int F>
bool CDataMarkerSegment<T, F>::IsShown()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_shown;
}

// Places the committed samples on the screen, using the caller's bounds if given and the stored
// range otherwise. When the segment is invalid or has no generator, the earlier points and their
// count stay as they were.
template <class T, int F>
void CDataMarkerSegment<T, F>::MapPoints(const PlotBox& rect, const void* xMin, const void* xMax,
                                         const void* yMin, const void* yMax)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CCoordinatesGenTmpl<T, F>* generator = Generator();
    if (!m_valid || !generator)
        return;
    // With a low bound, both ends come from the caller; with a high bound alone, the low end is 0;
    // with neither, the stored range is used. A high of 50 without a low therefore maps 0 to 50.
    const auto bounds = [](const void* low, const void* high, T storedLow, T storedHigh) {
        const auto value = [](const void* p) {
            T v{};
            if (p)
                std::memcpy(&v, p, sizeof(T));
            return v;
        };
        if (low)
            return std::pair<T, T>(value(low), value(high));
        if (high)
            return std::pair<T, T>(T{}, value(high));
        return std::pair<T, T>(storedLow, storedHigh);
    };
    const auto [vLow, vHigh] = bounds(yMin, yMax, m_yMin, m_yMax);
    const size_t count = std::min(m_values.size(), m_points.size());
    QPoint point;
    if (m_xyMode) {
        const auto [hLow, hHigh] = bounds(xMin, xMax, m_xMin, m_xMax);
        // In XY mode the samples are pairs, x first and then y, so 7 samples give 3 points and the
        // odd one is ignored. No states are set in this mode.
        m_pointCount = int32_t(count / 2);
        for (size_t i = 0; i < count / 2; ++i)
            m_points[i] = generator->MapPoint(point, m_values[2 * i], m_values[2 * i + 1], hHigh,
                                              hLow, vHigh, vLow, rect);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const T value = m_values[i];
        m_points[i] = generator->MapSample(point, rect, value, uint32_t(m_capacity), uint32_t(i),
                                           vHigh, vLow);
        uint8_t state = POINT_STATE_NORMAL;
        if (m_y.on) {
            // The limits themselves count as outside: with a high limit of 80, the value 80 is
            // marked high. High is tested first, so it wins when both limits are equal and the
            // value meets them.
            if (m_y.highOk && value >= m_y.high)
                state = POINT_STATE_HIGH;
            else if (m_y.lowOk && value <= m_y.low)
                state = POINT_STATE_LOW;
        }
        m_states[i] = state;
    }
    m_pointCount = int32_t(count);
}

template <class T, int F>
void CDataMarkerSegment<T, F>::GetXLimitPositions(const PlotBox&, int32_t* high, int32_t* low)
{
    if (high)
        *high = 0;
    if (low)
        *low = 0;
}

// Without a generator the outputs are not written, so callers must give them a value beforehand,
// as Draw does.
template <class T, int F>
void CDataMarkerSegment<T, F>::GetYLimitPositions(const PlotBox& rect, int32_t* high, int32_t* low)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CCoordinatesGenTmpl<T, F>* generator = Generator();
    if (!generator)
        return;
    QPoint point;
    // A limit is mapped as if it were sample 0; its x is meaningless, and only the y is taken.
    if (high)
        *high = generator->MapSample(point, rect, m_y.high, uint32_t(m_capacity), 0, m_yMax, m_yMin)
                    .y();
    if (low)
        *low =
            generator->MapSample(point, rect, m_y.low, uint32_t(m_capacity), 0, m_yMax, m_yMin).y();
}

// Splits the plot into bands at the Y limits. A band is wanted only if its limit lies strictly
// inside the range: with Y at 0 to 100, a high limit of 100 leaves no high band. When neither band
// is wanted, the regions stay as the caller passed them.
template <class T, int F>
bool CDataMarkerSegment<T, F>::MakeBandRegions(const PlotBox& rect, QRegion* middle, QRegion* high,
                                               QRegion* low)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CCoordinatesGenTmpl<T, F>* generator = Generator();
    if (m_y.high >= m_y.low) {
        const bool wantHigh = m_y.highOk && m_y.high < m_yMax;
        const bool wantLow = m_y.lowOk && m_yMin < m_y.low;
        if ((wantHigh || wantLow) && generator)
            generator->MakeLimitRegions(rect, m_y.high, m_y.low, m_yMax, m_yMin,
                                        m_y.high != m_y.low, wantHigh, wantLow, middle, high, low);
        return true;
    }
    // Reached when the high limit is below the low one, as after SetYLimits(80, 20) before
    // UpdateRanges has run; the whole plot then counts as the middle band.
    if (middle)
        *middle = QRegion(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return true;
}

// The pointers lead into this segment's own storage and are borrowed. The point count is that of
// the last MapPoints, so it lags behind the queues after a commit.
template <class T, int F>
SegmentBuffers CDataMarkerSegment<T, F>::GetBuffers()
{
    return {uint16_t(m_pointCount), m_points.data(), m_states.data(), &m_times, &m_errors, &m_gaps};
}

// out needs room for sizeof(T) bytes, that is 2 or 4 depending on the type. A failed call leaves
// out and size untouched.
template <class T, int F>
bool CDataMarkerSegment<T, F>::GetSampleBytes(uint32_t index, uint8_t* out, int32_t* size)
{
    if (!out || index >= m_values.size())
        return false;
    if (size)
        *size = int32_t(sizeof(T));
    std::memcpy(out, &m_values[index], sizeof(T));
    return true;
}

// Shrinks the box to a 10-pixel square at the corner chosen by the low four bits of the direction.
// For direction 1, a box from (0, 0) to (200, 100) becomes (0, 90) to (10, 100), the lower left
// corner. Other directions leave the box whole.
template <class T, int F>
void CDataMarkerSegment<T, F>::GetOriginMark(PlotBox* rect)
{
    if (!rect)
        return;
    switch (m_direction & 0x0F) {
    case 1:
        rect->right = rect->left + 10;
        rect->top = rect->bottom - 10;
        break;
    case 2:
        rect->top = rect->bottom - 10;
        rect->left = rect->right - 10;
        break;
    case 3:
        rect->right = rect->left + 10;
        rect->bottom = rect->top + 10;
        break;
    case 4:
        rect->bottom = rect->top + 10;
        rect->left = rect->right - 10;
        break;
    default: break;
    }
}

// Holds the lock throughout, so UpdateRanges can't change a value between placing a line and
// drawing it. GetYLimitPositions takes the same lock again, which is why it has to be recursive.
template <class T, int F>
void CDataMarkerSegment<T, F>::Draw(QPainter& dc, const PlotBox& rect)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int32_t yHigh = 0;
    int32_t yLow = 0;
    GetYLimitPositions(rect, &yHigh, &yLow);
    if (!m_shown || !m_valid)
        return;
    CCoordinatesGenTmpl<T, F>* generator = Generator();
    // Limit and reference lines belong to the primary segment; observers are drawn below for the
    // others too, as long as they are shown and valid.
    if (m_primary && generator) {
        dc.save();
        // Limit lines invert what lies under them, so they stay visible over
        // any background.
        dc.setCompositionMode(CompositionFromRop2(R2_NOTMERGEPEN));
        // Screen y grows downwards, so this skips a high limit that lies on or above the top edge;
        // the low limit is tested against the bottom edge in the same way.
        if (m_y.highPen && yHigh > rect.top) {
            dc.setPen(*m_y.highPen);
            dc.drawLine(rect.left, yHigh, rect.right, yHigh);
        }
        if (m_y.lowPen && yLow < rect.bottom) {
            dc.setPen(*m_y.lowPen);
            dc.drawLine(rect.left, yLow, rect.right, yLow);
        }
        // Puts the composition mode back, so the reference lines below are painted normally rather
        // than inverted.
        dc.restore();

        QPoint point;
        for (RefLine& line : m_yLines) {
            // Both ends are excluded: in a range of 0 to 100, a line at 100 is hidden. A hidden
            // line keeps its old position, which is not used while it is hidden.
            line.visible = line.known && m_yMin < line.value && line.value < m_yMax;
            if (line.visible)
                line.position =
                    generator
                        ->MapPoint(point, T{}, line.value, m_xMax, m_xMin, m_yMax, m_yMin, rect)
                        .y();
        }
        for (RefLine& line : m_xLines) {
            line.visible = line.known && m_xMin < line.value && line.value < m_xMax;
            if (line.visible)
                line.position =
                    generator
                        ->MapPoint(point, line.value, T{}, m_xMax, m_xMin, m_yMax, m_yMin, rect)
                        .x();
        }
        dc.save();
        for (size_t i = 0; i < m_yLines.size(); ++i) {
            const RefLine& line = m_yLines[i];
            if (!line.visible)
                continue;
            dc.setPen(line.pen);
            dc.drawLine(rect.left, line.position, rect.right, line.position);
            // Labels are matched to lines by index, so a line past the end of the labels is drawn
            // without one.
            if (i < m_yLabels.size() && m_yLabels[i].show == 1)
                DrawLabel(dc, rect, line, m_yLabels[i]);
        }
        for (const RefLine& line : m_xLines) {
            if (!line.visible)
                continue;
            dc.setPen(line.pen);
            dc.drawLine(line.position, rect.top, line.position, rect.bottom);
        }
        dc.restore();
    }
    this->DrawObservers(dc, rect);
}

// Places the text by the line's position: placements 2 and 4 put it at the right edge, 3 and 4
// above the line, and the rest at the left edge or below it.
template <class T, int F>
void CDataMarkerSegment<T, F>::DrawLabel(QPainter& dc, const PlotBox& rect, const RefLine& line,
                                         const RefLabel& label) const
{
    QString text;
    const T value = line.value;
    switch (label.format) {
    case LABEL_FORMAT_UNSIGNED:
    case LABEL_FORMAT_BCD:
        if constexpr (F == 1)
            text = QString::number(uint32_t(int64_t(value)));
        else
            text = QString::number(uint32_t(int32_t(value)));
        break;
    case LABEL_FORMAT_FLOAT: text = QString::number(double(value), 'f', 2); break;
    // Large unsigned values print as negative here: 3000000000 in a uint32_t becomes -1294967296.
    // Fractions are cut off.
    default: text = QString::number(int32_t(value)); break;
    }
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    // The font manager stays locked for as long as the font is in use, so each path from here must
    // reach UnLock.
    fonts->Lock();
    dc.save();
    const QFont* font = fonts->SelectFont(dc, label.font);
    // AddRefLabel stores the height as a negative number, so h comes out as 9 to 20 pixels.
    const int h = -label.font.lfHeight;
    const int n = int(text.size());
    const int cx = font ? QFontMetrics(*font).horizontalAdvance(text) : 0;
    const int y = line.position;
    int left = rect.left + 2;
    // On the left side the width is an estimate of one text height per character, 48 pixels for
    // four characters at height 12. The right side uses the measured width instead, because the
    // text must end near the edge.
    int right = rect.left + h * n;
    int top = y;
    int bottom = y + h;
    if (label.placement == 2 || label.placement == 4) {
        left = rect.right - cx - 2;
        right = rect.right;
    }
    if (label.placement == 3 || label.placement == 4) {
        top = y - h - 2;
        bottom = y;
    }
    // Keep the text inside the plot: above the line when it would leave at
    // the bottom, below it when it would leave at the top.
    if (bottom > rect.bottom) {
        top = y - h - 2;
        bottom = y;
    }
    if (top < rect.top) {
        top = y;
        bottom = y + h;
    }
    dc.setPen(QColor(RgbFromColorRef(label.color)));
    dc.setBackgroundMode(Qt::TransparentMode);
    // QRect counts its lower right corner as inside, hence the -1 on both coordinates.
    dc.drawText(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                Qt::AlignLeft | Qt::AlignTop, text);
    m_lastLabelBox = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    dc.restore();
    fonts->UnLock();
}

template <class T, int F>
void CDataMarkerSegment<T, F>::SetXLimits(T low, T high)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_x.low = low;
    m_x.high = high;
    m_x.on = true;
}

// These constants hold only until the next UpdateRanges if limit devices are set, because the
// values read from the devices replace them.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetYLimits(T low, T high)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_y.low = low;
    m_y.high = high;
    m_y.on = true;
}

template <class T, int F>
void CDataMarkerSegment<T, F>::SetXLimitPens(std::optional<QPen> low, std::optional<QPen> high)
{
    m_x.lowPen = std::move(low);
    m_x.highPen = std::move(high);
}

template <class T, int F>
void CDataMarkerSegment<T, F>::SetYLimitPens(std::optional<QPen> low, std::optional<QPen> high)
{
    m_y.lowPen = std::move(low);
    m_y.highPen = std::move(high);
}

template <class T, int F>
void CDataMarkerSegment<T, F>::SetXLimitDevices(CDeviceInfo* low, CDeviceInfo* high)
{
    // Both pointers are owned before the check, so a device given without its partner is deleted
    // on return and the earlier limits stay in force.
    std::unique_ptr<CDeviceInfo> lowOwned(low), highOwned(high);
    if (!low || !high)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_x.lowDevice = std::move(lowOwned);
    m_x.highDevice = std::move(highOwned);
    m_x.on = m_x.fromDevices = true;
}

template <class T, int F>
void CDataMarkerSegment<T, F>::SetYLimitDevices(CDeviceInfo* low, CDeviceInfo* high)
{
    // As for X: ownership comes first, so a lone device is deleted and nothing else changes. The
    // two pointers must be separate objects, or both owners would delete the same one.
    std::unique_ptr<CDeviceInfo> lowOwned(low), highOwned(high);
    if (!low || !high)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_y.lowDevice = std::move(lowOwned);
    m_y.highDevice = std::move(highOwned);
    m_y.on = m_y.fromDevices = true;
}

template <class T, int F>
void CDataMarkerSegment<T, F>::SetXRange(T min, T max)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_xMin = min;
    m_xMax = max;
    m_valid = true;
}

// Marks the segment valid without comparing min and max; the next UpdateRanges does that and may
// take it back.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetYRange(T min, T max)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_yMin = min;
    m_yMax = max;
    m_valid = true;
}

// Takes ownership of both, and either may be null. They are read only in XY mode with the X range
// set to come from devices at construction.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetXRangeDevices(CDeviceInfo* min, CDeviceInfo* max)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_xMinDevice.reset(min);
    m_xMaxDevice.reset(max);
}

// Read only when the constructor was told that the Y range comes from devices. A null device makes
// its end of the range 0.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetYRangeDevices(CDeviceInfo* min, CDeviceInfo* max)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_yMinDevice.reset(min);
    m_yMaxDevice.reset(max);
}

// A line with a constant value is known from the start. With a device, value is just a placeholder
// until UpdateLineValues has read the real one.
template <class T, int F>
void CDataMarkerSegment<T, F>::AddRefLine(bool xAxis, const QPen& pen, T value, CDeviceInfo* device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    RefLine line;
    line.pen = pen;
    line.value = value;
    line.visible = device == nullptr;
    line.known = device == nullptr;
    line.device.reset(device);
    (xAxis ? m_xLines : m_yLines).push_back(std::move(line));
}

template <class T, int F>
void CDataMarkerSegment<T, F>::AddRefLabel(bool xAxis, COLORREF color, uint8_t placement,
                                           uint8_t format, uint16_t sizeBasis, uint8_t show)
{
    RefLabel label;
    // A basis of 480 gives 16 pixels, 100 is raised to 9 and 900 is cut to 20. The sign marks it
    // as character height, the LOGFONT convention that DrawLabel undoes.
    label.font.lfHeight = -std::clamp(int32_t(sizeBasis / 30), 9, 20);
    label.font.lfWeight = 1;
    label.font.lfCharSet = 1;
    label.font.lfPitchAndFamily = 0x20;
    const char16_t face[] = u"Tahoma";
    // std::end of the array lies past the terminating zero, so the zero is copied with the name.
    std::copy(std::begin(face), std::end(face), label.font.lfFaceName);
    label.color = color;
    label.placement = placement;
    label.format = format;
    label.show = show;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    (xAxis ? m_xLabels : m_yLabels).push_back(label);
}

// A device can be replaced but not taken away again, as null is ignored. The shown state stays as
// it was until UpdateRanges reads the new device.
template <class T, int F>
void CDataMarkerSegment<T, F>::SetShowDevice(CDeviceInfo* device)
{
    if (!device)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_showDevice.reset(device);
}

// The member functions are defined in this source file, so a type can be used elsewhere only if it
// is instantiated here. A new type needs a line here and a matching extern line in the header. F
// is 1 for float, which selects the floating-point branches.
template class CDataMarkerSegment<int16_t, 0>;
template class CDataMarkerSegment<uint16_t, 0>;
template class CDataMarkerSegment<int32_t, 0>;
template class CDataMarkerSegment<uint32_t, 0>;
template class CDataMarkerSegment<float, 1>;
