#pragma once

#include <cstdint>

// The alarm history region as the panel keeps it: a 32-byte header and a ring
// of 56-byte records. The document builder reads it; the test writer lays it
// out from the same offsets. All numbers are little-endian.
namespace alarm_region {

constexpr uint16_t kSignature = 0x4B5A;

// The header.
constexpr unsigned kSignatureAt = 0;   // u16
constexpr unsigned kHeaderWordAt = 2;  // u16, changes when the region is started again
constexpr unsigned kCountAt = 4;       // u32, records in the ring
constexpr unsigned kIdAt = 8;          // u64
constexpr unsigned kOldestAt = 16;     // u32, byte offset of the oldest record in the ring
constexpr unsigned kNewestAt = 20;     // u32, byte offset just past the newest record
constexpr unsigned kSequenceAt = 24;   // u32, the last running number given
constexpr unsigned kRingStart = 32;    // the ring follows the header

// One record.
constexpr unsigned kRecordBytes = 56;
constexpr unsigned kGroupIdAt = 0;     // u32
constexpr unsigned kListIdAt = 4;      // u32
constexpr unsigned kAlarmIdAt = 8;     // u32
constexpr unsigned kNumberLowAt = 12;  // u8, the alarm number's low byte
constexpr unsigned kTextGroupAt = 13;  // u8
constexpr unsigned kTextIdAt = 14;     // u16
constexpr unsigned kFlagsAt = 16;      // u8, the flags below
constexpr unsigned kOccurCountAt = 17; // u16, how often the alarm occurred
constexpr unsigned kNumberHighAt = 19; // u8, the alarm number's high byte
constexpr unsigned kNumberAt = 20;     // u32, the alarm's running number
constexpr unsigned kOccurredAt = 24;   // six bytes each: year - 2000, month, day,
constexpr unsigned kCheckedAt = 32;    // hour, minute, second
constexpr unsigned kRestoredAt = 40;
constexpr unsigned kDeletedAt = 48;
constexpr unsigned kTimeBytes = 6;

// The record's flags.
constexpr uint8_t kOccurred = 0x01;
constexpr uint8_t kChecked = 0x02;
constexpr uint8_t kRestored = 0x04;
constexpr uint8_t kHidden = 0x08;
constexpr uint8_t kUntraceable = 0x10;

}  // namespace alarm_region
