#pragma once

#include "include/EngineSections.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace testsupport {

// One engine file of the project data folder: the 8-byte head (section code,
// content word, record count) and the body, which the engine that owns the
// code lays out. A content word of 0 says the project has no such engine.
struct EngineFile {
    uint16_t code = 0;
    uint32_t content = 1;
    uint16_t count = 0;
    QByteArray body;
};
QByteArray WriteEngineFile(const EngineFile& file);

// The name of the file that carries a section code ("recipe.dat", ...);
// empty for a code no engine file carries.
QString EngineFileName(uint16_t code);

// The seven engine codes in the order the files load.
std::vector<uint16_t> EngineCodesInLoadOrder();

// A body of records that each start with their own 16-bit length (the length
// counts the bytes after it): the shape the manager's tests and the fuzz
// target give their stand-in engines, which read record by record.
QByteArray WriteLengthRecords(const std::vector<QByteArray>& records);

}  // namespace testsupport
