/*
 * Writes the binary bodies of four kinds of graph object: plain graphs, trends, scatter graphs and
 * logged trends. Each body writer first works out its flags from the optional fields that are set,
 * then appends the fields in a fixed order, so the flags tell a reader which fields follow. Shared
 * helpers write fills, pens, ranges and backgrounds. The object functions wrap the finished body
 * with the graph category and the record's subtype. A flag and the matching write have to change
 * together, or everything after that field is misread.
 */
#include "testsupport/GraphRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kGraphCategory = 11;

void WriteFill(ByteWriter& out, const GraphFillBlock& fill)
{
    // The second colour goes out before the first; the block is 9 bytes.
    out.WriteU8(fill.style);
    out.WriteU32(fill.color2);
    out.WriteU32(fill.color1);
}

uint8_t FlagsOf(const GraphRecord& record, bool dial)
{
    // Bits 4 and 5 are the caller's; the others are worked out here, so they agree with the fields
    // that WriteGraphBody writes. Caller flags of 0xFF with a script and no other optional field
    // give 0x30 + 0x02 + 0x80 = 0xB2.
    uint8_t flags = record.flags & 0x30;
    flags |= record.offset ? 0x01 : 0;
    flags |= record.scriptId ? 0x02 : 0;
    flags |= record.constantLimits ? 0x04 : 0;
    // The bit follows the ruler that fits the shape: a straight scale set on a dial is neither
    // flagged nor written.
    flags |= (dial ? bool(record.circularScale) : bool(record.straightScale)) ? 0x08 : 0;
    flags |= record.triggerKind ? 0x40 : 0;
    // This bit is inverted: set means that no outline colour follows.
    flags |= record.outline ? 0 : 0x80;
    return flags;
}

// The even subtype of a pair writes a direct image reference, the odd one
// an image plate, or the bare rectangle when the plate has no image.
void WriteBackgroundBlock(ByteWriter& out, uint8_t subtype, uint8_t imageKind, uint32_t imageId,
                          const PlateRecord& plate, int16_t x, int16_t y, uint16_t width,
                          uint16_t height)
{
    if (subtype % 2 == 0) {
        WriteBackgroundImage(out, imageKind, imageId, x, y, width, height);
        return;
    }
    // With an image, the plate record is written by itself and the position and size arguments are
    // ignored.
    if (plate.imageId != 0xFFFFFFFFu) {
        WriteWmfPlate(out, plate);
        return;
    }
    out.WriteU32(0xFFFFFFFFu);
    out.WriteI16(x);
    out.WriteI16(y);
    out.WriteU16(width);
    out.WriteU16(height);
}

void WriteBackground(ByteWriter& out, const GraphRecord& record)
{
    WriteBackgroundBlock(out, record.subtype, record.imageKind, record.imageId, record.plate,
                         record.x, record.y, record.width, record.height);
}

}  // namespace

QByteArray WriteGraphBody(const GraphRecord& record)
{
    // Subtypes go in pairs: 1 and 2 give kind 1, 3 and 4 give 2, up to 7 and 8, which give 4.
    const uint8_t kind = uint8_t((record.subtype + 1) / 2);  // 1 bar, 2 pie, 3 closed, 4 meter
    const bool dial = kind == 2 || kind == 4;
    const uint8_t flags = FlagsOf(record, dial);
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(flags);
    out.WriteU8(record.valueType);
    out.WriteU8(record.direction);
    out.WriteU8(record.shape);
    // The trigger bytes go out as given, and only together with a kind; without one they are
    // dropped here.
    if (record.triggerKind) {
        out.WriteU8(*record.triggerKind);
        out.WriteBytes(record.triggerRecord.constData(), size_t(record.triggerRecord.size()));
    }
    // Both forms stand in the same place, but two constants take 8 bytes and two device codes 16,
    // so a reader needs flag 0x04 to step over them.
    if (record.constantLimits) {
        out.WriteU32(record.constantLimits->first);
        out.WriteU32(record.constantLimits->second);
    } else {
        WriteDeviceCode(out, record.maxDevice, false);
        WriteDeviceCode(out, record.minDevice, false);
    }
    WriteDeviceCode(out, record.value, false);
    if (record.offset)
        WriteDeviceCode(out, *record.offset, false);
    WriteBackground(out, record);
    // The geometry has no flag of its own. Dials take five 16-bit fields and the others four, so a
    // reader has to know the subtype to find what follows.
    if (dial) {
        out.WriteI16(record.centreX);
        out.WriteI16(record.centreY);
        out.WriteU16(record.radius);
        out.WriteU16(record.zeroAngle);
        out.WriteU16(record.fullAngle);
    } else {
        out.WriteI16(record.areaX);
        out.WriteI16(record.areaY);
        out.WriteU16(record.areaWidth);
        out.WriteU16(record.areaHeight);
    }
    if (record.outline)
        out.WriteU32(*record.outline);
    WriteFill(out, record.backFill);
    if (kind == 3) {
        // Only kind 3 has shape data: a rectangle for shapes 1 and 2, points for 3 and 4, and
        // nothing for other values.
        if (record.shape == 1 || record.shape == 2) {
            out.WriteI16(record.shapeX);
            out.WriteI16(record.shapeY);
            out.WriteI16(record.shapeWidth);
            out.WriteI16(record.shapeHeight);
        } else if (record.shape == 3 || record.shape == 4) {
            // Shape 3 writes its points without a count, so the record does not say how many there
            // are; the caller has to supply the number its reader expects.
            if (record.shape == 4)
                out.WriteU8(uint8_t(record.points.size()));
            for (const auto& [px, py] : record.points) {
                out.WriteI16(px);
                out.WriteI16(py);
            }
        }
    }
    if (record.scriptId)
        out.WriteU16(*record.scriptId);
    if (!dial && record.straightScale)
        WriteStraightRuler(out, *record.straightScale);
    if (dial && record.circularScale) {
        const auto& scale = *record.circularScale;
        WriteCircularRuler(out, scale.flags, scale.kind, scale.divisions, scale.color,
                           scale.length);
    }
    // A meter puts a default fill where the value fill would be and adds the needle word, making
    // this block 13 bytes instead of 9. The cases below follow the same rule.
    if (kind == 4) {
        WriteFill(out, {});
        out.WriteU32(record.needle);
    } else {
        WriteFill(out, record.valueFill);
    }
    // caseCount replaces the announced number but not the loop: with two cases and a caseCount of
    // 5, the byte says 5 and two entries follow.
    out.WriteU8(record.caseCount.value_or(uint8_t(record.cases.size())));
    for (const GraphCase& entry : record.cases) {
        out.WriteU8(0);
        WriteRange(out, entry.condition);
        if (kind == 4) {
            WriteFill(out, {});
            out.WriteU32(entry.needle);
        } else {
            WriteFill(out, entry.fill);
        }
    }
    return out.Take();
}

ObjectRecord GraphObject(const GraphRecord& record)
{
    return ObjectRecord(kGraphCategory, record.subtype, WriteGraphBody(record));
}

namespace {

void WriteRangeBlock(ByteWriter& out, const GraphRangeBlock& range)
{
    // Nothing written here tells which form was used. The caller must record it, in a flag bit or
    // a leading byte.
    if (range.constants) {
        out.WriteU32(range.constants->first);
        out.WriteU32(range.constants->second);
    } else {
        WriteDeviceCode(out, range.maxDevice, false);
        WriteDeviceCode(out, range.minDevice, false);
    }
}

void WritePen(ByteWriter& out, const GraphPen& pen)
{
    out.WriteU8(pen.style);
    out.WriteU8(pen.width);
    out.WriteU32(pen.color);
}

uint16_t TrendOption(const TrendRecord& r)
{
    // The bits mirror the optional fields tested in WriteTrendBody: a drop count plus lines gives
    // 0x05.
    uint16_t option = 0;
    option |= r.dropCount ? 0x01 : 0;
    option |= r.limitDevices ? 0x02 : 0;
    option |= r.lines ? 0x04 : 0;
    option |= r.triggerKind ? 0x08 : 0;
    option |= r.periodDevice ? 0x10 : 0;
    option |= r.ownRanges ? 0x20 : 0;
    return option;
}

void WriteLimit(ByteWriter& out, const TrendRecord& r, uint32_t value, const CDeviceInfo& device)
{
    // One option bit covers both limits, so high and low are either both devices or both
    // constants.
    if (r.limitDevices)
        WriteDeviceCode(out, device, false);
    else
        out.WriteU32(value);
}

}  // namespace

QByteArray WriteTrendBody(const TrendRecord& r)
{
    const uint16_t option = TrendOption(r);
    // An option word of zero is left out unless writeOption forces it; flag 0x10 tells the reader
    // whether the word is there.
    const bool hasOption = option != 0 || r.writeOption;
    const bool high = bool(r.high);
    const bool low = bool(r.low);
    uint8_t flags = 0;
    flags |= r.offset ? 0x01 : 0;
    flags |= r.option2 ? 0x02 : 0;
    // With own ranges the shared range is not written, so its constants bit stays clear and the
    // series say which form they use.
    flags |= (!r.ownRanges && r.range.constants) ? 0x04 : 0;
    flags |= r.scale ? 0x08 : 0;
    flags |= hasOption ? 0x10 : 0;
    flags |= high ? 0x20 : 0;
    flags |= low ? 0x40 : 0;
    flags |= r.frameColor ? 0 : 0x80;
    ByteWriter out;
    WriteObjectHead(out, r.id, r.depth);
    out.WriteU8(flags);
    if (hasOption)
        out.WriteU16(option);
    out.WriteU8(r.format);
    out.WriteU8(r.direction);
    out.WriteU8(r.seriesCount.value_or(uint8_t(r.series.size())));
    if (r.dropCount)
        out.WriteU16(*r.dropCount);
    if (r.triggerKind)
        out.WriteU8(*r.triggerKind);
    // Unlike in WriteGraphBody, these bytes do not depend on the kind. Leave them empty when no
    // kind is set, or they shift the fields after them with no flag to show it.
    out.WriteBytes(r.triggerRecord.constData(), size_t(r.triggerRecord.size()));
    if (!r.ownRanges)
        WriteRangeBlock(out, r.range);
    if (r.offset)
        WriteDeviceCode(out, *r.offset, false);
    // Subtype 9 is the plate form. With an image the plate stands alone; without one, the all-ones
    // ID and the rectangle replace it. Other subtypes write an image kind and ID before the same
    // rectangle.
    if (r.subtype == 9 && r.plate.imageId != 0xFFFFFFFFu) {
        WriteWmfPlate(out, r.plate);
    } else {
        if (r.subtype == 9) {
            out.WriteU32(0xFFFFFFFFu);
        } else {
            out.WriteU8(r.imageKind);
            out.WriteU32(r.imageId);
        }
        out.WriteU16(r.x);
        out.WriteU16(r.y);
        out.WriteU16(r.width);
        out.WriteU16(r.height);
    }
    out.WriteI16(r.plotX);
    out.WriteI16(r.plotY);
    out.WriteU16(r.plotWidth);
    out.WriteU16(r.plotHeight);
    if (r.frameColor)
        out.WriteU32(*r.frameColor);
    WriteFill(out, r.fill);
    // Option bit 0x10 tells the forms apart: 8 bytes for a device code, 2 for a fixed period.
    if (r.periodDevice)
        WriteDeviceCode(out, *r.periodDevice, false);
    else
        out.WriteU16(r.period);
    out.WriteU16(r.sampleCount);
    // Setting r.high is what switches the limit on. With limitDevices its number is not written,
    // and highDevice goes out instead; low works the same way.
    if (high)
        WriteLimit(out, r, r.high.value_or(0), r.highDevice);
    if (low)
        WriteLimit(out, r, r.low.value_or(0), r.lowDevice);
    for (const TrendSeriesRecord& series : r.series) {
        WriteDeviceCode(out, series.source, false);
        if (r.ownRanges) {
            // The leading byte says how to read this series' range: 1 for constants, 0 for
            // devices.
            out.WriteU8(series.ownRange.constants ? 1 : 0);
            WriteRangeBlock(out, series.ownRange);
        }
        WritePen(out, series.pen);
        // The colours follow the limits in the head, so the length of a series block depends on
        // flags read much earlier.
        if (high)
            out.WriteU32(series.highColor);
        if (low)
            out.WriteU32(series.lowColor);
    }
    // An empty list still sets its option bit and writes a zero count; an unset one writes
    // nothing.
    if (r.lines) {
        out.WriteU8(uint8_t(r.lines->size()));
        for (const TrendLineRecord& line : *r.lines) {
            // The label bit adds no bytes to the entry; the device bit selects which value form
            // follows.
            out.WriteU8(uint8_t((line.device ? 0x01 : 0) | (line.label ? 0x04 : 0)));
            if (line.device)
                WriteDeviceCode(out, *line.device, false);
            else
                out.WriteU32(line.value);
            WritePen(out, line.pen);
        }
    }
    if (r.option2)
        out.WriteU16(*r.option2);
    if (r.scale)
        WriteStraightRuler(out, *r.scale);
    return out.Take();
}

ObjectRecord TrendObject(const TrendRecord& record)
{
    return ObjectRecord(kGraphCategory, record.subtype, WriteTrendBody(record));
}

namespace {

void WriteSegmentBlock(ByteWriter& out, uint8_t scatterFlags, const ScatterSegmentBlock& b)
{
    WriteRangeBlock(out, b.range);
    // Bit 0 of the graph's flags leaves out the X range. SeriesFlags tests the same bit before it
    // reports X constants.
    if (!(scatterFlags & 0x01))
        WriteRangeBlock(out, b.xRange);
    if (b.point) {
        out.WriteU8(b.point->first);
        out.WriteU8(b.point->second);
        out.WriteU32(b.pointColor);
    }
    if (b.line)
        WritePen(out, *b.line);
    if (b.limits)
        for (uint32_t word : *b.limits)
            out.WriteU32(word);
}

uint16_t SeriesFlags(uint8_t subtype, uint8_t scatterFlags, const ScatterSeriesRecord& s)
{
    const bool logged = subtype == 19 || subtype == 20;
    // The mask clears the seven bits that are set again below, so 0xFFFF from the caller keeps
    // 0x93F1.
    uint16_t flags = s.flags & ~uint16_t(0x6C0E);
    // For subtypes 19 and 20 this bit marks a series without an item list, the case in which
    // WriteScatterBody writes no items.
    flags |= (logged && !s.items) ? 0x2000 : 0;
    flags |= s.segment.point ? 0x0002 : 0;
    flags |= s.segment.line ? 0x0004 : 0;
    flags |= s.segment.limits ? 0x0008 : 0;
    flags |= s.segment.range.constants ? 0x0400 : 0;
    flags |= (!(scatterFlags & 0x01) && s.segment.xRange.constants) ? 0x0800 : 0;
    // Logged series write no device codes, so an offset set on one is ignored here as well.
    flags |= (!logged && s.offset) ? 0x4000 : 0;
    return flags;
}

}  // namespace

QByteArray WriteScatterBody(const ScatterRecord& r)
{
    // Bits 0x02, 0x04 and 0x80 are worked out below. The caller's 0x01 and 0x40 pass through and
    // decide whether X ranges and count devices are written.
    uint8_t flags = r.flags & ~uint8_t(0x86);
    flags |= r.scale ? 0x02 : 0;
    flags |= r.outline ? 0 : 0x04;
    uint16_t second = 0;
    // Either field switches on the whole trigger block. An option alone brings a kind of 1, and a
    // kind alone brings an option of 0 at the end of the body.
    second |= (r.triggerKind || r.option) ? 0x01 : 0;
    second |= r.lines ? 0x02 : 0;
    flags |= second ? 0x80 : 0;
    ByteWriter out;
    WriteObjectHead(out, r.id, r.depth);
    out.WriteU8(flags);
    // The word is present only when it is not zero, as bit 0x80 of the flags reports.
    if (second)
        out.WriteU16(second);
    out.WriteU8(r.orientation);
    out.WriteU16(r.sampleCount);
    out.WriteU8(uint8_t(r.series.size()));
    out.WriteU32(0);
    if (r.scale)
        WriteStraightRuler(out, *r.scale);
    if (second & 0x01) {
        out.WriteU8(r.triggerKind.value_or(1));
        out.WriteBytes(r.triggerRecord.constData(), size_t(r.triggerRecord.size()));
    }
    WriteBackgroundBlock(out, r.subtype, r.imageKind, r.imageId, r.plate, r.x, r.y, r.width, r.height);
    out.WriteU16(r.plotX);
    out.WriteU16(r.plotY);
    out.WriteU16(r.plotWidth);
    out.WriteU16(r.plotHeight);
    if (r.outline)
        out.WriteU32(*r.outline);
    WriteFill(out, r.fill);
    out.WriteU32(0);
    for (const ScatterSeriesRecord& s : r.series) {
        out.WriteU16(s.id);
        // The caller's flags can be passed because the bit tested by the helper, 0x01, reaches the
        // written byte unchanged.
        out.WriteU16(SeriesFlags(r.subtype, r.flags, s));
        out.WriteU32(0);
        out.WriteU8(s.valueType);
        out.WriteU16(s.pointCount);
        // The logged subtypes name their data by item numbers; the others give device codes in the
        // order command, count, offset, value.
        if (r.subtype == 19 || r.subtype == 20) {
            if (s.items)
                for (uint16_t item : *s.items)
                    out.WriteU16(item);
        } else {
            WriteDeviceCode(out, s.command, false);
            // The flag alone decides, so countDevice is written even if the caller left it at its
            // default.
            if (r.flags & 0x40)
                WriteDeviceCode(out, s.countDevice, false);
            if (s.offset)
                WriteDeviceCode(out, *s.offset, false);
            WriteDeviceCode(out, s.value, false);
        }
        WriteSegmentBlock(out, r.flags, s.segment);
    }
    if (r.lines) {
        out.WriteU8(uint8_t(r.lines->size()));
        for (const ScatterLineRecord& line : *r.lines) {
            out.WriteU8(line.kind);
            // The kind byte goes out as given, and its bit 0 selects the value form: set kind and
            // device together.
            if (line.kind & 0x01)
                WriteDeviceCode(out, line.device, false);
            else
                out.WriteU32(line.value);
            WritePen(out, line.pen);
        }
    }
    // This closes the trigger block opened before the background, so the two conditions must stay
    // the same.
    if (second & 0x01)
        out.WriteU16(r.option.value_or(0));
    return out.Take();
}

QByteArray WriteLogTrendBody(const LogTrendRecord& r)
{
    // Bits 0, 12 and 13 come from the caller and the rest from the fields. Bit 13 (0x2000) makes
    // both limits device codes.
    uint16_t flags = r.flags & 0x3001;
    flags |= r.scriptId ? 0x0002 : 0;
    flags |= (!r.ownRanges && r.range.constants) ? 0x0004 : 0;
    flags |= r.scale ? 0x0008 : 0;
    flags |= r.countDevice ? 0x0010 : 0;
    flags |= r.upper ? 0x0020 : 0;
    flags |= r.lower ? 0x0040 : 0;
    flags |= r.outline ? 0 : 0x0080;
    // The first series decides for all of them; a show device set only on a later series is not
    // written.
    flags |= (!r.series.empty() && r.series.front().showDevice) ? 0x0100 : 0;
    flags |= r.lines ? 0x0200 : 0;
    flags |= r.cursor ? 0x0400 : 0;
    // A cursor device counts only with a cursor pen, matching the nested write below.
    flags |= (r.cursor && r.cursorDevice) ? 0x0800 : 0;
    flags |= r.triggerKind ? 0x4000 : 0;
    flags |= r.ownRanges ? 0x8000 : 0;
    const bool limitDevices = flags & 0x2000;
    const auto writeValue = [&](ByteWriter& out, uint32_t value, const CDeviceInfo& device) {
        if (limitDevices)
            WriteDeviceCode(out, device, false);
        else
            out.WriteU32(value);
    };
    ByteWriter out;
    WriteObjectHead(out, r.id, r.depth);
    out.WriteU16(flags);
    out.WriteU8(r.valueType);
    out.WriteU8(0);
    out.WriteU8(r.orientation);
    out.WriteU8(r.seriesCount.value_or(uint8_t(r.series.size())));
    // Own ranges bring an extra word here, which flag 0x8000 announces.
    if (r.ownRanges)
        out.WriteU16(0x0001);
    if (r.triggerKind)
        out.WriteU8(*r.triggerKind);
    // Written whether or not a kind is set, as in WriteTrendBody, so keep it empty without one.
    out.WriteBytes(r.triggerRecord.constData(), size_t(r.triggerRecord.size()));
    if (!r.ownRanges)
        WriteRangeBlock(out, r.range);
    WriteBackgroundBlock(out, r.subtype, r.imageKind, r.imageId, r.plate, r.x, r.y, r.width, r.height);
    out.WriteI16(r.plotX);
    out.WriteI16(r.plotY);
    out.WriteU16(r.plotWidth);
    out.WriteU16(r.plotHeight);
    if (r.outline)
        out.WriteU32(*r.outline);
    WriteFill(out, r.fill);
    out.WriteU32(0);
    if (r.cursor) {
        WritePen(out, *r.cursor);
        if (r.cursorDevice)
            WriteDeviceCode(out, *r.cursorDevice, false);
    }
    out.WriteU16(r.logging);
    out.WriteU16(r.step);
    // Flag 0x0010 separates the two forms: a device code of 8 bytes or a fixed count of 2.
    if (r.countDevice)
        WriteDeviceCode(out, *r.countDevice, false);
    else
        out.WriteU16(r.samples);
    // A set upper enables the limit even when devices are in use; its number is then ignored and
    // upperDevice is written.
    if (r.upper)
        writeValue(out, *r.upper, r.upperDevice);
    if (r.lower)
        writeValue(out, *r.lower, r.lowerDevice);
    for (const LogTrendSeriesRecord& s : r.series) {
        out.WriteU16(s.item);
        if (r.ownRanges) {
            out.WriteU8(s.ownRange.constants ? 1 : 0);
            WriteRangeBlock(out, s.ownRange);
        }
        WritePen(out, s.pen);
        if (r.upper)
            out.WriteU32(s.upperColor);
        if (r.lower)
            out.WriteU32(s.lowerColor);
        // Once the flag is set, a reader expects a code in every series, so one without a device
        // gets a default code to hold the place.
        if (flags & 0x0100)
            WriteDeviceCode(out, s.showDevice.value_or(CDeviceInfo{}), false);
    }
    if (r.lines) {
        out.WriteU8(uint8_t(r.lines->size()));
        for (const ScatterLineRecord& line : *r.lines) {
            out.WriteU8(line.kind);
            if (line.kind & 0x01)
                WriteDeviceCode(out, line.device, false);
            else
                out.WriteU32(line.value);
            WritePen(out, line.pen);
        }
    }
    // The script comes before the scale here, and both close the body; the scatter body has its
    // scale near the front instead.
    if (r.scriptId)
        out.WriteU16(*r.scriptId);
    if (r.scale)
        WriteStraightRuler(out, *r.scale);
    return out.Take();
}

ObjectRecord LogTrendObject(const LogTrendRecord& record)
{
    return ObjectRecord(kGraphCategory, record.subtype, WriteLogTrendBody(record));
}

ObjectRecord ScatterObject(const ScatterRecord& record)
{
    return ObjectRecord(kGraphCategory, record.subtype, WriteScatterBody(record));
}

}  // namespace testsupport
