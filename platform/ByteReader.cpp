/*
 * Holds the reads that are more than one inline load. Each checks the room left before it touches
 * the buffer and moves the position only on success. The text reads build on the smaller ones, so
 * a failed count read makes the text read after it fail too.
 */
#include "platform/ByteReader.h"

#include <cstring>
#include <limits>

namespace platform {

bool ByteReader::NeedItems(uint64_t count, size_t itemSize)
{
    if (m_failed)
        return false;
    // Dividing avoids a product that could wrap: with 11 bytes left, 5 items of 2 bytes fit and 6
    // fail.
    if (itemSize != 0 && count > (m_size - m_pos) / itemSize) {
        m_failed = true;
        return false;
    }
    return true;
}

float ByteReader::ReadF32()
{
    uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double ByteReader::ReadF64()
{
    uint64_t bits = ReadU64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool ByteReader::ReadBytes(void* out, size_t n)
{
    if (!Need(n)) {
        if (out && n)
            std::memset(out, 0, n);
        return false;
    }
    if (n)
        std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
}

std::span<const uint8_t> ByteReader::Take(size_t n)
{
    if (!Need(n))
        return {};
    // The view borrows the reader's buffer and must not outlive it.
    std::span<const uint8_t> s(m_data + m_pos, n);
    m_pos += n;
    return s;
}

QString ByteReader::ReadUtf16(size_t units)
{
    if (!NeedItems(units, 2))
        return {};
    // Allocated only after the check, so a corrupt count cannot ask for a huge string.
    QString s(static_cast<qsizetype>(units), Qt::Uninitialized);
    // Through the data pointer: indexing the string checks for sharing per unit.
    QChar* to = s.data();
    for (size_t i = 0; i < units; ++i)
        to[i] = QChar(detail::LoadLe<uint16_t>(m_data + m_pos + 2 * i));
    m_pos += 2 * units;
    return s;
}

QString ByteReader::ReadUtf16Field(size_t units)
{
    QString s = ReadUtf16(units);
    // The position is already past the whole field, wherever the text ends.
    qsizetype nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    return s;
}

QString ByteReader::ReadUtf16Counted16()
{
    uint16_t n = ReadU16();
    return ReadUtf16(n);
}

QString ByteReader::ReadUtf16Counted32()
{
    uint32_t n = ReadU32();
    return ReadUtf16(n);
}

QByteArray ByteReader::ReadByteField(size_t bytes)
{
    auto s = Take(bytes);
    if (s.empty())
        return {};
    size_t len = 0;
    // Without a NUL the whole field is the text.
    while (len < s.size() && s[len] != 0)
        ++len;
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(len));
}

}  // namespace platform
