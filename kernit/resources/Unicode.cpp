/*
 * Loads the conversion tables of a code page and converts text between the bytes of that page and
 * UTF-16. Both Initialize forms drop the old state and end in Load, which keeps the bytes in
 * m_file, has ReadToUnicode and, if bytes remain, ReadReverseTables cut them into a local Tables,
 * and fills the members only when nothing was refused. ToUnicode then reads the forward tables.
 * ToMultiByte finds codes through CodeOf and lets IsRepresentable check doubtful ones against the
 * forward tables.
 */
#include "kernit/resources/Unicode.h"

#include "kernit/resources/UnicodeComposition.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <QFile>

namespace {

[[maybe_unused]] constexpr size_t kHeaderSize = 80;
constexpr size_t kTableEntries = 256;
constexpr size_t kLeadTableSize = 256;
// Room of the 256 single-byte entries of a to-Unicode table.
constexpr size_t kSingleEntriesSize = kTableEntries * 2;

// Entry i of a table of 16-bit little-endian values. Indexes are checked
// against the table when the file is loaded; one outside still reads as 0.
uint16_t Entry16(std::span<const uint8_t> table, size_t i)
{
    // Halving the byte count rounds down, so the stray last byte of an odd-sized table is never
    // read as half an entry.
    if (i >= table.size() / 2)
        return 0;
    return static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8));
}

void Refuse(uint32_t codePage, const char* why)
{
    platform::DebugLog(QStringLiteral("code page %1: file refused: %2").arg(codePage).arg(QLatin1String(why)));
}

// The tables of a code page file, as views into its bytes.
struct Tables {
    uint32_t charSize = 0;
    uint16_t defaultChar = 0;
    std::span<const uint8_t> toUnicode, leadBytes, low, high, leadRanges;

    bool DoubleByte() const { return charSize != 1; }
};

// The header and the to-Unicode table with its lead bytes. Gives why the file
// is refused, or nothing.
const char* ReadToUnicode(platform::ByteReader& in, Tables& tables)
{
    // The fields are read in sequence and take 4 + 4 + 2 + 66 + 4 = 80 bytes, so ignored ones must
    // still be skipped.
    in.Skip(4);  // the page number inside the file does not count
    tables.charSize = in.ReadU32();
    tables.defaultChar = in.ReadU16();
    in.Skip(66);
    const uint32_t regionSize = in.ReadU32();
    if (in.Failed())
        return "header is short";
    const bool doubleByte = tables.DoubleByte();
    // 512 bytes for a single-byte page, 768 for a double-byte one. The first() and last() calls
    // below depend on this minimum.
    const size_t smallest = doubleByte ? kSingleEntriesSize + kLeadTableSize : kSingleEntriesSize;
    if (regionSize < smallest)
        return "to-Unicode table is too small";
    const std::span<const uint8_t> region = in.Take(regionSize);
    if (in.Failed())
        return "to-Unicode table runs past the end";
    tables.toUnicode = region.first(kSingleEntriesSize);
    if (!doubleByte)
        return nullptr;
    tables.leadBytes = region.last(kLeadTableSize);
    tables.toUnicode = region.first(regionSize - kLeadTableSize);
    const size_t entries = tables.toUnicode.size() / 2;
    for (uint8_t lead : tables.leadBytes) {
        // A non-zero lead value is the number of the 256-entry block its trail bytes select; block
        // 0 holds the single bytes, so 0 marks a byte that stands alone. A value of 2 reaches
        // entry 2 * 256 + 255 = 767 and needs a table of 768 entries.
        if (lead != 0 && static_cast<size_t>(lead) * 256 + 255 >= entries)
            return "a lead byte points past the to-Unicode table";
    }
    return nullptr;
}

// The reverse (from-Unicode) tables that follow. Gives why the file is
// refused, or nothing.
const char* ReadReverseTables(platform::ByteReader& in, Tables& tables)
{
    size_t lowEntries = 0;
    if (tables.DoubleByte()) {
        const uint32_t lowSize = in.ReadU32();
        const uint32_t highSize = in.ReadU32();
        in.Skip(8);
        tables.low = in.Take(lowSize);
        tables.high = in.Take(highSize);
        tables.leadRanges = in.Take(12);
        lowEntries = tables.low.size() / 2;
        if (in.Ok() && highSize < kTableEntries * 2)
            return "high reverse table is too small";
        if (in.Ok())
            tables.high = tables.high.first(kTableEntries * 2);
    } else {
        const uint32_t lowSize = in.ReadU32();
        in.Skip(12);
        tables.low = in.Take(lowSize);
        tables.high = in.Take(kTableEntries * 2);
        lowEntries = tables.low.size();
    }
    if (in.Failed())
        return "reverse tables run past the end";
    for (size_t h = 0; h < kTableEntries; ++h) {
        // CodeOf adds the low byte of a character to this entry, so the whole run of 256 must fit.
        // An entry of 256 reaches 256 + 255 = 511 and needs 512 low entries.
        if (static_cast<size_t>(Entry16(tables.high, h)) + 255 >= lowEntries)
            return "high reverse table points past the low table";
    }
    return nullptr;
}

}  // namespace

void CUnicode::Drop()
{
    m_file.clear();
    // A size of 0 makes IsDoubleByte() true, so the conversions must test for empty tables before
    // they index m_leadBytes.
    m_charSize = 0;
    m_defaultChar = 0;
    m_toUnicode = {};
    m_leadBytes = {};
    m_low = {};
    m_high = {};
    m_leadRanges = {};
}

bool CUnicode::Initialize(uint32_t codePage, const QString& path)
{
    Drop();
    m_codePage = codePage;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Refuse(codePage, "cannot be opened");
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Refuse(codePage, "cannot be read");
        return false;
    }
    return Load(content);
}

bool CUnicode::Initialize(uint32_t codePage, const QByteArray& content)
{
    Drop();
    m_codePage = codePage;
    return Load(content);
}

bool CUnicode::Load(const QByteArray& content)
{
    // Stored before parsing because the views point into these bytes; changing m_file later would
    // leave them dangling.
    m_file = content;
    platform::ByteReader in(m_file.constData(), static_cast<size_t>(m_file.size()));
    Tables tables;
    const char* refusal = ReadToUnicode(in, tables);
    // A file that ends with the to-Unicode table converts to wide text only.
    if (!refusal && !in.AtEnd())
        refusal = ReadReverseTables(in, tables);
    if (refusal) {
        // Logged before Drop, though Drop leaves m_codePage alone: a refused converter still tells
        // its page.
        Refuse(m_codePage, refusal);
        Drop();
        return false;
    }
    m_charSize = tables.charSize;
    m_defaultChar = tables.defaultChar;
    m_toUnicode = tables.toUnicode;
    m_leadBytes = tables.leadBytes;
    m_low = tables.low;
    m_high = tables.high;
    m_leadRanges = tables.leadRanges;
    return true;
}

QString CUnicode::ToUnicode(const char* bytes, uint32_t length) const
{
    QString text;
    if (bytes == nullptr || m_toUnicode.empty())
        return text;
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    text.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        char16_t c;
        const uint8_t lead = IsDoubleByte() ? m_leadBytes[in[i]] : 0;
        if (lead == 0) {
            c = Entry16(m_toUnicode, in[i]);
        } else {
            if (i + 1 == length)
                break;  // a lead byte without its trail byte
            // With a lead value of 1 and trail byte 0x40 this reads entry 1 * 256 + 64 = 320. The
            // increment consumes the trail byte.
            c = Entry16(m_toUnicode, static_cast<size_t>(lead) * 256 + in[++i]);
        }
        // An entry of 0 ends the text whether it came from a zero byte or from a code without a
        // mapping.
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

char16_t CUnicode::CodeOf(char16_t c) const
{
    // The high byte picks the start of a run and the low byte the place in it: for U+0416, entry 4
    // plus 0x16. Load has checked that the sum stays inside m_low.
    const size_t index = static_cast<size_t>(Entry16(m_high, c >> 8)) + (c & 0xFF);
    if (IsDoubleByte())
        return Entry16(m_low, index);
    return index < m_low.size() ? m_low[index] : 0;
}

bool CUnicode::IsRepresentable(char16_t c) const
{
    const char16_t code = CodeOf(c);
    if (code != m_defaultChar)
        return true;
    if (code <= 0xFF)
        return Entry16(m_toUnicode, code) == c;
    const uint8_t lead = IsDoubleByte() ? m_leadBytes[code >> 8] : 0;
    return lead != 0 && Entry16(m_toUnicode, static_cast<size_t>(lead) * 256 + (code & 0xFF)) == c;
}

int CUnicode::ToMultiByte(int flags, const char16_t* text, int length, char* buffer, int bufferSize,
                          const char* defaultChar, int* usedDefault) const
{
    if (usedDefault != nullptr)
        *usedDefault = 0;
    if (m_high.empty() || text == nullptr || bufferSize < 0 || (bufferSize > 0 && buffer == nullptr))
        return 0;
    if (length < 0) {
        length = 0;
        while (text[length] != 0)
            ++length;
        ++length;  // the terminator is converted too
    }

    // Without flags, default character or result pointer the table's own code is taken as it is,
    // and the round-trip test is skipped.
    const bool checked = flags != 0 || defaultChar != nullptr || usedDefault != nullptr;
    char16_t replacement = m_defaultChar;
    if (defaultChar != nullptr) {
        const auto first = static_cast<uint8_t>(defaultChar[0]);
        replacement = first;
        // The second byte is read only after a non-zero first one, so an empty string is not read
        // past its end. Bytes 0x81 0x45 give 0x8145.
        if (IsDoubleByte() && first != 0 && defaultChar[1] != 0)
            replacement = static_cast<char16_t>(first << 8 | static_cast<uint8_t>(defaultChar[1]));
    }
    bool replaced = false;
    auto convert = [&](char16_t c) -> char16_t {
        if (checked && !IsRepresentable(c)) {
            replaced = true;
            return replacement;
        }
        return CodeOf(c);
    };

    int written = 0;
    int i = 0;
    while (i < length) {
        char16_t code;
        int consumed = 1;
        // 'e' followed by U+0301 becomes U+00E9 and uses up two input units. The length test keeps
        // the look-ahead inside the input.
        const char16_t composed =
            (flags & WC_COMPOSITECHECK) && i + 1 < length ? kernit::ComposePair(text[i], text[i + 1]) : 0;
        if (composed != 0) {
            consumed = 2;
            if (IsRepresentable(composed)) {
                code = CodeOf(composed);
            } else if (flags & WC_DEFAULTCHAR) {
                // WC_DEFAULTCHAR wins over WC_DISCARDNS: one replacement stands for both base and
                // mark.
                replaced = true;
                code = replacement;
            } else {
                code = convert(text[i]);
                if (!(flags & WC_DISCARDNS))
                    consumed = 1;  // the mark is converted on its own
            }
        } else {
            code = convert(text[i]);
        }
        const int size = IsDoubleByte() && code > 0xFF ? 2 : 1;
        if (bufferSize > 0) {
            // A two-byte code is never split. With room for 3 bytes and two such codes, the first
            // is written, the second stops the loop, and the result is -1 with 2 bytes already in
            // the buffer.
            if (written + size > bufferSize)
                break;
            if (size == 2)
                buffer[written] = static_cast<char>(code >> 8);
            buffer[written + size - 1] = static_cast<char>(code & 0xFF);
        }
        written += size;
        i += consumed;
    }
    if (usedDefault != nullptr)
        *usedDefault = replaced ? 1 : 0;
    return i < length ? -1 : written;
}
