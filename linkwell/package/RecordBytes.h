#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>

// Little-endian fields stored into a reply record the caller has sized.
namespace linkwell {

inline void PutU16(QByteArray& record, qsizetype offset, uint16_t value)
{
    record[offset] = char(value & 0xFF);
    record[offset + 1] = char(value >> 8);
}

inline void PutU32(QByteArray& record, qsizetype offset, uint32_t value)
{
    for (qsizetype i = 0; i < 4; ++i)
        record[offset + i] = char((value >> (8 * i)) & 0xFF);
}

inline void PutBytes(QByteArray& record, qsizetype offset, const QByteArray& bytes)
{
    std::copy(bytes.begin(), bytes.end(), record.begin() + offset);
}

}  // namespace linkwell
