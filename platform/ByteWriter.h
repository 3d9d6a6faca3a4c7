#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Builds little-endian records field by field. Writes append at the current
// position, overwriting what is there and growing the buffer as needed.
class ByteWriter {
public:
    ByteWriter() = default;

    void WriteU8(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteU64(uint64_t v);
    void WriteI8(int8_t v) { WriteU8(static_cast<uint8_t>(v)); }
    void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }
    void WriteF32(float v);
    void WriteF64(double v);
    void WriteBytes(const void* data, size_t n);
    void WriteBytes(std::span<const uint8_t> bytes) { WriteBytes(bytes.data(), bytes.size()); }
    void WriteZeros(size_t n);

    // The UTF-16LE code units of text, without a count or terminator.
    void WriteUtf16(const QString& text);
    // A fixed field of `units` code units: the text cut to fit, padded with NULs.
    void WriteUtf16Field(const QString& text, size_t units);
    void WriteUtf16Counted16(const QString& text);
    void WriteUtf16Counted32(const QString& text);
    // A fixed field of `bytes` bytes: the bytes cut to fit, padded with NULs.
    void WriteByteField(const QByteArray& bytes, size_t size);

    size_t Pos() const { return m_pos; }
    size_t Size() const { return static_cast<size_t>(m_buf.size()); }
    void Seek(size_t pos);

    const QByteArray& Data() const { return m_buf; }
    QByteArray Take() { m_pos = 0; return std::move(m_buf); }
    std::span<const uint8_t> Bytes() const
    {
        return {reinterpret_cast<const uint8_t*>(m_buf.constData()), static_cast<size_t>(m_buf.size())};
    }

private:
    void Put(const void* data, size_t n);
    // n bytes at the position, the buffer grown to hold them; the position
    // moves past them.
    char* Room(size_t n);

    QByteArray m_buf;
    size_t m_pos = 0;
};

}  // namespace platform
