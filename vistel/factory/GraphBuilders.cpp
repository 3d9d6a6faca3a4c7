// The graphs of the screen object data (category 11): bar, pie, closed-shape
// fill and meter gauge graphs share one record head and one reading of their
// limits, devices and background; each kind then has a body of its own.
//
// A record is read whole before its graph is made, so a record cut short
// builds nothing. A condition that does not parse ends the condition list
// and fails the record, but the graph with the conditions before it is
// still shown: the panel keeps such graphs on screen too.

#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/GraphRecords.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/graphs/BarGraph.h"
#include "vistel/graphs/ClosedGraph.h"
#include "vistel/graphs/ClosedShape.h"
#include "vistel/graphs/GraphDrawing.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/graphs/MeterGaugeGraph.h"
#include "vistel/graphs/PieGraph.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"

#include <bit>
#include <memory>
#include <optional>
#include <vector>

using platform::ByteReader;

namespace {

// Stands in the record where no image is named. In the plate form these four bytes take the place
// of the whole plate record.
constexpr uint32_t kNoImageId = 0xFFFFFFFFu;
// One style byte and two 4-byte colours, which is what ReadFill takes: 1 + 4 + 4 = 9. Meter
// records carry such blocks too, but they are skipped by this size.
constexpr size_t kFillBlockSize = 9;

enum class GraphKind { Bar, Pie, Closed, Meter };

const char* KindName(GraphKind kind)
{
    switch (kind) {
    case GraphKind::Bar: return "bar";
    case GraphKind::Pie: return "pie";
    case GraphKind::Closed: return "closed-shape";
    case GraphKind::Meter: return "meter gauge";
    }
    return "";
}

// What a whole record says, read before the graph is made. Everything made
// while reading is owned here until the graph takes it.
struct GraphFields {
    GraphKind kind = GraphKind::Bar;
    // Taken from the low bit of the subtype. It decides whether the background is a plate record
    // or a kind, image id and rectangle.
    bool plateForm = false;
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint8_t valueType = 0;
    uint8_t direction = 0;
    uint8_t shapeKind = 0;
    std::unique_ptr<CActionTrigger> trigger;
    // Raw 32 bits as stored, filled only for constant limits. LimitOf gives them their meaning
    // once the value type has picked T.
    uint32_t maximum = 0;
    uint32_t minimum = 0;
    // Both limit devices stay null when the limits are constants.
    std::unique_ptr<CDeviceInfo> maxDevice;
    std::unique_ptr<CDeviceInfo> minDevice;
    std::unique_ptr<CDeviceInfo> value;
    std::unique_ptr<CDeviceInfo> offset;
    uint8_t imageKind = 0;
    uint32_t imageId = kNoImageId;
    QRect rect;
    std::unique_ptr<CWMFPlate> plate;
    QRect fillArea;                    // bar and closed
    int16_t centreX = 0, centreY = 0;  // pie and meter
    uint16_t radius = 0, zeroAngle = 0, fullAngle = 0;
    // Empty when the record says there is no outline; the graph then gets a pen that draws
    // nothing.
    std::optional<COLORREF> outline;
    FillRecord backFill;
    // Set only for closed graphs, and null even there when the shape number is unknown.
    std::unique_ptr<CClosedShape> shape;
    uint16_t scriptId = 0;
    std::unique_ptr<CGraphRuler> vertical;
    std::unique_ptr<CGraphRuler> horizontal;
    std::unique_ptr<CGraphRuler> circular;
    FillRecord valueFill;
    COLORREF needle = 0;
    // One condition with the look it brings: meters use the needle colour and leave the fill at
    // its defaults, the other kinds use the fill.
    struct Case {
        std::unique_ptr<CRange> condition;
        FillRecord fill;
        COLORREF needle = 0;
    };
    std::vector<Case> cases;
    // Whether the record fails although its graph is built.
    bool failed = false;
};

// Reads a record's fields in record order; false, with a debug-log line,
// when the record is cut short or names no value type a graph takes.
class GraphRecordReader {
public:
    GraphRecordReader(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record,
                      GraphFields& fields)
        : m_factory(factory), m_parent(parent), m_record(record), m_in(record), m_f(fields)
    {
    }

    // The order is fixed by the record, since each step starts at the byte where the previous one
    // stopped. The first step that fails ends the reading, and whatever was made up to then is
    // freed with the GraphFields.
    bool Read()
    {
        return ReadHead() && ReadTrigger() && ReadLimitsAndDevices() && ReadBackground() &&
               ReadKindBody();
    }

private:
    // Returns false in every case, so that a caller can log and fail in one return statement.
    bool Refuse(const QString& why)
    {
        platform::DebugLog(QStringLiteral("Screen data: %1 graph record refused: %2")
                               .arg(QLatin1String(KindName(m_f.kind)), why));
        return false;
    }
    bool RunsPast(const char* what)
    {
        return Refuse(
            QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
    }
    // The unread tail, for factory helpers that parse a span of their own. The offset is clamped
    // because subspan with an offset beyond the size is undefined.
    std::span<const uint8_t> Rest() const
    {
        return m_record.subspan(std::min(m_in.Pos(), m_record.size()));
    }
    // The second colour comes before the first in the record. The caller checks Ok() afterwards,
    // together with the reads around it.
    FillRecord ReadFill()
    {
        FillRecord fill;
        fill.style = m_in.ReadU8();
        fill.color2 = m_in.ReadU32();
        fill.color1 = m_in.ReadU32();
        return fill;
    }

    bool ReadHead()
    {
        m_f.id = m_in.ReadU16();
        m_f.depth = m_in.ReadU16();
        m_f.flags = m_in.ReadU8();
        m_f.valueType = m_in.ReadU8();
        m_f.direction = m_in.ReadU8();
        m_f.shapeKind = m_in.ReadU8();
        // The reads of a step are not checked one by one. A single check after the group covers
        // them all, and no field of the group may be relied on before it.
        if (!m_in.Ok())
            return RunsPast("head");
        // A width of 0 marks a value type that graphs do not take. It is only noted here;
        // ReadLimitsAndDevices refuses it.
        m_width = GraphValueWidth(m_f.valueType);
        return true;
    }

    bool ReadTrigger()
    {
        // Without the flag the record has no kind byte at all, so nothing may be read for it, or
        // every later field would shift by one byte.
        const uint8_t kind = (m_f.flags & GRAPHREC_TRIGGER_KIND) ? m_in.ReadU8() : TRIGGER_DEFAULT;
        if (!m_in.Ok())
            return RunsPast("trigger kind");
        CActionTrigger* trigger = nullptr;
        const int length = m_factory._MakeTrigger(&trigger, kind, Rest());
        // Ownership is taken before the length is tested, so a trigger handed out along with a
        // failure is still freed.
        m_f.trigger.reset(trigger);
        if (length < 0 || !m_f.trigger)
            return RunsPast("trigger");
        // The helper worked on a span of its own and did not move m_in, so the bytes it used are
        // stepped over here.
        m_in.Skip(size_t(length));
        return true;
    }

    bool ReadLimitsAndDevices()
    {
        // Devices of an invalid value type still take their record size, so
        // that the type can be refused after the whole head was read.
        const int size = m_width ? m_width : 2;
        if (m_f.flags & GRAPHREC_CONSTANT_LIMITS) {
            // Always two 4-byte constants, whatever the value's width.
            m_f.maximum = m_in.ReadU32();
            m_f.minimum = m_in.ReadU32();
        } else {
            // Maximum before minimum, the same order as for the constants. The devices take the
            // width of the value, while the offset device below is read with 2 for every value
            // type.
            m_f.maxDevice = ReadDeviceCode(m_in, size);
            m_f.minDevice = ReadDeviceCode(m_in, size);
        }
        m_f.value = ReadDeviceCode(m_in, size);
        if (m_f.flags & GRAPHREC_OFFSET_DEVICE)
            m_f.offset = ReadDeviceCode(m_in, 2);
        if (!m_in.Ok())
            return Refuse(
                QStringLiteral("a limit or value device runs past the record or does not decode"));
        // Tested after Ok(), so a record that is both cut short and of a wrong type is reported as
        // cut short.
        if (!m_width)
            return Refuse(QStringLiteral("value type 0x%1 is not one a graph shows")
                              .arg(m_f.valueType, 2, 16, QLatin1Char('0')));
        return true;
    }

    bool ReadBackground()
    {
        // Read into a local first, so the fields are only filled from a background that was
        // complete. The position uses the ReadObjectRect form, not the unsigned one.
        GraphBackground background;
        if (!ReadGraphBackground(m_factory, m_in, m_record, m_f.plateForm, false, background))
            return RunsPast(m_f.plateForm ? "image plate" : "background block");
        m_f.imageKind = background.kind;
        m_f.imageId = background.imageId;
        m_f.rect = background.rect;
        m_f.plate = std::move(background.plate);
        return true;
    }

    // Reads the rest in record order: geometry, outline colour, background fill, shape, script id,
    // scale, value look, conditions. The outline, shape, script id and scale are optional and take
    // no bytes when absent, so each test must match the record exactly.
    bool ReadKindBody()
    {
        const bool dial = m_f.kind == GraphKind::Pie || m_f.kind == GraphKind::Meter;
        if (dial) {
            // Five 2-byte values, 10 bytes in all. The centre is signed and so may lie at negative
            // coordinates; the radius and the angles are unsigned.
            m_f.centreX = m_in.ReadI16();
            m_f.centreY = m_in.ReadI16();
            m_f.radius = m_in.ReadU16();
            m_f.zeroAngle = m_in.ReadU16();
            m_f.fullAngle = m_in.ReadU16();
        } else if (m_f.kind == GraphKind::Closed) {
            // Closed graphs store their fill area as unsigned values, so 0xFFFF means 65535 here
            // and not -1. Bars use the common object rectangle instead.
            const uint16_t x = m_in.ReadU16();
            const uint16_t y = m_in.ReadU16();
            const uint16_t width = m_in.ReadU16();
            const uint16_t height = m_in.ReadU16();
            m_f.fillArea = QRect(x, y, width, height);
        } else {
            m_f.fillArea = ReadObjectRect(m_in);
        }
        if (!(m_f.flags & GRAPHREC_NO_OUTLINE))
            m_f.outline = m_in.ReadU32();
        m_f.backFill = ReadFill();
        if (!m_in.Ok())
            return RunsPast(dial ? "geometry or background fill" : "fill area or background fill");
        // An unset style means a solid fill, except for the closed graph,
        // which keeps the style as written.
        if (m_f.kind != GraphKind::Closed && m_f.backFill.style == 0)
            m_f.backFill.style = 1;
        if (m_f.kind == GraphKind::Closed && !ReadShape())
            return false;
        if (m_f.flags & GRAPHREC_SCRIPT) {
            m_f.scriptId = m_in.ReadU16();
            if (!m_in.Ok())
                return RunsPast("script id");
        }
        if ((m_f.flags & GRAPHREC_SCALE) && !ReadScale(dial))
            return false;
        if (m_f.kind == GraphKind::Meter) {
            // A meter has a full fill block in front of its needle colour, 9 + 4 = 13 bytes where
            // the other kinds have 9. The block is passed over because a needle is drawn with a
            // pen only.
            m_in.Skip(kFillBlockSize);
            m_f.needle = m_in.ReadU32();
        } else {
            m_f.valueFill = ReadFill();
        }
        // The count byte is required even when there are no conditions; a record ending before it
        // is refused as a whole.
        const uint8_t count = m_in.ReadU8();
        if (!m_in.Ok())
            return RunsPast("value fill or condition count");
        // From here on nothing refuses the record outright. A bad condition only sets the failed
        // mark, and the graph is still built.
        ReadCases(count);
        return true;
    }

    // Returns false only when the shape is cut short. The object rectangle must have been read
    // before, as polygon points are shifted by it.
    bool ReadShape()
    {
        switch (m_f.shapeKind) {
        case SHAPE_RECT:
        case SHAPE_ELLIPSE: {
            const int16_t x = m_in.ReadI16();
            const int16_t y = m_in.ReadI16();
            const int16_t width = m_in.ReadI16();
            const int16_t height = m_in.ReadI16();
            if (!m_in.Ok())
                return RunsPast("shape");
            if (m_f.shapeKind == SHAPE_RECT)
                m_f.shape = std::make_unique<CRectShape>(x, y, width, height);
            else
                m_f.shape = std::make_unique<CEllipseShape>(x, y, width, height);
            return true;
        }
        case SHAPE_TRIANGLE:
        case SHAPE_POLYGON: {
            // A triangle has no count byte, since its number of points is known; a polygon starts
            // with one and so has at most 255 points.
            const uint32_t count = m_f.shapeKind == SHAPE_TRIANGLE ? 3 : m_in.ReadU8();
            // Checked before the array is made: each point takes 4 bytes, so a triangle needs 12
            // more bytes in the record.
            if (!m_in.NeedItems(count, 4))
                return RunsPast("polygon points");
            // Points are stored relative to the object's own corner.
            auto points = std::make_unique<QPoint[]>(count);
            for (uint32_t i = 0; i < count; ++i) {
                const int16_t x = m_in.ReadI16();
                const int16_t y = m_in.ReadI16();
                // With the object at (100, 50), a record point of (130, 90) becomes (30, 40).
                points[i] = QPoint(x - m_f.rect.x(), y - m_f.rect.y());
            }
            // The release gives up the array here, so from now on it belongs to the polygon shape.
            m_f.shape = std::make_unique<CPolygonShape>(count, points.release());
            return true;
        }
        default:
            // The graph is still shown, without a shape to fill.
            platform::DebugLog(
                QStringLiteral("Screen data: closed-shape graph record %1 names shape %2, which "
                               "is none of 1 to 4")
                    .arg(m_f.id)
                    .arg(m_f.shapeKind));
            // No bytes are taken for an unknown shape. Reading goes on at the same position with
            // the script id or whatever follows, while the mark makes BuildGraph report failure.
            m_f.failed = true;
            return true;
        }
    }

    bool ReadScale(bool dial)
    {
        // The ruler helpers take the whole record and a position that they move forward, unlike
        // the trigger and range helpers, which take the tail and return a length.
        int position = int(m_in.Pos());
        bool ok = false;
        if (dial) {
            CGraphRuler* ruler = nullptr;
            // The record holds one radius, which serves for both radius arguments; ApplyDial
            // passes it twice to the graph in the same way.
            ok = m_factory._MakeCircularRuler(&ruler, m_f.centreX, m_f.centreY, m_f.radius,
                                              m_f.radius, m_f.zeroAngle, m_f.fullAngle, m_record,
                                              position);
            // Taken over before ok is looked at, so a ruler made by a failing call is freed with
            // the fields.
            m_f.circular.reset(ruler);
        } else {
            CGraphRuler* vertical = nullptr;
            CGraphRuler* horizontal = nullptr;
            ok = m_factory._MakeStraightRuler(&vertical, &horizontal, m_record, position);
            m_f.vertical.reset(vertical);
            m_f.horizontal.reset(horizontal);
        }
        if (!ok)
            return RunsPast("scale block");
        // Brings m_in level with the helper: entered at 60 and left at 84, it skips 24 bytes. The
        // position must not have moved backwards, because the difference is unsigned.
        m_in.Skip(size_t(position) - m_in.Pos());
        return true;
    }

    // Each entry is one unused byte, a condition of varying length and then its look. As the
    // length is known only by parsing, the start of the next entry is lost once one condition
    // fails, so the loop has to stop there.
    void ReadCases(uint8_t count)
    {
        for (uint8_t i = 0; i < count; ++i) {
            // The byte in front of each condition carries nothing a graph uses.
            m_in.Skip(1);
            CRange* raw = nullptr;
            // The range is not parsed if the skipped byte already ran past the end; -1 sends that
            // case down the same path as a parse failure.
            const int length = m_in.Ok() ? m_factory._MakeRange(&raw, Rest(), m_parent) : -1;
            std::unique_ptr<CRange> condition(raw);
            if (length < 0 || !condition) {
                CaseRefused(i, count);
                return;
            }
            m_in.Skip(size_t(length));
            GraphFields::Case entry{std::move(condition), {}, 0};
            if (m_f.kind == GraphKind::Meter) {
                m_in.Skip(kFillBlockSize);
                entry.needle = m_in.ReadU32();
            } else {
                entry.fill = ReadFill();
            }
            // The condition parsed but its colours were cut short. The entry is dropped with its
            // condition, and the cases stored before it stay.
            if (!m_in.Ok()) {
                CaseRefused(i, count);
                return;
            }
            m_f.cases.push_back(std::move(entry));
        }
    }

    void CaseRefused(unsigned index, unsigned count)
    {
        // The index counts from 0 but is logged from 1, so index 2 of 5 reads as condition 3 of 5.
        platform::DebugLog(
            QStringLiteral("Screen data: %1 graph record %2: condition %3 of %4 does not parse "
                           "or runs past the record; the conditions end there")
                .arg(QLatin1String(KindName(m_f.kind)))
                .arg(m_f.id)
                .arg(index + 1)
                .arg(count));
        m_f.failed = true;
    }

    CGraphicFactory& m_factory;
    CGraphic* m_parent;
    std::span<const uint8_t> m_record;
    ByteReader m_in;
    GraphFields& m_f;
    int m_width = 0;
};

// A float limit is stored as its bit pattern, so 0x3F800000 must give 1.0 and not 1065353216.
// Integer types keep the low bits: 0x0000FFFE is -2 as int16_t and 65534 as uint16_t.
template <class T>
T LimitOf(uint32_t raw)
{
    if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<float>(raw);
    else
        return static_cast<T>(raw);
}

QPen SolidPen(COLORREF color) { return PenFromLogPen(LOGPEN{PS_SOLID, 0, color}); }

// The steps every graph kind takes in the same order, over the names of
// its own class.
template <class Graph>
void ApplyCommon(Graph& graph, GraphFields& f)
{
    // Each release passes an object from the fields to the graph, so this may run only once for a
    // GraphFields. With constant limits the two limit devices passed on are null.
    graph.SetObjectID(f.id);
    graph.SetTrigger(f.trigger.release());
    graph.SetMaxDevice(f.maxDevice.release());
    graph.SetMinDevice(f.minDevice.release());
    graph.SetBaseDevice(f.value.release());
    if (f.flags & GRAPHREC_OFFSET_DEVICE)
        graph.SetOffsetDevice(f.offset.release());
    // If the graph has no image object the plate is not released; it stays with the fields and is
    // freed with them.
    if (f.plate && graph.GetDrawObjImage())
        graph.GetDrawObjImage()->SetWMFPlate(f.plate.release());
}

// Bars and closed shapes show the scale along the direction they grow in;
// another direction shows none.
CGraphRuler* StraightScaleFor(GraphFields& f)
{
    // Only the ruler along the direction is released. A bar growing to the right takes the
    // horizontal one, and a vertical one read from the same record is freed with the fields.
    if (f.direction == GRAPH_DIR_RIGHT || f.direction == GRAPH_DIR_LEFT)
        return f.horizontal.release();
    if (f.direction == GRAPH_DIR_DOWN || f.direction == GRAPH_DIR_UP)
        return f.vertical.release();
    return nullptr;
}

template <class T>
std::unique_ptr<CGraphic> MakeBar(QPainter* dc, GraphFields& f, bool limitsFromDevices, bool bcd)
{
    // The constructor takes the minimum first, although the record has the maximum first. With
    // limits from devices both numbers are 0.
    auto graph = std::make_unique<CBarGraph<T>>(dc, f.depth, bcd, f.direction, limitsFromDevices,
                                                LimitOf<T>(f.minimum), LimitOf<T>(f.maximum));
    ApplyCommon(*graph, f);
    graph->SetBackground(f.imageKind, f.imageId);
    graph->SetPosition(f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height());
    graph->SetBarRect(f.fillArea.x(), f.fillArea.y(), f.fillArea.width(), f.fillArea.height());
    // The first argument is true when there is no outline, the reverse of what the optional holds.
    graph->SetFramePen(!f.outline, f.outline ? SolidPen(*f.outline) : QPen(Qt::NoPen));
    graph->SetBackBrush(f.backFill);
    if (f.flags & GRAPHREC_SCRIPT)
        graph->SetScriptID(true, f.scriptId);
    if (f.flags & GRAPHREC_SCALE)
        graph->SetRuler(StraightScaleFor(f));
    graph->SetBarFill(f.valueFill);
    // Cases are added in record order, and each condition is released to the graph while its fill
    // is passed from the entry.
    for (GraphFields::Case& entry : f.cases)
        graph->AddColourCase(entry.condition.release(), entry.fill);
    return graph;
}

template <class T>
std::unique_ptr<CGraphic> MakeClosed(QPainter* dc, GraphFields& f, bool limitsFromDevices, bool bcd)
{
    auto graph = std::make_unique<CClosedGraph<T>>(dc, f.depth, bcd, f.direction, limitsFromDevices,
                                                   LimitOf<T>(f.minimum), LimitOf<T>(f.maximum));
    ApplyCommon(*graph, f);
    graph->SetImage(f.imageKind, f.imageId);
    graph->SetPosition(f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height());
    graph->SetFillArea(f.fillArea.x(), f.fillArea.y(), f.fillArea.width(), f.fillArea.height());
    graph->SetOutlinePen(!f.outline, f.outline ? SolidPen(*f.outline) : QPen(Qt::NoPen));
    graph->SetBackFill(f.backFill);
    // Without a known shape the setter is not called, and the graph is still made and shown.
    if (f.shape)
        graph->SetShape(f.shape.release());
    if (f.flags & GRAPHREC_SCRIPT)
        graph->SetScriptID(true, f.scriptId);
    if (f.flags & GRAPHREC_SCALE)
        graph->SetRuler(StraightScaleFor(f));
    graph->SetValueFill(f.valueFill);
    for (GraphFields::Case& entry : f.cases)
        graph->AddRange(entry.condition.release(), entry.fill);
    return graph;
}

// The part that pies and meters share, once the kind's own constructor has run. The value look and
// the cases are left to MakePie and MakeMeter, since one uses fills and the other pens.
template <class Graph>
void ApplyDial(Graph& graph, GraphFields& f)
{
    ApplyCommon(graph, f);
    graph.SetImage(f.imageKind, f.imageId);
    graph.SetPosition(f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height());
    graph.SetGeometry(f.centreX, f.centreY, f.radius, f.radius, f.zeroAngle, f.fullAngle);
    graph.SetOutlinePen(!f.outline, f.outline ? SolidPen(*f.outline) : QPen(Qt::NoPen));
    graph.SetBackFill(f.backFill);
    if (f.flags & GRAPHREC_SCRIPT)
        graph.SetScriptID(true, f.scriptId);
    // The ruler is tested as well as the flag, so SetRuler is not called with null when the scale
    // block gave no ruler.
    if ((f.flags & GRAPHREC_SCALE) && f.circular)
        graph.SetRuler(f.circular.release());
}

template <class T>
std::unique_ptr<CGraphic> MakePie(QPainter* dc, GraphFields& f, bool limitsFromDevices, bool bcd)
{
    auto graph = std::make_unique<CPieGraph<T>>(dc, f.depth, bcd, f.direction, limitsFromDevices,
                                                LimitOf<T>(f.minimum), LimitOf<T>(f.maximum));
    ApplyDial(*graph, f);
    graph->SetValueFill(f.valueFill);
    for (GraphFields::Case& entry : f.cases)
        graph->AddRange(entry.condition.release(), entry.fill);
    return graph;
}

template <class T>
std::unique_ptr<CGraphic> MakeMeter(QPainter* dc, GraphFields& f, bool limitsFromDevices, bool bcd)
{
    auto graph =
        std::make_unique<CMeterGaugeGraph<T>>(dc, f.depth, bcd, f.direction, limitsFromDevices,
                                              LimitOf<T>(f.minimum), LimitOf<T>(f.maximum));
    ApplyDial(*graph, f);
    // The base needle colour and the colour of each case go through the same SolidPen, so they
    // differ in nothing but colour.
    graph->SetNeedlePen(SolidPen(f.needle));
    for (GraphFields::Case& entry : f.cases)
        graph->AddRange(entry.condition.release(), SolidPen(entry.needle));
    return graph;
}

template <class T>
std::unique_ptr<CGraphic> MakeGraph(QPainter* dc, GraphFields& f)
{
    const bool limitsFromDevices = !(f.flags & GRAPHREC_CONSTANT_LIMITS);
    // BCD shares its unsigned storage type with plain values, so T alone cannot tell them apart
    // and the graph needs this mark. Type 0x23 gives uint32_t with bcd set, 0x22 gives uint32_t
    // without it.
    const bool bcd = (f.valueType & 0x0F) == 3;
    switch (f.kind) {
    case GraphKind::Bar: return MakeBar<T>(dc, f, limitsFromDevices, bcd);
    case GraphKind::Pie: return MakePie<T>(dc, f, limitsFromDevices, bcd);
    case GraphKind::Closed: return MakeClosed<T>(dc, f, limitsFromDevices, bcd);
    case GraphKind::Meter: return MakeMeter<T>(dc, f, limitsFromDevices, bcd);
    }
    return nullptr;
}

// The graph of the value type: 16-bit signed short, 16-bit unsigned or BCD
// unsigned short, and so on for 32 bits; float only at 32 bits.
std::unique_ptr<CGraphic> MakeTypedGraph(QPainter* dc, GraphFields& f)
{
    // The high half of the type gives the width and the low half the number form: 0x21 becomes
    // int32_t, 0x12 becomes uint16_t.
    const bool wide = (f.valueType >> 4) == 2;
    switch (f.valueType & 0x0F) {
    case 1: return wide ? MakeGraph<int32_t>(dc, f) : MakeGraph<int16_t>(dc, f);
    case 2:
    case 3: return wide ? MakeGraph<uint32_t>(dc, f) : MakeGraph<uint16_t>(dc, f);
    // Reached for every other low half. Types for which GraphValueWidth gives 0 were refused while
    // reading and do not get here.
    default: return MakeGraph<float>(dc, f);
    }
}

// Reads the record completely, then makes the graph and hands it to the parent. False does not
// mean that nothing was added: a record with a bad condition or an unknown shape adds its graph
// and still returns false.
bool BuildGraph(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> body,
                uint8_t subtype, GraphKind kind, bool* transparent)
{
    if (!parent)
        return false;
    GraphFields fields;
    fields.kind = kind;
    // Odd subtypes are the plate form, even ones the plain form.
    fields.plateForm = (subtype & 1) != 0;
    if (!GraphRecordReader(factory, parent, body, fields).Read())
        return false;
    // Only ever raised, never cleared, so a flag already set by the caller survives. It takes a
    // bar with neither an image nor a visible background fill.
    if (transparent && kind == GraphKind::Bar && fields.imageId == kNoImageId &&
        IsTransparentFill(fields.backFill))
        *transparent = true;
    std::unique_ptr<CGraphic> graph = MakeTypedGraph(parent->GetDrawDC(), fields);
    // The parent owns the graph only if Add accepts it; otherwise the unique_ptr keeps it and
    // deletes it on return.
    if (parent->Add(graph.get()))
        graph.release();
    return !fields.failed;
}

}  // namespace

// Leaves the reader just behind the background on success. On false the reader may have moved and
// out may be partly filled, so neither should be used further.
bool ReadGraphBackground(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record,
                         bool plateForm, bool unsignedPosition, GraphBackground& out)
{
    // Both forms of the background that carry a rectangle read it through this, so the choice
    // between signed and unsigned positions is made in one place.
    const auto readRect = [&] {
        if (!unsignedPosition)
            return ReadObjectRect(in);
        const uint16_t x = in.ReadU16();
        const uint16_t y = in.ReadU16();
        const uint16_t width = in.ReadU16();
        const uint16_t height = in.ReadU16();
        return QRect(x, y, width, height);
    };
    if (!plateForm) {
        out.kind = in.ReadU8();
        out.imageId = in.ReadU32();
        out.rect = readRect();
        return in.Ok();
    }
    out.kind = kVectorPicture;
    // A second reader looks ahead without moving in, because a plate record has to be parsed from
    // its first byte. Ok() is tested with the value, so a tail shorter than four bytes is not
    // taken for the marker.
    ByteReader peek(record.subspan(std::min(in.Pos(), record.size())));
    if (peek.ReadU32() == kNoImageId && peek.Ok()) {
        // The marker was only peeked at, so it is stepped over before the rectangle that follows
        // it.
        in.Skip(4);
        out.imageId = kNoImageId;
        out.rect = readRect();
        return in.Ok();
    }
    if (!ReadPlateRecord(factory, in, record, out.plate) || !out.plate)
        return false;
    out.imageId = out.plate->GetImageID();
    // A plate brings its own position and size, so no separate rectangle is read after it.
    out.rect = QRect(out.plate->GetX(), out.plate->GetY(), out.plate->GetWidth(),
                     out.plate->GetHeight());
    return true;
}

bool CGraphicFactory::_CreateIndirectGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                                 uint8_t subtype, bool& transparent)
{
    // Both subtypes of a pair go to the same builder, which gets the subtype passed on to tell
    // them apart. Only bars are given the transparent flag; the other kinds leave it as it was.
    switch (subtype) {
    case GRAPH_BAR:
    case GRAPH_BAR_RASTER: return _CreateBarGraphObject(parent, body, subtype, transparent);
    case GRAPH_PIE:
    case GRAPH_PIE_RASTER: return _CreatePieGraphObject(parent, body, subtype);
    case GRAPH_CLOSED:
    case GRAPH_CLOSED_RASTER: return _CreateClosedGraphObject(parent, body, subtype);
    case GRAPH_METER:
    case GRAPH_METER_RASTER: return _CreateMeterGaugeGraphObject(parent, body, subtype);
    case GRAPH_TREND:
    case GRAPH_TREND_RASTER: return _CreateTrendGraphObject(parent, body, subtype);
    case GRAPH_LOGTREND:
    case GRAPH_LOGTREND_RASTER: return _CreateLogTrendGraphObject(parent, body, subtype);
    default:
        // Scatter graphs take a whole range of subtypes, both ends included. Any subtype outside
        // the known ones returns false with nothing built.
        if (subtype >= GRAPH_SCATTER_FIRST && subtype <= GRAPH_SCATTER_LAST)
            return _CreateScatterGraphObject(parent, body, subtype);
        return false;
    }
}

bool CGraphicFactory::_CreateBarGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                            uint8_t subtype, bool& transparent)
{
    return BuildGraph(*this, parent, body, subtype, GraphKind::Bar, &transparent);
}

bool CGraphicFactory::_CreatePieGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                            uint8_t subtype)
{
    // A null flag pointer tells BuildGraph that this kind does not report transparency.
    return BuildGraph(*this, parent, body, subtype, GraphKind::Pie, nullptr);
}

bool CGraphicFactory::_CreateClosedGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                               uint8_t subtype)
{
    return BuildGraph(*this, parent, body, subtype, GraphKind::Closed, nullptr);
}

bool CGraphicFactory::_CreateMeterGaugeGraphObject(CGraphic* parent, std::span<const uint8_t> body,
                                                   uint8_t subtype)
{
    return BuildGraph(*this, parent, body, subtype, GraphKind::Meter, nullptr);
}

void CGraphicFactory::AddGraphRows(BuilderTable& table)
{
    table[OBJCAT_GRAPH] = [](CGraphicFactory& factory, const RecordArgs& args) {
        // The builder takes a reference, while the walk flag is an optional pointer. When there is
        // none this local receives the result, which is then dropped.
        bool unused = false;
        return factory._CreateIndirectGraphObject(args.screen, args.body, args.subtype,
                                                  args.walkFlag ? *args.walkFlag : unused);
    };
}
