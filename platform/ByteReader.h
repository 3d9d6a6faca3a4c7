#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Reads little-endian fields from bytes that came from outside (files,
// datagrams, records). Every read is bounds-checked: a read past the end puts
// the reader in a failed state, yields zero (or empty text) and never touches
// memory beyond the buffer. Once failed, every later read fails too, so a
// parser may read a whole record and check Ok() once at the end.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    bool Ok() const { return !m_failed; }
    bool Failed() const { return m_failed; }
    size_t Size() const { return m_size; }
    size_t Pos() const { return m_pos; }
    size_t Remaining() const { return m_failed ? 0 : m_size - m_pos; }
    bool AtEnd() const { return m_failed || m_pos == m_size; }

    // True when n more bytes can be read; marks the reader failed otherwise.
    bool Need(size_t n);
    // Like Need, but for a count of items of a given size, safe against overflow.
    bool NeedItems(uint64_t count, size_t itemSize);

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    uint64_t ReadU64();
    int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
    float ReadF32();
    double ReadF64();

    // Copies n bytes into out; on failure out is zero-filled.
    bool ReadBytes(void* out, size_t n);
    // A view of the next n bytes, empty on failure.
    std::span<const uint8_t> Take(size_t n);

    // Exactly `units` UTF-16LE code units.
    QString ReadUtf16(size_t units);
    // A fixed field of `units` UTF-16LE code units; the text ends at the first NUL.
    QString ReadUtf16Field(size_t units);
    // A 16-bit unit count followed by that many UTF-16LE units.
    QString ReadUtf16Counted16();
    // A 32-bit unit count followed by that many UTF-16LE units.
    QString ReadUtf16Counted32();
    // A fixed field of `bytes` single-byte (Latin-1) characters; ends at the first NUL.
    QByteArray ReadByteField(size_t bytes);

    bool Skip(size_t n);
    bool Seek(size_t pos);

    // Puts the reader into its failed state by hand (a parser's own check failed).
    void Fail() { m_failed = true; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

}  // namespace platform
