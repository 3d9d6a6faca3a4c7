#include "testsupport/GraphRecordWriter.h"

#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

using platform::ByteWriter;

constexpr uint8_t kGraphCategory = 11;

void WriteFill(ByteWriter& out, const GraphFillBlock& fill)
{
    out.WriteU8(fill.style);
    out.WriteU32(fill.color2);
    out.WriteU32(fill.color1);
}

uint8_t FlagsOf(const GraphRecord& record, bool dial)
{
    uint8_t flags = record.flags & 0x30;
    flags |= record.offset ? 0x01 : 0;
    flags |= record.scriptId ? 0x02 : 0;
    flags |= record.constantLimits ? 0x04 : 0;
    flags |= (dial ? bool(record.circularScale) : bool(record.straightScale)) ? 0x08 : 0;
    flags |= record.triggerKind ? 0x40 : 0;
    flags |= record.outline ? 0 : 0x80;
    return flags;
}

void WriteBackground(ByteWriter& out, const GraphRecord& record)
{
    if (record.subtype % 2 == 0) {
        WriteBackgroundImage(out, record.imageKind, record.imageId, record.x, record.y,
                             record.width, record.height);
        return;
    }
    if (record.plate.imageId != 0xFFFFFFFFu) {
        WriteWmfPlate(out, record.plate);
        return;
    }
    out.WriteU32(0xFFFFFFFFu);
    out.WriteI16(record.x);
    out.WriteI16(record.y);
    out.WriteU16(record.width);
    out.WriteU16(record.height);
}

}  // namespace

QByteArray WriteGraphBody(const GraphRecord& record)
{
    const uint8_t kind = uint8_t((record.subtype + 1) / 2);  // 1 bar, 2 pie, 3 closed, 4 meter
    const bool dial = kind == 2 || kind == 4;
    const uint8_t flags = FlagsOf(record, dial);
    ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    out.WriteU8(flags);
    out.WriteU8(record.valueType);
    out.WriteU8(record.direction);
    out.WriteU8(record.shape);
    if (record.triggerKind) {
        out.WriteU8(*record.triggerKind);
        out.WriteBytes(record.triggerRecord.constData(), size_t(record.triggerRecord.size()));
    }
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
        if (record.shape == 1 || record.shape == 2) {
            out.WriteI16(record.shapeX);
            out.WriteI16(record.shapeY);
            out.WriteI16(record.shapeWidth);
            out.WriteI16(record.shapeHeight);
        } else if (record.shape == 3 || record.shape == 4) {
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
    if (kind == 4) {
        WriteFill(out, {});
        out.WriteU32(record.needle);
    } else {
        WriteFill(out, record.valueFill);
    }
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

}  // namespace testsupport
