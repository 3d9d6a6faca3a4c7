/*
 * Draws sample series and their decorations. A segment owns observers that draw from its
 * SegmentBuffers after its own lines; the composite passes its calls on to a list of segments and
 * lets the first one stand for all where a single answer is needed. The line and point decorations
 * read the points and their states anew at each drawing. The cursor keeps an index between
 * drawings, applies waiting moves in Draw and writes the selected time and values to a device. New
 * samples must be set before Draw, which clears the composite's flag for them once the observers
 * have seen it.
 */
#include "vistel/graphs/DataMarkerSegment.h"

#include "platform/Clock.h"
#include "tagpool/access/ActionMemWrap.h"
#include "vistel/graphs/ClosedShape.h"
#include "vistel/graphs/DataMarkerSegmentTmpl.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

CAbstractDataMarkerSegment::~CAbstractDataMarkerSegment()
{
    m_generator.reset();
    m_observers.clear();
}

void CAbstractDataMarkerSegment::SetCoordinatesGenerator(CCoordinatesGenerator* generator)
{
    m_generator.reset(generator);
}

void CAbstractDataMarkerSegment::AddObserver(CAbstractDataMarkerObserver* observer)
{
    if (observer)
        m_observers.emplace_back(observer);
}

// Observers draw in the order they were added, so a later one paints over an earlier one.
void CAbstractDataMarkerSegment::DrawObservers(QPainter& dc, const PlotBox& rect)
{
    for (const auto& observer : m_observers)
        observer->Draw(this, dc, rect);
}

namespace {

// The lowest and highest positions that are not gaps; false when all are.
bool ValidRange(const SegmentBuffers& buffers, size_t count, size_t& first, size_t& last)
{
    // The first hit fixes first, while last moves on with each hit: gaps 1, 0, 1, 0 give first 1
    // and last 3. Error samples count as valid here. When all are gaps, first and last stay
    // untouched.
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        if (buffers.IsGap(i))
            continue;
        if (!found)
            first = i;
        last = i;
        found = true;
    }
    return found;
}

size_t SampleCount(const SegmentBuffers& buffers)
{
    // The gap array has one entry per sample, so its length is the sample count. Without the array
    // the count is 0 and the callers find no range.
    return buffers.gaps ? buffers.gaps->size() : 0;
}

}  // namespace

CDataMarkerSegmentComposite::CDataMarkerSegmentComposite(uint32_t capacity) : m_capacity(capacity)
{
    SetClassName(kSegmentCompositeName);
}

CDataMarkerSegmentComposite::~CDataMarkerSegmentComposite() { m_segments.clear(); }

void CDataMarkerSegmentComposite::AddSegment(CAbstractDataMarkerSegment* segment)
{
    if (segment)
        m_segments.emplace_back(segment);
}

namespace {

// Calls f with the segment as the configuration interface of its value type
// and the entry as that type.
template <class Fn>
void WithTyped(CAbstractDataMarkerSegment* segment, int32_t entry, Fn&& f)
{
    // The narrowing casts keep the low 16 bits: the entry 0x0001FFFF becomes -1 for int16_t and
    // 65535 for uint16_t. A segment of none of these five types is passed over without a call.
    if (auto* s16 = dynamic_cast<CAbstractDataMarkerSegmentExt<int16_t>*>(segment))
        f(*s16, int16_t(entry));
    else if (auto* u16 = dynamic_cast<CAbstractDataMarkerSegmentExt<uint16_t>*>(segment))
        f(*u16, uint16_t(entry));
    else if (auto* s32 = dynamic_cast<CAbstractDataMarkerSegmentExt<int32_t>*>(segment))
        f(*s32, entry);
    else if (auto* u32 = dynamic_cast<CAbstractDataMarkerSegmentExt<uint32_t>*>(segment))
        f(*u32, uint32_t(entry));
    else if (auto* real = dynamic_cast<CAbstractDataMarkerSegmentExt<float>*>(segment)) {
        // A float entry carries the bits, not a number to convert: 0x3F800000 becomes 1.0, where a
        // cast would give 1065353216.
        float value;
        std::memcpy(&value, &entry, sizeof value);
        f(*real, value);
    }
}

}  // namespace

void CDataMarkerSegmentComposite::AddReferenceLine(bool vertical, const QPen& pen, int32_t value,
                                                   CDeviceInfo* device)
{
    // Owns the original so that it is deleted even when there are no segments. The segments get
    // copies because one device must not have several owners.
    const std::unique_ptr<CDeviceInfo> given(device);
    for (const auto& segment : m_segments)
        WithTyped(segment.get(), value, [&](auto& typed, auto v) {
            typed.AddRefLine(vertical, pen, v, given ? new CDeviceInfo(*given) : nullptr);
        });
}

void CDataMarkerSegmentComposite::AddReferenceLabel(bool vertical, COLORREF color,
                                                    uint8_t placement, uint8_t format,
                                                    uint16_t sizeBasis, uint8_t show)
{
    // Labels have no value; the 0 only satisfies WithTyped, which is used here to find the
    // segment's type.
    for (const auto& segment : m_segments)
        WithTyped(segment.get(), 0, [&](auto& typed, auto) {
            typed.AddRefLabel(vertical, color, placement, format, sizeBasis, show);
        });
}

void CDataMarkerSegmentComposite::SetCapacity(uint16_t n)
{
    for (const auto& segment : m_segments)
        segment->SetCapacity(n);
}

bool CDataMarkerSegmentComposite::UpdateRanges(uint32_t* flags)
{
    bool changed = false;
    for (const auto& segment : m_segments) {
        // Each segment is asked, even after one has reported a change, so that none keeps old
        // ranges. Its flags are collected apart from the caller's, which may be null.
        uint32_t own = 0;
        if (segment->UpdateRanges(&own))
            changed = true;
        if (flags)
            *flags |= own;
    }
    return changed;
}

void CDataMarkerSegmentComposite::SetSamples(const int32_t* values, uint16_t count,
                                             const uint8_t* time, uint8_t, uint8_t error)
{
    // Each segment gets exactly one SetSample per record, which keeps their positions in step.
    // With three segments and a count of 2, the third gets an empty sample; with null values all
    // three do.
    for (size_t i = 0; i < m_segments.size(); ++i) {
        // A record shorter than the segment list leaves the rest empty
        // rather than reading past its values.
        if (values && i < count)
            m_segments[i]->SetSample(&values[i], time, 0, error);
        else
            m_segments[i]->SetSample(nullptr, nullptr, 0, error);
    }
    // Stays set until Draw has run, so the cursor learns of samples that came between two
    // drawings.
    m_newSamples = true;
}

void CDataMarkerSegmentComposite::MapPoints(const PlotBox& rect, const void* xMin, const void* xMax,
                                            const void* yMin, const void* yMax)
{
    // Kept for GetLastPlot. The same untyped limits go to each segment, so those that are not null
    // must fit the value type of all of them.
    m_plot = rect;
    for (const auto& segment : m_segments)
        segment->MapPoints(rect, xMin, xMax, yMin, yMax);
}

uint8_t CDataMarkerSegmentComposite::CommitSamples()
{
    for (const auto& segment : m_segments)
        segment->CommitSamples();
    return 1;
}

void CDataMarkerSegmentComposite::Draw(QPainter& dc, const PlotBox& rect)
{
    // The first shown segment alone becomes primary: with the segments hidden, shown, shown it is
    // the second. This is decided anew at each drawing, as visibility may change, and before the
    // segment draws. It replaces what SetPrimary set on the composite.
    bool primaryGiven = false;
    for (const auto& segment : m_segments) {
        const bool primary = !primaryGiven && segment->IsShown();
        primaryGiven = primaryGiven || primary;
        segment->SetPrimary(primary);
        segment->Draw(dc, rect);
    }
    DrawObservers(dc, rect);
    // Cleared only after the observers, because the cursor asks for the flag through GetCursorFlag
    // while it draws.
    m_newSamples = false;
}

void CDataMarkerSegmentComposite::ClearSamples()
{
    for (const auto& segment : m_segments)
        segment->ClearSamples();
}

SegmentBuffers CDataMarkerSegmentComposite::GetBuffers()
{
    // The pointers lead into the first segment's own arrays, so they must not be kept beyond its
    // life or a change of its samples. Without segments the empty buffers make a cursor draw
    // nothing.
    return m_segments.empty() ? SegmentBuffers{} : m_segments.front()->GetBuffers();
}

int32_t CDataMarkerSegmentComposite::GetCapacity()
{
    // The constructor's value answers only as long as there is no segment; after that the first
    // segment's capacity does.
    if (!m_segments.empty())
        m_capacity = uint32_t(m_segments.front()->GetCapacity());
    return int32_t(m_capacity);
}

bool CDataMarkerSegmentComposite::GetSampleBytes(uint32_t index, uint8_t* out, int32_t* size)
{
    // Set before any segment is read, so the caller learns the segment count even when false is
    // returned. WriteOutput relies on this to size its buffer.
    if (size)
        *size = int32_t(m_segments.size());
    size_t at = 0;
    for (const auto& segment : m_segments) {
        uint8_t value[8] = {};
        int32_t length = 0;
        if (!segment->GetSampleBytes(index, value, &length))
            return false;
        // Bounds the copy to the local buffer, so out needs at most 9 bytes per segment. Values of
        // 2 and 4 bytes are packed as 2, two bytes, 4, four bytes: 8 bytes in all, with the second
        // length at offset 3.
        length = std::clamp(length, 0, int32_t(sizeof value));
        if (out) {
            out[at] = uint8_t(length);
            std::memcpy(out + at + 1, value, size_t(length));
        }
        at += 1 + size_t(length);
    }
    return true;
}

void CDataMarkerSegmentComposite::SetPrimary(bool primary)
{
    for (const auto& segment : m_segments)
        segment->SetPrimary(primary);
}

void CDataMarkerSegmentComposite::GetOriginMark(PlotBox* rect)
{
    if (!m_segments.empty())
        m_segments.front()->GetOriginMark(rect);
}

bool CDataMarkerSegmentComposite::FindTime(bool newest, std::time_t& time) const
{
    if (m_segments.empty())
        return false;
    const SegmentBuffers buffers = m_segments.front()->GetBuffers();
    size_t first = 0;
    size_t last = 0;
    // Gaps at either end are skipped, so the time is that of a sample with data, though possibly
    // one with a read error. On false the caller's time is left unchanged.
    if (!buffers.times || !ValidRange(buffers, SampleCount(buffers), first, last))
        return false;
    const size_t at = newest ? last : first;
    if (at >= buffers.times->size())
        return false;
    time = (*buffers.times)[at];
    return true;
}

bool CDataMarkerSegmentComposite::GetNewestTime(std::time_t& time) const
{
    return FindTime(true, time);
}

bool CDataMarkerSegmentComposite::GetOldestTime(std::time_t& time) const
{
    return FindTime(false, time);
}

CDataMarkerSegDecoLine::CDataMarkerSegDecoLine(uint8_t mode) : m_mode(mode)
{
    SetClassName(QStringLiteral("CDataMarkerSegDecoLine"));
}

void CDataMarkerSegDecoLine::SetPen(const QPen& pen, COLORREF background)
{
    m_pen = pen;
    m_background = background;
}

void CDataMarkerSegDecoLine::SetSecondPens(const QPen& first, COLORREF, const QPen& second,
                                           COLORREF)
{
    m_second[0] = first;
    m_second[1] = second;
}

void CDataMarkerSegDecoLine::SetLimitPens(std::optional<QPen> low, COLORREF,
                                          std::optional<QPen> high, COLORREF)
{
    m_low = std::move(low);
    m_high = std::move(high);
}

void CDataMarkerSegDecoLine::DrawPieces(QPainter& dc, const SegmentBuffers& buffers,
                                        const QPen* only)
{
    // Written as i + 1 so that a pointCount of 0 ends the loop at once; subtracting 1 from it
    // would wrap. Five points give up to four pieces, and a gap at index 2 removes the two pieces
    // that touch it. A lone sample between two gaps leaves no line.
    for (size_t i = 0; i + 1 < buffers.pointCount; ++i) {
        if (buffers.IsError(i) || buffers.IsGap(i) || buffers.IsError(i + 1) ||
            buffers.IsGap(i + 1))
            continue;
        const QPen* pen = only;
        // With the states normal, high, normal, the piece up to the high point takes the high pen
        // and the piece back down takes m_pen. A limit state whose pen is not set falls back to
        // m_pen too.
        if (!pen) {
            const uint8_t state = buffers.states ? buffers.states[i + 1] : POINT_STATE_NORMAL;
            if (m_mode == 0 && state == POINT_STATE_HIGH && m_high)
                pen = &*m_high;
            else if (m_mode == 0 && state == POINT_STATE_LOW && m_low)
                pen = &*m_low;
            else if (m_pen)
                pen = &*m_pen;
        }
        if (!pen)
            continue;
        dc.setPen(*pen);
        const QPoint piece[2] = {buffers.points[i], buffers.points[i + 1]};
        dc.drawPolyline(piece, 2);
    }
}

int32_t CDataMarkerSegDecoLine::Draw(CAbstractDataMarkerSegment* source, QPainter& dc,
                                     const PlotBox& rect)
{
    if (!source || !source->IsValid())
        return 0;
    const SegmentBuffers buffers = source->GetBuffers();
    if (!buffers.points)
        return 0;
    dc.save();
    // The whole curve is drawn once per band, clipped to that band's region, so a piece that
    // crosses a limit changes pen right at the limit and not at the next sample. Each
    // setClipRegion replaces the clip of the band before, and restore takes the last one away.
    if (m_mode == 1 && m_low && m_high) {
        QRegion middle, high, low;
        source->MakeBandRegions(rect, &middle, &high, &low);
        const std::pair<const QRegion*, const QPen*> bands[] = {
            {&high, &*m_high}, {&middle, m_pen ? &*m_pen : nullptr}, {&low, &*m_low}};
        for (const auto& [region, pen] : bands) {
            if (!pen)
                continue;
            dc.setClipRegion(*region);
            dc.setBackground(pen->color());
            DrawPieces(dc, buffers, pen);
        }
    } else if (m_pen) {
        dc.setBackground(QColor(RgbFromColorRef(m_background)));
        DrawPieces(dc, buffers, nullptr);
    }
    dc.restore();
    return 0;
}

CDataMarkerSegDecoPoint::CDataMarkerSegDecoPoint()
{
    SetClassName(QStringLiteral("CDataMarkerSegDecoPoint"));
}

CDataMarkerSegDecoPoint::~CDataMarkerSegDecoPoint() = default;

void CDataMarkerSegDecoPoint::SetShape(uint8_t kind, uint8_t size, std::optional<QPen> pen,
                                       std::optional<QBrush> brush)
{
    m_kind = kind;
    // Half the side of a mark: size 2 gives 6, hence a mark 12 pixels wide and high.
    m_half = int(size) * 3;
    m_pen = std::move(pen);
    m_brush = std::move(brush);
    switch (kind) {
    case kEllipse: m_shape = std::make_unique<CEllipseShape>(10000, 10000, 10, 10); break;
    case kRectangle: m_shape = std::make_unique<CRectShape>(10000, 10000, 10, 10); break;
    case kTriangle: m_shape = std::make_unique<CPolygonShape>(3, nullptr); break;
    default: m_shape.reset(); break;
    }
}

void CDataMarkerSegDecoPoint::SetHighStyle(std::optional<QPen> pen, std::optional<QBrush> brush)
{
    m_highPen = std::move(pen);
    m_highBrush = std::move(brush);
    // From now on Draw picks pen and brush for each point, and m_pen is no longer required for
    // drawing.
    m_byState = true;
}

void CDataMarkerSegDecoPoint::SetLowStyle(std::optional<QPen> pen, std::optional<QBrush> brush)
{
    m_lowPen = std::move(pen);
    m_lowBrush = std::move(brush);
    m_byState = true;
}

void CDataMarkerSegDecoPoint::Mark(QPainter& dc, QPoint at)
{
    const int h = m_half;
    // The triangle points up and fills the same square as the other shapes: around (50, 40) with a
    // half size of 6, its corners are (50, 34), (44, 46) and (56, 46).
    if (m_kind == kTriangle) {
        const QPoint triangle[3] = {
            {at.x(), at.y() - h}, {at.x() - h, at.y() + h}, {at.x() + h, at.y() + h}};
        dc.drawPolygon(triangle, 3, Qt::WindingFill);
    } else if (m_shape) {
        m_shape->Outline(dc, at.x() - h, at.y() - h, 2 * h, 2 * h);
    }
}

int32_t CDataMarkerSegDecoPoint::Draw(CAbstractDataMarkerSegment* source, QPainter& dc,
                                      const PlotBox&)
{
    if (!source || !source->IsValid() || m_kind < kEllipse || m_kind > kTriangle)
        return 0;
    // With one style for all points the pen is required; a brush alone draws nothing.
    if (!m_byState && !m_pen)
        return 0;
    const SegmentBuffers buffers = source->GetBuffers();
    if (!buffers.points)
        return 0;
    dc.save();
    if (!m_byState) {
        dc.setPen(*m_pen);
        dc.setBrush(m_brush ? *m_brush : QBrush(Qt::NoBrush));
    }
    for (size_t i = 0; i < buffers.pointCount; ++i) {
        if (buffers.IsError(i) || buffers.IsGap(i))
            continue;
        if (m_byState) {
            const uint8_t state = buffers.states ? buffers.states[i] : POINT_STATE_NORMAL;
            const std::optional<QPen>& pen = state == POINT_STATE_HIGH  ? m_highPen
                                             : state == POINT_STATE_LOW ? m_lowPen
                                                                        : m_pen;
            const std::optional<QBrush>& brush = state == POINT_STATE_HIGH  ? m_highBrush
                                                 : state == POINT_STATE_LOW ? m_lowBrush
                                                                            : m_brush;
            // Both are set for each point, since the painter would otherwise keep those of the
            // point before. A style missing for a state means no outline or no fill; it does not
            // fall back to the normal one.
            dc.setPen(pen ? *pen : QPen(Qt::NoPen));
            dc.setBrush(brush ? *brush : QBrush(Qt::NoBrush));
        }
        Mark(dc, buffers.points[i]);
    }
    dc.restore();
    return 0;
}

CDataMarkerSegDecoCursor::CDataMarkerSegDecoCursor(bool reverse) : m_reverse(reverse)
{
    SetClassName(kCursorDecorationName);
}

void CDataMarkerSegDecoCursor::SetPen(const QPen& pen, COLORREF background)
{
    m_pen = pen;
    m_background = background;
}

void CDataMarkerSegDecoCursor::SetOutputDevice(CDeviceInfo* device)
{
    if (device)
        m_output.reset(device);
}

// The step is replaced, not added up: of several moves before one drawing, the last one counts.
// With m_reverse, a move of 3 is stored as -3.
void CDataMarkerSegDecoCursor::Move(int32_t amount) { m_step = m_reverse ? -amount : amount; }

void CDataMarkerSegDecoCursor::Toggle(int32_t how)
{
    // 1 switches on, -1 switches off, and other values flip the state. Only the change from off to
    // on forgets the old position; an index of -1 makes the next Draw start in the middle.
    const bool on = how == 1 ? true : how == -1 ? false : !m_on;
    if (on && !m_on) {
        m_index = -1;
        m_step = 0;
    }
    m_on = on;
    m_time = 0;
}

bool CDataMarkerSegDecoCursor::GetTime(std::time_t& time) const
{
    // Written even when the answer is false, so the caller must go by the result: a time of 0
    // means that no sample is selected.
    time = m_time;
    return m_on && m_time != 0;
}

int32_t CDataMarkerSegDecoCursor::Draw(CAbstractDataMarkerSegment* source, QPainter& dc,
                                       const PlotBox& rect)
{
    if (!m_on || !source || !source->IsValid())
        return 0;
    const int32_t capacity = source->GetCapacity();
    if (capacity <= 0)
        return 0;
    // An index chosen under another capacity no longer marks the same place, so the cursor starts
    // again in the middle.
    if (capacity != m_capacitySeen) {
        m_capacitySeen = capacity;
        m_index = -1;
        m_step = 0;
    }
    const SegmentBuffers buffers = source->GetBuffers();
    const size_t count = std::min<size_t>(SampleCount(buffers), buffers.pointCount);
    size_t first = 0;
    size_t last = 0;
    // A cursor needs two positions to choose from.
    if (count < 2 || !ValidRange(buffers, count, first, last) || first == last) {
        m_time = 0;
        return 0;
    }
    const bool newSamples = source->GetCursorFlag();
    // Without an index the middle of the valid range is taken: first 10 and last 19 give 14. A
    // step applies only to a cursor already placed and only when no new samples came; otherwise it
    // is dropped below. The sum is 64 bits wide so that a large step cannot overflow before the
    // clamp: index 18 with step 5 and last 19 ends at 19.
    int64_t target = m_index >= 0 ? m_index : int64_t(first + (last - first) / 2);
    if (!newSamples && m_step != 0 && m_index >= 0)
        target = int64_t(m_index) + m_step;
    if (newSamples || m_step != 0)
        target = std::clamp<int64_t>(target, int64_t(first), int64_t(last));
    m_step = 0;

    const auto timeAt = [&](int64_t i) {
        return buffers.times && size_t(i) < buffers.times->size() ? (*buffers.times)[size_t(i)]
                                                                  : std::time_t(0);
    };
    // Index and time must be set before WriteOutput, which reads both.
    if (target != m_index) {
        if (CCoordinatesGenerator* generator = source->GetCoordinatesGenerator())
            generator->Map(m_line, rect, uint32_t(capacity), uint32_t(target));
        m_index = int32_t(target);
        m_time = timeAt(target);
        // With new samples the index may stay while the sample under it is another one, so time
        // and values are written again. A plain repaint without a move writes nothing to the
        // device.
        WriteOutput(source);
    } else if (newSamples) {
        m_time = timeAt(m_index);
        WriteOutput(source);
    }
    if (m_pen) {
        dc.save();
        dc.setPen(*m_pen);
        dc.setBackground(QColor(RgbFromColorRef(m_background)));
        const QPoint line[2] = {{m_line.x0, m_line.y0}, {m_line.x1, m_line.y1}};
        dc.drawPolyline(line, 2);
        dc.restore();
    }
    return 0;
}

void CDataMarkerSegDecoCursor::WriteOutput(CAbstractDataMarkerSegment* source)
{
    if (!m_output)
        return;
    const platform::LocalTime t = platform::ToLocalTime(m_time);
    // Two parts share a word, the first in the high half: day 5 and month 3 give 0x00050003,
    // minute 7 and hour 14 give 0x0007000E.
    std::vector<uint32_t> words = {uint32_t(t.year) << 16, (uint32_t(t.day) << 16) | t.month,
                                   (uint32_t(t.minute) << 16) | t.hour, t.second};
    // Per segment {length, bytes}: at most 9 bytes each.
    int32_t segments = 0;
    // The first call, with a null buffer, only asks for the segment count; the second fills the
    // buffer made from it.
    source->GetSampleBytes(uint32_t(m_index), nullptr, &segments);
    // The zero fill matters: a segment not written reads as length 0, and the loop steps one byte
    // on to the next.
    std::vector<uint8_t> values(size_t(std::max(segments, 0)) * 9);
    source->GetSampleBytes(uint32_t(m_index), values.data(), &segments);
    size_t at = 0;
    for (int32_t i = 0; i < segments; ++i) {
        uint32_t word = 0;
        const uint8_t length = values[at];
        // At most the first 4 bytes of a value fit the word. A shorter value leaves the upper
        // bytes 0 and an empty one gives 0, so the block always has one word per segment: three
        // segments make 4 + 3 = 7 words.
        std::memcpy(&word, &values[at + 1], std::min<size_t>(length, sizeof word));
        words.push_back(word);
        // After the first segment without a value nothing more was written,
        // so the rest read as empty.
        at += 1 + length;
    }
    // The block is laid out at the device's own element size, so that the
    // write covers exactly the elements built and no more.
    const uint16_t size = m_output->m_Device.m_nSize;
    // Sizes other than 1 and 2 are written as 4-byte elements. Seven words take 14 bytes on a
    // 2-byte device and 28 on a 4-byte one.
    const uint16_t element = size == 1 || size == 2 ? size : 4;
    std::vector<uint8_t> block(words.size() * element);
    for (size_t i = 0; i < words.size(); ++i)
        std::memcpy(&block[i * element], &words[i], element);
    CActionMemWrap::SetDevBulkData(*m_output, 0, uint16_t(words.size()), block.data(), element);
}
