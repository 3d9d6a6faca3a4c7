/*
 * Encodes numbers, raw bytes and UTF-16 text as little-endian bytes in one growing buffer. Numbers
 * and raw bytes go through Put, which gets its space from Room; WriteUtf16 fills space from Room
 * directly. All writes share one position, which Seek can move back to overwrite earlier bytes.
 */
#include "platform/ByteWriter.h"

#include <algorithm>
#include <cstring>

namespace platform {

char* ByteWriter::Room(size_t n)
{
    // Only what passes the end grows the buffer: with 10 bytes held and the position at 8, writing
    // 4 resizes to 12 and replaces bytes 8 and 9.
    const size_t end = m_pos + n;
    if (end > static_cast<size_t>(m_buf.size()))
        m_buf.resize(static_cast<qsizetype>(end), '\0');
    // Taken after the resize, which may move the storage.
    char* to = m_buf.data() + m_pos;
    m_pos = end;
    return to;
}

// Null data with a nonzero n writes zeros; WriteZeros relies on this.
void ByteWriter::Put(const void* data, size_t n)
{
    if (n == 0)
        return;
    char* to = Room(n);
    if (data)
        std::memcpy(to, data, n);
    else
        std::memset(to, 0, n);
}

void ByteWriter::WriteU8(uint8_t v) { Put(&v, 1); }

void ByteWriter::WriteU16(uint16_t v)
{
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Put(b, 2);
}

void ByteWriter::WriteU32(uint32_t v)
{
    uint8_t b[4];
    // Lowest byte first on any host: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
    Put(b, 4);
}

void ByteWriter::WriteU64(uint64_t v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
    Put(b, 8);
}

void ByteWriter::WriteF32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU32(bits);
}

void ByteWriter::WriteF64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU64(bits);
}

void ByteWriter::WriteBytes(const void* data, size_t n) { Put(data, n); }

void ByteWriter::WriteZeros(size_t n) { Put(nullptr, n); }

void ByteWriter::WriteUtf16(const QString& text)
{
    // Room for the whole text at once: a long list of names is written
    // without a size check per character.
    if (text.isEmpty())
        return;
    auto* to = reinterpret_cast<uint8_t*>(Room(2 * static_cast<size_t>(text.size())));
    for (QChar c : text) {
        *to++ = static_cast<uint8_t>(c.unicode());
        *to++ = static_cast<uint8_t>(c.unicode() >> 8);
    }
}

void ByteWriter::WriteUtf16Field(const QString& text, size_t units)
{
    size_t n = std::min(units, static_cast<size_t>(text.size()));
    WriteUtf16(text.left(static_cast<qsizetype>(n)));
    WriteZeros(2 * (units - n));
}

void ByteWriter::WriteUtf16Counted16(const QString& text)
{
    // Cut before counting, so the count matches the units that follow: 70000 units are written as
    // 65535.
    QString t = text.left(0xFFFF);
    WriteU16(static_cast<uint16_t>(t.size()));
    WriteUtf16(t);
}

void ByteWriter::WriteUtf16Counted32(const QString& text)
{
    WriteU32(static_cast<uint32_t>(text.size()));
    WriteUtf16(text);
}

void ByteWriter::WriteByteField(const QByteArray& bytes, size_t size)
{
    size_t n = std::min(size, static_cast<size_t>(bytes.size()));
    Put(bytes.constData(), n);
    WriteZeros(size - n);
}

void ByteWriter::Seek(size_t pos)
{
    // A gap past the end is zero-filled; seeking back keeps the size.
    if (pos > static_cast<size_t>(m_buf.size()))
        m_buf.resize(static_cast<qsizetype>(pos), '\0');
    m_pos = pos;
}

}  // namespace platform
