#pragma once

#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace platform {

namespace detail {
template <typename T>
inline T LoadLe(const uint8_t* p)
{
    // On a little-endian host the field is the bytes as they lie: one load.
    // The compiler does not merge the byte loop below into one for 32 and 64
    // bits, and every datagram's header and element lengths are read here.
    if constexpr (std::endian::native == std::endian::little) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
        return v;
    }
}
}  // namespace detail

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
    bool Need(size_t n)
    {
        if (m_failed)
            return false;
        if (n > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        return true;
    }
    // Like Need, but for a count of items of a given size, safe against overflow.
    bool NeedItems(uint64_t count, size_t itemSize);

    // The fixed-size reads are inline: a datagram's parse makes hundreds.
    uint8_t ReadU8() { return Need(1) ? m_data[m_pos++] : 0; }
    uint16_t ReadU16() { return ReadLe<uint16_t>(); }
    uint32_t ReadU32() { return ReadLe<uint32_t>(); }
    uint64_t ReadU64() { return ReadLe<uint64_t>(); }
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

    // Inline with the fixed-size reads: parsers seek between fields.
    bool Skip(size_t n)
    {
        if (!Need(n))
            return false;
        m_pos += n;
        return true;
    }
    bool Seek(size_t pos)
    {
        if (m_failed)
            return false;
        if (pos > m_size) {
            m_failed = true;
            return false;
        }
        m_pos = pos;
        return true;
    }

    // Puts the reader into its failed state by hand (a parser's own check failed).
    void Fail() { m_failed = true; }

private:
    template <typename T>
    T ReadLe()
    {
        if (!Need(sizeof(T)))
            return 0;
        const T v = detail::LoadLe<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return v;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

}  // namespace platform
