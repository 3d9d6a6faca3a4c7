#pragma once

#include <cstdint>

// One record of a logging group's region: a 16-byte head and the values. Bit
// records carry one 64-bit mask of up to 64 values; word records carry the
// values one after the other, two or four bytes each. The document builder
// reads it; the test writer lays it out from the same offsets. All numbers
// are little-endian.
namespace logging_record {

constexpr unsigned kStateAt = 1;  // u8, the logging state in bits 6 and 7
constexpr unsigned kTimeAt = 2;   // six bytes: year - 2000, month, day, hour, minute, second
constexpr unsigned kTimeBytes = 6;
constexpr unsigned kValidityAt = 8;  // u64, bit n clear: value n is not valid
constexpr unsigned kValuesAt = 16;   // the values

// A bit record: the head and one u64 mask of values.
constexpr unsigned kBitRecordBytes = kValuesAt + 8;
constexpr unsigned kBitRecordValues = 64;

// The logging state in the state byte.
constexpr unsigned kStateShift = 6;

}  // namespace logging_record
