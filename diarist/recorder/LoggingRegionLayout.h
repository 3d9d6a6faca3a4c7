#pragma once

#include "kernit/backup/LoggingRecordLayout.h"

#include <cstdint>

// The logging archive region: the number of loggings and the project's
// synchronisation id, one 24-byte descriptor per logging id, then the record
// area that holds every logging's ring. Offsets are those of the whole
// battery-backed image; all numbers are little-endian.
namespace logging_region {

constexpr uint32_t kLoggingCountAt = 0x900;  // u16
constexpr uint32_t kSyncIdAt = 0x902;        // u64

// Descriptor of id k at kDescriptorBase + 24 x k (id 1 at 0x90A): ring start
// (relative to the record area), ring size, front and rear offsets inside the
// ring, total and current record counts; u32 each.
constexpr uint32_t kDescriptorBase = 0x8F2;
constexpr uint32_t kDescriptorBytes = 24;
constexpr uint32_t kRingStartAt = 0;
constexpr uint32_t kRingSizeAt = 4;
constexpr uint32_t kFrontAt = 8;
constexpr uint32_t kRearAt = 12;
constexpr uint32_t kTotalAt = 16;
constexpr uint32_t kCurrentAt = 20;

constexpr uint32_t kRecordAreaAt = 0xD00;
constexpr uint32_t kRegionEnd = 0x80900;
constexpr uint32_t kRecordAreaSize = kRegionEnd - kRecordAreaAt;

// Higher ids would put their descriptor into the record area.
constexpr unsigned kMaxLoggingId = 42;

constexpr uint32_t DescriptorOffset(unsigned id) { return kDescriptorBase + kDescriptorBytes * id; }

// A ring must lie wholly inside the record area, or its records would land in
// the next archive region.
constexpr bool RingFits(uint64_t start, uint64_t size) { return start + size <= kRecordAreaSize; }

// A record: byte 0 marks it written, byte 1 holds the status; the rest is
// laid out as the backup document reads it.
constexpr uint32_t kWrittenAt = 0;
constexpr uint8_t kWritten = 1;
constexpr uint8_t kStatusLogging = 0x80;
constexpr uint8_t kStatusCompleted = 0xC0;

// Logging types.
constexpr uint8_t kTypeBits = 1;
constexpr uint8_t kTypeWords16 = 2;
constexpr uint8_t kTypeWords32 = 3;

// Order argument of the readers.
constexpr uint8_t kAscending = 0;
constexpr uint8_t kDescending = 1;

// Status handed back for a refused index.
constexpr uint8_t kStatusRefused = 2;

}  // namespace logging_region
