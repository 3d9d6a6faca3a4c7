#pragma once

#include "kernit/backup/LoggingRecordLayout.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

// One logging record: state byte, time, validity mask and values (for bit
// records the values are one 64-bit mask in values[0]).
struct LoggingRecord {
    uint8_t state = 0x40;
    std::array<uint8_t, 6> time{};  // year - 2000, month, day, hour, minute, second
    uint64_t validity = ~uint64_t(0);
    std::vector<int64_t> values;
};

// A logging group's record region: `capacity` records of `recordSize` bytes,
// the oldest in slot `oldestSlot`, later ones following and wrapping to slot 0.
struct LoggingRegion {
    uint32_t recordSize = logging_record::kBitRecordBytes;
    uint32_t valueWidth = 1;  // 1 for bit records, 2 or 4 for word records
    uint32_t capacity = 8;
    uint32_t oldestSlot = 0;
    std::vector<LoggingRecord> records;

    QByteArray Build() const;
    uint32_t OldestOffset() const { return oldestSlot * recordSize; }
    // The offset just past the newest record.
    uint32_t EndOffset() const;
};

}  // namespace testsupport
