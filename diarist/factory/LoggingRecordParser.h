#pragma once

#include "diarist/factory/LoggingRecordHead.h"

#include <cstddef>
#include <cstdint>

// Reads one logging record of at most `available` bytes into head. False
// (with a debug-log line) when the record runs past them; consumed is then 0.
bool ParseLoggingRecord(const uint8_t* record, size_t available, LoggingRecordHead& head, size_t& consumed);
