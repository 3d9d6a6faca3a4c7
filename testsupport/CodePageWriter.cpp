/*
 * Turns a character table into the bytes of a code-page file and supplies synthetic tables to feed
 * it. The to-Unicode table comes first, as blocks of 256 characters, with a lead-byte table behind
 * it on a double-byte page. The optional reverse tables are then derived from the same characters,
 * so both directions agree. SaveBytes is independent of the format and stores finished bytes.
 */
#include "testsupport/CodePageWriter.h"

#include "platform/ByteWriter.h"

#include <QSaveFile>

#include <vector>

namespace testsupport {

namespace {

// Reverse tables: the high table points each high byte of a character at a
// block of 256 codes in the low table; block 0 holds only the default code and
// serves every high byte without characters.
void BuildReverse(const CodePage& page, std::vector<uint16_t>* low, std::array<uint16_t, 256>* high)
{
    // Single bytes are entered before pairs and emplace keeps an existing entry, so a single byte
    // beats a two-byte code and a lower code beats a higher one.
    std::map<char16_t, uint16_t> codes;  // the first code of a character wins
    for (int b = 0; b < 256; ++b) {
        // 0 marks a byte without a character, except for byte 0, which really maps to U+0000.
        if (page.singles[b] != 0 || b == 0)
            codes.emplace(page.singles[b], static_cast<uint16_t>(b));
    }
    for (const auto& [code, c] : page.pairs)
        codes.emplace(c, code);
    low->assign(256, page.defaultChar);
    high->fill(0);
    std::array<bool, 256> hasBlock{};
    for (const auto& [c, code] : codes) {
        const int h = c >> 8;
        // On the synthetic single-byte page, high byte 0x00 gets the block at 256 and 0x04 the one
        // at 512, so U+0410 finds its code 0x80 at 512 + 0x10 = 528.
        if (!hasBlock[h]) {
            hasBlock[h] = true;
            (*high)[h] = static_cast<uint16_t>(low->size());
            low->resize(low->size() + 256, page.defaultChar);
        }
        (*low)[(*high)[h] + (c & 0xFF)] = code;
    }
}

}  // namespace

QByteArray WriteCodePageFile(const CodePage& page, bool withReverseTables)
{
    platform::ByteWriter out;
    out.WriteU32(page.number);
    out.WriteU32(page.doubleByte ? 2 : 1);
    out.WriteU16(page.defaultChar);
    // Brings the header to 76 bytes, so that the size written next lands at
    // kCodePageRegionSizeOffset.
    out.WriteZeros(66);

    std::vector<uint16_t> toUnicode(page.singles.begin(), page.singles.end());
    std::array<uint8_t, 256> leads{};
    if (page.doubleByte) {
        // Block numbers start at 1 because block 0 holds the single bytes and a 0 in the lead
        // table means the byte is no lead byte.
        uint8_t next = 1;
        for (const auto& [code, c] : page.pairs) {
            uint8_t& lead = leads[code >> 8];
            if (lead == 0) {
                lead = next++;
                // A lead byte is no character by itself, so any single-byte entry for it is
                // cleared.
                toUnicode[code >> 8] = 0;
                toUnicode.resize(toUnicode.size() + 256, 0);
            }
            // On the synthetic double-byte page, code 0x8140 has block 1, so U+4E00 goes to index
            // 256 + 0x40 = 320.
            toUnicode[static_cast<size_t>(lead) * 256 + (code & 0xFF)] = c;
        }
    }
    // A size in bytes that includes the lead table: 512 on a single-byte page, 3 * 512 + 256 =
    // 1792 on the synthetic double-byte page.
    out.WriteU32(static_cast<uint32_t>(toUnicode.size() * 2 + (page.doubleByte ? leads.size() : 0)));
    for (uint16_t c : toUnicode)
        out.WriteU16(c);
    if (page.doubleByte)
        out.WriteBytes(leads.data(), leads.size());
    if (!withReverseTables)
        return out.Take();

    std::vector<uint16_t> low;
    std::array<uint16_t, 256> high{};
    BuildReverse(page, &low, &high);
    if (page.doubleByte) {
        out.WriteU32(static_cast<uint32_t>(low.size() * 2));
        out.WriteU32(static_cast<uint32_t>(high.size() * 2));
        out.WriteZeros(8);
        for (uint16_t code : low)
            out.WriteU16(code);
    } else {
        // Low entries are one byte each here, so the entry count is also the byte count. Both
        // forms spend 16 bytes before the low table.
        out.WriteU32(static_cast<uint32_t>(low.size()));
        out.WriteZeros(12);
        for (uint16_t code : low)
            out.WriteU8(static_cast<uint8_t>(code));
    }
    for (uint16_t index : high)
        out.WriteU16(index);
    if (page.doubleByte) {
        // lead-byte ranges: first and last lead byte, then zeros
        int first = -1, last = -1;
        // One range spans the lowest to the highest lead byte, including any gaps between them.
        for (int b = 0; b < 256; ++b) {
            if (leads[b] != 0) {
                if (first < 0)
                    first = b;
                last = b;
            }
        }
        out.WriteU8(static_cast<uint8_t>(first < 0 ? 0 : first));
        out.WriteU8(static_cast<uint8_t>(last < 0 ? 0 : last));
        out.WriteZeros(10);
    }
    return out.Take();
}

CodePage SyntheticSingleBytePage(uint32_t number)
{
    CodePage page;
    page.number = number;
    for (int b = 0; b < 0x80; ++b)
        page.singles[b] = static_cast<char16_t>(b);
    for (int b = 0x80; b < 0xC0; ++b)
        page.singles[b] = static_cast<char16_t>(0x0410 + (b - 0x80));
    for (int b = 0xC0; b < 0x100; ++b)
        page.singles[b] = static_cast<char16_t>(b);
    return page;
}

CodePage SyntheticDoubleBytePage(uint32_t number)
{
    CodePage page;
    page.number = number;
    page.doubleByte = true;
    for (int b = 0; b < 0x80; ++b)
        page.singles[b] = static_cast<char16_t>(b);
    for (int t = 0x40; t <= 0xFE; ++t)
        page.pairs[static_cast<uint16_t>(0x8100 | t)] = static_cast<char16_t>(0x4E00 + (t - 0x40));
    for (int t = 0x40; t <= 0x92; ++t)
        page.pairs[static_cast<uint16_t>(0x8200 | t)] = static_cast<char16_t>(0x3041 + (t - 0x40));
    return page;
}

// The target is replaced only by commit(); after an earlier failure the temporary is discarded and
// an existing file stays as it was.
bool SaveBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

}  // namespace testsupport
