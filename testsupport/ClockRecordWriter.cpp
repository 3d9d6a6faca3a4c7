/*
 * Serializes a clock record and wraps it as a screen object of the clock category. The body is
 * written front to back, and its variable parts depend on three things: the optional trigger kind,
 * the source kind and the subtype. Those values must agree with the fields the caller fills in,
 * since fields of a form that is not chosen are silently left out.
 */
#include "testsupport/ClockRecordWriter.h"

namespace testsupport {

namespace {

constexpr uint8_t kClockCategory = 6;
constexpr uint8_t kFlagTriggerKind = 0x20;

}  // namespace

QByteArray WriteClockBody(const ClockRecord& record)
{
    platform::ByteWriter out;
    WriteObjectHead(out, record.id, record.depth);
    // The caller's trigger bit is dropped and derived anew: the default 0xC4 becomes 0xE4 once a
    // trigger kind is set.
    const uint8_t flags = uint8_t(record.flags & ~kFlagTriggerKind) | (record.triggerKind ? kFlagTriggerKind : 0);
    out.WriteU8(flags);
    out.WriteU8(record.sourceKind);
    if (record.triggerKind) {
        out.WriteU8(*record.triggerKind);
        out.WriteBytes(record.triggerRecord.constData(), size_t(record.triggerRecord.size()));
    }
    if (record.sourceKind >= 5) {
        out.WriteU16(record.partnerHigh);
        out.WriteU32(record.partnerLow);
        out.WriteU16(0);
    }
    if (record.subtype == 1) {
        WriteWmfPlate(out, record.plate);
    } else {
        out.WriteU8(record.imageKind);
        out.WriteU32(record.imageId);
        // The image rectangle exists only for a real image id; 0xFFFFFFFF is followed directly by
        // the date form.
        if (record.imageId != 0xFFFFFFFFu) {
            out.WriteI16(record.imageX);
            out.WriteI16(record.imageY);
            out.WriteU16(record.imageWidth);
            out.WriteU16(record.imageHeight);
        }
    }
    out.WriteU8(record.dateForm);
    out.WriteU8(record.timeForm);
    out.WriteI16(record.x);
    out.WriteI16(record.y);
    out.WriteU16(record.width);
    out.WriteU16(record.height);
    WriteTextPropDirect(out, record.text);
    return out.Take();
}

ObjectRecord ClockObject(const ClockRecord& record)
{
    return ObjectRecord(kClockCategory, record.subtype, WriteClockBody(record));
}

}  // namespace testsupport
