#pragma once

#include "diarist/factory/LoggingRecordHead.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace testsupport {

// One logging record, laid out field by field as the logging factory reads it.
QByteArray LoggingRecordBytes(const LoggingRecordHead& head);

// The body of the logging section: the synchronisation id and the records.
QByteArray LoggingSectionBody(uint64_t syncId, const std::vector<LoggingRecordHead>& records);

// A whole logging.dat: the section head (code 0xFF09, content word 1, the
// record count) and the body.
QByteArray LoggingEngineFile(uint64_t syncId, const std::vector<LoggingRecordHead>& records);

}  // namespace testsupport
