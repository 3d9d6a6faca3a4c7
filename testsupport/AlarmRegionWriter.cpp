#include "testsupport/AlarmRegionWriter.h"

#include "platform/ByteWriter.h"

namespace testsupport {

QByteArray AlarmRegion::Build() const
{
    constexpr uint32_t kSlotBytes = 56;
    const uint32_t slotCount = capacity ? capacity : 1;
    const uint32_t newestSlot = uint32_t((oldestSlot + records.size()) % slotCount);
    platform::ByteWriter out;
    out.WriteU16(signature);
    out.WriteU16(headerWord);
    out.WriteU32(count.value_or(uint32_t(records.size())));
    out.WriteU64(id);
    out.WriteU32(oldestOffset.value_or(oldestSlot * kSlotBytes));
    out.WriteU32(newestSlot * kSlotBytes);
    out.WriteZeros(8);
    out.WriteZeros(size_t(capacity) * kSlotBytes);
    for (size_t i = 0; i < records.size(); ++i) {
        const AlarmRecord& r = records[i];
        out.Seek(32 + ((oldestSlot + i) % slotCount) * kSlotBytes);
        out.WriteU32(r.groupId);
        out.WriteZeros(9);
        out.WriteU8(r.textGroup);
        out.WriteU16(r.textId);
        out.WriteU8(r.flags);
        out.WriteZeros(3);
        out.WriteU32(r.number);
        out.WriteBytes(r.occurred.data(), 6);
        out.WriteZeros(2);
        out.WriteBytes(r.checked.data(), 6);
        out.WriteZeros(2);
        out.WriteBytes(r.restored.data(), 6);
    }
    return out.Take();
}

}  // namespace testsupport
