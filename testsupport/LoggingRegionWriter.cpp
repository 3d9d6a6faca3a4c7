/*
 * Builds the ring of record slots as a zero-filled block and seeks to each field's place in its
 * slot, so slots without a record and gaps between fields stay zero.
 */
#include "testsupport/LoggingRegionWriter.h"

#include "kernit/backup/LoggingRecordLayout.h"
#include "platform/ByteWriter.h"

namespace testsupport {

namespace lr = logging_record;

uint32_t LoggingRegion::EndOffset() const
{
    if (records.empty() || capacity == 0)
        return OldestOffset();
    // Adding 1 after the modulo keeps a newest record in the last slot from giving 0: with
    // capacity 8, oldestSlot 6 and 2 records, the result is 8 * recordSize.
    return uint32_t((oldestSlot + records.size() - 1) % capacity + 1) * recordSize;
}

QByteArray LoggingRegion::Build() const
{
    platform::ByteWriter out;
    out.WriteZeros(size_t(capacity) * recordSize);
    for (size_t i = 0; i < records.size() && capacity; ++i) {
        const LoggingRecord& r = records[i];
        const size_t at = ((oldestSlot + i) % capacity) * recordSize;
        out.Seek(at + lr::kStateAt);
        out.WriteU8(r.state);
        out.Seek(at + lr::kTimeAt);
        out.WriteBytes(r.time.data(), lr::kTimeBytes);
        out.Seek(at + lr::kValidityAt);
        out.WriteU64(r.validity);
        out.Seek(at + lr::kValuesAt);
        if (valueWidth == 1) {
            out.WriteU64(r.values.empty() ? 0 : uint64_t(r.values[0]));
            continue;
        }
        for (const int64_t value : r.values) {
            if (valueWidth == 2)
                out.WriteU16(uint16_t(value));
            else
                out.WriteU32(uint32_t(value));
        }
    }
    return out.Take();
}

}  // namespace testsupport
