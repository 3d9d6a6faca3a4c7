/*
 * Stores or loads a sequence of integers, byte blocks and length-prefixed strings, in one
 * direction fixed at construction. Writes collect in m_writer and, when there is a device, move on
 * to it through Drain and Flush; without one they stay in memory. Reads come from m_reader, which
 * runs over the bytes held in m_bytes. Both directions share m_error: the first failure sticks,
 * later writes are dropped and later reads give zero or empty values. A caller can therefore run a
 * series of calls and test the state once at the end.
 */
#include "kadkit/KadArchive.h"

#include "platform/AnsiCodePage.h"
#include "platform/DebugLog.h"

#include <QIODevice>

namespace {

// What a storing archive over a device holds back before it writes.
constexpr size_t kHeldBack = 64 * 1024;

}  // namespace

CKadArchive::CKadArchive() : m_mode(store) {}

CKadArchive::CKadArchive(QIODevice* device) : m_mode(store), m_device(device) {}

CKadArchive::CKadArchive(const QByteArray& bytes)
    : m_mode(load), m_bytes(bytes), m_reader(m_bytes.constData(), static_cast<size_t>(m_bytes.size()))
{
}

// Gives 0 for a storing archive and after an error, so a loop that runs while bytes remain also
// ends on a failure.
size_t CKadArchive::Remaining() const
{
    return IsLoading() && IsOk() ? m_reader.Remaining() : 0;
}

// Keeps the first error, since the ones that follow are usually its consequences; only that one is
// logged.
void CKadArchive::Fail(Error error, const char* what)
{
    if (m_error != none)
        return;
    m_error = error;
    platform::DebugLog(QStringLiteral("archive: %1").arg(QLatin1String(what)));
}

bool CKadArchive::CanWrite()
{
    if (m_error != none)
        return false;
    if (!IsStoring()) {
        Fail(badMode, "write to a loading archive");
        return false;
    }
    return true;
}

// Returns the archive's state, not whether bytes moved: with no device or nothing held it is still
// true if no error is set. A partial device write counts as a failure.
bool CKadArchive::Flush()
{
    if (!m_device || m_error != none)
        return m_error == none;
    const QByteArray held = m_writer.Take();
    if (!held.isEmpty() && m_device->write(held) != held.size())
        Fail(writeFailed, "the device did not take the bytes");
    return m_error == none;
}

// Below 64 KiB nothing is sent, so the tail of a document stays in m_writer until Flush is called.
void CKadArchive::Drain()
{
    if (m_device && m_writer.Size() >= kHeldBack)
        Flush();
}

bool CKadArchive::CanRead()
{
    if (m_error != none)
        return false;
    if (!IsLoading()) {
        Fail(badMode, "read from a storing archive");
        return false;
    }
    return true;
}

void CKadArchive::WriteU8(uint8_t v)
{
    if (CanWrite())
        m_writer.WriteU8(v);
    // Harmless after a refused write, because Flush sends nothing once an error is set.
    Drain();
}

void CKadArchive::WriteU16(uint16_t v)
{
    if (CanWrite())
        m_writer.WriteU16(v);
    Drain();
}

void CKadArchive::WriteU32(uint32_t v)
{
    if (CanWrite())
        m_writer.WriteU32(v);
    Drain();
}

void CKadArchive::WriteU64(uint64_t v)
{
    if (CanWrite())
        m_writer.WriteU64(v);
    Drain();
}

void CKadArchive::WriteBytes(const QByteArray& bytes)
{
    if (!CanWrite())
        return;
    // A large block goes to the device as it is, after what was held back.
    if (m_device && static_cast<size_t>(bytes.size()) >= kHeldBack) {
        // Flushing first keeps the bytes in order; if it fails, the block is not sent, which would
        // leave a gap in the output.
        if (Flush() && m_device->write(bytes) != bytes.size())
            Fail(writeFailed, "the device did not take the bytes");
        return;
    }
    m_writer.WriteBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    Drain();
}

void CKadArchive::WriteString(const QString& text)
{
    if (!CanWrite())
        return;
    m_writer.WriteU8(0xFF);
    m_writer.WriteU16(0xFFFE);  // the mark of UTF-16 text
    const auto length = static_cast<uint64_t>(text.size());
    // The length counts UTF-16 units. 5 is stored as the byte 5; 300 as 0xFF and a 16-bit 300;
    // 70000 as 0xFF, 0xFFFF and a 32-bit 70000.
    if (length < 0xFF) {
        m_writer.WriteU8(static_cast<uint8_t>(length));
    } else {
        m_writer.WriteU8(0xFF);
        // 65534 already takes the 32-bit form, because as a 16-bit word it would equal the UTF-16
        // mark.
        if (length < 0xFFFE) {
            m_writer.WriteU16(static_cast<uint16_t>(length));
        } else {
            m_writer.WriteU16(0xFFFF);
            if (length < 0xFFFFFFFFu) {
                m_writer.WriteU32(static_cast<uint32_t>(length));
            } else {
                m_writer.WriteU32(0xFFFFFFFFu);
                m_writer.WriteU64(length);
            }
        }
    }
    m_writer.WriteUtf16(text);
    Drain();
}

// Turns a short read into the archive's sticky error. The value returned by the failing read
// itself has no meaning, so check the state before using it.
template <typename T>
T CKadArchive::ReadField(T (platform::ByteReader::*read)())
{
    if (!CanRead())
        return 0;
    const T v = (m_reader.*read)();
    if (m_reader.Failed())
        Fail(endOfFile, "short read");
    return v;
}

uint8_t CKadArchive::ReadU8() { return ReadField(&platform::ByteReader::ReadU8); }
uint16_t CKadArchive::ReadU16() { return ReadField(&platform::ByteReader::ReadU16); }
uint32_t CKadArchive::ReadU32() { return ReadField(&platform::ByteReader::ReadU32); }
uint64_t CKadArchive::ReadU64() { return ReadField(&platform::ByteReader::ReadU64); }

QByteArray CKadArchive::ReadBytes(size_t n)
{
    if (!CanRead())
        return {};
    const std::span<const uint8_t> bytes = m_reader.Take(n);
    if (m_reader.Failed()) {
        Fail(endOfFile, "short read");
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The length scheme that follows a first byte of 0xFF: a 16-bit word (0xFFFE,
// once, marks UTF-16 text and starts the scheme again), 0xFFFF escapes to 32
// bits, 0xFFFFFFFF to 64 bits.
uint64_t CKadArchive::ReadLengthAfter(uint8_t first, bool allowWideMark, bool& wide)
{
    if (first < 0xFF)
        return first;
    const uint16_t word = ReadU16();
    if (word == 0xFFFE && allowWideMark) {
        wide = true;
        // Passing false lets the mark count only once, which limits the recursion to one level; a
        // second 0xFFFE is taken as a plain length.
        return ReadLengthAfter(ReadU8(), false, wide);
    }
    if (word < 0xFFFF)
        return word;
    const uint32_t dword = ReadU32();
    if (dword < 0xFFFFFFFFu)
        return dword;
    return ReadU64();
}

QString CKadArchive::ReadString()
{
    if (!CanRead())
        return {};
    bool wide = false;
    const uint64_t length = ReadLengthAfter(ReadU8(), true, wide);
    // A failure partway through the prefix still yields some number, which must not be used as a
    // length.
    if (!IsOk())
        return {};
    // Tests the full 64-bit length against the remaining bytes before it is narrowed to size_t or
    // used to read. A wide length of 300 needs 600 bytes, a narrow one 300.
    if (!m_reader.NeedItems(length, wide ? 2 : 1)) {
        Fail(endOfFile, "string longer than the rest of the document");
        return {};
    }
    if (wide)
        return m_reader.ReadUtf16(static_cast<size_t>(length));
    // Without the mark the length counts bytes, which are decoded as ANSI text, so the resulting
    // string may have a different length.
    const std::span<const uint8_t> bytes = m_reader.Take(static_cast<size_t>(length));
    return platform::AnsiToWide(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
