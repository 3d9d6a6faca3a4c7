/*
 * Builds the byte image of an alarm history region for tests. The whole image is first laid down
 * as zeros, then each header and record field is written by seeking to its offset, so bytes that
 * no field covers stay zero. Records are placed in ring slots by their position in the vector.
 */
#include "testsupport/AlarmRegionWriter.h"

#include "platform/ByteWriter.h"

namespace testsupport {

namespace ar = alarm_region;

QByteArray AlarmRegion::Build() const
{
    // Keeps the modulo defined for a capacity of 0, while the image size still uses the real
    // capacity.
    const uint32_t slotCount = capacity ? capacity : 1;
    // The slot after the last record: with capacity 8, oldestSlot 6 and three records, slots 6, 7
    // and 0 are filled and this is 1. A full or an empty ring gives the oldest slot.
    const uint32_t newestSlot = uint32_t((oldestSlot + records.size()) % slotCount);
    platform::ByteWriter out;
    out.WriteZeros(ar::kRingStart + size_t(capacity) * ar::kRecordBytes);
    out.Seek(ar::kSignatureAt);
    out.WriteU16(signature);
    out.Seek(ar::kHeaderWordAt);
    out.WriteU16(headerWord);
    out.Seek(ar::kCountAt);
    out.WriteU32(count.value_or(uint32_t(records.size())));
    out.Seek(ar::kIdAt);
    out.WriteU64(id);
    out.Seek(ar::kOldestAt);
    out.WriteU32(oldestOffset.value_or(oldestSlot * ar::kRecordBytes));
    out.Seek(ar::kNewestAt);
    out.WriteU32(newestSlot * ar::kRecordBytes);
    for (size_t i = 0; i < records.size(); ++i) {
        const AlarmRecord& r = records[i];
        const size_t at = ar::kRingStart + ((oldestSlot + i) % slotCount) * ar::kRecordBytes;
        out.Seek(at + ar::kGroupIdAt);
        out.WriteU32(r.groupId);
        out.Seek(at + ar::kTextGroupAt);
        out.WriteU8(r.textGroup);
        out.Seek(at + ar::kTextIdAt);
        out.WriteU16(r.textId);
        out.Seek(at + ar::kFlagsAt);
        out.WriteU8(r.flags);
        out.Seek(at + ar::kNumberAt);
        out.WriteU32(r.number);
        out.Seek(at + ar::kOccurredAt);
        out.WriteBytes(r.occurred.data(), ar::kTimeBytes);
        out.Seek(at + ar::kCheckedAt);
        out.WriteBytes(r.checked.data(), ar::kTimeBytes);
        out.Seek(at + ar::kRestoredAt);
        out.WriteBytes(r.restored.data(), ar::kTimeBytes);
    }
    return out.Take();
}

}  // namespace testsupport
