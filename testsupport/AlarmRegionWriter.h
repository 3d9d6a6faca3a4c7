#pragma once

#include "kernit/backup/AlarmRecordLayout.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// One alarm history record (kernit/backup/AlarmRecordLayout.h).
struct AlarmRecord {
    uint32_t groupId = 0;
    uint8_t textGroup = 0;
    uint16_t textId = 0;
    uint8_t flags = alarm_region::kOccurred;  // alarm_region::kOccurred, kChecked, ...
    uint32_t number = 0;
    std::array<uint8_t, 6> occurred{};  // year - 2000, month, day, hour, minute, second
    std::array<uint8_t, 6> checked{};
    std::array<uint8_t, 6> restored{};
};

// The alarm history region image: its 32-byte header and a ring of `capacity`
// records, the oldest in slot `oldestSlot`, later ones following and wrapping
// to slot 0. Fields left unset are computed; set them to write broken images.
struct AlarmRegion {
    uint16_t signature = alarm_region::kSignature;
    uint16_t headerWord = 1;
    uint64_t id = 1;
    uint32_t capacity = 8;
    uint32_t oldestSlot = 0;
    std::vector<AlarmRecord> records;
    std::optional<uint32_t> count;
    std::optional<uint32_t> oldestOffset;

    QByteArray Build() const;
};

}  // namespace testsupport
