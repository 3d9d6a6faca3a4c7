// The trend family of the screen object data (category 11): the real-time
// trend (subtypes 9 and 16) and the scatter graphs (19 to 22), each a
// scatter graph whose root data marker takes the samples and whose
// segments, one per series, keep and draw them.
//
// As with the other graphs, a record is read whole before its graph is
// made, so a record cut short or naming a value type no graph shows builds
// nothing.

#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/GraphRecords.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/factory/ViewerPlacement.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/graphs/DataMarkerLogTrend.h"
#include "vistel/graphs/DataMarkerLogXY.h"
#include "vistel/graphs/DataMarkerRealXY.h"
#include "vistel/graphs/DataMarkerRealXYVar.h"
#include "vistel/graphs/DataMarkerSegmentTmpl.h"
#include "vistel/graphs/DataMarkerTrend.h"
#include "vistel/graphs/GraphDrawing.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/graphs/ScatterGraph.h"
#include "vistel/grids/LogTrendProvider.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/screens/Screen.h"

#include <bit>
#include <memory>
#include <optional>
#include <vector>

using platform::ByteReader;

namespace {

using DevicePtr = std::unique_ptr<CDeviceInfo>;

// Carries a value type from the record into the templates. A tag object is empty: the callers use
// only its type, to pick the segment and the coordinates generator that match each other. F is 1
// for float series and 0 for the integer ones.
template <class T, int F>
struct ValueTag {
    using Type = T;
    using Segment = CDataMarkerSegment<T, F>;
    using Generator = CCoordinatesGenTmpl<T, F>;
};

// Calls fn with the tag of a value type that GraphValueWidth accepted.
template <class Fn>
decltype(auto) WithValueType(uint8_t valueType, Fn&& fn)
{
    // The high nibble gives the width and the low nibble the kind: 0x21 becomes int32_t, 0x11
    // int16_t, 0x23 uint32_t. Kind 3 is BCD and shares the unsigned types, so callers pass BCD on
    // as a separate flag. Every branch must return the same type, because the return type is
    // deduced from all of them; that is why MakeScatterSegment returns the base pointer.
    const bool wide = (valueType >> 4) == 2;
    switch (valueType & 0x0F) {
    case 1: return wide ? fn(ValueTag<int32_t, 0>{}) : fn(ValueTag<int16_t, 0>{});
    case 2:
    case 3: return wide ? fn(ValueTag<uint32_t, 0>{}) : fn(ValueTag<uint16_t, 0>{});
    default: return fn(ValueTag<float, 1>{});
    }
}

// A 4-byte constant of a record as a value of the series' type: its low
// bits for 16-bit series, the bits of a float for float series.
template <class T>
T ValueOf(uint32_t raw)
{
    // Constants take four bytes in the record whatever the series' width. A raw 0xFFFFFFFF gives
    // -1 for int16_t and 65535 for uint16_t, while 0x3F800000 gives 1.0 for float, as its bits are
    // taken over and not converted.
    if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<float>(raw);
    else
        return static_cast<T>(raw);
}

// A range, limit or reference line may serve several series, and each segment is handed a raw
// pointer by release(). Copying first gives every segment a device object of its own, so no
// pointer ends up in two places. A null device stays null.
DevicePtr Copy(const DevicePtr& device)
{
    return device ? std::make_unique<CDeviceInfo>(*device) : nullptr;
}

QPen PenOf(uint8_t style, uint8_t width, COLORREF color)
{
    return PenFromLogPen(LOGPEN{style, width, color});
}

// The picture, outline, place, plot area and fill of a scatter or log-trend
// graph.
void ApplyFrame(CScatterGraph& graph, GraphBackground& background,
                const std::optional<COLORREF>& outline, const QRect& plot, const FillRecord& fill)
{
    // The plate changes hands only when the graph has an image object to take it. Otherwise
    // release() is not reached and the plate stays with the background record, which still holds
    // it when the build ends.
    graph.SetImage(background.kind, background.imageId);
    if (background.plate && graph.GetDrawObjImage())
        graph.GetDrawObjImage()->SetWMFPlate(background.plate.release());
    graph.SetOutlinePen(!outline, outline ? PenOf(0, 0, *outline) : QPen(Qt::NoPen));
    const QRect& rect = background.rect;
    graph.SetPosition(rect.x(), rect.y(), rect.width(), rect.height());
    graph.SetPlotArea(plot.x(), plot.y(), plot.width(), plot.height());
    graph.SetBackFill(fill);
}

// A record reader that names the record in what it logs.
class RecordIn : public ByteReader {
public:
    // Neither the bytes nor the kind name is copied, so both must outlive the reader. The callers
    // pass string literals and the span of the record being built.
    RecordIn(std::span<const uint8_t> record, const char* kind) : ByteReader(record), m_record(record), m_kind(kind)
    {
    }
    std::span<const uint8_t> Record() const { return m_record; }
    // After a read past the end the position may lie beyond the record, and subspan with such an
    // offset is undefined. Clamping it yields an empty span instead.
    std::span<const uint8_t> Rest() const { return m_record.subspan(std::min(Pos(), m_record.size())); }
    // Returns false in every case, so that callers can log and fail in one expression, as in
    // "return in.Ok() || in.RunsPast(what)".
    bool Refuse(const QString& why) const
    {
        platform::DebugLog(
            QStringLiteral("Screen data: %1 graph record refused: %2").arg(QLatin1String(m_kind), why));
        return false;
    }
    bool RunsPast(const char* what) const
    {
        return Refuse(QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
    }
    // A device address of the given value size; false with the record
    // refused when it runs past or does not decode.
    bool Device(DevicePtr& out, int size, const char* what)
    {
        // The size is that of the value the device holds, not the length of its address in the
        // record. Whatever out held before is replaced even when the read fails, so a caller
        // should not count on the old device after false.
        out = ReadDeviceCode(*this, size);
        return (Ok() && out) || RunsPast(what);
    }
    FillRecord Fill()
    {
        // The second colour comes before the first in the record. Style 0 is turned into 1 here,
        // so the graphs and IsTransparentFill see the adjusted style and not the stored one.
        FillRecord fill;
        fill.style = ReadU8();
        fill.color2 = ReadU32();
        fill.color1 = ReadU32();
        if (fill.style == 0)
            fill.style = 1;
        return fill;
    }
    // The factory parses from the current position and returns the number of bytes it used,
    // negative on failure. If an earlier read has already failed, the factory is not asked at all.
    bool Trigger(CGraphicFactory& factory, uint8_t kind, std::unique_ptr<CActionTrigger>& out)
    {
        CActionTrigger* trigger = nullptr;
        const int length = Ok() ? factory._MakeTrigger(&trigger, kind, Rest()) : -1;
        // Ownership is taken before the length is tested, so a trigger that was made although the
        // parse failed is freed with out and does not leak.
        out.reset(trigger);
        if (length < 0 || !out)
            return RunsPast("trigger");
        Skip(size_t(length));
        return true;
    }
    bool Scale(CGraphicFactory& factory, std::unique_ptr<CGraphRuler>& vertical,
               std::unique_ptr<CGraphRuler>& horizontal)
    {
        // Unlike the trigger, the scale block is parsed from the whole record with a position
        // counted from its start, which the factory moves forward. If the block starts at 40 and
        // the factory leaves the position at 64, the reader then skips 24 bytes to catch up.
        int position = int(Pos());
        CGraphRuler* v = nullptr;
        CGraphRuler* h = nullptr;
        const bool ok = factory._MakeStraightRuler(&v, &h, m_record, position);
        // Both rulers are owned before the result is looked at. After a failed parse the caller
        // may therefore hold one of them, which is then freed or used along with the rest of its
        // fields.
        vertical.reset(v);
        horizontal.reset(h);
        if (!ok)
            return RunsPast("scale block");
        Skip(size_t(position) - Pos());
        return true;
    }

private:
    std::span<const uint8_t> m_record;
    const char* m_kind;
};

// A range or limit: two constants or two devices.
struct RangePair {
    // Tells which pair below is filled. The segment constructors get the same flag, so it must
    // agree with what ApplyY and ApplyX hand over later.
    bool fromDevices = false;
    uint32_t max = 0;
    uint32_t min = 0;
    DevicePtr maxDevice;
    DevicePtr minDevice;

    // The maximum comes first in the record, for constants and for devices alike, while the
    // segments take the minimum first; ApplyY and ApplyX make the swap. Constants are four bytes
    // each whatever the width, which matters for devices alone.
    bool Read(RecordIn& in, bool constants, int width, const char* what)
    {
        fromDevices = !constants;
        if (constants) {
            max = in.ReadU32();
            min = in.ReadU32();
            return in.Ok() || in.RunsPast(what);
        }
        return in.Device(maxDevice, width, what) && in.Device(minDevice, width, what);
    }
    template <class Segment>
    void ApplyY(Segment& segment) const
    {
        using T = typename Segment::ValueType;
        if (fromDevices)
            segment.SetYRangeDevices(Copy(minDevice).release(), Copy(maxDevice).release());
        else
            segment.SetYRange(ValueOf<T>(min), ValueOf<T>(max));
    }
    template <class Segment>
    void ApplyX(Segment& segment) const
    {
        using T = typename Segment::ValueType;
        if (fromDevices)
            segment.SetXRangeDevices(Copy(minDevice).release(), Copy(maxDevice).release());
        else
            segment.SetXRange(ValueOf<T>(min), ValueOf<T>(max));
    }
};

// A limit value: a constant or a device.
struct LimitValue {
    // The flags of the record decide which of the two was read. A limit the record does not have
    // keeps value 0 and a null device, so these fields alone cannot tell a missing limit from one
    // at 0.
    uint32_t value = 0;
    DevicePtr device;
};

struct TrendSeries {
    DevicePtr source;
    // Filled when the record gives each series its own range; while it is empty the series uses
    // the range common to the record.
    std::optional<RangePair> ownRange;
    uint8_t penStyle = 0;
    uint8_t penWidth = 0;
    COLORREF color = 0;
    COLORREF highColor = 0;
    COLORREF lowColor = 0;
};

// A reference line of a record: its kind byte (bit 0: the value is a
// device), the value or its device, and its pen.
struct RecordLine {
    // The remaining bits are tested by the builders, each with its own masks: a label flag for the
    // trends, an x-axis flag for the scatter and log-trend graphs.
    uint8_t kind = 0;
    uint32_t value = 0;
    DevicePtr device;
    uint8_t penStyle = 0;
    uint8_t penWidth = 0;
    COLORREF color = 0;
};

// A count byte and that many lines, devices of the given width.
bool ReadReferenceLines(RecordIn& in, int width, std::vector<RecordLine>& lines)
{
    const uint8_t count = in.ReadU8();
    // The check of Ok() ends the loop as soon as the record runs out, so a large count byte on a
    // short record does not pile up empty lines. The last line pushed may then be incomplete, but
    // the function returns false and the callers drop the list.
    for (uint8_t i = 0; i < count && in.Ok(); ++i) {
        RecordLine line;
        line.kind = in.ReadU8();
        if (line.kind & 0x01) {
            if (!in.Device(line.device, width, "reference line device"))
                return false;
        } else {
            // A constant takes four bytes even in a 16-bit graph; ValueOf narrows it once the
            // series' type is known.
            line.value = in.ReadU32();
        }
        line.penStyle = in.ReadU8();
        line.penWidth = in.ReadU8();
        line.color = in.ReadU32();
        lines.push_back(std::move(line));
    }
    return in.Ok() || in.RunsPast("reference lines");
}

// What a real-time trend record says.
struct TrendFields {
    uint8_t subtype = 0;
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint16_t option = 0;
    uint8_t format = 0;
    // Size in bytes of one value, from GraphValueWidth. It sets the size of the range, limit,
    // series and reference line devices, so it has to be known before any of them is read.
    int width = 0;
    bool bcd = false;
    uint8_t direction = 0;
    uint8_t seriesCount = 0;
    uint16_t dropCount = 0;
    std::unique_ptr<CActionTrigger> trigger;
    // Left at its defaults when each series brings its own range; AddTrendSeries then does not
    // look at it.
    RangePair commonRange;
    DevicePtr offset;
    GraphBackground background;
    QRect plot;
    COLORREF frameColor = 0;
    FillRecord fill;
    DevicePtr periodDevice;
    uint16_t period = 0;
    uint16_t sampleCount = 0;
    LimitValue high;
    LimitValue low;
    std::vector<TrendSeries> series;
    std::vector<RecordLine> lines;
    uint16_t option2 = 0;
    std::unique_ptr<CGraphRuler> vertical;
    std::unique_ptr<CGraphRuler> horizontal;
    bool scaleFailed = false;
};

// One option bit covers both limits, so a record cannot mix a constant high limit with a low limit
// from a device.
bool ReadLimit(RecordIn& in, const TrendFields& f, LimitValue& limit)
{
    if (f.option & TRENDOPT_LIMIT_DEVICES)
        return in.Device(limit.device, f.width, "limit device");
    limit.value = in.ReadU32();
    return in.Ok() || in.RunsPast("limit");
}

// Reads strictly in record order, since nearly every field's presence depends on a flag read
// before it. Nothing is put on the screen here: all results go into f, whose smart pointers free
// what was read when a later part fails. Refusals are logged where they are found.
bool ReadTrend(CGraphicFactory& factory, RecordIn& in, TrendFields& f)
{
    f.id = in.ReadU16();
    f.depth = in.ReadU16();
    f.flags = in.ReadU8();
    // Without this flag the option word stays 0, and every test of an option bit below takes its
    // default path: the default trigger kind, one common range, a constant period and no reference
    // lines.
    if (f.flags & TRENDREC_OPTION)
        f.option = in.ReadU16();
    f.format = in.ReadU8();
    f.direction = in.ReadU8();
    f.seriesCount = in.ReadU8();
    if (!in.Ok())
        return in.RunsPast("head");
    // An unknown format has to stop the read at this point, because the lengths and types of what
    // follows cannot be settled without a width.
    f.width = GraphValueWidth(f.format);
    if (!f.width)
        return in.Refuse(QStringLiteral("data format 0x%1 is not one a trend shows")
                             .arg(f.format, 2, 16, QLatin1Char('0')));
    f.bcd = (f.format & 0x0F) == 3;
    if (f.option & TRENDOPT_DROP_COUNT)
        f.dropCount = in.ReadU16();
    // The kind byte exists only with its option bit. The trigger block itself follows in either
    // case and is parsed according to the default kind when no byte names another.
    const uint8_t triggerKind = (f.option & TRENDOPT_TRIGGER_KIND) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return in.RunsPast("drop count or trigger kind");
    if (!in.Trigger(factory, triggerKind, f.trigger))
        return false;
    // With ranges per series the record has no common range at all, so nothing may be read or
    // skipped here; reading one would shift every later field.
    if (!(f.option & TRENDOPT_OWN_RANGES) &&
        !f.commonRange.Read(in, f.flags & TRENDREC_CONSTANT_RANGE, f.width, "y range"))
        return false;
    if ((f.flags & TRENDREC_OFFSET_DEVICE) && !in.Device(f.offset, 2, "offset device"))
        return false;
    if (f.subtype == GRAPH_TREND) {
        if (!ReadGraphBackground(factory, in, in.Record(), true, true, f.background))
            return in.RunsPast("image plate");
    } else if (!ReadGraphBackground(factory, in, in.Record(), false, true, f.background)) {
        return in.RunsPast("background block");
    }
    f.plot = ReadObjectRect(in);
    if (!(f.flags & TRENDREC_NO_FRAME))
        f.frameColor = in.ReadU32();
    f.fill = in.Fill();
    if (!in.Ok())
        return in.RunsPast("plot rectangle, frame or fill");
    // The period is either a device of two bytes or a constant word, never both.
    // _CreateTrendGraphObject later tells the two apart by whether the device pointer is set.
    if (f.option & TRENDOPT_PERIOD_DEVICE) {
        if (!in.Device(f.periodDevice, 2, "period device"))
            return false;
    } else {
        f.period = in.ReadU16();
    }
    f.sampleCount = in.ReadU16();
    if (!in.Ok())
        return in.RunsPast("period or sample count");
    if ((f.flags & TRENDREC_HIGH_LIMIT) && !ReadLimit(in, f, f.high))
        return false;
    if ((f.flags & TRENDREC_LOW_LIMIT) && !ReadLimit(in, f, f.low))
        return false;
    // A series is its device, then its own range if the option asks for it, then the pen, then one
    // colour for each limit the record has. With both limits and a common range, 14 bytes follow
    // the device: two for style and width and three colours of four.
    for (uint8_t i = 0; i < f.seriesCount; ++i) {
        TrendSeries series;
        if (!in.Device(series.source, f.width, "series device"))
            return false;
        if (f.option & TRENDOPT_OWN_RANGES) {
            const uint8_t rangeFlags = in.ReadU8();
            // The range must exist before it can be read into. Its flag byte belongs to this
            // series, so one series may have constants and the next one devices.
            series.ownRange.emplace();
            if (!in.Ok() || !series.ownRange->Read(in, rangeFlags & TRENDSERIES_CONSTANT_RANGE,
                                                   f.width, "series range"))
                return in.RunsPast("series range");
        }
        series.penStyle = in.ReadU8();
        series.penWidth = in.ReadU8();
        series.color = in.ReadU32();
        if (f.flags & TRENDREC_HIGH_LIMIT)
            series.highColor = in.ReadU32();
        if (f.flags & TRENDREC_LOW_LIMIT)
            series.lowColor = in.ReadU32();
        if (!in.Ok())
            return in.RunsPast("series pen");
        f.series.push_back(std::move(series));
    }
    if ((f.option & TRENDOPT_REFERENCE_LINES) && !ReadReferenceLines(in, f.width, f.lines))
        return false;
    if (f.flags & TRENDREC_OPTION2) {
        f.option2 = in.ReadU16();
        if (!in.Ok())
            return in.RunsPast("second option word");
    }
    // A scale that does not parse fails the record, but the graph is shown
    // without it.
    if ((f.flags & TRENDREC_SCALE) && !in.Scale(factory, f.vertical, f.horizontal))
        f.scaleFailed = true;
    return true;
}

// Labels know three formats: kind 1 is signed, kind 4 is float, and the plain and BCD unsigned
// kinds share the default.
uint8_t LabelFormat(uint8_t format)
{
    switch (format & 0x0F) {
    case 1: return LABEL_FORMAT_SIGNED;
    case 4: return LABEL_FORMAT_FLOAT;
    default: return LABEL_FORMAT_UNSIGNED;
    }
}

template <class Tag>
void AddTrendSeries(TrendFields& f, CDataMarkerTrend& marker, bool transparent)
{
    using T = typename Tag::Type;
    // Plain pointers for the passes over reference lines and option word below. By then each
    // segment has already been handed to the marker with its channel.
    std::vector<typename Tag::Segment*> segments;
    for (size_t i = 0; i < f.series.size(); ++i) {
        TrendSeries& series = f.series[i];
        const RangePair& range = series.ownRange ? *series.ownRange : f.commonRange;
        // The y range flag must match what ApplyY sets next, devices or constants. A trend has no
        // x values, so the flags for x devices and for an x range are both false, and the
        // generator is the trend kind.
        auto* segment = new typename Tag::Segment(uint16_t(i), f.bcd, f.sampleCount, f.dropCount,
                                                  f.direction, false, range.fromDevices, false,
                                                  false);
        segment->SetCoordinatesGenerator(new typename Tag::Generator(COORDGEN_TREND, f.direction));
        range.ApplyY(*segment);
        const bool limits = (f.flags & TRENDREC_LOW_LIMIT) != 0;
        if (limits) {
            if (f.option & TRENDOPT_LIMIT_DEVICES)
                segment->SetYLimitDevices(Copy(f.low.device).release(),
                                          Copy(f.high.device).release());
            else
                segment->SetYLimits(ValueOf<T>(f.low.value), ValueOf<T>(f.high.value));
        }
        auto* line = new CDataMarkerSegDecoLine(0);
        line->SetPen(PenOf(series.penStyle, series.penWidth, series.color), f.fill.color2);
        if (limits) {
            // An empty pen tells the line that the record has no high limit, whereas the low pen
            // is given whenever this branch runs.
            std::optional<QPen> high;
            if (f.flags & TRENDREC_HIGH_LIMIT)
                high = PenOf(series.penStyle, series.penWidth, series.highColor);
            line->SetLimitPens(PenOf(series.penStyle, series.penWidth, series.lowColor),
                               series.lowColor, high, series.highColor);
        }
        segment->SetTransparent(transparent);
        segment->AddObserver(line);
        segment->AddChild(line);
        segments.push_back(segment);
        // The channel number is the series' index, the same number the segment was made with. The
        // source device is moved out of the record, so f cannot be used to build a second graph,
        // while the offset device is shared by all series and is therefore copied.
        marker.AddChannel(uint16_t(i), 1, nullptr, Copy(f.offset).release(),
                          series.source.release(), segment);
    }
    // Every line goes to every segment, so two lines and three series give six lines and six
    // labels. The label call is made even when no label is wanted, with 0 as its last argument, so
    // each AddRefLine has its AddRefLabel.
    for (RecordLine& line : f.lines) {
        for (auto* segment : segments) {
            segment->AddRefLine(false, PenOf(line.penStyle, line.penWidth, line.color),
                                ValueOf<T>(line.value), Copy(line.device).release());
            segment->AddRefLabel(false, line.color, f.direction, LabelFormat(f.format),
                                 uint16_t(f.background.rect.height()),
                                 (line.kind & TRENDLINE_LABEL) ? 1 : 0);
        }
    }
    if (f.flags & TRENDREC_OPTION2)
        for (auto* segment : segments)
            segment->SetOptionWord(int16_t(f.option2));
}

}  // namespace

// Reads the whole record first and makes the graph afterwards, so a record that is refused leaves
// the parent untouched. The fields are then moved piece by piece from f into the graph and its
// marker.
bool CGraphicFactory::_CreateTrendGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                              uint8_t subtype)
{
    if (!parent)
        return false;
    TrendFields f;
    f.subtype = subtype;
    RecordIn in(body, "trend");
    if (!ReadTrend(*this, in, f))
        return false;

    auto graph = std::make_unique<CScatterGraph>(parent->GetDrawDC(), f.depth, false);
    graph->SetTrigger(f.trigger.release());
    graph->SetObjectID(f.id);
    graph->SetBackground(f.background.kind, f.background.imageId);
    if (f.background.plate && graph->GetDrawObjImage())
        graph->GetDrawObjImage()->SetWMFPlate(f.background.plate.release());
    auto* marker = new CDataMarkerTrend;
    graph->SetDataMarker(marker);
    // With a device the marker is first given a fixed period of 10, so that it has one before the
    // device is set; a constant period is taken from the record as it stands.
    if (f.periodDevice) {
        marker->SetPeriod(10);
        marker->SetPeriodDevice(f.periodDevice.release());
    } else {
        marker->SetPeriod(f.period);
    }
    const QRect& rect = f.background.rect;
    graph->SetPosition(rect.x(), rect.y(), rect.width(), rect.height());
    graph->SetFrameBrush(f.fill);
    graph->SetPlotRect(f.plot.x(), f.plot.y(), f.plot.width(), f.plot.height());
    const bool transparent = IsTransparentFill(f.fill);
    // The data format becomes a C++ type at this point. The graph holds the marker by now, and the
    // segments are added through the pointer kept here.
    WithValueType(f.format, [&](auto tag) {
        AddTrendSeries<decltype(tag)>(f, *marker, transparent);
    });
    if (f.flags & TRENDREC_NO_FRAME)
        graph->SetFramePen(true, QPen(Qt::NoPen));
    else
        graph->SetFramePen(false, PenOf(0, 0, f.frameColor));
    graph->SetVertRuler(f.vertical.release());
    graph->SetHorzRuler(f.horizontal.release());
    // The unique pointer lets go only after the parent has accepted the graph; if it is not
    // accepted, the graph is freed on return, with what it owns.
    if (parent->Add(graph.get()))
        graph.release();
    // False here means that the scale did not parse, not that nothing was built: the graph may
    // already be on the screen.
    return !f.scaleFailed;
}

namespace {

// Pens and colours of a scatter segment block.
struct SegmentBlock {
    RangePair range;
    // Present exactly when the record has x values, that is, without SCATTERREC_VALUES_ONLY.
    // MakeScatterSegment tests the same flag before it dereferences this, so the two tests must
    // stay alike.
    std::optional<RangePair> xRange;
    bool points = false;
    uint8_t pointKind = 0;
    uint8_t pointSize = 0;
    COLORREF pointColor = 0;
    bool line = false;
    uint8_t penStyle = 0;
    uint8_t penWidth = 0;
    COLORREF lineColor = 0;
    bool limits = false;
    uint32_t upper = 0;
    uint32_t lower = 0;
    COLORREF upperLine = 0, lowerLine = 0, upperPoint = 0, lowerPoint = 0;
    bool secondLimits = false;
    uint32_t first = 0;
    uint32_t second = 0;
    // Holds 0, 2 or 4 colours, depending on two flags. The first two become the second pens of the
    // line.
    std::vector<COLORREF> secondColors;
};

// The order of the parts is fixed, and each flag adds its part or leaves it out. The block has no
// length field of its own: the bytes read here are what _CreateDataMarkerSegment reports back, so
// each part must be read in full even if it is not drawn.
bool ReadSegmentBlock(RecordIn& in, uint8_t scatterFlags, uint16_t flags, int width,
                      SegmentBlock& b)
{
    if (!b.range.Read(in, flags & SERIES_CONSTANT_RANGE, width, "series range"))
        return false;
    if (!(scatterFlags & SCATTERREC_VALUES_ONLY) &&
        !b.xRange.emplace().Read(in, flags & SERIES_CONSTANT_X_RANGE, width, "series x range"))
        return false;
    // The single equals sign is meant: the flag bit is stored as a bool and tested in one step,
    // here and in the three conditions that follow.
    if ((b.points = flags & SERIES_POINTS)) {
        b.pointKind = in.ReadU8();
        b.pointSize = in.ReadU8();
        b.pointColor = in.ReadU32();
    }
    if ((b.line = flags & SERIES_LINE)) {
        b.penStyle = in.ReadU8();
        b.penWidth = in.ReadU8();
        b.lineColor = in.ReadU32();
    }
    // Scatter limits are constants in every case. All four colours are present with the flag, even
    // for a series that draws no line or no points, so they are read regardless of those flags.
    if ((b.limits = flags & SERIES_LIMITS)) {
        b.upper = in.ReadU32();
        b.lower = in.ReadU32();
        b.upperLine = in.ReadU32();
        b.lowerLine = in.ReadU32();
        b.upperPoint = in.ReadU32();
        b.lowerPoint = in.ReadU32();
    }
    if ((b.secondLimits = flags & SERIES_SECOND_LIMITS)) {
        b.first = in.ReadU32();
        b.second = in.ReadU32();
        // Each of the two flags adds two colours, so with both set four colours, or 16 bytes, are
        // read. The last two make no pens but have to be consumed, or the next series would start
        // in the middle of this one.
        const int colours = ((flags & SERIES_SECOND_PENS) ? 2 : 0) +
                            ((flags & SERIES_MORE_SECOND_PENS) ? 2 : 0);
        for (int i = 0; i < colours; ++i)
            b.secondColors.push_back(in.ReadU32());
    }
    return in.Ok() || in.RunsPast("segment block");
}

template <class Tag>
CAbstractDataMarkerSegment* MakeScatterSegment(const CGraphicFactory::ScatterContext& c,
                                               const SegmentBlock& b, uint16_t id, bool bcd)
{
    using T = typename Tag::Type;
    // Without x values the segment counts samples along one axis like a trend, and b.xRange is
    // empty. Each use of the x range is guarded by this flag.
    const bool xPresent = !(c.flags & SCATTERREC_VALUES_ONLY);
    auto* segment = new typename Tag::Segment(id, bcd, c.ValueCount(), 1, c.orientation,
                                              xPresent && b.xRange->fromDevices,
                                              b.range.fromDevices, xPresent, true);
    segment->SetCoordinatesGenerator(new typename Tag::Generator(
        (c.flags & SCATTERREC_VALUES_ONLY) ? COORDGEN_TREND : COORDGEN_XY, c.orientation));
    segment->SetTransparent(c.transparent);
    b.range.ApplyY(*segment);
    if (xPresent)
        b.xRange->ApplyX(*segment);
    CDataMarkerSegDecoPoint* point = nullptr;
    if (b.points) {
        point = new CDataMarkerSegDecoPoint;
        std::optional<QBrush> brush;
        // Bit 4 of the point kind fills the shape and the low nibble names it: 0x13 is shape 3
        // filled with the point colour, 0x03 the same shape as an outline.
        if (b.pointKind & 0x10)
            brush = QBrush(QColor(RgbFromColorRef(b.pointColor)));
        point->SetShape(b.pointKind & 0x0F, b.pointSize, PenOf(0, 0, b.pointColor), brush);
    }
    CDataMarkerSegDecoLine* line = nullptr;
    if (b.line) {
        // Compared with the whole mask and not just with zero, so every bit of
        // SCATTERREC_SPLIT_LINES has to be set before the line is split.
        const bool split = (c.flags & SCATTERREC_SPLIT_LINES) == SCATTERREC_SPLIT_LINES;
        line = new CDataMarkerSegDecoLine(split ? 1 : 0);
        line->SetPen(PenOf(b.penStyle, b.penWidth, b.lineColor), c.backColor2);
    }
    if (b.limits) {
        // The record lists the upper limit first, the segment takes the lower one first.
        segment->SetYLimits(ValueOf<T>(b.lower), ValueOf<T>(b.upper));
        if (line)
            line->SetLimitPens(PenOf(b.penStyle, b.penWidth, b.lowerLine), c.backColor2,
                               PenOf(b.penStyle, b.penWidth, b.upperLine), c.backColor2);
        const COLORREF pointColor = b.points ? b.pointColor : 0;
        // Special point styles are set only if at least one limit colour differs from the normal
        // one, and then both are set. If the normal colour is red and so are both limit colours,
        // the points keep their single style; if only the upper is blue, both high and low styles
        // are given.
        if (point && (b.upperPoint != pointColor || b.lowerPoint != pointColor)) {
            point->SetHighStyle(PenOf(0, 1, b.upperPoint),
                                QBrush(QColor(RgbFromColorRef(b.upperPoint))));
            point->SetLowStyle(PenOf(0, 1, b.lowerPoint),
                               QBrush(QColor(RgbFromColorRef(b.lowerPoint))));
        }
    }
    if (b.secondLimits) {
        // As with the y limits, the order is turned round: the second value of the record goes in
        // as the first argument. The limits apply even without second colours, in which case the
        // line keeps its normal pens.
        segment->SetXLimits(ValueOf<T>(b.second), ValueOf<T>(b.first));
        if (line && b.secondColors.size() >= 2)
            line->SetSecondPens(PenOf(b.penStyle, b.penWidth, b.secondColors[0]), c.backColor2,
                                PenOf(b.penStyle, b.penWidth, b.secondColors[1]), c.backColor2);
    }
    // The line is registered before the point. The casts give both pointers one type for the list,
    // and a series without a line or without points leaves a null that is skipped.
    for (CAbstractDataMarkerObserver* observer :
         {static_cast<CAbstractDataMarkerObserver*>(line),
          static_cast<CAbstractDataMarkerObserver*>(point)}) {
        if (!observer)
            continue;
        segment->AddObserver(observer);
        segment->AddChild(observer);
    }
    return segment;
}

// The reference lines and the option word after a scatter's series, given
// to every segment.
bool ReadScatterTail(RecordIn& in, const CGraphicFactory::ScatterContext& c,
                     const std::vector<std::pair<CAbstractDataMarkerSegment*, uint8_t>>& segments,
                     int firstWidth)
{
    std::vector<RecordLine> lines;
    // Reference line devices are read once, with the width of the first series, although series of
    // other types get them too. A graph without any series has no such width and falls back to 2.
    if ((c.secondFlags & SCATTER2_REFERENCE_LINES) &&
        !ReadReferenceLines(in, firstWidth ? firstWidth : 2, lines))
        return false;
    uint16_t option = 0;
    // The same flag that puts a trigger kind byte in the head puts this word at the end of the
    // record, so the two come and go together.
    if (c.secondFlags & SCATTER2_TRIGGER_AND_OPTION)
        option = in.ReadU16();
    if (!in.Ok())
        return in.RunsPast("reference lines or option word");
    for (const auto& entry : segments) {
        WithValueType(entry.second, [&](auto tag) {
            // The cast is unchecked. It holds because each entry stores the value type its segment
            // was built from, and the same type leads WithValueType to the same segment class. An
            // entry with any other type would make this undefined behaviour.
            auto* typed = static_cast<typename decltype(tag)::Segment*>(entry.first);
            using T = typename decltype(tag)::Type;
            for (const RecordLine& line : lines)
                typed->AddRefLine((line.kind & SCATTERLINE_X_AXIS) != 0,
                                  PenOf(line.penStyle, line.penWidth, line.color),
                                  ValueOf<T>(line.value), Copy(line.device).release());
            if (c.secondFlags & SCATTER2_TRIGGER_AND_OPTION)
                typed->SetOptionWord(int16_t(option));
        });
    }
    return true;
}

// The head both kinds of scatter series start with. False when the head
// runs past the record, or (with ok false) when its value type is one no
// graph shows: the series list ends there.
struct ScatterSeriesHead {
    uint16_t id = 0;
    uint16_t flags = 0;
    uint8_t valueType = 0;
    uint16_t count = 0;
    int width = 0;

    // The two failures differ for the caller. A head that runs past the record leaves ok as it was
    // and fails the whole graph; an unknown value type clears ok, and the series read before it
    // are kept.
    bool Read(RecordIn& in, uint8_t position, bool& ok)
    {
        id = in.ReadU16();
        flags = in.ReadU16();
        in.Skip(4);
        valueType = in.ReadU8();
        count = in.ReadU16();
        if (!in.Ok())
            return in.RunsPast("series head");
        width = GraphValueWidth(valueType);
        if (width)
            return true;
        // The position is logged counting from one, so the third series in the record is named 3
        // although its index is 2.
        ok = false;
        return in.Refuse(QStringLiteral("series %1 names value type 0x%2; the series end there")
                             .arg(position + 1)
                             .arg(valueType, 2, 16, QLatin1Char('0')));
    }
};

// What a scatter record's head and frame say.
struct ScatterFields {
    uint16_t id = 0;
    uint16_t depth = 0;
    CGraphicFactory::ScatterContext context;
    std::unique_ptr<CActionTrigger> trigger;
    GraphBackground background;
    QRect plot;
    std::optional<COLORREF> outline;
    FillRecord fill;
    std::unique_ptr<CGraphRuler> vertical;
    std::unique_ptr<CGraphRuler> horizontal;
};

// Reads up to the first series and fills the context that all series share. In contrast to the
// trend records, the scale stands near the start, before the trigger, so its failure has to end
// the read.
bool ReadScatterHead(CGraphicFactory& factory, RecordIn& in, uint8_t subtype, ScatterFields& f)
{
    CGraphicFactory::ScatterContext& c = f.context;
    f.id = in.ReadU16();
    f.depth = in.ReadU16();
    c.flags = in.ReadU8();
    if (c.flags & SCATTERREC_SECOND_FLAGS)
        c.secondFlags = in.ReadU16();
    c.orientation = in.ReadU8();
    c.sampleCount = in.ReadU16();
    c.seriesCount = in.ReadU8();
    in.Skip(4);
    if (!in.Ok())
        return in.RunsPast("head");
    // Where a scale that does not parse ends is not known, so the rest
    // cannot be read.
    if ((c.flags & SCATTERREC_SCALE) && !in.Scale(factory, f.vertical, f.horizontal))
        return false;
    const uint8_t kind =
        (c.secondFlags & SCATTER2_TRIGGER_AND_OPTION) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return in.RunsPast("trigger kind");
    if (!in.Trigger(factory, kind, f.trigger))
        return false;
    if (!ReadGraphBackground(factory, in, in.Record(), (subtype & 1) != 0, false, f.background))
        return in.RunsPast("background block");
    const uint16_t x = in.ReadU16();
    const uint16_t y = in.ReadU16();
    const uint16_t width = in.ReadU16();
    const uint16_t height = in.ReadU16();
    f.plot = QRect(x, y, width, height);
    if (!(c.flags & SCATTERREC_NO_OUTLINE))
        f.outline = in.ReadU32();
    f.fill = in.Fill();
    in.Skip(4);
    if (!in.Ok())
        return in.RunsPast("plot area, outline or fill");
    // Taken from the fill so that the segments, which see the context but not the fields, get the
    // gap colour of their pens and whether the background is transparent.
    c.backColor2 = f.fill.color2;
    c.transparent = IsTransparentFill(f.fill);
    return true;
}

// Reads a scatter's series list and what follows it. Each series' head is
// read here; readPart reads what lies between the head and the segment
// block (false: the record runs past), the factory builds the segment, and
// add takes the series. False when the record runs past; ok false when a
// series names a value type no graph shows and the list ends there.
template <class ReadPart, class Add>
bool ReadScatterSeries(CGraphicFactory& factory, CGraphic* parent, RecordIn& in,
                       const CGraphicFactory::ScatterContext& c, bool& ok, ReadPart&& readPart,
                       Add&& add)
{
    // Pairs each segment with its value type, which the tail needs to get back to the typed
    // segment class.
    std::vector<std::pair<CAbstractDataMarkerSegment*, uint8_t>> segments;
    int firstWidth = 0;
    for (uint8_t i = 0; i < c.seriesCount; ++i) {
        ScatterSeriesHead head;
        if (!head.Read(in, i, ok)) {
            // An unknown value type ends the list but not the graph. The length of that series is
            // unknown, so the reader cannot go on to the next one.
            if (!ok)
                break;
            return false;
        }
        if (i == 0)
            firstWidth = head.width;
        if (!readPart(head))
            return false;
        // The factory starts a reader of its own at the current position and returns how far it
        // got, which is then skipped here. A block that used 30 bytes moves this reader on by 30.
        CAbstractDataMarkerSegment* segment = nullptr;
        const int length = factory._CreateDataMarkerSegment(&segment, parent, in.Rest(), c,
                                                            head.flags, head.id, head.valueType);
        if (length < 0)
            return false;
        in.Skip(size_t(length));
        segments.emplace_back(segment, head.valueType);
        // Takes the segment right after it is built, before the next head is read, because
        // readPart keeps its results in variables that the next series fills again.
        add(head, segment);
    }
    // After an unknown value type the position of the tail is not known, so it is left unread and
    // the graph goes without its reference lines and option word.
    return !ok || ReadScatterTail(in, c, segments, firstWidth);
}

}  // namespace

uint16_t CGraphicFactory::ScatterContext::ValueCount() const
{
    // A sample with x and y needs two values, one without x needs one. The doubling is done in 32
    // bits and then capped: 1000 samples give 2000 values, and 40000 give 65535 rather than the
    // 14464 that 16 bits would wrap to.
    const uint32_t values = (flags & SCATTERREC_VALUES_ONLY) ? sampleCount : 2u * sampleCount;
    return uint16_t(std::min<uint32_t>(values, 0xFFFF));
}

int CGraphicFactory::_CreateDataMarkerSegment(CAbstractDataMarkerSegment** out, CGraphic*,
                                              std::span<const uint8_t> block,
                                              const ScatterContext& context, uint16_t seriesFlags,
                                              uint16_t seriesId, uint8_t valueType)
{
    *out = nullptr;
    // Repeated although ReadScatterSeries has already refused unknown types in the head, because
    // WithValueType would treat any unknown kind as float.
    const int width = GraphValueWidth(valueType);
    if (!width)
        return -1;
    RecordIn in(block, "scatter");
    SegmentBlock b;
    if (!ReadSegmentBlock(in, context.flags, seriesFlags, width, b))
        return -1;
    const bool bcd = (valueType & 0x0F) == 3;
    *out = WithValueType(valueType, [&](auto tag) {
        return MakeScatterSegment<decltype(tag)>(context, b, seriesId, bcd);
    });
    // The number of bytes used, counted from the start of the block, since this reader was made
    // for the block alone.
    return int(in.Pos());
}

// Reads the series of a real-time scatter and returns their marker, or null when the record runs
// past. The marker comes in two kinds: one takes the count of each series from its head, the other
// reads it from a device. On null, used stays -1.
CAbstractDataMarker* CGraphicFactory::_CreateDataMarkerRealXY(CGraphic* parent,
                                                              std::span<const uint8_t> series,
                                                              const ScatterContext& c, int& used,
                                                              bool& ok)
{
    used = -1;
    ok = true;
    RecordIn in(series, "scatter");
    const bool variable = (c.flags & SCATTERREC_VARIABLE) != 0;
    std::unique_ptr<CDataMarkerRealXY> fixed;
    std::unique_ptr<CDataMarkerRealXYVar> var;
    if (variable)
        var = std::make_unique<CDataMarkerRealXYVar>(c.ValueCount());
    else
        fixed = std::make_unique<CDataMarkerRealXY>();
    // Shared by the two lambdas: readDevices fills them and add releases them into the channel.
    // Since add leaves them all null, a series without an offset device cannot inherit the one of
    // the series before it.
    DevicePtr command, countDevice, offset, value;
    const auto readDevices = [&](const ScatterSeriesHead& head) {
        return in.Device(command, 2, "command device") &&
               (!variable || in.Device(countDevice, 2, "count device")) &&
               (!(head.flags & SERIES_OFFSET_DEVICE) || in.Device(offset, 2, "offset device")) &&
               in.Device(value, head.width, "value device");
    };
    // Exactly one of the two markers exists, so testing var picks the right call. The variable
    // kind takes no count from the head, only the count device.
    const auto add = [&](const ScatterSeriesHead& head, CAbstractDataMarkerSegment* segment) {
        if (var)
            var->AddChannel(head.id, command.release(), countDevice.release(), offset.release(),
                            value.release(), segment);
        else
            fixed->AddChannel(head.id, head.count, command.release(), offset.release(),
                              value.release(), segment);
    };
    if (!ReadScatterSeries(*this, parent, in, c, ok, readDevices, add))
        return nullptr;
    used = int(in.Pos());
    if (var)
        return var.release();
    return fixed.release();
}

// Reads the series of a scatter graph over logged data. It follows the same path as the real-time
// one, but instead of devices each series brings a list of logged items and gets a provider of its
// own.
CAbstractDataMarker* CGraphicFactory::_CreateDataMarkerLogXY(CGraphic* parent,
                                                             std::span<const uint8_t> series,
                                                             const ScatterContext& c, int& used,
                                                             bool& ok)
{
    used = -1;
    ok = true;
    RecordIn in(series, "scatter");
    auto marker = std::make_unique<CDataMarkerLogXY>();
    const uint32_t limit = c.ValueCount();
    std::vector<uint16_t> items;
    const auto readItems = [&](const ScatterSeriesHead& head) {
        // A curve has room for L values: of the K + 1 items listed, the
        // first L + 1 are kept, and the first L of them are the values.
        const uint32_t kept = std::min<uint32_t>(head.count, limit);
        // The list is shared with add and used again for each series, so it has to be emptied
        // first.
        items.clear();
        // Without a list the items are simply numbered from 0. The counter is 32 bits wide because
        // a 16-bit one could never pass a bound of 65535.
        if (head.flags & SERIES_NO_ITEM_LIST) {
            for (uint32_t j = 0; j <= kept; ++j)
                items.push_back(uint16_t(j));
        } else {
            // All listed items are read even when only some are kept, so that the reader ends at
            // the segment block. With a count of 10 and room for 4, eleven are read, five kept,
            // and four remain after the pop below.
            for (uint32_t j = 0; j <= head.count && in.Ok(); ++j) {
                const uint16_t item = in.ReadU16();
                if (j <= kept)
                    items.push_back(item);
            }
            if (!in.Ok())
                return in.RunsPast("item list");
        }
        // Drops the last item kept, which is not a value. The loops above put in at least one
        // item, even for a count of 0, so the list is not empty here.
        items.pop_back();
        return true;
    };
    const auto add = [&](const ScatterSeriesHead& head, CAbstractDataMarkerSegment* segment) {
        // The series id names the logging.
        auto* provider = new CLogTrendProvider(CDataMarkerLogXY::kPageSize);
        provider->SetSortOrder(CLoggingProvider::kDateKey, 0);
        marker->AddChannel(uint8_t(head.id), segment, provider, items, uint32_t(head.width));
    };
    if (!ReadScatterSeries(*this, parent, in, c, ok, readItems, add))
        return nullptr;
    used = int(in.Pos());
    return marker.release();
}

// Reads the head, then lets one of two marker builders read the series, and makes the graph only
// when a marker came back. The marker reads from the point where the head ended.
bool CGraphicFactory::_CreateScatterGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                                uint8_t subtype)
{
    if (!parent)
        return false;
    ScatterFields f;
    RecordIn in(body, "scatter");
    if (!ReadScatterHead(*this, in, subtype, f))
        return false;
    std::unique_ptr<CAbstractDataMarker> marker;
    bool ok = true;
    int used = -1;
    // The first two scatter subtypes draw logged data, the others live devices.
    if (subtype == GRAPH_SCATTER_FIRST || subtype == GRAPH_SCATTER_FIRST + 1)
        marker.reset(_CreateDataMarkerLogXY(parent, in.Rest(), f.context, used, ok));
    else
        marker.reset(_CreateDataMarkerRealXY(parent, in.Rest(), f.context, used, ok));
    if (!marker)
        return false;

    auto graph = std::make_unique<CScatterGraph>(parent->GetDrawDC(), f.depth, true);
    graph->SetVerticalRuler(f.vertical.release());
    graph->SetHorizontalRuler(f.horizontal.release());
    graph->SetTrigger(f.trigger.release());
    graph->SetObjectID(f.id);
    ApplyFrame(*graph, f.background, f.outline, f.plot, f.fill);
    graph->SetDataMarker(marker.release());
    if (parent->Add(graph.get()))
        graph.release();
    // False when the series list ended at an unknown value type, even though the graph was built
    // with the series before it.
    return ok;
}

namespace {

struct LogTrendSeries {
    // The logged item the series draws. It also serves as the segment's id and is passed on to the
    // marker in SetItems.
    uint16_t item = 0;
    std::optional<RangePair> ownRange;
    uint8_t penStyle = 0;
    uint8_t penWidth = 0;
    COLORREF color = 0;
    COLORREF upperColor = 0;
    COLORREF lowerColor = 0;
    // Read with value size 1 and handed to the segment. Null for every series when the record
    // lacks the flag for these devices.
    DevicePtr showDevice;
};

// What a log-trend record says.
struct LogTrendFields {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
    uint16_t second = 0;
    uint8_t valueType = 0;
    int width = 0;  // 0: a value type no graph shows
    uint8_t orientation = 0;
    uint8_t seriesCount = 0;
    std::unique_ptr<CActionTrigger> trigger;
    RangePair commonRange;
    GraphBackground background;
    QRect plot;
    std::optional<COLORREF> outline;
    FillRecord fill;
    uint8_t cursorStyle = 0;
    uint8_t cursorWidth = 0;
    COLORREF cursorColor = 0;
    DevicePtr cursorDevice;
    uint16_t logging = 0;
    uint16_t step = 0;
    uint16_t samples = 0;
    // Takes the place of samples: the record has one or the other, and samples stays 0 when the
    // device is there.
    DevicePtr countDevice;
    LimitValue upper;
    LimitValue lower;
    std::vector<LogTrendSeries> series;
    std::vector<RecordLine> lines;
    uint16_t scriptId = 0;
    std::unique_ptr<CGraphRuler> vertical;
    std::unique_ptr<CGraphRuler> horizontal;
    bool scaleFailed = false;
};

bool ReadLogTrendLimit(RecordIn& in, const LogTrendFields& f, LimitValue& limit)
{
    // The width falls back to 2 for an unknown value type, so that the head can still be read to
    // its end and the graph shown without series.
    if (f.flags & LOGTREND_LIMIT_DEVICES)
        return in.Device(limit.device, f.width ? f.width : 2, "limit device");
    limit.value = in.ReadU32();
    return in.Ok() || in.RunsPast("limit");
}

// Reads the record up to the series; with a value type no graph shows the
// rest is not read (its widths are unknown).
bool ReadLogTrendHead(CGraphicFactory& factory, RecordIn& in, uint8_t subtype, LogTrendFields& f)
{
    f.id = in.ReadU16();
    f.depth = in.ReadU16();
    f.flags = in.ReadU16();
    f.valueType = in.ReadU8();
    in.Skip(1);
    f.orientation = in.ReadU8();
    f.seriesCount = in.ReadU8();
    // Without a second flag word all its bits count as clear, and the series then share the common
    // range.
    if (f.flags & LOGTREND_SECOND_FLAGS)
        f.second = in.ReadU16();
    const uint8_t triggerKind = (f.flags & LOGTREND_TRIGGER_KIND) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return in.RunsPast("head");
    f.width = GraphValueWidth(f.valueType);
    const int size = f.width ? f.width : 2;
    if (!in.Trigger(factory, triggerKind, f.trigger))
        return false;
    if (!(f.second & LOGTREND2_OWN_RANGES) &&
        !f.commonRange.Read(in, f.flags & LOGTREND_CONSTANT_RANGE, size, "value range"))
        return false;
    if (!ReadGraphBackground(factory, in, in.Record(), (subtype & 1) != 0, false, f.background))
        return in.RunsPast("background block");
    f.plot = ReadObjectRect(in);
    if (!(f.flags & LOGTREND_NO_OUTLINE))
        f.outline = in.ReadU32();
    f.fill = in.Fill();
    in.Skip(4);
    if (f.flags & LOGTREND_CURSOR) {
        f.cursorStyle = in.ReadU8();
        f.cursorWidth = in.ReadU8();
        f.cursorColor = in.ReadU32();
        // Checked before the cursor device so that an overrun in the plot area or fill is logged
        // as such and not as a missing device. The cursor device is looked for only when the
        // record has a cursor at all.
        if (!in.Ok())
            return in.RunsPast("plot area, fill or cursor");
        if ((f.flags & LOGTREND_CURSOR_DEVICE) && !in.Device(f.cursorDevice, 4, "cursor device"))
            return false;
    }
    f.logging = in.ReadU16();
    f.step = in.ReadU16();
    if (!in.Ok())
        return in.RunsPast("plot area, fill, cursor or logging");
    if (f.flags & LOGTREND_COUNT_DEVICE) {
        if (!in.Device(f.countDevice, 2, "sample count device"))
            return false;
    } else {
        f.samples = in.ReadU16();
    }
    if ((f.flags & LOGTREND_UPPER_LIMIT) && !ReadLogTrendLimit(in, f, f.upper))
        return false;
    if ((f.flags & LOGTREND_LOWER_LIMIT) && !ReadLogTrendLimit(in, f, f.lower))
        return false;
    // Also covers the constant sample count, which is not checked where it is read.
    return in.Ok() || in.RunsPast("sample count or limits");
}

// Runs only for a known value type, so the width is not 0 and needs no fallback here. Own ranges
// carry a flag byte each, whose bit 0 says that the range is constant.
bool ReadLogTrendRest(CGraphicFactory& factory, RecordIn& in, LogTrendFields& f)
{
    for (uint8_t i = 0; i < f.seriesCount; ++i) {
        LogTrendSeries series;
        series.item = in.ReadU16();
        if (f.second & LOGTREND2_OWN_RANGES) {
            const uint8_t range = in.ReadU8();
            if (!in.Ok())
                return in.RunsPast("series range");
            series.ownRange.emplace();
            if (!series.ownRange->Read(in, range & 0x01, f.width, "series range"))
                return false;
        }
        series.penStyle = in.ReadU8();
        series.penWidth = in.ReadU8();
        series.color = in.ReadU32();
        if (f.flags & LOGTREND_UPPER_LIMIT)
            series.upperColor = in.ReadU32();
        if (f.flags & LOGTREND_LOWER_LIMIT)
            series.lowerColor = in.ReadU32();
        if (!in.Ok())
            return in.RunsPast("series");
        if ((f.flags & LOGTREND_SHOW_DEVICES) && !in.Device(series.showDevice, 1, "series device"))
            return false;
        f.series.push_back(std::move(series));
    }
    if ((f.flags & LOGTREND_REFERENCE_LINES) && !ReadReferenceLines(in, f.width, f.lines))
        return false;
    if (f.flags & LOGTREND_SCRIPT) {
        f.scriptId = in.ReadU16();
        if (!in.Ok())
            return in.RunsPast("script id");
    }
    // As in the trend records, the scale comes last, so its failure costs the graph its scale and
    // nothing else.
    if ((f.flags & LOGTREND_SCALE) && !in.Scale(factory, f.vertical, f.horizontal))
        f.scaleFailed = true;
    return true;
}

template <class Tag>
void AddLogTrendSeries(LogTrendFields& f, CDataMarkerSegmentComposite& composite, bool bcd,
                       bool transparent, uint16_t samples)
{
    using T = typename Tag::Type;
    for (LogTrendSeries& series : f.series) {
        const RangePair& range = series.ownRange ? *series.ownRange : f.commonRange;
        auto* segment = new typename Tag::Segment(series.item, bcd, samples, 1, f.orientation,
                                                  false, range.fromDevices, false, false);
        range.ApplyY(*segment);
        const bool upper = f.flags & LOGTREND_UPPER_LIMIT;
        const bool lower = f.flags & LOGTREND_LOWER_LIMIT;
        // Limit devices are handed over only as a pair. If the record has just one of them, the
        // segment gets no limit devices.
        if (f.flags & LOGTREND_LIMIT_DEVICES) {
            if (f.upper.device && f.lower.device)
                segment->SetYLimitDevices(Copy(f.lower.device).release(),
                                          Copy(f.upper.device).release());
        } else if (upper || lower) {
            // A limit the record lacks goes in as 0. With only an upper limit of 100 the segment
            // gets 0 and 100, and the pens below keep the lower one from being drawn.
            segment->SetYLimits(ValueOf<T>(f.lower.value), ValueOf<T>(f.upper.value));
        }
        // The limit lines across the plot: a thin solid line for each limit
        // the record has, none for a limit it lacks (it would stand at 0).
        const bool limitDevices = (f.flags & LOGTREND_LIMIT_DEVICES) && f.upper.device && f.lower.device;
        const QPen rangePen(QColor(Qt::black), 1, Qt::SolidLine);
        segment->SetYLimitPens((lower || limitDevices) ? std::optional<QPen>(rangePen) : std::nullopt,
                               (upper || limitDevices) ? std::optional<QPen>(rangePen) : std::nullopt);
        auto* line = new CDataMarkerSegDecoLine(1);
        line->SetPen(PenOf(series.penStyle, series.penWidth, series.color), f.fill.color2);
        if (series.showDevice)
            segment->SetShowDevice(series.showDevice.release());
        // Empty pens stand for limits the record does not have, so the line can tell them apart
        // from limits with a colour of 0.
        std::optional<QPen> lowerPen, upperPen;
        if (lower)
            lowerPen = PenOf(series.penStyle, series.penWidth, series.lowerColor);
        if (upper)
            upperPen = PenOf(series.penStyle, series.penWidth, series.upperColor);
        line->SetLimitPens(lowerPen, series.lowerColor, upperPen, series.upperColor);
        segment->SetCoordinatesGenerator(new typename Tag::Generator(COORDGEN_TREND, f.orientation));
        segment->SetTransparent(transparent);
        segment->AddObserver(line);
        segment->AddChild(line);
        // The segment is added twice, as a segment and as a child of the composite; both calls are
        // needed for each series.
        composite.AddSegment(segment);
        composite.AddChild(segment);
    }
    // The lines go to the composite once and not to every segment, so their number does not grow
    // with the number of series.
    for (const RecordLine& line : f.lines) {
        composite.AddReferenceLine((line.kind & LOGTRENDLINE_X_AXIS) != 0,
                                   PenOf(line.penStyle, line.penWidth, line.color),
                                   int32_t(line.value), Copy(line.device).release());
        composite.AddReferenceLabel((line.kind & LOGTRENDLINE_X_AXIS) != 0, line.color,
                                    f.orientation, f.valueType & 0x0F,
                                    uint16_t(f.background.rect.height()),
                                    (line.kind & LOGTRENDLINE_LABEL) ? 1 : 0);
    }
}

}  // namespace

bool CGraphicFactory::_CreateLogTrendGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                                 uint8_t subtype)
{
    if (!parent)
        return false;
    LogTrendFields f;
    RecordIn in(body, "log-trend");
    if (!ReadLogTrendHead(*this, in, subtype, f))
        return false;
    // An unknown value type does not stop the build: the graph appears with its frame, trigger
    // and, if the record has one, its cursor action, but gets no data marker, and the result is
    // false.
    const bool valid = f.width != 0;
    if (!valid)
        in.Refuse(QStringLiteral("value type 0x%1 is not one a graph shows; the graph is shown "
                                 "without series")
                      .arg(f.valueType, 2, 16, QLatin1Char('0')));
    else if (!ReadLogTrendRest(*this, in, f))
        return false;

    // Null when the parent is not a screen. The action below is made with it either way, while the
    // object map is used only after a check.
    auto* screen = dynamic_cast<CScreen*>(parent);
    auto graph = std::make_unique<CScatterGraph>(parent->GetDrawDC(), f.depth, false);
    graph->SetObjectID(f.id);
    graph->SetTrigger(f.trigger.release());
    ApplyFrame(*graph, f.background, f.outline, f.plot, f.fill);
    const bool transparent = IsTransparentFill(f.fill);
    // Held here until the composite takes it. If the value type is unknown there is no composite,
    // and the cursor is freed on return.
    std::unique_ptr<CDataMarkerSegDecoCursor> cursor;
    if (f.flags & LOGTREND_CURSOR) {
        auto* action = new CLogTrendAction(screen, CLogTrendAction::kGraphCommand, nullptr);
        action->SetActivator(new CDefaultActivator);
        action->SetTrigger(new CDefaultTrigger);
        graph->SetAction(action);
        cursor = std::make_unique<CDataMarkerSegDecoCursor>((f.flags & LOGTREND_NEWEST_FIRST) != 0);
        cursor->SetPen(PenOf(f.cursorStyle, f.cursorWidth, f.cursorColor), f.fill.color2);
        if (f.cursorDevice)
            cursor->SetOutputDevice(f.cursorDevice.release());
    }
    if (valid) {
        // With a count device the page starts empty and the device sizes it.
        const uint16_t samples = (f.flags & LOGTREND_COUNT_DEVICE) ? 0 : f.samples;
        auto* marker = new CDataMarkerLogTrend(f.logging, samples, int16_t(f.step),
                                               (f.flags & LOGTREND_START_NEWEST) != 0);
        auto* composite = new CDataMarkerSegmentComposite(samples);
        if (cursor) {
            // The cursor takes two roles in the composite, child and observer. It is released only
            // with the second call, after which this function no longer owns it.
            composite->AddChild(cursor.get());
            composite->AddObserver(cursor.release());
        }
        composite->SetCoordinatesGenerator(
            new CCoordinatesGenTmpl<uint16_t, 0>(COORDGEN_TREND, f.orientation));
        marker->SetComposite(composite);
        graph->SetDataMarker(marker);
        if (f.countDevice) {
            // The low nibble of the orientation picks the side of the plot passed with the count
            // device. For a plot of 400 by 300, orientation 1 or 2 passes 400 and any other passes
            // 300.
            const uint8_t along = f.orientation & 0x0F;
            marker->SetCountDevice(f.countDevice.release(), (along == 1 || along == 2)
                                                                ? uint32_t(f.plot.width())
                                                                : uint32_t(f.plot.height()));
        }
        const bool bcd = (f.valueType & 0x0F) == 3;
        WithValueType(f.valueType, [&](auto tag) {
            AddLogTrendSeries<decltype(tag)>(f, *composite, bcd, transparent, samples);
        });
        if (f.flags & LOGTREND_SCRIPT)
            graph->SetScriptID(true, f.scriptId);
        graph->SetVerticalRuler(f.vertical.release());
        graph->SetHorizontalRuler(f.horizontal.release());
        auto* provider = new CLogTrendProvider(samples);
        provider->SetSortOrder(CLoggingProvider::kDateKey, (f.flags & LOGTREND_NEWEST_FIRST) ? 1 : 0);
        std::vector<uint32_t> items;
        // The items keep the order of the series, so index i below means the same series in the
        // marker, in each record and in the record data.
        for (const LogTrendSeries& series : f.series)
            items.push_back(series.item);
        // Must come before the loop, which asks the marker for the information on each item by its
        // index.
        marker->SetItems(items);
        // One record per sample, each with an entry for every series: 100 samples and 3 series
        // make 100 records of 3 entries. The provider is given to the marker once it is filled.
        for (uint16_t j = 0; j < samples; ++j) {
            auto* record = new CRecordDiarist;
            for (size_t i = 0; i < items.size(); ++i)
                record->AddItemInfo(uint16_t(i), marker->ItemInfo(i));
            provider->SetRecord(j, record);
        }
        marker->SetProvider(provider);
    }
    // The graph is moved into the call, so the local pointer is empty afterwards and only the
    // returned one may be used. Null means that the graph was not added.
    CScatterGraph* added = AddAsViewer(parent, std::move(graph), CScreen::LogTrendGraph);
    if (!added)
        return false;
    // A partner (the digital clock) finds the graph by its key, so only a
    // graph the screen owns may stand under it.
    if (screen && screen->GetObjectMap())
        screen->GetObjectMap()->Insert(LOGTREND_OBJECT_KEY, added);
    // As with the other trends, false may still go with a graph on the screen: one without series
    // because of its value type, or one without its scale.
    return valid && !f.scaleFailed;
}
